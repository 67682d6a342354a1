// The rewarded-video rewards: the dispatcher that grants the reward mode selected when a video completes
// (with the "ThisOne" free-coins override), and the three fixed-reward buttons that grant at the press and
// then show a video; their subscriptions to the completed event while shown; and the not-available paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/ads/DoubleCoins_RewardedScript.h"
#include "game/ads/FreeCoins_RewardScript.h"
#include "game/ads/RevivePlayer_RewardedScript.h"
#include "game/ads/RewardedVideo.h"
#include "tests/game/rewards_test_world.h"

namespace {

using rewards_test::RewardsWorld;

// Fixture for the dispatcher tests. Tests that loop over cases call TearDown and SetUp themselves
// for a fresh world, so each pass has to build again before it uses the pointers below.
class AdsRewards : public RewardsWorld {
  protected:
    // The dispatcher on the offer dialogue's watch button, inside the dialogue, with a not-available popup.
    void buildWithDispatcher(bool allowObject = true) {
        // AllowObject and the dialogue fields are assigned after add, so the callback must finish
        // before the component wakes. Otherwise a dispatcher built with allowObject false would
        // still have published itself with the default value.
        build([&] {
            offer = object("RewardOffer", ui);
            tr::GameObject* watch = object("Watch", offer);
            notAvailable = object("VideoNotAvailable", ui, false);
            dispatcher = watch->add<RewardedVideo>();
            dispatcher->AllowObject = allowObject;
            dispatcher->Reward_Dialogue = offer;
            dispatcher->RewardedVideoNotAvailablePopUp = notAvailable;
        });
    }
    // A rewarded video watched to the end, its events delivered.
    void watchVideo() {
        // Completing the video and delivering its events are separate steps. Leave out the
        // delivery and the checks that follow would read the balance before the grant.
        tr::ads().completeRewarded();
        deliverAds();
    }

    // These point into the world filled by the latest build and are not owned here. After a
    // TearDown inside a test they are stale until the next build.
    tr::GameObject* offer = nullptr;
    tr::GameObject* notAvailable = nullptr;
    RewardedVideo* dispatcher = nullptr;
};

TEST_F(AdsRewards, AllowObjectDecidesWhetherTheDispatcherIsPublished) {
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "not allowed");
        // gtest runs these hooks once per test, so the loop calls them by hand to start each case
        // from a new world. The last world is left to gtest's own TearDown.
        TearDown();
        SetUp();
        buildWithDispatcher(allow);
        // The instance is static and the allowed case runs first, so the second pass also proves
        // that no pointer from the destroyed world is left published.
        EXPECT_EQ(RewardedVideo::instance.get(), allow ? dispatcher : nullptr);
    }
}

TEST_F(AdsRewards, WatchButtonShowsAVideoAtPlacementFourOrTheNotAvailablePopup) {
    buildWithDispatcher();
    tr::LogCapture log;
    dispatcher->OnRewardedClick();
    // The whole call list is compared, so a load request would fail here. The fixed-reward buttons
    // further down differ: they do ask for a load.
    EXPECT_EQ(adCalls(), (std::vector<std::string>{"isRewardedVideoAvailable 4"})); // no load requested
    EXPECT_TRUE(notAvailable->activeSelf());
    EXPECT_TRUE(log.contains("Custom Log Rewarded Video Not Available"));

    // The popup is hidden by hand so that the later check can tell whether the second click showed
    // it again, and the calls are cleared so that the first query is not counted twice.
    notAvailable->setActive(false);
    tr::ads().setRewardedAvailable(true);
    tr::ads().clearCalls();
    dispatcher->OnRewardedClick();
    EXPECT_EQ(adCalls(), (std::vector<std::string>{"isRewardedVideoAvailable 4", "showRewardedVideo 4"}));
    EXPECT_EQ(tr::ads().currentOverlay().rewarded, 4);
    EXPECT_FALSE(notAvailable->activeSelf());

    // Without a popup there is nothing to show and nothing to say.
    tr::ads().setRewardedAvailable(false);
    dispatcher->RewardedVideoNotAvailablePopUp = nullptr;
    // The first click already logged this line, so the capture is emptied before checking that a
    // click without a popup stays silent.
    log.clear();
    dispatcher->OnRewardedClick();
    EXPECT_FALSE(log.contains("Custom Log Rewarded Video Not Available"));
}

