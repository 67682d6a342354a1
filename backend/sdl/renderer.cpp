#include "backend/sdl/renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "backend/sdl/mesh.h"
#include "backend/sdl/pixmap.h"
#include "platform/core/log.h"
#include "platform/services/world_bend.h"

namespace tr::sdl {
namespace {

// Lighting and fog are worked out per vertex: a software rasteriser pays for every instruction of the
// fragment shader on every pixel, and the primitives are small enough for per-vertex shading to look right.
// Compiled after "#version 300 es" and, for the textured program, "#define TEXTURED".
constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
// Per instance: the model matrix, the normal matrix, the colour, and emissive / bent / tiling.
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec3 iNormal0;
layout(location = 8) in vec3 iNormal1;
layout(location = 9) in vec3 iNormal2;
layout(location = 10) in vec4 iColor;
layout(location = 11) in vec3 iParams;
uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec2 uBend; // sideways (to the left) and upward, already times the bend scale
uniform vec3 uLightDir; // towards the light
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec2 uFog; // start, 1 / (end - start); 0 for no fog
uniform vec3 uFogColor;
// The fog is folded into the colour here: a pixel's colour is vColor, or vColor times the texture plus
// vFogAdd. The software rasteriser runs a shader that only passes a colour through at a fraction of
// the cost of one that mixes in the fog.
out vec4 vColor;
out vec2 vUV;
out vec3 vFogAdd;
void main() {
    vec4 w = mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPos, 1.0);
    vec3 rel = w.xyz - uCamPos;
    float d = max(dot(rel, uCamForward), 0.0);
    w.xyz += (uCamUp * uBend.y - uCamRight * uBend.x) * (d * d * iParams.y);
    vec3 n = normalize(mat3(iNormal0, iNormal1, iNormal2) * aNormal);
    float diffuse = max(dot(n, uLightDir), 0.0);
    vec3 lit = iColor.rgb * mix(uAmbient + uLightColor * diffuse, vec3(1.0), iParams.x);
    float fog = clamp((length(rel) - uFog.x) * uFog.y, 0.0, 1.0);
    vUV = aUV * iParams.z;
#ifdef TEXTURED
    vColor = vec4(lit * (1.0 - fog), iColor.a);
    vFogAdd = uFogColor * fog;
#else
    vColor = vec4(mix(lit, uFogColor, fog), iColor.a);
    vFogAdd = vec3(0.0);
#endif
    gl_Position = uViewProj * w;
}
)";

constexpr const char* kMeshFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

constexpr const char* kMeshTexturedFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
in vec2 vUV;
in vec3 vFogAdd;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    vec4 c = vColor * texture(uTex, vUV);
    fragColor = vec4(c.rgb + vFogAdd, c.a);
}
)";

constexpr const char* kUiVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = vec4(aPos / vec2(360.0, 640.0) - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kUiFragment = R"(#version 300 es
precision mediump float;
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    fragColor = vColor * texture(uTex, vUV);
}
)";

// Scales the world's target up onto the screen. Written so that Mesa's software rasteriser takes its linear
// path for it (about half the cost of its general one): full precision, a bare texture fetch, and, in
// blitWorld(), a screen-aligned quad with no blending, into a window with no depth buffer.
constexpr const char* kBlitFragment = R"(#version 300 es
precision highp float;
in vec2 vUV;
uniform highp sampler2D uTex;
out vec4 fragColor;
void main() {
    fragColor = texture(uTex, vUV);
}
)";

unsigned compile(GLenum kind, const char* source, std::string& error) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        error = std::string("renderer: a shader does not compile: ") + buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

