// The runner controller and the swipe input that drives it.
#include "game/flow/_GameManager.h"
#include "game/world/PlayerMovement.h"
#include "game/world/SwipeInput.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;
using tr::TouchPhase;

// Puts the movement and swipe components on one runner object, as swipes reach the movement
// through it. Tests feed touches or tilt readings and advance frames, or call the movement
// directly, and then read the animator flags and the position. The frame at the end of SetUp
// starts the components, after which the Die flag is up for a short while.
class WorldRunnerTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        flow = hiddenManager(_GameManager::Instance);
        runner = world->createObject("Runner");
        runner->setTag("Player");
        animator = runner->add<tr::Animator>();
        movement = runner->add<PlayerMovement>();
        swipes = runner->add<SwipeInput>();
        // The limits are set here so that the cases can be checked by hand: a swipe needs 80 px
        // within 0.5 s of game time.
        swipes->_MaxTime = 0.5f;
        swipes->_MinSwipeDist = 80.0f;
        frame();
    }

    // Counts the rises of an animator bool over the frames run through it.
    struct Rises {
        int count = 0;
        bool last = false;
        // Only a change from false to true counts, so a flag that stays up for ten frames is one
        // rise. The previous value is kept between calls, which means that frames run without
        // sampling can hide a rise.
        void sample(const tr::Animator& a, const char* name) {
            const bool now = a.getBool(name);
            if (now && !last) ++count;
            last = now;
        }
    };
    // Use this in place of frame() wherever rises are counted, since frame() and run() leave both
    // counters untouched.
    void sampledFrame() {
        frame();
        jumps.sample(*animator, "Jump");
        slides.sample(*animator, "Slide");
    }
    // One finger from the screen centre, moved evenly over `frames` frames, then lifted.
    void swipe(glm::vec2 delta, int frames, int holdFrames = 0) {
        const glm::vec2 centre{360.0f, 640.0f};
        input.feedTouch(0, TouchPhase::Began, centre.x, centre.y);
        sampledFrame();
        // No touch event is fed while holding, so the finger rests at its start while the clock
        // advances. Thirty frames take 0.6 s, which is over the 0.5 s limit.
        for (int i = 0; i < holdFrames; ++i)
            sampledFrame();
        for (int k = 1; k <= frames; ++k) {
            // The last step lands exactly on the end point. For a move of 300 px in 5 frames each
            // step is 60 px, so the distance passes 80 px on the second step, at 120.
            const glm::vec2 p = centre + delta * (static_cast<float>(k) / static_cast<float>(frames));
            input.feedTouch(0, TouchPhase::Moved, p.x, p.y);
            sampledFrame();
        }
        const glm::vec2 end = centre + delta;
        input.feedTouch(0, TouchPhase::Ended, end.x, end.y);
        sampledFrame();
    }

    _GameManager* flow = nullptr;
    GameObject* runner = nullptr;
    tr::Animator* animator = nullptr;
    PlayerMovement* movement = nullptr;
    SwipeInput* swipes = nullptr;
    Rises jumps, slides;
};

struct SwipeCase {
    const char* name;
    glm::vec2 delta;
    int frames;
    int holdFrames;
    int jumps;
    int slides;
};

TEST_F(WorldRunnerTest, VerticalSwipesJumpAndSlideOthersDoNothing) {
    // The larger of the two axis distances decides the kind of swipe. An exact diagonal has no
    // larger axis and gives nothing, although it is about 283 px long. The short case stays at 75
    // px, just under the limit of 80.
    const SwipeCase cases[] = {
        {"up", {0, 300}, 5, 0, 1, 0},
        {"down", {0, -300}, 5, 0, 0, 1},
        {"mostly up", {-100, 300}, 5, 0, 1, 0},
        {"exactly diagonal", {200, 200}, 5, 0, 0, 0},
        {"mostly sideways", {300, 100}, 5, 0, 0, 0},
        {"too short", {0, 75}, 5, 0, 0, 0},
        {"after holding past the time limit", {0, 300}, 5, 30, 0, 0},
    };
    for (const SwipeCase& c : cases) {
        jumps = {};
        slides = {};
        swipe(c.delta, c.frames, c.holdFrames);
        // These frames are not sampled. They only separate the cases, so that a closed jump gate
        // or a raised flag can't affect the next count.
        run(0.5); // every flag falls back and the jump gate opens again
        EXPECT_EQ(jumps.count, c.jumps) << c.name;
        EXPECT_EQ(slides.count, c.slides) << c.name;
    }
}

