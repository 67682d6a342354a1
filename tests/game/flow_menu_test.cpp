// The flow controller's menu, settings and reward buttons: the play button's ads and its rate-us prompt on
// every fifth press, the rate-us, like and more-apps links, the sound toggle, the fold-out settings buttons,
// quitting, reward selection and the direct grants, the ad-not-available notice, the home native ad and the
// timed show of an object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/ads/RewardedVideo.h"
#include "tests/game/rewards_test_world.h"

namespace {

using rewards_test::RewardsWorld;

// An empty subclass of the shared fixture, there to give these tests their own suite name. The
// tests that loop over cases call TearDown, SetUp and build by hand, so one case's scene does not
// carry over into the next.
class FlowMenu : public RewardsWorld {};

// Eleven presses cover two full rounds: the prompt is due at presses 5 and 10, and press 11 shows
// the count starting over.
TEST_F(FlowMenu, EveryFifthPlayPressShowsTheRateUsPopupHalfASecondLater) {
    build();
    for (int press = 1; press <= 11; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        // Without this the expected list would have to grow with the presses, since the calls of
        // earlier ones would still be in it.
        tr::ads().clearCalls();
        flow->PlayBtnCallBack();
        EXPECT_EQ(adCalls(),
                  (std::vector<std::string>{"showInterstitial 1", "showNativeAd 3", "showBanner 3"}));
        const bool prompts = press % 5 == 0;
        // The counter wraps to zero on the press that prompts: after presses 4, 5 and 6 it reads
        // 4, 0 and 1.
        EXPECT_EQ(flow->playBtnClicked, press % 5);
        // The two checks stand one frame either side of the half second, so rounding in the summed
        // frame times cannot decide the result.
        frames(24); // 0.48 s
        EXPECT_FALSE(rateUs->activeSelf());
        frames(2); // 0.52 s
        EXPECT_EQ(rateUs->activeSelf(), prompts);
        seconds(1.0);
        EXPECT_EQ(rateUs->activeSelf(), prompts); // it stays until answered
        // On presses without a prompt the popup is already hidden, and the No answer leaves it
        // that way.
        flow->RateUsNoBtnCallBack();
        EXPECT_FALSE(rateUs->activeSelf());
    }
    EXPECT_FALSE(prefs->hasKey("Rate Us")); // no answer is stored: the prompt keeps coming back
}

// The like button opens the same popup as the play button's prompt. Answering No closes it and
// opens no page; answering Yes closes it and opens the rate-us page.
TEST_F(FlowMenu, RateUsAnswersLikeAndMoreAppsOpenTheConfiguredPages) {
    build();
    flow->LikeUsButton();
    EXPECT_TRUE(rateUs->activeSelf());
    flow->RateUsNoBtnCallBack();
    EXPECT_FALSE(rateUs->activeSelf());
    EXPECT_TRUE(opened.empty());

    flow->LikeUsButton();
    flow->RateUsYesBtnCallBack();
    EXPECT_FALSE(rateUs->activeSelf());
    flow->MoreAppsButton();
    // The order matters: the rate-us page comes first, then the more-apps page, and the first
    // popup, answered No, has added nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"market://details?id=com.tiltrun.game",
                                                "https://play.google.com/store/apps/dev?id=4242"}));
}

