#include "game/world/RotateScript.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/flow/_GameManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "platform/world.h"

TR_REGISTER(RotateScript)

namespace {

const glm::quat kSpin =
    glm::angleAxis(glm::radians(RotateScript::kSpinDegreesPerFrame), glm::vec3{0.0f, 1.0f, 0.0f});

glm::vec3 moveTowards(const glm::vec3& from, const glm::vec3& to, float maxStep) {
    const glm::vec3 gap = to - from;
    const float length = glm::length(gap);
    if (length <= maxStep || length == 0.0f) return to;
    return from + gap * (maxStep / length);
}

} // namespace

void RotateScript::LateUpdate() {
    tr::Transform& t = transform();
    t.localRotation = t.localRotation * kSpin;

    _GameManager* flow = _GameManager::Instance.get();
    if (!flow || !flow->magnetOn) return;
    _Player_PickUps* picker = _Player_PickUps::pickUps.get();
    if (picker && picker->_Coin_Picker) {
        tr::GameObject& coin = gameObject();
        const glm::vec3 here = coin.position();
        if (glm::distance(here, picker->gameObject().position()) < kMagnetReach)
            coin.setPosition(
                moveTowards(here, picker->_Coin_Picker->position(), kMagnetPull * world().time.deltaTime));
    }
    // One pending call per coin: the earliest is what clears the flag, and a coin that kept adding one a
    // frame would leave a queue that clears the next magnet's flag as soon as it is picked up.
    if (!isInvoking("StopCoins")) invoke("StopCoins", kMagnetSeconds);
}

void RotateScript::StopCoins() {
    if (_GameManager* flow = _GameManager::Instance.get()) flow->magnetOn = false;
}