unsigned link(const char* vertex, const char* fragment, std::string& error) {
    const unsigned vs = compile(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return 0;
    const unsigned fs = compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) return 0;
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        error = std::string("renderer: the shaders do not link: ") + buf;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

constexpr unsigned kFirstInstanceAttribute = 3, kLastInstanceAttribute = 11;

// Shapes whose roundness is cut into segments, so that a level of detail applies.
bool isRound(MeshShape shape) {
    return shape == MeshShape::Sphere || shape == MeshShape::Cylinder || shape == MeshShape::Capsule ||
           shape == MeshShape::Cone || shape == MeshShape::Torus;
}

// Segments around a round shape whose radius covers `pixels` on screen: the fewest of 6, 8, 12, 16 whose
// outline stays within half a pixel of the true circle, 20 (the most) beyond.
int detailFor(float pixels) {
    constexpr float kPi = 3.14159265f;
    for (int n : {6, 8, 12, 16})
        if (pixels * (1 - std::cos(kPi / static_cast<float>(n))) <= 0.5f) return n;
    return 20;
}

// Slices along z for a piece `length` long whose centre lies `d` ahead: a power of two, at most one every two
// units. Two things need them. The bend moves every vertex by bendRate x distance^2, and straight slices of
// length L stray from that curve by bendRate x L^2 / 4 between their ends: kept under a quarter of a pixel
// where the piece comes nearest. The fog is worked out per vertex and grows linearly between its start and
// end: across a slice of length L over either kink it strays by up to L / 4 of its range, kept under 1%.
int slicesFor(float length, float d, float bendRate, const glm::vec2& fog, float pixelsPerUnit, float near) {
    int most = 1;
    while (most < 64 && static_cast<float>(most) * 2.0f < length)
        most *= 2;
    float sliceLength = length;
    const float nearest = std::max(d - length / 2, near), farthest = d + length / 2;
    if (bendRate > 0) sliceLength = std::min(sliceLength, std::sqrt(nearest / (bendRate * pixelsPerUnit)));
    if (fog.y > 0 && farthest > fog.x) sliceLength = std::min(sliceLength, 0.04f / fog.y);
    int slices = 1;
    while (slices < most && static_cast<float>(slices) * sliceLength < length)
        slices *= 2;
    return slices;
}

// A sphere against a plane (xyz inward normal, w offset): not wholly outside.
bool inside(const glm::vec4& plane, const glm::vec3& centre, float radius) {
    return glm::dot(glm::vec3(plane), centre) + plane.w >= -radius * glm::length(glm::vec3(plane));
}

uint8_t byte(float v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

bool noClip(const ui::Rect& r) {
    return r.width < 0;
}

ui::Rect intersect(const ui::Rect& a, const ui::Rect& b) {
    if (noClip(a)) return b;
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool sameClip(const ui::Rect& a, const ui::Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A greyed-out control keeps its hue but loses most of its contrast.
glm::vec4 greyed(glm::vec4 c) {
    const float l = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return {glm::mix(glm::vec3(c), glm::vec3(l), 0.6f) * 0.8f, c.a};
}

} // namespace

Letterbox Letterbox::fit(int windowWidth, int windowHeight) {
    Letterbox l;
    l.windowWidth = std::max(windowWidth, 1);
    l.windowHeight = std::max(windowHeight, 1);
    l.scale = std::min(static_cast<float>(l.windowWidth) / ui::kReferenceWidth,
                       static_cast<float>(l.windowHeight) / ui::kReferenceHeight);
    l.x = (static_cast<float>(l.windowWidth) - ui::kReferenceWidth * l.scale) / 2;
    l.y = (static_cast<float>(l.windowHeight) - ui::kReferenceHeight * l.scale) / 2;
    return l;
}

glm::vec2 Letterbox::toReference(float wx, float wy) const {
    return {(wx - x) / scale, ui::kReferenceHeight - (wy - y) / scale};
}

Renderer::Renderer() = default;

Renderer::~Renderer() {
    release();
}

void Renderer::release() {
    if (!plain_.id) return; // never initialised, or released already
    for (auto& [key, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
    }
    for (auto* cache : {&surfaces_, &sprites_})
        for (auto& [name, tex] : *cache)
            if (tex != white_) glDeleteTextures(1, &tex);
    worldTarget_.release();
    glDeleteTextures(1, &white_);
    glDeleteTextures(1, &fontTexture_);
    glDeleteVertexArrays(1, &uiVao_);
    glDeleteBuffers(1, &uiVbo_);
    glDeleteBuffers(1, &instanceVbo_);
    instanceVbo_ = 0;
    glDeleteProgram(plain_.id);
    glDeleteProgram(textured_.id);
    glDeleteProgram(uiProgram_);
    glDeleteProgram(blitProgram_);
    meshes_ = {};
    surfaces_.clear();
    sprites_.clear();
    plain_.id = textured_.id = uiProgram_ = blitProgram_ = 0;
}

bool Renderer::init(const std::string& assetsDir, const std::string& fontPath, std::string& error) {
    assetsDir_ = assetsDir;
    const std::string fontFile = fontPath.empty() ? Font::defaultPath() : fontPath;
    if (!font_.load(fontFile, Font::characters(assetsDir), error)) return false;
    if (!font_.lacking().empty()) {
        std::string codes;
        for (uint32_t c : font_.lacking()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " U+%04X", c);
            codes += hex;
        }
        log::warning("font " + fontFile + " has no glyph for" + codes + "; they are drawn as '?'");
    }
    for (auto [program, fragment] :
         {std::pair{&plain_, kMeshFragment}, std::pair{&textured_, kMeshTexturedFragment}}) {
        const std::string vertex = std::string("#version 300 es\n") +
                                   (program == &textured_ ? "#define TEXTURED\n" : "") + kMeshVertex;
        program->id = link(vertex.c_str(), fragment, error);
        if (!program->id) return false;
        const auto u = [p = program](const char* n) { return glGetUniformLocation(p->id, n); };
        *program = {program->id,   u("uViewProj"), u("uCamPos"), u("uCamForward"), u("uCamRight"),
                    u("uCamUp"),   u("uBend"),     u("uTex"),    u("uLightDir"),   u("uLightColor"),
                    u("uAmbient"), u("uFogColor"), u("uFog")};
    }
    glGenBuffers(1, &instanceVbo_);
    uiProgram_ = link(kUiVertex, kUiFragment, error);
    if (!uiProgram_) return false;
    uiTex_ = glGetUniformLocation(uiProgram_, "uTex");
    blitProgram_ = link(kUiVertex, kBlitFragment, error);
    if (!blitProgram_) return false;
    blitTex_ = glGetUniformLocation(blitProgram_, "uTex");
    GLint depthBits = 0; // of the window's framebuffer, bound now
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    windowDepth_ = depthBits > 0;
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    worldTarget_.bgra = extensions && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888");

    const uint8_t whitePixel[4] = {255, 255, 255, 255};
    white_ = upload(1, 1, whitePixel, true, false);
    std::vector<uint8_t> rgba(font_.atlas().size() * 4, 255);
    for (size_t i = 0; i < font_.atlas().size(); ++i)
        rgba[i * 4 + 3] = font_.atlas()[i];
    fontTexture_ = upload(font_.atlasSize(), font_.atlasSize(), rgba.data(), false, true);

    glGenVertexArrays(1, &uiVao_);
    glGenBuffers(1, &uiVbo_);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                          reinterpret_cast<void*>(offsetof(UiVertex, r)));
    glBindVertexArray(0);
    return true;
}

void Renderer::setWindowSize(int drawableWidth, int drawableHeight) {
    letterbox_ = Letterbox::fit(drawableWidth, drawableHeight);
}

unsigned Renderer::upload(int width, int height, const uint8_t* rgba, bool repeat, bool mipmaps) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Nearest mip level, bilinear within it: trilinear filtering doubles the texture work of a software
    // rasteriser for a difference nobody sees on a phone-sized picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    if (!mipmaps) return tex;
    // The smaller levels are made here rather than by glGenerateMipmap. Mesa's software rasteriser draws
    // those into the texture, and each pass that drew one keeps the texture marked as drawn into until the
    // pass is reused, which may be never: every later draw that sampled it then waited for the rasteriser
    // to finish all it had been given (ten waits in a run frame).
    Pixmap level{width, height, {rgba, rgba + static_cast<size_t>(width) * height * 4}};
    for (int i = 1; level.width > 1 || level.height > 1; ++i) {
        level = halved(level, repeat);
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     level.rgba.data());
    }
    return tex;
}

