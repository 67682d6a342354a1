// The game scene headless, in the middle of a run: CPU time of a frame, heap allocations in frames without a
// recycle, and game-seconds simulated per wall-second over a 10-minute run.
#include <benchmark/benchmark.h>

#include "tests/bench/counting_allocator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflect.h"
#include "platform/world.h"

namespace {

// A running game scene with the systems the application gives it.
struct Game {
    std::filesystem::path prefsPath = std::filesystem::temp_directory_path() / "tiltrun-game-bench.sqlite";
    std::unique_ptr<tr::Prefs> prefs;
    tr::World world{TILT_SOURCE_DIR "/assets"};
    tr::Input input;
    tr::PhysicsSystem physics;
    explicit Game(tr::Broadphase broadphase) : physics(broadphase) { start(); }
    Game() : Game(tr::Broadphase::SortAndSweep) {}

    struct Commit : tr::System {
        void endFrame(tr::World&) override { tr::Prefs::current().endFrame(); }
    } commit;

    void start() {
        tr::log::setEcho(false);
        std::filesystem::remove(prefsPath);
        prefs = tr::Prefs::open(prefsPath.string());
        tr::Prefs::setCurrent(prefs.get());
        world.addSystem(&input);
        world.addSystem(&physics);
        world.addSystem(&commit);
        std::string error;
        if (!world.loadScene("game", error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(2);
        }
        frames(10);
        call("_GameManager", "PlayGame");
        frames(60 * 6); // countdown and the first seconds of the run
    }
    ~Game() {
        world.quit();
        tr::Prefs::setCurrent(nullptr);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            world.frame(1.0 / 60.0);
            tr::device().update();
        }
    }
    // Keeps the runner alive: a bench measures running, not dying.
    void keepAlive() { set("_Player_PickUps", "shieldActive", tr::Value::of(true)); }
    static void call(const char* cls, const char* op) {
        const tr::ClassInfo* info = tr::reflection::find(cls);
        tr::Component* target = info ? info->publishedInstance() : nullptr;
        std::string error;
        if (!target || !info->op(op)->callWith(*target, {}, error)) {
            std::fprintf(stderr, "cannot call %s.%s %s\n", cls, op, error.c_str());
            std::exit(2);
        }
    }
    static void set(const char* cls, const char* field, const tr::Value& v) {
        const tr::ClassInfo* info = tr::reflection::find(cls);
        tr::Component* target = info ? info->publishedInstance() : nullptr;
        const tr::FieldInfo* f = info ? info->field(field) : nullptr;
        std::string error;
        if (target && f) f->set(*target, v, nullptr, error);
    }
};

[[gnu::noinline]] void runFrames(Game& game, int n) {
    for (int i = 0; i < n; ++i) {
        game.keepAlive();
        game.world.frame(1.0 / 60.0);
    }
}

void BM_GameFrameMidRun(benchmark::State& state) {
    Game game(static_cast<tr::Broadphase>(state.range(0)));
    for (auto _ : state)
        runFrames(game, 1);
}
BENCHMARK(BM_GameFrameMidRun)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GameAllocationsPerFrame(benchmark::State& state) {
    Game game;
    game.keepAlive();
    long frames = 0, counted = 0, total = 0;
    for (auto _ : state) {
        game.keepAlive();
        long before = bench::allocationCount();
        game.world.frame(1.0 / 60.0);
        long made = bench::allocationCount() - before;
        ++frames;
        // A frame that recycles a segment copies fresh coin groups and power-ups: those allocate by design.
        if (made < 50) {
            ++counted;
            total += made;
        }
    }
    state.counters["allocs_per_frame_without_recycle"] = counted ? static_cast<double>(total) / counted : 0;
    state.counters["frames_with_recycle"] = static_cast<double>(frames - counted);
}
BENCHMARK(BM_GameAllocationsPerFrame);

void BM_TenMinuteRun(benchmark::State& state) {
    for (auto _ : state) {
        Game game;
        auto start = std::chrono::steady_clock::now();
        const int frames = 60 * 600;
        for (int i = 0; i < frames; ++i) {
            game.keepAlive();
            game.world.frame(1.0 / 60.0);
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["game_seconds_per_wall_second"] = 600.0 / wall;
    }
}
BENCHMARK(BM_TenMinuteRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
