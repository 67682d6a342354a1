#pragma once
// Moving an object to a position over a duration, on the tweeny library (its default, linear easing, no
// snapping).
//
//     tr::tween::moveTo(marker, target, 0.5f);                     // game time: pauses with timeScale 0
//     tr::tween::moveTo(panel, target, 0.3f, tr::Clock::Real);     // real time: runs while paused
//
// The target is a world position. Moves advance at the start of every frame (the input phase, before fixed
// steps and Update), so Update sees this frame's position; the first step is in the frame after the call. A
// move ends exactly on the target in the frame whose clock reaches the duration, never earlier. A new move of
// the same object replaces the running one and starts from where the object is. A move stops silently when
// its object is destroyed, and keeps going while the object is hidden.
#include <glm/vec3.hpp>

#include "platform/core/sequence.h"

namespace tr {

class GameObject;

namespace tween {

// seconds <= 0 puts the object on the target at once.
void moveTo(GameObject& object, glm::vec3 target, float seconds, Clock clock = Clock::Game);
bool isMoving(const GameObject& object);
// Stops a running move where the object is now.
void stop(const GameObject& object);

} // namespace tween
} // namespace tr
