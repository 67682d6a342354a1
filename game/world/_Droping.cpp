/*
 * Forwards the trigger and the delayed reset to the shared prop_drop functions.
 */
#include "game/world/_Droping.h"

#include "game/world/prop_drop.h"

TR_REGISTER(_Droping)

void _Droping::OnTriggerEnter(tr::Collider& other) {
    prop_drop::enter(*this, other);
}

void _Droping::ResetObject() {
    prop_drop::reset(*this);
}
