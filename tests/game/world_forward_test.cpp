// The forward-moving controller: tilt drift, forward speed, gravity and jumps through a character
// controller, the speed settings and the jump and slide animation flags.
#include <cmath>
#include <string_view>

#include <glm/gtc/quaternion.hpp>

#include "game/world/_PlayerMovement.h"
#include "platform/services/animation.h"
#include "tests/game/world_fixture.h"

namespace {

// The hero is assembled inactive, so a test can read or change its fields before the mover's
// creation hook has run. start() then activates it and steps one frame. Gravity and jump speed are
// small round numbers, which keeps the expected heights and speeds easy to work out by hand.
class WorldForward : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        floor = world->createObject("Floor");
        floor->setPosition({0, -0.5f, 0});
        floor->add<tr::BoxCollider>()->size = {200, 1, 400}; // top at y = 0
        hero = world->createObject("Hero");
        hero->setActive(false);
        hero->setPosition({0, 5, 0});
        cc = hero->add<tr::CharacterController>();
        cc->center = {0, 1, 0};
        anim = hero->add<tr::Animator>();
        mover = hero->add<_PlayerMovement>();
        mover->gravity = 20;
        mover->jumpSpeed = 8;
        mover->forwardSpeed = 0;
        // With x at 0 there is no sideways drift; tests that want tilt overwrite this.
        input.setAcceleration({0, 0, -1}); // flat on the table
    }
    // The frame run here already applies one gravity step, so a position read after start() is one
    // step below the one that was set.
    void start() {
        hero->setActive(true);
        frame(); // the physics system adopts the colliders
    }

    tr::GameObject* floor = nullptr;
    tr::GameObject* hero = nullptr;
    tr::CharacterController* cc = nullptr;
    tr::Animator* anim = nullptr;
    _PlayerMovement* mover = nullptr;
};

TEST_F(WorldForward, TakesTheControllerAndAnimatorOfItsOwnObjectWhenCreated) {
    EXPECT_FALSE(mover->controller);
    start();
    EXPECT_EQ(mover->controller.get(), cc);
    EXPECT_EQ(mover->animator.get(), anim);

    // This object is active, so the hook runs inside add(). The log capture therefore has to exist
    // before the component is added.
    tr::GameObject* bare = world->createObject("Bare");
    tr::LogCapture log;
    _PlayerMovement* lonely = bare->add<_PlayerMovement>();
    EXPECT_TRUE(log.contains("has no CharacterController"));
    lonely->gravity = 20;
    run(0.2); // moves nothing, crashes nothing
    EXPECT_EQ(bare->position(), glm::vec3(0.0f));
}

TEST_F(WorldForward, AFlatDeviceWithNoForwardSpeedOnlySinksUnderGravityUntilTheFloor) {
    start();
    const glm::vec3 first = hero->position();
    EXPECT_LT(first.y, 5.0f);
    run(0.3);
    const glm::vec3 p = hero->position();
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    // Falling speeds up: the vertical speed carries from frame to frame.
    const float drop1 = 5.0f - first.y;
    // 0.3 s is 15 frames. At constant speed the average drop per frame would equal the first drop,
    // so a larger average proves acceleration.
    const float dropLater = first.y - p.y;
    EXPECT_GT(dropLater / 15.0f, drop1);
    // One step in start() plus 15 in run() make 16 steps of 0.02 s, or 0.32 s of falling: -6.4.
    EXPECT_NEAR(mover->moveDirection.y, -20.0f * 0.32f, 0.05f);
    run(2.0);
    EXPECT_TRUE(cc->isGrounded);
    EXPECT_NEAR(hero->position().y, 0.0f, 0.05f);
    // Standing does not build up downward speed.
    EXPECT_NEAR(mover->moveDirection.y, -20.0f * 0.02f, 1e-4f);
}

