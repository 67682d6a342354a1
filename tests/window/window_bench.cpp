// The window backend's benchmark, run by scripts/bench_window.sh: the application as tiltrun makes it, in a
// 720 x 1280 window, brought into a run by a scenario script, then measured frame by frame.
//
//     window_bench --data DIR --scene NAME [--script FILE] [--frames N] [--cores A,B] [--latency N]
//
// --cores pins the process (and so the GL driver's worker threads) to those cores; LP_NUM_THREADS is set to
// their number. A full-screen ad is closed through its close control as soon as that control shows, as a
// player does. Prints, one `name value` a line:
//     screen              what the measured frames showed; with --script, every measured frame must be a run
//                         (HUD shown, runner shown and alive, no full-screen ad) or the program exits 3
//     first_frame_ms      from TILT_BENCH_LAUNCH (wall-clock seconds, set by the caller just before the
//     launch;
//                         the start of main when unset) to the first presented frame
//     frame_ms_median, frame_ms_p90, frame_ms_p99, frame_ms_worst   wall time of whole frames: events, game,
//                         drawing, presenting
//     peak_rss_mb         the process's peak resident memory
//     allocs_per_frame_game     C++ and physics heap allocations a measured frame (game, runtime, backend)
//     allocs_per_frame_driver   other heap allocations a measured frame (C libraries: the GL driver, SDL, X)
//     draw_calls, triangles     per measured frame, median (meshes and UI batches)
//     cpu_ms_per_frame          CPU time of all the process's threads a measured frame (the GL driver's
//                               rasteriser threads included): what the frame costs, however busy the machine
//     main_thread_cpu_ms_per_frame   of which the main thread (game, drawing calls, the driver's vertex work)
// With --latency N: N tries (jump, slide, steer left, steer right in turn) of a real key event sent to the X
// server (XTest) at a random moment of a frame, timed to the end of the first presented frame in which the
// runner is drawn at least 1 pixel away from where it was drawn before the key:
//     latency_ms_median, latency_ms_worst, latency_frames_median, and a line per try
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "backend/headless/driver.h"
#include "backend/headless/script.h"
#include "backend/sdl/window_host.h"
#include "platform/services/ad_screen.h"
#include "platform/services/ads.h"
#include "platform/services/input.h"
#include "platform/core/reflect.h"
#include "platform/services/render.h"
#include "platform/core/world.h"
#include "tests/bench/counting_allocator.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TILT_HAS_CALLGRIND 1
#endif

