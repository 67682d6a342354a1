#include "backend/web/web_page.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <utility>

// The page keeps its state in Module.tilt (see shell.html): tilt readings, the activation flag.
// clang-format off
EM_JS(int, tilt_web_acceleration, (float* out), {
    const t = Module.tilt && Module.tilt.acceleration;
    if (!t) return 0;
    HEAPF32[out >> 2] = t[0];
    HEAPF32[(out >> 2) + 1] = t[1];
    HEAPF32[(out >> 2) + 2] = t[2];
    return 1;
});
EM_JS(int, tilt_web_activated, (), { return Module.tilt && Module.tilt.activated ? 1 : 0; });
EM_JS(int, tilt_web_viewport_width, (), { return window.innerWidth | 0; });
EM_JS(int, tilt_web_viewport_height, (), { return window.innerHeight | 0; });
EM_JS(void, tilt_web_persist, (), {
    const s = Module.tiltSave || (Module.tiltSave = {busy: false, again: false});
    if (s.busy) { s.again = true; return; }
    const write = () => {
        s.busy = true;
        FS.syncfs(false, (error) => {
            if (error) console.warn("tiltrun: saving to the browser's storage failed: " + error);
            s.busy = false;
            if (s.again) { s.again = false; write(); }
        });
    };
    write();
});
EM_JS(void, tilt_web_screenshot, (const char* name, const char* path), {
    const file = UTF8ToString(path);
    const bytes = FS.readFile(file);
    FS.unlink(file);
    if (Module.onScreenshot) Module.onScreenshot(UTF8ToString(name), bytes);
});
EM_JS(int, tilt_web_paced, (), { return Module.tilt && Module.tilt.paced ? 1 : 0; });
EM_ASYNC_JS(void, tilt_web_next_animation_frame, (), {
    await new Promise((resolve) => requestAnimationFrame(resolve));
});
// The last 1200 frames' work on the main thread, and when the first frame was drawn (milliseconds since the
// page started loading): what the benchmark reads.
EM_JS(void, tilt_web_frame_done, (double workMs), {
    const t = Module.tilt;
    if (!t) return;
    if (!t.firstFrameAt) t.firstFrameAt = performance.now();
    t.frames++;
    t.frameWork.push(workMs);
    if (t.frameWork.length > 1200) t.frameWork.shift();
});
// clang-format on

namespace tr::web {
namespace {

std::function<void(double)>& loopFrame() {
    static std::function<void(double)> frame;
    return frame;
}

double& lastFrameAt() {
    static double at = 0;
    return at;
}

void onAnimationFrame() {
    const double now = emscripten_get_now() / 1000.0;
    // A tab in the background gets no frames; when it comes back the game sees at most a tenth of a second.
    const double seconds = lastFrameAt() == 0 ? 1.0 / 60 : std::clamp(now - lastFrameAt(), 0.0, 0.1);
    lastFrameAt() = now;
    loopFrame()(seconds);
}

} // namespace

std::optional<glm::vec3> deviceAcceleration() {
    float a[3];
    if (!tilt_web_acceleration(a)) return std::nullopt;
    return glm::vec3(a[0], a[1], a[2]);
}

bool userActivated() {
    return tilt_web_activated() != 0;
}

glm::ivec2 viewportSize() {
    return {tilt_web_viewport_width(), tilt_web_viewport_height()};
}

void persistStorage() {
    tilt_web_persist();
}

void publishScreenshot(const std::string& name, const std::string& path) {
    tilt_web_screenshot(name.c_str(), path.c_str());
}

void yieldToBrowser() {
    if (tilt_web_paced())
        tilt_web_next_animation_frame();
    else
        emscripten_sleep(0);
}

double now() {
    return emscripten_get_now();
}

void frameDone(double startedAt) {
    tilt_web_frame_done(emscripten_get_now() - startedAt);
}

void runFrameLoop(std::function<void(double)> frame) {
    loopFrame() = std::move(frame);
    // Simulating an endless loop keeps the caller's stack (the window, the application) alive.
    emscripten_set_main_loop(onAnimationFrame, 0, true);
}

} // namespace tr::web
