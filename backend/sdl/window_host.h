#pragma once
// The desktop window: an SDL2 window with an OpenGL ES 3.0 context, the sound device, and the events that
// become the game's input. It wraps the application as a scenario::Host, so the scenario driver runs a script
// against the real window exactly as it does headless, and play() runs the interactive loop.
//
// Use (the executable's main):
//     tr::sdl::WindowHost window(app, options);   // app: the application, a scenario::Host
//     if (!window.open(error)) ...                // before app.start(): the audio device must be
//     app.start(error);                           // installed before the first scene plays a sound
//     code = script ? Driver(window, std::cout, fps).run(script) : window.play();
//     app.shutdown();
// Every frame: window events are turned into input (fed before the frame, seen by the game in it), the
// application runs its frame (the world's AdScreen routes each touch to an ad or the UI; the renderer, a
// System of the world, draws in the render phase) and the picture is shown.
//
// Controls. The mouse is one finger (finger 0; drag to swipe), as a touch is; real touches are fingers
// 1 and up. Left/right or A/D tilt the device (acceleration x); up, W or space swipe up and down or S swipe
// down (a synthesised finger moving 300 pixels over two frames); Escape and Backspace are the back key
// (Key::Escape); the right mouse button is mouse button 1. A device accelerometer, where SDL has one, sets
// the acceleration while no tilt key is held.
//
// Focus. When the window loses the focus during a run, the game is paused through its own pause control
// (the pressable button bound to PAUSE_CLASS.PAUSE_OP, which also shows the pause panel), or, when no such
// button is up, by calling that operation through reflection on the class's live instance if a run is going
// (game time running, its "isPlayerDead" field false, its "_HudMenu" object shown); the preferences are
// made durable either way. Closing the window asks the device to quit, so the application quits normally.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "backend/headless/driver.h"
#include "backend/sdl/renderer.h"
#include "backend/sdl/scaled_capture.h"

union SDL_Event;
struct SDL_Window;
struct _SDL_Sensor;
namespace tr {
class DeferredAudioBackend;
}

namespace tr::sdl {

struct WindowOptions {
    // Window size in screen pixels; 0 x 0: the largest 9:16 size up to 720 x 1280 that fits the display.
    int width = 0;
    int height = 0;
    std::string title = "Tilt Runner";
    std::string assetsDir;
    std::string fontPath; // empty: Font::defaultPath() (TILT_FONT or DejaVu Sans Bold)
    bool audio = true;    // open the sound device (SDL2_mixer, on a worker thread)
    bool vsync = true;
    // The 3D world's resolution as a fraction of the window's (0.25 to 1), scaled up under the
    // full-resolution UI; the environment's TILT_WORLD_SCALE, when set, takes precedence. Three quarters:
    // on a software rasteriser the frame costs about 0.6 to 0.9 of a full-resolution one, and on a
    // phone-sized screen the picture is hard to tell from it.
    float worldScale = 0.75f;
    // A software cap on the interactive loop's frame rate; 0: none. Vsync paces the loop where the display
    // offers it; a virtual display offers none, so there the frame rate measures what a frame costs.
    double fps = 0;
    // The game's pause operation for focus loss; empty class: focus loss only flushes the preferences.
    std::string pauseClass = "_GameManager";
    std::string pauseOperation = "PauseGame";
};

class WindowHost : public scenario::Host {
  public:
    WindowHost(scenario::Host& app, WindowOptions options);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window, the GL context, the renderer and (deferred) the sound device. False with a message
    // when there is no display or no OpenGL ES 3.0.
    bool open(std::string& error);

    World& world() override { return app_.world(); }
    Input& input() override { return app_.input(); }
    void frame(double seconds) override;
    bool restart(std::string& error) override;
    bool screenshot(const std::string& file, std::string& error) override;

    // The interactive loop: frames at a steady pace until the window is closed or the game quits. Returns 0.
    int play();

    // Turns pending window events into input now (frame() does it first thing).
    void pumpEvents();
    // What a window event does; tests push events through SDL and call pumpEvents instead.
    void handle(const SDL_Event& event);

    Renderer& renderer() { return renderer_; }
    ScaledCapture& scaledCapture() { return scaledCapture_; }
    bool closed() const { return closed_; }
    // The video driver, the context's interface (GLX or EGL) and the GL renderer and version, for reports.
    const std::string& glDescription() const { return glDescription_; }
    // The first drawn frame's wall-clock time (seconds since the epoch), 0 until then; for the benchmark.
    double firstFrameAt() const { return firstFrameAt_; }

  private:
    void attach();
    void present();
    void focusLost();
    void updateTilt();
    void stepSyntheticSwipe();
    void touchFromWindow(int finger, int phase, float wx, float wy);
    glm::vec2 toReference(float wx, float wy) const;
#ifdef __EMSCRIPTEN__
    // The page's part of a frame (web_window.cpp): before it, the canvas follows the viewport, the device's
    // tilt is read and sound starts once the player has touched the page; after it, committed preferences
    // are written to the browser's storage.
    void webBeforeFrame();
    void webAfterFrame();
    DeferredAudioBackend* webAudio_ = nullptr;
    glm::ivec2 webViewport_{0, 0};
    unsigned long long webCommits_ = 0;
    double webFrameStart_ = 0;
#endif

    scenario::Host& app_;
    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    _SDL_Sensor* sensor_ = nullptr;
    Renderer renderer_;
    ScaledCapture scaledCapture_; // screenshots larger than the window
    World* attachedTo_ = nullptr;
    bool sdlStarted_ = false;
    bool closed_ = false;
    bool mouseDown_ = false;
    int tiltKeys_[2] = {0, 0}; // left, right held
    std::optional<glm::vec3> sensorTilt_;
    bool keyboardTilting_ = false;
    std::map<long long, int> fingers_; // SDL finger ids to ours
    int swipeDirection_ = 0;           // +1 up, -1 down, 0 none
    int swipeStep_ = 0;
    int sleepTimeoutApplied_ = 0;
    double firstFrameAt_ = 0;
    std::string glPath_; // "GLX" or "EGL"
    std::string glDescription_;
};

} // namespace tr::sdl
