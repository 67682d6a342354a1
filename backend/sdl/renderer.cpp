#include "backend/sdl/renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "backend/sdl/mesh.h"
#include "backend/sdl/pixmap.h"
#include "platform/log.h"
#include "platform/world_bend.h"

namespace tr::sdl {
namespace {

// Lighting and fog are worked out per vertex: a software rasteriser pays for every instruction of the
// fragment shader on every pixel, and the primitives are small enough for per-vertex shading to look right.
constexpr const char* kMeshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec2 uBend; // sideways (to the left) and upward, already times the bend scale
uniform float uTiling;
uniform vec4 uColor;
uniform float uEmissive;
uniform vec3 uLightDir; // towards the light
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec2 uFog; // start, 1 / (end - start); 0 for no fog
out vec4 vColor;
out vec2 vUV;
out float vFog;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vec3 rel = w.xyz - uCamPos;
    float d = max(dot(rel, uCamForward), 0.0);
    w.xyz += (uCamUp * uBend.y - uCamRight * uBend.x) * d * d;
    float diffuse = max(dot(normalize(uNormalMat * aNormal), uLightDir), 0.0);
    vColor = vec4(uColor.rgb * mix(uAmbient + uLightColor * diffuse, vec3(1.0), uEmissive), uColor.a);
    vUV = aUV * uTiling;
    vFog = clamp((length(rel) - uFog.x) * uFog.y, 0.0, 1.0);
    gl_Position = uViewProj * w;
}
)";

constexpr const char* kMeshFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
in vec2 vUV;
in float vFog;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(mix(vColor.rgb, uFogColor, vFog), vColor.a);
}
)";

constexpr const char* kMeshTexturedFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
in vec2 vUV;
in float vFog;
uniform sampler2D uTex;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
    vec4 c = vColor * texture(uTex, vUV);
    fragColor = vec4(mix(c.rgb, uFogColor, vFog), c.a);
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
    glDeleteTextures(1, &white_);
    glDeleteTextures(1, &fontTexture_);
    glDeleteVertexArrays(1, &uiVao_);
    glDeleteBuffers(1, &uiVbo_);
    glDeleteProgram(plain_.id);
    glDeleteProgram(textured_.id);
    glDeleteProgram(uiProgram_);
    meshes_ = {};
    surfaces_.clear();
    sprites_.clear();
    plain_.id = textured_.id = uiProgram_ = 0;
}

bool Renderer::init(const std::string& assetsDir, const std::string& fontPath, std::string& error) {
    assetsDir_ = assetsDir;
    if (!font_.load(fontPath.empty() ? Font::defaultPath() : fontPath, error)) return false;
    for (auto [program, fragment] :
         {std::pair{&plain_, kMeshFragment}, std::pair{&textured_, kMeshTexturedFragment}}) {
        program->id = link(kMeshVertex, fragment, error);
        if (!program->id) return false;
        const auto u = [p = program](const char* n) { return glGetUniformLocation(p->id, n); };
        *program = {program->id,      u("uModel"),    u("uNormalMat"), u("uViewProj"), u("uCamPos"),
                    u("uCamForward"), u("uCamRight"), u("uCamUp"),     u("uBend"),     u("uTiling"),
                    u("uTex"),        u("uColor"),    u("uEmissive"),  u("uLightDir"), u("uLightColor"),
                    u("uAmbient"),    u("uFogColor"), u("uFog")};
    }
    uiProgram_ = link(kUiVertex, kUiFragment, error);
    if (!uiProgram_) return false;
    uiTex_ = glGetUniformLocation(uiProgram_, "uTex");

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
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    return tex;
}

