#pragma once
// The world-bending controller: the renderer's vertex shader bends everything it draws in the run world by
// these amounts, so a straight path looks as if it curved. Nothing in physics or in object positions moves.
//
// The bend of a point at distance d ahead of the camera (along its view direction) is, in world units,
//     sideways: sidewaysBend * kBendScale * d * d    (positive bends to the left, about the vertical axis)
//     upward:   upwardBend   * kBendScale * d * d    (positive lifts, about the sideways axis)
// `WorldBender::offsetAt` is that formula; the shader mirrors it.
#include <glm/vec3.hpp>

#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace tr {

class WorldBender : public Component {
    TR_COMPONENT(WorldBender)
    float sidewaysBend = 0;
    float upwardBend = 0;

    static constexpr float kBendScale = 0.001f;

    // The bender the renderer applies: the one most recently shown and enabled, while it stays so; nullptr
    // when none is (the world is then drawn straight).
    static WorldBender* live() { return live_.get(); }

    // The offset (x: sideways to the left, y: up, in the camera's frame) of a point `distance` ahead.
    glm::vec3 offsetAt(float distance) const {
        const float k = kBendScale * distance * distance;
        return {sidewaysBend * k, upwardBend * k, 0.0f};
    }

    void OnEnable() override { live_ = this; }
    void OnDisable() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(sidewaysBend));
        v(TR_MEMBER(upwardBend));
        v.instance("live", &live_);
    }

  private:
    static inline Ref<WorldBender> live_;
};

} // namespace tr
