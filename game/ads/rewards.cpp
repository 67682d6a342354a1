/*
 * Pays out by changing the managers' state directly. Each grant looks for the managers it depends
 * on before its first write, while a missing text or ObjectiveManager only skips its own step.
 */
#include "game/ads/rewards.h"

#include <string>

#include "game/flow/_GameManager.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "platform/core/log.h"

namespace rewards {

namespace {

void writeNumber(const tr::Ref<tr::Text>& text, int value) {
    if (text) text->text = std::to_string(value);
}

} // namespace

void grantFreeCoins() {
    DataManager* data = DataManager::data.get();
    if (!data) {
        tr::log::warning("Free coins not granted: the scene has no DataManager to hold the coin balance");
        return;
    }
    data->setTotalCoins(data->TotalCoins() + freeCoinsAmount);
    if (_ScoreManager::Instance) writeNumber(_ScoreManager::Instance->mainMenuTextCoins, data->TotalCoins());
}

void grantDoubleCoins() {
    DataManager* data = DataManager::data.get();
    _ScoreManager* score = _ScoreManager::Instance.get();
    if (!data || !score) {
        tr::log::warning(
            std::string("Double coins not granted: the scene has no ") +
            (data ? "_ScoreManager to hold the run's coins" : "DataManager to hold the coin balance"));
        return;
    }
    // The count is doubled before it is added, so the balance receives the doubled figure: 40 run
    // coins and a balance of 500 become 80 and 580.
    score->_Coins *= 2;
    data->setTotalCoins(data->TotalCoins() + score->_Coins);
    writeNumber(score->Coins_Text_GO, score->_Coins);
}

void grantRevive() {
    if (!_GameManager::Instance) {
        tr::log::warning("Revive not granted: the scene has no _GameManager to continue the run");
        return;
    }
    if (ObjectiveManager::Instance) ObjectiveManager::Instance->isObjectiveClear = false;
    // Restart also cancels the controller's repeating CountDown, which would otherwise open the
    // results over the revived run.
    _GameManager::Instance->Restart();
}

} // namespace rewards
