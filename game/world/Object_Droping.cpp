/*
 * Passes trigger contacts and resets on to prop_drop, together with the component itself.
 */
#include "game/world/Object_Droping.h"

#include "game/world/prop_drop.h"

TR_REGISTER(Object_Droping)

void Object_Droping::OnTriggerEnter(tr::Collider& other) {
    prop_drop::enter(*this, other);
}

void Object_Droping::ResetObject() {
    prop_drop::reset(*this);
}
