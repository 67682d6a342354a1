/*
 * Draws the current frame a second time into an offscreen renderbuffer target and writes the
 * pixels out as a PNG. ScaledCapture::save reads the GL limits, lets captureSize choose dimensions
 * within them, has Target allocate the storage, then points the renderer at the new size, draws
 * and reads back. The renderer is shared with the window, so its window size is put back once the
 * pixels are in memory. Flipping the rows and forcing alpha happen on the CPU afterwards, when the
 * GL objects are already gone.
 */
#include "backend/sdl/scaled_capture.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "backend/sdl/pixmap.h"
#include "platform/core/log.h"

namespace tr::sdl {
namespace {

std::string size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// An offscreen colour and depth target, deleted with this object (the context must still be current).
struct Target {
    GLuint framebuffer = 0, colour = 0, depth = 0;
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // Zero names are skipped, so this works for a target never made and after a failed make alike.
    ~Target() {
        if (depth) glDeleteRenderbuffers(1, &depth);
        if (colour) glDeleteRenderbuffers(1, &colour);
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    }
    // False with a message when the GL refuses it (out of memory, say).
    bool make(int width, int height, std::string& error) {
        // The limit of 16 ends the loop even if the GL keeps reporting an error.
        for (int stale = 0; stale < 16 && glGetError() != GL_NO_ERROR; ++stale) {
            // errors left by earlier calls are not this target's
        }
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Read after the status check, so it also catches a failed storage allocation above.
        const GLenum glError = glGetError();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status == GL_FRAMEBUFFER_COMPLETE && glError == GL_NO_ERROR) return true;
        error = "an offscreen target of " + size(width, height) + " could not be made (GL error " +
                std::to_string(glError) + ", framebuffer status " + std::to_string(status) + ")";
        return false;
    }
};

} // namespace

CaptureSize captureSize(int width, int height, int scale, int maxWidth, int maxHeight) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    scale = std::max(scale, 1);
    // Widened before multiplying, so a large scale cannot overflow int and seem to fit.
    if (static_cast<long long>(width) * scale <= maxWidth &&
        static_cast<long long>(height) * scale <= maxHeight)
        return {width * scale, height * scale, false};
    // The tighter side decides for both, which keeps the shape: 720 x 1280 at scale 6 within 4096
    // x 4096 gives min(5.69, 3.2) = 3.2, so 2304 x 4096.
    const double fit =
        std::min(static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height);
    // Rounding down stays within the limits; the floor of 1 keeps a very thin window from ending
    // with a zero side.
    return {std::max(1, static_cast<int>(std::floor(width * fit))),
            std::max(1, static_cast<int>(std::floor(height * fit))), true};
}

bool ScaledCapture::save(Renderer& renderer, World& world, int scale, const std::string& path,
                         std::string& error) {
    // A copy, because setWindowSize below changes the renderer's letterbox and the old size is
    // needed to restore it.
    const Letterbox window = renderer.letterbox();
    GLint maxRenderbuffer = 0;
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // The renderbuffer limit is one number for both sides, while the viewport has one for each.
    int maxWidth = std::min(maxRenderbuffer, maxViewport[0]);
    int maxHeight = std::min(maxRenderbuffer, maxViewport[1]);
    if (cap_ > 0) maxWidth = std::min(maxWidth, cap_), maxHeight = std::min(maxHeight, cap_);
    const CaptureSize target =
        captureSize(window.windowWidth, window.windowHeight, scale, maxWidth, maxHeight);
    if (target.reduced && !toldReduced_) {
        toldReduced_ = true;
        log::warning("Screenshots are saved at " + size(target.width, target.height) + ", the largest size " +
                     (cap_ > 0 ? "allowed here" : "this GL allows") + ", instead of " +
                     std::to_string(scale) + " times the window's " +
                     size(window.windowWidth, window.windowHeight) + ".");
    }

    Pixmap image;
    {
        // The target is let go before the picture is encoded, which needs as much memory again.
        Target offscreen;
        // Failing here leaves the renderer untouched, so there is no window size to restore.
        if (!offscreen.make(target.width, target.height, error)) {
            error = "screenshot " + path + ": " + error;
            return false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen.framebuffer);
        renderer.setWindowSize(target.width, target.height);
        renderer.draw(world);
        image.width = target.width;
        image.height = target.height;
        image.rgba.resize(static_cast<size_t>(target.width) * target.height * 4);
        // Rows must follow each other without padding, as the buffer size above and the stride
        // below assume.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        renderer.setWindowSize(window.windowWidth, window.windowHeight);
    }

    // GL rows run bottom to top; the picture is opaque whatever the blending left in alpha.
    const size_t stride = static_cast<size_t>(target.width) * 4;
    // With an odd height the middle row stays put: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int top = 0, bottom = target.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(&image.rgba[top * stride], &image.rgba[top * stride] + stride,
                         &image.rgba[bottom * stride]);
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return savePng(path, image, error);
}

} // namespace tr::sdl
