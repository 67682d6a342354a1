// The window backend's parts that need no display: meshes, the font and its layout, pictures, the letterbox,
// the pointer working the UI, and the render components' own logic.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "backend/sdl/font.h"
#include "backend/sdl/mesh.h"
#include "backend/sdl/pixmap.h"
#include "backend/sdl/renderer.h"
#include "backend/sdl/scaled_capture.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/pointer.h"
#include "platform/services/render.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace {

using namespace tr;
using namespace tr::sdl;

// A set TILT_WINDOW_TEST_DATA wins over the source tree's folder, even when it is set to an empty
// string, since only a null result falls back. The worlds of the pointer and camera tests are
// built on the folder returned here.
std::string dataDir() {
    const char* d = std::getenv("TILT_WINDOW_TEST_DATA");
    return d ? d : TILT_SOURCE_DIR "/tests/window/data";
}

// ---- meshes ----

struct ShapeCase {
    MeshShape shape;
    glm::vec3 lo, hi; // the promised bounds
    bool convex;
};

// Each shape is built once and checked in three steps: its triangle list is well formed, its
// vertices reach the bounds of the table exactly, and each triangle faces the way its normals say.
// A new shape needs its own row here, because the loop runs over this table and not over the
// enumeration.
TEST(Mesh, EveryShapeHasItsPromisedSizeAndFacesOutward) {
    const ShapeCase cases[] = {
        {MeshShape::Box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Sphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Cylinder, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Capsule, {-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}, true},
        {MeshShape::Plane, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, false},
        {MeshShape::Cone, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Torus, {-0.5f, -0.15f, -0.5f}, {0.5f, 0.15f, 0.5f}, false},
        {MeshShape::Diamond, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Wedge, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {MeshShape::Quad, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(meshShapeName(c.shape)));
        const MeshData m = buildMesh(c.shape);
        ASSERT_FALSE(m.indices.empty());
        ASSERT_EQ(m.indices.size() % 3, 0u);
        // The bounds start inside out, so the first vertex replaces both of them. The centre can
        // stay at the origin because the promised bounds in the table are symmetric about it.
        glm::vec3 lo(1e9f), hi(-1e9f), centre(0);
        for (const auto& v : m.vertices) {
            lo = glm::min(lo, v.position);
            hi = glm::max(hi, v.position);
            EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
        }
        // Nearness is asked on both sides, so a mesh that is too small fails as surely as one that
        // sticks out. The flat shapes pass with 0 for both bounds on their thin axis.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], c.lo[k], 1e-4f);
            EXPECT_NEAR(hi[k], c.hi[k], 1e-4f);
        }
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            ASSERT_LT(m.indices[i + 2], m.vertices.size());
            const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                         &d = m.vertices[m.indices[i + 2]];
            // The cross product of two edges is perpendicular to the triangle, and its sign
            // follows the order of the indices. The strict comparison below also rejects a
            // triangle without area, whose cross product is zero.
            const glm::vec3 face = glm::cross(b.position - a.position, d.position - a.position);
            // The winding agrees with the normals, and on a convex shape both point away from the middle.
            EXPECT_GT(glm::dot(face, a.normal + b.normal + d.normal), 0);
            // On a torus the faces around the hole look towards the middle, so it cannot be held
            // to this rule. The small negative limit leaves room for float rounding.
            if (c.convex) {
                EXPECT_GE(glm::dot(face, (a.position + b.position + d.position) / 3.0f - centre), -1e-6f);
            }
        }
    }
}

// The last argument cuts the box along z. One slice gives 6 faces of 2 triangles, 36 indices; 16
// slices give 4 * 16 + 2 = 66 quads of 6 indices, 396 in all.
TEST(Mesh, SlicesCutABoxAlongItsLengthOnly) {
    const MeshData one = buildMesh(MeshShape::Box, 20, 1);
    const MeshData many = buildMesh(MeshShape::Box, 20, 16);
    EXPECT_EQ(one.indices.size(), 36u);
    // Four side faces of 16 slices, two end faces whole: (4 * 16 + 2) quads.
    EXPECT_EQ(many.indices.size(), (4u * 16 + 2) * 6);
    // Vertices of neighbouring faces share a z but may differ in the last bits, so z is rounded to
    // a thousandth before it is counted. Even slices of a box of length 1 lie 0.0625 apart, far
    // more than the rounding can merge. 16 slices have 17 borders, both ends included.
    std::set<float> zs;
    for (const auto& v : many.vertices)
        zs.insert(std::round(v.position.z * 1000) / 1000);
    EXPECT_EQ(zs.size(), 17u);
}

