#pragma once
// The booster shop. Before its first frame it writes its configured booster settings to the older
// preference wrapper (_DataManager); nothing in the game reads them back. Buying a booster plays the click
// and, when the balance is below the item's price, hides the shop's item panel; with enough coins nothing
// is taken and nothing granted (the boosters have no effect on a run).
//
// Choices:
// - BuyBooster with no item (an unresolved binding argument) or without a _DataManager in the scene plays
//   the click, logs a warning naming what was missing and leaves the panel as it is.
// - A missing _SoundManager only skips the click.
#include "platform/core/reflect.h"

class Store_Item;

class Store_ViewPresenter : public tr::Component {
    TR_COMPONENT(Store_ViewPresenter)

    bool _useHealthBooster = false;      // not stored
    bool _useSpeedBooster = false;       // not stored
    bool _useEnemyDamageBooster = false; // not stored
    bool _useShieldBooster = false;
    bool _useTimerBooster = false;
    int _healthMultiplier = 0;
    int _speedMultiplier = 0;
    int _enemyDamageMultiplier = 0;
    tr::Ref<tr::GameObject> Booster_Panel;

    // Before the first frame: Update_Values.
    void Start() override;

    // Writes the multipliers and the shield and timer booster flags through _DataManager.Instance; does
    // nothing (and writes nothing) when the scene has no _DataManager.
    void Update_Values();
    void BuyBooster(Store_Item* obj);
    void On_Back_Pressed();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_useHealthBooster));
        v(TR_MEMBER(_useSpeedBooster));
        v(TR_MEMBER(_useEnemyDamageBooster));
        v(TR_MEMBER(_useShieldBooster));
        v(TR_MEMBER(_useTimerBooster));
        v(TR_MEMBER(_healthMultiplier));
        v(TR_MEMBER(_speedMultiplier));
        v(TR_MEMBER(_enemyDamageMultiplier));
        v(TR_MEMBER(Booster_Panel));
        v(TR_MEMBER(Update_Values));
        v(TR_MEMBER(BuyBooster));
        v(TR_MEMBER(On_Back_Pressed));
    }
};
