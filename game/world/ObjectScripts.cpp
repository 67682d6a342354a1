/*
 * Carries a pool object along the stream and hands it back to ObjectHandler by its index on
 * reaching the boundary.
 */
#include "game/world/ObjectScripts.h"

#include "game/world/ObjectHandler.h"
#include "game/world/PathManager.h"
#include "platform/services/physics.h"
#include "platform/core/world.h"

TR_REGISTER(ObjectScripts)

void ObjectScripts::FixedUpdate() {
    const PathManager* path = PathManager::get.get();
    if (!path) return;
    tr::GameObject& self = gameObject();
    // At path speed 1 and the default speed this is 8 units a second, against 10 for the segments.
    self.setPosition(self.position() +
                     PathManager::moveVector * (path->speed * world().time.deltaTime * speed));
}

void ObjectScripts::OnTriggerEnter(tr::Collider& other) {
    if (other.gameObject().compareTag("Boundary") && ObjectHandler::instance)
        ObjectHandler::instance->DestroyObject(index);
}
