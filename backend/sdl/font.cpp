/*
 * Collects the characters the game's texts need, bakes them into a glyph atlas, and measures and
 * breaks text against that atlas. The collecting functions feed code points into sorted sets, and
 * load() turns such a list into two parallel arrays, codepoints_ and glyphs_, that glyph() and
 * has() search by bisection. Text takes the same path in gathering and in measuring:
 * nextCodepoint() decodes it, so both agree on what a character is. load() has to succeed before
 * width() or wrap() give useful numbers, because until then each glyph is the empty missing_ with
 * no advance.
 */
#include "backend/sdl/font.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

namespace tr::sdl {
namespace {

namespace fs = std::filesystem;

// Covers first up to, but not including, first + count: {32, 95} is 32 to 126, which leaves out
// the control character 127.
struct RangeSpec {
    uint32_t first;
    uint32_t count;
};
// ASCII, Latin-1, and the punctuation and symbols that texts written at run time use (dashes, quotes, bullet,
// ellipsis, times, arrows, stars, hearts).
constexpr RangeSpec kBaseRanges[] = {{32, 95},    {160, 96},   {0x2010, 0x18}, {0x2190, 4},
                                     {0x00D7, 1}, {0x2605, 2}, {0x2665, 1},    {0xFFFD, 1}};

void addCharacters(std::string_view text, std::set<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = Font::nextCodepoint(text, i);
        if (c >= 32) out.insert(c); // newlines and tabs are layout, not glyphs
    }
}

// Every string under a "text" key, at any depth; with `every`, every string at all.
void addJsonTexts(const nlohmann::json& value, bool every, std::set<uint32_t>& out) {
    if (value.is_string()) {
        if (every) addCharacters(value.get_ref<const std::string&>(), out);
    } else if (value.is_object()) {
        // Without `every`, a string outside a "text" key ends in the recursive call and is ignored
        // there, while a "text" key holding an object or array is still searched inside.
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!every && it.key() == "text" && it.value().is_string())
                addCharacters(it.value().get_ref<const std::string&>(), out);
            else
                addJsonTexts(it.value(), every, out);
    } else if (value.is_array()) {
        for (const auto& item : value)
            addJsonTexts(item, every, out);
    }
}

// With `every`, the strings below the document's "phrases" key are taken and other keys are
// ignored; a document lacking that key yields null, which adds nothing. Otherwise the whole
// document is searched for "text" keys.
void addFolder(const fs::path& dir, bool every, std::set<uint32_t>& out) {
    std::error_code ec;
    // Through ec, a folder that does not exist becomes an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Parsing without exceptions marks a broken or unreadable file as discarded, so it is
        // skipped and the rest of the folder still counts.
        const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_discarded())
            addJsonTexts(every ? doc.value("phrases", nlohmann::json()) : doc, every, out);
    }
}

} // namespace

