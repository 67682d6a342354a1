/*
 * Turns mesh shape names into enum values and back, and computes the waver of flickering objects.
 * It also keeps a camera with its target. Camera::placeFor is plain arithmetic on the vectors it
 * is given, while LateUpdate feeds it the target's and the camera's own positions, then moves and
 * turns the camera's object.
 */
#include "platform/services/render.h"

#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/world.h"

namespace tr {

TR_REGISTER(MeshRenderer)
TR_REGISTER(Camera)
TR_REGISTER(Light)

namespace {

// The index in this list is the enum value, since both lookups cast between the two, so the order
// must match MeshShape.
constexpr std::array<std::string_view, kMeshShapeCount> kShapeNames = {
    "box", "sphere", "cylinder", "capsule", "plane", "cone", "torus", "diamond", "wedge", "quad"};

} // namespace

bool meshShapeByName(std::string_view name, MeshShape& out) {
    for (size_t i = 0; i < kShapeNames.size(); ++i)
        if (kShapeNames[i] == name) {
            out = static_cast<MeshShape>(i);
            return true;
        }
    return false;
}

std::string_view meshShapeName(MeshShape shape) {
    return kShapeNames[static_cast<size_t>(shape)];
}

MeshShape MeshRenderer::shape() const {
    // An unknown name leaves s as it is, so this start value is the fallback.
    MeshShape s = MeshShape::Box;
    meshShapeByName(mesh, s);
    return s;
}

glm::vec2 MeshRenderer::flickerAt(float strength, double t, float seed) {
    if (strength <= 0) return {1.0f, 1.0f};
    const double s = static_cast<double>(seed);
    const double wave = 0.5 * std::sin(t * 13.0 + s) + 0.3 * std::sin(t * 23.7 + s * 1.7) +
                        0.2 * std::sin(t * 41.3 + s * 2.3); // -1..1
    // At strength 0.5 and wave 1, w is 0.5 and the factors are 1.175 and 1.075.
    const float w = static_cast<float>(wave) * std::fmin(strength, 1.0f);
    return {1.0f + 0.35f * w, 1.0f + 0.15f * w};
}

void Camera::placeFor(const glm::vec3& targetPosition, const glm::vec3& current, glm::vec3& position,
                      glm::vec3& focus) const {
    const float follow = std::fmin(std::fmax(followX, 0.0f), 1.0f);
    // With current.x 2, offset.x 0, target x 10 and follow 0.25, anchor.x becomes 2 + 8 * 0.25 =
    // 4.
    glm::vec3 anchor = targetPosition;
    // The part of the target's sideways motion the camera does not follow stays where the camera was.
    anchor.x = current.x - offset.x + (targetPosition.x - (current.x - offset.x)) * follow;
    position = anchor + offset;
    focus = glm::vec3(anchor.x, targetPosition.y, targetPosition.z) + lookAt;
}

void Camera::LateUpdate() {
    GameObject* t = target.get();
    if (!t) return;
    glm::vec3 position, focus;
    placeFor(t->position(), gameObject().position(), position, focus);
    gameObject().setPosition(position);
    const glm::vec3 forward = focus - position;
    // A focus on top of the camera gives no direction to normalize; the old rotation stays.
    if (glm::length(forward) < 1e-5f) return;
    // quatLookAtLH: the camera's +z faces the focus, as the engine's cameras look along +z.
    gameObject().setRotation(glm::quatLookAtLH(glm::normalize(forward), glm::vec3(0.0f, 1.0f, 0.0f)));
}

} // namespace tr
