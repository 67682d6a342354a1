#pragma once
// A world for the start-up, consent, localisation and small-UI tests, on the shared store-and-world fixture:
// the device, the ads SDK and an input service in its frames, in the application's order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "tests/support/store_world.h"

class ShellFixture : public tilt_test::StoreWorldTest {
  protected:
    static constexpr double kFrame = 0.02;

    void addSystems(tr::World& w) override {
        w.addSystem(&deviceSystem);
        w.addSystem(&adsSystem);
        w.addSystem(&input);
    }

    void frame(double seconds = kFrame) { world->frame(seconds); }
    void frames(int n, double seconds = kFrame) {
        for (int i = 0; i < n; ++i)
            frame(seconds);
    }
    // Frames of game time until `done` holds; false when `patience` seconds of game time pass first.
    template <class Done> bool frameUntil(Done done, double patience = 60) {
        for (double waited = 0; !done(); waited += kFrame) {
            if (waited > patience) return false;
            frame();
        }
        return true;
    }
    // Frames until `done` holds for what another thread delivers (a fetch): the fetch thread gets a moment
    // between frames; false when a generous real-time patience runs out first (only a hung fetch ever gets
    // near it).
    template <class Done> bool frameUntilFetched(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<std::string> adsCalls() const { return tr::ads().calls(); }
    static bool hasLine(const tr::LogCapture& log, tr::LogLevel level, std::string_view fragment) {
        for (const auto& line : log.lines())
            if (line.level == level && line.text.find(fragment) != std::string::npos) return true;
        return false;
    }

    // Declared in the group, so it outlives no world: the fixture destroys its worlds in TearDown.
    tr::DeviceSystem deviceSystem;
    tr::AdsSystem adsSystem;
    tr::Input input;
};
