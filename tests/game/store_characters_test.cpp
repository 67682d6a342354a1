// Character selection: the princess's colour variants, the girl bought once for 5000 coins, the cards, the
// not-enough-coins panel's buttons, and the coin worth while the girl runs.
#include <string>
#include <vector>

#include "game/store/Character_Selection.h"
#include "platform/services/animation.h"
#include "platform/services/render.h"
#include "tests/game/pickups_test_world.h"

namespace {

using pickups_test::kFrame;
using pickups_test::PickUpsWorld;

// Builds a small scene on top of PickUpsWorld: a princess and a girl under one runner, the
// animator both share, and a hidden character panel carrying the Character_Selection under test.
// The tests mostly call CurrentPlayerSelected and then read the outcome from four places: the
// stored preferences, the flags and panels on `game`, the active state of the two models, and the
// animator's controller and avatar. Coins picked up through the inherited collect show what a coin
// is worth for the character chosen.
class StoreCharacters : public PickUpsWorld {
  protected:
    void SetUp() override {
        PickUpsWorld::SetUp();
        // The coin-worth test checks a running total of 8 as well as single pick-ups, so the
        // counter has to start from a known state.
        score->ResetScore();

        princessModel = object("Princess", runner);
        // The girl starts hidden and the princess shown, so princessShown() already holds before
        // any selection.
        girlModel = object("Girl", runner, false);
        // One animator serves both characters. A switch therefore has to replace controller and
        // avatar together, and the tests check the pair.
        animator = runner->add<tr::Animator>();
        animator->controller = "princess_controller";
        animator->avatar = "princess_rig";
        game->princess = princessModel;
        game->girl = girlModel;
        game->playerAnimations = animator;
        game->girlAnimtorController = "girl_controller";
        game->girlAvatar = "girl_rig";
        game->princessAnimtorController = "princess_controller";
        game->princessAvatar = "princess_rig";
        princessLook = princessModel->add<tr::MeshRenderer>();
        princessLook->texture = "princess_pink";

        tr::GameObject* ui = world->find("UI");
        game->notEnoughCoinsPanel = object("NotEnoughCoins", ui, false);
        game->_Store = object("Store", ui, false);
        game->_GameOver = object("GameOver", ui, false);

        panel = object("CharacterPanel", ui, false);
        select = panel->add<Character_Selection>();
        // Three entries make 0, 1 and 2 the valid princess variants. Number 4 picks the girl,
        // which leaves 3 belonging to neither.
        select->Colors = {"princess_pink", "princess_blue", "princess_gold"};
        select->CurrentPlayerActive = princessLook;
        select->anim = object("Opening", panel)->add<tr::MoveTransition>();
        // The two cards start in the locked state: for sale shown, unlocked hidden.
        select->girlToPurchase = object("GirlForSale", panel);
        select->girlPurchased = object("GirlUnlocked", panel, false);
    }

    void setBalance(int coins) { prefs->setInt("TotalCoins", coins); }
    // The default of -1 keeps a missing key apart from a balance of 0.
    int balance() const { return prefs->getInt("TotalCoins", -1); }
    // Both models are checked, so a switch that leaves the two visible, or neither, fails this
    // helper and princessShown() alike.
    bool girlShown() const { return girlModel->activeSelf() && !princessModel->activeSelf(); }
    bool princessShown() const { return princessModel->activeSelf() && !girlModel->activeSelf(); }
    bool cardUnlocked() const {
        return select->girlPurchased->activeSelf() && !select->girlToPurchase->activeSelf();
    }
    bool cardLocked() const {
        return select->girlToPurchase->activeSelf() && !select->girlPurchased->activeSelf();
    }
    // Returns the rise of the counter and not its value, so a test can measure one coin's worth at
    // any moment.
    int pickCoin() {
        const int before = score->_Coins;
        collect("coin");
        return score->_Coins - before;
    }

