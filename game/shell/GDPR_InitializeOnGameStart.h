#pragma once
// The game scene's consent check and its settings popup. At the first frame an unconfirmed consent
// ("GDRPEnable" 0 or missing) shows the consent popup; a confirmed one hides it and initialises the ads SDK
// with consent. The settings path reopens the popup in its first look and initialises the SDK without
// consent, but leaves the stored flag alone: only confirming the popup again changes it.
#include "platform/core/reflect.h"

class GDPR_InitializeOnGameStart : public tr::Component {
    TR_COMPONENT(GDPR_InitializeOnGameStart)

    // Filled by Instance() on first use; nothing else sets it.
    static inline tr::Ref<GDPR_InitializeOnGameStart> instance;

    tr::Ref<tr::GameObject> GDRPSettingPopup; // asks whether to reopen the consent popup
    tr::Ref<tr::GameObject> GDPRPopup;
    tr::Ref<tr::GameObject> IAccetptedButton;
    tr::Ref<tr::GameObject> IAcceptedDone;
    tr::Ref<tr::GameObject> OkButton;
    tr::Ref<tr::GameObject> AfterOkButton;

    // The stored instance, or the first one shown in the current scene (then stored); null when there is
    // none.
    static GDPR_InitializeOnGameStart* Instance();

    void Start() override;

    void OnGDRPClicked();
    void OnGDRPSettingsYesClicked();
    void OnGDRPSettingsNoClicked();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(instance));
        v(TR_MEMBER(GDRPSettingPopup));
        v(TR_MEMBER(GDPRPopup));
        v(TR_MEMBER(IAccetptedButton));
        v(TR_MEMBER(IAcceptedDone));
        v(TR_MEMBER(OkButton));
        v(TR_MEMBER(AfterOkButton));
        v(TR_MEMBER(OnGDRPClicked));
        v(TR_MEMBER(OnGDRPSettingsYesClicked));
        v(TR_MEMBER(OnGDRPSettingsNoClicked));
    }
};