// ---- the font ----

class FontTest : public ::testing::Test {
  protected:
    // The font is loaded once and shared by the tests of this fixture, so they must treat it as
    // read-only. It is loaded without a character list, unlike in the coverage tests below.
    static void SetUpTestSuite() {
        font_ = new Font;
        std::string e;
        ASSERT_TRUE(font_->load(Font::defaultPath(), e)) << e;
    }
    static void TearDownTestSuite() { delete font_; }
    static inline Font* font_ = nullptr;
};

TEST_F(FontTest, MeasuresAndWrapsText) {
    const Font& f = *font_;
    EXPECT_GT(f.width("WWW", 32), f.width("iii", 32));
    EXPECT_NEAR(f.width("Score", 64), 2 * f.width("Score", 32), 1e-3f);
    struct Case {
        const char* text;
        float maxWidth; // in widths of "abc" at 32 px
        std::vector<std::string> lines;
    };
    // A maximum width of 0 means no limit, so only newlines break the text there. At 2.6 units two
    // words and the space between them fit and a third does not; at 1.2 units one word fits. An
    // empty text still yields one empty line, and so does the gap between two newlines.
    const Case cases[] = {
        {"", 0, {""}},
        {"one line", 0, {"one line"}},
        {"two\nlines", 0, {"two", "lines"}},
        {"abc abc abc", 2.6f, {"abc abc", "abc"}},
        {"abc abc abc", 1.2f, {"abc", "abc", "abc"}},
        {"abcabcabc abc", 1.2f, {"abcabcabc", "abc"}}, // a word wider than the line stays whole
        {"abc\n\nabc", 5, {"abc", "", "abc"}},
    };
    // The limits are multiples of a measured word, so the table holds without knowing the font's
    // actual glyph widths.
    const float unit = f.width("abc", 32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const auto lines = f.wrap(text, 32, c.maxWidth * unit);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // A line is a half-open range of byte offsets into the text, not a copy of it. The
            // space or newline at a break belongs to neither line, and the width checked next
            // leaves it out too.
            EXPECT_EQ(text.substr(lines[i].begin, lines[i].end - lines[i].begin), c.lines[i]);
            EXPECT_NEAR(lines[i].width, f.width(c.lines[i], 32), 1e-3f);
        }
    }
}

TEST_F(FontTest, DecodesUtf8AndDrawsWhatItLacksAsAQuestionMark) {
    struct Case {
        std::string text;
        std::vector<uint32_t> codepoints;
    };
    // Malformed input costs one U+FFFD for each bad sequence, and decoding resumes at the first
    // byte that did not belong to it. In E2 28 A1 the lead byte wants a continuation, 28 is none,
    // so the result is U+FFFD, then the bracket, then U+FFFD for the stray A1. The last text is
    // split into two literals because the letter a would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},              // é
        {"\xE2\x80\xA6", {0x2026}},              // …
        {"\xF0\x9F\x98\x80", {0x1F600}},         // four bytes
        {"\xC3", {0xFFFD}},                      // cut short
        {"\xE2\x28\xA1", {0xFFFD, '(', 0xFFFD}}, // a bad continuation byte
        {"\xFF"
         "a",
         {0xFFFD, 'a'}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got;
        // The loop has no step of its own: nextCodepoint moves the index past what it read. It has
        // to consume at least one byte even of bad input, or this would not end.
        for (size_t i = 0; i < c.text.size();)
            got.push_back(Font::nextCodepoint(c.text, i));
        EXPECT_EQ(got, c.codepoints);
    }
    // The addresses are compared, not the contents: characters without a glyph must share a single
    // fallback object. The next check ties that fallback to the question mark by its advance.
    EXPECT_EQ(&font_->glyph(0x1F600), &font_->glyph(0x4E00)) << "both missing, both the fallback";
    EXPECT_FLOAT_EQ(font_->glyph(0x1F600).advance, font_->glyph('?').advance);
    EXPECT_GT(font_->glyph(0xE9).advance, 0);
}

