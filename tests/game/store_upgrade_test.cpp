// The power-up upgrade store: the values it loads or writes when created, the price ladder and the six
// upgrades to 28 s, the not-enough-coins notice, and stored values it must take as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/store/_StoreManagers.h"
#include "game/store/power_ups.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

using tr::Prefs;

using power_ups::PowerUp;

// The keys as players' stores hold them, written out here so that a slip in the game's table shows.
struct StoredKeys {
    // Ties the expected keys to a row of the game's table by address, so the two lists need not be
    // in the same order.
    const PowerUp* powerUp;
    const char* duration;
    const char* price;
    // Key of the upgrade bar's value, which is stored as a fraction and can end slightly above 1.
    const char* progress;
};
// Spelling, capitals and the blank in front of SMT are part of the keys. Changing a letter here or
// in the game would cut players off from their stored upgrades.
const StoredKeys kStoredKeys[] = {
    {&power_ups::kMagnet, "MagnetTime", "ValidCoinsToBuyMagnet", " SMT"},
    {&power_ups::kShield, "Shield", "ValidCoinstoButShield", "SST"},
    {&power_ups::kBooster, "Booster", "ValidcoinsToBuyFire", "SFET"},
    {&power_ups::kDoubleCoins, "DoubleCoins", "ValidCoinsToBuyDoubleCoins", "SDCD"},
};

// Builds the upgrade store as a scene would and lets the tests run it for all four power-ups
// through the game's own table. A row of that table holds member pointers, so
// `store.*p.price.value` or `(store.*p.buy)()` reaches the right field or method without naming
// the power-up. The store reads the preferences while makeStore shows its panel, so a test that
// wants stored values has to write them before that call.
class StoreUpgrade : public tilt_test::StoreWorldTest {
  protected:
    // The upgrade panel as the scene sets it up: price texts showing "700", empty bars, the notice hidden;
    // plus the saved-progress wrapper and the main menu's total-coins text.
    _StoreManagers& makeStore() {
        world->createObject("Data")->add<DataManager>();
        tr::GameObject* scoreObject = world->createObject("Score");
        // Kept hidden until its text is assigned and the store is set up; it is shown last, at the
        // end of this method.
        scoreObject->setActive(false);
        auto* score = scoreObject->add<_ScoreManager>();
        score->total_Coins_Text_MainMenu = world->createObject("TotalCoins")->add<tr::Text>();
        menuCoins = score->total_Coins_Text_MainMenu.get();

        tr::GameObject* panel = world->createObject("UpgradeStore");
        // The store must not wake before its bars, texts and notice are assigned, as it fills them
        // from the stored values at that point.
        panel->setActive(false);
        auto* store = panel->add<_StoreManagers>();
        // Walks the game's table and assigns through its member pointers, so a new row gets its
        // bar and text here without further code.
        for (const PowerUp* p : power_ups::kAll) {
            auto* bar = world->createObject(std::string(p->name) + " bar", panel)->add<tr::Image>();
            bar->fillAmount = 0;
            store->*p->bar = bar;
            auto* text = world->createObject(std::string(p->name) + " price", panel)->add<tr::Text>();
            text->text = "700";
            store->*p->priceText = text;
        }
        // Created outside the panel and hidden; its active flag is what the tests read to see
        // whether the notice is up.
        store->_Store = world->createObject("NotEnoughCoins");
        store->_Store->setActive(false);
        store->_UpgradeStore = panel;
        // Here the store wakes, with everything assigned, and loads its values or writes the
        // starting ones.
        panel->setActive(true);
        scoreObject->setActive(true);
        return *store;
    }

    tr::Text* menuCoins = nullptr;
};