TEST_F(WorldRunnerTest, SwipeActsInTheFirstFrameItIsLongEnoughBeforeTheFingerLifts) {
    input.feedTouch(0, TouchPhase::Began, 360, 640);
    frame();
    input.feedTouch(0, TouchPhase::Moved, 360, 690); // 50 px
    frame();
    EXPECT_FALSE(animator->getBool("Jump"));
    input.feedTouch(0, TouchPhase::Moved, 360, 740); // 100 px
    frame();
    EXPECT_TRUE(animator->getBool("Jump"));
    EXPECT_FLOAT_EQ(swipes->swipeDistance, 100.0f);
    // The time runs from the frame in which the touch began, so the two later frames give 2 * 0.02
    // s.
    EXPECT_NEAR(swipes->swipeTime, 0.04f, 1e-4);
}

TEST_F(WorldRunnerTest, ASecondFingerCancelsDetectionWhileBothAreDown) {
    input.feedTouch(0, TouchPhase::Began, 360, 640);
    input.feedTouch(1, TouchPhase::Began, 100, 100);
    frame();
    for (float y : {700.0f, 800.0f, 900.0f}) {
        input.feedTouch(0, TouchPhase::Moved, 360, y);
        frame();
    }
    // The finger has moved 260 px by now, far over the minimum, so only the second touch can be
    // holding the jump back.
    EXPECT_FALSE(animator->getBool("Jump"));
    input.feedTouch(1, TouchPhase::Ended, 100, 100);
    frame();
    // Five frames have passed since both touches began, about 0.1 s, so the swipe is still within
    // its time limit.
    input.feedTouch(0, TouchPhase::Moved, 360, 1000);
    frame();
    // The start point is still the one of the two-finger frame, 360 px below.
    EXPECT_TRUE(animator->getBool("Jump"));
}

TEST_F(WorldRunnerTest, WhileTheGameClockStandsStillAnyLongMoveIsASwipe) {
    world->time.timeScale = 0.0f;
    // Holding for 60 frames would take 1.2 s on a running clock and exceed the limit. The swipe
    // time is measured on the game clock, so here it stays at 0.
    swipe({0, 300}, 3, 60);
    EXPECT_EQ(jumps.count, 1);
    EXPECT_FLOAT_EQ(swipes->swipeTime, 0.0f);
}

TEST_F(WorldRunnerTest, JumpsAreGatedForTwoTenthsOfASecond) {
    struct Gate {
        double gap;
        int jumps;
    };
    for (Gate g : {Gate{0.1, 1}, Gate{0.25, 2}}) {
        jumps = {};
        movement->Jump();
        // Adding 0.5 rounds to the nearest frame: 0.1 s gives 5 frames, and 0.25 s gives 13, or
        // 0.26 s, which lies past the gate.
        const int frames = static_cast<int>(g.gap / 0.02 + 0.5);
        for (int i = 0; i < frames; ++i)
            sampledFrame();
        movement->Jump();
        // Half a second lets the flag fall and the gate open, which the checks below require and
        // the next case starts from.
        for (int i = 0; i < 25; ++i)
            sampledFrame();
        EXPECT_EQ(jumps.count, g.jumps) << "jumps " << g.gap << " s apart";
        EXPECT_TRUE(movement->isNextJump);
        EXPECT_FALSE(animator->getBool("Jump"));
    }
}

TEST_F(WorldRunnerTest, FlagsFallBackOnTheirOwnDelaysAndASlideFitsInAJump) {
    movement->Jump();
    movement->Slide();
    EXPECT_TRUE(animator->getBool("Jump"));
    EXPECT_TRUE(animator->getBool("Slide"));
    // The checks at 0.08, 0.12 and 0.22 s bracket both delays: Slide falls between the first two
    // and Jump between the last two. The end of the slide must leave the Jump flag alone.
    run(0.08);
    EXPECT_TRUE(animator->getBool("Slide"));
    run(0.04);
    EXPECT_FALSE(animator->getBool("Slide"));
    EXPECT_TRUE(animator->getBool("Jump"));
    run(0.1);
    EXPECT_FALSE(animator->getBool("Jump"));
}