TEST(FontLoad, AMissingOrBadFileIsNamed) {
    Font f;
    std::string e;
    EXPECT_FALSE(f.load("/nonexistent/font.ttf", e));
    EXPECT_NE(e.find("/nonexistent/font.ttf"), std::string::npos);
    // The stream is a temporary in a block of its own, so the text is flushed and the file closed
    // before load() opens it.
    const std::string bad = (std::filesystem::path(::testing::TempDir()) / "not_a_font.ttf").string();
    { std::ofstream(bad) << "hello"; }
    EXPECT_FALSE(f.load(bad, e));
    EXPECT_NE(e.find("not a TrueType font"), std::string::npos);
    // Two failed loads on the same object must leave it reporting that nothing is loaded.
    EXPECT_FALSE(f.loaded());
}

// Every character of every phrase table and of every scene text, read from the shipped files here, must be in
// the atlas the window bakes from the same assets, and so in the font file.
TEST(FontCoverage, EveryPhraseAndSceneTextIsInTheAtlas) {
    namespace fs = std::filesystem;
    const std::string assets = TILT_SOURCE_DIR "/assets";
    Font font;
    std::string e;
    // The character list passed in comes from Font::characters(), while the texts below are
    // gathered by separate code. A phrase or text field which that function overlooks therefore
    // shows up as a missing glyph.
    ASSERT_TRUE(font.load(Font::defaultPath(), Font::characters(assets), e)) << e;
    std::vector<std::pair<std::string, std::string>> texts; // where, what
    for (const auto& entry : fs::directory_iterator(assets + "/phrases")) {
        std::ifstream in(entry.path());
        const auto table = nlohmann::json::parse(in);
        for (const auto& [name, text] : table.at("phrases").items())
            texts.emplace_back(entry.path().filename().string() + " \"" + name + "\"",
                               text.get<std::string>());
    }
    // At least 600 phrases must have been read, otherwise a moved or nearly empty folder would let
    // the loops below pass with little to check.
    ASSERT_GE(texts.size(), 6u * 100u);
    for (const char* folder : {"/scenes", "/templates"})
        for (const auto& entry : fs::directory_iterator(assets + folder)) {
            std::ifstream in(entry.path());
            const auto doc = nlohmann::json::parse(in);
            // The document is walked with an explicit stack, as text fields may sit at any depth.
            // The stack holds pointers into the parsed document, which stays alive and unchanged
            // until the walk ends. The order of the visit does not matter.
            std::vector<const nlohmann::json*> stack{&doc};
            while (!stack.empty()) {
                const nlohmann::json& node = *stack.back();
                stack.pop_back();
                // The key alone is not enough: a text field holding something other than a string
                // is not collected, though its children are still visited below.
                if (node.is_object() && node.contains("text") && node["text"].is_string())
                    texts.emplace_back(entry.path().filename().string(), node["text"].get<std::string>());
                if (node.is_structured())
                    for (const auto& child : node)
                        stack.push_back(&child);
            }
        }
    size_t cyrillic = 0;
    for (const auto& [where, text] : texts)
        for (size_t i = 0; i < text.size();) {
            const uint32_t c = Font::nextCodepoint(text, i);
            // A newline is a line break for the layout and needs no glyph.
            if (c == '\n') continue;
            // U+0400 to U+04FF is the Cyrillic block. The count proves that texts in that script
            // really went through the check above.
            cyrillic += c >= 0x400 && c < 0x500;
            EXPECT_TRUE(font.has(c)) << where << ": U+" << std::hex << c << " is not in the atlas";
        }
    EXPECT_GT(cyrillic, 0u) << "the Russian table was not read";
    EXPECT_TRUE(font.lacking().empty());
}

