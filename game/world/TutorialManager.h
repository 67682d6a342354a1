#pragma once
// Tutorial prompts: until the tutorial has been completed once (preference "Tutorial" = 1), volumes in the
// run world (_Utility) show a jump, slide or tilt prompt for 2 s of game time.
#include <string>

#include "game/progress/keys.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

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
        v(TR_MEMBER(upArrow));
        v(TR_MEMBER(DownArrow));
        v(TR_MEMBER(LeftRight));
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(isTutorialPlay));
        v(TR_MEMBER(value));
        v(TR_MEMBER(Setvalue));
        v.property(TR_MEMBER(countValue), &TutorialManager::setCountValue);
        v(TR_MEMBER(JumpText));
        v(TR_MEMBER(SlideText));
        v(TR_MEMBER(TiltLeftRight));
        v(TR_MEMBER(DisAbleText));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(TutorailOff));
        v(TR_MEMBER(StartTutorail));
    }

  private:
    void showPrompt(tr::GameObject* prompt);
};
