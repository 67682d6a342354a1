#include "game/world/ObjectHandler.h"

#include "game/world/ObjectScripts.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

TR_REGISTER(ObjectHandler)

namespace {

constexpr float kLaneOffset = 1.5f;
constexpr float kLooseSpread = 2.0f;
constexpr float kCoinHeight = 0.7f;
constexpr float kOtherHeight = 2.0f;

} // namespace

void ObjectHandler::Start() {
    instance = this;
    time = spwningTime;
    for (size_t i = 0; i < objectsToSpwn.size(); ++i) {
        const tr::GameObject* original = objectsToSpwn[i].get();
        if (!original) {
            tr::log::warning("ObjectHandler on '" + gameObject().hierarchyPath() + "': objectsToSpwn[" +
                             std::to_string(i) + "] names no template; the pool is built without it");
            continue;
        }
        tr::GameObject* copy = world().instantiate(*original);
        // The index is the copy's place in the pool, so that DestroyObject finds it again.
        if (auto* script = copy->get<ObjectScripts>()) script->index = static_cast<int>(objectList.size());
        copy->setActive(false);
        copy->setParent(&gameObject(), true);
        objectList.push_back(copy);
    }
    if (!(time > 0.0f)) {
        tr::log::warning("ObjectHandler on '" + gameObject().hierarchyPath() +
                         "': spwningTime must be positive; no roadside object is placed");
        return;
    }
    invokeRepeating("ObjectPosition", 0.0, time);
}

void ObjectHandler::ObjectPosition() {
    const int size = static_cast<int>(objectList.size());
    if (size == 0) return;
    int i = 0;
    if (size == 1) {
        // Nothing else to draw: the only object goes again once it is back in the pool.
        if (!objectList[0] || objectList[0]->activeSelf()) return;
    } else {
        do
            i = tr::random::range(0, size);
        while (i == nextIndex);
    }
    nextIndex = i;
    tr::GameObject* object = objectList[static_cast<size_t>(i)].get();
    if (object) {
        glm::vec3 place{0.0f};
        if (object->compareTag("Fire")) {
            place = {0.0f, 0.0f, tr::random::range(minRange, maxRange)};
        } else if (object->compareTag("LFire")) {
            place = {-kLaneOffset, 0.0f, tr::random::range(minRange, maxRange)};
        } else if (object->compareTag("RFire")) {
            place = {kLaneOffset, 0.0f, tr::random::range(minRange, maxRange)};
        } else {
            const float x = tr::random::range(-kLooseSpread, kLooseSpread);
            const float z = tr::random::range(minRange, maxRange);
            place = {x, object->compareTag("coin") ? kCoinHeight : kOtherHeight, z};
        }
        // In the handler's space: with the handler at the scene origin these are world positions, and a
        // handler set at the path's height puts the objects on its surface.
        object->setPosition(gameObject().transformPoint(place));
        object->setActive(true);
    }
    nextIndex = (i + 1) % size;
}

void ObjectHandler::DestroyObject(int index) {
    if (index < 0 || index >= static_cast<int>(objectList.size())) {
        tr::log::warning("ObjectHandler.DestroyObject: index " + std::to_string(index) +
                         " is outside the pool of " + std::to_string(objectList.size()) + " objects");
        return;
    }
    if (tr::GameObject* object = objectList[static_cast<size_t>(index)].get()) object->setActive(false);
}
