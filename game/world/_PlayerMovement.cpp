/*
 * Turns tilt, forward speed, gravity and jumps into one velocity, moveDirection, which Update
 * passes to the character controller each frame. Jump writes only the vertical part, and the next
 * Movement carries it out. Jump and Slide also raise an animator bool that a delayed call, made by
 * method name, lowers again.
 */
#include "game/world/_PlayerMovement.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

TR_REGISTER(_PlayerMovement)

namespace {

// The speeds and pose Reset returns to.
constexpr float kResetForwardSpeed = 40;
constexpr float kResetJumpSpeed = 1000;

} // namespace

void _PlayerMovement::Awake() {
    controller = gameObject().get<tr::CharacterController>();
    animator = gameObject().get<tr::Animator>();
    if (!controller)
        tr::log::warning("_PlayerMovement on '" + gameObject().hierarchyPath() +
                         "' has no CharacterController on its object; it will not move.");
}

void _PlayerMovement::Update() {
    Movement();
}

void _PlayerMovement::ForWordMovement() {
    const tr::Input* in = tr::inputOrNull();
    const float tiltX = in ? in->acceleration().x : 0.0f;
    const glm::vec3 local{tiltFactor * tiltX, 0.0f, forwardSpeed};
    const glm::vec3 planar = gameObject().rotation() * local;
    // A pitched object must not turn part of its drift or forward speed into vertical speed, which is the
    // jump's and gravity's alone.
    moveDirection.x = planar.x;
    moveDirection.z = planar.z;
}

void _PlayerMovement::Movement() {
    const float dt = world().time.deltaTime;
    ForWordMovement();
    // Only downward speed is cleared, so a jump begun on the ground keeps its upward speed. This
    // must come before gravity: with gravity 10 and a 0.02 s frame, a standing object has -0.2
    // each frame instead of -0.2, -0.4 and so on.
    if (controller && controller->isGrounded && moveDirection.y < 0) moveDirection.y = 0;
    moveDirection.y -= gravity * dt;
    if (controller) controller->Move(moveDirection * dt);
}

void _PlayerMovement::Jump() {
    moveDirection.y = jumpSpeed;
    if (animator) animator->setBool("Jump", true);
    invoke("JumpReset", resetDelay);
}

void _PlayerMovement::JumpReset() {
    if (animator) animator->setBool("Jump", false);
}

void _PlayerMovement::Slide() {
    if (animator) animator->setBool("Slide", true);
    invoke("ResetSlide", resetDelay);
}

void _PlayerMovement::ResetSlide() {
    if (animator) animator->setBool("Slide", false);
}

void _PlayerMovement::Reset() {
    forwardSpeed = kResetForwardSpeed;
    jumpSpeed = kResetJumpSpeed;
    gameObject().setRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void _PlayerMovement::SpeedUp() {
    forwardSpeed = maxSpeedWithBooster;
}

void _PlayerMovement::NormalSpeed() {
    // Half the booster speed: 35 gives 17.5.
    forwardSpeed = maxSpeedWithBooster * 0.5f;
}

void _PlayerMovement::InceaseSpeedWithTime() {
    // The limit is tested before the step, so the speed can end slightly above it: at 25 with a
    // 0.02 s frame it becomes 25.01, and then stops growing.
    if (forwardSpeed <= maxSpeedWithoutBooster) forwardSpeed += forwardSpeed / 50 * world().time.deltaTime;
}
