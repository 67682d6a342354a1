#include "game/store/Store.h"

TR_REGISTER(Store)

// Both buttons only need an operation to bind to: leaving the store and the store's ad placements are
// handled by the bindings beside them and by the ad placement layer.
void Store::StoreBackclick() {}

void Store::ShowAds() {}
