#pragma once
// On path segment templates: a segment detached from the path root removes itself, with everything on it,
// in its next frame.
#include "platform/core/reflect.h"

class DestroyWhenNoparent : public tr::Component {
    TR_COMPONENT(DestroyWhenNoparent)

    void Update() override;

    template <class V> static void reflect(V&) {}
};
