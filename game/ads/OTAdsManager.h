#pragma once
// The game's thin layer over the ads SDK: every ad request of the game goes through Instance with a placement
// number, passed to the SDK unchanged. Nothing waits for an ad, reads a result, or depends on whether one was
// shown; the SDK's events only write debug lines.
//
// At most one banner is up: every banner show (ordinary or big) first hides the banners of both handles.
#include "platform/services/ads.h"
#include "platform/core/object.h"
#include "platform/core/reflect.h"

class OTAdsManager : public tr::Component {
    TR_COMPONENT(OTAdsManager)

    // The live component; every OTAdsManager created later takes the role over (and adds its own handlers).
    static inline tr::Ref<OTAdsManager> Instance;
    // Alternates the two interstitials of ShowSelectionSceneAd; lives as long as the application.
    static inline bool showCrossPromo = false;
    tr::BannerHandle bannerView;       // ordinary banners
    tr::BannerHandle bannerViewSecond; // big banners

    // Publishes the instance and subscribes to every SDK event; the handlers live as long as this component.
    void Awake() override;
    // Makes two fresh banner handles each time the object is shown.
    void OnEnable() override;

    void ShowBanner(int placement);
    void ShowBigBanner(int placement);
    // Makes both handles first when either is missing (a call before the object was ever shown).
    void HideBanner();
    void ShowNativeAds(tr::GameObject* target, int placement);
    void HideNativeAds(int placement);
    void ShowIconAds(tr::GameObject* target, int placement);
    void HideIconAds(tr::GameObject* target, int placement);
    void ShowIntertititalAds(int placement);
    // The rewarded video of placement 11 when one is available, otherwise a load request for it.
    void ShowRewarded();
    // Interstitial 3, then 2, then 3 ... on successive calls since the application started.
    void ShowSelectionSceneAd();

    // SDK event handlers; each writes its debug line.
    void onAdsInitialization();
    void onInterstitialAdShown();
    void onInterstitialAdFailedToShow();
    void onInterstitialAdClosed();
    void onInterstitialAdClicked();
    void onRewardedVideoAdShown();
    void onRewardedVideoAdFailToShow();
    void onRewardedVideoAdLoaded();
    void onRewardedVideoAdFailToLoad();
    void onRewardedVideoAdClosed();
    void onRewardedVideoCompleted();
    void onBannerAdShown();
    void onBannerAdRefresh();
    void onBannerAdFailToShow();
    void onBannerAdClick();
    void didCloseIconAd();
    void didClickIconAd();
    void didDisplayIconAd();
    void didRefreshIconAd();
    void didFailedToLoadIconAd();
    void didLoadIconAd(); // subscribed to nothing
    void onNativeAdLoaded();
    void onNativeAdFailedToLoad();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(showCrossPromo));
        v(TR_MEMBER(bannerView));
        v(TR_MEMBER(bannerViewSecond));
        v(TR_MEMBER(ShowBanner));
        v(TR_MEMBER(ShowBigBanner));
        v(TR_MEMBER(HideBanner));
        v(TR_MEMBER(ShowNativeAds));
        v(TR_MEMBER(HideNativeAds));
        v(TR_MEMBER(ShowIconAds));
        v(TR_MEMBER(HideIconAds));
        v(TR_MEMBER(ShowIntertititalAds));
        v(TR_MEMBER(ShowRewarded));
        v(TR_MEMBER(ShowSelectionSceneAd));
        v(TR_MEMBER(onAdsInitialization));
        v(TR_MEMBER(onInterstitialAdShown));
        v(TR_MEMBER(onInterstitialAdFailedToShow));
        v(TR_MEMBER(onInterstitialAdClosed));
        v(TR_MEMBER(onInterstitialAdClicked));
        v(TR_MEMBER(onRewardedVideoAdShown));
        v(TR_MEMBER(onRewardedVideoAdFailToShow));
        v(TR_MEMBER(onRewardedVideoAdLoaded));
        v(TR_MEMBER(onRewardedVideoAdFailToLoad));
        v(TR_MEMBER(onRewardedVideoAdClosed));
        v(TR_MEMBER(onRewardedVideoCompleted));
        v(TR_MEMBER(onBannerAdShown));
        v(TR_MEMBER(onBannerAdRefresh));
        v(TR_MEMBER(onBannerAdFailToShow));
        v(TR_MEMBER(onBannerAdClick));
        v(TR_MEMBER(didCloseIconAd));
        v(TR_MEMBER(didClickIconAd));
        v(TR_MEMBER(didDisplayIconAd));
        v(TR_MEMBER(didRefreshIconAd));
        v(TR_MEMBER(didFailedToLoadIconAd));
        v(TR_MEMBER(didLoadIconAd));
        v(TR_MEMBER(onNativeAdLoaded));
        v(TR_MEMBER(onNativeAdFailedToLoad));
    }
};
