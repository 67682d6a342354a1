#pragma once
// Primitive meshes built on the CPU, in the sizes platform/services/render.h promises: unit sized around the
// origin. Triangles wind counter-clockwise seen from outside in the engine's left-handed axes (clockwise in a
// right-handed view), which the renderer's face culling expects.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/services/render.h"

namespace tr::sdl {

struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

// `detail` is the number of segments around round shapes (at least 6). Boxes and planes are cut into
// `slicesZ` slices along z: the world bend moves vertices, so a long path piece needs vertices along its
// length to curve rather than lean.
MeshData buildMesh(MeshShape shape, int detail = 20, int slicesZ = 1);

} // namespace tr::sdl
