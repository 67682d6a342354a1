#pragma once
// Tutorial prompts: until the tutorial has been completed once (preference "Tutorial" = 1), volumes in the
// run world (_Utility) show a jump, slide or tilt prompt for 2 s of game time.
#include <string>

#include "game/progress/keys.h"
#include "platform/reflect.h"
#include "platform/ui.h"

class TutorialManager : public tr::Component {
    TR_COMPONENT(TutorialManager)

    tr::Ref<tr::Image> upArrow;
    tr::Ref<tr::Image> DownArrow;
    tr::Ref<tr::GameObject> LeftRight;
    static inline tr::Ref<TutorialManager> Instance;
    bool isTutorialPlay = true;
    // Preference key of the tutorial-done flag.
    std::string value{keys::Tutorial};
    // The tutorial count read at creation.
    static inline int Setvalue = 0;

    // The stored tutorial count ("SETCOUNT"); read once at creation, never written by the game.
    int countValue() const;
    void setCountValue(int count);

    // Registers itself and reads the stored flag, creating it as 0 on a first launch.
    void Awake() override;

    void JumpText();
    void SlideText();
    void TiltLeftRight();
    void DisAbleText();
    void GameOver();
    // Ends the tutorial for good.
    void TutorailOff();
    void StartTutorail();

    template <class V> static void reflect(V& v) {
        v("upArrow", &TutorialManager::upArrow);
        v("DownArrow", &TutorialManager::DownArrow);
        v("LeftRight", &TutorialManager::LeftRight);
        v.instance("Instance", &Instance);
        v("isTutorialPlay", &TutorialManager::isTutorialPlay);
        v("value", &TutorialManager::value);
        v("Setvalue", &Setvalue);
        v.property("countValue", &TutorialManager::countValue, &TutorialManager::setCountValue);
        v("JumpText", &TutorialManager::JumpText);
        v("SlideText", &TutorialManager::SlideText);
        v("TiltLeftRight", &TutorialManager::TiltLeftRight);
        v("DisAbleText", &TutorialManager::DisAbleText);
        v("GameOver", &TutorialManager::GameOver);
        v("TutorailOff", &TutorialManager::TutorailOff);
        v("StartTutorail", &TutorialManager::StartTutorail);
    }

  private:
    void showPrompt(tr::GameObject* prompt);
};