// Last: Xlib's macros (None, Bool, True...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// ---- counting the heap ----
// C++ and physics allocations are counted by tests/bench/counting_allocator.cpp; every allocation at all goes
// through malloc, which this program replaces too (a sanitizer build keeps its own malloc, so there only the
// game's count is known).
namespace {
std::atomic<long> allAllocations{0};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsMalloc = false;
#else
constexpr bool kCountsMalloc = true;
#endif
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) noexcept {
    allAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t size) noexcept {
    allAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t n) noexcept {
    if (!p) allAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Under `valgrind --tool=callgrind --instr-atstart=no`, only the measured frames are counted: the
// instructions of every thread, the GL driver's rasterisers included, which a busy machine does not change.
// Outside valgrind this does nothing.
void countInstructions(bool on) {
#ifdef TILT_HAS_CALLGRIND
    if (on)
        CALLGRIND_START_INSTRUMENTATION;
    else
        CALLGRIND_STOP_INSTRUMENTATION;
#else
    (void)on;
#endif
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The window as the driver sees it, closing every full-screen ad once its close control is up.
class BenchHost : public tr::scenario::Host {
  public:
    explicit BenchHost(tr::sdl::WindowHost& window) : window_(window) {}
    tr::World& world() override { return window_.world(); }
    tr::Input& input() override { return window_.input(); }
    // Closes a full-screen ad as a player does, by a tap on its close control once it shows: the finger goes
    // down in one frame and up in the next.
    void frame(double seconds) override {
        const tr::ui::Rect& c = tr::AdScreen::kCloseControl;
        const float x = c.x + c.width / 2, y = c.y + c.height / 2;
        if (closing_) {
            window_.input().feedTouch(kCloseFinger, tr::TouchPhase::Ended, x, y);
            closing_ = false;
            ++adsClosed_;
        } else if (tr::ads().fullScreenUp() && tr::ads().closeControlShown()) {
            window_.input().feedTouch(kCloseFinger, tr::TouchPhase::Began, x, y);
            closing_ = true;
        }
        window_.frame(seconds);
    }
    bool restart(std::string& error) override { return window_.restart(error); }
    bool screenshot(const std::string& file, std::string& error) override {
        return window_.screenshot(file, error);
    }
    int adsClosed() const { return adsClosed_; }

  private:
    static constexpr int kCloseFinger = 7;
    tr::sdl::WindowHost& window_;
    bool closing_ = false;
    int adsClosed_ = 0;
};

// What the frame just drawn shows.
struct Shows {
    bool hud = false, runner = false, alive = false, fullScreenAd = false;
    bool run() const { return hud && runner && alive && !fullScreenAd; }
};

Shows showsNow(tr::sdl::WindowHost& window) {
    tr::World& w = window.world();
    Shows s;
    if (const tr::GameObject* hud = w.find("Canvas/HUD")) s.hud = hud->activeInHierarchy();
    if (const tr::GameObject* runner = w.find("Player")) s.runner = runner->activeInHierarchy();
    if (const tr::ClassInfo* cls = tr::reflection::find("_GameManager"))
        if (tr::Component* game = cls->publishedInstance())
            if (const tr::FieldInfo* dead = cls->field("isPlayerDead")) s.alive = !dead->get(*game).b;
    s.fullScreenAd = tr::ads().fullScreenUp();
    return s;
}

// The runner's shown parts: where their objects are in the world, and whether they bend with it.
struct Part {
    glm::vec3 at;
    bool bent;
};
std::vector<Part> runnerParts(tr::sdl::WindowHost& window) {
    std::vector<Part> parts;
    tr::World& w = window.world();
    const tr::GameObject* runner = w.find("Player");
    if (!runner || !runner->activeInHierarchy()) return parts;
    std::vector<tr::Component*> renderers;
    w.findComponents(tr::MeshRenderer::staticClass(), renderers);
    for (tr::Component* c : renderers) {
        const tr::GameObject* o = &c->gameObject();
        bool under = false;
        for (const tr::GameObject* p = o; p && !under; p = p->parent())
            under = p == runner;
        if (under && c->enabled())
            parts.push_back({o->position(), static_cast<const tr::MeshRenderer*>(c)->bend});
    }
    return parts;
}

// How far, in window pixels of the frame just drawn, the runner's parts lie from where they were: both poses
// are projected with this frame's camera and bend, so that only the runner's own movement counts (the bend of
// a curve moves everything on screen, the runner with it).
float farthest(tr::sdl::WindowHost& window, const std::vector<Part>& a, const std::vector<Part>& b) {
    if (a.size() != b.size()) return 1e9f; // a part shown or hidden: a visible change
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto p = window.renderer().windowPoint(a[i].at, a[i].bent);
        const auto q = window.renderer().windowPoint(b[i].at, b[i].bent);
        if (p && q) d = std::max(d, glm::length(*p - *q));
    }
    return d;
}

// Sends real key events to the X server from a thread of its own, at a moment the main thread does not
// choose.
class KeySender {
  public:
    KeySender() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        // Focus follows the pointer, which sits in the window (it fills the virtual screen).
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0,
                     DisplayWidth(display_, DefaultScreen(display_)) / 2,
                     DisplayHeight(display_, DefaultScreen(display_)) / 2);
        XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(display_);
        thread_ = std::thread([this] { loop(); });
    }
    ~KeySender() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // Presses (or releases) `keysym` after `delayMs`; sentAt() tells when it went out.
    void send(KeySym keysym, bool down, double delayMs) {
        std::lock_guard lock(mutex_);
        pending_ = {keysym, down, delayMs};
        sent_ = false;
        wake_.notify_all();
    }
    bool sent(Clock::time_point& at) {
        std::lock_guard lock(mutex_);
        at = sentAt_;
        return sent_;
    }

  private:
    struct Request {
        KeySym keysym = 0;
        bool down = false;
        double delayMs = 0;
    };
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || pending_.keysym != 0; });
            if (stop_) return;
            const Request r = pending_;
            pending_ = {};
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(r.delayMs));
            const Clock::time_point at = Clock::now();
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, r.keysym), r.down ? True : False,
                              CurrentTime);
            XFlush(display_);
            lock.lock();
            sentAt_ = at;
            sent_ = true;
        }
    }
    Display* display_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Request pending_;
    bool stop_ = false, sent_ = false;
    Clock::time_point sentAt_;
};

