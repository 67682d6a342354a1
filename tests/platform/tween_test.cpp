// Moves over a duration: timing on either clock, replacement, and objects that die mid-move.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/services/tween.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// Time passes only through world.frame(), so positions can be worked out by hand. The argument is
// in real seconds, which timeScale turns into game seconds; a move follows one or the other
// depending on its clock.
class TweenTest : public ::testing::Test {
  protected:
    void SetUp() override { log::setEcho(false); }
    void TearDown() override { log::setEcho(true); }
    World world{TILT_SOURCE_DIR "/tests/data"};
};

TEST_F(TweenTest, ReachesTheTargetAtTheDurationAndNotBefore) {
    struct Case {
        const char* name;
        Clock clock;
        float timeScale;
    };
    const Case cases[] = {
        {"game time", Clock::Game, 1.0f},
        {"game time at double speed counts scaled seconds", Clock::Game, 2.0f},
        {"real time while the game is paused", Clock::Real, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w{TILT_SOURCE_DIR "/tests/data"};
        w.time.timeScale = c.timeScale;
        GameObject* o = w.createObject("marker");
        o->setPosition(glm::vec3(0, 1, 0));
        tween::moveTo(*o, glm::vec3(10, 1, -5), 0.5f, c.clock);
        EXPECT_TRUE(tween::isMoving(*o));
        // Makes every case advance its own clock by 0.1 s per frame. At double speed a game frame
        // is 0.1 / 2 = 0.05 real seconds. The real-time case has a scale of 0, so it must not take
        // the division.
        const double frame = c.clock == Clock::Game ? 0.1 / c.timeScale : 0.1;
        for (int i = 1; i <= 4; ++i) {
            w.frame(frame);
            // The move covers 10 in x and -5 in z over 0.5 s, so a 0.1 s frame adds 2 and -1.
            EXPECT_NEAR(o->position().x, 2.0f * i, 1e-3) << "linear, frame " << i;
            EXPECT_NEAR(o->position().z, -1.0f * i, 1e-3);
            EXPECT_TRUE(tween::isMoving(*o)) << "frame " << i;
        }
        // The fifth frame completes the 0.5 s. The comparison is exact, so the last step has to
        // store the target itself and not an interpolated value with rounding in it.
        w.frame(frame);
        EXPECT_EQ(o->position(), glm::vec3(10, 1, -5)) << "exactly on the target";
        EXPECT_FALSE(tween::isMoving(*o));
        // One more frame shows that a finished move neither overshoots nor writes again.
        w.frame(frame);
        EXPECT_EQ(o->position(), glm::vec3(10, 1, -5));
    }
}

TEST_F(TweenTest, GameTimeMoveWaitsWhileTheGameIsPaused) {
    GameObject* o = world.createObject("marker");
    // With no clock given the move runs on game time, which is why the pause below holds it.
    tween::moveTo(*o, glm::vec3(4, 0, 0), 0.2f);
    world.time.timeScale = 0;
    // One real second, five times the duration, and none of it may count.
    for (int i = 0; i < 10; ++i)
        world.frame(0.1);
    EXPECT_EQ(o->position(), glm::vec3(0));
    EXPECT_TRUE(tween::isMoving(*o));
    world.time.timeScale = 1;
    // Half of the 0.2 s duration gives half of the distance, 2 of 4, so the move resumes from its
    // start.
    world.frame(0.1);
    EXPECT_NEAR(o->position().x, 2, 1e-3);
}

TEST_F(TweenTest, ANewMoveReplacesTheRunningOneFromWhereTheObjectIs) {
    GameObject* o = world.createObject("marker");
    tween::moveTo(*o, glm::vec3(100, 0, 0), 1.0f);
    for (int i = 0; i < 5; ++i)
        world.frame(0.1);
    EXPECT_NEAR(o->position().x, 50, 1e-3);
    // The target's x equals the current x of 50. Any change in x would come from the old move or
    // from a wrong starting point.
    tween::moveTo(*o, glm::vec3(50, 20, 0), 0.2f);
    world.frame(0.1);
    EXPECT_NEAR(o->position().x, 50, 1e-3) << "starts where the first move left it";
    EXPECT_NEAR(o->position().y, 10, 1e-3);
    world.frame(0.1);
    EXPECT_EQ(o->position(), glm::vec3(50, 20, 0));
    // Runs well past the 1 s end of the first move, which would have pulled x towards 100 if it
    // were still alive.
    for (int i = 0; i < 10; ++i)
        world.frame(0.1);
    EXPECT_EQ(o->position(), glm::vec3(50, 20, 0)) << "the replaced move is gone";
}

TEST_F(TweenTest, MovesTheWorldPositionUnderAParent) {
    GameObject* parent = world.createObject("row");
    parent->setPosition(glm::vec3(0, 0, 10));
    GameObject* o = world.createObject("marker", parent);
    // The target is a world position. With the parent at z 10, the local z has to become 3 - 10 =
    // -7.
    tween::moveTo(*o, glm::vec3(1, 2, 3), 0.1f);
    world.frame(0.1);
    EXPECT_EQ(o->position(), glm::vec3(1, 2, 3));
    EXPECT_EQ(o->localPosition(), glm::vec3(1, 2, -7));
}

TEST_F(TweenTest, StopsCleanlyWhenTheObjectIsDestroyed) {
    GameObject* parent = world.createObject("group");
    GameObject* child = world.createObject("coin", parent);
    GameObject* other = world.createObject("other");
    tween::moveTo(*child, glm::vec3(10, 0, 0), 1.0f);
    // A second move on an unrelated object, to show that dropping the child's move leaves the
    // others running.
    tween::moveTo(*other, glm::vec3(0, 10, 0), 0.5f);
    world.frame(0.1);
    world.destroy(parent); // the child goes along
    world.frame(0.1);
    // A fresh object may reuse the freed slot; it must not inherit the move.
    GameObject* fresh = world.createObject("fresh");
    EXPECT_FALSE(tween::isMoving(*fresh));
    // The child's move was due to last 1 s, so it would still be pushing fresh during these frames
    // if the new object had inherited it. The other move ends within them.
    for (int i = 0; i < 5; ++i)
        world.frame(0.1);
    EXPECT_EQ(fresh->position(), glm::vec3(0));
    EXPECT_EQ(other->position(), glm::vec3(0, 10, 0)) << "other moves carry on";
}

TEST_F(TweenTest, NoDurationPutsTheObjectThereAtOnce) {
    GameObject* o = world.createObject("marker");
    tween::moveTo(*o, glm::vec3(9, 0, 0), 1.0f);
    // A zero duration finishes inside the call: the position is checked before any frame runs, and
    // the longer move is cancelled too.
    tween::moveTo(*o, glm::vec3(1, 1, 1), 0.0f);
    EXPECT_EQ(o->position(), glm::vec3(1, 1, 1));
    EXPECT_FALSE(tween::isMoving(*o));
    world.frame(0.5);
    EXPECT_EQ(o->position(), glm::vec3(1, 1, 1)) << "the earlier move was cancelled";
}

TEST_F(TweenTest, StopLeavesTheObjectWhereItIs) {
    GameObject* o = world.createObject("marker");
    tween::moveTo(*o, glm::vec3(10, 0, 0), 1.0f);
    world.frame(0.3);
    tween::stop(*o);
    EXPECT_FALSE(tween::isMoving(*o));
    // The first 0.3 s of the 1 s move reached x 3. Without the stop this frame would carry it on
    // to 6.
    world.frame(0.3);
    EXPECT_NEAR(o->position().x, 3, 1e-3);
}

} // namespace
} // namespace tr
