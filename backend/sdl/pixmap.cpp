/*
 * Converts between PNG files and tightly packed four-byte RGBA rows through the stb libraries, and
 * shrinks such pictures one mip level at a time.
 */
#include "backend/sdl/pixmap.h"

#include <algorithm>

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace tr::sdl {

bool loadPng(const std::string& path, Pixmap& out, std::string& error) {
    int w = 0, h = 0, channels = 0;
    // The last argument makes stb expand grey or RGB files to four channels, so the copy below can
    // count on w * h * 4 bytes.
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

Pixmap halved(const Pixmap& image, bool repeat) {
    Pixmap out;
    // Odd sizes round down and 1 stays 1: 5x1 gives 2x1, then 1x1.
    out.width = std::max(1, image.width / 2);
    out.height = std::max(1, image.height / 2);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    // Channel 3 is named as alpha and flags are 0, so stb weights the colours by it; the linear
    // colour space averages bytes without gamma conversion.
    stbir_resize_uint8_generic(image.rgba.data(), image.width, image.height, image.width * 4, out.rgba.data(),
                               out.width, out.height, out.width * 4, 4, 3, 0,
                               repeat ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

} // namespace tr::sdl
