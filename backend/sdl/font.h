#pragma once
// A TrueType font baked once into a coverage atlas (stb_truetype), and the text layout the UI needs:
// UTF-8 decoding, measuring, word wrapping. No GL here; the renderer uploads the atlas.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tr::sdl {

struct Glyph {
    float x0, y0, x1, y1; // quad relative to the pen on the baseline, atlas pixels, y down
    float u0, v0, u1, v1; // atlas coordinates 0..1
    float advance;
};

struct TextLine {
    size_t begin, end; // byte range in the text
    float width;       // at the requested size
};

class Font {
  public:
    // DejaVu Sans Bold from fonts-dejavu-core; $TILT_FONT overrides it.
    static std::string defaultPath();

    // The characters the game can show: printable ASCII, Latin-1 and the punctuation of texts written at run
    // time, and every character of the phrase tables (<assetsDir>/phrases/*.json) and of the "text" values of
    // the scenes and templates (<assetsDir>/scenes, <assetsDir>/templates). Sorted, each once. A file that
    // cannot be read or parsed adds nothing; loading it reports it.
    static std::vector<uint32_t> characters(const std::string& assetsDir);
    // The fixed part of characters(): what run-time texts may hold.
    static std::vector<uint32_t> baseCharacters();

    // Reads the font and bakes the given characters (baseCharacters() by default) into an atlas as large as
    // they need; false with a message naming the file when it cannot.
    bool load(const std::string& path, std::string& error) { return load(path, baseCharacters(), error); }
    bool load(const std::string& path, const std::vector<uint32_t>& characters, std::string& error);
    bool loaded() const { return !atlas_.empty(); }

    // The atlas as one byte of coverage per pixel, atlasSize() x atlasSize().
    const std::vector<uint8_t>& atlas() const { return atlas_; }
    int atlasSize() const { return atlasSize_; }
    // The pixel size glyphs were baked at; drawing at size s scales them by s / bakedSize().
    float bakedSize() const { return kBakeSize; }

    // The glyph of a code point; characters the atlas lacks draw as '?'.
    const Glyph& glyph(uint32_t codepoint) const;
    // Whether the atlas holds the character (it was asked for and the font file has it).
    bool has(uint32_t codepoint) const;
    // The characters asked for at load that the font file has no glyph for, sorted; they draw as '?'.
    const std::vector<uint32_t>& lacking() const { return lacking_; }
    float ascent() const { return ascent_; }   // above the baseline, baked pixels
    float descent() const { return descent_; } // below the baseline (negative), baked pixels
    float lineGap() const { return lineGap_; }

    float width(std::string_view text, float size) const;
    // Splits at newlines and, when a line is wider than maxWidth (> 0), at the last blank that fits; a word
    // longer than maxWidth stays whole on its own line.
    std::vector<TextLine> wrap(std::string_view text, float size, float maxWidth) const;
    // The same into `lines` (cleared first), so that a caller drawing every frame reuses one list.
    void wrap(std::string_view text, float size, float maxWidth, std::vector<TextLine>& lines) const;

    // Decodes one UTF-8 sequence at `i`, advancing it; a malformed byte reads as U+FFFD.
    static uint32_t nextCodepoint(std::string_view text, size_t& i);

  private:
    static constexpr int kMinAtlasSize = 1024;
    static constexpr int kMaxAtlasSize = 4096;
    static constexpr float kBakeSize = 64.0f;
    int atlasSize_ = 0;
    std::vector<uint8_t> atlas_;
    std::vector<uint32_t> codepoints_; // sorted; glyphs_[i] is the glyph of codepoints_[i]
    std::vector<Glyph> glyphs_;
    std::vector<uint32_t> lacking_;
    Glyph missing_{};
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

} // namespace tr::sdl
