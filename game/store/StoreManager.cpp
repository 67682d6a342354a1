#include "game/store/StoreManager.h"

TR_REGISTER(StoreManager)

// The power-up upgrades are the upgrade store's buttons (_StoreManagers); these hooks deliberately change
// nothing, so that a button bound to one of them never takes coins or adds seconds a second time.
void StoreManager::UpgradeMagnet() {}

void StoreManager::UpgradeShield() {}

void StoreManager::UpgradeSpeedBooster() {}

void StoreManager::UpgradeDoubleCoins() {}

// No angel emoji is on sale: the hook takes no coins and grants nothing.
void StoreManager::BuyAngelEmoji() {}
