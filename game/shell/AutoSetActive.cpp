/*
 * Schedules a delayed call from Start that deactivates the owning object.
 */
#include "game/shell/AutoSetActive.h"

TR_REGISTER(AutoSetActive)

void AutoSetActive::Start() {
    invoke("SetActive", 1.0);
}

void AutoSetActive::SetActive() {
    gameObject().setActive(false);
}
