#include "backend/sdl/font.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

namespace tr::sdl {
namespace {

struct RangeSpec {
    uint32_t first;
    int count;
};
// ASCII, Latin-1, and the punctuation and symbols game texts use (dashes, quotes, bullet, ellipsis, times,
// arrows, stars, hearts).
constexpr RangeSpec kRanges[] = {{32, 95},    {160, 96},   {0x2010, 0x18}, {0x2190, 4},
                                 {0x00D7, 1}, {0x2605, 2}, {0x2665, 1},    {0xFFFD, 1}};

} // namespace

std::string Font::defaultPath() {
    if (const char* p = std::getenv("TILT_FONT"); p && *p) return p;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

bool Font::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "font " + path + ": cannot be read (install fonts-dejavu-core or set TILT_FONT)";
        return false;
    }
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // stb_truetype trusts its input: check that the table directory at least lies inside the file.
    const auto u16 = [&](size_t at) { return static_cast<size_t>(file[at] << 8 | file[at + 1]); };
    const int offset = file.size() >= 12 ? stbtt_GetFontOffsetForIndex(file.data(), 0) : -1;
    const bool fits =
        offset >= 0 && static_cast<size_t>(offset) + 12 <= file.size() &&
        static_cast<size_t>(offset) + 12 + 16 * u16(static_cast<size_t>(offset) + 4) <= file.size();
    stbtt_fontinfo info;
    if (!fits || !stbtt_InitFont(&info, file.data(), offset)) {
        error = "font " + path + ": not a TrueType font";
        return false;
    }
    const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    ascent_ = static_cast<float>(ascent) * scale;
    descent_ = static_cast<float>(descent) * scale;
    lineGap_ = static_cast<float>(gap) * scale;

    std::vector<uint8_t> pixels(static_cast<size_t>(kAtlasSize) * kAtlasSize);
    stbtt_pack_context pack;
    if (!stbtt_PackBegin(&pack, pixels.data(), kAtlasSize, kAtlasSize, 0, 2, nullptr)) {
        error = "font " + path + ": cannot start packing the glyph atlas";
        return false;
    }
    std::vector<std::vector<stbtt_packedchar>> packed;
    std::vector<stbtt_pack_range> specs;
    for (const auto& r : kRanges) {
        packed.emplace_back(static_cast<size_t>(r.count));
        stbtt_pack_range s{};
        s.font_size = kBakeSize;
        s.first_unicode_codepoint_in_range = static_cast<int>(r.first);
        s.num_chars = r.count;
        s.chardata_for_range = packed.back().data();
        specs.push_back(s);
    }
    const bool ok = stbtt_PackFontRanges(&pack, file.data(), 0, specs.data(), static_cast<int>(specs.size()));
    stbtt_PackEnd(&pack);
    if (!ok) {
        error = "font " + path + ": the glyphs do not fit the atlas";
        return false;
    }
    ranges_.clear();
    for (size_t k = 0; k < specs.size(); ++k) {
        Range range{kRanges[k].first, {}};
        for (int c = 0; c < kRanges[k].count; ++c) {
            stbtt_aligned_quad q;
            float x = 0, y = 0;
            stbtt_GetPackedQuad(packed[k].data(), kAtlasSize, kAtlasSize, c, &x, &y, &q, 0);
            range.glyphs.push_back({q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, packed[k][c].xadvance});
        }
        ranges_.push_back(std::move(range));
    }
    atlas_ = std::move(pixels);
    missing_ = glyph('?');
    return true;
}

const Glyph& Font::glyph(uint32_t codepoint) const {
    for (const auto& r : ranges_)
        if (codepoint >= r.first && codepoint < r.first + r.glyphs.size())
            return r.glyphs[codepoint - r.first];
    return missing_;
}

uint32_t Font::nextCodepoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    int extra = 0;
    uint32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07u;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t b = byte(i + static_cast<size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

float Font::width(std::string_view text, float size) const {
    float w = 0;
    for (size_t i = 0; i < text.size();)
        w += glyph(nextCodepoint(text, i)).advance;
    return w * size / kBakeSize;
}

std::vector<TextLine> Font::wrap(std::string_view text, float size, float maxWidth) const {
    std::vector<TextLine> lines;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t newline = text.find('\n', lineStart);
        if (newline == std::string_view::npos) newline = text.size();
        // Break the paragraph [lineStart, newline) at blanks.
        size_t begin = lineStart;
        while (true) {
            const std::string_view rest = text.substr(begin, newline - begin);
            const float full = width(rest, size);
            if (maxWidth <= 0 || full <= maxWidth) {
                lines.push_back({begin, newline, full});
                break;
            }
            size_t cut = std::string_view::npos;
            for (size_t k = rest.find(' '); k != std::string_view::npos; k = rest.find(' ', k + 1)) {
                if (width(rest.substr(0, k), size) > maxWidth) break;
                cut = k;
            }
            if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ', 1);
            if (cut == std::string_view::npos) {
                lines.push_back({begin, newline, full});
                break;
            }
            lines.push_back({begin, begin + cut, width(rest.substr(0, cut), size)});
            begin += cut + 1;
        }
        if (newline == text.size()) break;
        lineStart = newline + 1;
    }
    return lines;
}

} // namespace tr::sdl
