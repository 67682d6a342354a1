#pragma once
// A small run world for the run-world tests: a world with input and physics, a preference store in a temp
// file, a hidden holder for templates, and managers registered without their scene hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "platform/reflect.h"
#include "platform/world.h"

class RunWorldFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::log::setEcho(false);
        prefsPath = std::filesystem::temp_directory_path() /
                    ("tiltrun-world-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        removePrefsFiles();
        prefs = tr::Prefs::open(prefsPath.string());
        tr::Prefs::setCurrent(prefs.get());
        world.addSystem(&input);
        world.addSystem(&physics);
        tr::random::seed(20240611);
        templates = world.createObject("Templates");
        templates->setActive(false);
    }
    void TearDown() override {
        tr::Prefs::setCurrent(nullptr);
        prefs.reset();
        removePrefsFiles();
        tr::reflection::resetClassWideValues();
        tr::log::setEcho(true);
    }
    void removePrefsFiles() {
        for (auto suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(prefsPath.string() + suffix);
    }

    // Frames of one fixed step each, until `seconds` of real time have passed.
    void run(double seconds) {
        const int frames = static_cast<int>(seconds / world.time.fixedDeltaTime + 0.5);
        for (int i = 0; i < frames; ++i)
            world.frame(world.time.fixedDeltaTime);
    }
    void frame() { world.frame(world.time.fixedDeltaTime); }

    // An object that is never shown itself: copies of it are.
    tr::GameObject* makeTemplate(std::string name, std::string tag = "") {
        tr::GameObject* t = world.createObject(std::move(name), templates);
        t->setTag(std::move(tag));
        return t;
    }

    // A manager on a hidden object, published as the live instance without running its scene hooks.
    template <class T> T* hiddenManager(tr::Ref<T>& liveInstance) {
        tr::GameObject* host = world.createObject(T::staticClass().name);
        host->setActive(false);
        T* manager = host->template add<T>();
        liveInstance = manager;
        return manager;
    }

    std::filesystem::path prefsPath;
    std::unique_ptr<tr::Prefs> prefs;
    // Declared before the world, which keeps them to the end: its objects leave them as they go.
    tr::Input input;
    tr::PhysicsSystem physics;
    tr::World world{TILT_SOURCE_DIR "/assets"};
    tr::GameObject* templates = nullptr;
};
