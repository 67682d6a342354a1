#pragma once
// The one shared uniform generator of the game. Integer draws exclude the upper bound, float draws include
// both.
#include <cstdint>

namespace tr::random {

void seed(uint64_t seed);
// [minInclusive, maxExclusive); returns minInclusive when the range is empty.
int range(int minInclusive, int maxExclusive);
// [min, max], both bounds reachable.
float range(float min, float max);
// [0, 1].
float value();

} // namespace tr::random
