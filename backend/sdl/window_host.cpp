#include "backend/sdl/window_host.h"

#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "backend/sdl/mixer_audio.h"
#ifdef __EMSCRIPTEN__
#include "backend/web/web_page.h"
#endif
#include "platform/services/ads.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace tr::sdl {
namespace {

constexpr int kMouseFinger = 0;
constexpr int kSwipeFinger = 9;
// A key's swipe goes down in the frame that sees the key and is already half-way in the next, longer than a
// swipe reader's threshold, so that the runner reacts one frame after the key: no more frames than that.
constexpr int kSwipeFrames = 2;
constexpr float kSwipePixels = 300;
// The acceleration of a device tilted by the keys: mostly sideways, still facing up.
constexpr float kTiltX = 0.8f, kTiltZ = -0.6f;

std::optional<Key> keyOf(SDL_Keycode k) {
    switch (k) {
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_LEFT:
        return Key::LeftArrow;
    case SDLK_RIGHT:
        return Key::RightArrow;
    case SDLK_UP:
        return Key::UpArrow;
    case SDLK_DOWN:
        return Key::DownArrow;
    case SDLK_a:
        return Key::A;
    case SDLK_d:
        return Key::D;
    case SDLK_w:
        return Key::W;
    case SDLK_s:
        return Key::S;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Return;
    default:
        return std::nullopt;
    }
}

// A button shown in the hierarchy whose click calls `op`, pressable or not.
bool shownControlFor(World& w, const std::string& op) {
    std::vector<Component*> buttons;
    w.findComponents(Button::staticClass(), buttons);
    for (Component* c : buttons) {
        const auto* b = static_cast<const Button*>(c);
        if (!b->enabled()) continue;
        for (const Binding& binding : b->onClick)
            if (binding.describe() == op) return true;
    }
    return false;
}

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

WindowHost::WindowHost(scenario::Host& app, WindowOptions options)
    : app_(app), options_(std::move(options)) {}

WindowHost::~WindowHost() {
    if (attachedTo_ && World::currentOrNull() == attachedTo_) attachedTo_->removeSystem(&renderer_);
    device().setCaptureHook({});
    // The sound device goes before SDL does; the recording backend takes over.
    setAudioBackend(nullptr);
    if (sensor_) SDL_SensorClose(sensor_);
    if (context_) {
        renderer_.release();
        SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    if (sdlStarted_) SDL_Quit();
}

bool WindowHost::open(std::string& error) {
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");   // EGL wherever there is no better path (below)
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0"); // touches arrive as touches only
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
#ifdef __EMSCRIPTEN__
    // SDL's waits would suspend the module through Asyncify from code it does not rewrite (only the scenario
    // driver's frames are); SDL waits the ordinary way instead.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("window: SDL cannot start video (") + SDL_GetError() + "); run with --headless";
        return false;
    }
    sdlStarted_ = true;
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
        for (int i = 0; i < SDL_NumSensors() && !sensor_; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) sensor_ = SDL_SensorOpen(i);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    float worldScale = options_.worldScale;
    if (const char* text = std::getenv("TILT_WORLD_SCALE")) {
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        if (end != text && !*end && value >= 0.25f && value <= 1)
            worldScale = value;
        else
            log::warning(std::string("window: TILT_WORLD_SCALE must be a number from 0.25 to 1, got \"") +
                         text + "\"; using " + std::to_string(worldScale));
    }
    // A world drawn at a lower resolution goes into the renderer's own target, which has the depth buffer.
    // The window then has none: only then does Mesa's software rasteriser scale the world up on its linear
    // path, at about half the cost of its general one.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, worldScale < 1 ? 0 : 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    int w = options_.width, h = options_.height;
    if (w <= 0 || h <= 0) {
        SDL_Rect usable{0, 0, 720, 1280};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 720, 1280};
        const float fit = std::min({1.0f, static_cast<float>(usable.w) / ui::kReferenceWidth,
                                    static_cast<float>(usable.h) / ui::kReferenceHeight});
        w = static_cast<int>(ui::kReferenceWidth * fit);
        h = static_cast<int>(ui::kReferenceHeight * fit);
    }
    // On X11, GLX with an OpenGL ES profile presents through shared memory, where Mesa's EGL sends every
    // frame through the X socket; EGL is the fallback there (and what Wayland and phones have). TILT_GL=egl
    // forces it.
    const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
    const char* forced = std::getenv("TILT_GL");
    bool egl = !x11 || (forced && std::string_view(forced) == "egl");
    while (true) {
        if (x11) {
            SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, egl ? "1" : "0");
            SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, egl ? "1" : "0");
        }
        window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                   h, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            error = std::string("window: cannot open a window (") + SDL_GetError() + ")";
            if (egl) return false;
        } else if (context_ = SDL_GL_CreateContext(window_); context_) {
            break;
        } else {
            error = std::string("window: no OpenGL ES 3.0 context (") + SDL_GetError() + ")";
            if (egl) return false;
        }
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_GL_UnloadLibrary();
        log::info("window: no OpenGL ES 3.0 context through GLX (" + error + "); trying EGL");
        egl = true;
    }
    glPath_ = egl ? "EGL" : "GLX";
    // Vsync where the display offers it (adaptive first: a late frame is shown at once rather than a whole
    // refresh later). Where it is in effect the swap paces the interactive loop; see play().
    if (!options_.vsync || SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(options_.vsync ? 1 : 0);
    const auto glString = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    glDescription_ = std::string(SDL_GetCurrentVideoDriver()) + ", " + glPath_ + ", swap interval " +
                     std::to_string(SDL_GL_GetSwapInterval()) + ", " + glString(GL_RENDERER) + ", " +
                     glString(GL_VERSION);
    if (!renderer_.init(options_.assetsDir, options_.fontPath, error)) return false;
    renderer_.setWorldScale(worldScale);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    renderer_.setWindowSize(dw, dh);

    if (options_.audio) {
        const std::string sounds = options_.assetsDir + "/sounds";
#ifdef __EMSCRIPTEN__
        // A page has no worker threads and may start sound only after a touch: webBeforeFrame opens it then.
        std::unique_ptr<DeferredAudioBackend> audio =
            MixerAudio::start(sounds, DeferredAudioBackend::Start::OnRequest);
        webAudio_ = audio.get();
        setAudioBackend(std::move(audio));
#else
        setAudioBackend(MixerAudio::start(sounds));
#endif
    }
    device().setCaptureHook([this](const std::string& path, int scale) {
        std::string e;
        const bool saved = scale == 1 ? renderer_.capture(world(), path, e)
                                      : scaledCapture_.save(renderer_, world(), scale, path, e);
        if (saved) return true;
        log::warning(e);
        return false;
    });
    return true;
}