TEST_F(AdsRewards, CompletedVideoGrantsTheSelectedModeAndThisOneOverridesIt) {
    // One row per combination of mode and ThisOne, each after a run of 25 coins. With {3, 1}, mode
    // 3 alone would double the coins to 50, but ThisOne 1 forces case 1, giving +100 and leaving
    // the run at 25. With {-1, 1} the override grants although the mode on its own would give
    // nothing.
    const struct {
        int mode;
        int thisOne;
        int balanceGain;
        int coinsAfter;
        bool revived;
        const char* caseLine; // nullptr: no grant
    } cases[] = {
        {1, 0, 100, 25, false, "onRewardedVideoCompleted() func Called case 1"},
        {2, 0, 0, 25, true, "onRewardedVideoCompleted() func Called case 2"},
        {3, 0, 50, 50, false, "onRewardedVideoCompleted() func Called case 3"},
        {3, 1, 100, 25, false, "onRewardedVideoCompleted() func Called case 1"},
        {2, 1, 100, 25, false, "onRewardedVideoCompleted() func Called case 1"},
        {-1, 1, 100, 25, false, "onRewardedVideoCompleted() func Called case 1"},
        {-1, 0, 0, 25, false, nullptr},
        {5, 0, 0, 25, false, nullptr},
        {3, 2, 50, 50, false, "onRewardedVideoCompleted() func Called case 3"}, // only 1 overrides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", ThisOne " + std::to_string(c.thisOne));
        TearDown();
        SetUp();
        buildWithDispatcher();
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
        seconds(4.1);
        for (int i = 0; i < 25; ++i)
            score->Coins_Update(1);
        flow->GameOver();
        seconds(2.1); // within the revive offer
        // Mode and override are set after the run, so nothing the run does to them can change the
        // case under test.
        _GameManager::CURRMODE = c.mode;
        prefs->setInt("ThisOne", c.thisOne);
        // Read after the game over, so coins the run has credited by now stay out of balanceGain.
        // Mode 3 therefore shows 50, the doubled amount, and not 75.
        const int before = balance();
        tr::LogCapture log;

        // The handler is called directly, without playing a video, so this checks the choice of
        // reward apart from the event subscription.
        dispatcher->onRewardedVideoCompleted();

        EXPECT_TRUE(log.contains("onRewardedVideoCompleted() func Called"));
        if (c.caseLine) {
            EXPECT_TRUE(log.contains(c.caseLine));
        }
        // Searching for the bare word catches a grant line of whatever number, which proves that
        // modes -1 and 5 reach no case at all.
        EXPECT_EQ(log.contains("case"), c.caseLine != nullptr);
        EXPECT_EQ(balance() - before, c.balanceGain);
        EXPECT_EQ(score->_Coins, c.coinsAfter);
        // The revive changes neither balance nor coins, so it is recognised by the line logged
        // when the game restarts.
        EXPECT_EQ(log.contains("Restart is called"), c.revived);
        EXPECT_EQ(offer->activeSelf(), c.caseLine == nullptr); // a grant closes the offer
        // The default -7 tells a stored 0 from a missing key. An override of 1 is used up by
        // writing 0, while 2 must still read 2 afterwards.
        EXPECT_EQ(prefs->getInt("ThisOne", -7), c.thisOne == 1 ? 0 : c.thisOne);
        EXPECT_EQ(_GameManager::CURRMODE, c.mode); // the mode is never reset here
    }
}

