/*
 * Turns the game's ad calls into SDK calls and logs the events that come back. Awake publishes the
 * component and ties SDK events to its logging handlers, and OnEnable makes the two banner
 * handles. Both banner shows go through HideBanner, which clears the screen of either kind and
 * also replaces missing handles. The other requests keep no state, except the selection-scene
 * interstitial, which flips a static flag on each call.
 */
#include "game/ads/OTAdsManager.h"

#include "platform/core/log.h"

TR_REGISTER(OTAdsManager)

void OTAdsManager::Awake() {
    Instance = this;
    using tr::AdEvent;
    // In this order; the clicked event of a rewarded video goes to the shown handler.
    const struct {
        AdEvent event;
        // A pointer to a handler without arguments. The loop below copies it into each closure,
        // since this table is a local of Awake and is gone by the time later events arrive. A new
        // handler needs a row here to be called by the SDK.
        void (OTAdsManager::*handler)();
    } subscriptions[] = {
        {AdEvent::InitializationSucceeded, &OTAdsManager::onAdsInitialization},
        {AdEvent::InterstitialShown, &OTAdsManager::onInterstitialAdShown},
        {AdEvent::InterstitialFailedToShow, &OTAdsManager::onInterstitialAdFailedToShow},
        {AdEvent::InterstitialClosed, &OTAdsManager::onInterstitialAdClosed},
        {AdEvent::InterstitialClicked, &OTAdsManager::onInterstitialAdClicked},
        {AdEvent::RewardedShown, &OTAdsManager::onRewardedVideoAdShown},
        {AdEvent::RewardedFailedToShow, &OTAdsManager::onRewardedVideoAdFailToShow},
        {AdEvent::RewardedLoaded, &OTAdsManager::onRewardedVideoAdLoaded},
        {AdEvent::RewardedFailedToLoad, &OTAdsManager::onRewardedVideoAdFailToLoad},
        {AdEvent::RewardedClosed, &OTAdsManager::onRewardedVideoAdClosed},
        {AdEvent::RewardedClicked, &OTAdsManager::onRewardedVideoAdShown},
        {AdEvent::RewardedCompleted, &OTAdsManager::onRewardedVideoCompleted},
        {AdEvent::BannerShown, &OTAdsManager::onBannerAdShown},
        {AdEvent::BannerRefreshed, &OTAdsManager::onBannerAdRefresh},
        {AdEvent::BannerFailedToShow, &OTAdsManager::onBannerAdFailToShow},
        {AdEvent::BannerClicked, &OTAdsManager::onBannerAdClick},
        {AdEvent::IconClosed, &OTAdsManager::didCloseIconAd},
        {AdEvent::IconClicked, &OTAdsManager::didClickIconAd},
        {AdEvent::IconShown, &OTAdsManager::didDisplayIconAd},
        {AdEvent::IconRefreshed, &OTAdsManager::didRefreshIconAd},
        {AdEvent::IconFailedToLoad, &OTAdsManager::didFailedToLoadIconAd},
        {AdEvent::NativeShown, &OTAdsManager::onNativeAdLoaded},
        {AdEvent::NativeFailedToShow, &OTAdsManager::onNativeAdFailedToLoad},
    };
    // Owned by this component: the SDK drops them when it is destroyed, so no handler outlives it.
    for (const auto& s : subscriptions)
        tr::ads().addListener(s.event, *this, [this, handler = s.handler] { (this->*handler)(); });
}

void OTAdsManager::OnEnable() {
    // The old handles are overwritten, so later shows and hides act on the new pair only.
    bannerView = tr::ads().createBanner();
    bannerViewSecond = tr::ads().createBanner();
}

void OTAdsManager::ShowBanner(int placement) {
    // Besides clearing a big banner, this call guarantees that bannerView exists before it is
    // passed on, even if OnEnable has not run.
    HideBanner();
    tr::ads().showBanner(placement, bannerView);
}

void OTAdsManager::ShowBigBanner(int placement) {
    // Same order as in ShowBanner: the hide may replace bannerViewSecond, so it has to come before
    // the handle is used.
    HideBanner();
    tr::ads().showBanner(placement, bannerViewSecond);
}

void OTAdsManager::HideBanner() {
    // One missing handle is enough to replace both, so the two hides below always receive handles
    // made by createBanner.
    if (!bannerView || !bannerViewSecond) {
        bannerView = tr::ads().createBanner();
        bannerViewSecond = tr::ads().createBanner();
    }
    // Both are hidden without asking which one is up, as no record is kept of the banner last
    // shown.
    tr::ads().hideBanner(bannerView);
    tr::ads().hideBanner(bannerViewSecond);
}

void OTAdsManager::ShowNativeAds(tr::GameObject* target, int placement) {
    tr::ads().showNativeAd(target, placement);
}

