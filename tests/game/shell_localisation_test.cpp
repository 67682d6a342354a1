// The localised texts of the game scene and the shipped phrase tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/shell/LocalizationScript.h"
#include "platform/services/translation.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// Checks that choosing a language rewrites the game scene's texts and stores the choice, and that
// the next start applies what was stored. The tables below pair each widget with its phrase, and
// the expected text is looked up in the translation service, so one check serves any language.
// build() creates the widgets from the script's reflected fields and keeps them by field name. The
// service outlives the worlds, so tests set its language back before relying on a stored one. The
// last fixture replaces the shipped phrases with small tables that have known gaps.
const std::vector<std::string> kPhrases = {
    "Play",          "Game Over",     "Score",       "Distance",       "High Score",
    "Coins",         "Back",          "Resume",      "Restart",        "Home",
    "Store",         "Total Coins",   "Total Games", "Total Distance", "Highest Score",
    "Best Distance", "Highest Coins", "Stats",       "Life Time Stats"};

// Each written widget with the phrase it shows.
const std::vector<std::pair<std::string, std::string>> kWritten = {
    {"_PlayButtonMainMenu", "Play"},
    {"_GameoverText", "Game Over"},
    {"_Score_Text_GameOver", "Score"},
    {"_Distance_Text_GameOver", "Distance"},
    {"_HighScoreText_GameOver", "High Score"},
    {"_Coin_Text_Gameover", "Coins"},
    {"_BackButton_LangMenu", "Back"},
    {"_backText_US", "Back"},
    {"_StatsBack", "Back"},
    {"_PauseButtonText_PauseMenu", "Resume"},
    {"_ResumeButtonText_PauseMenu", "Resume"},
    {"_HUD_Score", "Score"},
    {"_HUD_Distance", "Distance"},
    {"_RestartButtonText_PauseMenu", "Restart"},
    {"_HomeButtonText_PauseMenu", "Home"},
    {"_UpgrdeText", "Store"},
    {"_Total_Coins", "Total Coins"},
    {"_Total_Games_Played", "Total Games"},
    {"_Total_Distance_Covered", "Total Distance"},
    {"_HIghestScore", "Highest Score"},
    {"_BestDistanceCovered", "Best Distance"},
    {"_HighestCoins", "Highest Coins"},
    {"StatsText", "Stats"},
    {"LifetimeStats", "Life Time Stats"},
    {"BestStats", "Best Distance"},
};
// Widgets the script has fields for but leaves alone. With the 25 pairs above they make the 28
// that build() expects. Names in both lists must match the field names letter for letter, odd
// spellings included, because the checks look widgets up by them.
const std::vector<std::string> kNeverWritten = {"_ReplayButtonText_GameOver", "_HomeButtonText_GameOver",
                                                "_StoreButtonText_Gameover"};

class ShellLocalisationTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        tr::translation().setLanguage("English"); // the service outlives the tests' worlds
    }

    // A LocalizationScript whose 28 widgets all start with the text "scene", configured through its
    // reflected fields as a scene would; the component is shown once configured.
    LocalizationScript* build() {
        tr::GameObject* holder = object("Localization", nullptr, false);
        auto* script = holder->add<LocalizationScript>();
        const tr::ClassInfo& cls = LocalizationScript::staticClass();
        // Going through the reflected fields means a widget added to the script turns up here by
        // itself and fails the count below until the lists are brought up to date.
        for (const auto& field : cls.fields) {
            // The one reflected field that is no text widget.
            if (field.name == "currentLang") continue;
            auto* text = object(field.name, holder)->add<tr::Text>();
            text->text = "scene";
            std::string error;
            // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value,
            // which a function returning a pointer cannot do.
            EXPECT_TRUE(field.set(*script, tr::Value::of(static_cast<tr::Object*>(text)), nullptr, error))
                << field.name << ": " << error;
            widgets[field.name] = text;
        }
        EXPECT_EQ(widgets.size(), 28u);
        holder->setActive(true);
        return script;
    }
    std::string translated(const std::string& phrase) {
        // A marker that is no phrase, so if the lookup writes nothing the comparison fails visibly
        // instead of matching an empty widget.
        std::string out = "(none)";
        tr::translation().translate(phrase, out);
        return out;
    }
    void expectLanguage(const std::string& language) {
        // Fatal, because the expected texts come from the service's current language; with the
        // wrong one active, every comparison after it would test the wrong table. It leaves only
        // this helper, not the calling test.
        ASSERT_EQ(tr::translation().currentLanguage(), language);
        for (const auto& [widget, phrase] : kWritten)
            EXPECT_EQ(widgets[widget]->text, translated(phrase)) << widget;
        for (const auto& widget : kNeverWritten)
            EXPECT_EQ(widgets[widget]->text, "scene") << widget;
    }

    std::map<std::string, tr::Text*> widgets;
};

