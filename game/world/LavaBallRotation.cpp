/*
 * Only registers the LavaBallRotation component type; no methods are defined here.
 */
#include "game/world/LavaBallRotation.h"

TR_REGISTER(LavaBallRotation)
