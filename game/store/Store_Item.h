#pragma once
// One booster offered in the booster shop: which booster it is and its price in coins. The shop
// (Store_ViewPresenter.BuyBooster) reads the price; the item itself does nothing.
#include "platform/core/reflect.h"

// Stored as its int value in scene data.
enum class StoreItemType : int {
    Health_Booster = 0,
    Speed_Booster = 1,
    EnemyDamage_Booster = 2,
    Shield = 3,
    Freez_Timer = 4,
};

class Store_Item : public tr::Component {
    TR_COMPONENT(Store_Item)

    StoreItemType _type = StoreItemType::Health_Booster;
    int price = 0; // coins

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_type));
        v(TR_MEMBER(price));
    }
};