TEST(FontCoverage, CharactersComeFromTheTablesAndScenesAndTheFileDecidesWhatIsDrawn) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time from writing into, or
    // deleting, each other's folder.
    const fs::path dir = fs::path(::testing::TempDir()) / ("tilt_font_assets_" + std::to_string(::getpid()));
    fs::create_directories(dir / "phrases");
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "phrases" / "Greek.json") << R"({"language": "Greek", "phrases": {"Play": "Παίξε"}})";
    // A file that does not parse must be passed over without losing the characters of the other
    // files.
    std::ofstream(dir / "phrases" / "Broken.json") << "{ not json";
    std::ofstream(dir / "scenes" / "s.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "Text", "text": "Ж 漢"}], "tag": "Ω"}]})";
    const auto chars = Font::characters(dir.string());
    fs::remove_all(dir);
    // The binary search relies on Font::characters() returning its list sorted in ascending order.
    const auto in = [&](uint32_t c) { return std::binary_search(chars.begin(), chars.end(), c); };
    EXPECT_TRUE(in(0x3A0) && in(0x3AF)) << "a phrase's letters";
    EXPECT_TRUE(in(0x416) && in(0x6F22)) << "a scene text's letters";
    // U+03A9 is the letter in the object's tag. It appears in no phrase and no text field, so
    // collecting each string of a scene would fail here.
    EXPECT_FALSE(in(0x3A9)) << "a value that is no text";
    EXPECT_TRUE(in('A') && in(0xE9)) << "the base characters";

    Font font;
    std::string e;
    ASSERT_TRUE(font.load(Font::defaultPath(), chars, e)) << e;
    EXPECT_TRUE(font.has(0x416));
    // DejaVu has no CJK: the character is reported and drawn as the question mark.
    EXPECT_FALSE(font.has(0x6F22));
    // Equality with a list of one also shows that each of the other requested characters, the base
    // ones included, was found in the font file.
    EXPECT_EQ(font.lacking(), std::vector<uint32_t>{0x6F22});
    EXPECT_EQ(&font.glyph(0x6F22), &font.glyph(0x1F600));
}

// ---- pictures ----

// The pictures tools/gen_sprites writes into assets/sprites/, as the renderer loads them.
Pixmap assetPicture(std::string_view name) {
    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value. After a failed load the caller still receives a picture, so the tests go on to check
    // its size themselves.
    Pixmap p;
    std::string e;
    EXPECT_TRUE(loadPng(TILT_SOURCE_DIR "/assets/sprites/" + std::string(name) + ".png", p, e)) << e;
    return p;
}

TEST(Pixmap, GeneratedTexturesAndSpritesAreInTheAssets) {
    for (const char* name : {"checker", "stripes", "planks", "stone", "water", "lava", "grass"}) {
        SCOPED_TRACE(name);
        const Pixmap p = assetPicture(name);
        ASSERT_EQ(p.width * p.height * 4, static_cast<int>(p.rgba.size()));
        ASSERT_GT(p.width, 0);
        // Pixels are four bytes, red, green, blue and alpha, so starting at 3 and stepping by 4
        // visits the alpha values only.
        for (size_t i = 3; i < p.rgba.size(); i += 4)
            ASSERT_EQ(p.rgba[i], 255) << "a surface texture is opaque";
    }
    // White shapes on transparent: the Image colour tints them.
    for (const char* name :
         {"circle",      "ring",  "rounded", "coin",     "star",      "heart",    "diamond",    "shield",
          "magnet",      "play",  "pause",   "sound_on", "sound_off", "arrow_up", "arrow_down", "arrow_left",
          "arrow_right", "close", "check",   "settings", "home",      "retry",    "bolt"}) {
        SCOPED_TRACE(name);
        const Pixmap p = assetPicture(name);
        ASSERT_EQ(p.width * p.height * 4, static_cast<int>(p.rgba.size()));
        // Texels with an alpha from 5 to 250 count for neither side, which leaves the softened
        // edges of a shape out of both totals.
        int opaque = 0, clear = 0;
        for (size_t i = 3; i < p.rgba.size(); i += 4) {
            opaque += p.rgba[i] > 250;
            clear += p.rgba[i] < 5;
        }
        EXPECT_GT(opaque, 500) << "something is drawn";
        EXPECT_GT(clear, 500) << "around a shape";
    }
    const Pixmap circle = assetPicture("circle");
    // The width is asserted first because the index below has it built in: row 64, column 64 is
    // pixel 64 * 128 + 64 = 8256, and its alpha is byte 33027. The check after it reads the alpha
    // of the top-left corner.
    ASSERT_EQ(circle.width, 128);
    EXPECT_EQ(circle.rgba[(64 * 128 + 64) * 4 + 3], 255);
    EXPECT_EQ(circle.rgba[3], 0);
    Pixmap none;
    std::string e;
    EXPECT_FALSE(loadPng(TILT_SOURCE_DIR "/assets/sprites/marble.png", none, e));
}

