/*
 * Measures one finger's path from where it began and calls Jump or Slide on the runner. The start
 * is kept until the next Began, so one long movement can qualify again at later moves until
 * _MaxTime has passed.
 */
#include "game/world/SwipeInput.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "game/flow/_SoundManager.h"
#include "game/world/PlayerMovement.h"
#include "platform/services/input.h"
#include "platform/core/world.h"

TR_REGISTER(SwipeInput)

void SwipeInput::Start() {
    player = gameObject().get<PlayerMovement>();
}

void SwipeInput::Update() {
    const tr::Input& in = tr::input();
    if (in.touchCount() != 1) return;
    const tr::Touch& touch = in.touch(0);
    const float now = static_cast<float>(world().time.gameTime);
    if (touch.phase == tr::TouchPhase::Began) {
        startTime = now;
        startPos = {touch.position, 0.0f};
        return;
    }
    if (touch.phase != tr::TouchPhase::Moved) return;
    endTime = now;
    endPos = {touch.position, 0.0f};
    swipeDistance = glm::length(endPos - startPos);
    swipeTime = endTime - startTime;
    // Both limits are strict, and with _MaxTime at its default 0 no swipe passes.
    if (!(swipeTime < _MaxTime && swipeDistance > _MinSwipeDist)) return;
    const float dx = endPos.x - startPos.x;
    const float dy = endPos.y - startPos.y;
    // For example, dx 30 and dy 80 is a jump, dx 80 and dy 30 is ignored. Past this test dy cannot
    // be 0.
    if (!(std::abs(dx) < std::abs(dy))) return; // sideways or exactly diagonal
    if (dy > 0) {
        if (player) player->Jump();
        if (_SoundManager::Instance) _SoundManager::Instance->JumpSound();
    } else if (dy < 0) {
        if (player) player->Slide();
    }
}
