// tiltrun: the game's executable. See the usage text below for the command line; exit codes are those of the
// scenario driver (0 passed, 1 a check failed, 2 a script or start-up error) and 2 for a bad command line.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "backend/headless/driver.h"
#include "platform/core/log.h"
#ifdef TILT_HAVE_WINDOW
#include "backend/sdl/window_host.h"
#endif
#include "backend/headless/script.h"
#include "platform/services/device.h"
#ifdef __EMSCRIPTEN__
#include "backend/web/web_page.h"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: tiltrun [--headless] [--script F|-] [--scene NAME] [--prefs FILE] [--seed N] [--fps N] [--data "
    "DIR] [--ads on|off]\n"
    "  (no flags)       play in a window, from the loading scene\n"
    "  --headless       run without window or audio device (needs --script)\n"
    "  --script F|-     scenario script to run, - for standard input\n"
    "  --scene NAME     start in this scene instead of the first one\n"
    "  --prefs FILE     preference store file (default: the user's data folder)\n"
    "  --seed N         seed of the shared random generator\n"
    "  --fps N          frames per second of real time for the script's time commands (default 60)\n"
    "  --data DIR       assets folder (default: found beside the executable or in the source tree)\n"
    "  --ads on|off     draw the simulated ads in the window (default: the stored setting ads.display, on);\n"
    "                   off keeps every SDK call and event but shows no placeholder\n";

struct Options {
    bool headless = false;
    std::optional<std::string> script;
    std::optional<std::string> scene;
    std::optional<std::string> prefs;
    std::optional<uint64_t> seed;
    double fps = 60;
    std::optional<std::string> data;
    std::optional<bool> ads;
};

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        if (size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        if (!flag.starts_with("--")) return error = "unexpected argument \"" + flag + "\"", false;
        for (const auto& s : seen)
            if (s == flag) return error = flag + " is given twice", false;
        seen.push_back(flag);
        if (flag == "--headless") {
            if (inlineValue) return error = "--headless takes no value", false;
            o.headless = true;
            continue;
        }
        const bool known = flag == "--script" || flag == "--scene" || flag == "--prefs" || flag == "--seed" ||
                           flag == "--fps" || flag == "--data" || flag == "--ads";
        if (!known) return error = "unknown flag \"" + flag + "\"", false;
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 >= args.size()) return error = flag + " needs a value", false;
            value = args[++i];
        }
        if (value.empty()) return error = flag + " needs a value, got an empty one", false;
        if (flag == "--script") {
            o.script = value;
        } else if (flag == "--scene") {
            o.scene = value;
        } else if (flag == "--prefs") {
            o.prefs = value;
        } else if (flag == "--data") {
            std::error_code ec;
            if (!std::filesystem::is_directory(value, ec))
                return error = "--data: \"" + value + "\" is not a folder", false;
            o.data = value;
        } else if (flag == "--seed") {
            uint64_t seed = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (ec != std::errc() || end != value.data() + value.size())
                return error = "--seed: expected a whole number from 0 to 18446744073709551615, got \"" +
                               value + "\"",
                       false;
            o.seed = seed;
        } else if (flag == "--ads") {
            if (value != "on" && value != "off")
                return error = "--ads: expected on or off, got \"" + value + "\"", false;
            o.ads = value == "on";
        } else if (flag == "--fps") {
            auto fps = tr::scenario::numberOfText(value);
            if (!fps || *fps <= 0 || *fps > 10000)
                return error =
                           "--fps: expected a number of frames per second above 0 and up to 10000, got \"" +
                           value + "\"",
                       false;
            o.fps = *fps;
        }
    }
    if (o.headless && !o.script)
        return error = "--headless needs --script F (or --script - for standard input)", false;
    return true;
}

std::filesystem::path executableDir(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// The assets folder: beside the executable (../assets, then ./assets), else the source tree's.
std::optional<std::string> findAssets(const char* argv0) {
    std::vector<std::filesystem::path> candidates;
    auto dir = executableDir(argv0);
    candidates.push_back(dir.parent_path() / "assets");
    candidates.push_back(dir / "assets");
#ifdef TILT_SOURCE_DIR
    candidates.push_back(std::filesystem::path(TILT_SOURCE_DIR) / "assets");
#endif
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::is_directory(c / "scenes", ec)) return c.string();
    }
    return std::nullopt;
}

bool readScript(const std::string& name, std::string& text) {
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

} // namespace

#ifdef __EMSCRIPTEN__
namespace tr::web {

// A script run in the page: every frame ends with a turn of the browser's event loop, so that the page draws
// and takes events while the driver goes through the script.
class PageHost : public scenario::Host {
  public:
    explicit PageHost(scenario::Host& inner) : inner_(inner) {}
    World& world() override { return inner_.world(); }
    Input& input() override { return inner_.input(); }
    void frame(double seconds) override {
        inner_.frame(seconds);
        yieldToBrowser();
    }
    bool restart(std::string& error) override { return inner_.restart(error); }
    bool screenshot(const std::string& file, std::string& error) override {
        return inner_.screenshot(file, error);
    }