// Each row spoils one of the two addresses and keeps the other usable. For an empty address the
// warning must name the field, and for a refused one it must quote the address itself, so whoever
// set up the scene can find it.
TEST_F(FlowMenu, AStorePageLeftEmptyOrUnsafeOpensNothingAndSaysWhy) {
    const struct {
        const char* rateUs;
        const char* moreApps;
        const char* warning;
    } cases[] = {
        {"", "https://example.com/dev", "rateUsUrl"},
        {"https://example.com/game", "", "moreAppsUrl"},
        {"javascript:alert(1)", "https://example.com/dev", "javascript:alert(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        TearDown();
        SetUp();
        build();
        // Set after build, replacing the addresses the scene came with.
        flow->rateUsUrl = c.rateUs;
        flow->moreAppsUrl = c.moreApps;
        tr::LogCapture log;
        flow->RateUsYesBtnCallBack();
        flow->MoreAppsButton();
        // Both buttons were pressed, so a count of one shows that the spoiled address opened
        // nothing and did not stop the other button from working.
        EXPECT_EQ(opened.size(), 1u); // only the good one
        bool warned = false;
        for (const auto& line : log.lines())
            warned = warned ||
                     (line.level == tr::LogLevel::Warning && line.text.find(c.warning) != std::string::npos);
        EXPECT_TRUE(warned);
    }
}

// Mute is the inverse of the sound flag on the effects and music sources, while the tick source
// stays audible in both states. The third step repeats the first to show a real toggle rather than
// a one-way switch.
TEST_F(FlowMenu, SoundToggleSwitchesTheSpriteAndMutesEffectsAndMusicOnly) {
    build();
    ASSERT_TRUE(flow->_soundOn);
    const struct {
        bool on;
        const char* sprite;
    } steps[] = {{false, "sound_off"}, {true, "sound_on"}, {false, "sound_off"}};
    for (const auto& step : steps) {
        flow->Sound();
        EXPECT_EQ(flow->_soundOn, step.on);
        EXPECT_EQ(soundImage->sprite, step.sprite);
        EXPECT_EQ(sound->_audioSource->mute, !step.on);
        EXPECT_EQ(sound->BG_Source->mute, !step.on);
        EXPECT_FALSE(sound->TickAudioSource->mute);
    }
}

TEST_F(FlowMenu, SettingsButtonFoldsOutAndBackInWithAClickEachTime) {
    build();
    // Clicks are counted from here, so whatever the source played during the build does not
    // matter.
    const int clicks = sound->_audioSource->plays;
    flow->SettingsButtonOnPress();
    EXPECT_TRUE(flow->isOn);
    EXPECT_EQ(sound->_audioSource->plays, clicks + 1);
    // By 0.3 s the move has ended: progress is exactly 1 and the button stands at its end
    // position, not merely near it.
    seconds(0.3);
    for (auto* move : foldOuts) {
        EXPECT_EQ(move->progress(), 1.0f);
        EXPECT_EQ(move->transform().localPosition, move->to);
    }
    flow->SettingsButtonOnPress();
    EXPECT_FALSE(flow->isOn);
    EXPECT_EQ(sound->_audioSource->plays, clicks + 2);
    seconds(0.3);
    for (auto* move : foldOuts)
        EXPECT_EQ(move->transform().localPosition, move->from);
}

// Folding in must work from both states, because the caller need not know whether the buttons are
// out. Unlike the settings button it plays no click.
TEST_F(FlowMenu, IdleButtonFoldsInSilentlyFromEitherState) {
    for (bool foldedOut : {false, true}) {
        SCOPED_TRACE(foldedOut ? "folded out" : "folded in");
        TearDown();
        SetUp();
        build();
        if (foldedOut) {
            flow->SettingsButtonOnPress();
            seconds(0.3);
        }
        // Read after the optional fold-out, whose own click would otherwise be counted against the
        // idle button.
        const int clicks = sound->_audioSource->plays;
        flow->SetIDleButton();
        EXPECT_FALSE(flow->isOn);
        EXPECT_EQ(sound->_audioSource->plays, clicks);
        // Right after the call a button is either still moving back or was already in; both are
        // accepted here, and the resting place is checked 0.3 s later.
        for (auto* move : foldOuts)
            EXPECT_TRUE(move->playing || move->progress() == 0.0f);
        seconds(0.3);
        for (auto* move : foldOuts)
            EXPECT_EQ(move->transform().localPosition, move->from);
    }
}

// The middle one of the buttons is removed, so the one after it proves that the loop carries on
// past the gap instead of stopping there.
TEST_F(FlowMenu, AFoldOutButtonDestroyedWithTheSceneIsSkipped) {
    build();
    world->destroy(&foldOuts[1]->gameObject());
    // The frame lets the destroy take effect before the button is pressed.
    world->frame(rewards_test::kFrame);
    flow->SettingsButtonOnPress();
    seconds(0.3);
    EXPECT_EQ(foldOuts[0]->transform().localPosition, foldOuts[0]->to);
    EXPECT_EQ(foldOuts[2]->transform().localPosition, foldOuts[2]->to);
}

// The device records the request, so the test can read it back and the test process runs on.
TEST_F(FlowMenu, ExitYesQuitsTheApplication) {
    build();
    flow->GameExit();
    EXPECT_TRUE(tr::device().quitRequested());
}

TEST_F(FlowMenu, FreeCoinsSelectionMarksThisOneOnlyFromTheVideoOffer) {
    build();
    flow->Set_CurmodeToFree100Coins();
    EXPECT_EQ(_GameManager::CURRMODE, _GameManager::FREECOINS);
    EXPECT_FALSE(prefs->hasKey("ThisOne"));
    // CURRMODE is static and still holds the value from the first call. Moving it to another mode
    // makes sure the next check sees what the video button itself writes.
    _GameManager::CURRMODE = _GameManager::COINS2X;
    flow->VideoRewardBtnCallBack();
    EXPECT_EQ(_GameManager::CURRMODE, 1);
    EXPECT_EQ(prefs->getInt("ThisOne", 0), 1);
}

// Worked through: 500 saved plus 40 banked at the game over is 540. Doubling turns the run's 40
// into 80 and credits those 80 on top, which gives 620, a gain of 120 or three times the run.
TEST_F(FlowMenu, DoublingAfterAFortyCoinRunShowsEightyAndCreditsThreeTimesTheRun) {
    build();
    prefs->setInt("TotalCoins", 500);
    runToResults(40);
    ASSERT_TRUE(x2Coins->activeSelf());
    EXPECT_EQ(balance(), 540);
    flow->Coins2X_Func();
    EXPECT_EQ(score->_Coins, 80);
    EXPECT_EQ(score->Coins_Text_GO->text, "80");
    EXPECT_EQ(balance(), 620);
    EXPECT_FALSE(x2Coins->activeSelf());
}

// Mended: free coins on the results do not become the run's coins, so a doubling after them doubles only
// what the run collected.
TEST_F(FlowMenu, FreeCoinsOnTheResultsLeaveTheRunsCoinsAlone) {
    build();
    // The sums: 1000 plus the run's 10 is 1010, the free 100 makes 1110, and doubling 10 to 20
    // credits 20 for 1130. Had the free coins joined the run, the doubling would have started from
    // 110.
    prefs->setInt("TotalCoins", 1000);
    runToResults(10);
    flow->FreeCoinsFunc();
    EXPECT_EQ(balance(), 1110);
    EXPECT_EQ(score->_Coins, 10);
    flow->Coins2X_Func();
    EXPECT_EQ(score->_Coins, 20);
    EXPECT_EQ(balance(), 1130);
    // The menu's balance text is compared after a frame has passed, not straight after the credit.
    frames(1);
    EXPECT_EQ(score->mainMenuTextCoins->text, "1130");
}

// Number 1 grants 100 coins, 2 revives the run, and 3 doubles the run's 10 coins to 20 and credits
// 20. The numbers 0, 4 and -1 lie just outside that range and must change nothing.
TEST_F(FlowMenu, RewardUserGrantsTheRewardItsNumberNames) {
    const struct {
        int number;
        int balanceGain;
        int coinsAfter;
        bool revived;
    } cases[] = {
        {1, 100, 10, false}, {2, 0, 10, true},  {3, 20, 20, false},
        {0, 0, 10, false},   {4, 0, 10, false}, {-1, 0, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rewardNumber " + std::to_string(c.number));
        TearDown();
        SetUp();
        build();
        flow->rewardNumber = c.number;
        // The panels are switched by hand, because PlayGame is called directly here and not
        // through the menu's button.
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
        seconds(4.1);
        // Every row starts from a run of ten coins, the base for the coinsAfter column.
        for (int i = 0; i < 10; ++i)
            score->Coins_Update(1);
        flow->GameOver();
        seconds(2.1); // the revive offer counts down
        // Set so that a revive has something to clear: the flag must be gone after reward 2 and
        // still be there after the others.
        missions->isObjectiveClear = true;
        // Read after the game over has banked the run, so the difference holds the reward alone.
        const int before = balance();
        tr::LogCapture log;
        flow->RewardUser();
        EXPECT_EQ(balance() - before, c.balanceGain);
        EXPECT_EQ(score->_Coins, c.coinsAfter);
        EXPECT_EQ(log.contains("Restart is called"), c.revived);
        EXPECT_EQ(flow->isInvoking("CountDown"), !c.revived);
        EXPECT_EQ(gameOver->activeSelf(), !c.revived);
        EXPECT_EQ(flow->isPlayerDead, !c.revived);
        EXPECT_EQ(missions->isObjectiveClear, !c.revived);
    }
}

TEST_F(FlowMenu, AdNotAvailableNoticeHidesOneSecondAfterTheFirstCall) {
    build();
    flow->ShowAdNotAvailablePanel();
    EXPECT_TRUE(adNotAvailable->activeSelf());
    seconds(0.5);
    // The second call comes at 0.5 s and must not put off the first hide to 1.5 s.
    flow->ShowAdNotAvailablePanel();
    frames(24); // 0.98 s after the first
    EXPECT_TRUE(adNotAvailable->activeSelf());
    frames(2); // 1.02 s
    EXPECT_FALSE(adNotAvailable->activeSelf());
    // The second call's own hide comes later and finds it hidden.
    seconds(0.6);
    EXPECT_FALSE(adNotAvailable->activeSelf());
}

// The hide is timed in game time. The two paused seconds use none of it, so the whole second is
// still owed once time runs again.
TEST_F(FlowMenu, AdNotAvailableNoticeWaitsWhileTheGameIsPaused) {
    build();
    flow->ShowAdNotAvailablePanel();
    world->time.timeScale = 0;
    seconds(2.0);
    EXPECT_TRUE(adNotAvailable->activeSelf());
    world->time.timeScale = 1;
    seconds(1.02);
    EXPECT_FALSE(adNotAvailable->activeSelf());
}

TEST_F(FlowMenu, HomeNativeAdButtonsAskForTheirPlacements) {
    build();
    _GameManager& f = *flow;
    const struct {
        std::function<void()> press;
        std::vector<std::string> calls;
    } cases[] = {
        {[&f] { f.ShowNativeAdsCallback(); }, {"showBanner 3", "showNativeAd 3"}},
        {[&f] { f.HideNativeAd(); }, {"hideNativeAd 9"}},
        {[&f] { f.LeaderBoardBtnCallBack(); }, {}},
    };
    // The rows run one after another on the same scene, so the overlay checked below is what
    // remains after both the show and the hide.
    for (const auto& c : cases) {
        tr::ads().clearCalls();
        c.press();
        EXPECT_EQ(adCalls(), c.calls);
    }
    // The home ad is drawn into the home area; hiding the gameplay placement leaves it up.
    const auto natives = tr::ads().currentOverlay().natives;
    ASSERT_EQ(natives.size(), 1u);
    EXPECT_EQ(natives[0].placement, 3);
    EXPECT_EQ(natives[0].target.get(), homeAdArea);
}

TEST_F(FlowMenu, TimedActivationShowsTheObjectAfterItsGameTime) {
    build();
    tr::GameObject* badge = object("Badge", ui, false);
    flow->startSequence(flow->Timer_To_Activate_Object(1.0f, badge));
    // 49 frames give 0.98 s of game time, the paused second adds nothing, and two more frames
    // bring it to 1.02 s.
    frames(49);
    EXPECT_FALSE(badge->activeSelf());
    world->time.timeScale = 0;
    seconds(1.0);
    EXPECT_FALSE(badge->activeSelf());
    world->time.timeScale = 1;
    frames(2);
    EXPECT_TRUE(badge->activeSelf());

    // An object destroyed before the time is up is simply not shown.
    tr::GameObject* gone = object("Gone", ui, false);
    // The reference reads as null once the object is gone, which the raw pointer cannot tell.
    tr::Ref<tr::GameObject> goneRef = gone;
    flow->startSequence(flow->Timer_To_Activate_Object(0.5f, gone));
    world->destroy(gone);
    seconds(1.0);
    EXPECT_FALSE(goneRef);
    EXPECT_TRUE(badge->activeSelf());
}

// The scene binds its controls by operation name: every button of the menu, settings and rewards resolves.
TEST_F(FlowMenu, EveryButtonOperationIsBindableByName) {
    // Names are looked up as strings, so renaming a method still compiles; this test is where it
    // shows. The fields below are checked for the same reason.
    const tr::ClassInfo* info = tr::reflection::find("_GameManager");
    ASSERT_NE(info, nullptr);
    for (const char* name : {"PlayBtnCallBack",
                             "ShowRateUsPopup",
                             "LikeUsButton",
                             "RateUsYesBtnCallBack",
                             "RateUsNoBtnCallBack",
                             "MoreAppsButton",
                             "Sound",
                             "SettingsButtonOnPress",
                             "SetIDleButton",
                             "GameExit",
                             "VideoRewardBtnCallBack",
                             "Set_CurmodeToFree100Coins",
                             "FreeCoinsFunc",
                             "Coins2X_Func",
                             "RewardUser",
                             "ShowAdNotAvailablePanel",
                             "DisableAdNotAvailablePanel",
                             "ShowNativeAdsCallback",
                             "HideNativeAd",
                             "LeaderBoardBtnCallBack"}) {
        const tr::OpInfo* op = info->op(name);
        ASSERT_NE(op, nullptr) << name;
        EXPECT_EQ(op->arity, 0u) << name;
    }
    for (const char* field : {"rateUsUrl", "moreAppsUrl", "allAnimators", "playBtnClicked", "rewardNumber"})
        EXPECT_NE(info->field(field), nullptr) << field;
}

} // namespace
