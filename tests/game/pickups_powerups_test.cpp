// Power-up timers, the announcement text, the power bar's tap, and how power-ups end: on time, at
// StopMegnet, and across a pause whose resume countdown hides the runner.
#include "tests/game/pickups_test_world.h"

#include "platform/core/random.h"

namespace {

using pickups_test::kFrame;
using pickups_test::PickUpsWorld;

// Gives all four power-ups the same 10 s, so tests can collect them together and expect them to
// run and end together. A test that needs other durations overwrites the store before collecting.
class PickUpsPowerUps : public PickUpsWorld {
  protected:
    void SetUp() override {
        PickUpsWorld::SetUp();
        store->_MagnetsTime = store->_ShieldTime = store->_BoosterTime = store->_DoubleCoinsDistance = 10;
        score->ResetScore();
    }
    // Looks at the flags only; time left on a timer does not count as running here.
    bool anyRunning() const {
        return pick->Magnetpick || pick->shieldActive || pick->boostUp || pick->doubleCoins;
    }
    // Seeds the shared generator so that the next tap draws `kind` (0 shield, 1 double coins, 2 booster,
    // 3 magnet), whatever the generator's sequence is.
    void drawNext(int kind) {
        // Tries seeds until one gives the wanted first number, so the tests do not depend on how
        // the generator works. It holds only while the tap's first draw is range(0, 4).
        for (uint64_t s = 1; s < 1000; ++s) {
            tr::random::seed(s);
            if (tr::random::range(0, 4) == kind) {
                // The trial draw used up the number, so seeding again puts it back for the tap to
                // receive.
                tr::random::seed(s);
                return;
            }
        }
        // FAIL leaves only this helper, not the calling test, which goes on with whatever the last
        // seed draws.
        FAIL() << "no seed draws " << kind;
    }
    // Sets up by hand the full bar, badge and cue that otherwise take 102 coins, then taps. The
    // distance decides whether the tap pays coins or draws a power-up.
    void tapFullBar(int distance) {
        score->_DistanceCovered = distance;
        pick->fillBarImage->setFillAmount(1);
        pick->BarCompleted->gameObject().setActive(true);
        pick->handCue->setActive(true);
        pick->TapToGetPower();
    }