const Renderer::MeshGpu& Renderer::mesh(MeshShape shape, int slicesZ, int detail) {
    if (shape != MeshShape::Box && shape != MeshShape::Plane) slicesZ = 1;
    if (!isRound(shape)) detail = 0;
    MeshGpu& m = meshes_[{static_cast<int>(shape), slicesZ, detail}];
    if (m.vao) return m;
    const MeshData data = buildMesh(shape, detail, slicesZ);
    float radius = 0;
    for (const auto& v : data.vertices)
        radius = std::max(radius, glm::length(v.position));
    m.radius = radius;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint16_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // The instance attributes advance once per instance; drawWorldBatches() points them at each batch.
    for (unsigned a = kFirstInstanceAttribute; a <= kLastInstanceAttribute; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    m.count = static_cast<int>(data.indices.size());
    return m;
}

unsigned Renderer::surface(const std::string& name) {
    if (name.empty()) return white_;
    if (auto it = surfaces_.find(name); it != surfaces_.end()) return it->second;
    Pixmap p;
    std::string e;
    unsigned tex = white_;
    if (loadPng(assetsDir_ + "/sprites/" + name + ".png", p, e))
        tex = upload(p.width, p.height, p.rgba.data(), true, true);
    else if (complained_.insert("texture " + name).second)
        log::warning("renderer: no texture \"" + name + "\" (" + e + "); the plain colour is used");
    surfaces_[name] = tex;
    return tex;
}

unsigned Renderer::sprite(const std::string& name) {
    if (name.empty()) return white_;
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
    Pixmap p;
    std::string e;
    unsigned tex = white_;
    if (loadPng(assetsDir_ + "/sprites/" + name + ".png", p, e))
        tex = upload(p.width, p.height, p.rgba.data(), false, true);
    else if (complained_.insert("sprite " + name).second)
        log::warning("renderer: no sprite \"" + name + "\" (" + e + "); a plain rectangle is drawn");
    sprites_[name] = tex;
    return tex;
}

void Renderer::forget(Object& object) {
    if (heldButton_ == &object) heldButton_ = nullptr;
}

void Renderer::render(World& world) {
    draw(world);
}

void Renderer::setWorldScale(float scale) {
    worldScale_ = std::clamp(scale, 0.25f, 1.0f);
}

bool Renderer::RenderTarget::ensure(int w, int h) {
    if (fbo && width == w && height == h) return true;
    release();
    width = w;
    height = h;
    const auto newColor = [this] {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // In the window's own byte order where the driver offers it: Mesa's software rasteriser copies only
    // that order on its fast path. RGBA8 is colour-renderable everywhere, so it is the fallback.
    newColor();
    bool complete = false;
    if (bgra) {
        // An earlier call's error must not read as this one's.
        while (glGetError() != GL_NO_ERROR)
            continue;
        constexpr GLenum kBgra = 0x80E1; // GL_BGRA_EXT
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(kBgra), w, h, 0, kBgra, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        complete = glGetError() == GL_NO_ERROR &&
                   glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) {
            bgra = false;
            glDeleteTextures(1, &color);
            newColor();
        }
    }
    if (!complete) {
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) release();
    return complete;
}

void Renderer::RenderTarget::release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteTextures(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
    width = height = 0;
}

void Renderer::draw(World& world) {
    realTime_ = world.time.realTime;
    drawCalls_ = 0;
    triangles_ = 0;
    const Letterbox& l = letterbox_;
    const int vx = static_cast<int>(std::lround(l.x));
    const int vw = static_cast<int>(std::lround(ui::kReferenceWidth * l.scale));
    const int vh = static_cast<int>(std::lround(ui::kReferenceHeight * l.scale));
    const int vy = l.windowHeight - static_cast<int>(std::lround(l.y)) - vh;
    const bool bars = vw != l.windowWidth || vh != l.windowHeight;
    const Camera* cam = world.findObjectOfType<Camera>();
    if (cam && !cam->enabled()) cam = nullptr;
    const glm::vec4 sky = cam ? cam->backgroundColor : Camera().backgroundColor;
    const AdScreen* screen = world.system<AdScreen>();
    heldButton_ = screen ? screen->heldButton() : nullptr;
    if (screen)
        ads_ = screen->boxes();
    else
        ads_.clear();
    anchoredAds_ = std::any_of(ads_.begin(), ads_.end(), [](const AdBox& b) { return b.anchor; });
    const bool worldShown = !screen || !screen->coversGame();

    // The UI's quads are gathered first (they are drawn last, over the world), so that the world is not
    // drawn under opaque strips along the top and bottom edges (a banner ad, an opaque bar).
    if (worldShown) drawUi(world);
    currentClip_ = {0, 0, -1, -1};
    for (const AdBox& box : ads_)
        if (!box.anchor) drawAd(box);
    const CoveredRows covered = worldShown ? coveredRows() : CoveredRows{};

    glDisable(GL_SCISSOR_TEST);
    if (bars) {
        glViewport(0, 0, l.windowWidth, l.windowHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The world at a lower resolution, when set, into its own target (which has the depth buffer the window
    // then lacks), then scaled up into the reference screen; the UI is drawn over it at full resolution.
    const int tw = std::max(1, static_cast<int>(std::lround(static_cast<float>(vw) * worldScale_)));
    const int th = std::max(1, static_cast<int>(std::lround(static_cast<float>(vh) * worldScale_)));
    const bool offscreen = worldShown && (worldScale_ < 1 || !windowDepth_) && worldTarget_.ensure(tw, th);
    GLint screenTarget = 0; // the window's, or a screenshot's offscreen target
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screenTarget);
    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, worldTarget_.fbo);
        glViewport(0, 0, tw, th);
    } else {
        glViewport(vx, vy, vw, vh);
    }
    // The rows left to the world, widened to whole pixels so that no uncovered row is missed.
    const int x0 = offscreen ? 0 : vx, y0 = offscreen ? 0 : vy, w = offscreen ? tw : vw,
              h = offscreen ? th : vh;
    const float rowsToPixels = static_cast<float>(h) / ui::kReferenceHeight;
    const int bottom = std::clamp(static_cast<int>(std::floor(covered.bottom * rowsToPixels)), 0, h);
    const int top = std::clamp(
        static_cast<int>(std::ceil((ui::kReferenceHeight - covered.top) * rowsToPixels)), bottom, h);
    if (bars || bottom > 0 || top < h) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0 + bottom, w, top - bottom);
    }
    glClearColor(sky.r, sky.g, sky.b, 1);
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | (worldShown ? GL_DEPTH_BUFFER_BIT : 0));

    if (worldShown && top > bottom) drawWorld(world, h);
    glDisable(GL_SCISSOR_TEST);
    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screenTarget));
        glViewport(vx, vy, vw, vh);
        blitWorld(covered);
    }
    flushUi();
}

