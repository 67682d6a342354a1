// The window's differences in the web build (see WindowHost::webBeforeFrame in window_host.h).
#ifdef __EMSCRIPTEN__
#include <SDL.h>

#include "backend/sdl/window_host.h"
#include "backend/web/web_page.h"
#include "platform/services/audio.h"
#include "platform/services/input.h"
#include "platform/services/prefs.h"

namespace tr::sdl {

void WindowHost::webBeforeFrame() {
    webFrameStart_ = web::now();
    // The canvas fills the viewport; the renderer letterboxes the portrait picture inside it.
    const glm::ivec2 viewport = web::viewportSize();
    if (viewport != webViewport_ && viewport.x > 0 && viewport.y > 0) {
        webViewport_ = viewport;
        SDL_SetWindowSize(window_, viewport.x, viewport.y);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window_, &dw, &dh);
        renderer_.setWindowSize(dw, dh);
    }
    if (const auto tilt = web::deviceAcceleration()) {
        sensorTilt_ = *tilt;
        if (!keyboardTilting_) input().setAcceleration(*tilt);
    }
    if (webAudio_ && web::userActivated()) {
        webAudio_->openNow();
        webAudio_ = nullptr;
    }
}

void WindowHost::webAfterFrame() {
    web::frameDone(webFrameStart_);
    // At most one commit a frame, so at most one write to the browser's storage a frame.
    const unsigned long long commits = Prefs::current().commitCount();
    if (commits != webCommits_) {
        webCommits_ = commits;
        web::persistStorage();
    }
}

} // namespace tr::sdl
#endif
