#pragma once
// Hides a dialogue or notice a while after this component's object is shown. The wait counts REAL seconds, so
// it runs on while the game is paused (time scale 0). Each showing starts a fresh wait; hiding the object
// before the wait is over cancels it.
#include "platform/core/reflect.h"
#include "platform/core/sequence.h"

class AutoDisableDialogue : public tr::Component {
    TR_COMPONENT(AutoDisableDialogue)

    tr::Ref<tr::GameObject> DialogueToDisable; // may be empty: then the wait ends with nothing hidden
    float timeToDisable = 0;                   // real seconds

    void OnEnable() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(DialogueToDisable));
        v(TR_MEMBER(timeToDisable));
    }

  private:
    tr::Task HideLater(float seconds);
};
