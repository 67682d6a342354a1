/*
 * Compares an entering object's tag with the configured list and destroys the object on a match;
 * an empty list destroys nothing.
 */
#include "game/world/DestroyOnCollision.h"

#include <algorithm>

#include "platform/services/physics.h"
#include "platform/core/world.h"

TR_REGISTER(DestroyOnCollision)

void DestroyOnCollision::OnTriggerEnter(tr::Collider& other) {
    tr::GameObject& body = other.gameObject();
    if (std::any_of(tags.begin(), tags.end(), [&body](const std::string& t) { return body.compareTag(t); }))
        world().destroy(&body);
}
