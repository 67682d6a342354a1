#pragma once
// A developer tool: each right mouse click saves the screen through tr::device().captureScreen as
// "<screenshotFolder>/level ScreenShot<current>.png" (the first file is number 0), then counts `current` up
// and writes its new value as a debug line. The capture is the window backend's frame at its own resolution;
// the device service offers no upscaled capture.
//
// The folder is a developer setting without a default. With none set, a click writes nothing, leaves
// `current` alone and logs a warning saying so; a folder that does not exist yet is created. A capture that
// fails (no window, say: the device logs why) does not use up a number either. A touch-screen device has no
// right mouse button, so there the tool never acts.
#include <string>

#include "platform/reflect.h"

class TakingScreenShots : public tr::Component {
    TR_COMPONENT(TakingScreenShots)

    int current = 0; // the number of the next screenshot
    std::string screenshotFolder;

    void Update() override;

    template <class V> static void reflect(V& v) {
        v("current", &TakingScreenShots::current);
        v("screenshotFolder", &TakingScreenShots::screenshotFolder);
    }
};
