// The game scene headless, in the middle of a run (the runner shielded, so alive; the path streaming and its
// segments recycling): CPU time of a frame, with our sort-and-sweep broadphase and with Bullet's dynamic
// tree; heap allocations in every frame, recycles included; and a 60-minute run that prints frame cost and
// memory at minutes 1, 10 and 60, so that growth shows.
#include <benchmark/benchmark.h>

#include "tests/bench/counting_allocator.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "game/flow/_GameManager.h"
#include "game/world/PathManager.h"
#include "platform/services/device.h"
#include "platform/services/ads.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/core/random.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace {

// A running game scene with the systems the application gives it.
struct Game {
    // One store a process: two benchmarks running at once must not share (and lock) one file.
    std::filesystem::path prefsPath = std::filesystem::temp_directory_path() /
                                      ("tiltrun-game-bench-" + std::to_string(getpid()) + ".sqlite");
    std::unique_ptr<tr::Prefs> prefs;
    tr::World world{TILT_SOURCE_DIR "/assets"};
    tr::Input input;
    tr::PhysicsSystem physics;
    tr::DeviceSystem device;
    tr::AdsSystem adsSdk;
    explicit Game(tr::Broadphase broadphase) : physics(broadphase) { start(); }
    Game() : Game(tr::Broadphase::SortAndSweep) {}

    struct Commit : tr::System {
        void endFrame(tr::World&) override { tr::Prefs::current().endFrame(); }
    } commit;

