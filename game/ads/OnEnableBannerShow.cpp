#include "game/ads/OnEnableBannerShow.h"

#include "game/ads/OTAdsManager.h"
#include "platform/core/log.h"

TR_REGISTER(OnEnableBannerShow)

void OnEnableBannerShow::OnEnable() {
    // A scene that shows this object before its ads layer is created would otherwise fail here.
    if (!OTAdsManager::Instance) {
        tr::log::warning("OnEnableBannerShow on " + gameObject().name() +
                         ": no OTAdsManager is live yet; the native ad of placement 9 is not hidden.");
        return;
    }
    OTAdsManager::Instance->HideNativeAds(9);
    tr::log::debug("OnEnableBannerShow: in-run native ad hidden");
}

void OnEnableBannerShow::OnDisable() {
    if (OTAdsManager::Instance) OTAdsManager::Instance->HideNativeAds(3);
}
