// World triggers and props: lethal volumes, coin volumes, removers, spinning and magnet attraction.
#include <glm/gtc/quaternion.hpp>

#include "game/flow/_GameManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/pickups/_ScoreManager.h"
#include "game/world/AutoRotate.h"
#include "game/world/CatchCoins.h"
#include "game/world/DeathTrigger.h"
#include "game/world/DestroyOnCollision.h"
#include "game/world/DestroyWhenNoparent.h"
#include "game/world/RotateScript.h"
#include "game/world/SetTrigger.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;

// Builds a runner from a parent with the rigid body and a child with the tagged trigger box, next
// to the managers that the triggers consult. Tests lay a volume over a body, run a frame so that
// the overlap is reported, and then read the managers, the rigid body or the active flags. Since
// body and tag are on different objects, a lethal volume has to find its way from the touched
// child up to the parent.
class WorldTriggerTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        flow = hiddenManager(_GameManager::Instance);
        pickUps = hiddenManager(_Player_PickUps::pickUps);
        score = hiddenManager(_ScoreManager::Instance);

        runner = world.createObject("Runner");
        body = runner->add<tr::Rigidbody>();
        // A kinematic body without gravity stays where a test puts it, so any drop must come from
        // a death.
        body->isKinematic = true;
        body->useGravity = false;
        runnerVolume = world.createObject("Body", runner);
        runnerVolume->setTag("Player");
        auto* box = runnerVolume->add<tr::BoxCollider>();
        box->isTrigger = true;
        // Together with the centre at 0.8 this makes the box reach from 0 to 1.6 above the
        // runner's origin.
        box->size = {0.8f, 1.6f, 0.8f};
        box->center = {0.0f, 0.8f, 0.0f};
        frame();
    }
    // A trigger volume with component C, laid over the point.
    template <class C> C* volumeAt(glm::vec3 where, const char* name) {
        GameObject* v = world.createObject(name);
        auto* box = v->add<tr::BoxCollider>();
        box->isTrigger = true;
        // The volume reaches one unit to each side of the point, so bodies placed half a unit
        // apart can share it.
        box->size = {2.0f, 2.0f, 2.0f};
        v->setPosition(where);
        return v->add<C>();
    }
    GameObject* taggedBody(const char* tag, glm::vec3 where) {
        GameObject* b = world.createObject(std::string(tag) + " body");
        b->setTag(tag);
        b->add<tr::SphereCollider>()->isTrigger = true;
        b->setPosition(where);
        return b;
    }

    _GameManager* flow = nullptr;
    _Player_PickUps* pickUps = nullptr;
    _ScoreManager* score = nullptr;
    GameObject* runner = nullptr;
    tr::Rigidbody* body = nullptr;
    GameObject* runnerVolume = nullptr;
};

// Protection and state before the contact, with the expected result. Either protection is enough
// by itself, and a runner already dead must not die again.
struct Lethal {
    const char* name;
    bool shield, boost, alreadyDead;
    bool dies;
};

TEST_F(WorldTriggerTest, LethalVolumesKillOnlyAnUnprotectedLivingRunnerOnce) {
    const Lethal cases[] = {
        {"unprotected", false, false, false, true},  {"shielded", true, false, false, false},
        {"boosted", false, true, false, false},      {"shielded and boosted", true, true, false, false},
        {"already dead", false, false, true, false},
    };
    for (const Lethal& c : cases) {
        tr::LogCapture log;
        // Each case sets the flags and the rigid body anew, because a lethal case leaves the
        // runner dead, simulated and falling.
        pickUps->shieldActive = c.shield;
        pickUps->boostUp = c.boost;
        flow->isPlayerDead = c.alreadyDead;
        body->useGravity = false;
        body->isKinematic = true;
        body->velocity = glm::vec3(0.0f);
        runner->setPosition({0.0f, 0.0f, 0.0f});
        auto* lethal = volumeAt<DeathTrigger>({0.0f, 0.5f, 0.0f}, "Water");
        frame();
        EXPECT_EQ(log.contains("Game Over"), c.dies) << c.name;
        EXPECT_EQ(flow->isPlayerDead, c.dies || c.alreadyDead) << c.name;
        EXPECT_EQ(body->useGravity, c.dies) << c.name << ": the runner falls";
        EXPECT_EQ(body->isKinematic, !c.dies) << c.name << ": simulated once it falls";
        frame();
        // A second frame is needed because the body is only released during the first. With
        // gravity near 9.8 one step of 0.02 s drops it by about 0.004 units, clear of the 0.001
        // margin.
        EXPECT_EQ(runner->position().y < -0.001f, c.dies) << c.name << ": dropping";
        // Calls still pending on the manager after a death are dropped here, or they could run
        // during a later case.
        flow->cancelInvoke();
        world.destroy(&lethal->gameObject());
        frame();
    }
}

