#pragma once
// Writes the chosen language's phrases into the 25 localised text widgets of the game scene and remembers the
// chosen language under "CurrentLang". The phrases, the languages and the starting language are the phrase
// tables' (tr::translation()). A phrase without a translation leaves its widget's text as the scene set it;
// an unset widget is skipped. Texts are written only at the first frame and on a language change, so numbers
// and names that other components write at run time are not touched.
//
// Choosing a language that no phrase table has is stored all the same (the player's choice is kept, should a
// later version bring its table); the current language and the texts stay as they are, with a warning naming
// it. A stored language without a table is warned about once at the next start, which shows the starting
// language (English).
#include <string>

#include "game/progress/keys.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class LocalizationScript : public tr::Component {
    TR_COMPONENT(LocalizationScript)

    tr::Ref<tr::Text> _PlayButtonMainMenu;
    tr::Ref<tr::Text> _GameoverText;
    tr::Ref<tr::Text> _Score_Text_GameOver;
    tr::Ref<tr::Text> _Distance_Text_GameOver;
    tr::Ref<tr::Text> _HighScoreText_GameOver;
    tr::Ref<tr::Text> _Coin_Text_Gameover;
    tr::Ref<tr::Text> _ReplayButtonText_GameOver; // never written: keeps the scene's text
    tr::Ref<tr::Text> _HomeButtonText_GameOver;   // never written
    tr::Ref<tr::Text> _StoreButtonText_Gameover;  // never written
    tr::Ref<tr::Text> _BackButton_LangMenu;
    tr::Ref<tr::Text> _backText_US;
    tr::Ref<tr::Text> _StatsBack;
    tr::Ref<tr::Text> _PauseButtonText_PauseMenu;
    tr::Ref<tr::Text> _ResumeButtonText_PauseMenu;
    tr::Ref<tr::Text> _HUD_Score;
    tr::Ref<tr::Text> _HUD_Distance;
    tr::Ref<tr::Text> _RestartButtonText_PauseMenu;
    tr::Ref<tr::Text> _HomeButtonText_PauseMenu;
    tr::Ref<tr::Text> _UpgrdeText;
    tr::Ref<tr::Text> _Total_Coins;
    tr::Ref<tr::Text> _Total_Games_Played;
    tr::Ref<tr::Text> _Total_Distance_Covered;
    tr::Ref<tr::Text> _HIghestScore;
    tr::Ref<tr::Text> _BestDistanceCovered;
    tr::Ref<tr::Text> _HighestCoins;
    tr::Ref<tr::Text> StatsText;
    tr::Ref<tr::Text> LifetimeStats;
    tr::Ref<tr::Text> BestStats;
    std::string currentLang{keys::CurrentLanguage}; // the preference key of the chosen language

    // Applies a stored language, then writes every text.
    void Start() override;

    void OnValueChanged(std::string lang);
    void ChangeWords();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_PlayButtonMainMenu));
        v(TR_MEMBER(_GameoverText));
        v(TR_MEMBER(_Score_Text_GameOver));
        v(TR_MEMBER(_Distance_Text_GameOver));
        v(TR_MEMBER(_HighScoreText_GameOver));
        v(TR_MEMBER(_Coin_Text_Gameover));
        v(TR_MEMBER(_ReplayButtonText_GameOver));
        v(TR_MEMBER(_HomeButtonText_GameOver));
        v(TR_MEMBER(_StoreButtonText_Gameover));
        v(TR_MEMBER(_BackButton_LangMenu));
        v(TR_MEMBER(_backText_US));
        v(TR_MEMBER(_StatsBack));
        v(TR_MEMBER(_PauseButtonText_PauseMenu));
        v(TR_MEMBER(_ResumeButtonText_PauseMenu));
        v(TR_MEMBER(_HUD_Score));
        v(TR_MEMBER(_HUD_Distance));
        v(TR_MEMBER(_RestartButtonText_PauseMenu));
        v(TR_MEMBER(_HomeButtonText_PauseMenu));
        v(TR_MEMBER(_UpgrdeText));
        v(TR_MEMBER(_Total_Coins));
        v(TR_MEMBER(_Total_Games_Played));
        v(TR_MEMBER(_Total_Distance_Covered));
        v(TR_MEMBER(_HIghestScore));
        v(TR_MEMBER(_BestDistanceCovered));
        v(TR_MEMBER(_HighestCoins));
        v(TR_MEMBER(StatsText));
        v(TR_MEMBER(LifetimeStats));
        v(TR_MEMBER(BestStats));
        v(TR_MEMBER(currentLang));
        v(TR_MEMBER(OnValueChanged));
        v(TR_MEMBER(ChangeWords));
    }
};
