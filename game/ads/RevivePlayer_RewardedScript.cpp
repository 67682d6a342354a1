/*
 * Revives the player through one handler, reached both from the button press and from the SDK's
 * completed event while the component is enabled.
 */
#include "game/ads/RevivePlayer_RewardedScript.h"

#include "game/ads/OTAdsManager.h"
#include "game/ads/rewards.h"
#include "platform/core/log.h"

TR_REGISTER(RevivePlayer_RewardedScript)

void RevivePlayer_RewardedScript::OnEnable() {
    listener_ =
        tr::ads().addListener(tr::AdEvent::RewardedCompleted, *this, [this] { onRewardedVideoCompleted(); });
}

void RevivePlayer_RewardedScript::OnDisable() {
    if (listener_ != 0) tr::ads().removeListener(listener_);
    listener_ = 0;
}

void RevivePlayer_RewardedScript::RevivePlayer_Reward() {
    if (tr::ads().isRewardedVideoAvailable(placement)) {
        // The grant comes first: if the dialogue it hides holds this component, OnDisable drops
        // the listener before the video starts, and its completion does not revive again.
        onRewardedVideoCompleted();
        tr::ads().showRewardedVideo(placement);
        tr::log::debug("Custom Log RevivePlayer_Reward showed a rewarded video at placement 11");
        return;
    }
    tr::ads().loadRewarded(placement);
    // The popup is optional; the load above is requested either way.
    if (RewardedVideoNotAvailablePopUp) {
        RewardedVideoNotAvailablePopUp->setActive(true);
        tr::log::debug("Custom Log Rewarded Video Not Available");
    }
}

void RevivePlayer_RewardedScript::onRewardedVideoCompleted() {
    if (OTAdsManager::Instance) OTAdsManager::Instance->HideNativeAds(9);
    tr::log::debug("onRewardedVideoCompleted() func Called on Rewarded Video Finished");
    rewards::grantRevive();
    if (RevivePlayer_Dialogue) RevivePlayer_Dialogue->setActive(false);
}