// The ranges overlap: 0xD7 also lies in the Latin-1 range, so it appears twice here. characters()
// and load() both pass the list through a set, which removes the repeat.
std::vector<uint32_t> Font::baseCharacters() {
    std::vector<uint32_t> out;
    for (const auto& r : kBaseRanges)
        for (uint32_t c = r.first; c < r.first + r.count; ++c)
            out.push_back(c);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> Font::characters(const std::string& assetsDir) {
    const auto base = baseCharacters();
    std::set<uint32_t> all(base.begin(), base.end());
    const fs::path root(assetsDir);
    addFolder(root / "phrases", true, all);
    addFolder(root / "scenes", false, all);
    addFolder(root / "templates", false, all);
    return {all.begin(), all.end()};
}

std::string Font::defaultPath() {
    // An empty variable counts as unset.
    if (const char* p = std::getenv("TILT_FONT"); p && *p) return p;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

bool Font::load(const std::string& path, const std::vector<uint32_t>& characters, std::string& error) {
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
    // The header takes 12 bytes and each table record 16, with the table count at byte 4. A font
    // with 17 tables therefore needs 12 + 16 * 17 = 284 bytes after its offset. The && order
    // matters: the header is known to fit before u16() reads the count from it.
    const bool fits =
        offset >= 0 && static_cast<size_t>(offset) + 12 <= file.size() &&
        static_cast<size_t>(offset) + 12 + 16 * u16(static_cast<size_t>(offset) + 4) <= file.size();
    stbtt_fontinfo info;
    if (!fits || !stbtt_InitFont(&info, file.data(), offset)) {
        error = "font " + path + ": not a TrueType font";
        return false;
    }
    // The scale makes ascent minus descent equal kBakeSize. With an ascent of 1600 and a descent
    // of -400 font units it is 64 / 2000 = 0.032, giving 51.2 and -12.8 pixels.
    const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);

    // The characters the file has glyphs for are baked; the others draw as the question mark.
    std::set<uint32_t> wanted(characters.begin(), characters.end());
    wanted.insert('?');
    std::vector<int> baked;
    std::vector<uint32_t> lacking;
    // Glyph index 0 is the font's own "no such character" entry, so it counts as lacking.
    for (uint32_t c : wanted)
        if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0)
            baked.push_back(static_cast<int>(c));
        else
            lacking.push_back(c);

    // packed[k] describes baked[k]; the glyph loop further down relies on this shared index. The
    // range only points into both vectors, so neither may be resized while packing.
    std::vector<stbtt_packedchar> packed(baked.size());
    stbtt_pack_range range{};
    range.font_size = kBakeSize;
    range.array_of_unicode_codepoints = baked.data();
    range.num_chars = static_cast<int>(baked.size());
    range.chardata_for_range = packed.data();
    // The smallest square atlas the characters fit in.
    std::vector<uint8_t> pixels;
    int size = kMinAtlasSize;
    // Tries 1024, 2048 and 4096; the next doubling, 8192, exceeds the limit and ends in the error.
    // Each attempt starts with a cleared buffer of its own size, since a failed one may have drawn
    // some glyphs already.
    for (;; size *= 2) {
        if (size > kMaxAtlasSize) {
            error = "font " + path + ": " + std::to_string(baked.size()) + " characters do not fit a " +
                    std::to_string(kMaxAtlasSize) + "-pixel glyph atlas";
            return false;
        }
        pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
        stbtt_pack_context pack;
        // Two pixels of padding between glyphs keep filtered sampling from picking up a
        // neighbour's edge.
        if (!stbtt_PackBegin(&pack, pixels.data(), size, size, 0, 2, nullptr)) {
            error = "font " + path + ": cannot start packing the glyph atlas";
            return false;
        }
        const bool ok = stbtt_PackFontRanges(&pack, file.data(), 0, &range, 1);
        stbtt_PackEnd(&pack);
        if (ok) break;
    }

    // Members change only from here on, after the last way to fail, so a failed load leaves an
    // earlier font usable.
    ascent_ = static_cast<float>(ascent) * scale;
    descent_ = static_cast<float>(descent) * scale;
    lineGap_ = static_cast<float>(gap) * scale;
    atlasSize_ = size;
    codepoints_.assign(baked.begin(), baked.end()); // sorted: taken from a set
    glyphs_.clear();
    for (size_t k = 0; k < baked.size(); ++k) {
        stbtt_aligned_quad q;
        // The pen restarts at 0 for every glyph because the call moves x on by the advance;
        // without that the quads would not be relative to the pen.
        float x = 0, y = 0;
        stbtt_GetPackedQuad(packed.data(), size, size, static_cast<int>(k), &x, &y, &q, 0);
        glyphs_.push_back({q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, packed[k].xadvance});
    }
    lacking_ = std::move(lacking);
    atlas_ = std::move(pixels);
    // Has to follow the filling of codepoints_ and glyphs_, which glyph() searches.
    missing_ = glyph('?');
    return true;
}

bool Font::has(uint32_t codepoint) const {
    return std::binary_search(codepoints_.begin(), codepoints_.end(), codepoint);
}

// The reference points into this font and does not outlive the next successful load().
const Glyph& Font::glyph(uint32_t codepoint) const {
    const auto it = std::lower_bound(codepoints_.begin(), codepoints_.end(), codepoint);
    if (it == codepoints_.end() || *it != codepoint) return missing_;
    return glyphs_[static_cast<size_t>(it - codepoints_.begin())];
}

// Requires i < text.size() and moves i by at least one byte, so loops over a text end. The bullet
// E2 80 A2 starts with cp = 2, becomes 0x80, then 0x2022.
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
    // A sequence cut off by the end of the text gives up only its lead byte. For a text of just E2
    // 80, i + extra is 2, not below the size 2, so it reads as U+FFFD, and the stray 80 then reads
    // as another.
    if (i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t b = byte(i + static_cast<size_t>(k));
        // Only the lead byte is consumed, so a valid character standing where a continuation byte
        // was due is still decoded next.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// Adds plain advances, without kerning: a baked sum of 128 at size 28 gives 128 * 28 / 64 = 56.
float Font::width(std::string_view text, float size) const {
    float w = 0;
    for (size_t i = 0; i < text.size();)
        w += glyph(nextCodepoint(text, i)).advance;
    return w * size / kBakeSize;
}

std::vector<TextLine> Font::wrap(std::string_view text, float size, float maxWidth) const {
    std::vector<TextLine> lines;
    wrap(text, size, maxWidth, lines);
    return lines;
}

// Lines are byte ranges into `text`, so they are only meaningful with that same text. An empty
// text gives one empty line, and a trailing newline gives an empty last line, because lineStart
// may equal text.size().
void Font::wrap(std::string_view text, float size, float maxWidth, std::vector<TextLine>& lines) const {
    lines.clear();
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
            // Keeps the last blank whose preceding text fits. If "one two" fits but "one two
            // three" does not, cut is 7, the line covers bytes 0 to 7, and the next starts at 8,
            // past the blank.
            for (size_t k = rest.find(' '); k != std::string_view::npos; k = rest.find(' ', k + 1)) {
                if (width(rest.substr(0, k), size) > maxWidth) break;
                cut = k;
            }
            // No usable blank fits, so the line runs to the first one after position 0 even though
            // it is too wide. Searching from 1 avoids an empty line when the rest begins with a
            // blank.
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
}

} // namespace tr::sdl
