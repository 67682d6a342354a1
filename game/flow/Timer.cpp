/*
 * Runs the countdown as a coroutine on game time and serves the consent and settings popups beside
 * it. RestartWait and StartTimer both go through beginCountdown before starting Countdown, which
 * undoes those first steps and then hands the run to PathManager. Scene references and managers
 * are tested before use, so an absent one skips only its own step.
 */
#include "game/flow/Timer.h"

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/progress/keys.h"
#include "game/world/PathManager.h"
#include "game/world/PlayerMovement.h"
#include "platform/services/ads.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

namespace {

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

void showText(const tr::Ref<tr::Text>& text, bool on) {
    if (text) text->gameObject().setActive(on);
}

void writeText(const tr::Ref<tr::Text>& text, const char* value) {
    if (text) text->text = value;
}

void tick() {
    if (_SoundManager::Instance) _SoundManager::Instance->TickSound();
}

void muteGameplaySounds(bool mute) {
    if (_SoundManager::Instance) _SoundManager::Instance->Pause_Resume_GameplaySounds(mute);
}

// The sound the player chose with the sound toggle; on when there is no controller to ask.
bool playerWantsSound() {
    return !_GameManager::Instance || _GameManager::Instance->_soundOn;
}

} // namespace

void Timer::Awake() {
    time = this;
    // The string must match the method's name; renaming the method alone would break the repeating
    // call.
    invokeRepeating("ChangeMoreGamesSprite", 0.2, 0.7);
}

void Timer::Start() {
    if (tr::Prefs::current().getInt(keys::ConsentConfirmed, 0) == 0) {
        show(GDPRPopup, true);
        // Leaving here keeps the SDK start and the first video load below from running without
        // stored consent.
        return;
    }
    show(GDPRPopup, false);
    tr::ads().initialize(true);
    tr::ads().loadRewarded(4);
    tr::log::debug("Ads SDK initialised with consent; rewarded video load requested for placement 4");
}

void Timer::ChangeMoreGamesSprite() {
    if (!moreGamesBtn) return;
    // A sprite other than moreGamesImage1 counts as the second one, so a button that starts with a
    // different picture joins the pair at the first call.
    moreGamesBtn->sprite = moreGamesBtn->sprite == moreGamesImage1 ? moreGamesImage2 : moreGamesImage1;
}

void Timer::beginCountdown() {
    if (hud) hud->interactable = false;
    show(Player, false);
    showText(timerText, true);
    muteGameplaySounds(true);
}

void Timer::RestartWait() {
    beginCountdown();
    startSequence(Countdown(Variant::Start));
}

// _GameManager::ResumeGame calls this while timeScale is still 0 and sets it to 1 afterwards. The
// waits in Countdown use the game clock, so without that step the text would stay at 3.
void Timer::StartTimer() {
    beginCountdown();
    startSequence(Countdown(Variant::Resume));
}

tr::Task Timer::Countdown(Variant variant) {
    for (const char* digit : {"3", "2", "1"}) {
        writeText(timerText, digit);
        tick();
        co_await tr::waitFor(1.0, tr::Clock::Game);
    }
    // No wait separates the tick from the text in either branch, so the variants differ here only
    // in call order.
    if (variant == Variant::Start) {
        writeText(timerText, "Go!!");
        tick();
    } else {
        tick();
        writeText(timerText, "Go!!");
    }
    co_await tr::waitFor(1.0, tr::Clock::Game);

    showText(timerText, false);
    show(Player, true);
    // The call falls about 4.5 s after the countdown began: three digits and "Go!!" at 1 s each,
    // then this 0.5 s delay.
    if (PlayerMovement::instance) PlayerMovement::instance->invoke("SetIsTriger", 0.5);
    if (hud) hud->interactable = true;
    // The player's own choice, not a plain unmute: a sound switched off stays off.
    if (variant == Variant::Start) {
        muteGameplaySounds(!playerWantsSound());
        if (PathManager::get) PathManager::get->Reset();
    } else {
        if (PathManager::get) PathManager::get->ResumeGame();
        muteGameplaySounds(!playerWantsSound());
        if (_Player_PickUps::pickUps) _Player_PickUps::pickUps->ResumePowerUps();
    }
}

void Timer::OnWithdrawButtonClicked() {
    show(SettingsPopup, true);
}

// Shows both buttons and hides their After counterparts, so the consent popup can be answered
// again. The stored consent is not changed here.
void Timer::OnSettingsYesClicked() {
    show(SettingsPopup, false);
    show(GDPRPopup, true);
    show(AccetptButton, true);
    show(AfterAccetpt, false);
    show(OkButton, true);
    show(AfterOk, false);
}

void Timer::OnSettingsNoClicked() {
    show(SettingsPopup, false);
}

TR_REGISTER(Timer)