    void start() {
        tr::log::setEcho(false);
        // Every game of a benchmark run plays the same path.
        tr::random::seed(20241225);
        std::filesystem::remove(prefsPath);
        prefs = tr::Prefs::open(prefsPath.string());
        tr::Prefs::setCurrent(prefs.get());
        world.addSystem(&device);
        world.addSystem(&adsSdk);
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
        prefs.reset();
        for (const char* suffix : {"", "-wal", "-shm", ".lock"})
            std::filesystem::remove(prefsPath.string() + suffix);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.frame(1.0 / 60.0);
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

// What a benchmark measured: the run is on (runner alive, path streaming) and how much of the path recycled.
struct RunState {
    long frames = 0;
    long recycles = 0; // segments moved to the far end of the chain
    bool runnerAlive = true;
    float speed = 0;

    void observe(tr::GameObject* farEndBefore) {
        ++frames;
        if (PathManager::lastChunk.get() != farEndBefore) ++recycles;
        const _GameManager* flow = _GameManager::Instance.get();
        runnerAlive = runnerAlive && flow && !flow->isPlayerDead;
        speed = PathManager::get ? PathManager::get->speed : 0;
    }
    // Counters that show the state, so a reader sees that a run was measured.
    void report(benchmark::State& state, const Game& game) const {
        state.counters["runner_alive"] = runnerAlive ? 1 : 0;
        state.counters["stream_speed"] = speed;
        state.counters["segments_recycled"] = static_cast<double>(recycles);
        state.counters["colliders"] = static_cast<double>(game.physics.colliderCount());
        state.counters["colliders_out_of_reach"] = static_cast<double>(game.physics.outOfReachCount());
    }
};

[[gnu::noinline]] void runFrames(Game& game, int n, RunState& run) {
    for (int i = 0; i < n; ++i) {
        game.keepAlive();
        tr::GameObject* farEnd = PathManager::lastChunk.get();
        game.world.frame(1.0 / 60.0);
        run.observe(farEnd);
    }
}

void BM_GameFrameMidRun(benchmark::State& state) {
    Game game(static_cast<tr::Broadphase>(state.range(0)));
    RunState run;
    for (auto _ : state)
        runFrames(game, 1, run);
    run.report(state, game);
    state.SetLabel(state.range(0) == 0 ? "sort-and-sweep broadphase" : "Bullet's btDbvtBroadphase");
}
// A fixed number of frames: the run changes as it goes (the stream speeds up, other segments come), so
// both broadphases, and every run of the benchmark, measure the same stretch of the same run.
BENCHMARK(BM_GameFrameMidRun)->Arg(0)->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_GameAllocationsPerFrame(benchmark::State& state) {
    Game game;
    RunState run;
    // Ten minutes into the run, every list the frame reuses has grown to its steady size and every template
    // the path copies has destroyed copies kept for the next ones.
    runFrames(game, 10 * 60 * 60, run);
    run = {};
    long total = 0, most = 0, inRecycles = 0;
    for (auto _ : state) {
        const long recyclesBefore = run.recycles;
        const long before = bench::allocationCount();
        runFrames(game, 1, run);
        const long made = bench::allocationCount() - before;
        total += made;
        most = std::max(most, made);
        if (run.recycles != recyclesBefore) inRecycles += made;
    }
    const long steadyFrames = run.frames - run.recycles;
    state.counters["allocs_per_frame"] = static_cast<double>(total) / static_cast<double>(run.frames);
    state.counters["allocs_per_frame_without_recycle"] =
        steadyFrames ? static_cast<double>(total - inRecycles) / static_cast<double>(steadyFrames) : 0;
    state.counters["allocs_per_recycle"] =
        run.recycles ? static_cast<double>(inRecycles) / static_cast<double>(run.recycles) : 0;
    state.counters["most_allocs_in_a_frame"] = static_cast<double>(most);
    run.report(state, game);
}
BENCHMARK(BM_GameAllocationsPerFrame);

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// 60 minutes of game time at 60 frames a second, from the middle of a run on. At minutes 1, 10 and 60: the
// median and mean CPU time of a frame over that minute (the median is what other work on the machine
// disturbs least), the C heap in use and the resident memory.
void BM_HourRun(benchmark::State& state) {
    for (auto _ : state) {
        Game game;
        RunState run;
        constexpr int kFramesPerMinute = 60 * 60;
        std::vector<double> frameSeconds(kFramesPerMinute);
        double wallTotal = 0;
        for (int minute = 1; minute <= 60; ++minute) {
            const bool reported = minute == 1 || minute == 10 || minute == 60;
            const long allocationsBefore = bench::allocationCount();
            const long recyclesBefore = run.recycles;
            const auto start = std::chrono::steady_clock::now();
            if (reported) {
                for (double& seconds : frameSeconds) {
                    const double before = threadSeconds();
                    runFrames(game, 1, run);
                    seconds = threadSeconds() - before;
                }
            } else {
                runFrames(game, kFramesPerMinute, run);
            }
            wallTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!reported) continue;
            // Read before the counters below are named and stored, which allocate.
            const long allocated = bench::allocationCount() - allocationsBefore;
            const std::string at = "_min" + std::to_string(minute);
            double sum = 0;
            for (double seconds : frameSeconds)
                sum += seconds;
            std::nth_element(frameSeconds.begin(), frameSeconds.begin() + kFramesPerMinute / 2,
                             frameSeconds.end());
            state.counters["frame_us_median" + at] = 1e6 * frameSeconds[kFramesPerMinute / 2];
            state.counters["frame_us_mean" + at] = 1e6 * sum / kFramesPerMinute;
            state.counters["heap_mb" + at] = static_cast<double>(bench::liveHeapBytes()) / 1e6;
            state.counters["allocs_per_frame" + at] = static_cast<double>(allocated) / kFramesPerMinute;
            state.counters["recycles" + at] = static_cast<double>(run.recycles - recyclesBefore);
            state.counters["resident_mb" + at] = static_cast<double>(bench::residentBytes()) / 1e6;
        }
        state.counters["peak_resident_mb"] = static_cast<double>(bench::peakResidentBytes()) / 1e6;
        state.counters["game_seconds_per_wall_second"] = 3600.0 / wallTotal;
        run.report(state, game);
    }
}
BENCHMARK(BM_HourRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
