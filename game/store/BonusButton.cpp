/*
 * Looks up two widgets once in Awake and carries on with an empty reference where one is missing.
 */
#include "game/store/BonusButton.h"

#include "platform/core/log.h"

TR_REGISTER(BonusButton)

void BonusButton::Awake() {
    tr::GameObject& self = gameObject();
    _bonusButton = self.get<tr::Button>();
    if (!_bonusButton)
        tr::log::warning("BonusButton on '" + self.hierarchyPath() + "' has no Button on its own object.");
    tr::GameObject* first = self.childCount() > 0 ? self.child(0) : nullptr;
    // With no children this gives an empty reference too, so one warning covers both cases.
    _bonusText = first ? first->get<tr::Text>() : nullptr;
    if (!_bonusText)
        tr::log::warning("BonusButton on '" + self.hierarchyPath() + "' has no Text on its first child.");
}
