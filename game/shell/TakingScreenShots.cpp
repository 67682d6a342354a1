#include "game/shell/TakingScreenShots.h"

#include <filesystem>
#include <system_error>

#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"

TR_REGISTER(TakingScreenShots)

void TakingScreenShots::Update() {
    if (!tr::input().getMouseButtonDown(tr::kMouseRight)) return;
    if (screenshotFolder.empty()) {
        tr::log::warning("TakingScreenShots on '" + gameObject().name() +
                         "': no screenshot folder is set (field screenshotFolder); nothing was written");
        return;
    }
    const std::filesystem::path folder(screenshotFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        tr::log::warning("TakingScreenShots: cannot make the screenshot folder '" + screenshotFolder +
                         "': " + error.message() + "; nothing was written");
        return;
    }
    const std::string file = (folder / ("level ScreenShot" + std::to_string(current) + ".png")).string();
    if (!tr::device().captureScreen(file)) return;
    ++current;
    tr::log::debug(std::to_string(current));
}
