#pragma once
// Upgrade hooks of the store screen. The power-up upgrades themselves are the upgrade store's
// (_StoreManagers.Upgrade*BtnCallBack); these operations take no coins and change no power-up, so a button
// bound to one of them only plays whatever else its bindings do.
#include "platform/core/reflect.h"

class StoreManager : public tr::Component {
    TR_COMPONENT(StoreManager)

    tr::Ref<tr::GameObject> upgrades; // the upgrades page; not used by the operations
    tr::Ref<tr::GameObject> store;    // the store page; not used by the operations

    void UpgradeMagnet();
    void UpgradeShield();
    void UpgradeSpeedBooster();
    void UpgradeDoubleCoins();
    void BuyAngelEmoji();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(upgrades));
        v(TR_MEMBER(store));
        v(TR_MEMBER(UpgradeMagnet));
        v(TR_MEMBER(UpgradeShield));
        v(TR_MEMBER(UpgradeSpeedBooster));
        v(TR_MEMBER(UpgradeDoubleCoins));
        v(TR_MEMBER(BuyAngelEmoji));
    }
};