TEST_F(AdsRewards, DoublingAfterATwentyFiveCoinRunShowsFiftyAndHidesTheButton) {
    buildWithDispatcher();
    prefs->setInt("TotalCoins", 300);
    runToResults(25);
    ASSERT_TRUE(x2Coins->activeSelf());
    // The test never sets CURRMODE itself. This callback has to select doubling, so the whole path
    // is covered from the results button through the watch button to the grant.
    flow->gameOverScorePanel2xBtnCallBack();
    tr::ads().setRewardedAvailable(true);
    dispatcher->OnRewardedClick();
    watchVideo();
    EXPECT_EQ(score->_Coins, 50);
    EXPECT_EQ(score->Coins_Text_GO->text, "50");
    // The run's own 25 plus the doubled 50 make 300 + 25 + 50 = 375. The grant adds the full
    // doubled amount on top of what the run already credited.
    EXPECT_EQ(balance(), 375); // +75 over the whole run
    EXPECT_FALSE(x2Coins->activeSelf());
    EXPECT_FALSE(offer->activeSelf());
}

TEST_F(AdsRewards, DoublingAfterARunWithoutCoinsChangesNothing) {
    buildWithDispatcher();
    prefs->setInt("TotalCoins", 300);
    runToResults(0);
    // Twice zero is zero, so the mode takes its normal path and both the balance of 300 and the
    // shown "0" stay as they were.
    _GameManager::CURRMODE = _GameManager::COINS2X;
    dispatcher->onRewardedVideoCompleted();
    EXPECT_EQ(balance(), 300);
    EXPECT_EQ(score->Coins_Text_GO->text, "0");
}

TEST_F(AdsRewards, DispatcherHearsTheCompletedEventExactlyWhileShown) {
    build([&] {
        offer = object("RewardOffer", ui);
        tr::GameObject* watchBar = object("WatchBar", ui); // not the dialogue: it stays shown after a grant
        dispatcher = watchBar->add<RewardedVideo>();
        dispatcher->Reward_Dialogue = offer;
    });
    prefs->setInt("TotalCoins", 0);
    _GameManager::CURRMODE = _GameManager::FREECOINS;
    // Despite its name this count includes the dispatcher, which is shown and subscribed by now.
    // That is why hiding it below must give one less.
    const size_t others = tr::ads().listenerCount(tr::AdEvent::RewardedCompleted);
    tr::ads().setRewardedAvailable(true);

    dispatcher->OnRewardedClick();
    watchVideo();
    EXPECT_EQ(balance(), 100);
    // Still shown and the mode still 1: a second video grants again.
    dispatcher->OnRewardedClick();
    watchVideo();
    EXPECT_EQ(balance(), 200);
    EXPECT_EQ(score->mainMenuTextCoins->text, "200");

    dispatcher->gameObject().setActive(false);
    EXPECT_EQ(tr::ads().listenerCount(tr::AdEvent::RewardedCompleted), others - 1);
    // The video is started on the ad service directly because the dispatcher is hidden. It
    // completes as usual, but the balance must stay at 200.
    tr::ads().showRewardedVideo(4);
    watchVideo();
    EXPECT_EQ(balance(), 200);

    // Showing the object again must subscribe it exactly once: 200 + 100 = 300, where a doubled
    // subscription would give 400.
    dispatcher->gameObject().setActive(true);
    tr::ads().showRewardedVideo(4);
    watchVideo();
    EXPECT_EQ(balance(), 300);
}

TEST_F(AdsRewards, RewardUserGrantsLikeACompletedVideoWithoutItsLines) {
    buildWithDispatcher();
    _GameManager::CURRMODE = _GameManager::FREECOINS;
    prefs->setInt("TotalCoins", 40);
    tr::LogCapture log;
    dispatcher->RewardUser();
    // The free-coins mode adds its fixed 100 to the 40 already stored, and the offer closes as it
    // does after a video.
    EXPECT_EQ(balance(), 140);
    EXPECT_FALSE(offer->activeSelf());
    EXPECT_FALSE(log.contains("onRewardedVideoCompleted()"));
}

TEST_F(AdsRewards, CrossHidesTheDispatchersOwnObject) {
    buildWithDispatcher();
    dispatcher->OnCrossClicked();
    // activeSelf reads an object's own flag. The cross clears it on the watch button's object and
    // leaves the surrounding dialogue open.
    EXPECT_FALSE(dispatcher->gameObject().activeSelf());
    EXPECT_TRUE(offer->activeSelf());
}

