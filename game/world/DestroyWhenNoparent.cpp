/*
 * Checks for a parent every frame and destroys its own object once there is none.
 */
#include "game/world/DestroyWhenNoparent.h"

#include "platform/core/world.h"

TR_REGISTER(DestroyWhenNoparent)

void DestroyWhenNoparent::Update() {
    if (!gameObject().parent()) world().destroy(&gameObject());
}
