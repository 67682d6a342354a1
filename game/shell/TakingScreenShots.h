#pragma once
// A developer tool: each right mouse click saves the screen at six times its size along each side through
// tr::device().captureScreen as "<screenshotFolder>/level ScreenShot<current>.png" (the first file is number
// 0), then counts `current` up and writes its new value as a debug line. The window backend draws the frame
// again into an offscreen target of that size (or of the largest size its GL allows, which it logs once).
//
// The folder is a developer setting without a default. With none set, or one that cannot be made, a click
// writes nothing, leaves `current` alone and logs a warning saying so; a folder that does not exist yet is
// created. Every other click counts: a capture that fails is logged by the device, and a run without a window
// (headless) has no screen to save, so it writes no file and no folder, counts on as a window would and says
// once that its screenshots are counted but not written. A touch-screen device has no right mouse button, so
// there the tool never acts.
#include <string>

#include "platform/core/reflect.h"

class TakingScreenShots : public tr::Component {
    TR_COMPONENT(TakingScreenShots)

    static constexpr int kScale = 6; // times the screen's size along each side

    int current = 0; // the number of the next screenshot
    std::string screenshotFolder;

    void Update() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(current));
        v(TR_MEMBER(screenshotFolder));
    }

  private:
    bool warnedNoScreen_ = false;
};
