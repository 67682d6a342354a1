#pragma once
// The buttons of the game scene's consent popup (the component sits on the popup itself). Accept switches the
// popup to its accepted look; the OK control shown after that confirms: the popup hides, "GDRPEnable" becomes
// 1 and the ads SDK is initialised with consent. Nothing here ever stores 0 over a 1.
#include <string>

#include "platform/core/reflect.h"

class GDRPPopupCallbacks : public tr::Component {
    TR_COMPONENT(GDRPPopupCallbacks)

    tr::Ref<tr::GameObject> IAccetptedButton;
    tr::Ref<tr::GameObject> IAcceptedDoneButton;
    tr::Ref<tr::GameObject> OkButton;
    tr::Ref<tr::GameObject> AfterOkButton;
    // Where the privacy control leads (http or https); a scene setting.
    std::string URL_PrivacyPolicy;

    // Stores 0 under "GDRPEnable" on a fresh install, so the key exists from the first game scene on.
    void Start() override;

    void IAcceptedButtonClicked();
    void AfterOkButtonClicked();
    void OnPrivacyButtonClicked();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(IAccetptedButton));
        v(TR_MEMBER(IAcceptedDoneButton));
        v(TR_MEMBER(OkButton));
        v(TR_MEMBER(AfterOkButton));
        v(TR_MEMBER(URL_PrivacyPolicy));
        v(TR_MEMBER(IAcceptedButtonClicked));
        v(TR_MEMBER(AfterOkButtonClicked));
        v(TR_MEMBER(OnPrivacyButtonClicked));
    }
};