TEST(Pixmap, PngFilesRoundTripAndBadOnesAreNamed) {
    const Pixmap p = assetPicture("star");
    const std::string path = (std::filesystem::path(::testing::TempDir()) / "star.png").string();
    std::string e;
    ASSERT_TRUE(savePng(path, p, e)) << e;
    Pixmap back;
    ASSERT_TRUE(loadPng(path, back, e)) << e;
    EXPECT_EQ(back.width, p.width);
    // The bytes must match exactly, so saving may not alter the colour of transparent texels
    // either.
    EXPECT_EQ(back.rgba, p.rgba);
    EXPECT_FALSE(loadPng("/nonexistent/x.png", back, e));
    EXPECT_NE(e.find("/nonexistent/x.png"), std::string::npos);
    EXPECT_FALSE(savePng("/nonexistent/dir/x.png", p, e));
    EXPECT_NE(e.find("/nonexistent/dir/x.png"), std::string::npos);
}

TEST(Pixmap, EachMipLevelHalvesAndSeeThroughTexelsLendNoColour) {
    const auto filled = [](int w, int h, std::array<uint8_t, 4> c) {
        Pixmap p{w, h, {}};
        for (int i = 0; i < w * h; ++i)
            p.rgba.insert(p.rgba.end(), c.begin(), c.end());
        return p;
    };
    struct Case {
        int w, h, halfW, halfH;
    };
    // Odd sizes round down, 5 x 3 to 2 x 1, and a side of 1 stays 1 instead of vanishing, so 1 x 4
    // becomes 1 x 2.
    for (const Case c : {Case{128, 128, 64, 64}, Case{5, 3, 2, 1}, Case{1, 4, 1, 2}, Case{1, 1, 1, 1}}) {
        for (const bool repeat : {false, true}) {
            const Pixmap half = halved(filled(c.w, c.h, {10, 200, 30, 255}), repeat);
            EXPECT_EQ(half.width, c.halfW) << c.w << "x" << c.h;
            EXPECT_EQ(half.height, c.halfH) << c.w << "x" << c.h;
            // Averaging equal texels must give back the very same bytes, whether or not the
            // picture repeats. A rounding error of one step would add up over a chain of levels.
            EXPECT_EQ(half.rgba, filled(c.halfW, c.halfH, {10, 200, 30, 255}).rgba) << c.w << "x" << c.h;
        }
    }
    // One opaque red texel among three clear black ones: a quarter covered, and red where it is.
    Pixmap corner = filled(2, 2, {0, 0, 0, 0});
    corner.rgba[0] = corner.rgba[3] = 255;
    const Pixmap one = halved(corner, false);
    ASSERT_EQ(one.rgba.size(), 4u);
    // Alpha is the plain mean, 255 / 4 = 63.75, hence 64. Colour is weighted by alpha: a plain
    // mean would darken red to 64 as well, while the weighted one keeps it near 255.
    EXPECT_GE(one.rgba[0], 250);
    EXPECT_LE(one.rgba[1], 2);
    EXPECT_NEAR(one.rgba[3], 64, 1);
}

// ---- the letterbox ----

TEST(Letterbox, TheReferenceScreenIsScaledAndCentred) {
    struct Case {
        int w, h;
        float scale, x, y;
    };
    // The smaller of the two ratios decides. For 1080 x 1080 they are 1080 / 720 = 1.5 and 1080 /
    // 1280 = 0.84375; the picture is then 607.5 wide, which leaves (1080 - 607.5) / 2 = 236.25 on
    // each side.
    const Case cases[] = {
        {720, 1280, 1, 0, 0},    // exact
        {1440, 1280, 1, 360, 0}, // too wide: bars left and right
        {720, 1600, 1, 0, 160},  // too tall: bars above and below
        {360, 640, 0.5f, 0, 0},  // half size
        {1080, 1080, 0.84375f, 236.25f, 0},
    };
    for (const auto& c : cases) {
        const Letterbox l = Letterbox::fit(c.w, c.h);
        EXPECT_FLOAT_EQ(l.scale, c.scale);
        EXPECT_FLOAT_EQ(l.x, c.x);
        EXPECT_FLOAT_EQ(l.y, c.y);
        // The top-left of the picture is the reference screen's top-left; its bottom-right is (720, 0).
        EXPECT_NEAR(l.toReference(c.x, c.y).x, 0, 1e-3);
        EXPECT_NEAR(l.toReference(c.x, c.y).y, 1280, 1e-3);
        const glm::vec2 br = l.toReference(c.x + 720 * c.scale, c.y + 1280 * c.scale);
        EXPECT_NEAR(br.x, 720, 1e-3);
        EXPECT_NEAR(br.y, 0, 1e-3);
    }
    // The result is not clamped to the screen: with a bar of 360 and a scale of 1, x = 100 maps to
    // -260.
    EXPECT_LT(Letterbox::fit(1440, 1280).toReference(100, 10).x, 0) << "a point in a bar is off the screen";
}