void OTAdsManager::HideNativeAds(int placement) {
    tr::ads().hideNativeAd(placement);
}

void OTAdsManager::ShowIconAds(tr::GameObject* target, int placement) {
    // The pulse animation is fixed here; callers choose just the target object and the placement.
    tr::ads().showIconAd(target, placement, tr::IconAnimation::Pulse);
}

void OTAdsManager::HideIconAds(tr::GameObject* target, int placement) {
    // Unlike the banner and native hides, this destroys the icon ad, and it takes the target as
    // well as the placement.
    tr::ads().destroyIconAd(target, placement);
}

void OTAdsManager::ShowIntertititalAds(int placement) {
    tr::ads().showInterstitial(placement);
}

// Grants nothing itself: a reward comes from whichever reward component is listening for the
// completed event at that time. When no video is ready the call shows nothing, and the loaded
// event does not start the video either, so the caller has to ask again.
void OTAdsManager::ShowRewarded() {
    if (tr::ads().isRewardedVideoAvailable(11))
        tr::ads().showRewardedVideo(11);
    else
        tr::ads().loadRewarded(11);
}

void OTAdsManager::ShowSelectionSceneAd() {
    // The flag holds the choice for this call and is flipped before the ad is requested, so the
    // alternation advances whether or not an ad appears. It starts false: the first call sets it
    // true and requests 3, the second sets it false and requests 2. Being static, it carries on
    // when another OTAdsManager takes over.
    if (showCrossPromo) {
        showCrossPromo = false;
        ShowIntertititalAds(2);
    } else {
        showCrossPromo = true;
        ShowIntertititalAds(3);
    }
}

void OTAdsManager::onAdsInitialization() {
    tr::log::debug("Sample: onAdsInitialization called : simulated ads-mediation SDK");
}
void OTAdsManager::onInterstitialAdShown() {
    tr::log::debug("Sample: onInterstitialAdShown called");
}
void OTAdsManager::onInterstitialAdFailedToShow() {
    tr::log::debug("Sample: onInterstitialAdFailedToShow called");
}
void OTAdsManager::onInterstitialAdClosed() {
    tr::log::debug("Sample: onInterstitialAdClosed called");
}
void OTAdsManager::onInterstitialAdClicked() {
    tr::log::debug("Sample: onInterstitialAdClicked called");
}
// Bound to both the shown and the clicked event, so this debug line alone does not tell them
// apart; a video that raises both writes it twice.
void OTAdsManager::onRewardedVideoAdShown() {
    tr::log::debug("Sample: onRewardedVideoAdShown called");
}
void OTAdsManager::onRewardedVideoAdFailToShow() {
    tr::log::debug("Sample: onRewardedVideoAdFailToShow called");
}
void OTAdsManager::onRewardedVideoAdLoaded() {
    tr::log::debug("Sample: onRewardedVideoAdLoaded called");
}
void OTAdsManager::onRewardedVideoAdFailToLoad() {
    tr::log::debug("Sample: onRewardedVideoAdFailToLoad called");
}
void OTAdsManager::onRewardedVideoAdClosed() {
    tr::log::debug("Sample: onRewardedVideoAdClosed called");
}
// Just logs; coins and revives are granted by the reward components, which add their own listeners
// for the same event.
void OTAdsManager::onRewardedVideoCompleted() {
    tr::log::debug("Sample: onRewardedVideoCompleted called");
}
void OTAdsManager::onBannerAdShown() {
    tr::log::debug("Sample: onBannerAdShown called");
}
void OTAdsManager::onBannerAdRefresh() {
    tr::log::debug("Sample: onBannerAdRefresh called");
}
void OTAdsManager::onBannerAdFailToShow() {
    tr::log::debug("Sample: onBannerAdFailToShow called");
}
void OTAdsManager::onBannerAdClick() {
    tr::log::debug("Sample: onBannerAdClick called");
}
void OTAdsManager::didCloseIconAd() {
    tr::log::debug("Sample: didCloseIconAd called");
}
void OTAdsManager::didClickIconAd() {
    tr::log::debug("Sample: didClickIconAd called");
}
void OTAdsManager::didDisplayIconAd() {
    tr::log::debug("Sample: didDisplayIconAd called");
}
void OTAdsManager::didRefreshIconAd() {
    tr::log::debug("Sample: didRefreshIconAd called");
}
void OTAdsManager::didFailedToLoadIconAd() {
    tr::log::debug("Sample: didFailedToLoadIconAd called");
}
void OTAdsManager::didLoadIconAd() {
    tr::log::debug("Sample: didLoadIconAd called");
}
void OTAdsManager::onNativeAdLoaded() {
    tr::log::debug("Sample: onNativeAdLoaded called : ");
}
void OTAdsManager::onNativeAdFailedToLoad() {
    tr::log::debug("Sample: onNativeAdFailedToLoad called : ");
}
