#pragma once
// A bonus button: when created it caches the button widget of its own object and the text widget of its
// first child. `_bonusId` is configuration that nothing reads; the button's behaviour is its bindings.
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class BonusButton : public tr::Component {
    TR_COMPONENT(BonusButton)

    int _bonusId = 0;
    tr::Ref<tr::Button> _bonusButton;
    tr::Ref<tr::Text> _bonusText;

    // Caches the widgets; a missing widget stays empty and is reported with a warning.
    void Awake() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_bonusId));
        v(TR_MEMBER(_bonusButton));
        v(TR_MEMBER(_bonusText));
    }
};
