#pragma once
// A volume that destroys the bodies entering it whose tag is one of `tags`.
#include <string>
#include <vector>

#include "platform/core/reflect.h"

class DestroyOnCollision : public tr::Component {
    TR_COMPONENT(DestroyOnCollision)

    std::vector<std::string> tags;

    void OnTriggerEnter(tr::Collider& other) override;

    template <class V> static void reflect(V& v) { v(TR_MEMBER(tags)); }
};
