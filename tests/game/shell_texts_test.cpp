// Every fixed text of the shipped scenes in every language: once a language is chosen, each text a player can
// see is a phrase of that language's table, so that no screen mixes two languages; and every table has every
// phrase.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/shell/LocalizationScript.h"
#include "platform/services/physics.h"
#include "platform/services/translation.h"
#include "shell_fixture.h"

namespace {

using Table = std::map<std::string, std::string>;

const std::vector<std::string> kLanguages = {"English", "Spanish",    "French",
                                             "German",  "Portuguese", "Russian"};
// The same in every language: the game's name, the language icon and each language's own name.
const std::set<std::string> kNames = {"TILT RUNNER", "Aa",      "ENGLISH",   "ESPAÑOL",
                                      "FRANÇAIS",    "DEUTSCH", "PORTUGUÊS", "РУССКИЙ"};
// The stand-alone consent dialog shows the publisher's heading and policy, which its component writes.
const std::string kOwnTexts = "Canvas/ConsentDialog";

Table shippedTable(const std::string& language) {
    std::ifstream in(TILT_SOURCE_DIR "/assets/phrases/" + language + ".json");
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    Table out;
    if (!doc.is_discarded()) out = doc.at("phrases").get<Table>();
    return out;
}

// Something to read: letters other than a distance's unit.
bool hasWords(std::string text) {
    for (size_t at; (at = text.find(" m")) != std::string::npos;)
        text.erase(at, 2);
    for (unsigned char c : text)
        if (c >= 0x80 || std::isalpha(c)) return true;
    return false;
}

class ShellTextsTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        world->addSystem(&physics);
        tr::translation().setLanguage("English"); // the service outlives the tests' worlds
    }
    bool load(const char* scene) {
        std::string error;
        const bool ok = world->loadScene(scene, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // The texts on show now.
    std::vector<tr::Text*> shownTexts() {
        std::vector<tr::Component*> found;
        world->findComponents(tr::Text::staticClass(), found);
        std::vector<tr::Text*> texts;
        for (tr::Component* c : found)
            texts.push_back(static_cast<tr::Text*>(c));
        return texts;
    }
    // Shows every text with its ancestors, as opening its panel would.
    std::vector<tr::Text*> showAllTexts() {
        std::vector<tr::Component*> found;
        world->findComponents(tr::Text::staticClass(), found, true);
        std::vector<tr::Text*> texts;
        for (tr::Component* c : found) {
            for (tr::GameObject* o = &c->gameObject(); o; o = o->parent())
                o->setActive(true);
            texts.push_back(static_cast<tr::Text*>(c));
        }
        frames(2);
        return texts;
    }
    // The texts on show that are no phrase of `language`, with where they are.
    static std::vector<std::string> foreignTexts(const std::vector<tr::Text*>& texts,
                                                 const std::string& language) {
        std::set<std::string> phrases;
        for (const auto& [name, value] : shippedTable(language))
            phrases.insert(value);
        std::vector<std::string> foreign;
        for (tr::Text* t : texts) {
            const std::string path = t->gameObject().hierarchyPath();
            if (path.starts_with(kOwnTexts) || !hasWords(t->text) || kNames.count(t->text)) continue;
            if (!phrases.count(t->text)) foreign.push_back(path + ": \"" + t->text + "\"");
        }
        return foreign;
    }

    // Outlives the worlds, which take their colliders out of it as they go.
    tr::PhysicsSystem physics;
};

TEST_F(ShellTextsTest, EveryTableHasEveryPhrase) {
    const Table english = shippedTable("English");
    ASSERT_GT(english.size(), 100u);
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language);
        const Table table = shippedTable(language);
        for (const auto& [name, text] : english) {
            const auto it = table.find(name);
            EXPECT_TRUE(it != table.end() && !it->second.empty()) << "no phrase \"" << name << "\"";
        }
        for (const auto& [name, text] : table)
            EXPECT_TRUE(english.count(name)) << "\"" << name << "\" is not an English phrase";
    }
}

TEST_F(ShellTextsTest, AChosenLanguageRewritesEveryShownTextOfTheGameScene) {
    ASSERT_TRUE(load("game"));
    frames(2);
    const auto texts = showAllTexts();
    ASSERT_GT(texts.size(), 150u);
    EXPECT_EQ(foreignTexts(texts, "English"), std::vector<std::string>{});
    auto* localization = world->findObjectOfType<LocalizationScript>(true);
    ASSERT_NE(localization, nullptr);
    // Chosen in turn, as the language menu does, with every panel already on show.
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language);
        localization->OnValueChanged(language);
        frame();
        EXPECT_EQ(foreignTexts(texts, language), std::vector<std::string>{});
    }
}

TEST_F(ShellTextsTest, AStoredLanguageShowsFromTheFirstFrameOfEachScene) {
    for (const char* scene : {"loading", "game"}) {
        for (const auto& language : kLanguages) {
            SCOPED_TRACE(std::string(scene) + " in " + language);
            freshWorld();
            world->addSystem(&physics);
            tr::translation().setLanguage("English");
            prefs->setString("CurrentLang", language);
            prefs->setInt("GDRPEnable", 1);
            if (!load(scene)) return;
            // Rendered after the first frame's updates: already in the stored language.
            frame();
            const auto shown = shownTexts();
            EXPECT_GE(shown.size(), 4u); // the loading screen shows four
            EXPECT_EQ(foreignTexts(shown, language), std::vector<std::string>{});
            EXPECT_EQ(foreignTexts(showAllTexts(), language), std::vector<std::string>{});
        }
    }
}

} // namespace
