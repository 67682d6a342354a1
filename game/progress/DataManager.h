/*
 * Gives game code typed access to saved progress through two components. Each publishes itself in
 * a static reference during Awake, so callers can reach it that way only afterwards. They settle
 * duplicates differently: DataManager keeps the first instance, _DataManager the latest. The
 * numbers have no field behind them; getters and setters go to the store, so both components agree
 * on the coin total they share. The reflect templates hand the members to a visitor, mostly as
 * pairs of getter and setter.
 */
#pragma once
// The saved-progress wrappers: every property reads the preference store and every setter writes it at once.
#include <string>

#include "platform/core/reflect.h"

// Its numeric getters are const and keep nothing, so a value written elsewhere under the same key
// is seen at the next read.
class DataManager : public tr::Component {
    TR_COMPONENT(DataManager)

    static constexpr const char* totalCoins = "TotalCoins";
    // Same text as keys::BestDistance, the entry behind BestScore(), not behind BestDistance().
    static constexpr const char* bestDistance = "BestDistance";
    static constexpr const char* totalDistance = "TotalDistance";
    static constexpr const char* totalPlayTime = "TotalPlayTime";
    // Last text read or written by the two girl-purchase methods. It is empty until one of them
    // runs or reflected data fills it, so call IsGirlPurchased() rather than reading the field.
    std::string isGirlPurchased;
    // The key text, not the selected player. It has to equal keys::CurrentPlayer for both to name
    // the same entry.
    std::string currentPlayerKey = "CPPKs";
    // Empty until the first Awake, so test it before use. One reference serves the whole program
    // because it is an inline static.
    static inline tr::Ref<DataManager> data;

    // Registers the first live instance; a later one destroys its own object so that only the first serves.
    void Awake() override;

    // Returns 0 when nothing is stored, as do the other int getters of this class.
    int TotalCoins() const;
    void setTotalCoins(int value);
    // Creates the key as "False" when it is missing, then returns (and caches) the stored text.
    std::string IsGirlPurchased();
    // Writes the text as given and refreshes the cached copy.
    void setIsGirlPurchased(std::string value);
    int TotalDistance() const;
    void setTotalDistance(int value);
    // Stored under "BestDistance", which is easy to confuse with the next distance getter's entry.
    int BestScore() const;
    // Overwrites without comparing: a caller must check that the new score is higher, or a run of
    // 300 replaces a best of 900.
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
    // Stored under "BD", apart from the score entry.
    int BestDistance() const;
    // Like setBestScore, it keeps no maximum of its own; setHighestCoins works the same way.
    void setBestDistance(int value);
    int HighestCoins() const;
    void setHighestCoins(int value);
    int CurrentPlayerSelected() const;
    void setCurrentPlayerSelected(int value);
    int RedDiamonds() const;
    void setRedDiamonds(int value);

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(isGirlPurchased));
        v(TR_MEMBER(currentPlayerKey));
        v.instance(TR_MEMBER(data));
        // Getter and setter are registered together, so a visitor that uses the pair reads and
        // writes the store, not a field.
        v.property(TR_MEMBER(TotalCoins), &DataManager::setTotalCoins);
        v.property(TR_MEMBER(TotalDistance), &DataManager::setTotalDistance);
        v.property(TR_MEMBER(BestScore), &DataManager::setBestScore);
        v.property(TR_MEMBER(TotalPlayTime), &DataManager::setTotalPlayTime);
        v.property(TR_MEMBER(FirstTimePlay), &DataManager::setFirstTimePlay);
        v.property(TR_MEMBER(LifeTimeCoins), &DataManager::setLifeTimeCoins);
        v.property(TR_MEMBER(LifeTimeDistance), &DataManager::setLifeTimeDistance);
        v.property(TR_MEMBER(GamesPlayed), &DataManager::setGamesPlayed);
        v.property(TR_MEMBER(BestDistance), &DataManager::setBestDistance);
        v.property(TR_MEMBER(HighestCoins), &DataManager::setHighestCoins);
        v.property(TR_MEMBER(CurrentPlayerSelected), &DataManager::setCurrentPlayerSelected);
        v.property(TR_MEMBER(RedDiamonds), &DataManager::setRedDiamonds);
        // Registered as a plain member without its setter, unlike the pairs above. Calling it may
        // create the key and refreshes the cached text.
        v(TR_MEMBER(IsGirlPurchased));
    }
};

