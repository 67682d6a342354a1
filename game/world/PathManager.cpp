#include "game/world/PathManager.h"

#include <map>
#include <set>
#include <string>

#include "game/pickups/_ScoreManager.h"
#include "game/world/Path_Chunk.h"
#include "game/world/PlayerMovement.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/core/world.h"

TR_REGISTER(PathManager)

namespace {

constexpr float kChainHeight = -9.0f;
// Above this stream speed the runner animates faster.
constexpr float kFastAnimationSpeed = 1.7f;
constexpr float kRunnerFastAnimation = 1.1f;
constexpr int kLongRunDistance = 3000;
constexpr float kCapShortRun = 2.2f;
constexpr float kCapLongRun = 2.3f;
constexpr float kSpeedGainPerSecond = 1.75f;
// Beyond this distance from the runner the camera's fog hides everything (it is full 200 units from the
// camera, which follows a few units behind), so what lies farther ahead of it can wait in the physics until
// it comes this near: a coin hidden by the fire it overlaps, say, is hidden before anyone can see it.
constexpr float kPhysicsReach = 220.0f;

} // namespace

void PathManager::Awake() {
    get = this;
    if (tr::PhysicsSystem* ps = tr::physics()) ps->setReach(kPhysicsReach);
}

void PathManager::StartGame() {
    Path_Chunk_Generation();
}

void PathManager::Path_Chunk_Generation() {
    for (size_t i = 0; i < chunks.size(); ++i) {
        const tr::GameObject* original = chunks[i].get();
        if (!original) {
            tr::log::warning("PathManager on '" + gameObject().hierarchyPath() + "': chunks[" +
                             std::to_string(i) + "] names no segment template; that place stays empty");
            continue;
        }
        const glm::vec3 place{0.0f, kChainHeight, chunkSize * static_cast<float>(i)};
        tr::GameObject* copy = world().instantiate(*original, place, original->transform.localRotation);
        lastChunk = copy;
        copy->setParent(&gameObject(), true);
    }
    reserveContents();
}

// Each segment carries one coin group and at most one power-up, and a recycled segment places its new ones
// before its old ones are gone at the end of the frame. So a content template can be out once for every
// segment that may choose it, and once more: that many copies are readied, with room in the physics for
// their colliders, and recycling allocates nothing after.
void PathManager::reserveContents() {
    std::map<const tr::GameObject*, size_t> outAtOnce;
    const auto count = [&outAtOnce](const std::vector<tr::Ref<tr::GameObject>>& choices) {
        std::set<const tr::GameObject*> distinct;
        for (const auto& choice : choices)
            if (choice) distinct.insert(choice.get());
        for (const tr::GameObject* original : distinct)
            ++outAtOnce[original];
    };
    for (const auto& segment : chunks) {
        const Path_Chunk* chunk = segment ? segment->get<Path_Chunk>() : nullptr;
        if (!chunk) continue;
        count(chunk->coins);
        count(chunk->powerUps);
    }
    for (const auto& [original, most] : outAtOnce)
        if (original->isTemplate()) world().reserveCopies(*original, most + 1);
    if (tr::PhysicsSystem* ps = tr::physics()) ps->reserveForSpares(world());
}

void PathManager::detachAll() {
    // Each detached segment removes itself in its next frame (DestroyWhenNoparent).
    tr::GameObject& root = gameObject();
    while (root.childCount() > 0)
        root.child(root.childCount() - 1)->setParent(nullptr, true);
}

void PathManager::ReGeneratePath() {
    detachAll();
    Path_Chunk_Generation();
}

void PathManager::GameOver() {
    detachAll();
}

void PathManager::DestroyChunk(Path_Chunk* chunk) {
    if (!chunk) return;
    tr::GameObject& segment = chunk->gameObject();
    // A chain whose far end has gone (never built by this manager) closes on the segment itself.
    const glm::vec3 far = lastChunk ? lastChunk->position() : segment.position();
    lastChunk = &segment;
    segment.setPosition({far.x, far.y, far.z + chunkSize});
    SpeedIncrease();
}

void PathManager::SpeedIncrease() {
    if (speed > kFastAnimationSpeed && PlayerMovement::instance && PlayerMovement::instance->playerAnimations)
        PlayerMovement::instance->playerAnimations->speed = kRunnerFastAnimation;
    const int distance = _ScoreManager::Instance ? _ScoreManager::Instance->_DistanceCovered : 0;
    const float cap = distance <= kLongRunDistance ? kCapShortRun : kCapLongRun;
    // Tested before the addition, so the speed may end one step above the cap.
    if (speed <= cap) speed += kSpeedGainPerSecond * world().time.deltaTime;
}

void PathManager::Booster() {
    speed = 3.0f;
}

void PathManager::BoosterReset() {
    speed = 1.75f;
}

void PathManager::Reset() {
    speed = 1.0f;
}

void PathManager::StopGame() {
    currentSpeed = speed;
    speed = 0.0f;
}

void PathManager::ResumeGame() {
    speed = currentSpeed;
}
