/*
 * Leads a button press and the SDK's completed event into one handler that doubles the coins and
 * hides the dialogue; the subscription lasts from OnEnable to OnDisable.
 */
#include "game/ads/DoubleCoins_RewardedScript.h"

#include "game/ads/rewards.h"
#include "platform/core/log.h"

TR_REGISTER(DoubleCoins_RewardedScript)

void DoubleCoins_RewardedScript::OnEnable() {
    listener_ =
        tr::ads().addListener(tr::AdEvent::RewardedCompleted, *this, [this] { onRewardedVideoCompleted(); });
}

void DoubleCoins_RewardedScript::OnDisable() {
    // An id of 0 stands for no subscription, so a repeated disable removes nothing.
    if (listener_ != 0) tr::ads().removeListener(listener_);
    listener_ = 0;
}

void DoubleCoins_RewardedScript::DoubleCoins_Reward() {
    if (tr::ads().isRewardedVideoAvailable(placement)) {
        onRewardedVideoCompleted();
        tr::ads().showRewardedVideo(placement);
        tr::log::debug("Custom Log DoubleCoins_Reward showed a rewarded video at placement 11");
        return;
    }
    // This path grants nothing; a later press finds the video if the load has succeeded by then.
    tr::ads().loadRewarded(placement);
    if (RewardedVideoNotAvailablePopUp) {
        RewardedVideoNotAvailablePopUp->setActive(true);
        tr::log::debug("Custom Log Rewarded Video Not Available");
    }
}

void DoubleCoins_RewardedScript::onRewardedVideoCompleted() {
    rewards::grantDoubleCoins();
    if (DoubleCoins_Dialogue) DoubleCoins_Dialogue->setActive(false);
}
