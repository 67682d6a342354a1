#include "backend/sdl/pixmap.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace tr::sdl {

bool loadPng(const std::string& path, Pixmap& out, std::string& error) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) {
        error = "image " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot be read");
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return true;
}

bool savePng(const std::string& path, const Pixmap& image, std::string& error) {
    if (image.empty() ||
        !stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        error = "screenshot " + path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace tr::sdl