TEST_F(ShellLocalisationTest, ShippedTablesTranslateEveryPhraseInSixLanguages) {
    const auto languages = tr::translation().languages();
    for (const char* language : {"English", "Spanish", "French", "German", "Portuguese", "Russian"}) {
        SCOPED_TRACE(language);
        EXPECT_NE(std::find(languages.begin(), languages.end(), language), languages.end());
        // Fatal, since after a failed switch the phrases would be looked up in the language of the
        // previous round.
        ASSERT_TRUE(tr::translation().setLanguage(language));
        for (const auto& phrase : kPhrases) {
            std::string out;
            EXPECT_TRUE(tr::translation().translate(phrase, out)) << phrase;
            EXPECT_FALSE(out.empty()) << phrase;
        }
        if (std::string(language) == "English") {
            // Phrases are keyed by their English text, so the English table must map each one to
            // itself.
            for (const auto& phrase : kPhrases)
                EXPECT_EQ(translated(phrase), phrase);
        }
    }
    tr::translation().setLanguage("Spanish");
    // A fixed pair: a table that merely repeated the English words would pass the loop above.
    EXPECT_EQ(translated("Play"), "Jugar");
}

TEST_F(ShellLocalisationTest, FirstLaunchShowsTheDefaultThenAChoiceRewritesAllAndIsStored) {
    build();
    frame();
    expectLanguage("English");
    EXPECT_FALSE(prefs->hasKey("CurrentLang")) << "stored before the player chose";
    EXPECT_EQ(widgets["_PlayButtonMainMenu"]->text, "Play");

    // Texts other components write at run time are not touched by a later rewrite... until a language
    // change rewrites the localised ones, all at once.
    widgets["_HUD_Score"]->text = "Score 1200";
    frames(5);
    EXPECT_EQ(widgets["_HUD_Score"]->text, "Score 1200");

    auto* script = world->findObjectOfType<LocalizationScript>();
    script->OnValueChanged("Russian");
    // No frame runs in between, so the rewrite has to be finished when OnValueChanged returns.
    expectLanguage("Russian");
    // Spelled out, because expectLanguage takes its expected texts from the same service that the
    // script uses.
    EXPECT_EQ(widgets["_PlayButtonMainMenu"]->text, "Играть");
    EXPECT_EQ(prefs->getString("CurrentLang"), "Russian");
}

TEST_F(ShellLocalisationTest, StoredLanguageIsAppliedBeforeTheFirstText) {
    for (const char* language : {"Spanish", "French", "German", "Portuguese"}) {
        SCOPED_TRACE(language);
        freshWorld();
        // Back to English each round, so that only the stored key can bring in the language under
        // test.
        tr::translation().setLanguage("English");
        prefs->setString("CurrentLang", language);
        build();
        frame();
        expectLanguage(language);
    }
}