// ---- the world is not drawn under opaque strips along the edges ----

TEST(CoveredRows, OnlyStripsReachingAnEdgeThroughEachOtherCount) {
    using Strips = std::vector<std::pair<float, float>>;
    struct Case {
        const char* name;
        Strips strips;
        float bottom, top;
    };
    // Strips are pairs of lower and upper row, and their order must not matter: in the stacked
    // case one pass in the listed order would stop at 110 instead of 300. A gap of 1.5 rows ends
    // the growth, one of 0.4 is bridged. Where strips from both edges meet, the bottom takes all
    // 1280 rows and the top reports 0, so the sum stays within the screen.
    const Case cases[] = {
        {"none", {}, 0, 0},
        {"a banner at the bottom", {{0, 110}}, 110, 0},
        {"a bar at the top", {{1180, 1280}}, 0, 100},
        {"both edges", {{1180, 1280}, {0, 110}}, 110, 100},
        {"a strip in the middle covers nothing", {{500, 600}}, 0, 0},
        {"stacked strips, listed away from the edge first", {{200, 300}, {110, 200}, {0, 110}}, 300, 0},
        {"overlapping strips", {{0, 80}, {60, 150}}, 150, 0},
        {"a gap of a row stops the growth", {{0, 100}, {101.5f, 200}}, 100, 0},
        {"less than half a row apart still touch", {{0, 100}, {100.4f, 200}}, 200, 0},
        {"one strip over the whole screen", {{0, 1280}}, 1280, 0},
        {"strips from both edges that meet", {{0, 700}, {600, 1280}}, 1280, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoveredRows got = coveredRowsOf(c.strips, 1280);
        EXPECT_FLOAT_EQ(got.bottom, c.bottom);
        EXPECT_FLOAT_EQ(got.top, c.top);
        EXPECT_LE(got.bottom + got.top, 1280) << "no row is counted twice";
    }
}

// ---- screenshots larger than the window ----

TEST(ScaledCapture, SixTimesTheWindowOrTheLargestTargetOfItsShapeThatTheLimitsAllow) {
    struct Case {
        const char* name;
        int width, height, scale, maxWidth, maxHeight;
        CaptureSize want;
    };
    // When the wanted size breaks a limit, both sides shrink by the same factor and fractions are
    // dropped: a height of 7679 gives a width of 7679 * 720 / 1280 = 4319.4, so 4319. With limits
    // of 640 the result is smaller than the window itself. The reduced flag tells of a missed
    // scale, so scale 1 that fits leaves it false.
    const Case cases[] = {
        {"fits", 720, 1280, 6, 16384, 16384, {4320, 7680, false}},
        {"exactly at the limits", 720, 1280, 6, 4320, 7680, {4320, 7680, false}},
        {"one pixel short in height", 720, 1280, 6, 16384, 7679, {4319, 7679, true}},
        {"height limited", 720, 1280, 6, 8192, 4096, {2304, 4096, true}},
        {"width limited", 1280, 720, 6, 4096, 16384, {4096, 2304, true}},
        {"limits below the window", 720, 1280, 6, 640, 640, {360, 640, true}},
        {"scale 1", 720, 1280, 1, 4096, 4096, {720, 1280, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureSize got = captureSize(c.width, c.height, c.scale, c.maxWidth, c.maxHeight);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.reduced, c.want.reduced);
        EXPECT_LE(got.width, c.maxWidth);
        EXPECT_LE(got.height, c.maxHeight);
    }
}

// ---- the pointer ----

class PointerTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can look up objects
    // of the scene without checking that it loaded.
    void SetUp() override {
        std::string e;
        ASSERT_TRUE(world.loadScene("widgets", e)) << e;
        world.frame(1.0 / 60);
    }
    // The probe's type is not declared here, so its counter is read through reflection by name.
    // The class must be registered in this executable and present in the scene, as the results are
    // used without a null check. The count runs on through a test and is not reset by reading it.
    int clicks() {
        const auto* cls = reflection::find("WindowProbe");
        Component* probe = world.findComponent(*cls);
        return static_cast<int>(cls->field("clicks")->get(*probe).i);
    }
    // Members are built in this order and destroyed in reverse, so the input exists before the
    // world does and outlives it.
    Input input; // the scene's probe reads it
    World world{dataDir()};
    Pointer pointer;
};

TEST_F(PointerTest, AButtonIsClickedWhenTheFingerLiftsOverIt) {
    struct Case {
        const char* what;
        glm::vec2 down, up;
        int clicks;
    };
    const Case cases[] = {
        {"tap", {360, 200}, {360, 200}, 1},
        {"slide off and lift elsewhere", {360, 200}, {360, 330}, 0},
        {"down beside it", {100, 200}, {360, 200}, 0},
        {"wander inside it", {300, 180}, {420, 220}, 1},
    };
    // The probe's count carries over from row to row, so the expected value is a running total: 1,
    // 1, 1, 2.
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pointer.down(world, c.down);
        // The pointer passes through the midpoint on its way, so each row includes a move between
        // press and lift.
        pointer.move(world, (c.down + c.up) / 2.0f);
        pointer.up(world, c.up);
        expected += c.clicks;
        EXPECT_EQ(clicks(), expected);
    }
    // While held over the button it is the held one; cancelled, nothing is clicked.
    pointer.down(world, {360, 200});
    EXPECT_EQ(pointer.heldButton(), world.find("Canvas/Ok")->get<Button>());
    pointer.move(world, {360, 400});
    EXPECT_EQ(pointer.heldButton(), nullptr);
    // The finger returns to the button before the cancel, so the missing click is due to the
    // cancel and not to the place where it lifts.
    pointer.move(world, {360, 200});
    pointer.cancel();
    pointer.up(world, {360, 200});
    EXPECT_EQ(clicks(), expected);
}

