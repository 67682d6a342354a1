/*
 * Only registers the booster item's component type; no methods are defined here.
 */
#include "game/store/Store_Item.h"

TR_REGISTER(Store_Item)
