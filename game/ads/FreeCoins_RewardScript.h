#pragma once
// The free-coins-by-video button: 100 coins are granted at the press when a video is ready at placement 11,
// then the video is shown. With no video ready it only requests a load and shows nothing. Hiding the
// component hides the native ad of placement 3. While shown, every completed rewarded video grants 100
// coins again; placed on the dialogue it hides, the grant at the press ends that subscription first.
#include "platform/services/ads.h"
#include "platform/core/reflect.h"

class FreeCoins_RewardScript : public tr::Component {
    TR_COMPONENT(FreeCoins_RewardScript)

    static constexpr int placement = 11;

    tr::Ref<tr::GameObject> FreeCoins_Dialogue;
    tr::Ref<tr::GameObject> RewardedVideoNotAvailablePopUp; // declared; nothing uses it

    void OnEnable() override;
    void OnDisable() override;

    void FreeCoins_Reward();
    void onRewardedVideoCompleted();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(FreeCoins_Dialogue));
        v(TR_MEMBER(RewardedVideoNotAvailablePopUp));
        v(TR_MEMBER(FreeCoins_Reward));
        v(TR_MEMBER(onRewardedVideoCompleted));
    }

  private:
    tr::AdsSdk::ListenerId listener_ = 0;
};