    tr::GameObject* princessModel = nullptr;
    tr::GameObject* girlModel = nullptr;
    tr::Animator* animator = nullptr;
    tr::MeshRenderer* princessLook = nullptr;
    tr::GameObject* panel = nullptr;
    Character_Selection* select = nullptr;
};

TEST_F(StoreCharacters, TheGirlIsBoughtAtFiveThousandCoinsOrMoreAndRefusedBelow) {
    struct Case {
        int balance;
        bool bought;
        int after;
    };
    // 4999 and 5000 sit on either side of the limit. The larger balances show that exactly 5000 is
    // taken and the rest kept: 12345 leaves 7345.
    const Case cases[] = {
        {0, false, 0}, {4999, false, 4999}, {5000, true, 0}, {5001, true, 1}, {12345, true, 7345}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "balance " << c.balance);
        // A case that bought the girl leaves her marked as bought, and the next one would then get
        // her for nothing.
        prefs->setString("IsGirlPurchased", "False");
        // Goes back to the princess in variant 1, so that a refused purchase can be seen to leave
        // her and her blue texture in place.
        select->CurrentPlayerSelected(1);
        // Runs after the key is reset, so that an unlocked card seen later comes from this case's
        // purchase and not from the one before.
        select->CheckForGirl();
        // A refused case leaves the notice open; closed here, it tells about this case's purchase
        // alone.
        game->notEnoughCoinsPanel->setActive(false);
        setBalance(c.balance);

        select->CurrentPlayerSelected(Character_Selection::girlNumber);

        EXPECT_EQ(balance(), c.after);
        EXPECT_EQ(game->isGirlSelected, c.bought);
        EXPECT_EQ(game->notEnoughCoinsPanel->activeSelf(), !c.bought);
        EXPECT_EQ(prefs->getString("IsGirlPurchased"), c.bought ? "True" : "False");
        // The helper to ask depends on the outcome, and both check the two cards, so a
        // half-switched pair fails in either case.
        EXPECT_EQ(c.bought ? cardUnlocked() : cardLocked(), true);
        EXPECT_EQ(c.bought ? girlShown() : princessShown(), true);
        EXPECT_EQ(animator->controller, c.bought ? "girl_controller" : "princess_controller");
        EXPECT_EQ(animator->avatar, c.bought ? "girl_rig" : "princess_rig");
        // The princess's own state is left as the last variant chose it.
        EXPECT_EQ(select->_currentPlayerSelected, 1);
        EXPECT_EQ(princessLook->texture, "princess_blue");
    }
}

TEST_F(StoreCharacters, TheGirlBoughtAtExactlyFiveThousandIsFreeAfterwardsEvenAfterARestart) {
    setBalance(5000);
    select->CurrentPlayerSelected(4);
    ASSERT_EQ(balance(), 0);
    ASSERT_TRUE(game->isGirlSelected);

    select->CurrentPlayerSelected(2); // back to the princess ...
    EXPECT_FALSE(game->isGirlSelected);
    // 300 is far below the price, so a second charge could not go through unnoticed: the selection
    // would be refused and the notice shown.
    setBalance(300);
    select->CurrentPlayerSelected(4); // ... and the girl again, for nothing
    EXPECT_EQ(balance(), 300);
    EXPECT_TRUE(game->isGirlSelected);
    EXPECT_TRUE(girlShown());
    EXPECT_FALSE(game->notEnoughCoinsPanel->activeSelf());

    // The bought state is stored data: a new preference store on the same file still knows it.
    prefs->flush();
    reopenStore();
    // Leaves the girl first, so that choosing her again is a real switch made with the reopened
    // store.
    select->CurrentPlayerSelected(0);
    select->CurrentPlayerSelected(4);
    EXPECT_EQ(balance(), 300);
    EXPECT_TRUE(game->isGirlSelected);
    panel->setActive(true);
    EXPECT_TRUE(cardUnlocked());
}

// Follows one counter through several switches. The worth must change with the character at once,
// in both directions, without the scene being built again.
TEST_F(StoreCharacters, CoinsAreWorthTwoWhileTheGirlRunsAndOneAgainWithThePrincess) {
    EXPECT_EQ(pickCoin(), 1);
    setBalance(5000);
    select->CurrentPlayerSelected(4);
    EXPECT_EQ(pickCoin(), 2);
    EXPECT_EQ(pickCoin(), 2);
    pick->doubleCoins = true; // the girl and double coins do not stack
    // Either bonus alone gives 2; multiplying them would give 4 here.
    EXPECT_EQ(pickCoin(), 2);
    pick->doubleCoins = false;
    select->CurrentPlayerSelected(0);
    EXPECT_EQ(pickCoin(), 1);
    // The picks so far add up to 1 + 2 + 2 + 2 + 1 = 8.
    EXPECT_EQ(score->_Coins, 8);
    // A girl refused for want of coins leaves the coin worth as it was.
    prefs->setString("IsGirlPurchased", "False");
    // With the bought mark withdrawn and 10 coins against a price of 5000, the selection below is
    // refused and the princess keeps running.
    setBalance(10);
    select->CurrentPlayerSelected(4);
    EXPECT_EQ(pickCoin(), 1);
}

