#include "game/world/_Droping.h"

#include "platform/animation.h"
#include "platform/physics.h"

TR_REGISTER(_Droping)

namespace {

constexpr double kResetSeconds = 4.0;

tr::Animator* propAnimator(const tr::GameObject& self) {
    for (const tr::GameObject* o = &self; o; o = o->parent())
        if (auto* animator = o->get<tr::Animator>()) return animator;
    return nullptr;
}

} // namespace

void _Droping::OnTriggerEnter(tr::Collider& other) {
    if (other.gameObject().compareTag("Player"))
        if (tr::Animator* animator = propAnimator(gameObject())) animator->setBool("Yes", true);
    invoke("ResetObject", kResetSeconds);
}

void _Droping::ResetObject() {
    if (tr::Animator* animator = propAnimator(gameObject())) animator->setBool("Yes", false);
}
