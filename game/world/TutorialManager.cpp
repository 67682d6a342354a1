/*
 * Shows one of three tutorial prompts on request and hides them again after a delay. Awake
 * publishes the instance through which other components call in and loads the stored flag into
 * isTutorialPlay, which showPrompt checks before each prompt. Hiding does not check that flag, so
 * a prompt still up when the tutorial ends is taken down as usual.
 */
#include "game/world/TutorialManager.h"

#include "platform/services/prefs.h"

TR_REGISTER(TutorialManager)

namespace {

constexpr double kPromptSeconds = 2.0;

void hide(tr::GameObject* prompt) {
    if (prompt) prompt->setActive(false);
}

} // namespace

void TutorialManager::Awake() {
    Instance = this;
    tr::Prefs& prefs = tr::Prefs::current();
    // With no stored key, isTutorialPlay keeps the value it already has. Otherwise a stored 1
    // gives 1 == 0, so prompts stay off.
    if (!prefs.hasKey(value))
        prefs.setInt(value, 0);
    else
        isTutorialPlay = prefs.getInt(value, 0) == 0;
    Setvalue = countValue();
}

int TutorialManager::countValue() const {
    return tr::Prefs::current().getInt(keys::TutorialCount, 0);
}

void TutorialManager::setCountValue(int count) {
    tr::Prefs::current().setInt(keys::TutorialCount, count);
}

void TutorialManager::showPrompt(tr::GameObject* prompt) {
    if (!isTutorialPlay) return;
    if (prompt) prompt->setActive(true);
    invoke("DisAbleText", kPromptSeconds);
}

void TutorialManager::JumpText() {
    showPrompt(upArrow ? &upArrow->gameObject() : nullptr);
}

void TutorialManager::SlideText() {
    showPrompt(DownArrow ? &DownArrow->gameObject() : nullptr);
}

void TutorialManager::TiltLeftRight() {
    showPrompt(LeftRight.get());
}

void TutorialManager::DisAbleText() {
    hide(upArrow ? &upArrow->gameObject() : nullptr);
    hide(DownArrow ? &DownArrow->gameObject() : nullptr);
    hide(LeftRight.get());
}

void TutorialManager::GameOver() {
    DisAbleText();
}

void TutorialManager::TutorailOff() {
    tr::Prefs::current().setInt(value, 1);
    isTutorialPlay = false;
}

void TutorialManager::StartTutorail() {}
