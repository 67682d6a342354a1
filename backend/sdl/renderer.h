#pragma once
// The OpenGL ES 3.0 renderer (GLSL ES 3.00, so the same code serves a phone). A System: it draws the world in
// the frame's render phase. Every object with a MeshRenderer is drawn with the first Camera and Light of the
// scene, bent by the live WorldBender in the vertex shader and fogged; then every UI widget in scene order on
// the 720 x 1280 reference screen; then the ad placeholders on top. The reference screen is scaled to the
// window and letterboxed.
//
// Fill rate is what a software rasteriser lacks, so: opaque meshes front to back with depth test and face
// culling, see-through ones after, back to front; no sky layer (the clear colour is the sky); the game is
// not drawn under a full-screen ad. And only what can be seen, at the detail it can be seen: objects wholly
// beside the view (as bent), beyond full fog or under half a pixel are skipped, round meshes get fewer
// segments the smaller they look, long pieces are sliced only where the bend or the fog need it, and every
// mesh and texture is one instanced draw call. Optionally the world is drawn at a lower resolution and scaled
// up under the full-resolution UI (setWorldScale).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "backend/sdl/font.h"
#include "platform/services/ad_screen.h"
#include "platform/services/render.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace tr::sdl {

// Where the reference screen lands in a window of pixels (y down, as windows count).
struct Letterbox {
    float x = 0, y = 0, scale = 1;
    int windowWidth = 720, windowHeight = 1280;
    static Letterbox fit(int windowWidth, int windowHeight);
    // Window pixels (y down) to reference pixels (y up); points in the bars land outside 0..720 x 0..1280.
    glm::vec2 toReference(float wx, float wy) const;
};

// How much of a screen `height` high opaque full-width strips cover from its bottom edge and from its top
// edge: each strip is its low and high row (y runs up); strips touching an edge, or touching or overlapping
// strips that do, count. The world is not drawn under them.
struct CoveredRows {
    float bottom = 0, top = 0;
};
CoveredRows coveredRowsOf(const std::vector<std::pair<float, float>>& strips, float height);

class Renderer : public System {
  public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Needs the GL context current. Loads the font (fontPath empty: Font::defaultPath()). False with a
    // message when the shaders or the font fail.
    bool init(const std::string& assetsDir, const std::string& fontPath, std::string& error);
    // Frees the GL objects; the context must still be current. The destructor does it too when needed.
    void release();
    void setWindowSize(int drawableWidth, int drawableHeight);
    const Letterbox& letterbox() const { return letterbox_; }

    // The 3D world drawn at this fraction of the window's resolution (0.25 to 1) and scaled up under the UI,
    // which keeps the full resolution.
    void setWorldScale(float scale);
    float worldScale() const { return worldScale_; }

    void render(World& world) override;
    // Draws the world as it is now (what render() does); the capture draws again before reading back.
    void draw(World& world);
    // Draws, then writes the reference screen area of the window to a PNG.
    bool capture(World& world, const std::string& path, std::string& error);
    void forget(Object& object) override;

    // Draw calls (meshes and UI batches) and triangles of the last frame, for the benchmark's report.
    int lastDrawCalls() const { return drawCalls_; }
    long lastTriangles() const { return triangles_; }
    // Where a world point was drawn in the last frame, in window pixels (y down), bent as the world is when
    // `bent`; nothing for a point behind the camera or before the first frame.
    std::optional<glm::vec2> windowPoint(const glm::vec3& world, bool bent = true) const;

  private:
    struct MeshGpu {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int count = 0;
        float radius = 1;
    };
    struct UiVertex {
        float x, y, u, v;
        uint8_t r, g, b, a;
    };
    struct UiBatch {
        unsigned texture;
        ui::Rect clip; // width < 0: no clip
        size_t first, count;
    };
    // What the vertex shader reads of one drawn mesh (per-instance attributes).
    struct Instance {
        glm::mat4 model;
        glm::mat3 normal;
        glm::vec4 color;
        glm::vec3 params; // emissive, bent (0 or 1), texture tiling
    };
    struct Item {
        const MeshGpu* mesh;
        unsigned texture; // 0: plain colour
        float distance;
        Instance instance;
    };
    // Consecutive instances drawn with one call.
    struct Batch {
        const MeshGpu* mesh;
        unsigned texture;
        size_t first, count;
    };
    // The camera, light, fog and bend of a frame's world, and the size it is drawn at.
    struct WorldView {
        glm::mat4 viewProj{1};
        glm::vec3 eye{0}, forward{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
        glm::vec2 bend{0};
        glm::vec4 planes[6]; // the frustum's sides, near and far, inward
        float near = 0.3f, far = 1000;
        float pixelsPerUnit = 1; // screen pixels covered by one unit seen at a distance of one unit
        glm::vec3 toLight{0, 1, 0}, lightColor{1}, ambient{0.3f}, fogColor{1};
        glm::vec2 fog{0}; // start, 1 / (end - start); 0: no fog
    };

