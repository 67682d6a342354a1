/*
 * Turns progress values into reads and writes of the preference store, so the store, not the
 * component, holds the numbers. Integer and flag accessors of both classes go through readInt and
 * writeInt, which fetch the current store on each call. The girl-purchase text is the one value
 * also cached in a field. DataManager and _DataManager meet in one entry, the coin total, so a
 * write through either shows up in the other. Three setters of _DataManager also flush the store
 * after writing; the other setters here do not.
 */
#include "game/progress/DataManager.h"

#include "game/progress/keys.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

using tr::Prefs;

namespace {
// Looked up on each use rather than kept, so a change of the current store takes effect at the
// next call.
Prefs& store() {
    return Prefs::current();
}
// A stored 0 and a missing key look the same to the caller; where the difference matters, ask
// hasKey, as setFirstTimePlay does.
int readInt(std::string_view key) {
    return store().getInt(key, 0);
}
void writeInt(std::string_view key, int value) {
    store().setInt(key, value);
}
} // namespace

void DataManager::Awake() {
    // Comparing with this lets a repeated Awake on the registered instance pass without destroying
    // its own object.
    if (data && data.get() != this) {
        // The whole game object goes, not just this component; returning here keeps data on the
        // first instance.
        world().destroy(&gameObject());
        return;
    }
    data = this;
}

int DataManager::TotalCoins() const {
    return readInt(keys::TotalCoins);
}
void DataManager::setTotalCoins(int value) {
    writeInt(keys::TotalCoins, value);
}

std::string DataManager::IsGirlPurchased() {
    if (!store().hasKey(keys::IsGirlPurchased)) store().setString(keys::IsGirlPurchased, "False");
    isGirlPurchased = store().getString(keys::IsGirlPurchased);
    return isGirlPurchased;
}
void DataManager::setIsGirlPurchased(std::string value) {
    // Field and entry change together, so the cached text matches what was just stored.
    isGirlPurchased = value;
    store().setString(keys::IsGirlPurchased, value);
}

int DataManager::TotalDistance() const {
    return readInt(keys::TotalDistance);
}
void DataManager::setTotalDistance(int value) {
    writeInt(keys::TotalDistance, value);
}
int DataManager::BestScore() const {
    // The score lives under the text "BestDistance"; the distance record is a separate entry,
    // "BD", read by BestDistance().
    return readInt(keys::BestDistance);
}
void DataManager::setBestScore(int value) {
    writeInt(keys::BestDistance, value);
}
int DataManager::TotalPlayTime() const {
    return readInt(keys::TotalPlayTime);
}
void DataManager::setTotalPlayTime(int value) {
    writeInt(keys::TotalPlayTime, value);
}
int DataManager::FirstTimePlay() const {
    return readInt(keys::FirstTimePlay);
}
void DataManager::setFirstTimePlay(int value) {
    // Tests for the key, not its value: a first write of 0 also locks the entry, and a later 1 is
    // dropped.
    if (!store().hasKey(keys::FirstTimePlay)) writeInt(keys::FirstTimePlay, value);
}
int DataManager::LifeTimeCoins() const {
    return readInt(keys::LifeTimeCoins);
}
void DataManager::setLifeTimeCoins(int value) {
    writeInt(keys::LifeTimeCoins, value);
}
int DataManager::LifeTimeDistance() const {
    return readInt(keys::LifeTimeDistance);
}
void DataManager::setLifeTimeDistance(int value) {
    writeInt(keys::LifeTimeDistance, value);
}
int DataManager::GamesPlayed() const {
    return readInt(keys::GamesPlayed);
}
void DataManager::setGamesPlayed(int value) {
    writeInt(keys::GamesPlayed, value);
}
int DataManager::BestDistance() const {
    return readInt(keys::BestRunDistance);
}
void DataManager::setBestDistance(int value) {
    writeInt(keys::BestRunDistance, value);
}
int DataManager::HighestCoins() const {
    return readInt(keys::HighestCoins);
}
void DataManager::setHighestCoins(int value) {
    writeInt(keys::HighestCoins, value);
}
int DataManager::CurrentPlayerSelected() const {
    // The key comes from an instance field, not from keys.h, so changing that field moves the
    // selection to another entry.
    return readInt(currentPlayerKey);
}
void DataManager::setCurrentPlayerSelected(int value) {
    writeInt(currentPlayerKey, value);
}
int DataManager::RedDiamonds() const {
    return readInt(keys::RedDiamonds);
}
void DataManager::setRedDiamonds(int value) {
    writeInt(keys::RedDiamonds, value);
}

