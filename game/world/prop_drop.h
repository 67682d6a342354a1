#pragma once
// What both dropping-prop components do: a runner entering the prop's trigger raises the "Yes" bool of the
// nearest Animator on the prop or above it, and ResetObject lowers it again a few seconds later.
#include "platform/core/reflect.h"

namespace prop_drop {

inline constexpr double kResetSeconds = 4.0;

// Raises "Yes" when `other` is the runner, then schedules `owner`'s ResetObject.
void enter(tr::Component& owner, tr::Collider& other);
void reset(tr::Component& owner);

} // namespace prop_drop