// The three fixed-reward buttons, each on its own dialogue's button: a ready video grants at the press and
// closes the dialogue; none ready requests a load instead.
class FixedRewards : public AdsRewards {
  protected:
    enum class Kind { Revive, Double, Free };
    // Gives the three components one shape, so the tests can loop over kinds although each
    // component names its dialogue field and its reward method differently.
    struct Button {
        tr::GameObject* dialogue;
        tr::GameObject* popup;
        std::function<void()> press;
    };

    // The host's place decides whether it survives its own grant. Inside the dialogue it is hidden
    // when the grant closes the dialogue and stops listening. Placed under ui it stays shown and
    // still hears the video end.
    Button addButton(Kind kind, bool buttonInsideDialogue = true) {
        Button b;
        build([&] {
            b.dialogue = object("Dialogue", ui);
            b.popup = object("NotAvailable", ui, false);
            tr::GameObject* host = buttonInsideDialogue ? object("Button", b.dialogue) : object("Button", ui);
            switch (kind) {
            case Kind::Revive: {
                auto* c = host->add<RevivePlayer_RewardedScript>();
                c->RevivePlayer_Dialogue = b.dialogue;
                c->RewardedVideoNotAvailablePopUp = b.popup;
                // The lambda keeps a plain pointer to the component, so press may be called only
                // while the world of this build exists. The looping tests make a new Button on
                // each pass.
                b.press = [c] { c->RevivePlayer_Reward(); };
                break;
            }
            case Kind::Double: {
                auto* c = host->add<DoubleCoins_RewardedScript>();
                c->DoubleCoins_Dialogue = b.dialogue;
                c->RewardedVideoNotAvailablePopUp = b.popup;
                b.press = [c] { c->DoubleCoins_Reward(); };
                break;
            }
            case Kind::Free: {
                auto* c = host->add<FreeCoins_RewardScript>();
                c->FreeCoins_Dialogue = b.dialogue;
                c->RewardedVideoNotAvailablePopUp = b.popup;
                b.press = [c] { c->FreeCoins_Reward(); };
                break;
            }
            }
        });
        return b;
    }
};

