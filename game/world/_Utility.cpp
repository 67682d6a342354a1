/*
 * Maps the tag of a trigger volume to a call on the current TutorialManager, ignoring colliders
 * not tagged "Player" and doing nothing when no manager is set.
 */
#include "game/world/_Utility.h"

#include "game/world/TutorialManager.h"
#include "platform/services/physics.h"

TR_REGISTER(_Utility)

void _Utility::OnTriggerEnter(tr::Collider& other) {
    TutorialManager* tutorial = TutorialManager::Instance.get();
    if (!tutorial || !other.gameObject().compareTag("Player")) return;
    const tr::GameObject& volume = gameObject();
    if (volume.compareTag("Slide")) {
        tutorial->SlideText();
    } else if (volume.compareTag("Jump")) {
        tutorial->JumpText();
    } else if (volume.compareTag("5")) {
        // The prompt must come first, because TutorailOff clears the flag without which showPrompt
        // returns early.
        tutorial->SlideText();
        tutorial->TutorailOff();
    } else {
        tutorial->TiltLeftRight();
    }
}
