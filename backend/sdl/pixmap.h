#pragma once
// RGBA pictures on the CPU: PNG files, and the textures and sprites the game's look is drawn with by code
// (no downloaded art). The renderer uploads them.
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

// Surface textures for meshes, near white so that the object's colour tints them: "checker", "stripes",
// "planks", "stone", "water", "lava", "grass". False for any other name.
bool surfaceTexture(std::string_view name, Pixmap& out);

// UI sprites drawn by code, white on transparent so that the Image colour tints them: "circle", "ring",
// "rounded", "coin", "star", "heart", "diamond", "shield", "magnet", "play", "pause", "sound_on",
// "sound_off", "arrow_up", "arrow_down", "arrow_left", "arrow_right", "close", "check", "settings",
// "home", "retry", "bolt". False for any other name.
bool spriteArt(std::string_view name, Pixmap& out);
const std::vector<std::string_view>& spriteArtNames();

} // namespace tr::sdl
