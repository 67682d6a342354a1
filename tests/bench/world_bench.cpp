// The core's per-frame cost: component updates, and heap allocations in a frame where nothing is created.
#include <benchmark/benchmark.h>

#include "tests/bench/counting_allocator.h"

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace {

class Spinner : public tr::Component {
    TR_COMPONENT(Spinner)
    float angle = 0;
    // Counted up by both FixedUpdate and the repeating Tick, so it is not a count of either alone.
    int ticks = 0;
    void Update() override { angle += 90.0f * world().time.deltaTime; }
    void FixedUpdate() override { ++ticks; }
    void Tick() { ++ticks; }
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(angle));
        // Tick is listed beside the field because makeScene schedules it by its name, as a string.
        v(TR_MEMBER(Tick));
    }
};
TR_REGISTER(Spinner)

void makeScene(tr::World& world, int count) {
    for (int i = 0; i < count; ++i) {
        auto* c = world.createObject("s")->add<Spinner>();
        // With 1000 objects this gives 100 timers, each due about every sixth frame at 60 frames a
        // second.
        if (i % 10 == 0) c->invokeRepeating("Tick", 0.1, 0.1);
    }
    // Runs the first frame here, so that one-time start-up work stays out of the timed loops.
    world.frame(1.0 / 60.0);
}

void BM_FrameWith1000Components(benchmark::State& state) {
    tr::World world{"."};
    makeScene(world, 1000);
    for (auto _ : state)
        world.frame(1.0 / 60.0);
    // The rate is 1000 times the iterations over the elapsed time, and inverting it gives time per
    // component: a frame of 50 microseconds shows as 50 nanoseconds.
    state.counters["ns_per_component"] = benchmark::Counter(
        1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith1000Components);

void BM_AllocationsPerSteadyFrame(benchmark::State& state) {
    tr::World world{"."};
    makeScene(world, 1000);
    // 120 frames are two seconds of game time, enough for each 0.1 second timer to fire many times
    // before counting starts.
    for (int i = 0; i < 120; ++i)
        world.frame(1.0 / 60.0); // let every vector reach its working size
    long before = bench::allocationCount();
    long frames = 0;
    for (auto _ : state) {
        world.frame(1.0 / 60.0);
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::allocationCount() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_AllocationsPerSteadyFrame);

} // namespace