TEST_F(ShellLocalisationTest, UnknownLanguageIsStoredAndTheNextStartWarnsOnceAndShowsTheDefault) {
    // A language other than the default, so that keeping the current texts can be told from
    // falling back to English.
    prefs->setString("CurrentLang", "German");
    auto* script = build();
    frame();
    {
        // Chosen: stored as it was given; the texts stay German, with a warning that names it.
        tr::LogCapture log;
        script->OnValueChanged("Klingon");
        expectLanguage("German");
        EXPECT_EQ(prefs->getString("CurrentLang"), "Klingon");
        EXPECT_TRUE(hasLine(log, tr::LogLevel::Warning, "Klingon"));
    }
    // The next start: one warning naming the stored language, the starting language shown, the choice kept.
    tr::translation().reset();
    // The new world still sees the stored preferences, which makes this a restart with "Klingon"
    // saved.
    freshWorld();
    // The old pointers died with their world; emptying the map also makes build()'s count of 28
    // cover the new widgets only.
    widgets.clear();
    tr::LogCapture log;
    build();
    // More than one frame, so a warning repeated on each would push the count above one.
    frames(3);
    expectLanguage("English");
    EXPECT_EQ(prefs->getString("CurrentLang"), "Klingon");
    const auto& lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const tr::LogLine& line) {
                                return line.level == tr::LogLevel::Warning &&
                                       line.text.find("Klingon") != std::string::npos;
                            }),
              1);
}

// Tables of its own: "Partial" lacks "Play" and "Stats".
class ShellLocalisationGapsTest : public ShellLocalisationTest {
  protected:
    std::string assetsDir() const override {
        const fs::path dir =
            fs::temp_directory_path() / ("tiltrun-shell-phrases-" + std::to_string(::getpid()));
        fs::create_directories(dir / "phrases");
        // The JSON is put together by hand, which works because no phrase contains a quote or
        // backslash that would need escaping.
        std::string full = R"({"language": "Full", "phrases": {)";
        std::string partial = R"({"language": "Partial", "phrases": {)";
        bool first = true;
        for (const auto& phrase : kPhrases) {
            const std::string sep = first ? "" : ", ";
            // The prefix names the table a text came from: "Play" becomes "F Play" here, and
            // "Score" becomes "P Score" in the other.
            full += sep + "\"" + phrase + "\": \"F " + phrase + "\"";
            first = false;
        }
        first = true;
        for (const auto& phrase : kPhrases) {
            if (phrase == "Play" || phrase == "Stats") continue;
            partial += (first ? "" : ", ") + ("\"" + phrase + "\": \"P " + phrase + "\"");
            // Cleared only after a phrase is written. "Play" heads the list and is skipped, so
            // "Game Over" must still count as first or the object would open with a comma.
            first = false;
        }
        std::ofstream(dir / "phrases" / "full.json") << full << "}}";
        std::ofstream(dir / "phrases" / "partial.json") << partial << "}}";
        return dir.string();
    }
    void TearDown() override {
        // Read before the base TearDown destroys the world that knows the path.
        const std::string dir = world->assetsDir();
        ShellLocalisationTest::TearDown();
        fs::remove_all(dir);
    }
};

TEST_F(ShellLocalisationGapsTest, MissingTranslationLeavesTheWidgetAsItWas) {
    auto* script = build();
    script->OnValueChanged("Full"); // before the first frame: its Start applies nothing stored
    frame();
    EXPECT_EQ(widgets["_PlayButtonMainMenu"]->text, "F Play");
    script->OnValueChanged("Partial");
    // The gap keeps the text of the language shown before, neither blank nor the English key,
    // while widgets with a phrase move on to "P ".
    EXPECT_EQ(widgets["_PlayButtonMainMenu"]->text, "F Play");
    EXPECT_EQ(widgets["StatsText"]->text, "F Stats");
    EXPECT_EQ(widgets["_GameoverText"]->text, "P Game Over");
    EXPECT_EQ(widgets["BestStats"]->text, "P Best Distance");
    // Gaps in a table do not stop the choice from being stored.
    EXPECT_EQ(prefs->getString("CurrentLang"), "Partial");
}

} // namespace