TEST_F(StoreCharacters, EachPrincessVariantSetsItsTextureAndAnOutOfRangeNumberChangesNothing) {
    struct Case {
        int number;
        const char* texture; // null: out of the list
    };
    // 3 is the first number past the list, -1 lies below it and 100 far beyond. 4 is left out
    // because it selects the girl.
    const Case cases[] = {{0, "princess_pink"}, {2, "princess_gold"}, {1, "princess_blue"},
                          {3, nullptr},         {-1, nullptr},        {100, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.number);
        // Start each case from the girl, bought, so that a change of character is visible.
        prefs->setString("IsGirlPurchased", "True");
        // Costs nothing, as the key already says bought, so the balance does not matter here.
        select->CurrentPlayerSelected(4);
        animator->controller = "girl_controller";
        // 7 is a number no case selects, and the texture below is one no variant has. A refused
        // call must leave both markers standing, an accepted one must replace both.
        select->_currentPlayerSelected = 7;
        princessLook->texture = "princess_previous";
        // Opened after the preparation, so that the captured lines come from the one call under
        // test.
        tr::LogCapture log;

        select->CurrentPlayerSelected(c.number);

        if (c.texture) {
            EXPECT_TRUE(princessShown());
            EXPECT_FALSE(game->isGirlSelected);
            EXPECT_EQ(select->_currentPlayerSelected, c.number);
            EXPECT_EQ(princessLook->texture, c.texture);
            EXPECT_EQ(animator->controller, "princess_controller");
            EXPECT_EQ(animator->avatar, "princess_rig");
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(girlShown());
            EXPECT_TRUE(game->isGirlSelected);
            EXPECT_EQ(select->_currentPlayerSelected, 7);
            EXPECT_EQ(princessLook->texture, "princess_previous");
            EXPECT_EQ(animator->controller, "girl_controller");
            EXPECT_EQ(animator->avatar, "girl_rig");
            // Must be an ASSERT: the next check reads the first line, which does not exist if
            // nothing was logged.
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].level, tr::LogLevel::Warning);
            // The warning has to name the refused number and the length of the list, here 3.
            EXPECT_TRUE(log.contains("princess variant " + std::to_string(c.number) +
                                     " is outside the colour list (3 variants)"));
        }
    }
}

// Variant 0 is fine with the usual three colours and must be refused here, which ties the range
// check to the current list and not to a fixed count.
TEST_F(StoreCharacters, AnEmptyColourListRefusesEveryPrincessVariant) {
    select->Colors.clear();
    tr::LogCapture log;
    select->CurrentPlayerSelected(0);
    EXPECT_TRUE(log.contains("princess variant 0 is outside the colour list (0 variants)"));
    EXPECT_EQ(princessLook->texture, "princess_pink");
}

TEST_F(StoreCharacters, AnyStoredTextButExactlyFalseCountsAsBought) {
    struct Case {
        const char* stored; // null: the key is missing
        bool bought;
    };
    const Case cases[] = {{nullptr, false}, {"False", false}, {"false", true}, {"True", true},
                          {"", true},       {"FALSE", true},  {"no", true}};
    for (const Case& c : cases) {
        // A null pointer cannot be printed as text, so the missing key gets a label of its own.
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored)
            prefs->setString("IsGirlPurchased", c.stored);
        else
            prefs->deleteKey("IsGirlPurchased");
        // Hiding and showing again makes the panel choose its cards afresh from the text just
        // stored.
        panel->setActive(false);
        select->girlToPurchase->setActive(!c.bought); // the opposite of what the panel must show
        select->girlPurchased->setActive(c.bought);
        panel->setActive(true);
        EXPECT_EQ(c.bought ? cardUnlocked() : cardLocked(), true);
        if (!c.stored) {
            // Showing the panel also fills in a missing key, so later reads find an explicit
            // "False".
            EXPECT_EQ(prefs->getString("IsGirlPurchased"), "False");
        }

        // The previous case ended with the girl selected; each one starts its purchase from the
        // princess.
        select->CurrentPlayerSelected(0);
        // 6000 covers the price, so the girl is selected in all cases and the balance alone tells
        // a purchase (1000 left) from a free choice (6000 left).
        setBalance(6000);
        select->CurrentPlayerSelected(4);
        EXPECT_EQ(balance(), c.bought ? 6000 : 1000);
        EXPECT_TRUE(game->isGirlSelected);
    }
}

