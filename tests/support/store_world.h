#pragma once
// The fixture the game's tests stand on: a world on the shipped assets and a preference store in a temporary
// file of its own (made current for the test, removed after it), with the services that outlive a world put
// back to their start before and after every test: the ads SDK (listeners, consent, queued events, its call
// record, no rewarded video), the recorded sounds, the class-wide values, the log echo (off during the test),
// and the device's web addresses, which are recorded in `opened` instead of being handed to a browser.
//
// A test group derives from it and builds its scene on `world`; addSystems() adds the services its worlds
// need, to the first world and to every fresh one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/services/ads.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tilt_test {

class StoreWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::log::setEcho(false);
        resetServices();
        tr::device().setUrlRecorder([this](const std::string& url) { opened.push_back(url); });
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name)
            if (c == '/') c = '_'; // parameterised tests name themselves Suite/Test/N
        prefsPath = std::filesystem::temp_directory_path() /
                    ("tiltrun-test-" + std::to_string(::getpid()) + "-" + name + ".sqlite");
        removePrefsFiles();
        openStore();
        freshWorld();
    }
    void TearDown() override {
        // The world first: its destroy hooks still see the store.
        world.reset();
        closeStore();
        removePrefsFiles();
        resetServices();
        tr::device().setUrlRecorder({});
        tr::log::setEcho(true);
    }

    // The services the group's worlds need (input, physics): added to every world the fixture makes.
    virtual void addSystems(tr::World&) {}

    // Starts over with an empty world on the same preference store.
    void freshWorld() {
        world.reset();
        world = std::make_unique<tr::World>(assetsDir());
        addSystems(*world);
    }
    virtual std::string assetsDir() const { return TILT_SOURCE_DIR "/assets"; }

    // Closes the store and opens a new one on the same file, under the same world.
    void reopenStore() {
        closeStore();
        openStore();
    }
    // Quits the application and starts it again on the same preference file: the world's quit hooks run,
    // class-wide values start over, the store is reopened and an empty world takes the old one's place.
    void restart() {
        world->quit();
        world.reset();
        closeStore();
        tr::reflection::resetClassWideValues();
        openStore();
        freshWorld();
    }

    tr::GameObject* object(const std::string& name, tr::GameObject* parent = nullptr, bool shown = true) {
        tr::GameObject* o = world->createObject(name, parent);
        o->setActive(shown);
        return o;
    }

    std::filesystem::path prefsPath;
    std::unique_ptr<tr::Prefs> prefs;
    std::unique_ptr<tr::World> world;
    std::vector<std::string> opened; // web addresses the game asked the device to open

  private:
    void openStore() {
        prefs = tr::Prefs::open(prefsPath.string());
        tr::Prefs::setCurrent(prefs.get());
    }
    void closeStore() {
        tr::Prefs::setCurrent(nullptr);
        prefs.reset();
    }
    void removePrefsFiles() {
        for (auto suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(prefsPath.string() + suffix);
    }
    void resetServices() {
        tr::ads().reset();
        tr::ads().clearCalls();
        tr::ads().setRewardedAvailable(false);
        tr::recordedAudio().clear();
        tr::reflection::resetClassWideValues();
        opened.clear();
    }
};

} // namespace tilt_test
