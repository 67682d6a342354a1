#pragma once
// The rewarded-video dispatcher: its watch button shows a video at placement 4, and a completed video grants
// whatever reward _GameManager::CURRMODE selects (1 free coins, 2 revive, 3 double coins). The preference
// "ThisOne" = 1 overrides the mode with free coins once and is reset to 0 when used. The mode itself is
// never reset here. The completed event is listened to exactly while the component is shown.
#include "platform/services/ads.h"
#include "platform/core/reflect.h"

class RewardedVideo : public tr::Component {
    TR_COMPONENT(RewardedVideo)

    static inline tr::Ref<RewardedVideo> instance;
    static constexpr int placement = 4;

    bool AllowObject = false; // registers this component as `instance` when created
    tr::Ref<tr::GameObject> Reward_Dialogue;
    tr::Ref<tr::GameObject> RewardedVideoNotAvailablePopUp; // may be empty

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // A video at placement 4 when one is ready, otherwise the not-available popup (no load is requested).
    void OnRewardedClick();
    void onRewardedVideoCompleted();
    // The same grant without the debug lines.
    void RewardUser();
    void OnCrossClicked();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(instance));
        v(TR_MEMBER(AllowObject));
        v(TR_MEMBER(Reward_Dialogue));
        v(TR_MEMBER(RewardedVideoNotAvailablePopUp));
        v(TR_MEMBER(OnRewardedClick));
        v(TR_MEMBER(onRewardedVideoCompleted));
        v(TR_MEMBER(RewardUser));
        v(TR_MEMBER(OnCrossClicked));
    }

  private:
    void grantByMode(bool withLog);

    tr::AdsSdk::ListenerId listener_ = 0;
};
