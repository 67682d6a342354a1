#pragma once
// What a scene declares about the look of its objects: a primitive mesh with a colour or texture on an
// object, the camera and the light. Pure data plus the little logic that must run the same with and without a
// window (a camera that follows its target); the window backend draws it, the headless build ignores it.
//
// Axes are the mainstream component engine's: x to the right, y up, z forward (left-handed); a camera looks
// along its object's local +z. Primitives are unit sized around the object's origin (a box of 1 x 1 x 1, a
// sphere of diameter 1, a cylinder and a cone of height 1 and diameter 1, a capsule of height 2 and diameter
// 1, a plane of 1 x 1 facing up, a torus of outer diameter 1 lying flat); the object's scale sizes them.
#include <string>
#include <string_view>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace tr {

enum class MeshShape { Box, Sphere, Cylinder, Capsule, Plane, Cone, Torus, Diamond, Wedge, Quad };
inline constexpr int kMeshShapeCount = static_cast<int>(MeshShape::Quad) + 1;
// Lower-case names as scenes write them: "box", "sphere", "cylinder", "capsule", "plane", "cone", "torus",
// "diamond" (an octahedron, for gems), "wedge" (a ramp rising towards +z), "quad" (a 1 x 1 square facing -z,
// towards a camera behind it).
bool meshShapeByName(std::string_view name, MeshShape& out);
std::string_view meshShapeName(MeshShape shape);

class MeshRenderer : public Component {
    TR_COMPONENT(MeshRenderer)
  public:
    std::string mesh = "box"; // a MeshShape name; an unknown name is drawn as a box, with a warning once
    glm::vec4 color{1.0f};    // RGBA 0..1; alpha below 1 draws it see-through (a shield bubble)
    // A picture <assets>/sprites/NAME.png (the surface textures there: "checker", "stripes", "planks",
    // "stone", "water", "lava", "grass"). Empty: the plain colour. The colour tints it.
    std::string texture;
    float tiling = 1;   // texture repeats across each face
    float emissive = 0; // 0 lit by the light, 1 glows at its full colour whatever the light
    float spin =
        0; // degrees per second of game time about the vertical through the object, drawn only (coins)
    float flicker = 0; // 0..1: how strongly brightness and height waver (fires)
    // Bent with the run world (WorldBender); off for things that float in front of the camera.
    bool bend = true;

    // The shape `mesh` names, or Box when it names none.
    MeshShape shape() const;
    // Brightness and height factors of a flickering object at game time t (1 when flicker is 0). The
    // wavering is a sum of incommensurate sines, so it never visibly repeats; `seed` keeps neighbouring fires
    // out of step.
    static glm::vec2 flickerAt(float strength, double t, float seed);

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(mesh));
        v(TR_MEMBER(color));
        v.sprite(TR_MEMBER(texture));
        v(TR_MEMBER(tiling));
        v(TR_MEMBER(emissive));
        v(TR_MEMBER(spin));
        v(TR_MEMBER(flicker));
        v(TR_MEMBER(bend));
    }
};

// The view the world is drawn from. The renderer uses the first shown, enabled Camera in scene order; with
// none it draws the UI over the background colour of the default camera. With a `target`, the camera places
// itself after every frame's updates at target + offset (its x following the target's by `followX`, 0..1)
// and turns to look at target + lookAt.
class Camera : public Component {
    TR_COMPONENT(Camera)
  public:
    float fieldOfView = 60; // vertical, degrees
    float near = 0.3f;
    float far = 250;
    glm::vec4 backgroundColor{0.45f, 0.70f, 0.95f, 1.0f};
    glm::vec4 fogColor{0.70f, 0.85f, 1.0f, 1.0f};
    float fogStart = 60; // distance from the camera where fog begins ...
    float fogEnd = 200;  // ... and where it hides everything; fogEnd <= fogStart: no fog
    Ref<GameObject> target;
    glm::vec3 offset{0.0f, 4.0f, -7.0f};
    glm::vec3 lookAt{0.0f, 1.0f, 6.0f};
    float followX = 1;

    void LateUpdate() override;
    // Where the camera should stand and which point it should face for a target at `targetPosition`.
    void placeFor(const glm::vec3& targetPosition, const glm::vec3& current, glm::vec3& position,
                  glm::vec3& focus) const;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(fieldOfView));
        v(TR_MEMBER(near));
        v(TR_MEMBER(far));
        v(TR_MEMBER(backgroundColor));
        v(TR_MEMBER(fogColor));
        v(TR_MEMBER(fogStart));
        v(TR_MEMBER(fogEnd));
        v(TR_MEMBER(target));
        v(TR_MEMBER(offset));
        v(TR_MEMBER(lookAt));
        v(TR_MEMBER(followX));
    }
};

// A directional light; the renderer uses the first shown, enabled one (without one: a light from above and
// behind the camera).
class Light : public Component {
    TR_COMPONENT(Light)
  public:
    glm::vec3 direction{-0.3f, -1.0f, 0.5f}; // where the light travels; need not be unit length
    glm::vec4 color{1.0f, 0.97f, 0.9f, 1.0f};
    float intensity = 1;
    glm::vec4 ambient{0.42f, 0.45f, 0.52f, 1.0f}; // added everywhere, so shadowed sides are never black

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(direction));
        v(TR_MEMBER(color));
        v(TR_MEMBER(intensity));
        v(TR_MEMBER(ambient));
    }
};

} // namespace tr
