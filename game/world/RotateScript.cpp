#include "game/world/RotateScript.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/flow/_GameManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "platform/core/world.h"

TR_REGISTER(RotateScript)

namespace {

const glm::quat kSpin =
    glm::angleAxis(glm::radians(RotateScript::kSpinDegreesPerFrame), glm::vec3{0.0f, 1.0f, 0.0f});

// q * kSpin, term by term as glm's product computes it with the spin's x and z left out: they are zero, and
// adding or taking away a zero product changes no sum, so the result is glm's to the bit (but for the sign
// of a zero).
glm::quat spun(const glm::quat& q) {
    const float c = kSpin.w;
    const float s = kSpin.y;
    return glm::quat(q.w * c - q.y * s, q.x * c - q.z * s, q.w * s + q.y * c, q.z * c + q.x * s);
}

glm::vec3 moveTowards(const glm::vec3& from, const glm::vec3& to, float maxStep) {
    const glm::vec3 gap = to - from;
    const float length = glm::length(gap);
    if (length <= maxStep || length == 0.0f) return to;
    return from + gap * (maxStep / length);
}

} // namespace

void RotateScript::LateUpdate() {
    tr::Transform& t = gameObject().transform;
    t.localRotation = spun(t.localRotation);

    _GameManager* flow = _GameManager::Instance.get();
    if (!flow || !flow->magnetOn) return;
    _Player_PickUps* picker = _Player_PickUps::pickUps.get();
    // The pull ends with the magnet that raised it, in the frame its timer ends (timers run before this).
    if (!picker || !picker->Magnetpick) {
        StopCoins();
        return;
    }
    if (picker->_Coin_Picker) {
        tr::GameObject& coin = gameObject();
        const glm::vec3 here = coin.position();
        if (glm::distance(here, picker->gameObject().position()) < kMagnetReach)
            coin.setPosition(
                moveTowards(here, picker->_Coin_Picker->position(), kMagnetPull * world().time.deltaTime));
    }
}

void RotateScript::StopCoins() {
    if (_GameManager* flow = _GameManager::Instance.get()) flow->magnetOn = false;
}
