// Writes the game's sprites and surface textures as PNG files into <sprites>/NAME.png, where the renderer and
// the scene loader find them. Nothing is drawn by hand or downloaded: each sprite is a signed-distance shape
// in a -1..1 square, white on transparent so that the Image colour tints it; each surface texture is a
// near-white pattern or noise that the mesh colour tints. The output is the same on every run.
//
//     gen_sprites [SPRITES_DIR]            (default: assets/sprites)
//     gen_sprites --check [SPRITES_DIR]    compare instead of writing: exit 1 naming every picture that
//     differs
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// RGBA, rows top to bottom.
struct Pixmap {
    int width = 0;
    int height = 0;
    // Four bytes per pixel and no padding between rows; encode relies on a row being width * 4
    // bytes.
    std::vector<uint8_t> rgba;
};

using glm::vec2;
constexpr float kPi = 3.14159265358979f;

// Adding 0.5 rounds to the nearest value, so 0.5 gives 128. The clamp keeps the conversion in
// range for brightness outside 0..1.
uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Surface textures: value noise and patterns, 0..1 brightness.

float hash(int x, int y, int seed) {
    // Works in unsigned arithmetic so that overflow wraps in a defined way and the result is the
    // same on each run. Negative inputs are valid too.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Sixteen bits divided by 65535, so both 0 and 1 can occur.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

// Smooth noise that tiles with period `period` cells.
float noise(float x, float y, int period, int seed) {
    // floor, not a plain cast, so that negative coordinates also fall in the cell to their left
    // and fx, fy stay within 0..1.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const auto at = [&](int i, int j) {
        // The second modulo handles negative cells: with period 4, cell -1 becomes 3 and cell 4
        // becomes 0. The last column thus blends into the first, which makes the noise tile.
        return hash(((i % period) + period) % period, ((j % period) + period) % period, seed);
    };
    // Smoothstep weights: their slope is zero at the cell borders, so no creases show between
    // cells.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Sums four layers of 4, 8, 16 and 32 cells, each half as strong as the one before. For u and v in
// 0..1 each layer spans exactly one period, so the sum tiles as well. The seed changes per octave
// to keep the layers from repeating each other.
float fractal(float u, float v, int seed) {
    float sum = 0, amp = 0.5f;
    for (int octave = 0, period = 4; octave < 4; ++octave, period *= 2, amp *= 0.5f)
        sum += amp *
               noise(u * static_cast<float>(period), v * static_cast<float>(period), period, seed + octave);
    // 0.5 + 0.25 + 0.125 + 0.0625 is 0.9375; dividing by it brings the range back to 0..1.
    return sum / 0.9375f;
}

using Pattern = std::function<float(float u, float v)>;

// Draws a square grey picture by asking `brightness` for the value at each pixel's centre. v grows
// downwards here, unlike y in the sprite art.
void fill(Pixmap& out, int size, const Pattern& brightness, float alpha = 1) {
    out.width = out.height = size;
    out.rgba.assign(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
            const uint8_t b = toByte(brightness(u, v));
            uint8_t* p = &out.rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = b;
            p[3] = toByte(alpha);
        }
}

// Sprite art: signed distances in a -1..1 square, y up, negative inside.

float circle(vec2 p, vec2 c, float r) {
    return glm::length(p - c) - r;
}
// `half` is the outer half size with the rounding included: the box is shrunk by `round`,
// measured, then grown back. Half 0.95 with round 0.35 is a 0.6 core with a 0.35 border.
float box(vec2 p, vec2 c, vec2 half, float round = 0) {
    const vec2 d = glm::abs(p - c) - half + round;
    // The first term measures points outside the core; the second is negative inside it and gives
    // the depth to the nearest side.
    return glm::length(glm::max(d, vec2(0))) + std::min(std::max(d.x, d.y), 0.0f) - round;
}
// A stroke with round ends, `width` being half its thickness. The points a and b must differ, or
// the division below is zero by zero.
float segment(vec2 p, vec2 a, vec2 b, float width) {
    const vec2 pa = p - a, ba = b - a;
    // Position of the nearest point along the line, held to 0..1 so that points beyond an end
    // measure to that end.
    const float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
    return glm::length(pa - ba * h) - width;
}
// Distance to the nearest edge, with the sign from counting edge crossings. The outline closes
// itself from last point to first, may wind either way and may be concave; it needs at least one
// point.
float polygon(vec2 p, const std::vector<vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const vec2 e = v[j] - v[i], w = p - v[i];
        const vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        // Squared distances are enough to compare edges, so a single square root at the end
        // suffices.
        d = std::min(d, glm::dot(b, b));
        // An edge counts when it spans the point's height and passes on the tested side. One
        // comparison includes equality and the other does not, so a corner exactly at that height
        // is not counted twice. An odd number of flips leaves the sign negative, meaning inside.
        const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}
float unite(float a, float b) {
    return std::min(a, b);
}
// Negating b swaps its inside and outside, so the maximum is negative only within a and outside b.
float subtract(float a, float b) {
    return std::max(a, -b);
}
// A curved stroke about the origin, `width` being half its thickness. Angles are in degrees,
// anticlockwise from the right, with fromDeg below toDeg.
float arc(vec2 p, float r, float width, float fromDeg, float toDeg) {
    float a = std::atan2(p.y, p.x) * 180 / kPi;
    // atan2 gives -180..180. For a span of 40 to 330, a point at -90 becomes 270 and counts as
    // inside the span; for -50 to 50, a point at -60 becomes 300 and stays outside.
    if (a < fromDeg) a += 360;
    if (a >= fromDeg && a <= toDeg) return std::abs(glm::length(p) - r) - width;
    const auto end = [&](float deg) {
        return r * vec2(std::cos(deg * kPi / 180), std::sin(deg * kPi / 180));
    };
    // Off the span, the nearer end point decides, which rounds the ends.
    return std::min(glm::length(p - end(fromDeg)), glm::length(p - end(toDeg))) - width;
}
// Outer and inner corners alternate, starting with an outer one at the top. Five points give ten
// corners, 36 degrees apart.
std::vector<vec2> star(int points, float outer, float inner) {
    std::vector<vec2> v;
    for (int i = 0; i < points * 2; ++i) {
        const float a = kPi / 2 + static_cast<float>(i) * kPi / static_cast<float>(points);
        const float r = i % 2 ? inner : outer;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// `shape` returns a signed distance that spriteArt turns into alpha, and `shade` gives the grey
// level. The name is only a view, so it must refer to text that outlives the list, such as the
// literals below.
struct Art {
    std::string_view name;
    std::function<float(vec2)> shape; // coverage
    std::function<float(vec2)> shade; // brightness where covered; null: white
};

float speaker(vec2 p) {
    return polygon(
        p, {{-0.75f, -0.3f}, {-0.4f, -0.3f}, {0.05f, -0.7f}, {0.05f, 0.7f}, {-0.4f, 0.3f}, {-0.75f, 0.3f}});
}

const std::vector<Art>& arts() {
    // Built once, on the first call; later calls return the same list. A new entry here is picked
    // up by main without further changes.
    static const std::vector<Art> list = {
        {"circle",
         [](vec2 p) {
             return circle(p, {0, 0}, 0.92f);
         },
         nullptr},
        {"ring",
         [](vec2 p) {
             // Taking the absolute distance to a circle's edge and subtracting 0.14 leaves a band
             // from 0.64 to 0.92, as wide outside as the full circle above.
             return std::abs(circle(p, {0, 0}, 0.78f)) - 0.14f;
         },
         nullptr},
        {"rounded",
         [](vec2 p) {
             return box(p, {0, 0}, {0.95f, 0.95f}, 0.35f);
         },
         nullptr},
        {"coin",
         [](vec2 p) {
             return circle(p, {0, 0}, 0.92f);
         },
         [](vec2 p) {
             // Rim line and centre mark only darken the coin. They are not part of its shape, so
             // the alpha stays solid there.
             const float ring = std::abs(circle(p, {0, 0}, 0.68f)) - 0.06f;
             const float mark = box(p, {0, 0}, {0.12f, 0.38f}, 0.05f);
             return ring < 0 || mark < 0 ? 0.72f : 1.0f;
         }},
        {"star", [](vec2 p) { return polygon(p, star(5, 0.95f, 0.42f)); }, nullptr},
        {"heart",
         [](vec2 p) {
             // The lobes reach 0.03 past the centre line and so overlap; the triangle fills in the
             // lower part.
             const float lobes = unite(circle(p, {-0.42f, 0.3f}, 0.45f), circle(p, {0.42f, 0.3f}, 0.45f));
             return unite(lobes, polygon(p, {{-0.84f, 0.18f}, {0.84f, 0.18f}, {0, -0.85f}}));
         },
         nullptr},
        {"diamond",
         [](vec2 p) {
             return polygon(p, {{0, -0.95f}, {0.8f, 0.25f}, {0.5f, 0.7f}, {-0.5f, 0.7f}, {-0.8f, 0.25f}});
         },
         [](vec2 p) { return p.y > 0.25f ? 1.0f : 0.8f; }},
        {"shield",
         [](vec2 p) {
             return polygon(p, {{-0.8f, 0.8f}, {0.8f, 0.8f}, {0.75f, -0.1f}, {0, -0.95f}, {-0.75f, -0.1f}});
         },
         [](vec2 p) { return p.x < 0 ? 1.0f : 0.82f; }},
        {"magnet",
         [](vec2 p) {
             // The half ring is raised by 0.15 and the legs reach up to -0.35 + 0.5 = 0.15, so
             // they meet where the bow ends, at the same 0.2 half width.
             const float bow = arc(p - vec2(0, 0.15f), 0.55f, 0.2f, 0, 180);
             return unite(
                 bow, unite(box(p, {-0.55f, -0.35f}, {0.2f, 0.5f}), box(p, {0.55f, -0.35f}, {0.2f, 0.5f})));
         },
         [](vec2 p) { return p.y < -0.55f ? 0.7f : 1.0f; }},
        {"play",
         [](vec2 p) {
             return polygon(p, {{-0.55f, -0.8f}, {0.8f, 0}, {-0.55f, 0.8f}});
         },
         nullptr},
        {"pause",
         [](vec2 p) {
             return unite(box(p, {-0.38f, 0}, {0.18f, 0.75f}, 0.05f),
                          box(p, {0.38f, 0}, {0.18f, 0.75f}, 0.05f));
         },
         nullptr},
        {"sound_on",
         [](vec2 p) {
             // Both arcs are centred on the speaker's right edge at x = 0.05.
             const float waves = unite(arc(p - vec2(0.05f, 0), 0.4f, 0.07f, -50, 50),
                                       arc(p - vec2(0.05f, 0), 0.72f, 0.07f, -50, 50));
             return unite(speaker(p), waves);
         },
         nullptr},
        {"sound_off",
         [](vec2 p) {
             const float cross = unite(segment(p, {0.3f, -0.3f}, {0.8f, 0.3f}, 0.08f),
                                       segment(p, {0.3f, 0.3f}, {0.8f, -0.3f}, 0.08f));
             return unite(speaker(p), cross);
         },
         nullptr},
        {"arrow_up",
         [](vec2 p) {
             // The shaft ends at 0.1, a little inside the head whose base is at 0.05; the overlap
             // avoids a seam. The other three arrows do the same.
             return unite(polygon(p, {{-0.7f, 0.05f}, {0, 0.85f}, {0.7f, 0.05f}}),
                          box(p, {0, -0.35f}, {0.22f, 0.45f}));
         },
         nullptr},
        {"arrow_down",
         [](vec2 p) {
             return unite(polygon(p, {{-0.7f, -0.05f}, {0.7f, -0.05f}, {0, -0.85f}}),
                          box(p, {0, 0.35f}, {0.22f, 0.45f}));
         },
         nullptr},
        {"arrow_left",
         [](vec2 p) {
             return unite(polygon(p, {{0.05f, -0.7f}, {0.05f, 0.7f}, {-0.85f, 0}}),
                          box(p, {0.35f, 0}, {0.45f, 0.22f}));
         },
         nullptr},
        {"arrow_right",
         [](vec2 p) {
             return unite(polygon(p, {{-0.05f, -0.7f}, {0.85f, 0}, {-0.05f, 0.7f}}),
                          box(p, {-0.35f, 0}, {0.45f, 0.22f}));
         },
         nullptr},
        {"close",
         [](vec2 p) {
             return unite(segment(p, {-0.65f, -0.65f}, {0.65f, 0.65f}, 0.14f),
                          segment(p, {-0.65f, 0.65f}, {0.65f, -0.65f}, 0.14f));
         },
         nullptr},
        {"check",
         [](vec2 p) {
             // The strokes share the point (-0.2, -0.55), where their round ends form the joint.
             return unite(segment(p, {-0.7f, 0}, {-0.2f, -0.55f}, 0.14f),
                          segment(p, {-0.2f, -0.55f}, {0.75f, 0.6f}, 0.14f));
         },
         nullptr},
        {"settings",
         [](vec2 p) {
             float gear = circle(p, {0, 0}, 0.62f);
             for (int i = 0; i < 8; ++i) {
                 const float a = static_cast<float>(i) * kPi / 4;
                 const vec2 r(std::cos(a), std::sin(a));
                 // The point in the tooth's own axes, r pointing outwards, so one box on the x
                 // axis serves for the eight teeth.
                 const vec2 q(glm::dot(p, r), glm::dot(p, vec2(-r.y, r.x)));
                 gear = unite(gear, box(q, {0.72f, 0}, {0.2f, 0.14f}, 0.04f));
             }
             // The hole is cut after the teeth are joined on, so nothing can fill it again.
             return subtract(gear, circle(p, {0, 0}, 0.28f));
         },
         nullptr},
        {"home",
         [](vec2 p) {
             const float roof = polygon(p, {{-0.9f, 0.05f}, {0, 0.85f}, {0.9f, 0.05f}});
             // The walls rise to 0.08, just into the roof. The door's lower edge and the walls'
             // are both at -0.88, so the opening reaches the ground.
             return subtract(unite(roof, box(p, {0, -0.4f}, {0.62f, 0.48f})),
                             box(p, {0, -0.55f}, {0.18f, 0.33f}));
         },
         nullptr},
        {"retry",
         [](vec2 p) {
             // The arrowhead covers the arc's end at 40 degrees, near (0.46, 0.39); the gap runs
             // from there round to 330.
             return unite(arc(p, 0.6f, 0.13f, 40, 330),
                          polygon(p, {{0.25f, 0.2f}, {0.95f, 0.2f}, {0.6f, 0.75f}}));
         },
         nullptr},
        {"bolt",
         [](vec2 p) {
             return polygon(p, {{0.15f, 0.95f},
                                {-0.6f, -0.1f},
                                {-0.05f, -0.1f},
                                {-0.2f, -0.95f},
                                {0.6f, 0.15f},
                                {0.05f, 0.15f}});
         },
         nullptr},
    };
    return list;
}

// Fills `out` with an opaque texture, or returns false and leaves it untouched for an unknown
// name. A name added to kSurfaceTextures needs a branch here.
bool surfaceTexture(std::string_view name, Pixmap& out) {
    constexpr int kSize = 128;
    if (name == "checker") {
        fill(out, kSize, [](float u, float v) {
            // Four by four cells of 32 pixels, dark where column plus row is odd. The even count
            // keeps the pattern alternating across the border when tiled.
            return (static_cast<int>(u * 4) + static_cast<int>(v * 4)) % 2 ? 0.78f : 1.0f;
        });
    } else if (name == "stripes") {
        fill(out, kSize, [](float, float v) { return static_cast<int>(v * 8) % 2 ? 0.8f : 1.0f; });
    } else if (name == "planks") {
        fill(out, kSize, [](float u, float v) {
            const int plank = static_cast<int>(u * 4);
            // The noise runs eight times finer across the plank than along it, which stretches it
            // into streaks; the offset per plank keeps neighbours from sharing a grain.
            const float grain = 0.85f + 0.15f * noise(u * 32, v * 4 + static_cast<float>(plank) * 7, 32, 3);
            // A plank is 32 pixels wide, and only the first pixel centre, at 0.016, lies below
            // 0.04, so the gap is one pixel.
            const float gap = std::fmod(u * 4, 1.0f) < 0.04f ? 0.55f : 1.0f;
            return grain * gap * (0.92f + 0.08f * hash(plank, 0, 9));
        });
    } else if (name == "stone") {
        fill(out, kSize, [](float u, float v) { return 0.7f + 0.3f * fractal(u, v, 11); });
    } else if (name == "water") {
        fill(out, kSize, [](float u, float v) {
            // The fractal term bends the bands by up to 0.6 of a cycle. Squaring w below turns the
            // troughs into crests too, so six cycles show twelve bright bands.
            const float w = std::sin((v * 6 + 0.6f * fractal(u, v, 5)) * 2 * kPi);
            return 0.82f + 0.18f * w * w;
        });
    } else if (name == "lava") {
        fill(out, kSize, [](float u, float v) {
            const float n = fractal(u, v, 21);
            // Below the threshold brightness reaches at most 0.77, so the jump to 1 draws a hard
            // edge around the bright patches.
            return n > 0.55f ? 1.0f : 0.55f + 0.4f * n;
        });
    } else if (name == "grass") {
        fill(out, kSize, [](float u, float v) { return 0.75f + 0.25f * noise(u * 64, v * 64, 64, 17); });
    } else {
        return false;
    }
    return true;
}

bool spriteArt(std::string_view name, Pixmap& out) {
    constexpr int kSize = 128;
    for (const Art& art : arts()) {
        if (art.name != name) continue;
        out.width = out.height = kSize;
        out.rgba.assign(static_cast<size_t>(kSize) * kSize * 4, 0);
        // Size of one pixel in art units: 2 / 128, as the square runs from -1 to 1.
        const float pixel = 2.0f / kSize;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Rows go top to bottom; the art's y is up.
                const vec2 p(-1 + (static_cast<float>(x) + 0.5f) * pixel,
                             1 - (static_cast<float>(y) + 0.5f) * pixel);
                // Distance in pixels becomes alpha: 0.5 on the outline, 1 from half a pixel
                // inside, 0 from half a pixel outside. This smooths the edge over one pixel.
                const float coverage = std::clamp(0.5f - art.shape(p) / pixel, 0.0f, 1.0f);
                const float shade = art.shade ? art.shade(p) : 1.0f;
                uint8_t* px = &out.rgba[(static_cast<size_t>(y) * kSize + x) * 4];
                // The colour is written even where alpha is 0, so texture filtering at the outline
                // does not blend in black.
                px[0] = px[1] = px[2] = toByte(shade);
                px[3] = toByte(coverage);
            }
        return true;
    }
    return false;
}

const char* const kSurfaceTextures[] = {"checker", "stripes", "planks", "stone", "water", "lava", "grass"};

// Encodes to memory, so that emit can either write the bytes or compare them.
std::vector<unsigned char> encode(const Pixmap& image) {
    std::vector<unsigned char> png;
    stbi_write_png_to_func(
        [](void* out, void* data, int size) {
            // stb takes a plain function pointer, so the lambda cannot capture; the vector arrives
            // through the context pointer.
            auto* bytes = static_cast<unsigned char*>(data);
            static_cast<std::vector<unsigned char>*>(out)->insert(
                static_cast<std::vector<unsigned char>*>(out)->end(), bytes, bytes + size);
        },
        &png, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    return png;
}

// Writes the picture, or with `check` compares it with the file already there; false with a message.
bool emit(const std::filesystem::path& dir, std::string_view name, const Pixmap& image, bool check) {
    const std::string path = (dir / (std::string(name) + ".png")).string();
    const std::vector<unsigned char> png = encode(image);
    if (check) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<unsigned char> kept((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        // Compares the encoded files, not the pixels, so a change in how the PNG is compressed
        // also counts as a difference.
        if (in.is_open() && kept == png) return true;
        std::cerr << "gen_sprites: " << path << (in.is_open() ? " differs from" : " is missing; expected")
                  << " what the generator draws (run gen_sprites to rewrite it)\n";
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushing here brings out write errors that would otherwise wait in the buffer until the
    // stream closes.
    if (out.flush()) return true;
    std::cerr << "gen_sprites: cannot write " << path << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::string_view(argv[1]) == "--check";
    // `check` counts as 0 or 1, which moves the directory from argv[1] to argv[2] after --check.
    const std::filesystem::path dir = argc > 1 + check ? argv[1 + check] : "assets/sprites";
    std::error_code ec;
    // A check must not create anything; `ec` then stays clear and the test below passes.
    if (!check) std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "gen_sprites: cannot make " << dir.string() << ": " << ec.message() << "\n";
        return 1;
    }
    int done = 0;
    bool ok = true;
    for (const char* name : kSurfaceTextures) {
        Pixmap p;
        surfaceTexture(name, p);
        // emit stands before `&& ok` so that it still runs after an earlier failure and each
        // differing picture gets its message.
        ok = emit(dir, name, p, check) && ok;
        ++done;
    }
    for (const Art& art : arts()) {
        Pixmap p;
        spriteArt(art.name, p);
        ok = emit(dir, art.name, p, check) && ok;
        ++done;
    }
    if (!ok) return 1;
    std::cout << "gen_sprites: " << done << " pictures " << (check ? "match those" : "written") << " in "
              << dir.string() << "\n";
    return 0;
}
