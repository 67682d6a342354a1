/*
 * Steers the runner by tilt once isTriger is cleared, which a collision or SetIsTriger does, and
 * then pins its height and depth. The animator flags work in pairs: Jump, Slide and OnEnable raise
 * one and schedule, by name, the reset method that lowers it, so renaming a reset method means
 * changing its string too.
 */
#include "game/world/PlayerMovement.h"

#include <glm/geometric.hpp>

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "platform/services/input.h"
#include "platform/services/physics.h"
#include "platform/core/world.h"

TR_REGISTER(PlayerMovement)

namespace {

constexpr double kJumpHold = 0.2;
constexpr double kSlideHold = 0.1;
constexpr double kDieHold = 0.3;

} // namespace

void PlayerMovement::Awake() {
    instance = this;
    if (auto* animator = gameObject().get<tr::Animator>()) playerAnimations = animator;
}

void PlayerMovement::OnEnable() {
    if (playerAnimations) playerAnimations->setBool("Die", true);
    invoke("Reset", kDieHold);
}

void PlayerMovement::Update() {
    tr::Transform& t = transform();
    if (!isTriger) {
        const glm::vec3 tilt = tr::input().acceleration();
        const float length = glm::length(tilt);
        // Only the direction of the tilt counts, not its strength: (0.3, 0, -0.4) has length 0.5,
        // so x becomes 0.6 and the velocity 3.5 x 0.6 = 2.1. A zero reading gives no steering
        // instead of a division by zero.
        const glm::vec3 unit = length > 0.0f ? tilt / length : glm::vec3{0.0f};
        newPos = {kSteerGain * unit.x, 0.0f, 0.0f};
        t.localPosition += t.localRotation * (newPos * world().time.deltaTime);
    }
    // A dead runner is let go, so that a body whose gravity a death volume switched on can fall.
    const _GameManager* flow = _GameManager::Instance.get();
    if (!flow || !flow->isPlayerDead) {
        const glm::vec3 here = gameObject().position();
        // Keeps x, so the steering above survives, and overwrites any height or depth the runner
        // has picked up. Without a game flow the runner counts as alive.
        gameObject().setPosition({here.x, kPinnedHeight, kPinnedDepth});
    }
}

void PlayerMovement::OnCollisionEnter(tr::Collider&) {
    isTriger = false;
}

void PlayerMovement::OnCollisionExit(tr::Collider& other) {
    if (other.gameObject().compareTag("Wall")) isTriger = false;
}

void PlayerMovement::Jump() {
    if (!isNextJump) return;
    if (_SoundManager::Instance) _SoundManager::Instance->JumpSound();
    if (playerAnimations) playerAnimations->setBool("Jump", true);
    invoke("ResetJump", kJumpHold);
    // Requests are dropped, sound included, until ResetJump raises this again. Slide has no such
    // gate.
    isNextJump = false;
}

void PlayerMovement::Slide() {
    if (_SoundManager::Instance) _SoundManager::Instance->SlideSound();
    if (playerAnimations) playerAnimations->setBool("Slide", true);
    invoke("ResetSlide", kSlideHold);
}

void PlayerMovement::GameOver() {
    if (playerAnimations) playerAnimations->setTrigger("Die");
}

void PlayerMovement::SetIsTriger() {
    isTriger = false;
}

void PlayerMovement::ResetJump() {
    if (playerAnimations) playerAnimations->setBool("Jump", false);
    isNextJump = true;
}

void PlayerMovement::ResetSlide() {
    if (playerAnimations) playerAnimations->setBool("Slide", false);
}

void PlayerMovement::Reset() {
    if (playerAnimations) playerAnimations->setBool("Die", false);
}