TEST_F(WorldTriggerTest, LethalVolumesIgnoreBodiesOtherThanTheRunner) {
    tr::LogCapture log;
    // With the runner's volume off, the coin is the only body that could set the trigger off.
    runnerVolume->setActive(false);
    taggedBody("coin", {5.0f, 0.0f, 0.0f});
    volumeAt<DeathTrigger>({5.0f, 0.0f, 0.0f}, "Gap");
    frame();
    EXPECT_FALSE(log.contains("Game Over"));
    EXPECT_FALSE(flow->isPlayerDead);
}

TEST_F(WorldTriggerTest, CoinVolumesHideOrCollectCoinsOnly) {
    volumeAt<SetTrigger>({10.0f, 0.0f, 0.0f}, "NoCoinsHere");
    GameObject* hiddenCoin = taggedBody("coin", {10.0f, 0.0f, 0.0f});
    GameObject* fire = taggedBody("Fire", {10.5f, 0.0f, 0.0f});
    frame();
    EXPECT_TRUE(hiddenCoin->activeSelf()) << "only a coin that stays is hidden";
    // The first frame only begins the overlap; the coin is hidden in the second, when it is found
    // still inside.
    frame();
    EXPECT_FALSE(hiddenCoin->activeSelf());
    EXPECT_TRUE(fire->activeSelf());

    volumeAt<CatchCoins>({20.0f, 0.0f, 0.0f}, "Collector");
    for (bool doubled : {false, true}) {
        pickUps->doubleCoins = doubled;
        const int before = score->_Coins;
        GameObject* coin = taggedBody("coin", {20.0f, 0.0f, 0.0f});
        GameObject* other = taggedBody("BigDiamond", {20.0f, 0.3f, 0.0f});
        frame();
        // The volume adds a single coin whether or not doubling is on. The coin is hidden in the
        // frame of contact, unlike in the hiding volume above.
        EXPECT_EQ(score->_Coins, before + 1) << "double coins " << doubled;
        EXPECT_FALSE(coin->activeSelf());
        EXPECT_TRUE(other->activeSelf());
        // The next pass puts another diamond at the same point, so this one is cleared away first.
        world.destroy(other);
    }
}

TEST_F(WorldTriggerTest, RemoversDestroyTaggedBodiesAndDetachedSegments) {
    auto* remover = volumeAt<DestroyOnCollision>({30.0f, 0.0f, 0.0f}, "Remover");
    remover->tags = {"Fire", "Devil"};
    // These references turn empty once their object is destroyed, so they can be tested afterwards
    // where a plain pointer would dangle.
    tr::Ref<GameObject> fire = taggedBody("Fire", {30.0f, 0.0f, 0.0f});
    tr::Ref<GameObject> devil = taggedBody("Devil", {30.0f, 0.5f, 0.0f});
    tr::Ref<GameObject> coin = taggedBody("coin", {30.0f, -0.5f, 0.0f});
    frame();
    EXPECT_FALSE(fire);
    EXPECT_FALSE(devil);
    EXPECT_TRUE(coin);

    GameObject* pathRoot = world.createObject("Path");
    GameObject* segment = world.createObject("Segment", pathRoot);
    segment->add<DestroyWhenNoparent>();
    tr::Ref<GameObject> group = world.createObject("Coins", segment);
    // Several frames with a parent show that the segment is not removed merely by being updated.
    run(0.1);
    EXPECT_TRUE(group);
    tr::Ref<GameObject> detached = segment;
    // Losing the parent is the only change made, and one frame later the segment is gone together
    // with its child group.
    segment->setParent(nullptr, true);
    frame();
    EXPECT_FALSE(detached);
    EXPECT_FALSE(group);
}

// Adds the point towards which attracted coins fly. It lies one unit above the pick-up manager, so
// the direction of the pull shows that coins head for the picker and not for the manager.
class WorldCoinSpinTest : public WorldTriggerTest {
  protected:
    void SetUp() override {
        WorldTriggerTest::SetUp();
        pickUps->gameObject().setPosition({0.0f, 0.0f, 0.0f});
        picker = world.createObject("CoinPicker");
        picker->setPosition({0.0f, 1.0f, 0.0f});
        pickUps->_Coin_Picker = picker;
    }
    RotateScript* coinAt(glm::vec3 where) {
        GameObject* coin = world.createObject("Coin");
        coin->setTag("coin");
        coin->setPosition(where);
        return coin->add<RotateScript>();
    }
    GameObject* picker = nullptr;
};

