#pragma once
// A world for the start-up, consent, localisation and small-UI tests: a preference store in a temp file, an
// input service, the ads SDK's record cleared, and frames that also run the device's and the SDK's per-frame
// work, as the application's main loop does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/ads.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflect.h"
#include "platform/world.h"

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::log::setEcho(false);
        prefsPath = std::filesystem::temp_directory_path() /
                    ("tiltrun-shell-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        removePrefsFiles();
        prefs = tr::Prefs::open(prefsPath.string());
        tr::Prefs::setCurrent(prefs.get());
        tr::ads().reset();
        tr::ads().clearCalls();
        world = std::make_unique<tr::World>(assetsDir());
        world->addSystem(&input);
    }
    void TearDown() override {
        world.reset();
        tr::ads().reset();
        tr::ads().clearCalls();
        tr::Prefs::setCurrent(nullptr);
        prefs.reset();
        removePrefsFiles();
        tr::reflection::resetClassWideValues();
        tr::log::setEcho(true);
    }
    // Starts over with an empty world on the same preference store.
    void freshWorld() {
        world.reset();
        world = std::make_unique<tr::World>(assetsDir());
        world->addSystem(&input);
    }
    virtual std::string assetsDir() const { return TILT_SOURCE_DIR "/assets"; }

    void removePrefsFiles() {
        for (auto suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(prefsPath.string() + suffix);
    }

    void frame(double seconds = 0.02) {
        world->frame(seconds);
        tr::device().update();
        tr::ads().update();
    }
    void frames(int n, double seconds = 0.02) {
        for (int i = 0; i < n; ++i)
            frame(seconds);
    }
    // Frames until `done` holds; false when a generous real-time patience runs out first (only a hung fetch
    // ever gets near it).
    template <class Done> bool frameUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    tr::GameObject* object(std::string name, tr::GameObject* parent = nullptr, bool active = true) {
        tr::GameObject* o = world->createObject(std::move(name), parent);
        o->setActive(active);
        return o;
    }
    std::vector<std::string> adsCalls() const { return tr::ads().calls(); }
    static bool hasLine(const tr::LogCapture& log, tr::LogLevel level, std::string_view fragment) {
        for (const auto& line : log.lines())
            if (line.level == level && line.text.find(fragment) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path prefsPath;
    std::unique_ptr<tr::Prefs> prefs;
    tr::Input input;
    std::unique_ptr<tr::World> world;
};
