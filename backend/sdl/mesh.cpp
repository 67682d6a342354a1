/*
 * Generates vertex and index lists for the primitive shapes from a few building blocks: sliced
 * flat faces, single flat triangles, profiles turned about the y axis, and discs. buildMesh() sets
 * up one Builder, and each block appends to its shared `out`, addressing new vertices relative to
 * the count found on entry. Faces, lathes and discs alike end in triangle(), which derives the
 * winding from the vertex normals, so correct normals matter more than the order of corners.
 */
#include "backend/sdl/mesh.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace tr::sdl {
namespace {

constexpr float kPi = 3.14159265358979f;

// Indices are 16-bit, so one mesh can address at most 65536 vertices.
struct Builder {
    MeshData out;
    int slicesZ = 1;

    uint16_t vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec2& uv) {
        out.vertices.push_back({p, n, uv});
        return static_cast<uint16_t>(out.vertices.size() - 1);
    }
    // Emits the triangle facing the way its vertex normals point, whatever order it was given in, so every
    // shape winds the same way; a degenerate one (a pole of a sphere) is dropped.
    void triangle(uint16_t a, uint16_t b, uint16_t c) {
        const Vertex& va = out.vertices[a];
        const Vertex& vb = out.vertices[b];
        const Vertex& vc = out.vertices[c];
        const glm::vec3 face = glm::cross(vb.position - va.position, vc.position - va.position);
        // The cross product's length is twice the triangle's area, and its direction would be
        // meaningless for a collapsed triangle.
        if (glm::length(face) < 1e-9f) return;
        // Summing the three normals judges the side by their average, which also works on curved
        // surfaces where they differ. Swapping b and c reverses the winding.
        const bool outward = glm::dot(face, va.normal + vb.normal + vc.normal) > 0;
        out.indices.insert(out.indices.end(), {a, outward ? b : c, outward ? c : b});
    }
    // The corners must run around the outline, as the quad is split along a to c. Where two
    // neighbouring corners coincide, as at the tip of a cone, one half collapses and triangle()
    // drops it.
    void quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // A flat face with its four corners in order around it, facing `outward`; edges that run along z are
    // cut into `slicesZ` pieces.
    void face(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
              const glm::vec3& outward) {
        // The corners give the normal's direction and `outward` only picks its sign, so a rough,
        // unnormalised hint is enough. The points a, b and c must not lie on one line, or
        // normalising fails.
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        if (glm::dot(n, outward) < 0) n = -n;
        // The u direction follows a to b and v follows a to d. With slicesZ = 4, a side whose a-b
        // edge runs along z gets nu = 4 and nv = 1: 5 * 2 = 10 vertices and 4 quads.
        const int nu = std::abs(b.z - a.z) > 1e-6f ? slicesZ : 1;
        const int nv = std::abs(d.z - a.z) > 1e-6f ? slicesZ : 1;
        const auto base = static_cast<uint16_t>(out.vertices.size());
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(nu);
                const float v = static_cast<float>(j) / static_cast<float>(nv);
                // Interpolates along the edge a-b and the opposite edge d-c, then between the two;
                // taking c-d instead would twist the face.
                const glm::vec3 p = glm::mix(glm::mix(a, b, u), glm::mix(d, c, u), v);
                vertex(p, n, {u, v});
            }
        const auto at = [&](int i, int j) { return static_cast<uint16_t>(base + j * (nu + 1) + i); };
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i)
                quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
    // Each call adds its own three vertices, so neighbouring facets share no normals and their
    // edges stay sharp.
    void flatTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                      const glm::vec3& outwardHint) {
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        if (glm::dot(n, outwardHint) < 0) n = -n;
        triangle(vertex(a, n, {0, 0}), vertex(b, n, {1, 0}), vertex(c, n, {0.5f, 1}));
    }

    struct ProfilePoint {
        float r, y;   // radius and height
        float nr, ny; // normal in the profile plane
        float v;      // texture coordinate along the profile
    };
    // Turns a profile about the y axis.
    void lathe(const std::vector<ProfilePoint>& profile, int segments) {
        const auto base = static_cast<uint16_t>(out.vertices.size());
        const int ring = segments + 1; // the seam is doubled so that u runs 0..1
        for (const auto& p : profile)
            for (int j = 0; j <= segments; ++j) {
                const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
                const float c = std::cos(a), s = std::sin(a);
                vertex({p.r * c, p.y, p.r * s}, glm::normalize(glm::vec3(p.nr * c, p.ny, p.nr * s)),
                       {static_cast<float>(j) / static_cast<float>(segments), p.v});
            }
        for (size_t i = 0; i + 1 < profile.size(); ++i)
            for (int j = 0; j < segments; ++j) {
                const auto at = [&](size_t row, int col) {
                    return static_cast<uint16_t>(base + row * static_cast<size_t>(ring) +
                                                 static_cast<size_t>(col));
                };
                quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }
    // A fan around a centre vertex. It has rim vertices of its own, because the lathed side
    // meeting it there needs other normals. The texture coordinates map the disc onto the circle
    // inscribed in the texture.
    void disc(float y, float radius, bool up, int segments) {
        const glm::vec3 n(0, up ? 1.0f : -1.0f, 0);
        const uint16_t centre = vertex({0, y, 0}, n, {0.5f, 0.5f});
        const auto first = static_cast<uint16_t>(out.vertices.size());
        for (int j = 0; j <= segments; ++j) {
            const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            vertex({radius * std::cos(a), y, radius * std::sin(a)}, n,
                   {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        }
        for (int j = 0; j < segments; ++j)
            triangle(centre, static_cast<uint16_t>(first + j), static_cast<uint16_t>(first + j + 1));
    }
};

// Faces share no corners, which keeps the edges hard. With slicesZ = 4 the four faces running
// along z have 10 vertices each and the two ends 4 each, 48 in total.
void box(Builder& b) {
    const float h = 0.5f;
    b.face({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});
    b.face({h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}, {0, 0, 1});
    b.face({-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-1, 0, 0});
    b.face({h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, {1, 0, 0});
    b.face({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, {0, 1, 0});
    b.face({-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, {0, -1, 0});
}

// Appends an arc to the profile, so that several calls can form one outline; v goes from v0 to v1
// along it. `steps` must be at least 1, since it divides.
void sphereProfile(std::vector<Builder::ProfilePoint>& p, float radius, float yCentre, float fromAngle,
                   float toAngle, int steps, float v0, float v1) {
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float a = fromAngle + (toAngle - fromAngle) * t; // -pi/2 at the bottom pole
        p.push_back({radius * std::cos(a), yCentre + radius * std::sin(a), std::cos(a), std::sin(a),
                     v0 + (v1 - v0) * t});
    }
}

} // namespace

MeshData buildMesh(MeshShape shape, int detail, int slicesZ) {
    // Six segments as a minimum also keep n / 4, the steps of a capsule's end, at 1 or more.
    const int n = std::max(detail, 6);
    Builder b;
    b.slicesZ = std::clamp(slicesZ, 1, 128);
    switch (shape) {
    case MeshShape::Box:
        box(b);
        break;
    case MeshShape::Sphere: {
        std::vector<Builder::ProfilePoint> p;
        sphereProfile(p, 0.5f, 0, -kPi / 2, kPi / 2, n / 2, 0, 1);
        b.lathe(p, n);
        break;
    }
    case MeshShape::Cylinder:
        // The two profile points have purely radial normals and make the wall. With n = 20 that is
        // 2 * 21 vertices, and each disc adds 22, for 86 in all.
        b.lathe({{0.5f, -0.5f, 1, 0, 0}, {0.5f, 0.5f, 1, 0, 1}}, n);
        b.disc(0.5f, 0.5f, true, n);
        b.disc(-0.5f, 0.5f, false, n);
        break;
    case MeshShape::Capsule: {
        // Two half spheres centred at y = -0.5 and 0.5 share one profile, so the shape reaches
        // from -1 to 1. The straight wall needs no code of its own: lathe() joins the last point
        // of the lower arc to the first of the upper, covering v from 0.25 to 0.75.
        std::vector<Builder::ProfilePoint> p;
        sphereProfile(p, 0.5f, -0.5f, -kPi / 2, 0, n / 4, 0, 0.25f);
        sphereProfile(p, 0.5f, 0.5f, 0, kPi / 2, n / 4, 0.75f, 1);
        b.lathe(p, n);
        break;
    }
    case MeshShape::Plane:
        b.face({-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0, 1, 0});
        break;
    case MeshShape::Cone: {
        // The side normal leans up by the cone's half-angle: slope 0.5 across, 1 up.
        const float nr = 1 / std::sqrt(1.25f), ny = 0.5f / std::sqrt(1.25f);
        // The tip is a whole row of vertices at radius 0, each with the slanted normal of its own
        // segment; a single shared tip could hold only one normal.
        b.lathe({{0.5f, -0.5f, nr, ny, 0}, {0.0f, 0.5f, nr, ny, 1}}, n);
        b.disc(-0.5f, 0.5f, false, n);
        break;
    }
    case MeshShape::Torus: {
        const float major = 0.35f, minor = 0.15f;
        std::vector<Builder::ProfilePoint> p;
        // For n = 20: max(10, 8) + 3 = 13, and 13 / 4 * 4 = 12 steps. The ring reaches out to 0.35
        // + 0.15 = 0.5, and its last profile point repeats the first to close the tube.
        const int steps = (std::max(n / 2, 8) + 3) / 4 * 4; // a multiple of 4 reaches the top and bottom
        for (int i = 0; i <= steps; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(steps);
            p.push_back({major + minor * std::cos(a), minor * std::sin(a), std::cos(a), std::sin(a),
                         static_cast<float>(i) / static_cast<float>(steps)});
        }
        b.lathe(p, n);
        break;
    }
    case MeshShape::Diamond: {
        const glm::vec3 top(0, 0.5f, 0), bottom(0, -0.5f, 0);
        const glm::vec3 ring[4] = {{0.5f, 0, 0}, {0, 0, 0.5f}, {-0.5f, 0, 0}, {0, 0, -0.5f}};
        for (int i = 0; i < 4; ++i) {
            const glm::vec3& a = ring[i];
            const glm::vec3& c = ring[(i + 1) % 4];
            // The centroid serves as the outward hint because the solid surrounds the origin.
            b.flatTriangle(a, c, top, (a + c + top) / 3.0f);
            b.flatTriangle(a, c, bottom, (a + c + bottom) / 3.0f);
        }
        break;
    }
    case MeshShape::Wedge: {
        const float h = 0.5f;
        b.face({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});
        b.face({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});    // the high end, at +z
        b.face({-h, -h, -h}, {h, -h, -h}, {h, h, h}, {-h, h, h}, {0, 1, -1}); // the slope
        b.flatTriangle({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-1, 0, 0});
        b.flatTriangle({h, -h, -h}, {h, -h, h}, {h, h, h}, {1, 0, 0});
        break;
    }
    case MeshShape::Quad: {
        const glm::vec3 nrm(0, 0, -1);
        const uint16_t a = b.vertex({-0.5f, -0.5f, 0}, nrm, {0, 0});
        const uint16_t c = b.vertex({0.5f, -0.5f, 0}, nrm, {1, 0});
        const uint16_t d = b.vertex({0.5f, 0.5f, 0}, nrm, {1, 1});
        const uint16_t e = b.vertex({-0.5f, 0.5f, 0}, nrm, {0, 1});
        b.quad(a, c, d, e);
        break;
    }
    }
    // `out` is a member of a local, which a plain return would copy; the move hands over the
    // vectors instead.
    return std::move(b.out);
}

} // namespace tr::sdl
