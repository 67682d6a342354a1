#include "game/world/PickUps.h"

TR_REGISTER(PickUps)
