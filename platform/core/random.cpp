#include "platform/core/random.h"

#include <random>

namespace tr::random {
namespace {
std::mt19937_64& engine() {
    static std::mt19937_64 e(0x5eed);
    return e;
}
} // namespace

void seed(uint64_t s) {
    engine().seed(s);
}

int range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(engine());
}

float range(float min, float max) {
    if (max < min) return min;
    // Draw an integer grid over [0, 2^24] so that both ends are reachable, then map it to the range.
    constexpr uint32_t steps = 1u << 24;
    std::uniform_int_distribution<uint32_t> d(0, steps);
    float t = static_cast<float>(d(engine())) / static_cast<float>(steps);
    return min + (max - min) * t;
}

float value() {
    return range(0.0f, 1.0f);
}

} // namespace tr::random
