// The small store components: the booster shop's settings and purchases, the bonus button's widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "game/flow/_SoundManager.h"
#include "game/progress/DataManager.h"
#include "game/store/BonusButton.h"
#include "game/store/Store_Item.h"
#include "game/store/Store_ViewPresenter.h"
#include "platform/services/audio.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

// Seconds of game time per step. The tests here step single frames, to let a destroyed object go
// or a shown one have its first frame.
constexpr double kFrame = 0.02;
// The keys the shop writes, in one list, so that the settings test can clear them before a case
// and check that none is there too early.
const char* const kBoosterKeys[] = {"Health_Multiplier", "Speed_Multiplier", "EnemyDamage_Multiplier",
                                    "Shield_Booster", "Timer_Booster"};

// Supplies what the store components lean on: a sound manager whose effect source counts the
// clicks, and helpers that make a shop, its items and, on request, the old _DataManager. That
// wrapper is not part of SetUp because several tests are about its absence. Balances are written
// straight to the preferences, so a test can set them with or without it.
class StorePanels : public tilt_test::StoreWorldTest {
  protected:
    void SetUp() override {
        StoreWorldTest::SetUp();
        tr::GameObject* soundHost = world->createObject("Sound");
        soundHost->setActive(false); // its Awake would start the menu music
        sound = soundHost->add<_SoundManager>();
        // On an object of its own, which stays active while the sound manager's host is hidden.
        // Its play count is what clicks() reads.
        sound->_audioSource = world->createObject("Effects")->add<tr::AudioSource>();
        // Set by hand, since the hidden manager does not run its Awake and the components under
        // test look it up here.
        _SoundManager::Instance = sound;
    }

    void addDataManager() { world->createObject("OldData")->add<_DataManager>(); }
    // The shop on a hidden object, configured, then shown so that its first frame comes next.
    Store_ViewPresenter* makeShop() {
        tr::GameObject* host = world->createObject("BoosterShop");
        // Hidden before the component is added, so that a test can still set the shop's fields
        // before it wakes.
        host->setActive(false);
        Store_ViewPresenter* shop = host->add<Store_ViewPresenter>();
        shop->Booster_Panel = world->createObject("BoosterPanel", host);
        return shop;
    }
    Store_Item* makeItem(StoreItemType type, int price) {
        Store_Item* item = world->createObject("Item")->add<Store_Item>();
        item->_type = type;
        item->price = price;
        return item;
    }
    // A running total; a test compares it with an earlier reading or knows how many clicks it has
    // made.
    int clicks() const { return sound->_audioSource->plays; }

    _SoundManager* sound = nullptr;
};

TEST_F(StorePanels, TheShopWritesItsBoosterSettingsBeforeItsFirstFrameOnlyWithTheOldWrapper) {
    struct Case {
        const char* name;
        bool withDataManager;
        bool shield, timer;
    };
    // The two flags are tested in opposite states, so a mix-up of the shield and timer keys would
    // show. The last case has both on and still expects nothing to be written.
    const Case cases[] = {{"shield only", true, true, false},
                          {"timer only", true, false, true},
                          {"no _DataManager", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : kBoosterKeys)
            prefs->deleteKey(key);
        // The wrapper outlives a pass of the loop: the first case adds it, the second reuses it
        // and the third has to remove it.
        if (c.withDataManager && !_DataManager::Instance) addDataManager();
        if (!c.withDataManager && _DataManager::Instance)
            world->destroy(&_DataManager::Instance->gameObject());
        // Lets the removal take effect before the new shop looks for the wrapper.
        world->frame(kFrame);

        Store_ViewPresenter* shop = makeShop();
        // Three different numbers, so a value stored under the wrong key cannot pass.
        shop->_healthMultiplier = 3;
        shop->_speedMultiplier = 5;
        shop->_enemyDamageMultiplier = 7;
        shop->_useShieldBooster = c.shield;
        shop->_useTimerBooster = c.timer;
        shop->_useHealthBooster = shop->_useSpeedBooster = shop->_useEnemyDamageBooster = true;
        // Showing the shop must not write anything yet; the settings appear with the frame that
        // follows.
        shop->gameObject().setActive(true);
        for (const char* key : kBoosterKeys)
            EXPECT_FALSE(prefs->hasKey(key)) << key << " written before the first frame";
        world->frame(kFrame);

        if (!c.withDataManager) {
            for (const char* key : kBoosterKeys)
                EXPECT_FALSE(prefs->hasKey(key)) << key;
        } else {
            EXPECT_EQ(prefs->getInt("Health_Multiplier", -1), 3);
            EXPECT_EQ(prefs->getInt("Speed_Multiplier", -1), 5);
            EXPECT_EQ(prefs->getInt("EnemyDamage_Multiplier", -1), 7);
            // The two switches are stored as the numbers 1 and 0, so one that is off is still
            // written and differs from a missing key, which reads as -1 here.
            EXPECT_EQ(prefs->getInt("Shield_Booster", -1), c.shield ? 1 : 0);
            EXPECT_EQ(prefs->getInt("Timer_Booster", -1), c.timer ? 1 : 0);
        }
        // Only once: later changes to the configuration are not written by later frames.
        shop->_healthMultiplier = 9;
        world->frame(kFrame);
        // Holds without the wrapper too: the key is still missing then and reads as -1.
        EXPECT_NE(prefs->getInt("Health_Multiplier", -1), 9);
        // Taken out at the end of the case, so that the next one has a single shop writing the
        // keys.
        world->destroy(&shop->gameObject());
    }
}