TEST_F(StoreUpgrade, AFreshInstallWritesTheStartingValuesAndLeavesThePanelAsTheSceneSetIt) {
    _StoreManagers& store = makeStore();
    EXPECT_EQ(_StoreManagers::instance.get(), &store);
    // Catches a power-up added to the game without its keys being added to the list above.
    ASSERT_EQ(std::size(kStoredKeys), power_ups::kAll.size());
    for (const auto& k : kStoredKeys) {
        const PowerUp& p = *k.powerUp;
        SCOPED_TRACE(p.name);
        // Compares the game's table with the keys written out above; the reads below then use the
        // latter, so a wrong key cannot hide by being wrong on both sides.
        EXPECT_EQ(store.*p.duration.key, k.duration);
        EXPECT_EQ(store.*p.price.key, k.price);
        EXPECT_EQ(store.*p.progress.key, k.progress);
        EXPECT_FLOAT_EQ(store.*p.duration.value, 10.0f);
        // The default of -1 cannot be mistaken for a starting value, so these reads also prove
        // that the keys were written.
        EXPECT_FLOAT_EQ(prefs->getFloat(k.duration, -1), 10.0f);
        EXPECT_EQ(store.*p.price.value, 700);
        EXPECT_EQ(prefs->getInt(k.price, -1), 700);
        ASSERT_TRUE(prefs->hasKey(k.progress));
        EXPECT_FLOAT_EQ(prefs->getFloat(k.progress, -1), 0.0f);
        EXPECT_EQ((store.*p.priceText)->text, "700");
        EXPECT_FLOAT_EQ((store.*p.bar)->fillAmount, 0.0f);
    }
    EXPECT_FALSE(prefs->hasKey("SMT")) << "the magnet's progress key has a leading blank";
}

