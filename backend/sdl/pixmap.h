#pragma once
// RGBA pictures on the CPU, read from and written to PNG files: the sprites and surface textures of
// assets/sprites/ (made by tools/gen_sprites) and screenshots. The renderer uploads them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tr::sdl {

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top to bottom
    bool empty() const { return rgba.empty(); }
};

// False with a message naming the file when it is missing or not a PNG.
bool loadPng(const std::string& path, Pixmap& out, std::string& error);
// Writes rows top to bottom; false with a message naming the file.
bool savePng(const std::string& path, const Pixmap& image, std::string& error);
// The next mip level down: half the size in each direction (at least one pixel), each pixel the
// alpha-weighted mean of those it covers, so that see-through texels lend no colour to their
// neighbours. Repeating textures wrap at their edges, others clamp.
Pixmap halved(const Pixmap& image, bool repeat);

} // namespace tr::sdl
