#pragma once
// The game's thin layer over the ads SDK: every ad request of the game goes through Instance with a placement
// number, passed to the SDK unchanged. Nothing waits for an ad, reads a result, or depends on whether one was
// shown; the SDK's events only write debug lines.
//
// At most one banner is up: every banner show (ordinary or big) first hides the banners of both handles.
#include "platform/ads.h"
#include "platform/object.h"
#include "platform/reflect.h"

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
        v.instance("Instance", &Instance);
        v("showCrossPromo", &showCrossPromo);
        v("bannerView", &OTAdsManager::bannerView);
        v("bannerViewSecond", &OTAdsManager::bannerViewSecond);
        v("ShowBanner", &OTAdsManager::ShowBanner);
        v("ShowBigBanner", &OTAdsManager::ShowBigBanner);
        v("HideBanner", &OTAdsManager::HideBanner);
        v("ShowNativeAds", &OTAdsManager::ShowNativeAds);
        v("HideNativeAds", &OTAdsManager::HideNativeAds);
        v("ShowIconAds", &OTAdsManager::ShowIconAds);
        v("HideIconAds", &OTAdsManager::HideIconAds);
        v("ShowIntertititalAds", &OTAdsManager::ShowIntertititalAds);
        v("ShowRewarded", &OTAdsManager::ShowRewarded);
        v("ShowSelectionSceneAd", &OTAdsManager::ShowSelectionSceneAd);
        v("onAdsInitialization", &OTAdsManager::onAdsInitialization);
        v("onInterstitialAdShown", &OTAdsManager::onInterstitialAdShown);
        v("onInterstitialAdFailedToShow", &OTAdsManager::onInterstitialAdFailedToShow);
        v("onInterstitialAdClosed", &OTAdsManager::onInterstitialAdClosed);
        v("onInterstitialAdClicked", &OTAdsManager::onInterstitialAdClicked);
        v("onRewardedVideoAdShown", &OTAdsManager::onRewardedVideoAdShown);
        v("onRewardedVideoAdFailToShow", &OTAdsManager::onRewardedVideoAdFailToShow);
        v("onRewardedVideoAdLoaded", &OTAdsManager::onRewardedVideoAdLoaded);
        v("onRewardedVideoAdFailToLoad", &OTAdsManager::onRewardedVideoAdFailToLoad);
        v("onRewardedVideoAdClosed", &OTAdsManager::onRewardedVideoAdClosed);
        v("onRewardedVideoCompleted", &OTAdsManager::onRewardedVideoCompleted);
        v("onBannerAdShown", &OTAdsManager::onBannerAdShown);
        v("onBannerAdRefresh", &OTAdsManager::onBannerAdRefresh);
        v("onBannerAdFailToShow", &OTAdsManager::onBannerAdFailToShow);
        v("onBannerAdClick", &OTAdsManager::onBannerAdClick);
        v("didCloseIconAd", &OTAdsManager::didCloseIconAd);
        v("didClickIconAd", &OTAdsManager::didClickIconAd);
        v("didDisplayIconAd", &OTAdsManager::didDisplayIconAd);
        v("didRefreshIconAd", &OTAdsManager::didRefreshIconAd);
        v("didFailedToLoadIconAd", &OTAdsManager::didFailedToLoadIconAd);
        v("didLoadIconAd", &OTAdsManager::didLoadIconAd);
        v("onNativeAdLoaded", &OTAdsManager::onNativeAdLoaded);
        v("onNativeAdFailedToLoad", &OTAdsManager::onNativeAdFailedToLoad);
    }
};