TEST_F(PointerTest, WhatCoversAButtonOrGreysItOutTakesTheTap) {
    world.find("Canvas/Cover")->setActive(true);
    pointer.down(world, {360, 200});
    pointer.up(world, {360, 200});
    EXPECT_EQ(clicks(), 0);
    world.find("Canvas/Cover")->setActive(false);
    // The flag is set on the Canvas and not on the button, so the button has to heed the groups
    // above it.
    world.find("Canvas")->get<CanvasGroup>()->interactable = false;
    pointer.down(world, {360, 200});
    pointer.up(world, {360, 200});
    EXPECT_EQ(clicks(), 0);
    // The same tap now works, which shows that the two zeros above came from the cover and the
    // group and not from a wrong position. The total is 1, so the blocked taps were not kept for
    // later.
    world.find("Canvas")->get<CanvasGroup>()->interactable = true;
    pointer.down(world, {360, 200});
    pointer.up(world, {360, 200});
    EXPECT_EQ(clicks(), 1);
}

TEST_F(PointerTest, TogglesFlipOnATapAndSlidersFollowTheFinger) {
    auto* toggle = world.find("Canvas/Music")->get<Toggle>();
    pointer.down(world, {360, 400});
    pointer.up(world, {360, 400});
    EXPECT_TRUE(toggle->isOn);
    pointer.down(world, {360, 400});
    pointer.up(world, {360, 600}); // lifted off it
    EXPECT_TRUE(toggle->isOn);
    auto* slider = world.find("Canvas/Volume")->get<Slider>();
    // Pressing is enough to set the value, before any move. From 0 at x = 160 to 7.5 at x = 460 is
    // 0.025 a pixel, which puts the maximum of 10 at x = 560; x = 900 is held at that maximum. The
    // drift of 20 in y has no effect.
    pointer.down(world, {160, 500}); // its left end
    EXPECT_FLOAT_EQ(slider->value, 0);
    pointer.move(world, {460, 520});
    EXPECT_FLOAT_EQ(slider->value, 7.5f);
    pointer.move(world, {900, 500}); // beyond its right end
    pointer.up(world, {900, 500});
    EXPECT_FLOAT_EQ(slider->value, 10);
}

