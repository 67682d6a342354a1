#include "game/world/Object_Droping.h"

#include "platform/animation.h"
#include "platform/physics.h"

TR_REGISTER(Object_Droping)

namespace {

constexpr double kResetSeconds = 4.0;

tr::Animator* propAnimator(const tr::GameObject& self) {
    for (const tr::GameObject* o = &self; o; o = o->parent())
        if (auto* animator = o->get<tr::Animator>()) return animator;
    return nullptr;
}

} // namespace

void Object_Droping::OnTriggerEnter(tr::Collider& other) {
    if (other.gameObject().compareTag("Player"))
        if (tr::Animator* animator = propAnimator(gameObject())) animator->setBool("Yes", true);
    invoke("ResetObject", kResetSeconds);
}

void Object_Droping::ResetObject() {
    if (tr::Animator* animator = propAnimator(gameObject())) animator->setBool("Yes", false);
}
