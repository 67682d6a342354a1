#pragma once
// The saved-progress wrappers: every property reads the preference store and every setter writes it at once.
#include <string>

#include "platform/reflect.h"

class DataManager : public tr::Component {
    TR_COMPONENT(DataManager)

    static constexpr const char* totalCoins = "TotalCoins";
    static constexpr const char* bestDistance = "BestDistance";
    static constexpr const char* totalDistance = "TotalDistance";
    static constexpr const char* totalPlayTime = "TotalPlayTime";
    std::string isGirlPurchased;
    std::string currentPlayerKey = "CPPKs";
    static inline tr::Ref<DataManager> data;

    // Registers the first live instance; a later one destroys its own object so that only the first serves.
    void Awake() override;

    int TotalCoins() const;
    void setTotalCoins(int value);
    // Creates the key as "False" when it is missing, then returns (and caches) the stored text.
    std::string IsGirlPurchased();
    void setIsGirlPurchased(std::string value);
    int TotalDistance() const;
    void setTotalDistance(int value);
    int BestScore() const;
    void setBestScore(int value);
    int TotalPlayTime() const;
    void setTotalPlayTime(int value);
    int FirstTimePlay() const;
    // Write-once: once the key exists every later write is ignored.
    void setFirstTimePlay(int value);
    int LifeTimeCoins() const;
    void setLifeTimeCoins(int value);
    int LifeTimeDistance() const;
    void setLifeTimeDistance(int value);
    int GamesPlayed() const;
    void setGamesPlayed(int value);
    int BestDistance() const;
    void setBestDistance(int value);
    int HighestCoins() const;
    void setHighestCoins(int value);
    int CurrentPlayerSelected() const;
    void setCurrentPlayerSelected(int value);
    int RedDiamonds() const;
    void setRedDiamonds(int value);

    template <class V> static void reflect(V& v) {
        v("isGirlPurchased", &DataManager::isGirlPurchased);
        v("currentPlayerKey", &DataManager::currentPlayerKey);
        v.instance("data", &data);
        v.property("TotalCoins", &DataManager::TotalCoins, &DataManager::setTotalCoins);
        v.property("TotalDistance", &DataManager::TotalDistance, &DataManager::setTotalDistance);
        v.property("BestScore", &DataManager::BestScore, &DataManager::setBestScore);
        v.property("TotalPlayTime", &DataManager::TotalPlayTime, &DataManager::setTotalPlayTime);
        v.property("FirstTimePlay", &DataManager::FirstTimePlay, &DataManager::setFirstTimePlay);
        v.property("LifeTimeCoins", &DataManager::LifeTimeCoins, &DataManager::setLifeTimeCoins);
        v.property("LifeTimeDistance", &DataManager::LifeTimeDistance, &DataManager::setLifeTimeDistance);
        v.property("GamesPlayed", &DataManager::GamesPlayed, &DataManager::setGamesPlayed);
        v.property("BestDistance", &DataManager::BestDistance, &DataManager::setBestDistance);
        v.property("HighestCoins", &DataManager::HighestCoins, &DataManager::setHighestCoins);
        v.property("CurrentPlayerSelected", &DataManager::CurrentPlayerSelected,
                   &DataManager::setCurrentPlayerSelected);
        v.property("RedDiamonds", &DataManager::RedDiamonds, &DataManager::setRedDiamonds);
        v("IsGirlPurchased", &DataManager::IsGirlPurchased);
    }
};

// The older wrapper; only the coin store panel uses its values.
class _DataManager : public tr::Component {
    TR_COMPONENT(_DataManager)

    static inline tr::Ref<_DataManager> Instance;
    std::string _currentLevelNoPrefKey = "CurrentLevelNo";
    std::string _levelsUnlockedPrefKey = "LevelsUnlocked";
    std::string _rateUsPrefsKey = "Rate Us";
    static constexpr const char* ENEMYDAMAGE_MULTIPLIER_PREFS = "EnemyDamage_Multiplier";
    static constexpr const char* SPEED_MULTIPLIER_PREFS = "Speed_Multiplier";
    static constexpr const char* HEALTH_MULTIPLIER_PREFS = "Health_Multiplier";
    static constexpr const char* USE_TIMERBOOSTER_PREFS = "Timer_Booster";
    static constexpr const char* USE_SHIELDBOOSTER_PREFS = "Shield_Booster";
    static constexpr const char* COINS_PREFS = "TotalCoins";
    static constexpr const char* BONUS = "BONUS_";
    static constexpr const char* _totalBonusPrefs = "Total_Bonus_Given";

    // The last one created wins.
    void Awake() override;

    int CurrentLevelNo() const;
    void setCurrentLevelNo(int value); // flushes
    int LevelsUnlocked() const;
    void setLevelsUnlocked(int value); // raise-only, flushes
    int RateUs() const;
    void setRateUs(int value); // flushes
    int EnemyDamage_Multiplier() const;
    void setEnemyDamage_Multiplier(int value);
    int Speed_Multiplier() const;
    void setSpeed_Multiplier(int value);
    int Health_Multiplier() const;
    void setHealth_Multiplier(int value);
    bool UseTimeBooster() const;
    void setUseTimeBooster(bool value);
    bool UseShieldBooster() const;
    void setUseShieldBooster(bool value);
    int Coins() const;
    void setCoins(int value);
    int Total_Bonus_Given() const;
    void setTotal_Bonus_Given(int value);
    void SET_BONUS_SHOWN(int _bonusId);
    bool IS_BONUS_SHOWN(int _bonusId) const;

    template <class V> static void reflect(V& v) {
        v.instance("Instance", &Instance);
        v("_currentLevelNoPrefKey", &_DataManager::_currentLevelNoPrefKey);
        v("_levelsUnlockedPrefKey", &_DataManager::_levelsUnlockedPrefKey);
        v("_rateUsPrefsKey", &_DataManager::_rateUsPrefsKey);
        v.property("CurrentLevelNo", &_DataManager::CurrentLevelNo, &_DataManager::setCurrentLevelNo);
        v.property("LevelsUnlocked", &_DataManager::LevelsUnlocked, &_DataManager::setLevelsUnlocked);
        v.property("RateUs", &_DataManager::RateUs, &_DataManager::setRateUs);
        v.property("EnemyDamage_Multiplier", &_DataManager::EnemyDamage_Multiplier,
                   &_DataManager::setEnemyDamage_Multiplier);
        v.property("Speed_Multiplier", &_DataManager::Speed_Multiplier, &_DataManager::setSpeed_Multiplier);
        v.property("Health_Multiplier", &_DataManager::Health_Multiplier,
                   &_DataManager::setHealth_Multiplier);
        v.property("UseTimeBooster", &_DataManager::UseTimeBooster, &_DataManager::setUseTimeBooster);
        v.property("UseShieldBooster", &_DataManager::UseShieldBooster, &_DataManager::setUseShieldBooster);
        v.property("Coins", &_DataManager::Coins, &_DataManager::setCoins);
        v.property("Total_Bonus_Given", &_DataManager::Total_Bonus_Given,
                   &_DataManager::setTotal_Bonus_Given);
        v("SET_BONUS_SHOWN", &_DataManager::SET_BONUS_SHOWN);
        v("IS_BONUS_SHOWN", &_DataManager::IS_BONUS_SHOWN);
    }
};
