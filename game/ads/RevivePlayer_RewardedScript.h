#pragma once
// The revive-by-video button: the revive is granted at the press when a video is ready at placement 11, then
// the video is shown, so a video that fails or is closed early costs the player nothing. While the
// component is shown, every completed rewarded video grants the revive again; placed on the dialogue it
// hides, the grant at the press ends that subscription before the video plays.
#include "platform/services/ads.h"
#include "platform/core/reflect.h"

class RevivePlayer_RewardedScript : public tr::Component {
    TR_COMPONENT(RevivePlayer_RewardedScript)

    static constexpr int placement = 11;

    tr::Ref<tr::GameObject> RevivePlayer_Dialogue;
    tr::Ref<tr::GameObject> RewardedVideoNotAvailablePopUp; // may be empty

    void OnEnable() override;
    void OnDisable() override;

    // No video ready: a load is requested and the not-available popup shown.
    void RevivePlayer_Reward();
    void onRewardedVideoCompleted();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(RevivePlayer_Dialogue));
        v(TR_MEMBER(RewardedVideoNotAvailablePopUp));
        v(TR_MEMBER(RevivePlayer_Reward));
        v(TR_MEMBER(onRewardedVideoCompleted));
    }

  private:
    tr::AdsSdk::ListenerId listener_ = 0;
};
