/*
 * Grants the coins through one handler, reached both from the button press and from the SDK's
 * completed event, which is listened to only between OnEnable and OnDisable.
 */
#include "game/ads/FreeCoins_RewardScript.h"

#include "game/ads/OTAdsManager.h"
#include "game/ads/rewards.h"
#include "platform/core/log.h"

TR_REGISTER(FreeCoins_RewardScript)

void FreeCoins_RewardScript::OnEnable() {
    listener_ =
        tr::ads().addListener(tr::AdEvent::RewardedCompleted, *this, [this] { onRewardedVideoCompleted(); });
}

void FreeCoins_RewardScript::OnDisable() {
    if (OTAdsManager::Instance) OTAdsManager::Instance->HideNativeAds(3);
    if (listener_ != 0) tr::ads().removeListener(listener_);
    listener_ = 0;
}

void FreeCoins_RewardScript::FreeCoins_Reward() {
    if (tr::ads().isRewardedVideoAvailable(placement)) {
        onRewardedVideoCompleted();
        tr::ads().showRewardedVideo(placement);
        tr::log::debug("Custom Log FreeCoins_Reward showed a rewarded video at placement 11");
        return;
    }
    tr::ads().loadRewarded(placement);
}

void FreeCoins_RewardScript::onRewardedVideoCompleted() {
    // Requested here as well as in OnDisable, because the dialogue closed below need not hold this
    // component; when it does, the hide is just requested twice.
    if (OTAdsManager::Instance) OTAdsManager::Instance->HideNativeAds(3);
    rewards::grantFreeCoins();
    if (FreeCoins_Dialogue) FreeCoins_Dialogue->setActive(false);
}