const Renderer::MeshGpu& Renderer::mesh(MeshShape shape, int slicesZ) {
    if (shape != MeshShape::Box && shape != MeshShape::Plane) slicesZ = 1;
    MeshGpu& m = meshes_[{static_cast<int>(shape), slicesZ}];
    if (m.vao) return m;
    const MeshData data = buildMesh(shape, 20, slicesZ);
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

void Renderer::draw(World& world) {
    realTime_ = world.time.realTime;
    drawCalls_ = 0;
    const Letterbox& l = letterbox_;
    const int vx = static_cast<int>(std::lround(l.x));
    const int vw = static_cast<int>(std::lround(ui::kReferenceWidth * l.scale));
    const int vh = static_cast<int>(std::lround(ui::kReferenceHeight * l.scale));
    const int vy = l.windowHeight - static_cast<int>(std::lround(l.y)) - vh;
    const bool bars = vw != l.windowWidth || vh != l.windowHeight;

    glDisable(GL_SCISSOR_TEST);
    if (bars) {
        glViewport(0, 0, l.windowWidth, l.windowHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(vx, vy, vw, vh);
    if (bars) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(vx, vy, vw, vh);
    }
    const Camera* cam = world.findObjectOfType<Camera>();
    if (cam && !cam->enabled()) cam = nullptr;
    const glm::vec4 sky = cam ? cam->backgroundColor : Camera().backgroundColor;
    glClearColor(sky.r, sky.g, sky.b, 1);
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    if (!ads_.coversGame()) {
        drawWorld(world);
        drawUi(world);
    }
    drawAds();
    flushUi();
}

void Renderer::drawWorld(World& world) {
    const Camera* cam = world.findObjectOfType<Camera>();
    if (cam && !cam->enabled()) cam = nullptr;
    const Camera fallback;
    const Camera& c = cam ? *cam : fallback;
    glm::vec3 eye = c.offset;
    glm::quat rot = glm::quatLookAtLH(glm::normalize(c.lookAt - c.offset), glm::vec3(0, 1, 0));
    if (cam) {
        eye = cam->gameObject().position();
        rot = cam->gameObject().rotation();
    }
    const glm::vec3 forward = rot * glm::vec3(0, 0, 1), up = rot * glm::vec3(0, 1, 0),
                    right = rot * glm::vec3(1, 0, 0);
    const glm::mat4 view = glm::lookAtLH(eye, eye + forward, up);
    const glm::mat4 proj =
        glm::perspectiveLH_NO(glm::radians(c.fieldOfView), ui::kReferenceWidth / ui::kReferenceHeight,
                              std::max(c.near, 0.01f), std::max(c.far, c.near + 0.1f));
    const glm::mat4 viewProj = proj * view;

    const Light* light = world.findObjectOfType<Light>();
    if (light && !light->enabled()) light = nullptr;
    const Light defaultLight;
    const Light& lt = light ? *light : defaultLight;
    const glm::vec3 toLight =
        glm::length(lt.direction) > 1e-6f ? -glm::normalize(lt.direction) : glm::vec3(0, 1, 0);

    glm::vec2 bend(0);
    if (const WorldBender* b = WorldBender::live())
        bend = glm::vec2(b->sidewaysBend, b->upwardBend) * WorldBender::kBendScale;

    // Collect what is in view.
    opaque_.clear();
    blended_.clear();
    scratch_.clear();
    world.findComponents(MeshRenderer::staticClass(), scratch_);
    const double t = world.time.gameTime;
    for (Component* comp : scratch_) {
        auto* r = static_cast<MeshRenderer*>(comp);
        if (!r->enabled() || r->color.a <= 0.002f) continue;
        const GameObject& o = r->gameObject();
        const glm::vec3 pos = o.position();
        const glm::vec3 scale = o.lossyScale();
        MeshShape shape = MeshShape::Box;
        if (!meshShapeByName(r->mesh, shape) && complained_.insert("mesh " + r->mesh).second)
            log::warning("renderer: " + o.hierarchyPath() + ": no mesh \"" + r->mesh + "\"; drawn as a box");
        // A long piece gets a slice every two units or so, so that the bend curves it.
        int slices = 1;
        while (slices < 64 && static_cast<float>(slices) * 2.0f < std::abs(scale.z))
            slices *= 2;
        const MeshGpu& gpu = mesh(shape, slices);
        const float radius = gpu.radius * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        const float d = glm::dot(pos - eye, forward);
        if (d + radius < c.near || d - radius > c.far) continue;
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
        (color.a < 0.999f ? blended_ : opaque_)
            .push_back({r, &gpu, tex == white_ ? 0u : tex, model, color, d});
    }
    std::sort(opaque_.begin(), opaque_.end(),
              [](const Item& a, const Item& b) { return a.distance < b.distance; });
    std::sort(blended_.begin(), blended_.end(),
              [](const Item& a, const Item& b) { return a.distance > b.distance; });

    const glm::vec3 lightColor = glm::vec3(lt.color) * lt.intensity;
    for (const MeshProgram* p : {&plain_, &textured_}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
        glUniform3fv(p->camPos, 1, glm::value_ptr(eye));
        glUniform3fv(p->camForward, 1, glm::value_ptr(forward));
        glUniform3fv(p->camRight, 1, glm::value_ptr(right));
        glUniform3fv(p->camUp, 1, glm::value_ptr(up));
        glUniform3fv(p->lightDir, 1, glm::value_ptr(toLight));
        glUniform3fv(p->lightColor, 1, glm::value_ptr(lightColor));
        glUniform3fv(p->ambient, 1, glm::value_ptr(glm::vec3(lt.ambient)));
        glUniform3fv(p->fogColor, 1, glm::value_ptr(glm::vec3(c.fogColor)));
        glUniform2f(p->fog, c.fogStart, c.fogEnd > c.fogStart ? 1.0f / (c.fogEnd - c.fogStart) : 0.0f);
        if (p->tex >= 0) glUniform1i(p->tex, 0);
    }
    glActiveTexture(GL_TEXTURE0);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW); // outward faces turn clockwise on screen in the left-handed view
    const MeshProgram* current = nullptr;
    const auto drawItem = [&](const Item& item) {
        const MeshRenderer& r = *item.renderer;
        const MeshProgram& p = item.texture ? textured_ : plain_;
        if (current != &p) glUseProgram(p.id);
        current = &p;
        const glm::mat3 normalMat = glm::inverseTranspose(glm::mat3(item.model));
        glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(item.model));
        glUniformMatrix3fv(p.normalMat, 1, GL_FALSE, glm::value_ptr(normalMat));
        glUniform2fv(p.bend, 1, glm::value_ptr(r.bend ? bend : glm::vec2(0)));
        glUniform4fv(p.color, 1, glm::value_ptr(item.color));
        glUniform1f(p.emissive, std::clamp(r.emissive, 0.0f, 1.0f));
        if (item.texture) {
            glUniform1f(p.tiling, r.tiling);
            glBindTexture(GL_TEXTURE_2D, item.texture);
        }
        glBindVertexArray(item.mesh->vao);
        glDrawElements(GL_TRIANGLES, item.mesh->count, GL_UNSIGNED_SHORT, nullptr);
        ++drawCalls_;
    };
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const Item& item : opaque_)
        drawItem(item);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Item& item : blended_)
        drawItem(item);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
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

void Renderer::text(const std::string& s, const ui::Rect& r, float size, glm::vec4 color,
                    TextAlignment align) {
    if (s.empty() || size <= 0 || color.a <= 0.002f) return;
    const float k = size / font_.bakedSize();
    const float lineHeight = (font_.ascent() - font_.descent() + font_.lineGap()) * k;
    const auto lines = font_.wrap(s, size, r.width > 0 ? r.width : 0);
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
            quad({r.x, r.y, r.width * fill, r.height}, tint(image->color), sprite(image->sprite), 0, 0, fill,
                 1);
        }
        if (toggle && toggle->enabled()) {
            const float side = std::min(r.width, r.height) * 0.8f;
            const ui::Rect box{r.x + side * 0.1f, r.y + (r.height - side) / 2, side, side};
            quad(box, tint({1, 1, 1, 0.95f}), sprite("rounded"));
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
}

void Renderer::drawAds() {
    currentClip_ = {0, 0, -1, -1};
    for (const AdBox& box : ads_.layout()) {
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