TEST_F(WorldCoinSpinTest, CoinsSpinTwoDegreesAFrameEvenWhilePaused) {
    RotateScript* coin = coinAt({50.0f, 0.0f, 0.0f});
    world.time.timeScale = 0.0f;
    // 45 frames of 2 degrees make 90. The step is tied to the frame and not to elapsed game time,
    // so a stopped clock doesn't matter.
    for (int i = 0; i < 45; ++i)
        frame();
    const glm::quat q = coin->gameObject().rotation();
    EXPECT_NEAR(glm::degrees(glm::angle(q)), 90.0f, 1e-2);
    // The sign of the axis is ignored, so the test fixes the amount of turn but not its direction.
    EXPECT_NEAR(std::abs(glm::axis(q).y), 1.0f, 1e-4);
}

TEST_F(WorldCoinSpinTest, MagnetPullsCoinsWithinTenUnitsForExactlyAsLongAsTheMagnetRuns) {
    // The three coins probe the edges of the pull: one exactly at the range of 10, which stays,
    // one just inside it, and one 0.1 from the picker. That last gap is shorter than a step of
    // 0.4, so the coin must stop on the picker.
    RotateScript* far = coinAt({10.0f, 0.0f, 0.0f});
    RotateScript* near = coinAt({9.9f, 0.0f, 0.0f});
    RotateScript* close = coinAt({0.0f, 1.1f, 0.0f});
    // Both flags are needed: coins move while magnetOn is up, and a coin's update lowers it as
    // soon as Magnetpick is false.
    pickUps->Magnetpick = true; // a magnet item runs: its flag and the coin-attraction flag
    flow->magnetOn = true;
    frame();
    EXPECT_FLOAT_EQ(far->gameObject().position().x, 10.0f);
    const glm::vec3 toPicker = glm::normalize(glm::vec3{0.0f, 1.0f, 0.0f} - glm::vec3{9.9f, 0.0f, 0.0f});
    const glm::vec3 expected = glm::vec3{9.9f, 0.0f, 0.0f} + toPicker * 0.4f; // 20 units/s for 0.02 s
    EXPECT_NEAR(glm::distance(near->gameObject().position(), expected), 0.0f, 1e-4);
    EXPECT_NEAR(glm::distance(close->gameObject().position(), picker->position()), 0.0f, 1e-5)
        << "no overshoot";

    // An upgraded magnet runs past 10 s: coins that appear then are still pulled.
    run(15.0);
    EXPECT_TRUE(flow->magnetOn);
    // This coin is level with the picker and 5 units away along z, so the whole step of 0.4 shows
    // in z.
    RotateScript* late = coinAt({0.0f, 1.0f, 5.0f});
    frame();
    const glm::vec3 pulled = late->gameObject().position();
    EXPECT_NEAR(pulled.z, 5.0f - 0.4f, 1e-4) << "pulled from its first frame on";

    // The magnet ends: the next coin update drops the flag before anything moves.
    pickUps->Magnetpick = false;
    frame();
    EXPECT_FALSE(flow->magnetOn);
    // Exact equality is intended: not even a partial step may happen in the frame that drops the
    // flag.
    EXPECT_EQ(late->gameObject().position(), pulled);

    // The flag raised with no magnet running is dropped the same way.
    flow->magnetOn = true;
    frame();
    EXPECT_FALSE(flow->magnetOn);
    EXPECT_EQ(late->gameObject().position(), pulled);
}

TEST_F(WorldCoinSpinTest, PropsSpinAboutTheirZAxisOnGameTime) {
    GameObject* prop = world.createObject("Prop");
    prop->add<AutoRotate>();
    frame();
    // The first frame has already started the spin, so the rotation is cleared to measure from
    // zero. The 0.6 s that follow give 90 degrees, a rate of 150 per second.
    prop->transform.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    run(0.6);
    EXPECT_NEAR(glm::degrees(glm::angle(prop->rotation())), 90.0f, 1e-2);
    EXPECT_NEAR(glm::axis(prop->rotation()).z, 1.0f, 1e-4);
    world.time.timeScale = 0.0f;
    // The angle must not change here, since this spin scales with game time, unlike that of the
    // coins.
    run(1.0);
    EXPECT_NEAR(glm::degrees(glm::angle(prop->rotation())), 90.0f, 1e-2);
}

} // namespace