TEST_F(StoreCharacters, TheOpeningAnimationStopsSixSecondsAfterEveryShowing) {
    tr::Component* opening = select->anim.get();
    panel->setActive(true);
    // The checks stand 0.04 s before and after the 6 s mark, at 5.96 s and 6.04 s, so that
    // rounding over many frames does not decide the result.
    run(5.96);
    EXPECT_TRUE(opening->enabled());
    run(0.08);
    EXPECT_FALSE(opening->enabled());

    // Shown again 3 s into a second showing: each showing's stop runs, the earlier one first.
    opening->setEnabled(true);
    // Hiding and showing starts a new showing with a stop of its own. The hiding 3 s later must
    // not cancel that stop.
    panel->setActive(false);
    panel->setActive(true);
    run(3.0);
    panel->setActive(false);
    panel->setActive(true);
    run(2.96); // 5.96 s after the earlier showing
    EXPECT_TRUE(opening->enabled());
    // Now 6.04 s after the earlier showing but just 3.04 s after the latest: the earlier stop ends
    // the animation of the later one.
    run(0.08);
    EXPECT_FALSE(opening->enabled());
    // Enabled by hand, because otherwise the second stop would find the animation already off and
    // leave nothing to see.
    opening->setEnabled(true);
    run(2.92); // 5.96 s after the latest
    EXPECT_TRUE(opening->enabled());
    run(0.08);
    EXPECT_FALSE(opening->enabled());
}

TEST_F(StoreCharacters, TheStoreButtonLeavesARunningGameOverForTheStore) {
    struct Case {
        const char* name;
        bool gameOverShown;
        bool gameOverParentShown;
        bool countdownStopped;
    };
    // What counts is whether the game-over panel is really visible. In the last case its own flag
    // is on but its parent is hidden, so the countdown goes on and the flag stays as it was.
    const Case cases[] = {{"game over up", true, true, true},
                          {"no game over", false, true, false},
                          {"game over under a hidden parent", true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tr::GameObject* holder = object("GameOverHolder", nullptr, c.gameOverParentShown);
        game->_GameOver->setParent(holder);
        game->_GameOver->setActive(c.gameOverShown);
        game->_Store->setActive(false);
        game->notEnoughCoinsPanel->setActive(true);
        // No frame is run in this test, so the countdown is merely pending and never fires.
        game->invokeRepeating("CountDown", 1, 1);

        select->GoToStoreBtnCallBack();

        EXPECT_EQ(game->isInvoking("CountDown"), !c.countdownStopped);
        EXPECT_EQ(game->_GameOver->activeSelf(), c.gameOverShown && !c.countdownStopped);
        // The store opens and the notice closes in all three cases, whatever happens to the
        // countdown.
        EXPECT_TRUE(game->_Store->activeSelf());
        EXPECT_FALSE(game->notEnoughCoinsPanel->activeSelf());
        // Two cases leave the countdown pending; it must not carry over into the next one.
        game->cancelInvoke("CountDown");
    }
}

// The counterpart of the store button: it closes the same notice but must not open the store.
TEST_F(StoreCharacters, TheBackButtonOnlyHidesTheNotEnoughCoinsPanel) {
    game->notEnoughCoinsPanel->setActive(true);
    game->_Store->setActive(false);
    select->BackBtnCallBack();
    EXPECT_FALSE(game->notEnoughCoinsPanel->activeSelf());
    EXPECT_FALSE(game->_Store->activeSelf());
}

TEST_F(StoreCharacters, WithoutTheProgressStoreNoCoinsAreTakenAndNothingChanges) {
    setBalance(9000);
    world->destroy(world->find("Data"));
    // The destroyed object is gone after a frame; the ASSERT below makes sure of that before the
    // selection is tried.
    world->frame(kFrame);
    ASSERT_FALSE(DataManager::data);
    tr::LogCapture log;
    select->CurrentPlayerSelected(4);
    EXPECT_TRUE(log.contains("no live DataManager"));
    // The 9000 coins would have paid for the girl, so the refusal comes from the missing
    // DataManager. The balance is read straight from the preferences and needs no live object.
    EXPECT_EQ(balance(), 9000);
    EXPECT_FALSE(game->isGirlSelected);
    EXPECT_TRUE(princessShown());
}

} // namespace
