#pragma once
// The runner controller. The runner stays in place while the world streams towards it: this component
// steers it sideways by tilt, pins its height and depth while it is alive, and turns jump, slide and death
// requests into flags of its animator (whose clips lift or lower the model and its trigger volume).
#include <glm/vec3.hpp>

#include "platform/services/animation.h"
#include "platform/core/reflect.h"

class PlayerMovement : public tr::Component {
    TR_COMPONENT(PlayerMovement)

    static inline tr::Ref<PlayerMovement> instance;
    // Sideways steering velocity of the current frame, units a second.
    glm::vec3 newPos{0.0f};
    tr::Ref<tr::Animator> playerAnimations;
    // While set, tilt does not steer and the jump and slide sounds stay silent.
    bool isTriger = true;
    bool isNextJump = true;

    static constexpr float kSteerGain = 3.5f;
    static constexpr float kPinnedHeight = -8.8f;
    static constexpr float kPinnedDepth = -3.2f;

    // Takes the animator of the runner object.
    void Awake() override;
    // Raises "Die" for 0.3 s each time the runner is shown.
    void OnEnable() override;
    void Update() override;
    void OnCollisionEnter(tr::Collider& other) override;
    void OnCollisionExit(tr::Collider& other) override;

    // At most one jump starts per 0.2 s.
    void Jump();
    void Slide();
    void GameOver();
    void SetIsTriger();
    void ResetJump();
    void ResetSlide();
    void Reset();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(instance));
        v(TR_MEMBER(newPos));
        v(TR_MEMBER(playerAnimations));
        v(TR_MEMBER(isTriger));
        v(TR_MEMBER(isNextJump));
        v(TR_MEMBER(Jump));
        v(TR_MEMBER(Slide));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(SetIsTriger));
        v(TR_MEMBER(ResetJump));
        v(TR_MEMBER(ResetSlide));
        v(TR_MEMBER(Reset));
    }
};
