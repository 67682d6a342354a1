#include "game/world/DeathTrigger.h"

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "platform/services/physics.h"

TR_REGISTER(DeathTrigger)

void DeathTrigger::OnTriggerEnter(tr::Collider& other) {
    if (!other.gameObject().compareTag("Player")) return;
    const _Player_PickUps* pickUps = _Player_PickUps::pickUps.get();
    if (pickUps && (pickUps->boostUp || pickUps->shieldActive)) return;
    _GameManager* flow = _GameManager::Instance.get();
    if (!flow || flow->isPlayerDead) return;
    // The runner's body is looked up before the game over switches its colliders off.
    tr::Rigidbody* body = other.attachedRigidbody();
    flow->GameOver();
    if (_SoundManager::Instance) _SoundManager::Instance->WaterFall();
    if (body) {
        // The runner's body is kinematic while the runner is held on the path; it is simulated from here
        // until the game flow puts the runner back at its checkpoint, so that it drops into the volume.
        body->isKinematic = false;
        body->setUseGravity(true);
    }
}
