/*
 * Pushes the shop's configured multipliers and flags into _DataManager at start and answers the
 * shop's buttons. Start runs Update_Values once. A purchase attempt compares the balance from the
 * same _DataManager with the item's price and can change only the panel's visibility.
 */
#include "game/store/Store_ViewPresenter.h"

#include "game/flow/_SoundManager.h"
#include "game/progress/DataManager.h"
#include "game/store/Store_Item.h"
#include "platform/core/log.h"

TR_REGISTER(Store_ViewPresenter)

namespace {

void clickSound() {
    if (auto* sound = _SoundManager::Instance.get()) sound->Play_ButtonClick_Sound();
}

} // namespace

void Store_ViewPresenter::Start() {
    Update_Values();
}

// Copies one way, from the fields to _DataManager, so a later change to a field gets there only
// when this runs again.
void Store_ViewPresenter::Update_Values() {
    _DataManager* data = _DataManager::Instance.get();
    if (!data) return;
    data->setHealth_Multiplier(_healthMultiplier);
    data->setSpeed_Multiplier(_speedMultiplier);
    data->setEnemyDamage_Multiplier(_enemyDamageMultiplier);
    data->setUseShieldBooster(_useShieldBooster);
    data->setUseTimeBooster(_useTimerBooster);
}

void Store_ViewPresenter::BuyBooster(Store_Item* obj) {
    clickSound();
    if (!obj) {
        tr::log::warning(
            "Store_ViewPresenter.BuyBooster was given no Store_Item; the shop is left as it is.");
        return;
    }
    // The price test below is strict: a balance equal to the price, say 500 against 500, counts as
    // enough.
    _DataManager* data = _DataManager::Instance.get();
    if (!data) {
        tr::log::warning("Store_ViewPresenter.BuyBooster: the scene has no _DataManager to read the balance "
                         "from; the shop is left as it is.");
        return;
    }
    // Affording the item grants nothing: the boosters have no effect on a run, so no coins are taken either.
    if (data->Coins() < obj->price && Booster_Panel) Booster_Panel->setActive(false);
}

void Store_ViewPresenter::On_Back_Pressed() {
    clickSound();
}
