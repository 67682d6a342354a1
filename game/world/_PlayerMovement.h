#pragma once
// A self-contained runner controller built on a character controller: every frame it drifts its object
// sideways by tilt, moves it ahead at `forwardSpeed` and applies gravity, all through the controller so
// that it stops at and slides along solid bodies. Nothing else in the game calls it; the run uses
// PlayerMovement.
//
// Choices (where the design left the motion open):
// - The vertical speed carries from frame to frame while the object is in the air, so a jump lifts it and a
//   fall speeds up; standing on the ground clears any downward speed before gravity is applied, so it never
//   builds up while standing.
// - The sideways drift (0.5 x the device's x acceleration) and the forward speed are taken along the
//   object's own axes (x sideways, z ahead) and turned into world axes; with `forwardSpeed` 0 and the device
//   flat the object only sinks under gravity.
// - InceaseSpeedWithTime is an operation of its own and is not called by the per-frame step.
#include <glm/vec3.hpp>

#include "platform/services/animation.h"
#include "platform/services/physics.h"
#include "platform/core/reflect.h"

class _PlayerMovement : public tr::Component {
    TR_COMPONENT(_PlayerMovement)

    float forwardSpeed = 0; // units per second along the object's facing
    float jumpSpeed = 0;    // upward speed a jump gives, units per second
    float gravity = 0;      // downward acceleration, units per second squared
    float maxSpeedWithoutBooster = 25;
    float maxSpeedWithBooster = 35;
    tr::Ref<tr::CharacterController> controller;
    glm::vec3 moveDirection{0.0f}; // velocity of the current frame, world axes, units per second
    tr::Ref<tr::Animator> animator;

    static constexpr float tiltFactor = 0.5f; // sideways speed per unit of device acceleration
    static constexpr double resetDelay = 0.2; // seconds until "Jump" and "Slide" drop again

    // Created: takes the character controller and the animator of its own object.
    void Awake() override;
    // Every frame: Movement.
    void Update() override;

    void Movement();
    // Rebuilds the sideways and forward parts of moveDirection from the tilt and forwardSpeed.
    void ForWordMovement();
    void Jump();
    void JumpReset();
    void Slide();
    void ResetSlide();
    void Reset();
    void SpeedUp();
    void NormalSpeed();
    // Below the ceiling maxSpeedWithoutBooster, raises forwardSpeed by 2 % per second of frame time.
    void InceaseSpeedWithTime();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(forwardSpeed));
        v(TR_MEMBER(jumpSpeed));
        v(TR_MEMBER(gravity));
        v(TR_MEMBER(maxSpeedWithoutBooster));
        v(TR_MEMBER(maxSpeedWithBooster));
        v(TR_MEMBER(controller));
        v(TR_MEMBER(moveDirection));
        v(TR_MEMBER(animator));
        v(TR_MEMBER(Movement));
        v(TR_MEMBER(ForWordMovement));
        v(TR_MEMBER(Jump));
        v(TR_MEMBER(JumpReset));
        v(TR_MEMBER(Slide));
        v(TR_MEMBER(ResetSlide));
        v(TR_MEMBER(Reset));
        v(TR_MEMBER(SpeedUp));
        v(TR_MEMBER(NormalSpeed));
        v(TR_MEMBER(InceaseSpeedWithTime));
    }
};
