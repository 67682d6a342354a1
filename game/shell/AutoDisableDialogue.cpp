/*
 * Each time the object is enabled, starts a timed wait that ends by deactivating the dialogue.
 */
#include "game/shell/AutoDisableDialogue.h"

TR_REGISTER(AutoDisableDialogue)

void AutoDisableDialogue::OnEnable() {
    startSequence(HideLater(timeToDisable));
}

tr::Task AutoDisableDialogue::HideLater(float seconds) {
    co_await tr::waitFor(seconds, tr::Clock::Real);
    // Tested after the wait, as the reference may have emptied meanwhile.
    if (DialogueToDisable) DialogueToDisable->setActive(false);
}
