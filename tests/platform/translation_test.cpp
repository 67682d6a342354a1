// Phrase tables: switching languages, missing phrases, unknown languages and bad table files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/services/translation.h"
#include "platform/core/world.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

// The world member is built before SetUp runs, so reload() happens with a world already in place.
// translation() hands every test the same service, and the reload keeps a language picked in one
// test from carrying into the next.
class TranslationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log::setEcho(false);
        translation().reload();
    }
    void TearDown() override { log::setEcho(true); }
    World world{TILT_SOURCE_DIR "/tests/data"};
};

TEST_F(TranslationTest, SwitchesLanguageAndTranslates) {
    // The comparison covers order as well as content: English has to come before Spanish.
    EXPECT_EQ(translation().languages(), (std::vector<std::string>{"English", "Spanish"}));
    EXPECT_EQ(translation().currentLanguage(), "English") << "English is the starting language";
    std::string text;
    ASSERT_TRUE(translation().translate("Game Over", text));
    EXPECT_EQ(text, "Game Over");

    ASSERT_TRUE(translation().setLanguage("Spanish"));
    EXPECT_EQ(translation().currentLanguage(), "Spanish");
    ASSERT_TRUE(translation().translate("Play", text));
    EXPECT_EQ(text, "Jugar");
    ASSERT_TRUE(translation().translate("Score", text));
    EXPECT_EQ(text, "Puntuación");
}

TEST_F(TranslationTest, MissingPhraseLeavesTheTextUnchanged) {
    ASSERT_TRUE(translation().setLanguage("Spanish"));
    std::string text = "Life Time Stats";
    EXPECT_FALSE(translation().translate("Life Time Stats", text)) << "only the English table has it";
    EXPECT_EQ(text, "Life Time Stats");
    // This differs from the known phrase "Play" only in case. text still holds the earlier string,
    // so a failed lookup that cleared or overwrote its output would show in the next check.
    EXPECT_FALSE(translation().translate("play", text)) << "phrase names are exact";
    EXPECT_EQ(text, "Life Time Stats");
}

TEST_F(TranslationTest, UnknownLanguageIsRefused) {
    ASSERT_TRUE(translation().setLanguage("Spanish"));
    // Created after the successful switch, so it holds only what the refused calls log.
    LogCapture log;
    // An unknown name, a known one in the wrong case, and an empty one. Each must leave Spanish
    // selected and be quoted in the log exactly as given.
    for (const char* name : {"Klingon", "spanish", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(translation().setLanguage(name));
        EXPECT_EQ(translation().currentLanguage(), "Spanish");
        EXPECT_TRUE(log.contains("Unknown language \"" + std::string(name) + "\""));
    }
    // A stored name of ten megabytes, or one with control bytes, gives a short line that shows it escaped.
    log.clear();
    // Four bytes of terminal escape sequence plus 10 << 20 = 10485760 letters, 10485764 bytes in
    // all. The log line has to state that full count although it prints only the start.
    const std::string huge = "\x1b[2J" + std::string(10 << 20, 'x');
    EXPECT_FALSE(translation().setLanguage(huge));
    // ASSERT rather than EXPECT, because the checks below index the first line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_LT(log.lines()[0].text.size(), 500u);
    // The escape byte must appear as the four visible characters \x1b, not as the raw byte.
    EXPECT_NE(log.lines()[0].text.find("\"\\x1b[2Jxxx"), std::string::npos)
        << log.lines()[0].text.substr(0, 80);
    EXPECT_NE(log.lines()[0].text.find("(cut, " + std::to_string(huge.size()) + " bytes in all)"),
              std::string::npos);
    // After every refusal the Spanish table still answers, so the refused calls dropped neither
    // the choice nor the phrases.
    std::string text;
    ASSERT_TRUE(translation().translate("Back", text));
    EXPECT_EQ(text, "Atrás");
}

// A scratch assets folder with phrase files of our choosing.
class PhraseFolder {
  public:
    // Must be constructed inside a running test: current_test_info() is null elsewhere. The test's
    // name in the path keeps tests from sharing a folder, and remove_all clears what an aborted
    // run left behind.
    PhraseFolder() {
        root_ = fs::temp_directory_path() /
                ("tilt_phrases_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "phrases");
    }
    ~PhraseFolder() { fs::remove_all(root_); }
    void write(const std::string& file, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a World reads it.
        std::ofstream(root_ / "phrases" / file) << text;
    }
    std::string dir() const { return root_.string(); }

  private:
    fs::path root_;
};

TEST_F(TranslationTest, BadTableFilesAreReportedAndLeftOut) {
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"broken.json", R"({"language": "Broken", "phrases": {)", "not valid JSON"},
        {"list.json", R"(["Play"])", "must be a JSON object"},
        {"noname.json", R"({"phrases": {"Play": "Spielen"}})", "\"language\" must be a non-empty string"},
        {"number.json", R"({"language": "German", "phrases": {"Play": 3}})",
         "phrase \"Play\" must be a string"},
        {"extra.json", R"({"language": "Dutch", "phrases": {}, "font": "x"})", "unknown key \"font\""},
        {"twice.json", R"({"language": "French", "phrases": {"Play": "Encore"}})",
         "already given by another"},
    };
    PhraseFolder folder;
    // By name and by writing order this comes before twice.json, which gives French again with
    // another word for "Play".
    folder.write("fr.json", R"({"language": "French", "phrases": {"Play": "Jouer"}})");
    folder.write("notes.txt", "not a table");
    for (const Case& c : cases)
        folder.write(c.file, c.text);
    // Declared after folder, so it is destroyed first and the files outlive the world that reads
    // them.
    World w{folder.dir()};
    LogCapture log;
    // The tables are read on this first use, after the capture has started, which is how the load
    // errors end up in log.
    EXPECT_EQ(translation().languages(), (std::vector<std::string>{"French"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bool found = false;
        // File name and reason must stand in the same line; two separate lines would not tell
        // which file has which problem.
        for (const LogLine& line : log.lines())
            found = found || (line.text.find(c.file) != std::string::npos &&
                              line.text.find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << "no error naming the file and saying: " << c.message;
    }
    EXPECT_EQ(translation().currentLanguage(), "French") << "no English: the first language by name";
    std::string text;
    ASSERT_TRUE(translation().translate("Play", text));
    EXPECT_EQ(text, "Jouer") << "the first file to give a language keeps it";
}

TEST_F(TranslationTest, FollowsTheAssetsFolderOfTheCurrentWorld) {
    PhraseFolder folder;
    folder.write("it.json", R"({"language": "Italian", "phrases": {"Play": "Gioca"}})");
    {
        World w{folder.dir()};
        EXPECT_EQ(translation().languages(), (std::vector<std::string>{"Italian"}));
    }
    // No reload() is called here or above: a new current world is enough to change the tables.
    World again{TILT_SOURCE_DIR "/tests/data"};
    EXPECT_EQ(translation().languages(), (std::vector<std::string>{"English", "Spanish"}));
}

} // namespace
} // namespace tr