void Renderer::blitWorld(const CoveredRows& covered) {
    // Two counter-clockwise triangles over the rows of the reference screen that no opaque strip covers, in
    // the order Mesa's rasteriser recognises as a screen-aligned rectangle; the target's rows run bottom to
    // top, like the reference screen's. The texture is read a quarter texel inside its edges: bilinear
    // samples of the outermost pixels then stay within the texels, and Mesa's linear path reads the tiles
    // along the screen's edges without its slow clamping fetch. The picture moves by a third of a pixel at
    // most, at the very edges.
    constexpr float W = ui::kReferenceWidth, H = ui::kReferenceHeight;
    const float insetU = 0.25f / static_cast<float>(worldTarget_.width);
    const float insetV = 0.25f / static_cast<float>(worldTarget_.height);
    const auto u = [&](float x) { return insetU + x / W * (1 - 2 * insetU); };
    const auto v = [&](float y) { return insetV + y / H * (1 - 2 * insetV); };
    const float y0 = covered.bottom, y1 = H - covered.top;
    const UiVertex corners[6] = {
        {0, y0, u(0), v(y0), 255, 255, 255, 255}, {W, y0, u(W), v(y0), 255, 255, 255, 255},
        {W, y1, u(W), v(y1), 255, 255, 255, 255}, {0, y0, u(0), v(y0), 255, 255, 255, 255},
        {W, y1, u(W), v(y1), 255, 255, 255, 255}, {0, y1, u(0), v(y1), 255, 255, 255, 255}};
    glUseProgram(blitProgram_);
    glUniform1i(blitTex_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, worldTarget_.color); // bilinear, clamped to its edges
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    ++drawCalls_;
    triangles_ += 2;
}

CoveredRows Renderer::coveredRows() {
    // Opaque plain quads as wide as the screen, outside any scroll view's clip: nothing of the world shows
    // through them, whatever the UI draws over them.
    strips_.clear();
    for (const UiBatch& b : uiBatches_) {
        if (b.texture != white_ || !noClip(b.clip)) continue;
        for (size_t i = b.first; i + 5 < b.first + b.count; i += 6) {
            const UiVertex& low = uiVertices_[i];      // bottom left
            const UiVertex& high = uiVertices_[i + 2]; // top right
            if (low.a == 255 && low.x <= 0.5f && high.x >= ui::kReferenceWidth - 0.5f && high.y > low.y)
                strips_.push_back({low.y, high.y});
        }
    }
    return coveredRowsOf(strips_, ui::kReferenceHeight);
}

CoveredRows coveredRowsOf(const std::vector<std::pair<float, float>>& strips, float height) {
    // Grown from each edge while a strip touches (or overlaps) what is covered so far.
    CoveredRows c;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [low, high] : strips) {
            if (low <= c.bottom + 0.5f && high > c.bottom) c.bottom = high, grew = true;
            if (high >= height - c.top - 0.5f && low < height - c.top) c.top = height - low, grew = true;
        }
    }
    c.bottom = std::min(c.bottom, height);
    c.top = std::min(c.top, height - c.bottom);
    return c;
}

void Renderer::drawWorld(World& world, int viewportHeight) {
    view_ = worldView(world, viewportHeight);
    viewDrawn_ = true;
    collectWorld(world, view_);
    batchWorld();
    drawWorldBatches(view_);
}