TEST_F(WorldRunnerTest, DeathFiresDieAndShowingRaisesItForThreeTenths) {
    EXPECT_TRUE(animator->getBool("Die")); // shown when the world started
    // The flag raised at the start has to fall first, or the later check could not tell a new rise
    // from the old one.
    run(0.4);
    EXPECT_FALSE(animator->getBool("Die"));
    movement->GameOver();
    EXPECT_EQ(animator->triggerCount("Die"), 1);
    // No frame runs between hiding and showing, so the flag must be raised by the activation
    // itself. The two runs after it, 0.26 s and 0.32 s in total, lie on either side of the delay.
    runner->setActive(false);
    runner->setActive(true);
    EXPECT_TRUE(animator->getBool("Die"));
    run(0.26);
    EXPECT_TRUE(animator->getBool("Die"));
    run(0.06);
    EXPECT_FALSE(animator->getBool("Die"));
}

// One tilt reading with the sideways distance it must produce. Full tilt gives 3.5 units per
// second, and the sideways part of the normalised reading scales it: -0.5 gives -1.75. A reading
// of zero length has no direction and must give no movement.
struct Steer {
    const char* name;
    glm::vec3 acceleration;
    bool steering; // isTriger cleared
    float drift;   // units after one second
};

TEST_F(WorldRunnerTest, TiltSteersSidewaysAndTheRunnerIsPinnedWhileAlive) {
    const Steer cases[] = {
        {"flat", {0, 0, -1}, true, 0.0f},
        {"on its side", {1, 0, 0}, true, 3.5f},
        {"tilted 30 degrees left", {-0.5f, 0, -0.8660254f}, true, -1.75f},
        {"half a g, normalised", {0.5f, 0, 0}, true, 3.5f},
        {"no reading", {0, 0, 0}, true, 0.0f},
        {"steering still off", {1, 0, 0}, false, 0.0f},
    };
    for (const Steer& c : cases) {
        // The height and depth are deliberately off, so that the checks below can only pass if the
        // runner is pulled back to its fixed line.
        runner->setPosition({0.0f, 3.0f, 7.0f});
        movement->isTriger = !c.steering;
        input.setAcceleration(c.acceleration);
        frame(); // the reading is seen from this frame on
        // The start is taken after one frame of steering, so the drift covers exactly the one
        // second that follows, at up to 0.07 units per frame.
        const float start = runner->position().x;
        run(1.0);
        EXPECT_NEAR(runner->position().x - start, c.drift, 1e-3) << c.name;
        EXPECT_FLOAT_EQ(runner->position().y, -8.8f) << c.name;
        EXPECT_FLOAT_EQ(runner->position().z, -3.2f) << c.name;
        if (c.steering) {
            // This is a rate and not a position: it equals the drift because that was measured
            // over one second. A position would also contain the first frame's step.
            EXPECT_NEAR(movement->newPos.x, c.drift, 1e-3) << c.name;
        }
    }
}

TEST_F(WorldRunnerTest, ADeadRunnerIsNoLongerHeld) {
    flow->isPlayerDead = true;
    // The height differs from the held one of -8.8, so any pull on a dead runner would show. One
    // frame after the flag is cleared the hold acts again.
    runner->setPosition({0.5f, -5.0f, -3.2f});
    run(0.2);
    EXPECT_FLOAT_EQ(runner->position().y, -5.0f);
    flow->isPlayerDead = false;
    frame();
    EXPECT_FLOAT_EQ(runner->position().y, -8.8f);
}

TEST_F(WorldRunnerTest, ContactsSwitchSteeringOn) {
    runner->add<tr::BoxCollider>();
    struct Contact {
        const char* tag;
        bool clearedByEnd;
    };
    for (Contact c : {Contact{"Wall", true}, Contact{"Ground", false}}) {
        GameObject* body = world->createObject(std::string(c.tag) + " body");
        body->setTag(c.tag);
        body->add<tr::BoxCollider>()->size = {1, 4, 4};
        // The centres are 0.9 apart and the half widths add up to 1.0, so the boxes overlap by
        // 0.1. Height and depth match the line on which the runner is held.
        body->setPosition({0.9f, -8.8f, -3.2f});
        movement->isTriger = true;
        frame();
        EXPECT_FALSE(movement->isTriger) << "a contact with " << c.tag << " began";
        // The flag is raised again by hand so that the end of the contact can be seen apart from
        // its beginning. Leaving a wall clears it, while leaving the ground keeps it.
        movement->isTriger = true;
        body->setPosition({50.0f, -8.8f, -3.2f});
        frame();
        EXPECT_EQ(movement->isTriger, !c.clearedByEnd) << "a contact with " << c.tag << " ended";
        // The body must be gone before the next pass, which puts another one in the same place and
        // expects a new contact.
        world->destroy(body);
        frame();
    }
}

} // namespace
