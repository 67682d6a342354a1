#include "platform/services/world_bend.h"

#include <vector>

#include "platform/core/world.h"

namespace tr {

TR_REGISTER(WorldBender)

void WorldBender::OnDisable() {
    if (live_.get() != this) return;
    live_ = nullptr;
    // Hand over to another bender that is still shown and enabled, if the scene has one.
    std::vector<Component*> others;
    world().findComponents(staticClass(), others);
    for (Component* c : others)
        if (c != this && c->isActiveAndEnabled()) {
            live_ = static_cast<WorldBender*>(c);
            return;
        }
}

} // namespace tr
