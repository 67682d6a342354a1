#pragma once
// The double-coins-by-video button: the doubling is granted at the press when a video is ready at placement
// 11, then the video is shown. It leaves the results' double-coins button alone (the dispatcher hides it).
// While the component is shown, every completed rewarded video doubles again; placed on the dialogue it
// hides, the grant at the press ends that subscription before the video plays.
#include "platform/services/ads.h"
#include "platform/core/reflect.h"

class DoubleCoins_RewardedScript : public tr::Component {
    TR_COMPONENT(DoubleCoins_RewardedScript)

    static constexpr int placement = 11;

    tr::Ref<tr::GameObject> DoubleCoins_Dialogue;
    tr::Ref<tr::GameObject> RewardedVideoNotAvailablePopUp; // may be empty

    void OnEnable() override;
    void OnDisable() override;

    // No video ready: a load is requested and the not-available popup shown.
    void DoubleCoins_Reward();
    void onRewardedVideoCompleted();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(DoubleCoins_Dialogue));
        v(TR_MEMBER(RewardedVideoNotAvailablePopUp));
        v(TR_MEMBER(DoubleCoins_Reward));
        v(TR_MEMBER(onRewardedVideoCompleted));
    }

  private:
    tr::AdsSdk::ListenerId listener_ = 0;
};
