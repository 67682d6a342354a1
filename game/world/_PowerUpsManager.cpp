/*
 * Registers the component and gives it an empty trigger handler.
 */
#include "game/world/_PowerUpsManager.h"

TR_REGISTER(_PowerUpsManager)

void _PowerUpsManager::OnTriggerEnter(tr::Collider&) {}