    // One power-up kind as the tests see it.
    struct Kind {
        const char* name;
        const char* itemTag;
        bool _Player_PickUps::*flag;
        float _Player_PickUps::*left;
        tr::Ref<tr::GameObject> _Player_PickUps::*visual; // null: none
    };
    // The order matters: tests index this table and pair it with lists of durations. It also
    // differs from the draw numbers, where 0 is the shield, which is kinds[1] here.
    static constexpr Kind kinds[] = {
        {"magnet", "Magnet", &_Player_PickUps::Magnetpick, &_Player_PickUps::magnetTimeLeft,
         &_Player_PickUps::magnetObject},
        {"shield", "Shield", &_Player_PickUps::shieldActive, &_Player_PickUps::shieldTimeLeft,
         &_Player_PickUps::shieldPrefab},
        {"booster", "Booster", &_Player_PickUps::boostUp, &_Player_PickUps::boosterTimeLeft,
         &_Player_PickUps::_BoosterPrefab},
        {"double coins", "Sunglasses", &_Player_PickUps::doubleCoins, &_Player_PickUps::doubleCoinsTimeLeft,
         nullptr},
    };
    // Gives false for a kind without a visual, so a test expecting true has to check k.visual
    // first.
    bool visualShown(const Kind& k) const { return k.visual && (pick->*k.visual)->activeSelf(); }
};

TEST_F(PickUpsPowerUps, AShieldEndsAfterTheDurationReadWhenItStarted) {
    collect("Shield");
    run(5.0);
    // The running shield keeps its 10 s: it is still on at 9.9 s and gone at 10.02 s. The next one
    // reads 13 and is checked at 12.9 s and 13.02 s.
    store->_ShieldTime = 13; // an upgrade bought mid-shield
    run(4.9);
    EXPECT_TRUE(pick->shieldActive);
    EXPECT_TRUE(pick->shieldPrefab->activeSelf());
    run(0.12);
    EXPECT_FALSE(pick->shieldActive);
    EXPECT_FALSE(pick->shieldPrefab->activeSelf());

    collect("Shield");
    run(12.9);
    EXPECT_TRUE(pick->shieldActive);
    run(0.12);
    EXPECT_FALSE(pick->shieldActive);
}

TEST_F(PickUpsPowerUps, EveryPowerUpRunsItsEndStepOnTime) {
    // A start speed that is neither 3 nor 1.75 shows that the booster's end sets a fixed value
    // instead of restoring the old one.
    path_->speed = 2.2f;
    for (const Kind& k : kinds)
        collect(k.itemTag);
    EXPECT_EQ(path_->speed, 3.0f);
    run(9.9);
    for (const Kind& k : kinds)
        EXPECT_TRUE(pick->*k.flag) << k.name;
    run(0.12);
    for (const Kind& k : kinds) {
        EXPECT_FALSE(pick->*k.flag) << k.name;
        EXPECT_FALSE(visualShown(k)) << k.name;
        EXPECT_EQ(pick->*k.left, 0.0f) << k.name;
    }
    EXPECT_FALSE(pick->magnetBar->activeSelf());
    EXPECT_FALSE(game->isMagnetPick);
    EXPECT_EQ(path_->speed, 1.75f) << "the booster ends at 1.75 whatever the speed was before";
}

TEST_F(PickUpsPowerUps, EachPowerUpLastsItsOwnUpgradedDuration) {
    store->_MagnetsTime = 13;
    store->_ShieldTime = 16;
    store->_BoosterTime = 19;
    store->_DoubleCoinsDistance = 22;
    // Must rise in step with kinds, since the loop walks forward in time and a shorter later
    // duration would ask for a negative run.
    const float lasts[] = {13, 16, 19, 22}; // in the order of `kinds`
    for (const Kind& k : kinds)
        collect(k.itemTag);
    float elapsed = 0;
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].name);
        // Stops 0.1 s before this end, counted from the last check. For the shield that is 16 -
        // 0.1 - 13.02 = 2.88 s, which brings the clock to 15.9 s.
        run(lasts[i] - 0.1f - elapsed);
        EXPECT_TRUE(pick->*kinds[i].flag) << "0.1 s before its end";
        // The longer power-ups must still be on, so one ending cannot take the others with it.
        for (size_t later = i + 1; later < std::size(kinds); ++later)
            EXPECT_TRUE(pick->*kinds[later].flag) << kinds[later].name;
        run(0.12);
        EXPECT_FALSE(pick->*kinds[i].flag) << "0.02 s after its end";
        elapsed = lasts[i] + 0.02f;
    }
}

TEST_F(PickUpsPowerUps, BoosterEndsAtOnePointSevenFiveFromAnySpeed) {
    // Includes speeds below and above 1.75, so the end of the booster can speed the path up as
    // well as slow it down.
    for (float before : {1.0f, 2.2f, 0.5f}) {
        path_->speed = before;
        collect("Booster");
        EXPECT_EQ(path_->speed, 3.0f);
        run(10.1);
        EXPECT_EQ(path_->speed, 1.75f) << "speed before " << before;
    }
}

TEST_F(PickUpsPowerUps, ALaterAnnouncementReplacesTheTextButTheFirstCloseStillFires) {
    pick->PowerUpTextShow("Shield");
    EXPECT_TRUE(pick->powerUpText->gameObject().activeSelf());
    run(0.5);
    pick->PowerUpTextShow("Speed Booster");
    EXPECT_EQ(pick->powerUpText->text, "Speed Booster");
    // Brings the clock to 0.94 s, and the next run to 1.04 s. The second text is thus visible for
    // only about half a second, because its announcement does not postpone the first close.
    run(0.44);
    EXPECT_TRUE(pick->powerUpText->gameObject().activeSelf());
    run(0.1);
    EXPECT_FALSE(pick->powerUpText->gameObject().activeSelf()) << "closed 1 s after the first announcement";
}

