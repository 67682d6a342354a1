/*
 * Deactivates objects tagged "coin" while they touch the volume; they are not destroyed.
 */
#include "game/world/SetTrigger.h"

#include "platform/services/physics.h"

TR_REGISTER(SetTrigger)

void SetTrigger::OnTriggerStay(tr::Collider& other) {
    if (other.gameObject().compareTag("coin")) other.gameObject().setActive(false);
}
