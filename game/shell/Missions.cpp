/*
 * Registers the component type; it needs no other code here.
 */
#include "game/shell/Missions.h"

TR_REGISTER(Missions)