TEST_F(PickUpsPowerUps, AFullBarGivesCoinsBelow2000MetresAndAPowerUpFromThere) {
    // One metre below the limit, so the tap pays 100 coins. At exactly 2000 the total stays at 100
    // and a power-up starts instead.
    tapFullBar(1999);
    EXPECT_EQ(score->_Coins, 100);
    EXPECT_EQ(pick->powerUpText->text, "100 Coins");
    EXPECT_FALSE(anyRunning());
    EXPECT_EQ(pick->fillBarImage->fillAmount, 0.0f);
    EXPECT_EQ(pick->fillBarImage->sprite, "bar_empty");
    EXPECT_FALSE(pick->BarCompleted->gameObject().activeSelf());
    EXPECT_FALSE(pick->handCue->activeSelf());

    tapFullBar(2000);
    EXPECT_EQ(score->_Coins, 100);
    EXPECT_TRUE(anyRunning());
}

TEST_F(PickUpsPowerUps, BarPowerUpsAreGrantedWithoutTheItemExtras) {
    struct Case {
        int draw;
        const Kind& kind;
        const char* text; // "" when none is shown
    };
    // Translates draw numbers into table entries. The magnet is last on purpose: no StopMegnet
    // follows it, so its bar is still on for the checks after the loop.
    const Case cases[] = {
        {0, kinds[1], "Shield"}, {1, kinds[3], ""}, {2, kinds[2], "Speed Booster"}, {3, kinds[0], ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        // Ends the power-up of the previous case, so that each case starts with none running.
        pick->StopMegnet();
        // Double coins from the bar announce nothing, so without clearing, the text of the case
        // before would still be there.
        pick->powerUpText->text.clear();
        drawNext(c.draw);
        tapFullBar(2500);
        EXPECT_TRUE(pick->*c.kind.flag);
        EXPECT_EQ(pick->*c.kind.left, 10.0f);
        EXPECT_EQ(pick->powerUpText->text, c.text);
        if (c.kind.visual) {
            EXPECT_TRUE(visualShown(c.kind));
        }
    }
    // The bar's magnet shows its bar but does not set the flow controller's magnet flags.
    EXPECT_TRUE(pick->magnetBar->activeSelf());
    EXPECT_FALSE(game->isMagnetPick);
    EXPECT_FALSE(game->magnetOn);
}

TEST_F(PickUpsPowerUps, ADrawOfARunningPowerUpIsLostAndTheBarIsEmptied) {
    for (const Kind& k : kinds)
        collect(k.itemTag);
    run(3.0);
    // Tries all four draws while all four power-ups are running, so each draw hits one that is
    // already on. With 3 of 10 s used, a restart would lift 7 back to 10.
    for (int draw = 0; draw < 4; ++draw) {
        drawNext(draw);
        tapFullBar(3000);
        EXPECT_EQ(pick->fillBarImage->fillAmount, 0.0f);
        for (const Kind& k : kinds)
            EXPECT_NEAR(pick->*k.left, 7.0f, 0.05f) << k.name << " was restarted by draw " << draw;
    }
    // A lost draw is not made up for with coins either.
    EXPECT_EQ(score->_Coins, 0);
}

TEST_F(PickUpsPowerUps, TapsBeyond2000MetresDrawEachPowerUpAboutAQuarterOfTheTime) {
    // A fixed seed makes the counts the same on each run, so this test cannot fail by chance now
    // and then.
    tr::random::seed(4242);
    int counts[4] = {};
    const int taps = 800;
    for (int i = 0; i < taps; ++i) {
        // Without this, power-ups from earlier taps would still be running and would be counted
        // again for this tap.
        pick->StopMegnet();
        tapFullBar(2000 + i);
        for (int k = 0; k < 4; ++k)
            counts[k] += pick->*kinds[k].flag ? 1 : 0;
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(counts[k], taps / 4, taps / 16) << kinds[k].name;
}

TEST_F(PickUpsPowerUps, StopMegnetEndsEveryPowerUpForGood) {
    path_->speed = 3.0f;
    for (const Kind& k : kinds)
        collect(k.itemTag);
    pick->PowerUpTextShow("Shield");
    run(1.0);
    pick->StopMegnet();
    for (const Kind& k : kinds) {
        EXPECT_FALSE(pick->*k.flag) << k.name;
        EXPECT_FALSE(visualShown(k)) << k.name;
        EXPECT_EQ(pick->*k.left, 0.0f) << k.name;
    }
    EXPECT_FALSE(pick->magnetBar->activeSelf());
    EXPECT_FALSE(game->isMagnetPick);
    EXPECT_FALSE(game->magnetOn);

    // Nothing comes back on, and no end step runs late: the caller's speed stays.
    path_->speed = 1.0f;
    // Long enough for the 10 s timers and the text's close to come due. A booster end step that
    // was still pending would set the speed to 1.75.
    run(30.0);
    EXPECT_FALSE(anyRunning());
    EXPECT_EQ(path_->speed, 1.0f);
    EXPECT_EQ(score->_Coins, 0);
    collect("coin");
    EXPECT_EQ(score->_Coins, 1) << "double coins did not outlive the run";
    // A pair is left in place while double coins run, so its removal confirms that the power-up
    // had really ended.
    EXPECT_FALSE(collect("Sunglasses").activeSelf()) << "sunglasses are collected again";
}

// The fault: the resume countdown hides the runner, which cancels its sequences without their end steps.
TEST_F(PickUpsPowerUps, APowerUpRunningAtAPauseEndsAfterItsTimeLeftOnceTheRunGoesOn) {
    // Resuming has to work both with an explicit hold and release around the pause and with
    // nothing but the runner being hidden and shown.
    enum class Flow { HoldAndRelease, HideOnly };
    for (Flow flow : {Flow::HoldAndRelease, Flow::HideOnly}) {
        SCOPED_TRACE(flow == Flow::HoldAndRelease ? "held by the flow" : "hidden only");
        pick->StopMegnet();
        path_->speed = 1.0f;
        for (const Kind& k : kinds)
            collect(k.itemTag);
        // Uses 4 of the 10 seconds. The 6 that remain must survive the pause and the countdown.
        run(4.0);

        // Pause: game time stands still.
        if (flow == Flow::HoldAndRelease) pick->HoldPowerUps();
        // With the scale at 0 the 20 s that follow add no game time, so the timers stand still
        // even in the round without a hold.
        world->time.timeScale = 0;
        run(20.0);
        for (const Kind& k : kinds)
            EXPECT_NEAR(pick->*k.left, 6.0f, 0.05f) << k.name;

        // Resume: a 4 s countdown in game time with the runner hidden, then the run goes on.
        world->time.timeScale = 1;
        // Game time does run during the countdown, so the time left stays at 6 only because timers
        // do not count while the runner is hidden.
        runner->setActive(false);
        run(4.0);
        // In the hide-only round this alone has to restart the timers; in the other round they
        // wait for ResumePowerUps.
        runner->setActive(true);
        if (flow == Flow::HoldAndRelease) pick->ResumePowerUps();
        for (const Kind& k : kinds) {
            EXPECT_TRUE(pick->*k.flag) << k.name;
            EXPECT_NEAR(pick->*k.left, 6.0f, 0.05f) << k.name;
        }

        run(5.9);
        for (const Kind& k : kinds)
            EXPECT_TRUE(pick->*k.flag) << k.name;
        // Reaches 6.04 s after the resume, a little past the end to leave room for frame steps.
        run(0.14);
        for (const Kind& k : kinds) {
            EXPECT_FALSE(pick->*k.flag) << k.name << " outlived its time";
            EXPECT_FALSE(visualShown(k)) << k.name;
        }
        // The booster's end step must run as well, not just the flag go off; otherwise the path
        // would stay at 3.
        EXPECT_EQ(path_->speed, 1.75f);
    }
}

TEST_F(PickUpsPowerUps, HeldTimersStayHeldWhileTheRunnerIsShownUntilReleased) {
    collect("Shield");
    pick->HoldPowerUps();
    // Hiding and showing would restart timers that are not held, so this checks that a hold
    // outranks it. The 15 s that follow exceed the shield's whole duration.
    runner->setActive(false);
    runner->setActive(true);
    run(15.0);
    EXPECT_TRUE(pick->shieldActive);
    EXPECT_NEAR(pick->shieldTimeLeft, 10.0f, 0.05f);
    pick->ResumePowerUps();
    pick->ResumePowerUps(); // a second release starts no second timer
    // Two timers running side by side would use up the 10 s in these 5; one timer leaves 5.
    run(5.0);
    EXPECT_NEAR(pick->shieldTimeLeft, 5.0f, 0.05f);
    run(5.1);
    EXPECT_FALSE(pick->shieldActive);
}

} // namespace