Renderer::WorldView Renderer::worldView(World& world, int viewportHeight) const {
    const Camera* cam = world.findObjectOfType<Camera>();
    if (cam && !cam->enabled()) cam = nullptr;
    const Camera fallback;
    const Camera& c = cam ? *cam : fallback;
    WorldView v;
    v.eye = c.offset;
    glm::quat rot = glm::quatLookAtLH(glm::normalize(c.lookAt - c.offset), glm::vec3(0, 1, 0));
    if (cam) {
        v.eye = cam->gameObject().position();
        rot = cam->gameObject().rotation();
    }
    v.forward = rot * glm::vec3(0, 0, 1);
    v.up = rot * glm::vec3(0, 1, 0);
    v.right = rot * glm::vec3(1, 0, 0);
    v.near = std::max(c.near, 0.01f);
    v.far = std::max(c.far, c.near + 0.1f);
    // Nothing beyond full fog can be told from the sky-coloured fog.
    if (c.fogEnd > c.fogStart) {
        v.fog = {c.fogStart, 1.0f / (c.fogEnd - c.fogStart)};
        v.far = std::min(v.far, std::max(c.fogEnd, v.near + 0.1f));
    }
    const float fovY = glm::radians(c.fieldOfView);
    const glm::mat4 view = glm::lookAtLH(v.eye, v.eye + v.forward, v.up);
    const glm::mat4 proj = glm::perspectiveLH_NO(fovY, ui::kReferenceWidth / ui::kReferenceHeight, v.near,
                                                 std::max(c.far, v.near + 0.1f));
    v.viewProj = proj * view;
    v.pixelsPerUnit = static_cast<float>(viewportHeight) / 2 / std::tan(fovY / 2);
    // The frustum's planes from the rows of the matrix: left, right, bottom, top, near, far.
    const glm::mat4 t = glm::transpose(v.viewProj);
    v.planes[0] = t[3] + t[0];
    v.planes[1] = t[3] - t[0];
    v.planes[2] = t[3] + t[1];
    v.planes[3] = t[3] - t[1];
    v.planes[4] = t[3] + t[2];
    v.planes[5] = t[3] - t[2];

    const Light* light = world.findObjectOfType<Light>();
    if (light && !light->enabled()) light = nullptr;
    const Light defaultLight;
    const Light& lt = light ? *light : defaultLight;
    v.toLight = glm::length(lt.direction) > 1e-6f ? -glm::normalize(lt.direction) : glm::vec3(0, 1, 0);
    v.lightColor = glm::vec3(lt.color) * lt.intensity;
    v.ambient = glm::vec3(lt.ambient);
    v.fogColor = glm::vec3(c.fogColor);
    if (const WorldBender* b = WorldBender::live())
        v.bend = glm::vec2(b->sidewaysBend, b->upwardBend) * WorldBender::kBendScale;
    return v;
}

void Renderer::collectWorld(World& world, const WorldView& v) {
    opaque_.clear();
    blended_.clear();
    scratch_.clear();
    world.findComponents(MeshRenderer::staticClass(), scratch_);
    const double t = world.time.gameTime;
    const glm::vec3 bendDir = v.up * v.bend.y - v.right * v.bend.x;
    const float bendRate = glm::length(bendDir);
    for (Component* comp : scratch_) {
        auto* r = static_cast<MeshRenderer*>(comp);
        if (!r->enabled() || r->color.a <= 0.002f) continue;
        const GameObject& o = r->gameObject();
        const glm::vec3 pos = o.position();
        const glm::vec3 scale = o.lossyScale();
        MeshShape shape = MeshShape::Box;
        if (!meshShapeByName(r->mesh, shape) && complained_.insert("mesh " + r->mesh).second)
            log::warning("renderer: " + o.hierarchyPath() + ": no mesh \"" + r->mesh + "\"; drawn as a box");
        const float d = glm::dot(pos - v.eye, v.forward);
        const int slices =
            slicesFor(std::abs(scale.z), d, r->bend ? bendRate : 0.0f, v.fog, v.pixelsPerUnit, v.near);
        const float extent = std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        const float radius = mesh(shape, slices, 20).radius * extent;

        // Culled where it cannot be seen: wholly beyond the sides, nearer than the near plane, beyond full
        // fog or the far plane, or smaller than half a pixel. The bend moves the centre as the shader moves
        // the vertices, and by up to 2 d r x the bend rate across the object.
        const float along = std::max(d, 0.0f);
        const glm::vec3 centre = r->bend ? pos + bendDir * (along * along) : pos;
        const float reach = radius * (1 + (r->bend ? 2 * bendRate * (along + radius) : 0));
        if (d + radius < v.near || d - radius > v.far) continue;
        bool seen = true;
        for (int i = 0; i < 4 && seen; ++i)
            seen = inside(v.planes[i], centre, reach);
        const float pixels = d > radius ? radius / d * v.pixelsPerUnit : 1e6f;
        if (!seen || pixels < 0.5f) continue;

        glm::mat4 model = glm::translate(glm::mat4(1), pos);
        if (r->spin != 0)
            model = glm::rotate(model, glm::radians(static_cast<float>(std::fmod(r->spin * t, 360.0))),
                                glm::vec3(0, 1, 0));
        model = model * glm::mat4_cast(o.rotation()) * glm::scale(glm::mat4(1), scale);
        glm::vec4 color = r->color;
        if (r->flicker > 0) {
            const glm::vec2 f = MeshRenderer::flickerAt(r->flicker, t, static_cast<float>(o.slot() % 97));
            color = glm::vec4(glm::vec3(color) * f.x, color.a);
            model = glm::scale(model, glm::vec3(1, f.y, 1));
        }
        const unsigned tex = surface(r->texture);
        const Instance instance{model,
                                glm::inverseTranspose(glm::mat3(model)),
                                color,
                                {std::clamp(r->emissive, 0.0f, 1.0f), r->bend ? 1.0f : 0.0f, r->tiling}};
        (color.a < 0.999f ? blended_ : opaque_)
            .push_back({&mesh(shape, slices, detailFor(pixels)), tex == white_ ? 0u : tex, d, instance});
    }
}