TEST_F(StorePanels, BuyingABoosterOnlyHidesThePanelWhenTheBalanceIsBelowThePrice) {
    addDataManager();
    Store_ViewPresenter* shop = makeShop();
    shop->gameObject().setActive(true);
    world->frame(kFrame);
    struct Case {
        int balance;
        int price;
        bool panelShown;
    };
    // 499, 500 and 501 against a price of 500 fix the edge: equal is enough. Free at a balance of
    // 0 follows the same rule, as 0 is not below 0.
    const Case cases[] = {{0, 1, false},    {499, 500, false}, {500, 500, true},
                          {501, 500, true}, {0, 0, true},      {20000, 1500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "balance " << c.balance << " price " << c.price);
        // A case with too few coins leaves the panel hidden, and the next has to start with it
        // shown.
        shop->Booster_Panel->setActive(true);
        prefs->setInt("TotalCoins", c.balance);
        Store_Item* item = makeItem(StoreItemType::Speed_Booster, c.price);
        const int before = clicks();
        shop->BuyBooster(item);
        // One click per press, whether or not the balance is sufficient.
        EXPECT_EQ(clicks(), before + 1);
        EXPECT_EQ(shop->Booster_Panel->activeSelf(), c.panelShown);
        EXPECT_EQ(prefs->getInt("TotalCoins", -1), c.balance); // nothing is ever taken
    }
}

TEST_F(StorePanels, ABoosterBoughtThroughAReflectedCallGetsItsItemFromTheItemsObject) {
    // The shape in which a button binding or the driver's `call` hands over the item: an object value that
    // resolves to the object's Store_Item.
    addDataManager();
    Store_ViewPresenter* shop = makeShop();
    shop->gameObject().setActive(true);
    world->frame(kFrame);
    // 100 coins against a price of 250 make the panel close. That proves the item arrived with its
    // price, because a call without an item keeps the panel open.
    prefs->setInt("TotalCoins", 100);
    Store_Item* item = makeItem(StoreItemType::Shield, 250);
    const tr::OpInfo* buy = Store_ViewPresenter::staticClass().op("BuyBooster");
    ASSERT_NE(buy, nullptr);
    // The argument is the game object and not its Store_Item; finding the component on it is left
    // to the reflected call.
    const tr::Value args[] = {tr::Value::of(static_cast<tr::Object*>(&item->gameObject()))};
    std::string error;
    // A failed conversion comes back as false with a text in `error`, which is printed with the
    // failure.
    ASSERT_TRUE(buy->callWith(*shop, args, error)) << error;
    EXPECT_FALSE(shop->Booster_Panel->activeSelf());
}

TEST_F(StorePanels, BuyingWithoutAnItemOrWithoutTheOldWrapperWarnsAndKeepsThePanel) {
    Store_ViewPresenter* shop = makeShop();
    shop->gameObject().setActive(true);
    world->frame(kFrame);
    // With no coins at all, a price check that did run would close the panel. The panel staying
    // open shows that neither call got that far.
    prefs->setInt("TotalCoins", 0);
    tr::LogCapture log;
    shop->BuyBooster(makeItem(StoreItemType::Freez_Timer, 100)); // no _DataManager in the scene
    EXPECT_TRUE(log.contains("no _DataManager"));
    EXPECT_TRUE(shop->Booster_Panel->activeSelf());
    // From here on the wrapper exists, so the missing item is the one thing left to warn about.
    addDataManager();
    shop->BuyBooster(nullptr);
    EXPECT_TRUE(log.contains("no Store_Item"));
    EXPECT_TRUE(shop->Booster_Panel->activeSelf());
    EXPECT_EQ(clicks(), 2); // the click is heard either way
    shop->On_Back_Pressed();
    // The back button makes the same click, the third in this test.
    EXPECT_EQ(clicks(), 3);
}

TEST_F(StorePanels, TheBonusButtonCachesItsButtonAndItsFirstChildsText) {
    struct Case {
        const char* name;
        bool button;
        bool textOnFirst; // the text sits on the first child, else on the second
        bool children;
    };
    // The middle case has a text, but on the wrong child: the button must report it missing and
    // not search further. In the last one there is no child, so its textOnFirst has no effect.
    const Case cases[] = {{"complete", true, true, true},
                          {"text on the second child", true, false, true},
                          {"no button, no children", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tr::GameObject* host = world->createObject(std::string("Bonus ") + c.name);
        // Hidden while it is put together, because the button looks for its widgets when it is
        // first shown.
        host->setActive(false);
        tr::Button* button = c.button ? host->add<tr::Button>() : nullptr;
        tr::Text* text = nullptr;
        if (c.children) {
            tr::GameObject* first = world->createObject("First", host);
            tr::GameObject* second = world->createObject("Second", host);
            text = (c.textOnFirst ? first : second)->add<tr::Text>();
        }
        BonusButton* bonus = host->add<BonusButton>();
        EXPECT_FALSE(bonus->_bonusButton); // created hidden: not yet
        tr::LogCapture log;
        host->setActive(true);
        // For the case without a button both sides are null, so the cached reference must stay
        // empty.
        EXPECT_EQ(bonus->_bonusButton.get(), button);
        EXPECT_EQ(bonus->_bonusText.get(), c.textOnFirst ? text : nullptr);
        EXPECT_EQ(log.contains("has no Button"), !c.button);
        // The warning is expected unless the first child exists and carries the text. It is
        // independent of the one about the button, and the last case expects both.
        EXPECT_EQ(log.contains("has no Text on its first child"), !(c.children && c.textOnFirst));
    }
}

} // namespace
