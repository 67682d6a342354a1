/*
 * Moves a segment with the stream and refills it each time it goes back to the far end. Update
 * does the motion; FixedUpdate tests the depth, lets PathManager::DestroyChunk move the segment,
 * then replaces the contents through the two spawners. gm and hu hold what was placed last, so
 * that the next recycling can remove it.
 */
#include "game/world/Path_Chunk.h"

#include <string>

#include "game/world/PathManager.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

TR_REGISTER(Path_Chunk)

namespace {

constexpr float kRecycleDepth = -120.0f;
constexpr float kUnitsPerSpeed = 10.0f;
constexpr float kPowerUpLift = 1.5f;

} // namespace

void Path_Chunk::Start() {
    // A segment tagged "1" starts bare and gets its first contents when it is recycled, where the
    // tag is not tested.
    if (gameObject().compareTag("1") || coins.empty()) return;
    CoinsSpawner();
    PowerUpSpawner();
}

void Path_Chunk::Update() {
    PathManager* path = PathManager::get.get();
    if (!path) return;
    // The motion is along the segment's own axes.
    tr::Transform& t = transform();
    // At path speed 1.75 and a 0.02 s frame the step is 1.75 x 0.02 x 10 = 0.35 units.
    t.localPosition +=
        t.localRotation * (PathManager::moveVector * (path->speed * world().time.deltaTime * kUnitsPerSpeed));
}

void Path_Chunk::FixedUpdate() {
    PathManager* path = PathManager::get.get();
    if (!path || !(gameObject().position().z < kRecycleDepth)) return;
    // A segment detached from the chain lives on until its next frame; it must not become the far end of
    // the chain that replaced it.
    if (gameObject().parent() != &path->gameObject()) return;
    // The move comes first because the spawners read positions from the segment and its children.
    // The old contents must go before the spawners run, as these overwrite gm and hu.
    path->DestroyChunk(this);
    // Collected coins of the old group are hidden, not gone: the whole group goes.
    if (gm) world().destroy(gm.get());
    if (hu) world().destroy(hu.get());
    CoinsSpawner();
    PowerUpSpawner();
}

void Path_Chunk::CoinsSpawner() {
    if (coins.empty()) return;
    const int count = static_cast<int>(coins.size());
    if (value < 0 || value >= count) {
        tr::log::warning("Path_Chunk on '" + gameObject().hierarchyPath() + "': value " +
                         std::to_string(value) + " is not an index of its " + std::to_string(count) +
                         " coin groups; using 0");
        value = 0;
    }
    const tr::GameObject* original = coins[static_cast<size_t>(value)].get();
    // This draw is for the next placement; the current one uses the index drawn last time. Drawing
    // before the null test keeps an element without a template from blocking later placements.
    value = tr::random::range(0, count);
    if (!original) {
        tr::log::warning("Path_Chunk on '" + gameObject().hierarchyPath() +
                         "': a coins element names no template; no coin group placed");
        return;
    }
    tr::GameObject* group = world().instantiate(*original);
    gm = group;
    group->setPosition(Coinspawner ? Coinspawner->position() : gameObject().position());
    group->setParent(&gameObject(), true);
}

void Path_Chunk::PowerUpSpawner() {
    if (powerUps.empty() || PowerUpSpawnPos.empty()) return;
    const int kind = tr::random::range(0, static_cast<int>(powerUps.size()));
    const tr::GameObject* original = powerUps[static_cast<size_t>(kind)].get();
    if (!original) {
        tr::log::warning("Path_Chunk on '" + gameObject().hierarchyPath() +
                         "': a powerUps element names no template; no power-up placed");
        return;
    }
    tr::GameObject* item = world().instantiate(*original);
    hu = item;
    const int point = tr::random::range(0, static_cast<int>(PowerUpSpawnPos.size()));
    const tr::GameObject* spot = PowerUpSpawnPos[static_cast<size_t>(point)].get();
    // An unassigned point falls back to the segment's own position.
    const glm::vec3 base = spot ? spot->position() : gameObject().position();
    item->setPosition(base + glm::vec3{0.0f, kPowerUpLift, 0.0f});
    item->setParent(&gameObject(), true);
}

// Fills the segment where it stands, without the tag test of Start or the removal that recycling
// does first.
void Path_Chunk::SpawnObject() {
    CoinsSpawner();
    PowerUpSpawner();
}
