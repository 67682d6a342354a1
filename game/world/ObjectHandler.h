#pragma once
// The roadside stream: a fixed pool of objects (fires in the middle, left or right, loose coins, props),
// one copied from each template, of which one is placed ahead of the runner at every interval. Each object
// moves itself (ObjectScripts) and returns to the pool at the "Boundary" volume.
//
// The draw avoids `nextIndex`. A pool of one object cannot satisfy that, so it places its only object
// whenever that object is hidden (in the pool) and leaves it on its way otherwise; an empty pool places
// nothing.
#include <vector>

#include "platform/core/reflect.h"

class ObjectHandler : public tr::Component {
    TR_COMPONENT(ObjectHandler)

    std::vector<tr::Ref<tr::GameObject>> objectsToSpwn;
    // Seconds between two placements.
    float spwningTime = 0;
    float time = 0;
    std::vector<tr::Ref<tr::GameObject>> objectList;
    static inline tr::Ref<ObjectHandler> instance;
    // Placement depth, both bounds included.
    float maxRange = 0;
    float minRange = 0;
    // The pool index the next draw avoids.
    int nextIndex = 0;

    // Builds the pool and starts the placement schedule.
    void Start() override;

    void ObjectPosition();
    // Hides pool object `index`, returning it to the pool.
    void DestroyObject(int index);

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(objectsToSpwn));
        v(TR_MEMBER(spwningTime));
        v(TR_MEMBER(time));
        v(TR_MEMBER(objectList));
        v.instance(TR_MEMBER(instance));
        v(TR_MEMBER(maxRange));
        v(TR_MEMBER(minRange));
        v(TR_MEMBER(nextIndex));
        v(TR_MEMBER(ObjectPosition));
        v(TR_MEMBER(DestroyObject));
    }
};