void Renderer::batchWorld() {
    instances_.clear();
    opaqueBatches_.clear();
    blendedBatches_.clear();
    // Opaque: nearest first, so that the depth test saves the pixels behind; every mesh and texture is one
    // batch, placed where its nearest instance would come.
    std::sort(opaque_.begin(), opaque_.end(),
              [](const Item& a, const Item& b) { return a.distance < b.distance; });
    for (const Item& item : opaque_) {
        auto same = std::find_if(opaqueBatches_.begin(), opaqueBatches_.end(), [&](const Batch& b) {
            return b.mesh == item.mesh && b.texture == item.texture;
        });
        if (same == opaqueBatches_.end()) {
            opaqueBatches_.push_back({item.mesh, item.texture, 0, 0});
            same = opaqueBatches_.end() - 1;
        }
        ++same->count;
    }
    size_t next = 0;
    for (Batch& b : opaqueBatches_) {
        b.first = next;
        next += b.count;
        b.count = 0;
    }
    instances_.resize(next);
    for (const Item& item : opaque_) {
        Batch& b = *std::find_if(opaqueBatches_.begin(), opaqueBatches_.end(), [&](const Batch& x) {
            return x.mesh == item.mesh && x.texture == item.texture;
        });
        instances_[b.first + b.count++] = item.instance;
    }
    // See-through: farthest first, one by one, so each blends over what lies behind it; neighbours in that
    // order that share mesh and texture still go together.
    std::sort(blended_.begin(), blended_.end(),
              [](const Item& a, const Item& b) { return a.distance > b.distance; });
    for (const Item& item : blended_) {
        if (blendedBatches_.empty() || blendedBatches_.back().mesh != item.mesh ||
            blendedBatches_.back().texture != item.texture)
            blendedBatches_.push_back({item.mesh, item.texture, instances_.size(), 0});
        ++blendedBatches_.back().count;
        instances_.push_back(item.instance);
    }
}

void Renderer::drawWorldBatches(const WorldView& v) {
    if (instances_.empty()) return;
    for (const MeshProgram* p : {&plain_, &textured_}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, glm::value_ptr(v.viewProj));
        glUniform3fv(p->camPos, 1, glm::value_ptr(v.eye));
        glUniform3fv(p->camForward, 1, glm::value_ptr(v.forward));
        glUniform3fv(p->camRight, 1, glm::value_ptr(v.right));
        glUniform3fv(p->camUp, 1, glm::value_ptr(v.up));
        glUniform2fv(p->bend, 1, glm::value_ptr(v.bend));
        glUniform3fv(p->lightDir, 1, glm::value_ptr(v.toLight));
        glUniform3fv(p->lightColor, 1, glm::value_ptr(v.lightColor));
        glUniform3fv(p->ambient, 1, glm::value_ptr(v.ambient));
        glUniform3fv(p->fogColor, 1, glm::value_ptr(v.fogColor));
        glUniform2fv(p->fog, 1, glm::value_ptr(v.fog));
        if (p->tex >= 0) glUniform1i(p->tex, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)),
                 instances_.data(), GL_STREAM_DRAW);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW); // outward faces turn clockwise on screen in the left-handed view
    const MeshProgram* current = nullptr;
    const auto drawBatch = [&](const Batch& b) {
        const MeshProgram& p = b.texture ? textured_ : plain_;
        if (current != &p) glUseProgram(p.id);
        current = &p;
        if (b.texture) glBindTexture(GL_TEXTURE_2D, b.texture);
        glBindVertexArray(b.mesh->vao);
        // The instance attributes of this batch: columns of the model and normal matrices, colour,
        // parameters.
        const auto at = [&](size_t offset) {
            return reinterpret_cast<void*>(b.first * sizeof(Instance) + offset);
        };
        constexpr GLsizei stride = sizeof(Instance);
        for (unsigned i = 0; i < 4; ++i)
            glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, stride,
                                  at(offsetof(Instance, model) + i * sizeof(glm::vec4)));
        for (unsigned i = 0; i < 3; ++i)
            glVertexAttribPointer(7 + i, 3, GL_FLOAT, GL_FALSE, stride,
                                  at(offsetof(Instance, normal) + i * sizeof(glm::vec3)));
        glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, color)));
        glVertexAttribPointer(11, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, params)));
        glDrawElementsInstanced(GL_TRIANGLES, b.mesh->count, GL_UNSIGNED_SHORT, nullptr,
                                static_cast<GLsizei>(b.count));
        ++drawCalls_;
        triangles_ += static_cast<long>(b.mesh->count / 3) * static_cast<long>(b.count);
    };
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const Batch& b : opaqueBatches_)
        drawBatch(b);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Batch& b : blendedBatches_)
        drawBatch(b);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
}

std::optional<glm::vec2> Renderer::windowPoint(const glm::vec3& world, bool bent) const {
    if (!viewDrawn_) return std::nullopt;
    glm::vec3 w = world;
    const float d = std::max(glm::dot(w - view_.eye, view_.forward), 0.0f);
    if (bent) w += (view_.up * view_.bend.y - view_.right * view_.bend.x) * d * d; // as the vertex shader
    const glm::vec4 clip = view_.viewProj * glm::vec4(w, 1);
    if (clip.w <= 1e-6f) return std::nullopt;
    const Letterbox& l = letterbox_;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::vec2(l.x + (ndc.x + 1) / 2 * ui::kReferenceWidth * l.scale,
                     l.y + (1 - ndc.y) / 2 * ui::kReferenceHeight * l.scale);
}