// Frames as the interactive loop runs them under a virtual display: back to back, each told the real time
// since the previous one.
class RealTimeFrames {
  public:
    explicit RealTimeFrames(BenchHost& host) : host_(host), last_(Clock::now()) {}
    void frame() {
        const auto now = Clock::now();
        host_.frame(std::min(std::chrono::duration<double>(now - last_).count(), 0.1));
        last_ = now;
    }

  private:
    BenchHost& host_;
    Clock::time_point last_;
};

struct Try {
    const char* name;
    KeySym key;
};

// Returns false when the runner could not be measured (no X connection, the run ended).
bool measureLatency(tr::sdl::WindowHost& window, BenchHost& host, int tries) {
    KeySender keys;
    if (!keys.ok()) {
        std::cerr << "window_bench: --latency needs an X display for its key events\n";
        return false;
    }
    const Try kinds[] = {
        {"jump", XK_Up}, {"slide", XK_Down}, {"steer_left", XK_Left}, {"steer_right", XK_Right}};
    RealTimeFrames frames(host);
    std::mt19937 random(7);
    std::vector<double> ms, counts;
    float idleDrift = 0;
    for (int i = 0; i < tries; ++i) {
        const Try& kind = kinds[i % 4];
        // The runner at rest: drawn at the same place for 20 frames in a row (earlier reactions over).
        auto before = runnerParts(window);
        for (int still = 0, n = 0; still < 20; ++n) {
            frames.frame();
            const auto now = runnerParts(window);
            still = farthest(window, now, before) < 0.25f ? still + 1 : 0;
            if (n > 20) idleDrift = std::max(idleDrift, still > 0 ? farthest(window, now, before) : 0.0f);
            before = now;
            if (n > 600 || !showsNow(window).run()) {
                std::cerr << "window_bench: the runner never came to rest (or the run ended) before try "
                          << i + 1 << "\n";
                return false;
            }
        }
        // The key goes out at a random moment within the next frame or so, as a player's would. The reaction
        // is looked for against the last frame presented before it went out.
        keys.send(kind.key, true, std::uniform_real_distribution<double>(0, 20)(random));
        struct Shown {
            std::vector<Part> points;
            Clock::time_point at;
        };
        Shown last{before, Clock::now()}, earlier = last;
        Clock::time_point sentAt;
        int framesAfter = 0;
        bool reacted = false;
        const Shown* baseline = nullptr;
        for (int n = 0; n < 600 && !reacted; ++n) {
            frames.frame();
            const Shown now{runnerParts(window), Clock::now()};
            if (keys.sent(sentAt)) {
                if (!baseline) {
                    baseline = sentAt >= last.at ? &last : &earlier;
                    framesAfter = sentAt >= last.at ? 0 : 1;
                }
                ++framesAfter;
                if (farthest(window, now.points, baseline->points) >= 1.0f) {
                    reacted = true;
                    const double latency = std::chrono::duration<double, std::milli>(now.at - sentAt).count();
                    ms.push_back(latency);
                    counts.push_back(framesAfter);
                    std::printf("latency_try %d %s %.1f ms (%d frames presented after the key)\n", i + 1,
                                kind.name, latency, framesAfter);
                }
            }
            if (!baseline) {
                earlier = std::move(last);
                last = now;
            }
        }
        keys.send(kind.key, false, 0);
        while (!keys.sent(sentAt))
            frames.frame();
        if (!reacted) {
            std::printf("latency_try %d %s: no visible reaction within 600 frames\n", i + 1, kind.name);
            return false;
        }
    }
    std::printf("latency_idle_drift_px %.2f\n", idleDrift);
    std::printf("latency_ms_median %.1f\nlatency_ms_worst %.1f\nlatency_frames_median %.0f\n",
                percentile(ms, 0.5), percentile(ms, 1.0), percentile(counts, 0.5));
    return true;
}