void WindowHost::attach() {
    World& w = app_.world();
    if (attachedTo_ == &w) return;
    w.addSystem(&renderer_);
    attachedTo_ = &w;
}

glm::vec2 WindowHost::toReference(float wx, float wy) const {
    // Mouse and touch positions come in window points; the letterbox is in drawable pixels.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const Letterbox& l = renderer_.letterbox();
    return l.toReference(wx * static_cast<float>(l.windowWidth) / static_cast<float>(std::max(ww, 1)),
                         wy * static_cast<float>(l.windowHeight) / static_cast<float>(std::max(wh, 1)));
}

void WindowHost::touchFromWindow(int finger, int phase, float wx, float wy) {
    Input& in = input();
    const glm::vec2 p = toReference(wx, wy);
    const auto tp = static_cast<TouchPhase>(phase);
    // The world's AdScreen routes the touch (to an ad on screen, or to the UI and the game).
    if ((tp == TouchPhase::Began) == in.fingerDown(finger)) return;
    in.feedTouch(finger, tp, p.x, p.y);
}

void WindowHost::handle(const SDL_Event& e) {
    Input& in = input();
    switch (e.type) {
    case SDL_QUIT:
        closed_ = true;
        device().requestQuit();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
            int dw = 0, dh = 0;
            SDL_GL_GetDrawableSize(window_, &dw, &dh);
            renderer_.setWindowSize(dw, dh);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            focusLost();
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            world().applicationPause(false);
        }
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        focusLost();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (e.key.repeat) break;
        const bool down = e.type == SDL_KEYDOWN;
        const SDL_Keycode k = e.key.keysym.sym;
        if (auto key = keyOf(k)) in.feedKey(*key, down);
        if (k == SDLK_BACKSPACE || k == SDLK_AC_BACK) in.feedKey(Key::Escape, down);
        if (k == SDLK_LEFT || k == SDLK_a) tiltKeys_[0] = down;
        if (k == SDLK_RIGHT || k == SDLK_d) tiltKeys_[1] = down;
        if (down && swipeDirection_ == 0 && !in.fingerDown(kSwipeFinger)) {
            if (k == SDLK_UP || k == SDLK_w || k == SDLK_SPACE) swipeDirection_ = 1;
            if (k == SDLK_DOWN || k == SDLK_s) swipeDirection_ = -1;
            swipeStep_ = 0;
        }
        updateTilt();
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        const int button = e.button.button == SDL_BUTTON_LEFT    ? kMouseLeft
                           : e.button.button == SDL_BUTTON_RIGHT ? kMouseRight
                                                                 : kMouseMiddle;
        in.feedMouseButton(button, down);
        const glm::vec2 p = toReference(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        in.feedMousePosition(p.x, p.y);
        if (button == kMouseLeft) {
            mouseDown_ = down;
            touchFromWindow(kMouseFinger, static_cast<int>(down ? TouchPhase::Began : TouchPhase::Ended),
                            static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        const glm::vec2 p = toReference(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        in.feedMousePosition(p.x, p.y);
        if (mouseDown_)
            touchFromWindow(kMouseFinger, static_cast<int>(TouchPhase::Moved), static_cast<float>(e.motion.x),
                            static_cast<float>(e.motion.y));
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        const float wx = e.tfinger.x * static_cast<float>(ww), wy = e.tfinger.y * static_cast<float>(wh);
        const long long id = static_cast<long long>(e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN) {
            int ours = 1;
            while (std::any_of(fingers_.begin(), fingers_.end(),
                               [&](const auto& f) { return f.second == ours; }))
                ++ours;
            if (ours == kSwipeFinger) ++ours;
            fingers_[id] = ours;
            touchFromWindow(ours, static_cast<int>(TouchPhase::Began), wx, wy);
            break;
        }
        auto it = fingers_.find(id);
        if (it == fingers_.end()) break;
        touchFromWindow(it->second,
                        static_cast<int>(e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved), wx,
                        wy);
        if (e.type == SDL_FINGERUP) fingers_.erase(it);
        break;
    }
    case SDL_SENSORUPDATE: {
        // SDL reports m/s^2 in the device's axes; the game wants units of g.
        const float* d = e.sensor.data;
        sensorTilt_ = glm::vec3(d[0], d[1], d[2]) / SDL_STANDARD_GRAVITY;
        if (!keyboardTilting_) in.setAcceleration(*sensorTilt_);
        break;
    }
    default:
        break;
    }
}

void WindowHost::updateTilt() {
    const int x = tiltKeys_[1] - tiltKeys_[0];
    const bool tilting = x != 0;
    if (!tilting && !keyboardTilting_) return;
    keyboardTilting_ = tilting;
    if (tilting)
        input().setAcceleration({kTiltX * static_cast<float>(x), 0.0f, kTiltZ});
    else
        input().setAcceleration(sensorTilt_.value_or(glm::vec3(0.0f, 0.0f, -1.0f)));
}

void WindowHost::stepSyntheticSwipe() {
    if (swipeDirection_ == 0) return;
    Input& in = input();
    const glm::vec2 centre(ui::kReferenceWidth / 2, ui::kReferenceHeight / 2);
    const glm::vec2 at =
        centre + glm::vec2(0, kSwipePixels * static_cast<float>(swipeDirection_ * swipeStep_) / kSwipeFrames);
    if (swipeStep_ == 0)
        in.feedTouch(kSwipeFinger, TouchPhase::Began, at.x, at.y);
    else if (swipeStep_ <= kSwipeFrames)
        in.feedTouch(kSwipeFinger, TouchPhase::Moved, at.x, at.y);
    if (swipeStep_ == kSwipeFrames) {
        in.feedTouch(kSwipeFinger, TouchPhase::Ended, at.x, at.y);
        swipeDirection_ = 0;
        return;
    }
    ++swipeStep_;
}

void WindowHost::focusLost() {
    World& w = world();
    if (!options_.pauseClass.empty()) {
        const std::string op = options_.pauseClass + "." + options_.pauseOperation;
        if (Button* pause = ui::findPressable(w, op)) {
            pause->click();
        } else if (shownControlFor(w, op)) {
            // The game's pause control is up but takes no input now (a countdown): the game does not pause.
        } else if (const ClassInfo* cls = reflection::find(options_.pauseClass)) {
            Component* game = cls->publishedInstance();
            const OpInfo* pauseOp = cls->op(options_.pauseOperation);
            bool running = game && pauseOp && w.time.timeScale > 0;
            if (running)
                if (const FieldInfo* dead = cls->field("isPlayerDead")) running = !dead->get(*game).b;
            if (running)
                if (const FieldInfo* hud = cls->field("_HudMenu")) {
                    const Value v = hud->get(*game);
                    auto* o = dynamic_cast<GameObject*>(v.object.get());
                    running = o && o->activeInHierarchy();
                }
            std::string e;
            if (running && !pauseOp->callWith(*game, {}, e))
                log::warning("window: pausing on focus loss: " + e);
        }
    }
    w.applicationPause(true);
    Prefs::current().flush();
}

void WindowHost::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handle(e);
}

void WindowHost::frame(double seconds) {
    attach();
#ifdef __EMSCRIPTEN__
    webBeforeFrame();
#endif
    pumpEvents();
    stepSyntheticSwipe();
    if (const int sleep = device().sleepTimeout(); sleep != sleepTimeoutApplied_) {
        sleepTimeoutApplied_ = sleep;
        if (sleep == Device::NeverSleep)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }
    app_.frame(seconds);
    // Takes the sound device over once its worker has opened it, even in a scene that plays nothing yet.
    audioBackend().update();
    present();
#ifdef __EMSCRIPTEN__
    webAfterFrame();
#endif
}

void WindowHost::present() {
    SDL_GL_SwapWindow(window_);
    if (firstFrameAt_ == 0) firstFrameAt_ = wallClock();
}

bool WindowHost::restart(std::string& error) {
    if (attachedTo_) attachedTo_->removeSystem(&renderer_);
    attachedTo_ = nullptr;
    mouseDown_ = false;
    swipeDirection_ = 0;
    fingers_.clear();
    const bool ok = app_.restart(error);
    if (ok) attach();
    return ok;
}

bool WindowHost::screenshot(const std::string& file, std::string& error) {
    attach();
#ifdef __EMSCRIPTEN__
    // The file is handed to the page (and whoever drives it); nothing stays in the module's memory.
    if (device().captureScreen(file)) {
        web::publishScreenshot(file, file);
        return true;
    }
#else
    if (device().captureScreen(file)) return true;
#endif
    error = "screenshot " + file + ": cannot be written";
    return false;
}

int WindowHost::play() {
#ifdef __EMSCRIPTEN__
    // The browser's animation frame drives the loop, for as long as the page is open.
    web::runFrameLoop([this](double seconds) { frame(seconds); });
    return 0;
#endif
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now() - std::chrono::milliseconds(16);
    while (!closed_ && !device().quitRequested()) {
        const auto start = Clock::now();
        // A long stall (a dragged window) is not caught up at once: the game sees at most a tenth of a
        // second.
        const double dt = std::min(std::chrono::duration<double>(start - last).count(), 0.1);
        last = start;
        frame(dt);
        if (options_.fps > 0) {
            const auto next = start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(1.0 / options_.fps));
            if (Clock::now() < next) std::this_thread::sleep_until(next);
        }
    }
    return 0;
}

} // namespace tr::sdl
