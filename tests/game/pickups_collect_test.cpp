// What the runner's trigger volume collects: coins and their worth, the power bar, hazards, items, missions.
#include "tests/game/pickups_test_world.h"

namespace {

using pickups_test::PickUpsWorld;

// The base fixture supplies the scene, and the reset starts each test from a fresh score. Several
// tests compare _Coins with absolute numbers and depend on that.
class PickUpsCollect : public PickUpsWorld {
  protected:
    void SetUp() override {
        // Goes first because score is inherited from the base fixture and is used on the next
        // line.
        PickUpsWorld::SetUp();
        score->ResetScore();
    }
};

// The two bonuses do not multiply: a coin is worth 2 with either of them and still 2 with both.
TEST_F(PickUpsCollect, CoinWorthIsTwoWithDoubleCoinsOrTheGirlButNeverFour) {
    struct Case {
        bool doubleCoins;
        bool girl;
        int worth;
    };
    const Case cases[] = {{false, false, 1}, {false, true, 2}, {true, false, 2}, {true, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "double " << c.doubleCoins << " girl " << c.girl);
        pick->doubleCoins = c.doubleCoins;
        game->isGirlSelected = c.girl;
        // The score runs on across the cases (0, 1, 3, 5, 7), so each case checks the difference,
        // while the HUD has to show the running total.
        const int before = score->_Coins;
        tr::GameObject& coin = collect("coin");
        EXPECT_EQ(score->_Coins - before, c.worth);
        EXPECT_FALSE(coin.activeSelf());
        EXPECT_EQ(score->CoinsTextHud->text, std::to_string(score->_Coins));
    }
}

// Each coin adds 0.01 to the bar, and the full state is shown only by a coin that finds the bar
// already at 1. Float rounding leaves the sum of 100 steps just below 1, which is why it takes 101
// coins to fill and one more to show it.
TEST_F(PickUpsCollect, PowerBarIsFullAfter101CoinsAndShowsItAtThe102nd) {
    for (int i = 0; i < 100; ++i)
        collect("coin");
    const float after100 = pick->fillBarImage->fillAmount;
    // Strictly less on purpose: if the step or the way it is summed changed so that 100 coins
    // reached exactly 1, the counts in this test would shift by one.
    EXPECT_LT(after100, 1.0f);
    EXPECT_NEAR(after100, 0.9999993f, 1e-6f);
    EXPECT_EQ(pick->fillBarImage->sprite, "bar_empty");

    collect("coin"); // 101st: clamped to 1, the full state is not shown yet
    EXPECT_EQ(pick->fillBarImage->fillAmount, 1.0f);
    EXPECT_FALSE(pick->BarCompleted->gameObject().activeSelf());
    EXPECT_FALSE(pick->handCue->activeSelf());

    collect("coin"); // 102nd
    EXPECT_TRUE(pick->BarCompleted->gameObject().activeSelf());
    EXPECT_TRUE(pick->handCue->activeSelf());
    EXPECT_EQ(pick->fillBarImage->sprite, "bar_full");
    EXPECT_EQ(pick->fillBarImage->fillAmount, 1.0f);

    // StopMegnet empties the bar but leaves the badge and cue; the next coin swaps the sprite back only.
    pick->StopMegnet();
    EXPECT_EQ(pick->fillBarImage->fillAmount, 0.0f);
    EXPECT_TRUE(pick->BarCompleted->gameObject().activeSelf());
    collect("coin");
    EXPECT_EQ(pick->fillBarImage->sprite, "bar_empty");
    // A single step from zero, which shows that StopMegnet really emptied the bar and that no fill
    // is carried over.
    EXPECT_FLOAT_EQ(pick->fillBarImage->fillAmount, 0.01f);
    EXPECT_TRUE(pick->BarCompleted->gameObject().activeSelf());
    EXPECT_TRUE(pick->handCue->activeSelf());
}

// Covers each hazard tag without a guard, then a selection of tags behind a shield or a booster.
// The guards are set as bare flags, so no timer is involved.
TEST_F(PickUpsCollect, HazardsKillOnlyAnUnprotectedRunner) {
    enum class Guard { None, Shield, Booster };
    struct Case {
        const char* tag;
        Guard guard;
        bool dies;
    };
    const Case cases[] = {
        {"Fire", Guard::None, true},     {"LFire", Guard::None, true},     {"RFire", Guard::None, true},
        {"Devil", Guard::None, true},    {"Fire", Guard::Shield, false},   {"RFire", Guard::Booster, false},
        {"Devil", Guard::Shield, false}, {"Devil", Guard::Booster, false}, {"LFire", Guard::Shield, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " guard " << static_cast<int>(c.guard));
        // A deadly case hides the runner and sets isPlayerDead, so both are put back before the
        // next hazard is tried.
        runner->setActive(true);
        game->isPlayerDead = false;
        pick->shieldActive = c.guard == Guard::Shield;
        pick->boostUp = c.guard == Guard::Booster;
        tr::GameObject& hazard = collect(c.tag);
        EXPECT_EQ(game->isPlayerDead, c.dies);
        EXPECT_EQ(runner->activeSelf(), !c.dies);
        EXPECT_TRUE(hazard.activeSelf()) << "a hazard is never removed";
        world->frame(pickups_test::kFrame);
        // Drops calls still pending on game, so that what one death scheduled cannot fire during a
        // later case.
        game->cancelInvoke();
    }
}

// Member pointers let one loop check the flag and the time left of all four power-ups.
TEST_F(PickUpsCollect, ASecondItemWhileItsPowerUpRunsAddsNothing) {
    store->_MagnetsTime = store->_ShieldTime = store->_BoosterTime = store->_DoubleCoinsDistance = 10;
    struct Case {
        const char* tag;
        bool _Player_PickUps::*flag;
        float _Player_PickUps::*left;
        // Sunglasses differ from the rest: a second pair stays in the scene while double coins
        // run, whereas the other items disappear even though they add nothing.
        bool secondRemoved;
    };
    const Case cases[] = {
        {"Magnet", &_Player_PickUps::Magnetpick, &_Player_PickUps::magnetTimeLeft, true},
        {"Shield", &_Player_PickUps::shieldActive, &_Player_PickUps::shieldTimeLeft, true},
        {"Booster", &_Player_PickUps::boostUp, &_Player_PickUps::boosterTimeLeft, true},
        {"Sunglasses", &_Player_PickUps::doubleCoins, &_Player_PickUps::doubleCoinsTimeLeft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_FALSE(collect(c.tag).activeSelf());
        EXPECT_TRUE(pick->*c.flag);
        // Leaves 8 of the 10 seconds, so a restart by the second item would be visible as a jump
        // back to 10. Time adds up over the cases: after the fourth, the magnet has run 8 s and is
        // still on for the checks below the loop.
        run(2.0);
        const float left = pick->*c.left;
        EXPECT_NEAR(left, 8.0f, 0.05f);
        EXPECT_EQ(collect(c.tag).activeSelf(), !c.secondRemoved);
        EXPECT_EQ(pick->*c.left, left) << "a running power-up is not extended";
    }
    // The item shield and booster show their texts and visuals; the booster speeds the path up.
    EXPECT_TRUE(pick->shieldPrefab->activeSelf());
    EXPECT_TRUE(pick->_BoosterPrefab->activeSelf());
    EXPECT_EQ(path_->speed, 3.0f);
    EXPECT_TRUE(game->isMagnetPick);
    EXPECT_TRUE(game->magnetOn);
    EXPECT_TRUE(pick->magnetObject->activeSelf());
    EXPECT_TRUE(pick->magnetBar->activeSelf());
    // Sunglasses are the last item collected, so theirs is the text that remains.
    EXPECT_EQ(pick->powerUpText->text, "2x");
}

TEST_F(PickUpsCollect, MagnetAndDiamondMissionsReportAtTwoFiveSevenAndTen) {
    struct Category {
        const char* tag;
        const char* mission;
    };
    for (const Category& cat : {Category{"Magnet", "Magnets"}, Category{"BigDiamond", "RedDiamonds"}}) {
        SCOPED_TRACE(cat.tag);
        clearMissions();
        // Goes one past the last threshold, so the eleventh pick proves that reports stop after
        // ten.
        for (int count = 1; count <= 11; ++count) {
            // Comparing the number of reports before and after catches duplicates and reports at
            // the wrong count, which looking up the expected report alone would miss.
            const int before = reportCount();
            collect(cat.tag);
            const bool expected = count == 2 || count == 5 || count == 7 || count == 10;
            EXPECT_EQ(reportCount() - before, expected ? 1 : 0) << "count " << count;
            if (expected) {
                EXPECT_TRUE(reported(count, cat.mission)) << "count " << count;
            }
        }
    }
    // The score counts all the diamonds, including those that trigger no report.
    EXPECT_EQ(score->RedDiamonds, 11);
}

// Hiding the runner sets both counters back to 0. Mission counts therefore cover one stretch of
// running, not the sum of several.
TEST_F(PickUpsCollect, PerRunCountersRestartWhenTheRunnerIsShownOrHidden) {
    collect("Magnet");
    collect("BigDiamond");
    EXPECT_EQ(pick->_CurrentMagnetPickInOneRun, 1);
    runner->setActive(false);
    EXPECT_EQ(pick->_CurrentMagnetPickInOneRun, 0);
    EXPECT_EQ(pick->_CurrentDiamondPickInOneRun, 0);
    runner->setActive(true);
    collect("BigDiamond");
    EXPECT_EQ(pick->_CurrentDiamondPickInOneRun, 1);
    // Two diamonds were collected in all, one on each side of the hide, so a counter that survived
    // would have reported 2 here.
    EXPECT_FALSE(reported(2, "RedDiamonds")) << "a revived run counts its diamonds from 0";
}

TEST_F(PickUpsCollect, EverySixthCoconutIsWorthAHundredCoins) {
    for (int i = 1; i <= 12; ++i) {
        EXPECT_FALSE(collect("coconut").activeSelf());
        // Integer division comes first, so the expected total moves in steps: 5 / 6 * 100 is 0,
        // coconuts 6 to 11 give 100 and the twelfth gives 200.
        EXPECT_EQ(score->_Coins, i / 6 * 100) << "coconut " << i;
    }
    // The counter returns to 0 with each payout, so it holds the progress towards the next hundred
    // and not a total.
    EXPECT_EQ(pick->coconutCount, 0);
    collect("coconut");
    // Resetting the score leaves coconutCount alone, so the next run needs only five more coconuts
    // for its payout.
    score->ResetScore();
    EXPECT_EQ(pick->coconutCount, 1) << "carried over from run to run";
}

TEST_F(PickUpsCollect, UnknownTagsAreIgnored) {
    tr::GameObject& wall = collect("Wall");
    tr::GameObject& none = collect("");
    EXPECT_TRUE(wall.activeSelf());
    EXPECT_TRUE(none.activeSelf());
    EXPECT_EQ(score->_Coins, 0);
    EXPECT_FALSE(pick->shieldActive || pick->boostUp || pick->Magnetpick || pick->doubleCoins);
}

// Goes through the physics system, so the collider set-up and the overlap detection are tested
// along with the handler.
TEST_F(PickUpsCollect, ACoinEnteringTheRunnersTriggerVolumeIsCountedOnce) {
    world->addSystem(&physics);
    auto* volume = runner->add<tr::BoxCollider>();
    volume->isTrigger = true;
    // The box reaches half a unit from its centre along z, so the coin first placed at z = 5 is
    // well outside it.
    volume->size = {1, 2, 1};
    tr::Collider& coin = item("coin");
    coin.gameObject().setPosition({0, 0, 5});
    run(0.1);
    EXPECT_EQ(score->_Coins, 0);
    // The coin is left at the runner for the whole 0.1 s, yet it must add one coin and not one for
    // each step it overlaps.
    coin.gameObject().setPosition({0, 0, 0});
    run(0.1);
    EXPECT_EQ(score->_Coins, 1);
    EXPECT_FALSE(coin.gameObject().activeSelf());
}

} // namespace

namespace {

// Uses a bare world instead of the fixture, because the fixture would bring the managers whose
// absence is being tested.
TEST(PickUpsSetUp, AMissingManagerIsReportedAndSkippedNotACrash) {
    tr::World world{TILT_SOURCE_DIR "/assets"};
    tr::LogCapture log;
    // Echo is a process-wide switch. It is off while the expected complaints are logged and has to
    // be turned on again at the end.
    tr::log::setEcho(false);
    tr::GameObject* runner = world.createObject("Runner");
    auto* pick = runner->add<_Player_PickUps>();
    // Lets the new component go through a frame before the first item reaches it.
    world.frame(pickups_test::kFrame);
    for (const char* tag : {"coin", "Shield", "Booster", "BigDiamond", "Fire"}) {
        tr::GameObject* o = world.createObject(tag);
        o->setTag(tag);
        // Calls the handler directly, as this world has no physics system to detect an overlap.
        pick->OnTriggerEnter(*o->add<tr::SphereCollider>());
        EXPECT_EQ(o->activeSelf(), std::string(tag) == "Fire") << tag; // hazards stay, items go
        // Fire hides the runner even without managers, so it is shown again after each item.
        runner->setActive(true);
    }
    EXPECT_TRUE(log.contains("_Player_PickUps: the scene has no live _ScoreManager"));
    EXPECT_TRUE(log.contains("the scene has no live _StoreManagers"));
    EXPECT_TRUE(log.contains("the scene has no live PathManager"));
    EXPECT_EQ(pick->shieldTimeLeft, 10.0f) << "a fresh install's duration stands in for the store";
    tr::log::setEcho(true);
    // Class-wide values outlive this world, so they are cleared here to keep them from leaking
    // into the next test.
    tr::reflection::resetClassWideValues();
}

} // namespace
