/*
 * Deactivates an entering coin rather than destroying it, even when there is no score manager to
 * count it.
 */
#include "game/world/CatchCoins.h"

#include "game/pickups/_ScoreManager.h"
#include "platform/services/physics.h"

TR_REGISTER(CatchCoins)

void CatchCoins::OnTriggerEnter(tr::Collider& other) {
    if (!other.gameObject().compareTag("coin")) return;
    if (_ScoreManager::Instance) _ScoreManager::Instance->Coins_Update(1);
    other.gameObject().setActive(false);
}