TEST_F(PointerTest, ADragInAScrollViewScrollsAndPressesNothing) {
    auto* view = world.find("Canvas/List")->get<ScrollView>();
    // The content is laid out first, so that both the starting scroll position and the item's
    // rectangle read below are settled.
    view->placeContent();
    const float before = view->verticalNormalizedPosition;
    // The press point comes from the item's current rectangle, so the drag begins on the item
    // wherever the layout has put it. The list must then take the gesture over, and the lift must
    // not count as a click.
    const glm::vec2 item = {360, ui::screenRect(*world.find("Canvas/List/Content/Item")).y + 50};
    pointer.down(world, item);
    pointer.move(world, item + glm::vec2(0, 200)); // up: towards the lower part of the list
    pointer.up(world, item + glm::vec2(0, 200));
    EXPECT_NE(static_cast<float>(view->verticalNormalizedPosition), before);
    EXPECT_EQ(clicks(), 0);
}

// ---- the render components ----

TEST(RenderComponents, MeshNamesFlickerAndTheFollowingCamera) {
    // Each number is turned into a name and back, which needs the enumeration to run from 0
    // without gaps up to kMeshShapeCount.
    for (int i = 0; i < kMeshShapeCount; ++i) {
        MeshShape s{};
        ASSERT_TRUE(meshShapeByName(meshShapeName(static_cast<MeshShape>(i)), s));
        EXPECT_EQ(static_cast<int>(s), i);
    }
    MeshShape s{};
    EXPECT_FALSE(meshShapeByName("teapot", s));
    MeshRenderer r;
    r.mesh = "teapot";
    // A renderer with an unknown mesh name falls back to the box instead of failing.
    EXPECT_EQ(r.shape(), MeshShape::Box);

    // Without flicker the factors must be exactly 1, not merely close, so that a steady object
    // keeps its look at any time.
    EXPECT_EQ(MeshRenderer::flickerAt(0, 1.5, 3), glm::vec2(1, 1));
    // The starting values lie outside the band checked below, so the first sample replaces both.
    // The loop then covers ten seconds in steps of a hundredth.
    float lo = 9, hi = 0;
    for (double t = 0; t < 10; t += 0.01) {
        const glm::vec2 f = MeshRenderer::flickerAt(1, t, 3);
        lo = std::min(lo, f.x);
        hi = std::max(hi, f.x);
    }
    EXPECT_GT(hi - lo, 0.3f) << "it wavers";
    EXPECT_GE(lo, 0.65f);
    EXPECT_LE(hi, 1.35f);
    EXPECT_NE(MeshRenderer::flickerAt(1, 2.0, 1), MeshRenderer::flickerAt(1, 2.0, 40)) << "fires out of step";

    Camera cam;
    cam.offset = {0, 3, -6};
    cam.lookAt = {0, 0, 8};
    glm::vec3 pos, focus;
    // With followX at 1 the camera sits at target plus offset, (2, 1, 0) + (0, 3, -6) = (2, 4,
    // -6), and the focus at target plus lookAt, (2, 1, 8). At 0 it keeps the x of the position
    // passed in, which is 0; at 0.5 it lands halfway, at 1.
    cam.followX = 1;
    cam.placeFor({2, 1, 0}, {0, 4, -6}, pos, focus);
    EXPECT_EQ(pos, glm::vec3(2, 4, -6));
    EXPECT_EQ(focus, glm::vec3(2, 1, 8));
    cam.followX = 0; // stays where it was sideways
    cam.placeFor({2, 1, 0}, {0, 4, -6}, pos, focus);
    EXPECT_EQ(pos, glm::vec3(0, 4, -6));
    cam.followX = 0.5f;
    cam.placeFor({2, 1, 0}, {0, 4, -6}, pos, focus);
    EXPECT_EQ(pos.x, 1);
}

TEST(RenderComponents, ACameraWithATargetLooksAtItAlongItsForwardAxis) {
    Input input;
    World world(dataDir());
    std::string e;
    ASSERT_TRUE(world.loadScene("run", e)) << e;
    world.frame(1.0 / 60);
    const GameObject* cam = world.find("Camera");
    const GameObject* runner = world.find("Runner");
    // One frame must be enough to bring the camera all the way to its place behind the runner.
    EXPECT_NEAR(glm::distance(cam->position(), runner->position() + glm::vec3(0, 3.5f, -6)), 0, 1e-4);
    const glm::vec3 forward = cam->rotation() * glm::vec3(0, 0, 1);
    const glm::vec3 want = glm::normalize(runner->position() + glm::vec3(0, 0.5f, 8) - cam->position());
    // Both vectors have length 1, so their dot product is the cosine of the angle between them. A
    // tolerance of 1e-5 allows about a quarter of a degree.
    EXPECT_NEAR(glm::dot(forward, want), 1, 1e-5);
}

} // namespace
