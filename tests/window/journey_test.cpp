// A new player's first session, from a fresh install with no --scene, driven only as a player drives the
// game: the two scripts under journey/ (taps, swipes, tilts, the ads' close control) with a focus loss
// between them. In the real window every screen is photographed into the test's output folder
// (TILT_JOURNEY_OUT); headless, the same journey runs with the ads displayed and the focus loss is the pause
// control the window's loss presses. A failed check is reported as a dead end on the screen the script names
// ("# screen:" lines).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "backend/headless/driver.h"
#include "backend/headless/script.h"
#include "backend/sdl/window_host.h"
#include "platform/services/ads.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"

namespace {

constexpr double kFps = 30;
constexpr uint64_t kSeed = 7;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path outputDir(const char* name) {
    const char* d = std::getenv("TILT_JOURNEY_OUT");
    std::filesystem::path p = d ? std::filesystem::path(d) : std::filesystem::temp_directory_path();
    p /= name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// The script as this backend runs it: screenshots into `out` (dropped headless, which has no picture).
std::string prepared(const std::string& text, const std::filesystem::path& out, bool window) {
    std::stringstream in(text), result;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("screenshot ") && !window) line = "# " + line;
        for (size_t at; (at = line.find("@OUT@")) != std::string::npos;)
            line.replace(at, 5, out.string());
        result << line << "\n";
    }
    return result.str();
}

// "dead end on screen S: FAIL line N: ..." for every failed check of a part.
std::vector<std::string> deadEnds(const std::string& script, const std::string& output) {
    std::vector<std::string> screens{"(before the first screen)"};
    std::stringstream in(script);
    for (std::string line; std::getline(in, line);)
        screens.push_back(line.starts_with("# screen: ") ? line.substr(10) : screens.back());
    std::vector<std::string> found;
    std::stringstream out(output);
    for (std::string line; std::getline(out, line);) {
        if (!line.starts_with("FAIL line ") && !line.starts_with("ERROR line ")) continue;
        const size_t n = std::stoul(line.substr(line.find("line ") + 5));
        found.push_back("dead end on screen \"" + screens.at(std::min(n, screens.size() - 1)) +
                        "\": " + line);
    }
    return found;
}

void journey(bool window) {
    const std::filesystem::path out = outputDir(window ? "journey_window" : "journey_headless");
    const std::string dir = TILT_SOURCE_DIR "/tests/window/journey/";
    const std::string first = prepared(readFile(dir + "1_to_the_first_run.scn"), out, window);
    const std::string second = prepared(readFile(dir + "2_to_the_menu.scn"), out, window);
    tr::scenario::Script firstScript, secondScript, adsOn, pauseTap;
    std::string e;
    ASSERT_TRUE(tr::scenario::parseScript(first, firstScript, e)) << e;
    ASSERT_TRUE(tr::scenario::parseScript(second, secondScript, e)) << e;
    ASSERT_TRUE(tr::scenario::parseScript("ads display on\n", adsOn, e)) << e;
    ASSERT_TRUE(tr::scenario::parseScript("tap @Canvas/HUD/PauseButton\n", pauseTap, e)) << e;

    tr::AppConfig config;
    config.assetsDir = TILT_SOURCE_DIR "/assets";
    config.prefsPath = (out / "fresh_install.sqlite").string();
    config.seed = kSeed;
    config.window = window;
    tr::Application app(config);
    std::unique_ptr<tr::sdl::WindowHost> host;
    if (window) {
        tr::sdl::WindowOptions options;
        options.assetsDir = config.assetsDir;
        host = std::make_unique<tr::sdl::WindowHost>(app, options);
        ASSERT_TRUE(host->open(e)) << e;
    }
    ASSERT_TRUE(app.start(e)) << e;
    tr::scenario::Host& player = host ? static_cast<tr::scenario::Host&>(*host) : app;

    // The interstitials the player saw, by the SDK's clock, and the rewarded videos watched to the end.
    std::vector<double> interstitials;
    std::vector<std::pair<std::string, double>> videos; // the show call, seconds on screen
    double videoSince = 0;
    tr::AdsSdk& sdk = tr::ads();
    const std::vector<tr::AdsSdk::ListenerId> listening = {
        sdk.addListener(tr::AdEvent::InterstitialShown, [&] { interstitials.push_back(sdk.clock()); }),
        sdk.addListener(tr::AdEvent::RewardedShown, [&] { videoSince = sdk.clock(); }),
        sdk.addListener(tr::AdEvent::RewardedCompleted,
                        [&] { videos.emplace_back(sdk.calls().back(), sdk.clock() - videoSince); }),
    };
    std::vector<std::string> ends;
    {
        if (!window) {
            std::stringstream quiet;
            tr::scenario::Driver(player, quiet, kFps).run(adsOn);
        }
        std::stringstream part1;
        tr::scenario::Driver(player, part1, kFps).run(firstScript);
        for (auto& d : deadEnds(first, part1.str()))
            ends.push_back(d);
        // The focus goes away mid-run (a phone call) and comes back.
        if (window) {
            for (Uint8 event : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
                SDL_Event ev{};
                ev.type = SDL_WINDOWEVENT;
                ev.window.event = event;
                ev.window.windowID = 0;
                host->handle(ev);
                for (int i = 0; i < 3; ++i)
                    player.frame(1.0 / kFps);
            }
        } else {
            std::stringstream tap;
            if (tr::scenario::Driver(player, tap, kFps).run(pauseTap) != 0)
                ends.push_back("dead end on screen \"the first run\": the pause control: " + tap.str());
        }
        std::stringstream part2;
        tr::scenario::Driver(player, part2, kFps).run(secondScript);
        for (auto& d : deadEnds(second, part2.str()))
            ends.push_back(d);
        std::ofstream(out / "journey.out") << part1.str() << part2.str();
    }
    for (auto id : listening)
        sdk.removeListener(id);
    app.shutdown();
    tr::ads().setDisplay(false);
    // The session's figures: at most one interstitial a minute, every video watched for its whole length.
    std::ostringstream figures;
    figures << "session of " << tr::formatNumber(sdk.clock()) << " s: " << interstitials.size()
            << " interstitials shown, at";
    for (double t : interstitials)
        figures << " " << tr::formatNumber(t) << " s";
    figures << "\n" << videos.size() << " rewarded videos watched to the end:";
    for (const auto& [call, seconds] : videos)
        figures << " " << call << " (" << tr::formatNumber(seconds) << " s)";
    figures << "\n";
    for (size_t i = 1; i < interstitials.size(); ++i)
        EXPECT_GE(interstitials[i] - interstitials[i - 1], tr::AdsSdk::kDefaultInterstitialCap - 1e-6)
            << "two interstitials within a minute";
    for (const auto& [call, seconds] : videos)
        EXPECT_GE(seconds, tr::AdsSdk::kRewardedSeconds - 1e-6) << call << " paid before its end";
    EXPECT_GE(videos.size(), 4u) << "the revive, x2 coins and free coins videos";
    std::cout << figures.str();
    std::ofstream(out / "journey.out", std::ios::app) << figures.str();
    for (const auto& d : ends)
        ADD_FAILURE() << d;
    if (window) {
        size_t shots = 0;
        for (const auto& f : std::filesystem::directory_iterator(out))
            shots += f.path().extension() == ".png";
        EXPECT_GE(shots, 30u) << "every screen photographed in " << out;
    }
}

TEST(Journey, TheFirstSessionInTheWindow) {
    journey(true);
}

TEST(Journey, TheSameSessionHeadlessWithTheAdsDisplayed) {
    journey(false);
}

} // namespace