bool pin(const std::string& cores, int& count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    count = 0;
    std::stringstream in(cores);
    for (std::string one; std::getline(in, one, ',');) {
        char* end = nullptr;
        const long c = std::strtol(one.c_str(), &end, 10);
        if (one.empty() || *end || c < 0 || c >= CPU_SETSIZE) return false;
        CPU_SET(static_cast<int>(c), &set);
        ++count;
    }
    return count > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const double mainStart = wallClock();
    std::string data, scene, scriptFile, cores;
    long frames = 600;
    int latencyTries = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--data")
            data = value;
        else if (flag == "--scene")
            scene = value;
        else if (flag == "--script")
            scriptFile = value;
        else if (flag == "--frames")
            frames = std::max(1L, std::atol(value.c_str()));
        else if (flag == "--cores")
            cores = value;
        else if (flag == "--latency")
            latencyTries = std::max(0, std::atoi(value.c_str()));
        else {
            std::cerr << "window_bench: unknown flag " << flag << "\n";
            return 2;
        }
    }
    if (data.empty() || scene.empty() || argc % 2 == 0) {
        std::cerr << "usage: window_bench --data DIR --scene NAME [--script FILE] [--frames N] [--cores A,B] "
                     "[--latency N]\n";
        return 2;
    }
    if (!cores.empty()) {
        int count = 0;
        if (!pin(cores, count)) {
            std::cerr << "window_bench: --cores " << cores << ": cannot pin to those cores\n";
            return 2;
        }
        // Before the GL driver starts its worker threads, which inherit the pinning.
        setenv("LP_NUM_THREADS", std::to_string(count).c_str(), 1);
        std::printf("cores %s (LP_NUM_THREADS=%d)\n", cores.c_str(), count);
    }
    const char* launch = std::getenv("TILT_BENCH_LAUNCH");
    const double launchedAt = launch ? std::atof(launch) : mainStart;

    const std::string prefs = (std::filesystem::temp_directory_path() /
                               ("tilt_window_bench_" + std::to_string(getpid()) + ".sqlite"))
                                  .string();
    std::filesystem::remove(prefs);
    tr::AppConfig config;
    config.assetsDir = data;
    config.firstScene = scene;
    config.prefsPath = prefs;
    config.seed = 1;
    tr::Application app(config);
    tr::sdl::WindowOptions options;
    options.width = 720;
    options.height = 1280;
    options.assetsDir = data;
    options.vsync = false;
    options.audio = false;
    options.pauseClass.clear(); // nothing pauses the benchmark
    tr::sdl::WindowHost window(app, options);
    BenchHost host(window);
    std::string error;
    if (!window.open(error) || !app.start(error)) {
        std::cerr << "window_bench: " << error << "\n";
        return 2;
    }
    window.frame(1.0 / 60);
    const double firstFrame = window.firstFrameAt() - launchedAt;
    std::printf("gl %s\n", window.glDescription().c_str());
    std::printf("world drawn at %.2f of the window's resolution, scaled up under the UI\n",
                static_cast<double>(window.renderer().worldScale()));

    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        std::stringstream text;
        text << in.rdbuf();
        tr::scenario::Script script;
        if (!in || !tr::scenario::parseScript(text.str(), script, error)) {
            std::cerr << "window_bench: " << scriptFile << ": " << (error.empty() ? "cannot be read" : error)
                      << "\n";
            return 2;
        }
        std::ostringstream out;
        tr::scenario::Driver driver(host, out, 60);
        if (driver.run(script) != 0) {
            std::cerr << "window_bench: the script had failures:\n" << out.str();
            return 3;
        }
    }

    std::vector<double> ms, draws, triangles;
    ms.reserve(static_cast<size_t>(frames));
    draws.reserve(static_cast<size_t>(frames));
    triangles.reserve(static_cast<size_t>(frames));
    long runFrames = 0, hudFrames = 0, runnerFrames = 0, aliveFrames = 0, adFrames = 0;
    const long cxx0 = bench::allocationCount(), all0 = allAllocations.load();
    const double process0 = cpuSeconds(RUSAGE_SELF), main0 = cpuSeconds(RUSAGE_THREAD);
    countInstructions(true);
    for (long i = 0; i < frames && !window.closed(); ++i) {
        const auto t0 = Clock::now();
        host.frame(1.0 / 60);
        ms.push_back(msSince(t0));
        draws.push_back(window.renderer().lastDrawCalls());
        triangles.push_back(static_cast<double>(window.renderer().lastTriangles()));
        const Shows s = showsNow(window);
        runFrames += s.run();
        hudFrames += s.hud;
        runnerFrames += s.runner;
        aliveFrames += s.alive;
        adFrames += s.fullScreenAd;
    }
    countInstructions(false);
    const double measured = static_cast<double>(std::max<size_t>(ms.size(), 1));
    const double processCpu = (cpuSeconds(RUSAGE_SELF) - process0) * 1000 / measured;
    const double mainCpu = (cpuSeconds(RUSAGE_THREAD) - main0) * 1000 / measured;
    const double cxx = static_cast<double>(bench::allocationCount() - cxx0) / measured;
    const double all = static_cast<double>(allAllocations.load() - all0) / measured;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("screen %s: %ld of %zu measured frames a run (HUD shown %ld, runner shown %ld, alive %ld, "
                "full-screen ad %ld; ads closed before %d)\n",
                scene.c_str(), runFrames, ms.size(), hudFrames, runnerFrames, aliveFrames, adFrames,
                host.adsClosed());
    std::printf("first_frame_ms %.1f\nframe_ms_median %.2f\nframe_ms_p90 %.2f\nframe_ms_p99 %.2f\n"
                "frame_ms_worst %.2f\npeak_rss_mb %.1f\nallocs_per_frame_game %.1f\n",
                firstFrame * 1000, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                percentile(ms, 1.0), static_cast<double>(usage.ru_maxrss) / 1024.0, cxx);
    if (kCountsMalloc)
        std::printf("allocs_per_frame_driver %.1f\n", all - cxx);
    else
        std::printf("allocs_per_frame_driver n/a (a sanitizer build keeps its own malloc)\n");
    std::printf("draw_calls %.0f\ntriangles %.0f\n", percentile(draws, 0.5), percentile(triangles, 0.5));
    std::printf("cpu_ms_per_frame %.2f\nmain_thread_cpu_ms_per_frame %.2f\n", processCpu, mainCpu);
    std::fflush(stdout);
    if (!scriptFile.empty() && runFrames != static_cast<long>(ms.size())) {
        std::cerr << "window_bench: not every measured frame was a run: the figures above are not a run's\n";
        return 3;
    }
    if (latencyTries > 0 && !measureLatency(window, host, latencyTries)) return 3;
    std::filesystem::remove(prefs);
    return 0;
}
