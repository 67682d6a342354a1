/*
 * Registers the component; no methods are defined here.
 */
#include "game/world/coinScript.h"

TR_REGISTER(coinScript)