  private:
    scenario::Host& inner_;
};

} // namespace tr::web
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << "\nscenario commands (one a line; # starts a comment):\n"
                      << tr::scenario::usageText();
            return 0;
        }
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        std::cerr << "tiltrun: " << error << "\n" << kUsage;
        return 2;
    }

    tr::AppConfig config;
    if (options.data) {
        config.assetsDir = *options.data;
    } else if (auto found = findAssets(argv[0])) {
        config.assetsDir = *found;
    } else {
        std::cerr << "tiltrun: no assets folder (with scenes/) beside the executable or in the source tree; "
                     "name one with --data DIR\n";
        return 2;
    }
    if (options.scene) config.firstScene = *options.scene;
    if (options.prefs) config.prefsPath = *options.prefs;
#ifdef __EMSCRIPTEN__
    // The page keeps this folder in the browser's persistent storage.
    if (!options.prefs) config.prefsPath = std::string(tr::web::kSaveFolder) + "/prefs.sqlite";
#endif
    config.seed = options.seed;
    config.window = !options.headless;
    config.ads = options.ads;
#ifdef __EMSCRIPTEN__
    // A script in the page is a test, as a headless run is: its ads are a headless run's (nothing displayed,
    // the SDK answering at once; the script's "ads display on" shows them) unless the address names them
    // (ads=on|off, as --ads).
    if (options.script && !options.ads) config.window = false;
#endif

    tr::scenario::Script script;
    if (options.script) {
        std::string text;
        if (!readScript(*options.script, text)) {
            std::cerr << "tiltrun: --script: cannot read \"" << *options.script << "\"\n";
            return 2;
        }
        if (!tr::scenario::parseScript(text, script, error)) {
            std::cout << tr::log::line("ERROR " + error) << std::endl;
            return 2;
        }
    }

    tr::Application app(config);
#ifdef TILT_HAVE_WINDOW
    std::unique_ptr<tr::sdl::WindowHost> window;
    if (!options.headless) {
        tr::sdl::WindowOptions wo;
        wo.assetsDir = config.assetsDir;
#ifdef __EMSCRIPTEN__
        wo.fontPath = "/fonts/DejaVuSans-Bold.ttf"; // packed beside the assets
#endif
        if (options.script) wo.pauseClass.clear(); // focus changes must not disturb a script
        window = std::make_unique<tr::sdl::WindowHost>(app, wo);
        // Before the application starts, so that the sound device is installed before the first scene plays.
        if (!window->open(error)) {
            std::cerr << "tiltrun: " << error << "\n";
            return 2;
        }
    }
#else
    if (!options.headless)
        std::cerr << "tiltrun: this build has no window backend; running without a window\n";
#endif
    // Headless runs never start a browser: addresses the game opens are only recorded
    // (device().openedUrls()).
    if (options.headless) tr::device().setUrlRecorder([](const std::string&) {});
    // A scripted run is a test: it never goes to the network (no name lookup, nothing to wait for at quit),
    // and sees the device as offline.
    if (options.script) tr::device().setReachability(tr::Reachability::NotReachable);
    // A script sees the debug lines of the first scene's load too; other lines are echoed as usual.
    std::vector<std::string> startupLines;
    int startupSink = 0;
    if (options.script) {
        tr::log::setEcho(false);
        startupSink = tr::log::addSink([&startupLines](const tr::LogLine& line) {
            if (line.level == tr::LogLevel::Debug)
                startupLines.push_back(line.text);
            else
                std::cerr << (line.level == tr::LogLevel::Info      ? "info: "
                              : line.level == tr::LogLevel::Warning ? "warning: "
                                                                    : "error: ")
                          << line.text << "\n";
        });
    }
    const bool started = app.start(error);
    if (options.script) {
        tr::log::removeSink(startupSink);
        tr::log::setEcho(true);
    }
    if (!started) {
        std::cerr << "tiltrun: " << error << "\n";
        return 2;
    }
    // The window shows it too; headless, this line is where the player reads it.
    if (!app.saveNotice().empty()) std::cerr << "tiltrun: " << app.saveNotice() << "\n";

    tr::scenario::Host* host = &app;
#ifdef TILT_HAVE_WINDOW
    if (window) host = window.get();
#endif
#ifdef __EMSCRIPTEN__
    tr::web::PageHost page(*host);
    if (options.script) host = &page;
#endif
    int code = 0;
    if (options.script) {
        tr::scenario::Driver driver(*host, std::cout, options.fps, std::move(startupLines));
        code = driver.run(script);
    } else {
#ifdef TILT_HAVE_WINDOW
        if (window) {
            code = window->play();
            app.shutdown();
            return code;
        }
#endif
        // Without a window there is nothing to play: a smoke run of one second of the first scene.
        const long frames = static_cast<long>(options.fps);
        for (long i = 0; i < frames && !tr::device().quitRequested(); ++i)
            app.frame(1.0 / options.fps);
        std::cerr << "tiltrun: ran " << frames << " frames of scene \"" << config.firstScene << "\"\n";
    }
    app.shutdown();
#ifdef __EMSCRIPTEN__
    tr::web::persistStorage(); // the quit's flush, into the browser's storage
#endif
    return code;
}
