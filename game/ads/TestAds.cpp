/*
 * Sends each test button to the ads service or to OTAdsManager with a fixed placement, except the
 * interstitial button, which steps its own counter. The banner, icon, native and interstitial
 * buttons need a live OTAdsManager in the scene.
 */
#include "game/ads/TestAds.h"

#include <string>

#include "game/ads/OTAdsManager.h"
#include "platform/services/ads.h"

TR_REGISTER(TestAds)

void TestAds::Start() {
    tr::ads().addListener(tr::AdEvent::RewardedCompleted, *this, [] {});
}

void TestAds::initializeAds() {
    tr::ads().initialize(true);
    tr::ads().loadRewarded(4);
}

void TestAds::ShowBanner() {
    OTAdsManager::Instance->ShowBanner(0);
}

void TestAds::ShowBigBanner() {
    OTAdsManager::Instance->ShowBanner(3);
}

void TestAds::ShowIconAd() {
    OTAdsManager::Instance->ShowIconAds(iconAdObject.get(), 0);
}

void TestAds::ShowNativeAd() {
    OTAdsManager::Instance->ShowNativeAds(nativeAdObject.get(), 0);
}

void TestAds::ShowIntertititalAds() {
    // From the initial -1 the first press gives 0; at 5 the sum 6 exceeds the limit and the count
    // wraps to 0.
    count = count + 1 > 5 ? 0 : count + 1;
    if (text) text->text = std::to_string(count);
    OTAdsManager::Instance->ShowIntertititalAds(count);
}

void TestAds::ShowRewarded() {
    tr::ads().showRewardedVideo(4);
    tr::ads().loadRewarded(4);
}
