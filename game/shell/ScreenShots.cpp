/*
 * Registers the component type and defines nothing else for it.
 */
#include "game/shell/ScreenShots.h"

TR_REGISTER(ScreenShots)
