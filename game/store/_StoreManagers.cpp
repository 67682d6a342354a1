/*
 * Loads the durations, prices and progress of the power-ups and sells their upgrades, walking one
 * table of member pointers instead of repeating the code per power-up. The constructor fills in
 * default keys and values; Awake then replaces them with stored ones or writes them out, group by
 * group. Each Buy operation hands its table row to buy, which updates fields, preferences, coin
 * total and widgets together. It relies on Awake having loaded the fields, since it does not read
 * the stored values again.
 */
#include "game/store/_StoreManagers.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/store/power_ups.h"
#include "platform/services/prefs.h"

TR_REGISTER(_StoreManagers)

namespace {

constexpr double kNoticeSeconds = 0.5;

void showPrice(const tr::Ref<tr::Text>& text, int price) {
    if (text) text->text = std::to_string(price);
}

void showProgress(const tr::Ref<tr::Image>& bar, float progress) {
    if (bar) bar->setFillAmount(progress);
}

// One group of stored values (the durations, the prices or the progress) of every power-up.
template <class T> using Group = power_ups::Stored<T> power_ups::PowerUp::*;

// All or nothing: with three of the four keys present the whole group counts as unstored, and
// loadOrWrite then writes all four from the fields.
template <class T> bool allStored(const _StoreManagers& store, const tr::Prefs& prefs, Group<T> group) {
    return std::all_of(power_ups::kAll.begin(), power_ups::kAll.end(),
                       [&](const power_ups::PowerUp* p) { return prefs.hasKey(store.*((*p).*group).key); });
}

// Loads the group from the store when `stored`, otherwise writes the fields' values under their keys.
template <class T> void loadOrWrite(_StoreManagers& store, tr::Prefs& prefs, Group<T> group, bool stored) {
    for (const power_ups::PowerUp* p : power_ups::kAll) {
        const power_ups::Stored<T>& v = (*p).*group;
        const std::string& key = store.*v.key;
        // The value type picks the accessors at compile time: prices are int, durations and
        // progress float.
        if constexpr (std::is_same_v<T, int>) {
            if (stored)
                store.*v.value = prefs.getInt(key);
            else
                prefs.setInt(key, store.*v.value);
        } else {
            if (stored)
                store.*v.value = prefs.getFloat(key);
            else
                prefs.setFloat(key, store.*v.value);
        }
    }
}

} // namespace

_StoreManagers::_StoreManagers() {
    for (const power_ups::PowerUp* p : power_ups::kAll) {
        this->*p->duration.key = p->duration.defaultKey;
        this->*p->duration.value = p->duration.start;
        this->*p->price.key = p->price.defaultKey;
        this->*p->price.value = p->price.start;
        this->*p->progress.key = p->progress.defaultKey;
        this->*p->progress.value = p->progress.start;
    }
}

// 1500 gives 5000, while 800 is not found and 30000 has no successor, so both return early, before
// the iterator past the last rung could be dereferenced.
int _StoreManagers::NextPrice(int price) {
    const auto& ladder = power_ups::kPriceLadder;
    const auto rung = std::find(ladder.begin(), ladder.end(), price);
    if (rung == ladder.end() || std::next(rung) == ladder.end()) return price;
    return *std::next(rung);
}

void _StoreManagers::Awake() {
    using power_ups::PowerUp;
    instance = this;
    tr::Prefs& prefs = tr::Prefs::current();

    loadOrWrite(*this, prefs, &PowerUp::duration, allStored(*this, prefs, &PowerUp::duration));

    // The shield's price key alone stands for the group; only loaded prices are shown.
    const bool pricesStored = prefs.hasKey(this->*power_ups::kShield.price.key);
    loadOrWrite(*this, prefs, &PowerUp::price, pricesStored);
    if (pricesStored)
        for (const PowerUp* p : power_ups::kAll)
            showPrice(this->*p->priceText, this->*p->price.value);

    // Tested before the load because loadOrWrite creates the missing keys: a test afterwards would
    // find them and refresh the bars on a first run too.
    const bool progressStored = allStored(*this, prefs, &PowerUp::progress);
    loadOrWrite(*this, prefs, &PowerUp::progress, progressStored);
    if (progressStored)
        for (const PowerUp* p : power_ups::kAll)
            showProgress(this->*p->bar, this->*p->progress.value);
}

void _StoreManagers::BuyMagnet() {
    buy(power_ups::kMagnet);
}

void _StoreManagers::BuyShield() {
    buy(power_ups::kShield);
}

void _StoreManagers::BuyFireEmoji() {
    buy(power_ups::kBooster);
}

void _StoreManagers::BuyDoubleCoins() {
    buy(power_ups::kDoubleCoins);
}

void _StoreManagers::buy(const power_ups::PowerUp& p) {
    const int balance = DataManager::data->TotalCoins();
    int& price = this->*p.price.value;
    float& progress = this->*p.progress.value;
    float& duration = this->*p.duration.value;
    const tr::Ref<tr::Image>& bar = this->*p.bar;
    // The bar's displayed (clamped) fill decides whether the power-up is fully upgraded, not the stored
    // progress, which passes 1 after the sixth upgrade. A missing bar reads as the stored progress.
    const float fill = bar ? bar->fillAmount.get() : std::clamp(progress, 0.0f, 1.0f);
    if (balance < price) {
        // Short of coins with a full bar, the click ends silently, as there is nothing left to
        // buy; otherwise the notice opens and ShowPopUp closes it.
        if (fill == 1.0f) return;
        if (_Store) _Store->setActive(true);
        invoke("ShowPopUp", kNoticeSeconds);
        return;
    }
    if (fill >= 1.0f) return;

    tr::Prefs& prefs = tr::Prefs::current();
    // Keeps the charge apart from price, a reference that moves up a rung below: at 700 the total
    // drops by 700 while price becomes 1500.
    const int paid = price;
    // Five steps from 0 give about 0.85, which still allows an upgrade; the sixth gives about
    // 1.02, shown as a full bar.
    progress += power_ups::kProgressStep;
    showProgress(bar, progress);
    prefs.setFloat(this->*p.progress.key, progress);
    DataManager::data->setTotalCoins(balance - paid);
    _ScoreManager::Instance->TotalCoinsUpdate(balance - paid);
    duration += power_ups::kSecondsPerUpgrade;
    prefs.setFloat(this->*p.duration.key, duration);
    price = NextPrice(price);
    showPrice(this->*p.priceText, price);
    prefs.setInt(this->*p.price.key, price);
}

void _StoreManagers::ShowPopUp() {
    if (_Store) _Store->setActive(false);
}
