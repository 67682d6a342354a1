#pragma once
// The store panel's own component. Its buttons (back, ads) are bound here so that the panel loads with its
// bindings in place; the store's real work is the upgrade store's (_StoreManagers) and the flow controller's,
// whose back-key handling already leaves the store. Showing the panel starts nothing.
#include "platform/core/reflect.h"

class Store : public tr::Component {
    TR_COMPONENT(Store)

    // Bound to the panel's back button; the navigation itself is bound beside it in the scene.
    void StoreBackclick();
    // Bound to the panel's ad button; the panel requests no ad of its own.
    void ShowAds();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(StoreBackclick));
        v(TR_MEMBER(ShowAds));
    }
};
