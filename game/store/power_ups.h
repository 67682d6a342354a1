#pragma once
// The four timed power-ups in one table: what the upgrade store keeps for each (its three preference keys
// and their starting values, the fields they load into, the price text and the bar), what the power-up
// timers keep (flag and time left) and the one upgrade economy they share. The store's operations, its
// starting field values, the timers and the tests all walk this table, so a fifth power-up is one more row
// here plus its named fields and operations.
#include <array>
#include <string>
#include <string_view>

#include "game/pickups/_Player_PickUps.h"
#include "game/progress/keys.h"
#include "game/store/_StoreManagers.h"

namespace power_ups {

// One stored value of a power-up: the key (held in a field of the store, so a scene may rename it) and the
// field the value lives in.
template <class T> struct Stored {
    std::string_view defaultKey;
    std::string _StoreManagers::*key;
    T _StoreManagers::*value;
    T start; // on a fresh install, unless the scene configures another value
};

struct PowerUp {
    const char* name;
    Stored<float> duration; // seconds
    Stored<int> price;      // coins for the next upgrade
    Stored<float> progress; // the bar's scale, 1 = full; the stored value may pass 1
    tr::Ref<tr::Text> _StoreManagers::*priceText;
    tr::Ref<tr::Image> _StoreManagers::*bar;
    void (_StoreManagers::*buy)();
    bool _Player_PickUps::*running; // the flag set while it runs
    float _Player_PickUps::*timeLeft;
};

// The upgrade economy, the same for every power-up: one upgrade adds 3 s and 0.17 progress and moves the
// price one rung up; 30000 and prices off the ladder stay.
inline constexpr std::array<int, 6> kPriceLadder = {700, 1500, 5000, 10000, 20000, 30000};
inline constexpr float kProgressStep = 0.17f;
inline constexpr float kSecondsPerUpgrade = 3.0f;
inline constexpr float kStartDuration = 10.0f;
inline constexpr int kStartPrice = kPriceLadder.front();
inline constexpr float kStartProgress = 0.0f;

using S = _StoreManagers;
using P = _Player_PickUps;

inline constexpr PowerUp kMagnet = {
    "magnet",
    {keys::MagnetTime, &S::MagnetTimeString, &S::_MagnetsTime, kStartDuration},
    {keys::MagnetPrice, &S::validMagnetToBuyString, &S::validBuyMagnetCoins, kStartPrice},
    {keys::MagnetProgress, &S::SaveMagnetTime, &S::SMT_Value, kStartProgress},
    &S::magnetPowerUpBuyCoinsText,
    &S::MagnetBar,
    &S::BuyMagnet,
    &P::Magnetpick,
    &P::magnetTimeLeft,
};
inline constexpr PowerUp kShield = {
    "shield",
    {keys::ShieldTime, &S::ShieldTimeString, &S::_ShieldTime, kStartDuration},
    {keys::ShieldPrice, &S::validShieldToBuyString, &S::validBuyShieldCoins, kStartPrice},
    {keys::ShieldProgress, &S::SaveShieldTime, &S::SST_Value, kStartProgress},
    &S::shieldPowerUpBuyCoinsText,
    &S::ShieldBar,
    &S::BuyShield,
    &P::shieldActive,
    &P::shieldTimeLeft,
};
inline constexpr PowerUp kBooster = {
    "speed booster",
    {keys::BoosterTime, &S::BoostTimeString, &S::_BoosterTime, kStartDuration},
    {keys::BoosterPrice, &S::validFireEmojiToBuyString, &S::validBuyFireEmojiCoins, kStartPrice},
    {keys::BoosterProgress, &S::SaveFireEmojiTime, &S::SFET_Value, kStartProgress},
    &S::speedPowerUpBuyCoinsText,
    &S::fireBar,
    &S::BuyFireEmoji,
    &P::boostUp,
    &P::boosterTimeLeft,
};
inline constexpr PowerUp kDoubleCoins = {
    "double coins",
    {keys::DoubleCoinsTime, &S::DoubleCoinsDistanceString, &S::_DoubleCoinsDistance, kStartDuration},
    {keys::DoubleCoinsPrice, &S::validDoubleCoinDistanceToBuyString, &S::validBuyDoubleCoinsDis, kStartPrice},
    {keys::DoubleCoinsProgress, &S::SaveDoubleCoinDistance, &S::SDCD_value, kStartProgress},
    &S::doubleCoinsPowerUpBuyCoinsText,
    &S::DoubleCoinsBar,
    &S::BuyDoubleCoins,
    &P::doubleCoins,
    &P::doubleCoinsTimeLeft,
};

inline constexpr std::array<const PowerUp*, 4> kAll = {&kMagnet, &kShield, &kBooster, &kDoubleCoins};

} // namespace power_ups