TEST_F(StoreUpgrade, SixUpgradesClimbTheLadderToTwentyEightSecondsAndAFullBar) {
    // What each of the six upgrades costs in turn. Together they come to 67200, the balance given
    // below, so the last purchase has to bring it to exactly 0.
    const int prices[] = {700, 1500, 5000, 10000, 20000, 30000};
    for (const PowerUp* row : power_ups::kAll) {
        const PowerUp& p = *row;
        SCOPED_TRACE(p.name);
        // A new store per power-up, built on the preferences that the end of the previous pass has
        // set up again.
        _StoreManagers& store = makeStore();
        DataManager::data->setTotalCoins(67200);
        int balance = 67200;
        for (int step = 0; step < 6; ++step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(store.*p.price.value, prices[step]);
            (store.*p.buy)();
            balance -= prices[step];
            EXPECT_EQ(DataManager::data->TotalCoins(), balance);
            // The main menu's text has to follow each purchase at once, not just the stored
            // balance.
            EXPECT_EQ(menuCoins->text, std::to_string(balance));
            // Three seconds per upgrade from a start of 10: 13, 16, 19, 22, 25 and finally 28.
            EXPECT_FLOAT_EQ(store.*p.duration.value, 10.0f + 3.0f * static_cast<float>(step + 1));
            EXPECT_FLOAT_EQ(prefs->getFloat(store.*p.duration.key), store.*p.duration.value);
            // There is no step after 30000, so the last purchase leaves that price standing.
            const int next = step < 5 ? prices[step + 1] : 30000;
            EXPECT_EQ((store.*p.priceText)->text, std::to_string(next));
            EXPECT_EQ(prefs->getInt(store.*p.price.key), next);
        }
        EXPECT_EQ(balance, 0);
        // Six steps of 0.17 give 1.02. The sum is built up in floats, hence a tolerance, and it is
        // stored as it is while the bar shows at most 1.
        EXPECT_NEAR(store.*p.progress.value, 1.02f, 1e-5);
        EXPECT_NEAR(prefs->getFloat(store.*p.progress.key), 1.02f, 1e-5);
        EXPECT_FLOAT_EQ((store.*p.bar)->fillAmount, 1.0f) << "shown full";
        EXPECT_FLOAT_EQ(store.*p.duration.value, 28.0f);

        // A seventh press does nothing, with or without the coins, and shows no notice.
        for (int coins : {30000, 0}) {
            // With 30000 coins the price shown could be paid, so the refusal must come from the
            // finished upgrade. With 0 coins the notice must still stay away.
            DataManager::data->setTotalCoins(coins);
            (store.*p.buy)();
            EXPECT_EQ(DataManager::data->TotalCoins(), coins);
            EXPECT_FLOAT_EQ(store.*p.duration.value, 28.0f);
            EXPECT_EQ((store.*p.priceText)->text, "30000");
            EXPECT_FALSE(store._Store->activeSelf());
        }
        // The other three power-ups were not touched.
        for (const PowerUp* other : power_ups::kAll) {
            // Compares addresses within the same table, which is enough to skip the power-up just
            // upgraded.
            if (other == &p) continue;
            EXPECT_FLOAT_EQ(store.*other->duration.value, 10.0f) << other->name;
            EXPECT_EQ(store.*other->price.value, 700) << other->name;
        }
        // Run by hand so that the next power-up starts with new preferences and a new world. SetUp
        // follows at once, because the framework calls TearDown once more after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(StoreUpgrade, ABalanceOneCoinShortShowsTheNoticeForHalfASecondAndChangesNothing) {
    _StoreManagers& store = makeStore();
    // One coin below the first price of 700.
    DataManager::data->setTotalCoins(699);
    store.BuyShield();
    EXPECT_TRUE(store._Store->activeSelf());
    EXPECT_EQ(DataManager::data->TotalCoins(), 699);
    // Price, duration and bar value are checked apart, as a purchase changes all three and a
    // refusal must touch none.
    EXPECT_EQ(store.validBuyShieldCoins, 700);
    EXPECT_FLOAT_EQ(store._ShieldTime, 10.0f);
    EXPECT_FLOAT_EQ(store.SST_Value, 0.0f);
    EXPECT_EQ(prefs->getInt("ValidCoinstoButShield"), 700);

    // Held while the game is paused: the notice counts game time.
    world->time.timeScale = 0;
    // 50 frames of 0.02 s make a full second, twice the notice's time, yet no game time passes at
    // a scale of 0.
    for (int i = 0; i < 50; ++i)
        world->frame(0.02);
    EXPECT_TRUE(store._Store->activeSelf());
    world->time.timeScale = 1;
    // 24 frames come to 0.48 s of game time and the two further down to 0.52 s. The moment of 0.50
    // s itself is not checked, since rounding could put it on either side.
    for (int i = 0; i < 24; ++i)
        world->frame(0.02);
    EXPECT_TRUE(store._Store->activeSelf()) << "0.48 s";
    world->frame(0.02);
    world->frame(0.02);
    EXPECT_FALSE(store._Store->activeSelf()) << "0.52 s";

    DataManager::data->setTotalCoins(700);
    store.BuyShield();
    EXPECT_EQ(DataManager::data->TotalCoins(), 0) << "a balance equal to the price buys";
    EXPECT_EQ(menuCoins->text, "0");
    EXPECT_FALSE(store._Store->activeSelf());
    EXPECT_FLOAT_EQ(store._ShieldTime, 13.0f);
}

TEST_F(StoreUpgrade, StoredValuesAreLoadedIntoFieldsTextsAndBars) {
    // All keys are written before makeStore, and each group of four is complete, so the store
    // takes the values over and does not replace them. They differ within a group, which would
    // reveal swapped keys.
    prefs->setFloat("Booster", 16);
    prefs->setFloat("MagnetTime", 13);
    prefs->setFloat("Shield", 28);
    prefs->setFloat("DoubleCoins", 19);
    prefs->setInt("ValidCoinsToBuyMagnet", 1500);
    prefs->setInt("ValidcoinsToBuyFire", 5000);
    prefs->setInt("ValidCoinstoButShield", 30000);
    prefs->setInt("ValidCoinsToBuyDoubleCoins", 10000);
    prefs->setFloat(" SMT", 0.17f);
    prefs->setFloat("SFET", 0.34f);
    prefs->setFloat("SST", 1.02f);
    prefs->setFloat("SDCD", 0.51f);
    _StoreManagers& store = makeStore();
    EXPECT_FLOAT_EQ(store._BoosterTime, 16);
    EXPECT_FLOAT_EQ(store._MagnetsTime, 13);
    EXPECT_FLOAT_EQ(store._ShieldTime, 28);
    EXPECT_FLOAT_EQ(store._DoubleCoinsDistance, 19);
    EXPECT_EQ(store.magnetPowerUpBuyCoinsText->text, "1500");
    EXPECT_EQ(store.speedPowerUpBuyCoinsText->text, "5000");
    EXPECT_EQ(store.shieldPowerUpBuyCoinsText->text, "30000");
    EXPECT_EQ(store.doubleCoinsPowerUpBuyCoinsText->text, "10000");
    EXPECT_FLOAT_EQ(store.MagnetBar->fillAmount, 0.17f);
    EXPECT_FLOAT_EQ(store.fireBar->fillAmount, 0.34f);
    // The bar stops at 1 while the field beneath keeps the stored 1.02, as the next check shows.
    EXPECT_FLOAT_EQ(store.ShieldBar->fillAmount, 1.0f);
    EXPECT_FLOAT_EQ(store.SST_Value, 1.02f);
    EXPECT_FLOAT_EQ(store.DoubleCoinsBar->fillAmount, 0.51f);

    // Double coins is a time: an upgrade lengthens it by 3 s and nothing else changes.
    DataManager::data->setTotalCoins(10000);
    store.BuyDoubleCoins();
    // From the stored 19 to 22, paid with exactly the 10000 coins it cost; the price then moves on
    // to 20000.
    EXPECT_FLOAT_EQ(store._DoubleCoinsDistance, 22);
    EXPECT_FLOAT_EQ(store._MagnetsTime, 13);
    EXPECT_EQ(store.doubleCoinsPowerUpBuyCoinsText->text, "20000");
}

TEST_F(StoreUpgrade, AnIncompleteGroupOfKeysIsRewrittenWholeFromTheConfiguredValues) {
    // Three of four durations, and the magnet's progress under "SMT" instead of " SMT".
    prefs->setFloat("Booster", 25);
    // These stand for a good upgrade level, but the key for double coins is missing, so the whole
    // group falls back to 10.
    prefs->setFloat("MagnetTime", 25);
    prefs->setFloat("Shield", 25);
    // Without its leading blank this is a different key. The progress group therefore counts as
    // incomplete and all four values go back to 0.
    prefs->setFloat("SMT", 0.85f);
    prefs->setFloat("SFET", 0.85f);
    prefs->setFloat("SST", 0.85f);
    prefs->setFloat("SDCD", 0.85f);
    // The prices count as stored when the shield's key alone is there; the others read as 0.
    prefs->setInt("ValidCoinstoButShield", 1500);
    _StoreManagers& store = makeStore();
    for (const auto& k : kStoredKeys) {
        const PowerUp& p = *k.powerUp;
        SCOPED_TRACE(p.name);
        EXPECT_FLOAT_EQ(store.*p.duration.value, 10.0f);
        EXPECT_FLOAT_EQ(prefs->getFloat(k.duration), 10.0f);
        EXPECT_FLOAT_EQ(store.*p.progress.value, 0.0f);
        EXPECT_FLOAT_EQ(prefs->getFloat(k.progress, -1), 0.0f);
        EXPECT_FLOAT_EQ((store.*p.bar)->fillAmount, 0.0f) << "bars untouched";
    }
    // Prices follow another rule than durations and progress: the shield's key decides for the
    // group, so 1500 is kept and the three missing ones become 0 instead of 700.
    EXPECT_EQ(store.validBuyShieldCoins, 1500);
    EXPECT_EQ(store.validBuyMagnetCoins, 0);
    EXPECT_EQ(store.magnetPowerUpBuyCoinsText->text, "0");
    EXPECT_EQ(store.shieldPowerUpBuyCoinsText->text, "1500");
}

TEST_F(StoreUpgrade, APriceOffTheLadderIsChargedAndNeverAdvances) {
    // 1234 is not a step of the ladder, so there is no next price to move to.
    prefs->setInt("ValidCoinsToBuyMagnet", 1234);
    prefs->setInt("ValidcoinsToBuyFire", 700);
    // This is the key that makes the stored prices count; without it the odd magnet price would
    // not be loaded.
    prefs->setInt("ValidCoinstoButShield", 700);
    prefs->setInt("ValidCoinsToBuyDoubleCoins", 700);
    _StoreManagers& store = makeStore();
    DataManager::data->setTotalCoins(5000);
    store.BuyMagnet();
    store.BuyMagnet();
    // Both purchases cost the same 1234, which leaves 2532, and each still adds its three seconds:
    // 10, 13, 16.
    EXPECT_EQ(DataManager::data->TotalCoins(), 5000 - 2 * 1234);
    EXPECT_EQ(store.magnetPowerUpBuyCoinsText->text, "1234");
    EXPECT_FLOAT_EQ(store._MagnetsTime, 16.0f);

    struct Case {
        int price, next;
    };
    // The first five pairs are the real steps. From 30000 on, and for any other number in the
    // list, including 0 and a negative one, the price comes back unchanged.
    const Case ladder[] = {{700, 1500},    {1500, 5000}, {5000, 10000}, {10000, 20000}, {20000, 30000},
                           {30000, 30000}, {0, 0},       {699, 699},    {-700, -700},   {40000, 40000}};
    for (const auto& c : ladder)
        EXPECT_EQ(_StoreManagers::NextPrice(c.price), c.next) << c.price;
}

} // namespace