TR_REGISTER(DataManager)

void _DataManager::Awake() {
    Instance = this;
}

int _DataManager::CurrentLevelNo() const {
    return readInt(_currentLevelNoPrefKey);
}
void _DataManager::setCurrentLevelNo(int value) {
    writeInt(_currentLevelNoPrefKey, value);
    // Must follow the write, so that the flush covers the new value.
    store().flush();
}
int _DataManager::LevelsUnlocked() const {
    return readInt(_levelsUnlockedPrefKey);
}
void _DataManager::setLevelsUnlocked(int value) {
    // With 5 stored, 3 or 5 returns without a write or a flush, and 6 is written. A missing entry
    // counts as 0, so 0 or a negative value then stores nothing.
    if (readInt(_levelsUnlockedPrefKey) >= value) return;
    writeInt(_levelsUnlockedPrefKey, value);
    store().flush();
}
int _DataManager::RateUs() const {
    return readInt(_rateUsPrefsKey);
}
void _DataManager::setRateUs(int value) {
    writeInt(_rateUsPrefsKey, value);
    store().flush();
}
int _DataManager::EnemyDamage_Multiplier() const {
    return readInt(keys::EnemyDamageMultiplier);
}
void _DataManager::setEnemyDamage_Multiplier(int value) {
    writeInt(keys::EnemyDamageMultiplier, value);
}
int _DataManager::Speed_Multiplier() const {
    return readInt(keys::SpeedMultiplier);
}
void _DataManager::setSpeed_Multiplier(int value) {
    writeInt(keys::SpeedMultiplier, value);
}
int _DataManager::Health_Multiplier() const {
    return readInt(keys::HealthMultiplier);
}
void _DataManager::setHealth_Multiplier(int value) {
    writeInt(keys::HealthMultiplier, value);
}
bool _DataManager::UseTimeBooster() const {
    // Any nonzero number counts as on, although the setter writes only 1 or 0.
    return readInt(keys::TimerBooster) != 0;
}
void _DataManager::setUseTimeBooster(bool value) {
    writeInt(keys::TimerBooster, value ? 1 : 0);
}
bool _DataManager::UseShieldBooster() const {
    return readInt(keys::ShieldBooster) != 0;
}
void _DataManager::setUseShieldBooster(bool value) {
    writeInt(keys::ShieldBooster, value ? 1 : 0);
}
int _DataManager::Coins() const {
    // Same entry as DataManager::TotalCoins(), so there is one coin balance, not two.
    return readInt(keys::TotalCoins);
}
void _DataManager::setCoins(int value) {
    writeInt(keys::TotalCoins, value);
}
int _DataManager::Total_Bonus_Given() const {
    return readInt(keys::TotalBonusGiven);
}
void _DataManager::setTotal_Bonus_Given(int value) {
    writeInt(keys::TotalBonusGiven, value);
}

void _DataManager::SET_BONUS_SHOWN(int _bonusId) {
    // Id 7 gives the key "BONUS_7". The prefix is copied into a std::string so that + can join it;
    // the temporary lives until the call ends, which covers the string_view parameter.
    writeInt(std::string(keys::BonusPrefix) + std::to_string(_bonusId), 1);
}
bool _DataManager::IS_BONUS_SHOWN(int _bonusId) const {
    // Must build the key exactly as SET_BONUS_SHOWN does. An id that was never marked reads 0 and
    // gives false.
    return readInt(std::string(keys::BonusPrefix) + std::to_string(_bonusId)) != 0;
}

TR_REGISTER(_DataManager)
