/*
 * Translates a fixed table of widgets, each row pairing a text member with a phrase. Start applies
 * the stored language before writing, and OnValueChanged uses the same ChangeWords after a
 * successful switch, so both paths write the same set. The current language lives in the
 * translation service; the preference carries the choice to the next start.
 */
#include "game/shell/LocalizationScript.h"

#include <iterator>

#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/translation.h"

TR_REGISTER(LocalizationScript)

namespace {

// Holds a member pointer rather than a widget, so one constant table serves any instance:
// this->*row.widget picks that instance's reference. Rows may share a phrase, as the three "Back"
// rows do.
struct Row {
    tr::Ref<tr::Text> LocalizationScript::*widget;
    const char* phrase;
};

// The order in which the texts are written.
constexpr Row kRows[] = {
    {&LocalizationScript::_PlayButtonMainMenu, "Play"},
    {&LocalizationScript::_GameoverText, "Game Over"},
    {&LocalizationScript::_Score_Text_GameOver, "Score"},
    {&LocalizationScript::_Distance_Text_GameOver, "Distance"},
    {&LocalizationScript::_HighScoreText_GameOver, "High Score"},
    {&LocalizationScript::_Coin_Text_Gameover, "Coins"},
    {&LocalizationScript::_BackButton_LangMenu, "Back"},
    {&LocalizationScript::_backText_US, "Back"},
    {&LocalizationScript::_StatsBack, "Back"},
    {&LocalizationScript::_PauseButtonText_PauseMenu, "Resume"},
    {&LocalizationScript::_ResumeButtonText_PauseMenu, "Resume"},
    {&LocalizationScript::_HUD_Score, "Score"},
    {&LocalizationScript::_HUD_Distance, "Distance"},
    {&LocalizationScript::_RestartButtonText_PauseMenu, "Restart"},
    {&LocalizationScript::_HomeButtonText_PauseMenu, "Home"},
    {&LocalizationScript::_UpgrdeText, "Store"},
    {&LocalizationScript::_Total_Coins, "Total Coins"},
    {&LocalizationScript::_Total_Games_Played, "Total Games"},
    {&LocalizationScript::_Total_Distance_Covered, "Total Distance"},
    {&LocalizationScript::_HIghestScore, "Highest Score"},
    {&LocalizationScript::_BestDistanceCovered, "Best Distance"},
    {&LocalizationScript::_HighestCoins, "Highest Coins"},
    {&LocalizationScript::StatsText, "Stats"},
    {&LocalizationScript::LifetimeStats, "Life Time Stats"},
    {&LocalizationScript::BestStats, "Best Distance"},
};
// The header has 28 text members, and the three it marks as never written have no row, which gives
// 25. A row added or dropped without updating this count stops the build.
static_assert(std::size(kRows) == 25);

} // namespace

void LocalizationScript::Start() {
    tr::Prefs& prefs = tr::Prefs::current();
    // Without a stored choice the service keeps its current language, and the texts are still
    // written in it.
    if (prefs.hasKey(currentLang)) tr::translation().setLanguage(prefs.getString(currentLang));
    ChangeWords();
}

void LocalizationScript::ChangeWords() {
    tr::Translation& translation = tr::translation();
    for (const Row& row : kRows) {
        const tr::Ref<tr::Text>& widget = this->*row.widget;
        if (widget) translation.translate(row.phrase, widget->text);
    }
}

void LocalizationScript::OnValueChanged(std::string lang) {
    // The choice is stored even when no phrase table has it (setLanguage then warns, naming it, and keeps
    // the current language, so rewriting would change nothing).
    const bool known = tr::translation().setLanguage(lang);
    tr::Prefs::current().setString(currentLang, lang);
    if (known) ChangeWords();
}