// The older wrapper; only the coin store panel uses its values.
class _DataManager : public tr::Component {
    TR_COMPONENT(_DataManager)

    static inline tr::Ref<_DataManager> Instance;
    // This and the next two are key texts held per instance and passed to reflect(). Another text
    // here makes the accessors use another entry, and progress saved under the old one is no
    // longer found.
    std::string _currentLevelNoPrefKey = "CurrentLevelNo";
    std::string _levelsUnlockedPrefKey = "LevelsUnlocked";
    std::string _rateUsPrefsKey = "Rate Us";
    static constexpr const char* ENEMYDAMAGE_MULTIPLIER_PREFS = "EnemyDamage_Multiplier";
    static constexpr const char* SPEED_MULTIPLIER_PREFS = "Speed_Multiplier";
    static constexpr const char* HEALTH_MULTIPLIER_PREFS = "Health_Multiplier";
    static constexpr const char* USE_TIMERBOOSTER_PREFS = "Timer_Booster";
    static constexpr const char* USE_SHIELDBOOSTER_PREFS = "Shield_Booster";
    // Same text as DataManager::totalCoins, matching the entry both classes share.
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
    // Reads 0, not 1, until a value has been stored; the same goes for the other two multipliers.
    int EnemyDamage_Multiplier() const;
    void setEnemyDamage_Multiplier(int value);
    int Speed_Multiplier() const;
    void setSpeed_Multiplier(int value);
    int Health_Multiplier() const;
    void setHealth_Multiplier(int value);
    // Kept in the store as an int, 1 for on and 0 for off, so a missing entry means off.
    bool UseTimeBooster() const;
    void setUseTimeBooster(bool value);
    bool UseShieldBooster() const;
    void setUseShieldBooster(bool value);
    // Another view of DataManager::TotalCoins(); a set here replaces that balance as well.
    int Coins() const;
    void setCoins(int value);
    // A separate number: marking a bonus as shown does not change it.
    int Total_Bonus_Given() const;
    void setTotal_Bonus_Given(int value);
    // Marks one id for good as far as this class goes: no method here sets the flag back to 0.
    void SET_BONUS_SHOWN(int _bonusId);
    bool IS_BONUS_SHOWN(int _bonusId) const;

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(_currentLevelNoPrefKey));
        v(TR_MEMBER(_levelsUnlockedPrefKey));
        v(TR_MEMBER(_rateUsPrefsKey));
        v.property(TR_MEMBER(CurrentLevelNo), &_DataManager::setCurrentLevelNo);
        // Goes through the raise-only setter, so a lower number written through this pair leaves
        // the stored one as it is.
        v.property(TR_MEMBER(LevelsUnlocked), &_DataManager::setLevelsUnlocked);
        v.property(TR_MEMBER(RateUs), &_DataManager::setRateUs);
        v.property(TR_MEMBER(EnemyDamage_Multiplier), &_DataManager::setEnemyDamage_Multiplier);
        v.property(TR_MEMBER(Speed_Multiplier), &_DataManager::setSpeed_Multiplier);
        v.property(TR_MEMBER(Health_Multiplier), &_DataManager::setHealth_Multiplier);
        v.property(TR_MEMBER(UseTimeBooster), &_DataManager::setUseTimeBooster);
        v.property(TR_MEMBER(UseShieldBooster), &_DataManager::setUseShieldBooster);
        v.property(TR_MEMBER(Coins), &_DataManager::setCoins);
        v.property(TR_MEMBER(Total_Bonus_Given), &_DataManager::setTotal_Bonus_Given);
        v(TR_MEMBER(SET_BONUS_SHOWN));
        v(TR_MEMBER(IS_BONUS_SHOWN));
    }
};