TEST_F(FixedRewards, AReadyVideoGrantsAtThePressThenPlays) {
    // The expected calls are in order: ask for placement 11, hide native ads where the kind does
    // so, then show the video. Doubling hides none, and its run of 25 ends at 50 coins with 50
    // added to the balance.
    const struct {
        Kind kind;
        const char* name;
        int balanceGain;
        int coinsAfter;
        bool revived;
        std::vector<std::string> calls;
    } cases[] = {
        {Kind::Revive,
         "revive",
         0,
         25,
         true,
         {"isRewardedVideoAvailable 11", "hideNativeAd 9", "showRewardedVideo 11"}},
        {Kind::Double, "double", 50, 50, false, {"isRewardedVideoAvailable 11", "showRewardedVideo 11"}},
        {Kind::Free,
         "free",
         100,
         25,
         false,
         {"isRewardedVideoAvailable 11", "hideNativeAd 3", "hideNativeAd 3", "showRewardedVideo 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Button b = addButton(c.kind);
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
        seconds(4.1);
        for (int i = 0; i < 25; ++i)
            score->Coins_Update(1);
        flow->GameOver();
        seconds(2.1);
        tr::ads().setRewardedAvailable(true);
        const int before = balance();
        // Drops the requests made by the run, so the list compared below starts with the press.
        tr::ads().clearCalls();
        tr::LogCapture log;

        b.press();

        EXPECT_EQ(balance() - before, c.balanceGain);
        EXPECT_EQ(score->_Coins, c.coinsAfter);
        EXPECT_EQ(log.contains("Restart is called"), c.revived);
        // Of the three buttons only the revive writes this line, and it does so at the press,
        // before the video has been completed.
        EXPECT_EQ(log.contains("onRewardedVideoCompleted() func Called on Rewarded Video Finished"),
                  c.revived);
        EXPECT_FALSE(b.dialogue->activeSelf());
        EXPECT_FALSE(b.popup->activeSelf());
        std::vector<std::string> calls = adCalls();
        if (c.revived) // the revive's own ad requests come between; only the reward's are compared here
            calls.erase(std::remove_if(calls.begin(), calls.end(),
                                       [](const std::string& s) {
                                           // Filtering keeps the remaining calls in their original
                                           // order, so the comparison still proves that the native
                                           // ad is hidden before the video is shown.
                                           return s != "isRewardedVideoAvailable 11" &&
                                                  s != "hideNativeAd 9" && s != "showRewardedVideo 11";
                                       }),
                        calls.end());
        EXPECT_EQ(calls, c.calls);

        // Hidden by its own grant, the button no longer hears the video it started.
        const int granted = balance();
        watchVideo();
        EXPECT_EQ(balance(), granted);
        EXPECT_EQ(score->_Coins, c.coinsAfter);
    }
}

TEST_F(FixedRewards, NoVideoReadyRequestsALoadAndGrantsNothing) {
    // Revive and double show the popup and log its line. Free coins does neither, though it asks
    // for a load like the others.
    const struct {
        Kind kind;
        const char* name;
        bool popup;
    } cases[] = {{Kind::Revive, "revive", true}, {Kind::Double, "double", true}, {Kind::Free, "free", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Availability is not set in this test, so it relies on a fresh world having no rewarded
        // video ready.
        Button b = addButton(c.kind);
        runToResults(12);
        const int before = balance();
        tr::ads().clearCalls();
        tr::LogCapture log;
        b.press();
        EXPECT_EQ(adCalls(), (std::vector<std::string>{"isRewardedVideoAvailable 11", "loadRewarded 11"}));
        EXPECT_EQ(b.popup->activeSelf(), c.popup);
        EXPECT_EQ(log.contains("Custom Log Rewarded Video Not Available"), c.popup);
        EXPECT_TRUE(b.dialogue->activeSelf());
        EXPECT_EQ(balance(), before);
        EXPECT_EQ(score->_Coins, 12);
    }
}

// A button left shown while its video plays hears the completion and grants a second time.
TEST_F(FixedRewards, AButtonStillShownWhenItsVideoEndsGrantsAgain) {
    // Closing the dialogue does not hide this button, because it hangs under ui. The press gives
    // 100 and the completion another 100, hence 200 at the end.
    Button b = addButton(Kind::Free, /*buttonInsideDialogue=*/false);
    prefs->setInt("TotalCoins", 0);
    tr::ads().setRewardedAvailable(true);
    b.press();
    EXPECT_EQ(balance(), 100);
    watchVideo();
    EXPECT_EQ(balance(), 200);
}

TEST_F(FixedRewards, DoublingButtonLeavesTheResultsButtonToTheDispatcher) {
    Button b = addButton(Kind::Double);
    runToResults(8);
    ASSERT_TRUE(x2Coins->activeSelf());
    tr::ads().setRewardedAvailable(true);
    b.press();
    // The coins go from 8 to 16 as with the dispatcher, but the results button stays visible. Only
    // the dispatcher's doubling hides it.
    EXPECT_EQ(score->Coins_Text_GO->text, "16");
    EXPECT_TRUE(x2Coins->activeSelf());
}

TEST_F(FixedRewards, HidingTheFreeCoinsButtonHidesTheMenuNativeAd) {
    Button b = addButton(Kind::Free);
    flow->ShowNativeAdsCallback();
    // Asserted first, because the empty list expected below would prove nothing if no native ad
    // had been up.
    ASSERT_EQ(tr::ads().currentOverlay().natives.size(), 1u);
    // Only the dialogue is switched off. The button inside keeps its own flag, so its reaction
    // depends on being hidden through its parent.
    b.dialogue->setActive(false);
    EXPECT_TRUE(tr::ads().currentOverlay().natives.empty());
}

} // namespace
