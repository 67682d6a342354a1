#pragma once
// A marker component of the missions panel; it has no fields and no behaviour.
#include "platform/core/reflect.h"

class Missions : public tr::Component {
    TR_COMPONENT(Missions)

    template <class V> static void reflect(V&) {}
};