TEST_F(WorldForward, TiltDriftsSidewaysAndForwardSpeedMovesAheadAlongTheObjectsFacing) {
    struct Case {
        const char* name;
        float tiltX;
        float forward;
        float yawDegrees;
        glm::vec3 velocity; // world units per second
    };
    // Half the x tilt becomes sideways speed, so 4 gives 2 units a second. Both axes follow the
    // object's facing: a yaw of 90 degrees turns ahead from +z to +x and right from +x to -z.
    const Case cases[] = {
        {"tilt right", 4.0f, 0.0f, 0.0f, {2.0f, 0.0f, 0.0f}},
        {"tilt left", -2.0f, 0.0f, 0.0f, {-1.0f, 0.0f, 0.0f}},
        {"ahead", 0.0f, 10.0f, 0.0f, {0.0f, 0.0f, 10.0f}},
        {"both", 2.0f, 5.0f, 0.0f, {1.0f, 0.0f, 5.0f}},
        {"turned right", 0.0f, 10.0f, 90.0f, {10.0f, 0.0f, 0.0f}},
        {"turned right, tilted", 4.0f, 0.0f, 90.0f, {0.0f, 0.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hero->setActive(false);
        hero->setPosition({0, 0.05f, 0});
        hero->setRotation(glm::angleAxis(glm::radians(c.yawDegrees), glm::vec3(0, 1, 0)));
        // Clears the velocity left by the previous case, which would otherwise carry into this
        // one.
        mover->moveDirection = glm::vec3(0.0f);
        mover->forwardSpeed = c.forward;
        // The y and z readings are deliberately not zero: the expected velocities depend on x
        // alone.
        input.setAcceleration({c.tiltX, 0.3f, -0.9f});
        start();
        run(0.2); // settled on the floor
        const glm::vec3 before = hero->position();
        run(1.0);
        const glm::vec3 moved = hero->position() - before;
        EXPECT_NEAR(moved.x, c.velocity.x, 0.05f);
        EXPECT_NEAR(moved.z, c.velocity.z, 0.05f);
        EXPECT_NEAR(hero->position().y, 0.0f, 0.05f);
        // moveDirection is in world space, so it matches the measured velocity for the turned
        // cases too.
        EXPECT_NEAR(mover->moveDirection.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(mover->moveDirection.z, c.velocity.z, 1e-4f);
    }
}

TEST_F(WorldForward, AJumpLiftsTheObjectAndGravityBringsItBack) {
    start();
    // Falling 5 units at 20 units/s² takes about 0.71 s, so one second is enough to land.
    run(1.0);
    ASSERT_TRUE(cc->isGrounded);
    mover->Jump();
    EXPECT_FLOAT_EQ(mover->moveDirection.y, 8.0f);
    EXPECT_TRUE(anim->getBool("Jump"));
    // Peak of v^2 / 2g = 1.6 after 0.4 s.
    float peak = 0;
    // 40 frames cover the whole flight of 2 * 8 / 20 = 0.8 s. Stepping at 0.02 s shifts the peak
    // by about 0.08 from the exact 1.6, which the tolerance below allows for.
    for (int i = 0; i < 40; ++i) {
        frame();
        peak = std::max(peak, hero->position().y);
    }
    EXPECT_NEAR(peak, 1.6f, 0.15f);
    run(1.0);
    EXPECT_TRUE(cc->isGrounded);
    EXPECT_NEAR(hero->position().y, 0.0f, 0.05f);
}

TEST_F(WorldForward, JumpAndSlideFlagsDropAfterAFifthOfASecond) {
    start();
    for (const char* parameter : {"Jump", "Slide"}) {
        SCOPED_TRACE(parameter);
        // Lands the hero first, and on the second pass lets the jump of the first one finish.
        run(1.0);
        if (std::string_view(parameter) == "Jump")
            mover->Jump();
        else
            mover->Slide();
        EXPECT_TRUE(anim->getBool(parameter));
        // Eight frames reach 0.16 s and three more reach 0.22 s, so the two checks bracket the 0.2
        // s drop.
        run(0.16);
        EXPECT_TRUE(anim->getBool(parameter));
        run(0.06);
        EXPECT_FALSE(anim->getBool(parameter));
    }
}

TEST_F(WorldForward, SpeedSettings) {
    start();
    hero->setRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
    mover->Reset();
    EXPECT_FLOAT_EQ(mover->forwardSpeed, 40.0f);
    EXPECT_FLOAT_EQ(mover->jumpSpeed, 1000.0f);
    const glm::quat r = hero->rotation();
    // Reset also undoes the 30 degree turn. The absolute value is needed because q and -q are the
    // same rotation.
    EXPECT_NEAR(std::abs(r.w), 1.0f, 1e-6f);
    mover->SpeedUp();
    EXPECT_FLOAT_EQ(mover->forwardSpeed, 35.0f);
    mover->NormalSpeed();
    EXPECT_FLOAT_EQ(mover->forwardSpeed, 17.5f);

    // 2 % per second of frame time, only at or below the ceiling of 25.
    struct Case {
        float speed;
        float after;
    };
    // Each step adds speed / 50 * 0.02, so 10 becomes 10.004. The ceiling is compared before
    // adding, which lets 25 rise to 25.01, while 25.5 stays put.
    const Case cases[] = {{10.0f, 10.0f + 10.0f / 50 * 0.02f},
                          {25.0f, 25.0f + 25.0f / 50 * 0.02f},
                          {25.5f, 25.5f},
                          {35.0f, 35.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        mover->forwardSpeed = c.speed;
        mover->InceaseSpeedWithTime(); // frame duration of the last frame, 0.02
        EXPECT_FLOAT_EQ(mover->forwardSpeed, c.after);
    }
    // Not part of the per-frame step.
    mover->forwardSpeed = 10;
    run(0.5);
    EXPECT_FLOAT_EQ(mover->forwardSpeed, 10.0f);
}

} // namespace
