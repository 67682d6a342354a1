// Cost of one fixed physics step in the run's typical scenes: trigger coins scattered over a path at rest and
// a caller-placed runner volume sweeping through them, touching a few at a time; and the game's own case, the
// whole path streaming towards a runner that stays put, with every coin spinning, both through the facade and
// through the PhysicsSystem syncing scene objects (with the heap allocations of a step).
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include "tests/bench/counting_allocator.h"

#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/physics_world.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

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

// Segments of the path, each a long sensor box with coins and hazards on it, all moving towards the origin
// and put back at the far end when they pass it.
constexpr int kSegments = 10;
constexpr float kSegmentLength = 30.0f;
constexpr float kStreamPerStep = 0.33f;
constexpr float kSpinPerStep = 0.1f;

struct StreamScene {
    struct Item {
        BodyId id;
        glm::vec3 offset; // from its segment's start
    };
    PhysicsWorld world;
    std::vector<Item> items;
    std::vector<float> segmentStart;
    float spin = 0;

    StreamScene(int itemsPerSegment, Broadphase broadphase) : world(broadphase) {
        random::seed(7);
        for (int s = 0; s < kSegments; ++s) {
            segmentStart.push_back(static_cast<float>(s) * kSegmentLength);
            // A little shorter than the segment, so that neighbours do not touch.
            add({.shape = BoxShape{{3, 0.5f, kSegmentLength / 2 - 0.1f}},
                 .isTrigger = true,
                 .kind = BodyKind::Kinematic},
                {0, -0.5f, kSegmentLength / 2});
            // One item per slot along the segment, in a random lane: none overlaps another.
            const float slot = kSegmentLength / static_cast<float>(itemsPerSegment);
            for (int i = 0; i < itemsPerSegment; ++i) {
                const float lane = static_cast<float>(random::range(-1, 2)) * kLaneWidth;
                const Shape shape = i % 3 ? Shape{SphereShape{0.3f}} : Shape{BoxShape{{0.4f, 0.4f, 0.4f}}};
                add({.shape = shape, .isTrigger = true, .kind = BodyKind::Kinematic},
                    {lane, 0.6f, (static_cast<float>(i) + 0.5f) * slot});
            }
        }
        world.addBody({.shape = CapsuleShape{0.4f, 1.8f},
                       .centre = {0, 0.9f, 0},
                       .isTrigger = true,
                       .kind = BodyKind::Kinematic,
                       .position = {0, 0, 5}});
    }

    void add(BodyDesc desc, glm::vec3 offset) {
        desc.position = offset + glm::vec3(0, 0, segmentStart.back());
        desc.tag = items.size() + 1;
        items.push_back({world.addBody(desc), offset});
    }

    void stream() {
        spin += kSpinPerStep;
        for (float& start : segmentStart) {
            start -= kStreamPerStep;
            if (start < -kSegmentLength) start += kSegments * kSegmentLength;
        }
        const glm::quat turned = glm::angleAxis(spin, glm::vec3(0, 1, 0));
        const size_t perSegment = items.size() / kSegments;
        for (size_t i = 0; i < items.size(); ++i) {
            const glm::vec3 at = items[i].offset + glm::vec3(0, 0, segmentStart[i / perSegment]);
            world.setPose(items[i].id, at, i % perSegment ? turned : glm::quat(1, 0, 0, 0));
        }
    }
};

void BM_StepWithStreamingTriggers(benchmark::State& state) {
    StreamScene scene(static_cast<int>(state.range(0)), static_cast<Broadphase>(state.range(1)));
    std::vector<PhysicsEvent> events;
    events.reserve(64);
    for (int i = 0; i < 2000; ++i) {
        scene.stream();
        scene.world.step(kStep, events);
    }
    long eventCount = 0;
    for (auto _ : state) {
        scene.stream();
        scene.world.step(kStep, events);
        eventCount += static_cast<long>(events.size());
    }
    state.counters["bodies"] = static_cast<double>(scene.items.size() + 1);
    state.SetLabel(state.range(1) == 0 ? "sort-and-sweep broadphase" : "Bullet's btDbvtBroadphase");
    state.counters["events/step"] =
        benchmark::Counter(static_cast<double>(eventCount), benchmark::Counter::kAvgIterations);
}
// Second argument: 0 our sort-and-sweep, 1 Bullet's dynamic tree, on the same scene.
BENCHMARK(BM_StepWithStreamingTriggers)->ArgsProduct({{10, 20}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same stream as scene objects: segments holding coin groups, the coins spinning, a runner with a
// kinematic Rigidbody and a trigger volume; one PhysicsSystem step per iteration.
void BM_SystemStepWithStreamingPath(benchmark::State& state) {
    log::setEcho(false);
    World world{"."};
    PhysicsSystem physics;
    world.addSystem(&physics);
    random::seed(7);
    std::vector<GameObject*> segments;
    std::vector<GameObject*> coins;
    GameObject* path = world.createObject("Path");
    for (int s = 0; s < kSegments; ++s) {
        GameObject* segment = world.createObject("Segment", path);
        segment->transform.localPosition = {0, 0, static_cast<float>(s) * kSegmentLength};
        auto* floor = segment->add<BoxCollider>();
        floor->isTrigger = true;
        floor->size = {6, 1, kSegmentLength - 0.2f};
        floor->center = {0, -0.5f, kSegmentLength / 2};
        for (int g = 0; g < 4; ++g) {
            GameObject* group = world.createObject("Coins", segment);
            group->transform.localPosition = {static_cast<float>(random::range(-1, 2)) * kLaneWidth, 0.6f,
                                              random::range(0.0f, kSegmentLength - 5)};
            for (int c = 0; c < 5; ++c) {
                GameObject* coin = world.createObject("Coin", group);
                coin->transform.localPosition = {0, 0, static_cast<float>(c)};
                auto* sphere = coin->add<SphereCollider>();
                sphere->isTrigger = true;
                sphere->radius = 0.3f;
                coins.push_back(coin);
            }
        }
        segments.push_back(segment);
    }
    GameObject* runner = world.createObject("Runner");
    runner->transform.localPosition = {0, 0, 5};
    runner->add<Rigidbody>()->isKinematic = true;
    auto* volume = runner->add<BoxCollider>();
    volume->isTrigger = true;
    volume->center = {0, 0.9f, 0};
    world.frame(1.0 / 60.0);

    const auto stream = [&] {
        for (GameObject* segment : segments) {
            glm::vec3& at = segment->transform.localPosition;
            at.z -= kStreamPerStep;
            if (at.z < -kSegmentLength) at.z += kSegments * kSegmentLength;
        }
        const glm::quat spin = glm::angleAxis(kSpinPerStep, glm::vec3(0, 1, 0));
        for (GameObject* coin : coins)
            coin->transform.localRotation = spin * coin->transform.localRotation;
    };
    for (int i = 0; i < 2000; ++i) {
        stream();
        physics.fixedStep(world, kStep);
    }
    const long before = bench::allocationCount();
    long steps = 0;
    for (auto _ : state) {
        stream();
        physics.fixedStep(world, kStep);
        ++steps;
    }
    state.counters["colliders"] = static_cast<double>(physics.colliderCount());
    state.counters["allocations/step"] =
        static_cast<double>(bench::allocationCount() - before) / static_cast<double>(steps);
    world.removeSystem(&physics);
}
BENCHMARK(BM_SystemStepWithStreamingPath)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tr
