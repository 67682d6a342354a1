/*
 * Registers the marker component and defines nothing else.
 */
#include "game/world/_Coin_Effects.h"

TR_REGISTER(_Coin_Effects)
