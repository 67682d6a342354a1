#pragma once
// On a main-menu object: hides the in-run native ad (placement 9) while the object is shown, and the menu's
// native ad (placement 3) once it is hidden again.
#include "platform/core/reflect.h"

class OnEnableBannerShow : public tr::Component {
    TR_COMPONENT(OnEnableBannerShow)

    // Needs a live OTAdsManager: the scene should create it first (a warning otherwise).
    void OnEnable() override;
    // Skipped quietly when the ads layer is already gone (a scene being torn down).
    void OnDisable() override;

    template <class V> static void reflect(V&) {}
};
