/*
 * Multiplies each frame's step onto the right of the rotation, keeping the spin on the local axis;
 * 0.02 s turns 3 degrees.
 */
#include "game/world/AutoRotate.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/core/world.h"

TR_REGISTER(AutoRotate)

void AutoRotate::Update() {
    tr::Transform& t = transform();
    t.localRotation =
        t.localRotation *
        glm::angleAxis(glm::radians(kDegreesPerSecond * world().time.deltaTime), glm::vec3{0.0f, 0.0f, 1.0f});
}
