/*
 * Shows a rewarded video on a button press and pays out later, when the SDK's completed event
 * reaches the listener added in OnEnable. That event and the direct RewardUser route meet in
 * grantByMode, which picks one of the grants in rewards and then closes the reward dialogue. The
 * listener is given no placement, so a video started by another component is handled here too
 * while this one is shown.
 */
#include "game/ads/RewardedVideo.h"

#include <string>

#include "game/ads/rewards.h"
#include "game/flow/_GameManager.h"
#include "game/progress/keys.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"

TR_REGISTER(RewardedVideo)

void RewardedVideo::Awake() {
    if (AllowObject) instance = this;
}

void RewardedVideo::OnEnable() {
    // Owned by this component, so the SDK drops it should the component be destroyed while shown.
    listener_ =
        tr::ads().addListener(tr::AdEvent::RewardedCompleted, *this, [this] { onRewardedVideoCompleted(); });
}

void RewardedVideo::OnDisable() {
    if (listener_ != 0) tr::ads().removeListener(listener_);
    // Zero means no listener is held, so a repeated disable has nothing to remove.
    listener_ = 0;
}

void RewardedVideo::OnRewardedClick() {
    if (tr::ads().isRewardedVideoAvailable(placement)) {
        tr::ads().showRewardedVideo(placement);
        tr::log::debug("Custom Log Rewarded Video shown at placement " + std::to_string(placement));
    } else if (RewardedVideoNotAvailablePopUp) {
        RewardedVideoNotAvailablePopUp->setActive(true);
        tr::log::debug("Custom Log Rewarded Video Not Available");
    }
}

void RewardedVideo::onRewardedVideoCompleted() {
    tr::log::debug("onRewardedVideoCompleted() func Called");
    grantByMode(true);
}

void RewardedVideo::RewardUser() {
    grantByMode(false);
}

void RewardedVideo::grantByMode(bool withLog) {
    int mode = _GameManager::CURRMODE;
    tr::Prefs& prefs = tr::Prefs::current();
    // The flag wins over the mode and is cleared before the grant. With CURRMODE 3 and the flag at
    // 1, this call runs case 1; the next one finds 0 and runs case 3, because only the local copy
    // was changed.
    if (prefs.getInt(keys::FreeCoinsPending, 0) == 1) {
        mode = 1;
        prefs.setInt(keys::FreeCoinsPending, 0);
    }
    switch (mode) {
    case 3:
        if (withLog) tr::log::debug("onRewardedVideoCompleted() func Called case 3");
        rewards::grantDoubleCoins();
        // grantDoubleCoins doubles whatever count it finds, so another press would turn 50 into
        // 100 and then 200. Hiding the button takes that press away.
        if (_GameManager::Instance && _GameManager::Instance->x2CoinsBtn)
            _GameManager::Instance->x2CoinsBtn->setActive(false);
        break;
    case 2:
        if (withLog) tr::log::debug("onRewardedVideoCompleted() func Called case 2");
        rewards::grantRevive();
        break;
    case 1:
        if (withLog) tr::log::debug("onRewardedVideoCompleted() func Called case 1");
        rewards::grantFreeCoins();
        break;
    default:
        return; // no reward selected: the dialogue stays up
    }
    if (Reward_Dialogue) Reward_Dialogue->setActive(false);
}

void RewardedVideo::OnCrossClicked() {
    gameObject().setActive(false);
}
