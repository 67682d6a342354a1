/*
 * Registers _EventManager as a component type; its code is in the header.
 */
#include "game/flow/Singleton.h"

TR_REGISTER(_EventManager)
