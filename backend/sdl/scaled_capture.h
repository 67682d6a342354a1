#pragma once
// Screenshots larger than the window: the frame is drawn again into an offscreen target of `scale` times the
// window's drawable size along each side and that target is saved whole, bars included. When the GL cannot
// make a target that large (GL_MAX_RENDERBUFFER_SIZE, GL_MAX_VIEWPORT_DIMS), the largest one of the window's
// shape that it can make is used instead, and that is logged once per ScaledCapture.
//
// Memory: the target and a read-back copy are held only while one capture runs (at six times a 720 x 1280
// window, 4320 x 7680: about 130 MB each for colour, depth and the copy).
#include <string>

#include "backend/sdl/renderer.h"
#include "platform/core/world.h"

namespace tr::sdl {

struct CaptureSize {
    int width = 0, height = 0;
    bool reduced = false; // smaller than asked for: the limits did not allow it
};

// The target for a window of `width` x `height` at `scale`, kept within `maxWidth` x `maxHeight`: exactly
// scale times the window when that fits, otherwise the largest size of the window's shape that fits.
CaptureSize captureSize(int width, int height, int scale, int maxWidth, int maxHeight);

class ScaledCapture {
  public:
    // Needs the GL context current; the renderer's letterbox is the window's and is restored afterwards.
    // False with a message naming the file when the target cannot be made or the file cannot be written.
    bool save(Renderer& renderer, World& world, int scale, const std::string& path, std::string& error);
    // Caps each side of the target below what the GL allows (0: no cap of its own), so that the fall-back
    // can be seen on a GL that takes six times the window.
    void capSidesAt(int pixels) { cap_ = pixels; }

  private:
    int cap_ = 0;
    bool toldReduced_ = false;
};

} // namespace tr::sdl
