// The saved-progress wrappers and the single-instance bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "game/flow/Singleton.h"
#include "game/progress/DataManager.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

using tr::Prefs;

// Drives the saved-progress components and the singleton bases in a live test world. Setters are
// checked against the raw keys in the prefs store as well as through the getters, so a key mix-up
// can't hide behind a matching getter. World and store come from the base fixture, and data()
// supplies the DataManager on demand. Tests that expect an object to be gone step the world by a
// frame before they look.
class ProgressTest : public tilt_test::StoreWorldTest {
  protected:
    // Creates the component when the static reference is empty, otherwise returns the current one.
    // Call it again after reopenStore() instead of keeping the old reference.
    DataManager& data() {
        if (!DataManager::data) world->createObject("Data")->add<DataManager>();
        return *DataManager::data;
    }
};

TEST_F(ProgressTest, FreshInstallReadsDefaultsAndCreatesTheGirlFlag) {
    DataManager& d = data();
    const int reads[] = {d.TotalCoins(),    d.TotalDistance(),    d.BestScore(),
                         d.TotalPlayTime(), d.FirstTimePlay(),    d.LifeTimeCoins(),
                         d.GamesPlayed(),   d.BestDistance(),     d.HighestCoins(),
                         d.RedDiamonds(),   d.LifeTimeDistance(), d.CurrentPlayerSelected()};
    for (int r : reads)
        EXPECT_EQ(r, 0);
    // This has to come before the first IsGirlPurchased(): that read itself stores the default
    // "False", which the raw lookup below then finds.
    EXPECT_FALSE(prefs->hasKey("IsGirlPurchased"));
    EXPECT_EQ(d.IsGirlPurchased(), "False");
    EXPECT_EQ(prefs->getString("IsGirlPurchased"), "False");
    d.setIsGirlPurchased("True");
    // The setter updates the public field as well as the stored value.
    EXPECT_EQ(d.isGirlPurchased, "True");
    EXPECT_EQ(d.IsGirlPurchased(), "True");
}

TEST_F(ProgressTest, SettersWriteTheirOwnKeysOnly) {
    DataManager& d = data();
    struct Case {
        void (DataManager::*set)(int);
        const char* key;
    };
    // The keys can't be derived from the method names: setBestScore writes "BestDistance", while
    // setBestDistance writes "BD". Renaming a key would leave values already saved under the old
    // one unread.
    const Case cases[] = {
        {&DataManager::setTotalCoins, "TotalCoins"},
        {&DataManager::setBestScore, "BestDistance"},
        {&DataManager::setBestDistance, "BD"},
        {&DataManager::setTotalDistance, "TotalDistance"},
        {&DataManager::setLifeTimeCoins, "LTC"},
        {&DataManager::setGamesPlayed, "GP"},
        {&DataManager::setHighestCoins, "HCs"},
        {&DataManager::setLifeTimeDistance, "LTD"},
        {&DataManager::setCurrentPlayerSelected, "CPPKs"},
        {&DataManager::setRedDiamonds, "RedDiamonds"},
        {&DataManager::setTotalPlayTime, "TotalPlayTime"},
    };
    // Each case writes its own number, 11 for the first up to 21 for the last, so a value left by
    // an earlier setter can't satisfy a later check.
    int value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        (d.*c.set)(++value);
        EXPECT_EQ(prefs->getInt(c.key), value);
    }
    // Best score and best distance are different keys with different meanings.
    d.setBestScore(900);
    // The loop left 13 under "BD", so a 900 here would mean the two values share a key.
    EXPECT_NE(d.BestDistance(), 900);
}

TEST_F(ProgressTest, WriteOnceAndRaiseOnlyRules) {
    DataManager& d = data();
    d.setFirstTimePlay(1);
    // The second write is dropped: once 1 is stored, 0 does not replace it.
    d.setFirstTimePlay(0);
    EXPECT_EQ(d.FirstTimePlay(), 1);

    auto* old = world->createObject("Old")->add<_DataManager>();
    EXPECT_EQ(_DataManager::Instance.get(), old);
    old->setLevelsUnlocked(3);
    // A lower level is ignored, so 3 stays; the 5 below is higher and is stored.
    old->setLevelsUnlocked(2);
    EXPECT_EQ(old->LevelsUnlocked(), 3);
    old->setLevelsUnlocked(5);
    EXPECT_EQ(old->LevelsUnlocked(), 5);

    old->setCoins(250);
    EXPECT_EQ(d.TotalCoins(), 250) << "one balance under one key";
    EXPECT_FALSE(old->IS_BONUS_SHOWN(7));
    old->SET_BONUS_SHOWN(7);
    EXPECT_TRUE(old->IS_BONUS_SHOWN(7));
    EXPECT_EQ(prefs->getInt("BONUS_7"), 1);
    // The number goes into the key as it is, with no range check, so -1 gives "BONUS_-1".
    old->SET_BONUS_SHOWN(-1);
    EXPECT_EQ(prefs->getInt("BONUS_-1"), 1);
    old->setUseShieldBooster(true);
    EXPECT_EQ(prefs->getInt("Shield_Booster"), 1);
    old->setRateUs(4);
    EXPECT_EQ(prefs->getInt("Rate Us"), 4);

    // Unlike DataManager, where the first instance stays, a newer _DataManager takes over
    // Instance.
    auto* newer = world->createObject("Newer")->add<_DataManager>();
    EXPECT_EQ(_DataManager::Instance.get(), newer) << "the last one created wins";
}

