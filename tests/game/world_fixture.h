#pragma once
// A small run world for the run-world tests, on the shared store-and-world fixture: a world with input and
// physics, a hidden holder for templates, and managers registered without their scene hooks.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/input.h"
#include "platform/services/physics.h"
#include "platform/core/random.h"
#include "tests/support/store_world.h"

class RunWorldFixture : public tilt_test::StoreWorldTest {
  protected:
    void SetUp() override {
        StoreWorldTest::SetUp();
        tr::random::seed(20240611);
        templates = world->createObject("Templates");
        templates->setActive(false);
    }
    void addSystems(tr::World& w) override {
        w.addSystem(&input);
        w.addSystem(&physics);
    }

    // Frames of one fixed step each, until `seconds` of real time have passed.
    void run(double seconds) {
        const int frames = static_cast<int>(seconds / world->time.fixedDeltaTime + 0.5);
        for (int i = 0; i < frames; ++i)
            world->frame(world->time.fixedDeltaTime);
    }
    void frame() { world->frame(world->time.fixedDeltaTime); }

    // An object that is never shown itself: copies of it are.
    tr::GameObject* makeTemplate(std::string name, std::string tag = "") {
        tr::GameObject* t = world->createObject(std::move(name), templates);
        t->setTag(std::move(tag));
        return t;
    }

    // A manager on a hidden object, published as the live instance without running its scene hooks.
    template <class T> T* hiddenManager(tr::Ref<T>& liveInstance) {
        tr::GameObject* host = world->createObject(T::staticClass().name);
        host->setActive(false);
        T* manager = host->template add<T>();
        liveInstance = manager;
        return manager;
    }

    // The fixture destroys its worlds in TearDown, before these go.
    tr::Input input;
    tr::PhysicsSystem physics;
    tr::GameObject* templates = nullptr;
};
