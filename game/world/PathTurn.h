#pragma once
// Path curvature: drives the world bender's sideways bend slowly left, back, right and back on a fixed
// timetable (first entry 30 s after the scene starts, then every 10 s). Only the drawing bends; physics and
// positions stay straight. Bending happens only while the game flow's runner is shown.
#include <cstdint>

#include "platform/core/reflect.h"
#include "platform/services/world_bend.h"

enum class Direction : int32_t { Left = -1, Center = 0, Right = 1, RightToCenter = 2, LeftToCenter = 3 };

class PathTurn : public tr::Component {
    TR_COMPONENT(PathTurn)

    tr::Ref<tr::WorldBender> bendRig;
    Direction currentDirection = Direction::Center;
    // Position in the timetable Center, Left, LeftToCenter, Right, RightToCenter.
    int current = 0;

    static constexpr float kBendLimit = 8.0f;

    // Finds the scene's world bender and starts the timetable.
    void Start() override;
    void Update() override;

    // Straightens the path at once; the timetable goes on where it stands.
    void PathTurnReset();
    void UpdateDirection();
    void LeftTurn();
    void RightTurn();
    void LeftToCenter();
    void RightToCenter();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(bendRig));
        v(TR_MEMBER(currentDirection));
        v(TR_MEMBER(current));
        v(TR_MEMBER(PathTurnReset));
        v(TR_MEMBER(UpdateDirection));
        v(TR_MEMBER(LeftTurn));
        v(TR_MEMBER(RightTurn));
        v(TR_MEMBER(LeftToCenter));
        v(TR_MEMBER(RightToCenter));
    }
};
