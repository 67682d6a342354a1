/*
 * Bends the drawn path in two halves: a repeating timer steps currentDirection through kTimetable,
 * and Update applies that state to the bender's sidewaysBend each frame. The timer does not look
 * at the runner, so the timetable advances even while Update holds the bend still.
 */
#include "game/world/PathTurn.h"

#include <array>

#include "game/flow/_GameManager.h"
#include "platform/core/world.h"

TR_REGISTER(PathTurn)

namespace {

// Each return entry must follow its own side, since LeftToCenter only lowers the bend and
// RightToCenter only raises it. The enum's numbers do not follow this order, so current is an
// index here and not a Direction.
constexpr std::array<Direction, 5> kTimetable = {Direction::Center, Direction::Left, Direction::LeftToCenter,
                                                 Direction::Right, Direction::RightToCenter};
constexpr double kFirstEntrySeconds = 30.0;
constexpr double kEntryPeriodSeconds = 10.0;

} // namespace

void PathTurn::Start() {
    bendRig = world().findObjectOfType<tr::WorldBender>(true);
    // With current at its default 0 the first entry is Center, so the first left bend begins at 30
    // + 10 = 40 s.
    invokeRepeating("UpdateDirection", kFirstEntrySeconds, kEntryPeriodSeconds);
}

void PathTurn::UpdateDirection() {
    if (current >= 0 && current < static_cast<int>(kTimetable.size()))
        currentDirection = kTimetable[static_cast<size_t>(current)];
    current = (current + 1) % static_cast<int>(kTimetable.size());
}

void PathTurn::Update() {
    _GameManager* flow = _GameManager::Instance.get();
    if (!flow || !flow->player || !flow->player->activeInHierarchy()) return;
    switch (currentDirection) {
    case Direction::Left:
        LeftTurn();
        break;
    case Direction::Right:
        RightTurn();
        break;
    case Direction::LeftToCenter:
        LeftToCenter();
        break;
    case Direction::RightToCenter:
        RightToCenter();
        break;
    case Direction::Center:
        break;
    }
}

// Each step tests before it moves, so the bend may pass its limit by one frame's step.
void PathTurn::LeftTurn() {
    // At one unit a second, 0 to 8 takes about 8 s of the 10 s entry; then the bend holds.
    if (bendRig && bendRig->sidewaysBend <= kBendLimit) bendRig->sidewaysBend += world().time.deltaTime;
}

void PathTurn::RightTurn() {
    if (bendRig && bendRig->sidewaysBend >= -kBendLimit) bendRig->sidewaysBend -= world().time.deltaTime;
}

void PathTurn::LeftToCenter() {
    if (bendRig && bendRig->sidewaysBend >= 0.0f) bendRig->sidewaysBend -= world().time.deltaTime;
}

void PathTurn::RightToCenter() {
    if (bendRig && bendRig->sidewaysBend <= 0.0f) bendRig->sidewaysBend += world().time.deltaTime;
}

void PathTurn::PathTurnReset() {
    if (bendRig) bendRig->sidewaysBend = 0.0f;
    currentDirection = Direction::Center;
}
