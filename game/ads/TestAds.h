#pragma once
// The developer test panel: one button per ad format. Its interstitial button walks the placements
// 0, 1, 2, 3, 4, 5, 0, ... and shows the placement it used.
#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class TestAds : public tr::Component {
    TR_COMPONENT(TestAds)

    int count = -1; // the last interstitial placement tried
    tr::Ref<tr::Text> text;
    tr::Ref<tr::GameObject> iconAdObject;
    tr::Ref<tr::GameObject> nativeAdObject;

    // Adds a do-nothing handler to the rewarded-completed event, for as long as this component lives.
    void Start() override;

    void initializeAds();
    void ShowBanner();
    void ShowBigBanner(); // an ordinary banner at placement 3
    void ShowIconAd();
    void ShowNativeAd();
    void ShowIntertititalAds();
    // Shows rewarded video 4 without asking whether one is available, then asks for the next one.
    void ShowRewarded();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(count));
        v(TR_MEMBER(text));
        v(TR_MEMBER(iconAdObject));
        v(TR_MEMBER(nativeAdObject));
        v(TR_MEMBER(initializeAds));
        v(TR_MEMBER(ShowBanner));
        v(TR_MEMBER(ShowBigBanner));
        v(TR_MEMBER(ShowIconAd));
        v(TR_MEMBER(ShowNativeAd));
        v(TR_MEMBER(ShowIntertititalAds));
        v(TR_MEMBER(ShowRewarded));
    }
};
