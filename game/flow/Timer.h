#pragma once
// The countdown 3, 2, 1, "Go!!" shown before the runner moves, in two variants: the start countdown of every
// new run, revive and retry (RestartWait: the path gets its base speed 1 at the end) and the resume countdown
// after a pause (StartTimer: the path gets back the speed it had when the game was paused). During either one
// the HUD ignores touches, `Player` is hidden and the gameplay sounds are muted; the tick has its own source.
// Each countdown hands control back exactly 4 s of game time after it started.
//
// The same component swaps the main menu's more-games sprite, shows the consent popup of the game scene until
// it has been confirmed (otherwise it initialises the ads SDK), and opens the consent settings popups.
//
// Sound: the end of a countdown gives the effects and music sources back the player's sound choice
// (_GameManager::_soundOn) rather than unmuting them unconditionally, so a player who switched the sound off
// stays silent after a run start.
//
// Power-ups: PauseGame holds the power-up timers (_Player_PickUps::HoldPowerUps); the resume countdown
// releases them (ResumePowerUps) after it has shown `Player` again, so a power-up running at the pause ends
// after the time it had left once the run goes on, whether or not `Player` is the runner's body. The start
// countdown always follows StopMegnet, which ends every power-up, so it has nothing to release.
#include <string>

#include "platform/core/reflect.h"
#include "platform/core/sequence.h"
#include "platform/services/ui.h"

class Timer : public tr::Component {
    TR_COMPONENT(Timer)

    static inline tr::Ref<Timer> time;
    static inline tr::Ref<Timer> instance; // declared; nothing sets or reads it

    tr::Ref<tr::Text> timerText;     // its object is shown only during a countdown
    tr::Ref<tr::GameObject> Player;  // hidden during a countdown, shown at its end
    tr::Ref<tr::Image> moreGamesBtn; // the more-games button whose sprite alternates
    std::string moreGamesImage1;
    std::string moreGamesImage2;
    tr::Ref<tr::GameObject> SettingsPopup; // asks whether to reopen the consent popup
    tr::Ref<tr::GameObject> GDPRPopup;     // the consent popup of the game scene
    tr::Ref<tr::GameObject> AccetptButton;
    tr::Ref<tr::GameObject> AfterAccetpt;
    tr::Ref<tr::GameObject> OkButton;
    tr::Ref<tr::GameObject> AfterOk;
    tr::Ref<tr::CanvasGroup> hud; // the in-run HUD; not interactable during a countdown

    // Registers `time` and starts the more-games animation (0.2 s, then every 0.7 s of game time).
    void Awake() override;
    // Shows the consent popup until it has been confirmed; otherwise initialises the ads SDK.
    void Start() override;

    void RestartWait();
    void StartTimer();
    void ChangeMoreGamesSprite();
    void OnWithdrawButtonClicked();
    void OnSettingsYesClicked();
    void OnSettingsNoClicked();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(time));
        v(TR_MEMBER(instance));
        v(TR_MEMBER(timerText));
        v(TR_MEMBER(Player));
        v(TR_MEMBER(moreGamesBtn));
        v.sprite(TR_MEMBER(moreGamesImage1));
        v.sprite(TR_MEMBER(moreGamesImage2));
        v(TR_MEMBER(SettingsPopup));
        v(TR_MEMBER(GDPRPopup));
        v(TR_MEMBER(AccetptButton));
        v(TR_MEMBER(AfterAccetpt));
        v(TR_MEMBER(OkButton));
        v(TR_MEMBER(AfterOk));
        v(TR_MEMBER(hud));
        v(TR_MEMBER(RestartWait));
        v(TR_MEMBER(StartTimer));
        v(TR_MEMBER(ChangeMoreGamesSprite));
        v(TR_MEMBER(OnWithdrawButtonClicked));
        v(TR_MEMBER(OnSettingsYesClicked));
        v(TR_MEMBER(OnSettingsNoClicked));
    }

  private:
    enum class Variant { Start, Resume };
    // First steps shared by both variants: HUD off, `Player` hidden, text shown, sounds muted.
    void beginCountdown();
    tr::Task Countdown(Variant variant);
};
