#pragma once
// Vertical swipes on the touch screen become the runner's jump and slide. A swipe is judged at every
// movement of the single finger on the screen, not when it is lifted, so it acts as soon as it is long
// enough. Sideways control is tilt (PlayerMovement).
#include <glm/vec3.hpp>

#include "platform/core/reflect.h"

class PlayerMovement;

class SwipeInput : public tr::Component {
    TR_COMPONENT(SwipeInput)

    // A swipe takes less than this (seconds of game time) ...
    float _MaxTime = 0;
    // ... and is longer than this (screen pixels).
    float _MinSwipeDist = 0;
    float startTime = 0;
    float endTime = 0;
    glm::vec3 startPos{0.0f};
    glm::vec3 endPos{0.0f};
    float swipeDistance = 0;
    float swipeTime = 0;
    tr::Ref<PlayerMovement> player;

    // Takes the runner controller on the same object.
    void Start() override;
    void Update() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_MaxTime));
        v(TR_MEMBER(_MinSwipeDist));
        v(TR_MEMBER(startTime));
        v(TR_MEMBER(endTime));
        v(TR_MEMBER(startPos));
        v(TR_MEMBER(endPos));
        v(TR_MEMBER(swipeDistance));
        v(TR_MEMBER(swipeTime));
        v(TR_MEMBER(player));
    }
};