// ---- UI ----

void Renderer::quad(const ui::Rect& r, glm::vec4 color, unsigned texture, float u0, float v0, float u1,
                    float v1) {
    if (r.width <= 0 || r.height <= 0 || color.a <= 0.002f) return;
    if (!noClip(currentClip_)) {
        const ui::Rect c = intersect(currentClip_, r);
        if (c.width <= 0 || c.height <= 0) return;
    }
    if (uiBatches_.empty() || uiBatches_.back().texture != texture ||
        !sameClip(uiBatches_.back().clip, currentClip_))
        uiBatches_.push_back({texture, currentClip_, uiVertices_.size(), 0});
    const uint8_t cr = byte(color.r), cg = byte(color.g), cb = byte(color.b), ca = byte(color.a);
    // Texture rows run top to bottom, reference y runs up: v0 is the top edge.
    const UiVertex a{r.x, r.y, u0, v1, cr, cg, cb, ca}, b{r.x + r.width, r.y, u1, v1, cr, cg, cb, ca},
        c{r.x + r.width, r.y + r.height, u1, v0, cr, cg, cb, ca},
        d{r.x, r.y + r.height, u0, v0, cr, cg, cb, ca};
    uiVertices_.insert(uiVertices_.end(), {a, b, c, a, c, d});
    uiBatches_.back().count += 6;
}

// Sprites with rounded corners, drawn in nine slices so that a panel or a button of any shape keeps round,
// sharp corners instead of the stretched, blurred corners of one scaled picture: the border is the art's
// margin and corner radius in texels of its 128-texel picture (tools/gen_sprites.cpp), drawn 1.5 reference
// units a texel.
namespace {
struct SliceBorder {
    std::string_view sprite;
    float texels;
};
constexpr SliceBorder kSliceBorders[] = {{"rounded", 28}};
constexpr float kSpriteTexels = 128;
constexpr float kSliceUnitsPerTexel = 1.5f;
} // namespace

void Renderer::spriteQuad(const ui::Rect& r, glm::vec4 color, const std::string& name) {
    const unsigned texture = sprite(name);
    const auto border = std::find_if(std::begin(kSliceBorders), std::end(kSliceBorders),
                                     [&](const SliceBorder& b) { return b.sprite == name; });
    if (border == std::end(kSliceBorders) || texture == white_) {
        quad(r, color, texture);
        return;
    }
    // Corners as large as the border, or as half the rectangle's shorter side when it is smaller.
    const float corner = std::min({border->texels * kSliceUnitsPerTexel, r.width / 2, r.height / 2});
    const float uv = border->texels / kSpriteTexels; // the whole corner of the art, however large it is drawn
    const float xs[] = {r.x, r.x + corner, r.x + r.width - corner, r.x + r.width};
    const float us[] = {0, uv, 1 - uv, 1};
    // Reference y runs up, texture rows down: the bottom edge samples v = 1.
    const float ys[] = {r.y, r.y + corner, r.y + r.height - corner, r.y + r.height};
    const float vs[] = {1, 1 - uv, uv, 0};
    // The stretched slices sample the art's straight middle line only: stretching the whole span would pick a
    // coarse mipmap level there and bleed the art's clear margin into its edge.
    const auto u = [&](int col, int side) { return col == 1 ? 0.5f : us[col + side]; };
    const auto v = [&](int row, int side) { return row == 1 ? 0.5f : vs[row + side]; };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            quad({xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]}, color, texture, u(col, 0),
                 v(row, 1), u(col, 1), v(row, 0));
}

void Renderer::text(const std::string& s, const ui::Rect& r, float size, glm::vec4 color,
                    TextAlignment align) {
    if (s.empty() || size <= 0 || color.a <= 0.002f) return;
    const float k = size / font_.bakedSize();
    const float lineHeight = (font_.ascent() - font_.descent() + font_.lineGap()) * k;
    std::vector<TextLine>& lines = textLines_;
    font_.wrap(s, size, r.width > 0 ? r.width : 0, lines);
    const float block =
        (font_.ascent() - font_.descent()) * k + lineHeight * static_cast<float>(lines.size() - 1);
    float baseline = r.y + r.height / 2 + block / 2 - font_.ascent() * k;
    for (const TextLine& line : lines) {
        float x = r.x;
        if (align == TextAlignment::Center) x = r.x + (r.width - line.width) / 2;
        if (align == TextAlignment::Right) x = r.x + r.width - line.width;
        const std::string_view view(s.data() + line.begin, line.end - line.begin);
        for (size_t i = 0; i < view.size();) {
            const Glyph& g = font_.glyph(Font::nextCodepoint(view, i));
            if (g.x1 > g.x0)
                quad({x + g.x0 * k, baseline - g.y1 * k, (g.x1 - g.x0) * k, (g.y1 - g.y0) * k}, color,
                     fontTexture_, g.u0, g.v0, g.u1, g.v1);
            x += g.advance * k;
        }
        baseline -= lineHeight;
    }
}

void Renderer::drawUi(World& world) {
    for (size_t i = 0; i < world.rootCount(); ++i)
        drawUiObject(*world.root(i), 1.0f, {0, 0, -1, -1});
}