TEST_F(ProgressTest, ValuesSurviveAReopen) {
    data().setTotalCoins(4321);
    data().setIsGirlPurchased("True");
    reopenStore();
    EXPECT_EQ(data().TotalCoins(), 4321);
    EXPECT_EQ(data().IsGirlPurchased(), "True");
}

TEST_F(ProgressTest, ASecondDataManagerRemovesItself) {
    DataManager& first = data();
    tr::GameObject* second = world->createObject("Second");
    // The Ref tests false once its object is destroyed; the raw pointer would just dangle.
    tr::Ref<tr::GameObject> secondRef = second;
    // The duplicate takes its whole GameObject with it, not just the component.
    second->add<DataManager>();
    world->frame(0.02);
    EXPECT_FALSE(secondRef);
    EXPECT_EQ(DataManager::data.get(), &first);
}

class Lonely : public Singleton<Lonely> {
    TR_COMPONENT(Lonely)
    template <class V> static void reflect(V& v) { reflectBase(v); }
};
TR_REGISTER(Lonely)

TEST_F(ProgressTest, SingletonFindsCreatesAndRefusesAfterDestruction) {
    tr::LogCapture log;
    // No Lonely exists yet, so Instance() has to create one on a new object that survives scene
    // loads.
    Lonely* made = Lonely::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->gameObject().name(), "Lonely (Singleton)");
    EXPECT_TRUE(made->gameObject().dontDestroyOnLoad);
    EXPECT_TRUE(log.contains("[Singleton] An instance of Lonely"));
    EXPECT_EQ(Lonely::Instance(), made);

    world->destroy(&made->gameObject());
    world->frame(0.02);
    // Two passes show that the refusal lasts and is logged on each call; clearing the log keeps
    // the first message from satisfying the second pass.
    for (int i = 0; i < 2; ++i) {
        log.clear();
        EXPECT_EQ(Lonely::Instance(), nullptr);
        EXPECT_TRUE(
            log.contains("[Singleton] Instance 'Lonely' already destroyed on application quit. Won't create "
                         "again - returning null."));
    }
}

// Reads its own class's instance from its Awake, as a component that wires itself up on creation does.
class Curious : public Singleton<Curious> {
    TR_COMPONENT(Curious)
  public:
    Curious* seenInAwake = nullptr;
    int awakes = 0;
    void Awake() override {
        ++awakes;
        seenInAwake = Instance();
    }
    template <class V> static void reflect(V& v) { reflectBase(v); }
};
TR_REGISTER(Curious)

TEST_F(ProgressTest, SingletonBeingCreatedIsWhatItsOwnAwakeGets) {
    tr::LogCapture log;
    // The nested call comes on the thread that holds the lock: it must neither wait for it nor make a second.
    Curious* made = Curious::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->awakes, 1);
    EXPECT_EQ(made->seenInAwake, made);
    EXPECT_EQ(made->gameObject().name(), "Curious (Singleton)");
    EXPECT_TRUE(made->gameObject().dontDestroyOnLoad);
    EXPECT_EQ(Curious::Instance(), made);
    // Searching the world directly also finds a second instance that Instance() would not return.
    std::vector<tr::Component*> all;
    world->findComponents(Curious::staticClass(), all);
    EXPECT_EQ(all.size(), 1u);
    const auto& lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const tr::LogLine& l) {
                                return l.text.find("[Singleton] An instance of Curious") != std::string::npos;
                            }),
              1);
    // Neither the nested call in Awake nor the later lookup may report an existing instance.
    EXPECT_FALSE(log.contains("Using instance already created"));
}

TEST_F(ProgressTest, SingletonWithTwoInTheSceneReportsIt) {
    tr::LogCapture log;
    auto* a = world->createObject("A")->add<Lonely>();
    world->createObject("B")->add<Lonely>();
    // Two instances are reported in the log, yet the caller still gets the first one, not null.
    EXPECT_EQ(Lonely::Instance(), a);
    EXPECT_TRUE(log.contains(
        "[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
        "Reopenning the scene might fix it."));
}

TEST_F(ProgressTest, PersistentSingletonKeepsTheFirst) {
    auto* first = world->createObject("Hub")->add<_EventManager>();
    EXPECT_EQ(_EventManager::Instance(), first);
    EXPECT_TRUE(first->gameObject().dontDestroyOnLoad);
    tr::Ref<tr::GameObject> second = world->createObject("Hub2");
    second->add<_EventManager>();
    world->frame(0.02);
    EXPECT_FALSE(second);
    int paused = 0;
    _EventManager::OnGamePaused.add([&](bool p) { paused += p ? 1 : 0; });
    _EventManager::OnGamePaused.raise(true);
    _EventManager::OnLevelPassed.raise(); // only the do-nothing handler: raising an empty event is fine
    EXPECT_EQ(paused, 1);
    // The event is static and its handler holds a reference to the local counter, so it must be
    // emptied before the test returns; a later raise would write to a dead variable.
    _EventManager::OnGamePaused = {};
}

} // namespace