    // An offscreen colour and depth target of a fixed size.
    struct RenderTarget {
        unsigned fbo = 0, color = 0, depth = 0;
        int width = 0, height = 0;
        bool bgra = false; // colour in BGRA byte order (when the driver offers it and can draw into it)
        // (Re)made at that size; false when the driver refuses it (then nothing is kept).
        bool ensure(int w, int h);
        void release();
    };

    // The world's passes: the view of the frame, what of it can be seen (culling, level of detail), the
    // instanced batches, then the draw calls.
    WorldView worldView(World& world, int viewportHeight) const;
    void collectWorld(World& world, const WorldView& view);
    void batchWorld();
    void drawWorldBatches(const WorldView& view);
    void drawWorld(World& world, int viewportHeight);
    void blitWorld(const CoveredRows& covered); // the world's target scaled up onto the reference screen
    CoveredRows coveredRows();                  // of the UI gathered for this frame
    void drawUi(World& world);
    void drawUiObject(const GameObject& object, float alpha, ui::Rect clip);
    // The ad placeholders of the frame (the world's AdScreen); anchored ones are drawn in the UI walk.
    void drawAd(const AdBox& box);
    void flushUi();

    // The mesh of a shape cut into `slicesZ` slices along z (boxes and planes; 1 for other shapes), round
    // shapes with `detail` segments around.
    const MeshGpu& mesh(MeshShape shape, int slicesZ, int detail);
    unsigned surface(const std::string& name);
    unsigned sprite(const std::string& name);
    unsigned upload(int width, int height, const uint8_t* rgba, bool repeat, bool mipmaps);

    void quad(const ui::Rect& r, glm::vec4 color, unsigned texture, float u0 = 0, float v0 = 0, float u1 = 1,
              float v1 = 1);
    // A sprite drawn as nine slices when it has a border (its corners keep their size, its edges and middle
    // stretch), otherwise as one quad.
    void spriteQuad(const ui::Rect& r, glm::vec4 color, const std::string& name);
    void text(const std::string& s, const ui::Rect& r, float size, glm::vec4 color, TextAlignment align);

    std::string assetsDir_;
    Font font_;
    Letterbox letterbox_;
    std::vector<AdBox> ads_;
    bool anchoredAds_ = false;
    const Button* heldButton_ = nullptr; // drawn pressed: the one the UI finger holds (the world's AdScreen)

    struct MeshProgram {
        unsigned id = 0;
        int viewProj, camPos, camForward, camRight, camUp, bend, tex, lightDir, lightColor, ambient, fogColor,
            fog;
    };
    MeshProgram plain_{}, textured_{}; // untextured objects skip the texture fetch on every pixel
    unsigned uiProgram_ = 0, blitProgram_ = 0;
    int uiTex_ = -1, blitTex_ = -1;
    std::map<std::tuple<int, int, int>, MeshGpu> meshes_;
    unsigned instanceVbo_ = 0;
    unsigned white_ = 0, fontTexture_ = 0;
    unsigned uiVao_ = 0, uiVbo_ = 0;
    std::map<std::string, unsigned> surfaces_, sprites_;
    std::set<std::string> complained_;
    std::vector<Item> opaque_, blended_;
    std::vector<Instance> instances_;
    std::vector<Batch> opaqueBatches_, blendedBatches_;
    std::vector<Component*> scratch_;
    std::vector<UiVertex> uiVertices_;
    std::vector<TextLine> textLines_; // text()'s wrapped lines, reused
    std::vector<UiBatch> uiBatches_;
    std::vector<std::pair<float, float>> strips_; // coveredRows()'s scratch: low and high rows
    ui::Rect currentClip_{0, 0, -1, -1};
    float worldScale_ = 1;
    bool windowDepth_ = true; // else the world is always drawn into worldTarget_, which has a depth buffer
    RenderTarget worldTarget_;
    WorldView view_; // of the last drawn frame
    bool viewDrawn_ = false;
    double realTime_ = 0;
    int drawCalls_ = 0;
    long triangles_ = 0;
};

} // namespace tr::sdl
