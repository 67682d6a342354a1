#include "game/store/_StoreManagers.h"

#include <algorithm>
#include <iterator>

#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "platform/prefs.h"

TR_REGISTER(_StoreManagers)

namespace {

constexpr int kPriceLadder[] = {700, 1500, 5000, 10000, 20000, 30000};
constexpr float kProgressStep = 0.17f;
constexpr float kSecondsPerUpgrade = 3.0f;
constexpr double kNoticeSeconds = 0.5;

void showPrice(const tr::Ref<tr::Text>& text, int price) {
    if (text) text->text = std::to_string(price);
}

void showProgress(const tr::Ref<tr::Image>& bar, float progress) {
    if (bar) bar->setFillAmount(progress);
}

} // namespace

int _StoreManagers::NextPrice(int price) {
    const auto rung = std::find(std::begin(kPriceLadder), std::end(kPriceLadder), price);
    if (rung == std::end(kPriceLadder) || std::next(rung) == std::end(kPriceLadder)) return price;
    return *std::next(rung);
}

void _StoreManagers::Awake() {
    instance = this;
    tr::Prefs& prefs = tr::Prefs::current();

    if (prefs.hasKey(BoostTimeString) && prefs.hasKey(MagnetTimeString) && prefs.hasKey(ShieldTimeString) &&
        prefs.hasKey(DoubleCoinsDistanceString)) {
        _BoosterTime = prefs.getFloat(BoostTimeString);
        _MagnetsTime = prefs.getFloat(MagnetTimeString);
        _ShieldTime = prefs.getFloat(ShieldTimeString);
        _DoubleCoinsDistance = prefs.getFloat(DoubleCoinsDistanceString);
    } else {
        prefs.setFloat(BoostTimeString, _BoosterTime);
        prefs.setFloat(MagnetTimeString, _MagnetsTime);
        prefs.setFloat(ShieldTimeString, _ShieldTime);
        prefs.setFloat(DoubleCoinsDistanceString, _DoubleCoinsDistance);
    }

    // The shield's price key alone stands for the group.
    if (prefs.hasKey(validShieldToBuyString)) {
        validBuyMagnetCoins = prefs.getInt(validMagnetToBuyString);
        validBuyFireEmojiCoins = prefs.getInt(validFireEmojiToBuyString);
        validBuyShieldCoins = prefs.getInt(validShieldToBuyString);
        validBuyDoubleCoinsDis = prefs.getInt(validDoubleCoinDistanceToBuyString);
        showPrice(magnetPowerUpBuyCoinsText, validBuyMagnetCoins);
        showPrice(speedPowerUpBuyCoinsText, validBuyFireEmojiCoins);
        showPrice(shieldPowerUpBuyCoinsText, validBuyShieldCoins);
        showPrice(doubleCoinsPowerUpBuyCoinsText, validBuyDoubleCoinsDis);
    } else {
        prefs.setInt(validMagnetToBuyString, validBuyMagnetCoins);
        prefs.setInt(validFireEmojiToBuyString, validBuyFireEmojiCoins);
        prefs.setInt(validShieldToBuyString, validBuyShieldCoins);
        prefs.setInt(validDoubleCoinDistanceToBuyString, validBuyDoubleCoinsDis);
    }

    if (prefs.hasKey(SaveMagnetTime) && prefs.hasKey(SaveShieldTime) && prefs.hasKey(SaveFireEmojiTime) &&
        prefs.hasKey(SaveDoubleCoinDistance)) {
        SMT_Value = prefs.getFloat(SaveMagnetTime);
        SST_Value = prefs.getFloat(SaveShieldTime);
        SFET_Value = prefs.getFloat(SaveFireEmojiTime);
        SDCD_value = prefs.getFloat(SaveDoubleCoinDistance);
        showProgress(MagnetBar, SMT_Value);
        showProgress(ShieldBar, SST_Value);
        showProgress(fireBar, SFET_Value);
        showProgress(DoubleCoinsBar, SDCD_value);
    } else {
        prefs.setFloat(SaveMagnetTime, SMT_Value);
        prefs.setFloat(SaveShieldTime, SST_Value);
        prefs.setFloat(SaveFireEmojiTime, SFET_Value);
        prefs.setFloat(SaveDoubleCoinDistance, SDCD_value);
    }
}

void _StoreManagers::BuyMagnet() {
    buy({_MagnetsTime, MagnetTimeString, validBuyMagnetCoins, validMagnetToBuyString,
         magnetPowerUpBuyCoinsText, SMT_Value, SaveMagnetTime, MagnetBar});
}

void _StoreManagers::BuyShield() {
    buy({_ShieldTime, ShieldTimeString, validBuyShieldCoins, validShieldToBuyString,
         shieldPowerUpBuyCoinsText, SST_Value, SaveShieldTime, ShieldBar});
}

void _StoreManagers::BuyFireEmoji() {
    buy({_BoosterTime, BoostTimeString, validBuyFireEmojiCoins, validFireEmojiToBuyString,
         speedPowerUpBuyCoinsText, SFET_Value, SaveFireEmojiTime, fireBar});
}

void _StoreManagers::BuyDoubleCoins() {
    buy({_DoubleCoinsDistance, DoubleCoinsDistanceString, validBuyDoubleCoinsDis,
         validDoubleCoinDistanceToBuyString, doubleCoinsPowerUpBuyCoinsText, SDCD_value,
         SaveDoubleCoinDistance, DoubleCoinsBar});
}

void _StoreManagers::buy(const Upgrade& u) {
    const int balance = DataManager::data->TotalCoins();
    const int price = u.price;
    // The bar's displayed (clamped) fill decides whether the power-up is fully upgraded, not the stored
    // progress, which passes 1 after the sixth upgrade. A missing bar reads as the stored progress.
    const float fill = u.bar ? u.bar->fillAmount.get() : std::clamp(u.progress, 0.0f, 1.0f);
    if (balance < price) {
        if (fill == 1.0f) return;
        if (_Store) _Store->setActive(true);
        invoke("ShowPopUp", kNoticeSeconds);
        return;
    }
    if (fill >= 1.0f) return;

    tr::Prefs& prefs = tr::Prefs::current();
    u.progress += kProgressStep;
    showProgress(u.bar, u.progress);
    prefs.setFloat(u.progressKey, u.progress);
    DataManager::data->setTotalCoins(balance - price);
    _ScoreManager::Instance->TotalCoinsUpdate(balance - price);
    u.duration += kSecondsPerUpgrade;
    prefs.setFloat(u.durationKey, u.duration);
    u.price = NextPrice(u.price);
    showPrice(u.priceText, u.price);
    prefs.setInt(u.priceKey, u.price);
}

void _StoreManagers::ShowPopUp() {
    if (_Store) _Store->setActive(false);
}
