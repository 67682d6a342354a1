// Physics components on scene objects: colliders following their objects, rigidbodies written back, event
// delivery to both objects, the character controller and the scenario driver's probes.
#include "platform/services/physics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// One letter per event heard: E enter, S stay, X exit (triggers), B begin, N end (collisions).
class PhysicsEar : public Component {
    TR_COMPONENT(PhysicsEar)
    std::string heard;               // letters since the test last took them
    std::vector<std::string> others; // "E:Name" for every event, the other collider's object
    std::function<void(PhysicsEar&, char, Collider&)> onEvent;

    void hear(char letter, Collider& other) {
        heard += letter;
        others.push_back(std::string(1, letter) + ":" + other.gameObject().name());
        if (onEvent) onEvent(*this, letter, other);
    }
    void OnTriggerEnter(Collider& other) override { hear('E', other); }
    void OnTriggerStay(Collider& other) override { hear('S', other); }
    void OnTriggerExit(Collider& other) override { hear('X', other); }
    void OnCollisionEnter(Collider& other) override { hear('B', other); }
    void OnCollisionExit(Collider& other) override { hear('N', other); }

    template <class V> static void reflect(V&) {}
};
TR_REGISTER(PhysicsEar)

enum class Kind { Box, Sphere, Capsule };

Collider* addCollider(GameObject& o, Kind kind, bool trigger) {
    Collider* c = nullptr;
    switch (kind) {
    case Kind::Box:
        c = o.add<BoxCollider>();
        break;
    case Kind::Sphere:
        c = o.add<SphereCollider>();
        break;
    case Kind::Capsule:
        c = o.add<CapsuleCollider>();
        break;
    }
    c->isTrigger = trigger;
    return c;
}

class PhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log::setEcho(false);
        world.addSystem(&physicsSystem);
    }
    void TearDown() override {
        world.removeSystem(&physicsSystem);
        log::setEcho(true);
    }

    PhysicsEar* ear(GameObject& o) {
        auto* e = o.add<PhysicsEar>();
        ears.push_back(e);
        return e;
    }
    // Runs one frame of exactly one fixed step; every ear's timeline gets its letters or "-".
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            world.frame(world.time.fixedDeltaTime);
            takeLetters();
        }
    }
    void takeLetters() {
        for (auto& e : ears) {
            if (!e) continue;
            timeline[e.get()] += e->heard.empty() ? "-" : e->heard;
            e->heard.clear();
        }
    }
    std::string line(PhysicsEar* e) { return timeline[e]; }

    World world{TILT_SOURCE_DIR "/tests/data"};
    PhysicsSystem physicsSystem;
    std::vector<Ref<PhysicsEar>> ears;
    std::map<const PhysicsEar*, std::string> timeline;
};

// ---- triggers between game-moved objects

struct Crossing {
    const char* name;
    Kind coin;
    bool coinTrigger;
    Kind volume;
    bool volumeTrigger;
    bool runnerRigidbody; // a kinematic Rigidbody on the volume's parent: that object hears too
    const char* coinLine;
    const char* volumeLine;
    const char* runnerLine;
};
std::ostream& operator<<(std::ostream& os, const Crossing& c) {
    return os << c.name;
}

class TriggerCrossing : public PhysicsTest, public ::testing::WithParamInterface<Crossing> {};

