/*
 * Turns a right mouse press into a numbered screen capture. Update checks the folder setting,
 * builds the file name, then captures or warns, and counts up last, so a return for a folder
 * problem leaves the number free for the next press.
 */
#include "game/shell/TakingScreenShots.h"

#include <filesystem>
#include <system_error>

#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"

TR_REGISTER(TakingScreenShots)

void TakingScreenShots::Update() {
    if (!tr::input().getMouseButtonDown(tr::kMouseRight)) return;
    if (screenshotFolder.empty()) {
        tr::log::warning("TakingScreenShots on '" + gameObject().name() +
                         "': no screenshot folder is set (field screenshotFolder); nothing was written");
        return;
    }
    const std::filesystem::path folder(screenshotFolder);
    const std::string file = (folder / ("level ScreenShot" + std::to_string(current) + ".png")).string();
    tr::Device& device = tr::device();
    if (device.canCaptureScreen()) {
        std::error_code error;
        // With an error_code this reports failure without throwing, and a folder that already
        // exists is no error.
        std::filesystem::create_directories(folder, error);
        if (error) {
            tr::log::warning("TakingScreenShots: cannot make the screenshot folder '" + screenshotFolder +
                             "': " + error.message() + "; nothing was written");
            return;
        }
        device.captureScreen(file, kScale); // a failure is logged there, naming the file
    } else if (!warnedNoScreen_) {
        warnedNoScreen_ = true;
        tr::log::warning("TakingScreenShots: this run has no screen to capture; screenshots are counted but "
                         "not written (the first would have been '" +
                         file + "')");
    }
    // Reached with or without a screen: two counted presses from 0 use the numbers 0 and 1 and
    // leave 2.
    ++current;
    tr::log::debug(std::to_string(current));
}
