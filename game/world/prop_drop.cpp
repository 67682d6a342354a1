/*
 * Raises and lowers an animator bool on behalf of the component passed in, keeping no state
 * between the two calls. The delayed reset is requested by name, so the owner needs a reflected
 * ResetObject that leads back to reset.
 */
#include "game/world/prop_drop.h"

#include "platform/services/animation.h"
#include "platform/services/physics.h"

namespace {

tr::Animator* propAnimator(const tr::GameObject& self) {
    for (const tr::GameObject* o = &self; o; o = o->parent())
        if (auto* animator = o->get<tr::Animator>()) return animator;
    return nullptr;
}

} // namespace

void prop_drop::enter(tr::Component& owner, tr::Collider& other) {
    if (other.gameObject().compareTag("Player"))
        if (tr::Animator* animator = propAnimator(owner.gameObject())) animator->setBool("Yes", true);
    owner.invoke("ResetObject", kResetSeconds);
}

void prop_drop::reset(tr::Component& owner) {
    if (tr::Animator* animator = propAnimator(owner.gameObject())) animator->setBool("Yes", false);
}
