// Cost of one fixed physics step in the run's typical scene: trigger coins scattered over the path and a
// caller-placed runner volume sweeping through them, touching a few at a time.
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/physics_world.h"
#include "platform/random.h"

namespace tr {
namespace {

constexpr float kStep = 0.02f;
constexpr float kPathLength = 300.0f;
constexpr float kRunnerSpeed = 10.0f;
constexpr float kLaneWidth = 1.5f;

struct RunScene {
    PhysicsWorld world;
    BodyId runner = BodyId::None;
    float z = 0;

    explicit RunScene(int triggers) {
        random::seed(7);
        world.addBody(
            {.shape = BoxShape{{3, 0.5f, kPathLength / 2}}, .position = {0, -0.5f, kPathLength / 2}});
        for (int i = 0; i < triggers; ++i) {
            const float lane = static_cast<float>(random::range(-1, 2)) * kLaneWidth;
            const float along = random::range(0.0f, kPathLength);
            const Shape shape = i % 2 ? Shape{SphereShape{0.3f}} : Shape{BoxShape{{0.3f, 0.3f, 0.05f}}};
            world.addBody({.shape = shape,
                           .isTrigger = true,
                           .position = {lane, 0.6f, along},
                           .tag = static_cast<uint64_t>(i + 1)});
        }
        runner = world.addBody({.shape = CapsuleShape{0.4f, 1.8f},
                                .centre = {0, 0.9f, 0},
                                .isTrigger = true,
                                .kind = BodyKind::Kinematic,
                                .tag = 0});
    }

    // Advances the runner along the path, weaving across the lanes, and wraps at the end.
    void moveRunner() {
        z += kRunnerSpeed * kStep;
        if (z > kPathLength) z -= kPathLength;
        const float x = kLaneWidth * static_cast<float>(static_cast<int>(z / 10.0f) % 3 - 1);
        world.setPose(runner, {x, 0, z}, glm::quat(1, 0, 0, 0));
    }
};

void BM_StepWithTriggersAlongPath(benchmark::State& state) {
    RunScene scene(static_cast<int>(state.range(0)));
    std::vector<PhysicsEvent> events;
    events.reserve(64);
    // Warm up so that Bullet's pair caches and our pair lists have reached their steady size.
    for (int i = 0; i < 2000; ++i) {
        scene.moveRunner();
        scene.world.step(kStep, events);
    }
    long eventCount = 0;
    long overlapping = 0;
    for (auto _ : state) {
        scene.moveRunner();
        scene.world.step(kStep, events);
        eventCount += static_cast<long>(events.size());
        for (const PhysicsEvent& event : events)
            if (event.type != PhysicsEventType::TriggerExit && event.type != PhysicsEventType::ContactEnd)
                ++overlapping;
    }
    state.counters["events/step"] =
        benchmark::Counter(static_cast<double>(eventCount), benchmark::Counter::kAvgIterations);
    state.counters["overlaps/step"] =
        benchmark::Counter(static_cast<double>(overlapping), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepWithTriggersAlongPath)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

void BM_MoveCharacterOverFloor(benchmark::State& state) {
    PhysicsWorld world;
    world.addBody({.shape = BoxShape{{50, 0.5f, 50}}, .position = {0, -0.5f, 0}});
    world.addBody({.shape = BoxShape{{0.5f, 2, 50}}, .position = {3, 2, 0}});
    const BodyId mover = world.addBody(
        {.shape = CapsuleShape{0.5f, 2}, .kind = BodyKind::Kinematic, .position = {0, 1.01f, -40}});
    float dz = 0.2f;
    for (auto _ : state) {
        // Pressed against the wall and, under gravity, the floor: two surfaces to slide along at once.
        const CharacterMove move = world.moveCharacter(mover, {0.1f, -0.05f, dz});
        benchmark::DoNotOptimize(move);
        const float z = world.pose(mover).position.z;
        if (z > 40) dz = -0.2f;
        if (z < -40) dz = 0.2f;
    }
}
BENCHMARK(BM_MoveCharacterOverFloor)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tr
