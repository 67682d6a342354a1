#pragma once
// The loading scene's controller, the first thing the application runs. Until the consent popup has been
// confirmed once (preference "GDRPEnable" not 0) it shows the popup and does nothing else; afterwards it
// initialises the ads SDK with consent, fills the progress bar at `speedToLoad` units per second of game time
// (a big banner once the bar passes 50, an interstitial at 100) and then loads `sceneName` asynchronously.
// This is the program's only code that loads a scene.
//
// The bar must be a Slider whose range ends at exactly 100: the scene is loaded only when the clamped value
// equals 100, so a range ending above 100 ends the sequence without loading and one ending below never loads.
//
// The privacy-policy address is a scene setting (`URL_PrivacyPolicy`), not a constant of the code.
#include <string>

#include "platform/core/reflect.h"
#include "platform/core/sequence.h"
#include "platform/services/ui.h"

class AutoLoadNextScene : public tr::Component {
    TR_COMPONENT(AutoLoadNextScene)

    std::string sceneName;
    tr::Ref<tr::Slider> loaderSlider;
    tr::Ref<tr::Text> ProgressText; // whole percentage rounded up, then " %"
    float speedToLoad = 10;         // progress units per second of game time
    tr::Ref<tr::GameObject> GDPR_PopUp;
    tr::Ref<tr::GameObject> AcceptButton;
    tr::Ref<tr::GameObject> AfterAccept;
    tr::Ref<tr::GameObject> OkButton;
    tr::Ref<tr::GameObject> AfterOk;
    tr::Ref<tr::GameObject> nativeAdsObjectA; // declared; nothing uses it
    bool isBannerShowed = false;
    // Where the popup's privacy control leads (http or https).
    std::string URL_PrivacyPolicy;

    // The consent gate: loads at once when the popup was confirmed at an earlier launch, otherwise shows it.
    void Start() override;
    // Only writes a line: the banner is left for the next scene's own ad calls.
    void OnDisable() override;

    void AcceptedButtonClicked();
    void OnOkButtonClicked();
    void OnPrivacyButtonClicked();
    void ShowBannerAds();
    void LoadNextScene();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(sceneName));
        v(TR_MEMBER(loaderSlider));
        v(TR_MEMBER(ProgressText));
        v(TR_MEMBER(speedToLoad));
        v(TR_MEMBER(GDPR_PopUp));
        v(TR_MEMBER(AcceptButton));
        v(TR_MEMBER(AfterAccept));
        v(TR_MEMBER(OkButton));
        v(TR_MEMBER(AfterOk));
        v(TR_MEMBER(nativeAdsObjectA));
        v(TR_MEMBER(isBannerShowed));
        v(TR_MEMBER(URL_PrivacyPolicy));
        v(TR_MEMBER(AcceptedButtonClicked));
        v(TR_MEMBER(OnOkButtonClicked));
        v(TR_MEMBER(OnPrivacyButtonClicked));
        v(TR_MEMBER(ShowBannerAds));
        v(TR_MEMBER(LoadNextScene));
    }

  private:
    tr::Task Loading();
};
