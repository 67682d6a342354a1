#pragma once
// The power-up upgrade store: for each of the four timed power-ups (magnet, shield, speed booster -- the
// "fire emoji" of the widget names -- and double coins) its duration in seconds, the price of its next
// upgrade and its upgrade progress (the fill of its bar), all three kept in the preference store under the
// keys held in the *String / Save* fields.
//
// One upgrade adds 3 s and 0.17 progress and moves the price one rung up the ladder 700, 1500, 5000, 10000,
// 20000, 30000 (30000 and prices off the ladder stay). A power-up can be upgraded while its bar is not shown
// full, so from progress 0 it takes six upgrades (67200 coins from 700) to reach 28 s.
//
// Starting values: the configured prices are 700 and the configured progress 0. On a fresh install the
// component writes them to the store but touches neither the price texts nor the bars, so the scene must
// show "700" in the four texts and give the four bars a fill of 0 (an Image starts full, and a full bar
// blocks every upgrade).
#include <string>

#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

namespace power_ups {
struct PowerUp;
}

class _StoreManagers : public tr::Component {
    TR_COMPONENT(_StoreManagers)

    // The preference keys, the durations in seconds (read by the power-up timers whenever a power-up starts),
    // the prices of the next upgrade in coins and the upgrade progress on the bar's scale (1 = full; the
    // stored value may pass 1). Their starting values are the rows of power_ups.h, set by the constructor.
    std::string BoostTimeString;
    std::string MagnetTimeString;
    std::string ShieldTimeString;
    std::string DoubleCoinsDistanceString;
    std::string validMagnetToBuyString;
    std::string validFireEmojiToBuyString;
    std::string validShieldToBuyString;
    std::string validDoubleCoinDistanceToBuyString;
    float _BoosterTime;
    float _MagnetsTime;
    float _ShieldTime;
    float _DoubleCoinsDistance; // a time, not a distance
    int validBuyMagnetCoins;
    int validBuyShieldCoins;
    int validBuyFireEmojiCoins;
    int validBuyDoubleCoinsDis;
    std::string SaveMagnetTime; // " SMT", with its leading blank
    std::string SaveFireEmojiTime;
    std::string SaveShieldTime;
    std::string SaveDoubleCoinDistance;
    float SMT_Value;
    float SFET_Value;
    float SST_Value;
    float SDCD_value;
    tr::Ref<tr::Image> fireBar;
    tr::Ref<tr::Image> MagnetBar;
    tr::Ref<tr::Image> ShieldBar;
    tr::Ref<tr::Image> DoubleCoinsBar;
    tr::Ref<tr::Text> speedPowerUpBuyCoinsText;
    tr::Ref<tr::Text> doubleCoinsPowerUpBuyCoinsText;
    tr::Ref<tr::Text> magnetPowerUpBuyCoinsText;
    tr::Ref<tr::Text> shieldPowerUpBuyCoinsText;
    static inline tr::Ref<_StoreManagers> instance;
    // The not-enough-coins notice, shown for 0.5 s of game time.
    tr::Ref<tr::GameObject> _Store;
    tr::Ref<tr::GameObject> _UpgradeStore; // not used by any operation here

    _StoreManagers();

    // Publishes the instance and loads the three groups of values (or writes the configured ones for a group
    // whose keys are missing).
    void Awake() override;

    void BuyMagnet();
    void BuyShield();
    void BuyFireEmoji();
    void BuyDoubleCoins();
    // Hides the not-enough-coins notice; scheduled by the buy operations.
    void ShowPopUp();

    // The price after `price` on the ladder; the top rung and prices off the ladder stay as they are.
    static int NextPrice(int price);

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(BoostTimeString));
        v(TR_MEMBER(MagnetTimeString));
        v(TR_MEMBER(ShieldTimeString));
        v(TR_MEMBER(DoubleCoinsDistanceString));
        v(TR_MEMBER(validMagnetToBuyString));
        v(TR_MEMBER(validFireEmojiToBuyString));
        v(TR_MEMBER(validShieldToBuyString));
        v(TR_MEMBER(validDoubleCoinDistanceToBuyString));
        v(TR_MEMBER(_BoosterTime));
        v(TR_MEMBER(_MagnetsTime));
        v(TR_MEMBER(_ShieldTime));
        v(TR_MEMBER(_DoubleCoinsDistance));
        v(TR_MEMBER(validBuyMagnetCoins));
        v(TR_MEMBER(validBuyShieldCoins));
        v(TR_MEMBER(validBuyFireEmojiCoins));
        v(TR_MEMBER(validBuyDoubleCoinsDis));
        v(TR_MEMBER(SaveMagnetTime));
        v(TR_MEMBER(SaveFireEmojiTime));
        v(TR_MEMBER(SaveShieldTime));
        v(TR_MEMBER(SaveDoubleCoinDistance));
        v(TR_MEMBER(SMT_Value));
        v(TR_MEMBER(SFET_Value));
        v(TR_MEMBER(SST_Value));
        v(TR_MEMBER(SDCD_value));
        v(TR_MEMBER(fireBar));
        v(TR_MEMBER(MagnetBar));
        v(TR_MEMBER(ShieldBar));
        v(TR_MEMBER(DoubleCoinsBar));
        v(TR_MEMBER(speedPowerUpBuyCoinsText));
        v(TR_MEMBER(doubleCoinsPowerUpBuyCoinsText));
        v(TR_MEMBER(magnetPowerUpBuyCoinsText));
        v(TR_MEMBER(shieldPowerUpBuyCoinsText));
        v.instance(TR_MEMBER(instance));
        v(TR_MEMBER(_Store));
        v(TR_MEMBER(_UpgradeStore));
        v(TR_MEMBER(BuyMagnet));
        v(TR_MEMBER(BuyShield));
        v(TR_MEMBER(BuyFireEmoji));
        v(TR_MEMBER(BuyDoubleCoins));
        v(TR_MEMBER(ShowPopUp));
    }

  private:
    // The four buy operations share this one.
    void buy(const power_ups::PowerUp& p);
};
