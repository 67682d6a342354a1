// Frame times of the window backend, for scripts/bench_window.sh: opens a 720 x 1280 window on the scene,
// optionally runs a scenario script first (to start a run of the game), then draws a number of frames as fast
// as it can and prints
//     first_frame_ms   from TILT_BENCH_LAUNCH (wall-clock seconds, set by the caller just before launching)
//     to
//                      the first drawn frame; from the start of main when unset
//     frame_ms_median, frame_ms_p90, frame_ms_p99   wall time of a whole frame: events, game, drawing,
//     showing draw_calls       of the last frame peak_rss_mb      the process's peak resident memory
//
//     window_bench --data DIR --scene NAME [--script FILE] [--frames N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend/headless/driver.h"
#include "backend/headless/script.h"
#include "backend/sdl/window_host.h"
#include "platform/ads.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/world.h"

namespace {

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The application as tiltrun makes it: preferences, input, physics, the world on its first scene.
class BenchApp : public tr::scenario::Host {
  public:
    BenchApp(std::string data, std::string scene, std::string prefs)
        : data_(std::move(data)), scene_(std::move(scene)), prefsPath_(std::move(prefs)) {}
    ~BenchApp() override {
        if (world_) world_->quit();
    }
    bool start(std::string& error) {
        prefs_ = tr::Prefs::open(prefsPath_);
        if (!prefs_) return error = "no preference store at " + prefsPath_, false;
        tr::Prefs::setCurrent(prefs_.get());
        return startWorld(error);
    }
    tr::World& world() override { return *world_; }
    tr::Input& input() override { return *input_; }
    void frame(double seconds) override {
        world_->frame(seconds);
        prefs_->endFrame();
        tr::device().update();
        tr::ads().update();
    }
    bool restart(std::string& error) override {
        world_->quit();
        world_.reset();
        return startWorld(error);
    }
    bool screenshot(const std::string&, std::string& error) override {
        error = "no window here";
        return false;
    }

  private:
    bool startWorld(std::string& error) {
        world_ = std::make_unique<tr::World>(data_);
        input_ = std::make_unique<tr::Input>();
        physics_ = std::make_unique<tr::PhysicsSystem>();
        world_->addSystem(input_.get());
        world_->addSystem(physics_.get());
        return world_->loadScene(scene_, error);
    }
    std::string data_, scene_, prefsPath_;
    std::unique_ptr<tr::Prefs> prefs_;
    std::unique_ptr<tr::Input> input_;
    std::unique_ptr<tr::PhysicsSystem> physics_;
    std::unique_ptr<tr::World> world_;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    const double mainStart = wallClock();
    std::string data, scene, scriptFile;
    long frames = 600;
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
        else {
            std::cerr << "window_bench: unknown flag " << flag << "\n";
            return 2;
        }
    }
    if (data.empty() || scene.empty()) {
        std::cerr << "usage: window_bench --data DIR --scene NAME [--script FILE] [--frames N]\n";
        return 2;
    }
    const char* launch = std::getenv("TILT_BENCH_LAUNCH");
    const double launchedAt = launch ? std::atof(launch) : mainStart;

    const std::string prefs = (std::filesystem::temp_directory_path() / "tilt_window_bench.sqlite").string();
    std::filesystem::remove(prefs);
    BenchApp app(data, scene, prefs);
    tr::sdl::WindowOptions options;
    options.width = 720;
    options.height = 1280;
    options.assetsDir = data;
    options.vsync = false;
    options.pauseClass.clear(); // nothing pauses the benchmark
    tr::sdl::WindowHost window(app, options);
    std::string error;
    if (!window.open(error) || !app.start(error)) {
        std::cerr << "window_bench: " << error << "\n";
        return 2;
    }
    window.frame(1.0 / 60);
    const double firstFrame = window.firstFrameAt() - launchedAt;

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
        tr::scenario::Driver driver(window, out, 60);
        if (driver.run(script) != 0) std::cerr << "window_bench: the script had failures:\n" << out.str();
    }

    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(frames));
    for (long i = 0; i < frames && !window.closed(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        window.frame(1.0 / 60);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "first_frame_ms %.1f\nframe_ms_median %.2f\nframe_ms_p90 %.2f\nframe_ms_p99 %.2f\ndraw_calls %d\n"
        "peak_rss_mb %.1f\n",
        firstFrame * 1000, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
        window.renderer().lastDrawCalls(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
