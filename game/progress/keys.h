/*
 * Names the entries of the preference store, so that code which reads a value and code which
 * writes it agree on the key. DataManager, ObjectiveManager and AutoLoadNextScene pass these
 * constants to the store. A constant's name may be changed freely in code, but its text identifies
 * data already saved, and several texts differ from their names. Being inline constexpr, each
 * constant is one object shared by all sources that include it.
 */
#pragma once
// Every preference key the game reads or writes, in one place. The texts are stored data: never change one.
#include <string_view>

namespace keys {

// Read and written by both DataManager and _DataManager.
inline constexpr std::string_view TotalCoins = "TotalCoins";
// Holds text, not an int; DataManager creates it as "False".
inline constexpr std::string_view IsGirlPurchased = "IsGirlPurchased";
inline constexpr std::string_view BestDistance = "BestDistance"; // the best score
inline constexpr std::string_view TotalDistance = "TotalDistance";
// Its mere presence matters: DataManager writes it only while it is missing.
inline constexpr std::string_view FirstTimePlay = "FTP";
inline constexpr std::string_view LifeTimeCoins = "LTC";
inline constexpr std::string_view GamesPlayed = "GP";
inline constexpr std::string_view BestRunDistance = "BD"; // best single-run distance
inline constexpr std::string_view HighestCoins = "HCs";
inline constexpr std::string_view RedDiamonds = "RedDiamonds";
inline constexpr std::string_view TotalPlayTime = "TotalPlayTime";
inline constexpr std::string_view LifeTimeDistance = "LTD";
// DataManager repeats this text in its currentPlayerKey field, and the two must stay equal.
inline constexpr std::string_view CurrentPlayer = "CPPKs";
inline constexpr std::string_view CurrentLevelNo = "CurrentLevelNo";
inline constexpr std::string_view LevelsUnlocked = "LevelsUnlocked";
inline constexpr std::string_view RateUs = "Rate Us";
inline constexpr std::string_view EnemyDamageMultiplier = "EnemyDamage_Multiplier";
inline constexpr std::string_view SpeedMultiplier = "Speed_Multiplier";
inline constexpr std::string_view HealthMultiplier = "Health_Multiplier";
// An int used as a switch, as is the next one: 0 is off, anything else on.
inline constexpr std::string_view TimerBooster = "Timer_Booster";
inline constexpr std::string_view ShieldBooster = "Shield_Booster";
// Not a whole key: the bonus id follows in decimal, as in "BONUS_3".
inline constexpr std::string_view BonusPrefix = "BONUS_";
inline constexpr std::string_view TotalBonusGiven = "Total_Bonus_Given";

// Power-up durations in seconds, upgrade prices and upgrade progress.
inline constexpr std::string_view BoosterTime = "Booster";
inline constexpr std::string_view MagnetTime = "MagnetTime";
inline constexpr std::string_view ShieldTime = "Shield";
inline constexpr std::string_view DoubleCoinsTime = "DoubleCoins";
// The four price texts differ in capitals and spelling. Keep them letter for letter, or saved
// prices are no longer found.
inline constexpr std::string_view MagnetPrice = "ValidCoinsToBuyMagnet";
inline constexpr std::string_view BoosterPrice = "ValidcoinsToBuyFire";
inline constexpr std::string_view ShieldPrice = "ValidCoinstoButShield";
inline constexpr std::string_view DoubleCoinsPrice = "ValidCoinsToBuyDoubleCoins";
inline constexpr std::string_view MagnetProgress = " SMT"; // the leading blank is part of the key
inline constexpr std::string_view BoosterProgress = "SFET";
inline constexpr std::string_view ShieldProgress = "SST";
inline constexpr std::string_view DoubleCoinsProgress = "SDCD";

// Nonzero once the consent popup was confirmed; AutoLoadNextScene writes 1 and then skips the
// popup at later starts.
inline constexpr std::string_view ConsentConfirmed = "GDRPEnable";
inline constexpr std::string_view ConsentValue = "ConsentValue";
inline constexpr std::string_view FreeCoinsPending = "ThisOne";
inline constexpr std::string_view Tutorial = "Tutorial";
inline constexpr std::string_view TutorialCount = "SETCOUNT";
inline constexpr std::string_view CurrentLanguage = "CurrentLang";
// The unusual spelling is part of the stored key.
inline constexpr std::string_view AchievementIndex = "ListOfAchievemtn";
inline constexpr std::string_view AchievementType = "typeOf";
// Flag positions follow the mission table in ObjectiveManager::Init().
inline constexpr std::string_view Missions = "OBJ"; // a bool array

} // namespace keys