// The coin is placed by the test before every step, like the path streaming towards the runner: at x = -3,
// -2.5, ... 1.5, overlapping the volume (radius 0.5) only at -0.5, 0 and 0.5.
TEST_P(TriggerCrossing, EntersOnceStaysAndExitsOnBothObjects) {
    const Crossing& c = GetParam();
    GameObject* runner = world.createObject("Runner");
    if (c.runnerRigidbody) runner->add<Rigidbody>()->isKinematic = true;
    PhysicsEar* runnerEar = ear(*runner);
    GameObject* volume = world.createObject("Volume", runner);
    Collider* vc = addCollider(*volume, c.volume, c.volumeTrigger);
    vc->center = {0, 1, 0};
    if (auto* cap = dynamic_cast<CapsuleCollider*>(vc)) cap->radius = 0.5f;
    if (auto* box = dynamic_cast<BoxCollider*>(vc)) box->size = {1, 2, 1};
    PhysicsEar* volumeEar = ear(*volume);

    GameObject* coin = world.createObject("Coin");
    coin->setTag("coin");
    Collider* cc = addCollider(*coin, c.coin, c.coinTrigger);
    if (auto* s = dynamic_cast<SphereCollider*>(cc)) s->radius = 0.25f;
    if (auto* b = dynamic_cast<BoxCollider*>(cc)) b->size = {0.5f, 0.5f, 0.5f};
    if (auto* cap = dynamic_cast<CapsuleCollider*>(cc)) {
        cap->radius = 0.25f;
        cap->height = 0.5f;
    }
    PhysicsEar* coinEar = ear(*coin);

    for (int i = 0; i < 10; ++i) {
        coin->setPosition({-3.0f + 0.5f * static_cast<float>(i), 1, 0});
        step();
    }
    EXPECT_EQ(line(coinEar), c.coinLine);
    EXPECT_EQ(line(volumeEar), c.volumeLine);
    EXPECT_EQ(line(runnerEar), c.runnerLine);
    // The argument is the other body's collider.
    ASSERT_FALSE(coinEar->others.empty());
    EXPECT_EQ(coinEar->others.front(), std::string(1, c.coinLine[5]) + ":Volume");
    EXPECT_EQ(volumeEar->others.front(), std::string(1, c.volumeLine[5]) + ":Coin");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TriggerCrossing,
    ::testing::Values(Crossing{"SphereTriggerIntoCapsuleTrigger", Kind::Sphere, true, Kind::Capsule, true,
                               true, "-----ESSX-", "-----ESSX-", "-----ESSX-"},
                      Crossing{"BoxTriggerIntoSolidCapsule", Kind::Box, true, Kind::Capsule, false, false,
                               "-----ESSX-", "-----ESSX-", "----------"},
                      Crossing{"SolidCapsuleIntoBoxTrigger", Kind::Capsule, false, Kind::Box, true, true,
                               "-----ESSX-", "-----ESSX-", "-----ESSX-"},
                      Crossing{"SolidSphereAgainstSolidBoxTouches", Kind::Sphere, false, Kind::Box, false,
                               true, "-----B--N-", "-----B--N-", "-----B--N-"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Switch {
    const char* name;
    std::function<void(GameObject& runner, GameObject& volume, GameObject& coin, bool on)> set;
    // What each object hears in the step after the switch-off, while the coin still sits in the volume.
    char coinHearsOff;
    char volumeHearsOff;
};
std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << s.name;
}

class ColliderSwitching : public PhysicsTest, public ::testing::WithParamInterface<Switch> {};

TEST_P(ColliderSwitching, NothingWhileSwitchedOffAndOneEnterWhenBackOn) {
    const Switch& s = GetParam();
    GameObject* runner = world.createObject("Runner");
    GameObject* volume = world.createObject("Volume", runner);
    volume->add<CapsuleCollider>()->isTrigger = true;
    PhysicsEar* volumeEar = ear(*volume);
    GameObject* coin = world.createObject("Coin");
    coin->add<SphereCollider>()->isTrigger = true;
    PhysicsEar* coinEar = ear(*coin);

    s.set(*runner, *volume, *coin, false);
    step(3);
    s.set(*runner, *volume, *coin, true);
    step(2);
    s.set(*runner, *volume, *coin, false);
    step(2);
    s.set(*runner, *volume, *coin, true);
    step(1);
    EXPECT_EQ(line(coinEar), std::string("---ES") + s.coinHearsOff + "-E");
    EXPECT_EQ(line(volumeEar), std::string("---ES") + s.volumeHearsOff + "-E");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ColliderSwitching,
    ::testing::Values(Switch{"CoinColliderDisabled",
                             [](GameObject&, GameObject&, GameObject& c, bool on) {
                                 c.get<SphereCollider>()->setEnabled(on);
                             },
                             'X', 'X'},
                      Switch{"VolumeColliderDisabled",
                             [](GameObject&, GameObject& v, GameObject&, bool on) {
                                 v.get<CapsuleCollider>()->setEnabled(on);
                             },
                             'X', 'X'},
                      Switch{"CoinHidden",
                             [](GameObject&, GameObject&, GameObject& c, bool on) { c.setActive(on); }, '-',
                             'X'},
                      Switch{"RunnerParentHidden",
                             [](GameObject& r, GameObject&, GameObject&, bool on) { r.setActive(on); }, 'X',
                             '-'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, ShapesFollowScaleAndFieldsAndCollidersShownBeforeTheSystemArePickedUp) {
    world.removeSystem(&physicsSystem);
    GameObject* sensor = world.createObject("Sensor");
    sensor->setPosition({1.2f, 0, 0});
    sensor->add<SphereCollider>()->radius = 0.1f;
    PhysicsEar* sensorEar = ear(*sensor);
    GameObject* parent = world.createObject("Parent");
    GameObject* block = world.createObject("Block", parent);
    auto* box = block->add<BoxCollider>();
    box->isTrigger = true;
    world.addSystem(&physicsSystem);

    step(2); // half-width 0.5 does not reach the sensor at 1.2
    parent->transform.localScale = {3, 1, 1};
    step(2); // the parent's scale widens the box to 1.5
    parent->transform.localScale = {1, 1, 1};
    step(1);
    box->size = {4, 1, 1};
    step(1);
    box->center = {-1.5f, 0, 0}; // reaches from -3.5 to 0.5 now
    step(1);
    box->center = {0, 0, 0};
    box->isTrigger = false; // rebuilt: no trigger any more, a contact instead
    step(2);
    EXPECT_EQ(line(sensorEar), "--ESXEXB-");
    EXPECT_EQ(physicsSystem.colliderCount(), 2u);
}

// ---- rigidbodies

struct Gravity {
    const char* name;
    bool isKinematic;
    std::function<void(Rigidbody&)> switchOn;
    bool falls;
};
std::ostream& operator<<(std::ostream& os, const Gravity& g) {
    return os << g.name;
}

class RigidbodyGravity : public PhysicsTest, public ::testing::WithParamInterface<Gravity> {};

TEST_P(RigidbodyGravity, StaysWithGravityOffFallsWhenOnAndRestsOnTheFloor) {
    const Gravity& g = GetParam();
    GameObject* floor = world.createObject("Floor");
    floor->add<BoxCollider>()->size = {10, 1, 10}; // top at y = 0.5
    PhysicsEar* floorEar = ear(*floor);
    GameObject* crate = world.createObject("Crate");
    crate->setPosition({0, 3, 0});
    auto* rb = crate->add<Rigidbody>();
    rb->useGravity = false;
    rb->isKinematic = g.isKinematic;
    crate->add<BoxCollider>();
    PhysicsEar* crateEar = ear(*crate);

    step(25);
    EXPECT_NEAR(crate->position().y, 3.0f, 1e-4f);
    EXPECT_EQ(rb->velocity, glm::vec3(0.0f));

    g.switchOn(*rb);
    step(10);
    if (!g.falls) {
        EXPECT_NEAR(crate->position().y, 3.0f, 1e-4f);
        EXPECT_EQ(line(crateEar).find('B'), std::string::npos);
        return;
    }
    EXPECT_LT(crate->position().y, 2.9f);
    EXPECT_LT(rb->velocity.y, -1.0f);
    step(150);
    EXPECT_NEAR(crate->position().y, 1.0f, 0.03f);
    EXPECT_LT(glm::length(rb->velocity), 0.05f);
    EXPECT_NEAR(crate->position().x, 0.0f, 0.01f);

    // Lifted by the game with gravity off again: it stays where it was put and the contact ends.
    rb->setUseGravity(false);
    crate->setPosition({0, 3, 0});
    rb->velocity = glm::vec3(0.0f);
    step(5);
    EXPECT_NEAR(crate->position().y, 3.0f, 1e-3f);
    for (PhysicsEar* e : {floorEar, crateEar}) {
        const std::string heard = line(e);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 'B'), 1) << heard;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 'N'), 1) << heard;
        EXPECT_LT(heard.find('B'), heard.find('N')) << heard;
    }
    EXPECT_EQ(crateEar->others.front(), "B:Floor");
    EXPECT_EQ(floorEar->others.front(), "B:Crate");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, RigidbodyGravity,
    ::testing::Values(Gravity{"BySetter", false, [](Rigidbody& rb) { rb.setUseGravity(true); }, true},
                      Gravity{"ByReflection", false,
                              [](Rigidbody& rb) {
                                  std::string error;
                                  const FieldInfo* f = Rigidbody::staticClass().field("useGravity");
                                  ASSERT_NE(f, nullptr);
                                  ASSERT_TRUE(f->set(rb, Value::of(true), nullptr, error)) << error;
                              },
                              true},
                      Gravity{"KinematicNeverFalls", true, [](Rigidbody& rb) { rb.setUseGravity(true); },
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

// A Rigidbody whose own object has no collider (the runner's: its colliders sit on children and are switched
// off at a death) has no body to simulate; it still moves as a point mass while it is simulated.
struct PointMass {
    const char* name;
    bool isKinematic;
    bool useGravity;
    glm::vec3 velocity; // written by the game before the steps
    glm::vec3 moved;    // after 0.5 s; a fall is checked against free fall, within 5 %
};
std::ostream& operator<<(std::ostream& os, const PointMass& p) {
    return os << p.name;
}

class RigidbodyWithoutCollider : public PhysicsTest, public ::testing::WithParamInterface<PointMass> {};

TEST_P(RigidbodyWithoutCollider, MovesAsAPointWhileSimulatedAndItsChildrenFollow) {
    const PointMass& p = GetParam();
    const glm::vec3 start{0.0f, 3.0f, 0.0f};
    GameObject* runner = world.createObject("Runner");
    runner->setPosition(start);
    auto* rb = runner->add<Rigidbody>();
    rb->isKinematic = p.isKinematic;
    rb->useGravity = p.useGravity;
    rb->velocity = p.velocity;
    GameObject* body = world.createObject("Body", runner);
    addCollider(*body, Kind::Box, true);
    GameObject* water = world.createObject("Water");
    water->setPosition({0.0f, 1.0f, 0.0f}); // its top at 1.5, the body's bottom at 2.5
    addCollider(*water, Kind::Box, true);
    PhysicsEar* waterEar = ear(*water);

    step(25);
    const glm::vec3 moved = runner->position() - start;
    const float freeFall = 0.5f * 9.81f * 0.5f * 0.5f;
    if (p.moved.y < 0.0f) {
        EXPECT_NEAR(moved.y, p.moved.y, 0.05f * freeFall);
        EXPECT_NEAR(rb->velocity.y, -9.81f * 0.5f, 1e-3f);
        ASSERT_NE(line(waterEar).find('E'), std::string::npos) << "the falling body enters the water below";
        EXPECT_EQ(waterEar->others.front(), "E:Body");
    } else {
        EXPECT_NEAR(glm::distance(moved, p.moved), 0.0f, 1e-4f);
        EXPECT_NEAR(glm::distance(rb->velocity, p.velocity), 0.0f, 1e-4f);
        EXPECT_EQ(line(waterEar).find('E'), std::string::npos);
    }
    EXPECT_NEAR(glm::distance(body->position(), runner->position()), 0.0f, 1e-5f);

    // Made kinematic and placed by the game: it stays where it was put.
    rb->isKinematic = true;
    runner->setPosition(start);
    step(10);
    EXPECT_EQ(runner->position(), start);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RigidbodyWithoutCollider,
    ::testing::Values(PointMass{"SimulatedFalls", false, true, {0, 0, 0}, {0, -0.5f * 9.81f * 0.25f, 0}},
                      PointMass{"KinematicStays", true, true, {0, 0, 0}, {0, 0, 0}},
                      PointMass{"GravityOffStays", false, false, {0, 0, 0}, {0, 0, 0}},
                      PointMass{"GravityOffKeepsItsVelocity", false, false, {2, 0, -1}, {1, 0, -0.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, VelocityWrittenByTheGameMovesTheBody) {
    GameObject* ball = world.createObject("Ball");
    auto* rb = ball->add<Rigidbody>();
    rb->useGravity = false;
    ball->add<SphereCollider>();
    step(1);
    rb->velocity = {5, 0, 0};
    step(10);
    EXPECT_NEAR(ball->position().x, 1.0f, 0.02f);
    EXPECT_NEAR(rb->velocity.x, 5.0f, 1e-3f);
}

// ---- character controller

struct Wall {
    const char* name;
    bool trigger;
    bool enabled;
    float expectedX;
    const char* wallHears; // letters the wall heard, in order, repeats and silent steps left out
};
std::ostream& operator<<(std::ostream& os, const Wall& w) {
    return os << w.name;
}

class CharacterWall : public PhysicsTest, public ::testing::WithParamInterface<Wall> {};

TEST_P(CharacterWall, StopsAtSolidWallsOnly) {
    const Wall& w = GetParam();
    GameObject* floor = world.createObject("Floor");
    floor->setPosition({0, -0.5f, 0});
    floor->add<BoxCollider>()->size = {40, 1, 40}; // top at y = 0
    GameObject* wall = world.createObject("Wall");
    wall->setPosition({3, 2.1f, 0}); // clear of the floor
    auto* wc = wall->add<BoxCollider>();
    wc->size = {1, 4, 4}; // near face at x = 2.5
    wc->isTrigger = w.trigger;
    wc->setEnabled(w.enabled);
    PhysicsEar* wallEar = ear(*wall);
    GameObject* hero = world.createObject("Hero");
    hero->setPosition({0.1f, 0.2f, 0});
    auto* cc = hero->add<CharacterController>();
    cc->center = {0, 1, 0};

    cc->Move({0, -0.5f, 0});
    EXPECT_TRUE(cc->isGrounded);
    EXPECT_NEAR(hero->position().y, 0.0f, 0.02f);
    for (int i = 0; i < 20; ++i) {
        cc->Move({0.25f, -0.01f, 0});
        step();
    }
    EXPECT_NEAR(hero->position().x, w.expectedX, 0.02f);
    EXPECT_TRUE(cc->isGrounded);
    // One enter when the capsule reaches the wall (centre at 2.1), stays while in it, one exit after it.
    // The facade may report the exit a step or two late for a body moved this fast, so that step is not
    // pinned down here.
    std::string heard;
    for (char ch : line(wallEar))
        if (ch != '-' && (heard.empty() || heard.back() != ch)) heard += ch;
    EXPECT_EQ(heard, w.wallHears);
    if (w.trigger) {
        EXPECT_EQ(line(wallEar).find('E'), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(Walls, CharacterWall,
                         ::testing::Values(
                             // Kept a skin away, so not touching.
                             Wall{"Solid", false, true, 2.0f - PhysicsWorld::kCharacterSkin, ""},
                             Wall{"Trigger", true, true, 5.1f, "ESX"},
                             Wall{"Disabled", false, false, 5.1f, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, AWallBeingDestroyedStopsBlockingAtOnce) {
    GameObject* wall = world.createObject("Wall");
    wall->setPosition({2, 1, 0});
    wall->add<BoxCollider>()->size = {1, 4, 4};
    GameObject* hero = world.createObject("Hero");
    auto* cc = hero->add<CharacterController>();
    cc->center = {0, 1, 0};
    step(1);
    cc->Move({1, 0, 0});
    EXPECT_NEAR(hero->position().x, 1.0f - PhysicsWorld::kCharacterSkin, 0.02f);
    world.destroy(wall); // not swept before the end of the frame
    cc->Move({3, 0, 0});
    EXPECT_NEAR(hero->position().x, 4.0f, 0.02f);
}

TEST_F(PhysicsTest, MoveDoesNothingWhileTheControllerIsOff) {
    GameObject* hero = world.createObject("Hero");
    auto* cc = hero->add<CharacterController>();
    cc->setEnabled(false);
    const CharacterMove moved = cc->Move({1, 0, 0});
    EXPECT_EQ(moved.moved, glm::vec3(0.0f));
    EXPECT_EQ(hero->position(), glm::vec3(0.0f));
    cc->setEnabled(true);
    LogCapture log;
    cc->Move({NAN, 0, 0});
    EXPECT_TRUE(log.contains("not a finite vector"));
    EXPECT_EQ(hero->position(), glm::vec3(0.0f));
}

// ---- re-entrant handlers

struct Reentry {
    const char* name;
    // Runs once, from the first enter heard by `who` ("volume" or "coin").
    const char* who;
    std::function<void(World&, GameObject& runner, GameObject& volume, GameObject& coin)> act;
    const char* runnerHears;
    const char* volumeHears;
    const char* coinHears;
    bool coinSurvives;
    bool runnerSurvives;
};
std::ostream& operator<<(std::ostream& os, const Reentry& r) {
    return os << r.name;
}

class PhysicsReentrantHandler : public PhysicsTest, public ::testing::WithParamInterface<Reentry> {};

// The volume's body is older than the coin's, so the volume's object and then the runner's hear an event
// before the coin does. The first frame runs three fixed steps, so bodies destroyed in the first one are
// still there, unswept, in the other two.
TEST_P(PhysicsReentrantHandler, SurvivesChangesMadeDuringDelivery) {
    const Reentry& r = GetParam();
    GameObject* runner = world.createObject("Runner");
    runner->add<Rigidbody>()->isKinematic = true;
    PhysicsEar* runnerEar = ear(*runner);
    GameObject* volume = world.createObject("Volume", runner);
    volume->add<CapsuleCollider>()->isTrigger = true;
    PhysicsEar* volumeEar = ear(*volume);
    GameObject* coin = world.createObject("Coin");
    coin->add<SphereCollider>()->isTrigger = true;
    PhysicsEar* coinEar = ear(*coin);
    const Ref<GameObject> coinRef(coin), runnerRef(runner);

    PhysicsEar* actor = std::string(r.who) == "coin" ? coinEar : volumeEar;
    bool done = false;
    actor->onEvent = [&, runner, volume, coin](PhysicsEar&, char letter, Collider&) {
        if (letter != 'E' || done) return;
        done = true;
        r.act(world, *runner, *volume, *coin);
    };
    world.frame(3 * world.time.fixedDeltaTime + 0.001);
    takeLetters();
    step(3);

    auto letters = [&](PhysicsEar* e) {
        std::string s;
        for (char ch : line(e))
            if (ch != '-') s += ch;
        return s;
    };
    if (runnerRef) {
        EXPECT_EQ(letters(runnerEar), r.runnerHears);
        EXPECT_EQ(letters(volumeEar), r.volumeHears);
    }
    if (coinRef) {
        EXPECT_EQ(letters(coinEar), r.coinHears);
    }
    EXPECT_EQ(static_cast<bool>(coinRef), r.coinSurvives);
    EXPECT_EQ(static_cast<bool>(runnerRef), r.runnerSurvives);
    EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PhysicsReentrantHandler,
    ::testing::Values(
        // The event under way still reaches the coin; later steps say nothing of it, not even an exit.
        Reentry{"VolumeDestroysCoin", "volume",
                [](World& w, GameObject&, GameObject&, GameObject& c) { w.destroy(&c); }, "E", "E", "", false,
                true},
        Reentry{"CoinDestroysItself", "coin",
                [](World& w, GameObject&, GameObject&, GameObject& c) { w.destroy(&c); }, "E", "E", "", false,
                true},
        Reentry{"VolumeDestroysTheWholeRunner", "volume",
                [](World& w, GameObject& r, GameObject&, GameObject&) { w.destroy(&r); }, "", "", "E", true,
                false},
        Reentry{"CoinDestroysTheRunner", "coin",
                [](World& w, GameObject& r, GameObject&, GameObject&) { w.destroy(&r); }, "", "", "E", true,
                false},
        Reentry{"VolumeHidesCoin", "volume",
                [](World&, GameObject&, GameObject&, GameObject& c) { c.setActive(false); }, "EX", "EX", "",
                true, true},
        Reentry{"VolumeDisablesCoinCollider", "volume",
                [](World&, GameObject&, GameObject&, GameObject& c) {
                    c.get<SphereCollider>()->setEnabled(false);
                },
                "EX", "EX", "EX", true, true},
        Reentry{"CoinHidesItsRunner", "coin",
                [](World&, GameObject& r, GameObject&, GameObject&) { r.setActive(false); }, "E", "E", "EX",
                true, true},
        Reentry{"VolumeSpawnsAnotherCoinInside", "volume",
                [](World& w, GameObject&, GameObject&, GameObject&) {
                    GameObject* extra = w.createObject("Extra");
                    extra->add<SphereCollider>()->isTrigger = true;
                },
                // The second coin enters in the next step, while the first stays.
                "ESESSSSSSSS", "ESESSSSSSSS", "ESESSSSSSSS", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- probes for the scenario driver

TEST_F(PhysicsTest, ProbeEntersOnceThenIsGone) {
    GameObject* player = world.createObject("Player");
    player->setTag("Player");
    player->setPosition({1, 0, 5});
    player->add<Rigidbody>()->isKinematic = true;
    PhysicsEar* playerEar = ear(*player);
    GameObject* model = world.createObject("Model", player);
    model->add<BoxCollider>(); // solid: not the runner's trigger volume
    GameObject* volume = world.createObject("Volume", model);
    auto* trigger = volume->add<CapsuleCollider>();
    trigger->isTrigger = true;
    trigger->center = {0, 1, 0};
    step(1);

    const glm::vec3 at = defaultSpawnPoint(world);
    EXPECT_NEAR(glm::distance(at, glm::vec3(1, 1, 5)), 0.0f, 1e-5f);
    Collider* probe = spawnProbe(world, "coin", at);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->gameObject().compareTag("coin"));
    EXPECT_TRUE(probe->isTrigger);
    const Ref<Collider> probeRef(probe);
    step(4);
    EXPECT_EQ(line(playerEar), "-E---");
    EXPECT_EQ(playerEar->others.front(), "E:spawn coin");
    EXPECT_FALSE(probeRef);
    EXPECT_EQ(world.find("spawn coin"), nullptr);
    EXPECT_EQ(physicsSystem.colliderCount(), 2u);
}

TEST_F(PhysicsTest, SpawnRefusesBadRequestsAndFallsBackWithoutAPlayer) {
    LogCapture log;
    EXPECT_EQ(defaultSpawnPoint(world), glm::vec3(0.0f));
    EXPECT_TRUE(log.contains("no object is tagged Player"));
    GameObject* player = world.createObject("Player");
    player->setTag("Player");
    player->setPosition({0, 0, 7});
    EXPECT_EQ(defaultSpawnPoint(world), glm::vec3(0, 0, 7));
    EXPECT_TRUE(log.contains("has no trigger collider"));

    EXPECT_EQ(spawnProbe(world, "", {0, 0, 0}), nullptr);
    EXPECT_TRUE(log.contains("needs a tag"));
    EXPECT_EQ(spawnProbe(world, "coin", {0, NAN, 0}), nullptr);
    EXPECT_TRUE(log.contains("not a finite vector"));
    world.removeSystem(&physicsSystem);
    EXPECT_EQ(spawnProbe(world, "coin", {0, 0, 0}), nullptr);
    EXPECT_TRUE(log.contains("no PhysicsSystem"));
    world.addSystem(&physicsSystem);
    EXPECT_EQ(world.find("spawn coin"), nullptr);
}

TEST_F(PhysicsTest, ZeroSizedCollidersAreReportedOnceAndJoinWhenFixed) {
    GameObject* sensor = world.createObject("Sensor");
    sensor->add<SphereCollider>()->isTrigger = true;
    PhysicsEar* sensorEar = ear(*sensor);
    GameObject* flat = world.createObject("Flat");
    flat->transform.localScale = {1, 0, 1};
    flat->add<BoxCollider>();
    GameObject* heavy = world.createObject("Heavy");
    heavy->add<Rigidbody>()->mass = 0;
    heavy->add<SphereCollider>();
    LogCapture log;
    step(3);
    int warnings = 0;
    for (auto& l : log.lines())
        if (l.level == LogLevel::Warning) ++warnings;
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(log.contains("BoxCollider on 'Flat' has a size or scale of zero"));
    EXPECT_TRUE(log.contains("SphereCollider on 'Heavy' has a Rigidbody of non-positive mass"));
    EXPECT_EQ(line(sensorEar), "---");
    flat->transform.localScale = {1, 1, 1};
    step(1);
    EXPECT_EQ(line(sensorEar), "---E");
}

// ---- poses through the hierarchy

// More parents than the system keeps frames for, each turned, non-uniformly scaled (which shears what sits
// turned beneath) and holding colliders two levels down: every body is where its object is, and follows
// when only a parent moves.
TEST_F(PhysicsTest, BodiesSitWhereTheirObjectsAreDeepInTurnedAndScaledHierarchies) {
    std::vector<Collider*> colliders;
    std::vector<GameObject*> parents;
    for (int i = 0; i < 300; ++i) {
        const float f = static_cast<float>(i);
        GameObject* parent = world.createObject("Parent");
        parent->transform.localPosition = {f * 0.7f, std::sin(f), -f * 0.3f};
        parent->transform.localRotation = glm::angleAxis(0.01f * f, glm::normalize(glm::vec3(1, f, 2)));
        parent->transform.localScale = {1 + 0.01f * f, 2, 0.5f};
        GameObject* child = world.createObject("Child", parent);
        child->transform.localPosition = {1, 0.5f, -2};
        child->transform.localRotation = glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
        colliders.push_back(addCollider(*child, Kind::Sphere, true));
        GameObject* grandchild = world.createObject("Grandchild", child);
        grandchild->transform.localPosition = {0, 1, 1};
        grandchild->transform.localScale = {2, 1, 1};
        colliders.push_back(addCollider(*grandchild, Kind::Box, true));
        parents.push_back(parent);
    }
    const auto expectInPlace = [&](const char* when) {
        for (Collider* c : colliders) {
            ASSERT_NE(c->body(), BodyId::None);
            const Pose pose = physicsSystem.bodies().pose(c->body());
            const glm::vec3 position = c->gameObject().position();
            EXPECT_LT(glm::distance(pose.position, position), 1e-4f)
                << when << " " << c->gameObject().hierarchyPath();
            EXPECT_GT(std::abs(glm::dot(pose.rotation, glm::normalize(c->gameObject().rotation()))),
                      1 - 1e-5f)
                << when << " " << c->gameObject().hierarchyPath();
        }
    };
    step();
    expectInPlace("placed");
    for (GameObject* parent : parents)
        parent->transform.localPosition += glm::vec3(0, 0, -3);
    parents[7]->transform.localRotation = glm::angleAxis(2.0f, glm::vec3(0, 1, 0));
    step();
    expectInPlace("moved");
}

// ---- reach

struct Reach {
    const char* name;
    float reach; // 0: left unlimited
    bool runnerShown;
    const char* pairLine; // what the coin hears of the fire it sits in, step by step
};
std::ostream& operator<<(std::ostream& os, const Reach& r) {
    return os << r.name;
}

class ColliderReach : public PhysicsTest, public ::testing::WithParamInterface<Reach> {};

// A coin sitting in a fire, both on a segment that streams past a runner with a Rigidbody 2 units a step,
// from 20 ahead to 20 behind. With a reach of 10 the pair meets once both shapes come within 10 of the
// runner (the coin's sphere of radius 0.25 at z = 10, the fire's box at 10.866) and parts when the coin
// leaves that reach behind it.
TEST_P(ColliderReach, FarCollidersMeetNothingUntilTheyComeNear) {
    const Reach& r = GetParam();
    if (r.reach > 0) physicsSystem.setReach(r.reach);
    GameObject* runner = world.createObject("Runner");
    runner->add<Rigidbody>()->isKinematic = true;
    runner->setActive(r.runnerShown);
    GameObject* segment = world.createObject("Segment");
    GameObject* fire = world.createObject("Fire", segment);
    fire->add<BoxCollider>()->isTrigger = true;
    GameObject* coin = world.createObject("Coin", segment);
    coin->add<SphereCollider>()->radius = 0.25f;
    coin->get<SphereCollider>()->isTrigger = true;
    PhysicsEar* coinEar = ear(*coin);
    for (int i = 0; i <= 20; ++i) {
        segment->transform.localPosition = {0, 0, 20.0f - 2.0f * static_cast<float>(i)};
        step();
        if (i == 0) {
            EXPECT_EQ(physicsSystem.outOfReachCount(), r.reach > 0 && r.runnerShown ? 2u : 0u);
        }
    }
    EXPECT_EQ(line(coinEar), r.pairLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColliderReach,
                         ::testing::Values(Reach{"Unlimited", 0, true, "ESSSSSSSSSSSSSSSSSSSS"},
                                           Reach{"TenUnits", 10, true, "-----ESSSSSSSSSSX----"},
                                           Reach{"NoShownRigidbodyNothingIsFar", 10, false,
                                                 "ESSSSSSSSSSSSSSSSSSSS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A collider put beside the runner from far away takes part in that very step, and a bad reach is refused.
TEST_F(PhysicsTest, AColliderPlacedNearFromFarAwayEntersAtOnce) {
    physicsSystem.setReach(10);
    LogCapture log;
    physicsSystem.setReach(-1);
    EXPECT_TRUE(log.contains("PhysicsSystem.setReach: the reach must be positive"));
    EXPECT_EQ(physicsSystem.reach(), 10.0f);
    GameObject* runner = world.createObject("Runner");
    runner->add<Rigidbody>()->isKinematic = true;
    runner->add<CapsuleCollider>()->isTrigger = true;
    PhysicsEar* runnerEar = ear(*runner);
    GameObject* coin = world.createObject("Coin");
    coin->add<SphereCollider>()->isTrigger = true;
    coin->setPosition({0, 0, 500});
    step(2);
    EXPECT_EQ(physicsSystem.outOfReachCount(), 1u);
    coin->setPosition({0, 0.5f, 0});
    step(2);
    coin->setPosition({0, 0, 500});
    step(1);
    EXPECT_EQ(line(runnerEar), "--ESX");
    // A probe out of reach meets nothing and is gone after its step all the same.
    const Ref<Collider> probe(spawnProbe(world, "coin", {0, 0, 900}));
    step(1);
    EXPECT_FALSE(probe);
    EXPECT_EQ(line(runnerEar), "--ESX-");
}

// Reach is judged by the collider's shape as it is now: one that grows or whose centre is moved to the runner
// comes within reach in that step, one that shrinks back leaves it.
TEST_F(PhysicsTest, AFarColliderThatGrowsOrIsRecentredComesWithinReachAtOnce) {
    physicsSystem.setReach(10);
    GameObject* runner = world.createObject("Runner");
    runner->add<Rigidbody>()->isKinematic = true;
    runner->add<SphereCollider>()->isTrigger = true;
    PhysicsEar* runnerEar = ear(*runner);
    GameObject* far = world.createObject("Far");
    far->setPosition({0, 0, 30});
    auto* sphere = far->add<SphereCollider>();
    sphere->isTrigger = true;
    std::string outOfReach;
    const auto stepAndCount = [&] {
        step(1);
        outOfReach += std::to_string(physicsSystem.outOfReachCount());
    };
    stepAndCount();
    sphere->radius = 30.2f; // reaches back over the runner
    stepAndCount();
    sphere->radius = 0.5f;
    stepAndCount();
    sphere->center = {0, 0, -30}; // on the runner
    stepAndCount();
    sphere->center = {0, 0, 0};
    stepAndCount();
    EXPECT_EQ(line(runnerEar), "-EXEX");
    EXPECT_EQ(outOfReach, "10101");
}

} // namespace
} // namespace tr