void Renderer::drawUiObject(const GameObject& o, float alpha, ui::Rect clip) {
    if (!o.activeInHierarchy()) return;
    if (const auto* group = o.get<CanvasGroup>(); group && group->enabled()) alpha *= group->alpha;
    if (alpha <= 0.002f) return;
    currentClip_ = clip;

    const auto* image = o.get<Image>();
    const auto* toggle = o.get<Toggle>();
    const auto* slider = o.get<Slider>();
    const auto* label = o.get<Text>();
    if ((image && image->enabled()) || (toggle && toggle->enabled()) || (slider && slider->enabled()) ||
        (label && label->enabled())) {
        const ui::Rect r = ui::screenRect(o);
        const Button* button = o.get<Button>();
        const auto tint = [&](glm::vec4 c) {
            c.a *= alpha;
            if (button && button->enabled()) {
                if (!ui::isPressable(*button)) return greyed(c);
                if (button == heldButton_ || button->pressedNow()) return glm::vec4(glm::vec3(c) * 0.7f, c.a);
            }
            return c;
        };
        if (image && image->enabled()) {
            const float fill = image->fillAmount;
            if (fill >= 1)
                spriteQuad(r, tint(image->color), image->sprite);
            else
                quad({r.x, r.y, r.width * fill, r.height}, tint(image->color), sprite(image->sprite), 0, 0,
                     fill, 1);
        }
        if (toggle && toggle->enabled()) {
            const float side = std::min(r.width, r.height) * 0.8f;
            const ui::Rect box{r.x + side * 0.1f, r.y + (r.height - side) / 2, side, side};
            spriteQuad(box, tint({1, 1, 1, 0.95f}), "rounded");
            if (toggle->isOn) quad(box, tint({0.15f, 0.65f, 0.25f, 1}), sprite("check"));
        }
        if (slider && slider->enabled()) {
            const float v = slider->normalizedValue();
            const ui::Rect track{r.x, r.y + r.height * 0.35f, r.width, r.height * 0.3f};
            quad(track, tint({0.15f, 0.15f, 0.2f, 0.85f}), white_);
            quad({track.x, track.y, track.width * v, track.height}, tint({0.25f, 0.75f, 0.35f, 1}), white_);
            quad({r.x + r.width * v - r.height / 2, r.y, r.height, r.height}, tint({1, 1, 1, 1}),
                 sprite("circle"));
        }
        if (label && label->enabled()) {
            const float size = static_cast<float>(label->fontSize) * std::abs(o.lossyScale().y);
            text(label->text, r, size, tint(label->color), label->alignment);
        }
    }
    if (const auto* scroll = o.get<ScrollView>(); scroll && scroll->enabled())
        clip = intersect(clip, ui::screenRect(o));
    for (size_t i = 0; i < o.childCount(); ++i)
        drawUiObject(*o.child(i), alpha, clip);
    currentClip_ = clip;
    if (anchoredAds_)
        for (const AdBox& box : ads_)
            if (box.anchor == &o) drawAd(box);
}

void Renderer::drawAd(const AdBox& box) {
    {
        quad(box.rect, box.color, white_);
        // A thin dark frame tells the placeholder apart from the game's own panels.
        const float t = 3;
        const glm::vec4 frame{0.1f, 0.1f, 0.1f, 1};
        const ui::Rect& r = box.rect;
        quad({r.x, r.y, r.width, t}, frame, white_);
        quad({r.x, r.y + r.height - t, r.width, t}, frame, white_);
        quad({r.x, r.y, t, r.height}, frame, white_);
        quad({r.x + r.width - t, r.y, t, r.height}, frame, white_);
        const float lum = 0.3f * box.color.r + 0.59f * box.color.g + 0.11f * box.color.b;
        const glm::vec4 ink = lum > 0.5f ? glm::vec4{0.1f, 0.1f, 0.1f, 1} : glm::vec4{1, 1, 1, 1};
        text(box.label, {r.x + 8, r.y, r.width - 16, r.height}, box.fontSize, ink, TextAlignment::Center);
    }
}

void Renderer::flushUi() {
    if (uiVertices_.empty()) return;
    glUseProgram(uiProgram_);
    glUniform1i(uiTex_, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVertices_.size() * sizeof(UiVertex)),
                 uiVertices_.data(), GL_STREAM_DRAW);
    const Letterbox& l = letterbox_;
    const float viewTop = l.y; // window rows above the reference screen
    for (const UiBatch& b : uiBatches_) {
        if (noClip(b.clip)) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            const float bottom =
                static_cast<float>(l.windowHeight) - viewTop - ui::kReferenceHeight * l.scale;
            glScissor(static_cast<int>(l.x + b.clip.x * l.scale),
                      static_cast<int>(bottom + b.clip.y * l.scale),
                      static_cast<int>(std::ceil(b.clip.width * l.scale)),
                      static_cast<int>(std::ceil(b.clip.height * l.scale)));
        }
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++drawCalls_;
        triangles_ += static_cast<long>(b.count / 3);
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    uiVertices_.clear();
    uiBatches_.clear();
}

bool Renderer::capture(World& world, const std::string& path, std::string& error) {
    draw(world);
    const Letterbox& l = letterbox_;
    const int vw = static_cast<int>(std::lround(ui::kReferenceWidth * l.scale));
    const int vh = static_cast<int>(std::lround(ui::kReferenceHeight * l.scale));
    const int vx = static_cast<int>(std::lround(l.x));
    const int vy = l.windowHeight - static_cast<int>(std::lround(l.y)) - vh;
    Pixmap image;
    image.width = vw;
    image.height = vh;
    std::vector<uint8_t> rows(static_cast<size_t>(vw) * vh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(vx, vy, vw, vh, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    image.rgba.resize(rows.size());
    const size_t stride = static_cast<size_t>(vw) * 4;
    for (int y = 0; y < vh; ++y) // GL rows run bottom to top
        std::copy_n(&rows[static_cast<size_t>(vh - 1 - y) * stride], stride,
                    &image.rgba[static_cast<size_t>(y) * stride]);
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return savePng(path, image, error);
}

} // namespace tr::sdl
