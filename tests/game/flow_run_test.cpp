// The game flow controller and its countdowns, driven through a small game scene built in code: a run start
// with its start countdown, a death with its revive offer and results, revives by coins and for free,
// retry and the way back to the menu, pause and resume with a power-up running, the back key, the sound
// choice at the end of a countdown, and the ad placements of each transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/ads/OTAdsManager.h"
#include "game/flow/Timer.h"
#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/store/_StoreManagers.h"
#include "game/world/PathManager.h"
#include "game/world/PathTurn.h"
#include "game/world/PlayerMovement.h"
#include "game/world/SwipeInput.h"
#include "game/world/TutorialManager.h"
#include "platform/services/ads.h"
#include "platform/services/animation.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"
#include "platform/services/world_bend.h"

namespace {

using tr::GameObject;
using tr::Prefs;

// Fifty frames make a second. The tests count in frames, so 49 frames end just before a one-second
// mark and 51 just after it.
constexpr double kFrame = 0.02;
// Differs from the place where build puts the runner, so finding the runner here proves that the
// controller moved it.
const glm::vec3 kCheckPoint{0.0f, -8.8f, -3.2f};

// Fixture for the run tests. The order is SetUp, build, then play or playAndRun; build makes a new
// scene and fills the pointers below. Case loops repeat TearDown, SetUp and build, so each row has
// its own scene and starts unpaused.
class FlowRun : public tilt_test::StoreWorldTest {
  public:
    void SetUp() override {
        StoreWorldTest::SetUp();
        for (const char* clip : {"gameplay_music", "menu_music", "button_click", "tick", "death"})
            tr::audioClips().add({clip, std::string(clip) + ".wav", 0.5});
    }
    void TearDown() override {
        templates.clear(); // detached from the world, and gone before it
        StoreWorldTest::TearDown();
    }
    // Adds the fixture's own Input to the world, so a test can feed it keys. The same Input serves
    // each world a test rebuilds, so a key left down would still be down in the next case.
    void addSystems(tr::World& w) override { w.addSystem(&input); }

    tr::Text* text(const std::string& name, GameObject* parent) {
        return object(name, parent)->add<tr::Text>();
    }
    tr::AudioSource* source(const std::string& name, GameObject* parent) {
        return object(name, parent)->add<tr::AudioSource>();
    }
    // The segments are kept outside the world and owned by the templates list; the path manager is
    // handed plain pointers to them.
    std::unique_ptr<GameObject> segmentTemplate(const std::string& name) { return world->makeDetached(name); }

    // The scene, built hidden and shown at once, as the scene loader delivers it.
    void build() {
        // The root stays inactive while the parts are added and their references filled in, so
        // that the controllers do not start on a half-built scene.
        GameObject* scene = object("Scene", nullptr, false);
        object("Data", scene)->add<DataManager>();
        object("Bender", scene)->add<tr::WorldBender>();
        object("Turn", scene)->add<PathTurn>();
        ads = object("Ads", scene)->add<OTAdsManager>();
        store = object("Store", scene)->add<_StoreManagers>();
        object("Tutorial", scene)->add<TutorialManager>();
        missions = object("Missions", scene)->add<ObjectiveManager>();

        GameObject* audio = object("Audio", scene);
        sound = audio->add<_SoundManager>();
        sound->_audioSource = source("Effects", audio);
        sound->BG_Source = source("Music", audio);
        sound->TickAudioSource = source("Tick", audio);

        path = object("Path", scene)->add<PathManager>();
        // The index matters to the tests: 0 is Initial, 1 is SegA, 2 is SegB and 3 is SegC.
        for (const char* name : {"Initial", "SegA", "SegB", "SegC"})
            templates.push_back(segmentTemplate(name));
        path->initial_Chunk = templates[0].get();
        for (size_t i = 1; i < templates.size(); ++i)
            path->chunks.push_back(templates[i].get());
        // Gives SegA, SegA, SegB, SegC. The first slot is the one where a retry puts the initial
        // segment, so the extra SegA in front can be overwritten without losing SegA from the
        // list.
        path->chunks.insert(path->chunks.begin(), templates[1].get());

        runner = object("Runner", scene);
        runner->setTag("Player");
        // Away from the check point on purpose, so the scene start test can see the runner being
        // moved there.
        runner->setPosition({1.5f, 0.0f, 0.0f});
        runner->add<tr::Animator>();
        runner->add<tr::Rigidbody>();
        runnerTrigger = runner->add<tr::BoxCollider>();
        runnerTrigger->isTrigger = true;
        runner->add<PlayerMovement>();
        swipe = runner->add<SwipeInput>();
        pickups = runner->add<_Player_PickUps>();
        // With the runner's own trigger and the hidden spare below, this gives the collider tests
        // one on the runner itself, one on a shown child and one on a hidden child.
        bodyCollider = object("Body", runner)->add<tr::CapsuleCollider>();
        hiddenCollider = object("Spare", runner, false)->add<tr::SphereCollider>();
        GameObject* checkPoint = object("CheckPoint", scene);
        checkPoint->setPosition(kCheckPoint);

        GameObject* ui = object("UI", scene);
        // The menu starts hidden too; it is the controller that shows it when the scene starts.
        mainMenu = object("MainMenu", ui, false);
        hud = object("Hud", ui, false);
        hudGroup = hud->add<tr::CanvasGroup>();
        countdownText = text("CountdownText", hud);
        countdownText->gameObject().setActive(false);
        pauseMenu = object("PauseMenu", ui, false);
        gameOver = object("GameOver", ui, false);
        background = object("Background", gameOver)->add<tr::Image>();
        // These panels are active under a hidden parent, so activeSelf on them tells what the
        // controller chose even before the game-over screen itself opens.
        countDownPanel = object("CountDownPanel", gameOver);
        scorePanel = object("ScorePanel", gameOver);
        x2Coins = object("X2Coins", scorePanel);
        storePanel = object("StorePanel", ui, false);
        upgradeStore = object("UpgradeStore", ui, false);
        exitPanel = object("ExitPanel", ui, false);
        missionPanel = object("MissionPanel", ui, false);
        notEnoughCoins = object("NotEnoughCoins", ui, false);
        GameObject* shield = object("Shield", runner, false);
        GameObject* magnetBar = object("MagnetBar", hud, false);
        GameObject* magnetWall = object("MagnetWall", runner, false);
        // The same shield and magnet bar objects are handed to the controller further down, so
        // both sides switch the same things.
        pickups->shieldPrefab = shield;
        pickups->magnetBar = magnetBar;

        GameObject* scoreObject = object("Score", scene);
        score = scoreObject->add<_ScoreManager>();
        score->gameOverCountDownText = text("CountDownDigits", countDownPanel);
        score->gameOver_CountDownPanel_Coins_Text = text("RevivePrice", countDownPanel);
        score->Coins_Text_GO = text("ResultCoins", scorePanel);

        GameObject* timerObject = object("Timer", scene);
        timer = timerObject->add<Timer>();
        timer->timerText = countdownText;
        timer->Player = runner;
        // The timer uses this group to take the HUD's controls away during a countdown and give
        // them back at its end.
        timer->hud = hudGroup;

        GameObject* flowObject = object("Flow", scene);
        flow = flowObject->add<_GameManager>();
        flow->_MainMenu = mainMenu;
        flow->_GameOver = gameOver;
        flow->gameOverScorePanel = scorePanel;
        flow->gameOverCountDownPanel = countDownPanel;
        flow->_PauseMenu = pauseMenu;
        flow->_HudMenu = hud;
        flow->_Store = storePanel;
        flow->_UpgradeStore = upgradeStore;
        flow->_ExitPanel = exitPanel;
        flow->_ShowObjPanel = missionPanel;
        flow->notEnoughCoinsPanel = notEnoughCoins;
        flow->player = runner;
        flow->x2CoinsBtn = x2Coins;
        flow->_CheckPoint = checkPoint;
        flow->shieldPrefab = shield;
        flow->magnetBar = magnetBar;
        flow->MagnetWall = magnetWall;
        flow->PlayerInput = swipe;
        // Names of the two backgrounds: the first goes with the revive offer, the second with the
        // results. The death test tells the two stages apart by them.
        flow->saveMeBG = "saveMe";
        flow->gameOverBG = "gameOverBg";
        flow->NativeADGamePlay = object("NativeArea", ui);

        // Every reference is set by now. Activating the root starts the components, and the one
        // frame after it lets their start work finish, so a test may check the menu right after
        // build.
        scene->setActive(true);
        world->frame(kFrame);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world->frame(kFrame);
    }
    // Whole seconds of game time at the fixed frame; callers check just before (-1 frame) and just after
    // (+1 frame) a due time rather than on it.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / kFrame))); }

    // The menu's play button: the controller's run start, with the panels its binding switches.
    void play() {
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
    }
    // A run past its start countdown.
    void playAndRun() {
        play();
        // The countdown takes four seconds; the extra 0.1 s is five frames of running, enough to
        // be clear of the end.
        seconds(4.1);
    }

    // The placement calls in the order they were made, without the hideBanner ones. The expected
    // lists in the tests therefore say nothing about when a banner is hidden.
    std::vector<std::string> adCalls() const {
        std::vector<std::string> out;
        for (const auto& c : tr::ads().calls())
            if (c != "hideBanner") out.push_back(c);
        return out;
    }

    tr::Input input; // the fixture destroys its worlds in TearDown, before this goes
    std::vector<std::unique_ptr<GameObject>> templates;

    // These point into the scene made by the latest build. After a TearDown they are stale until
    // build has run again.
    _GameManager* flow = nullptr;
    Timer* timer = nullptr;
    _SoundManager* sound = nullptr;
    PathManager* path = nullptr;
    _ScoreManager* score = nullptr;
    _Player_PickUps* pickups = nullptr;
    _StoreManagers* store = nullptr;
    ObjectiveManager* missions = nullptr;
    OTAdsManager* ads = nullptr;
    SwipeInput* swipe = nullptr;
    GameObject* runner = nullptr;
    tr::BoxCollider* runnerTrigger = nullptr;
    tr::CapsuleCollider* bodyCollider = nullptr;
    tr::SphereCollider* hiddenCollider = nullptr;
    GameObject* mainMenu = nullptr;
    GameObject* hud = nullptr;
    tr::CanvasGroup* hudGroup = nullptr;
    tr::Text* countdownText = nullptr;
    GameObject* pauseMenu = nullptr;
    GameObject* gameOver = nullptr;
    tr::Image* background = nullptr;
    GameObject* countDownPanel = nullptr;
    GameObject* scorePanel = nullptr;
    GameObject* x2Coins = nullptr;
    GameObject* storePanel = nullptr;
    GameObject* upgradeStore = nullptr;
    GameObject* exitPanel = nullptr;
    GameObject* missionPanel = nullptr;
    GameObject* notEnoughCoins = nullptr;
};

TEST_F(FlowRun, SceneStartShowsTheMenuAndHoldsTheRunnerAtTheCheckPoint) {
    // Starts before build, because the consent message is logged while the scene starts.
    tr::LogCapture log;
    build();
    EXPECT_EQ(_GameManager::Instance.get(), flow);
    EXPECT_TRUE(mainMenu->activeSelf());
    EXPECT_EQ(runner->position(), kCheckPoint);
    EXPECT_FALSE(swipe->enabled());
    EXPECT_EQ(flow->turn.get(), world->findObjectOfType<PathTurn>());
    EXPECT_EQ(tr::device().sleepTimeout(), tr::Device::NeverSleep);
    EXPECT_TRUE(log.contains("Custom Log GDPR Not Agreed"));
    EXPECT_EQ(sound->BG_Source->clip, "menu_music");
}

// The consent is read as the scene starts, so it has to be stored before build. Just the presence
// of the banner call is checked, not its place among the others.
TEST_F(FlowRun, ConfirmedConsentAsksForTheHomeBanner) {
    prefs->setInt("GDRPEnable", 1);
    build();
    const auto calls = adCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "showBanner 3"), calls.end());
}

TEST_F(FlowRun, SecondControllerDestroysItsOwnObject) {
    build();
    // Created inactive, so the controller wakes when the object is shown, as it would in a loaded
    // scene.
    GameObject* other = object("Flow2", nullptr, false);
    other->add<_GameManager>();
    other->setActive(true);
    // Taken before the frame in which the object goes away; a plain pointer could not be asked
    // afterwards whether it still exists.
    tr::Ref<GameObject> second = other;
    world->frame(kFrame);
    EXPECT_FALSE(second);
    EXPECT_EQ(_GameManager::Instance.get(), flow);
}

TEST_F(FlowRun, StartCountdownShowsThreeTwoOneGoAndStartsThePathAfterFourSeconds) {
    build();
    play();
    // The path stands still during the countdown, while currentSpeed already holds the speed it
    // will be given at the end.
    EXPECT_EQ(path->speed, 0.0f);
    EXPECT_EQ(path->currentSpeed, 1.0f);
    EXPECT_EQ(path->gameObject().childCount(), 4u);
    EXPECT_EQ(path->gameObject().child(0)->name(), "Initial(Clone)");
    EXPECT_TRUE(swipe->enabled());
    // The runner is hidden until the countdown is over, although its swipe input is already
    // switched on.
    EXPECT_FALSE(runner->activeSelf());
    EXPECT_FALSE(hudGroup->interactable);
    EXPECT_TRUE(sound->_audioSource->mute);
    EXPECT_TRUE(sound->BG_Source->mute);
    EXPECT_EQ(sound->BG_Source->clip, "gameplay_music");

    // Frames are added step by step: 0, 49, 51, 99, 101, 149, 151 and 199, that is 0.98 s and 1.02
    // s, 1.98 s and 2.02 s and so on. Each text is thus seen just after it appears and just before
    // it is replaced.
    const struct {
        int frames;
        const char* shown;
    } steps[] = {{0, "3"}, {49, "3"}, {2, "2"}, {48, "2"}, {2, "1"}, {48, "1"}, {2, "Go!!"}, {48, "Go!!"}};
    for (const auto& step : steps) {
        frames(step.frames);
        EXPECT_EQ(countdownText->text, step.shown) << "at game time " << world->time.gameTime;
        EXPECT_TRUE(countdownText->gameObject().activeSelf());
        EXPECT_EQ(path->speed, 0.0f);
    }
    // One tick for each of the four texts. The same count is checked again after the end, which
    // makes no sound of its own.
    EXPECT_EQ(sound->TickAudioSource->plays, 4);
    frames(2); // 4.02 s
    EXPECT_FALSE(countdownText->gameObject().activeSelf());
    EXPECT_TRUE(runner->activeSelf());
    EXPECT_TRUE(hudGroup->interactable);
    EXPECT_EQ(path->speed, 1.0f);
    EXPECT_FALSE(sound->_audioSource->mute);
    EXPECT_FALSE(sound->BG_Source->mute);
    EXPECT_TRUE(PlayerMovement::instance->isInvoking("SetIsTriger"));
    EXPECT_EQ(sound->TickAudioSource->plays, 4);
}

// The sound choice survives the countdown: a player who switched the sound off stays silent.
TEST_F(FlowRun, CountdownEndRestoresThePlayersSoundChoice) {
    for (bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn ? "sound on" : "sound off");
        TearDown();
        SetUp();
        build();
        flow->_soundOn = soundOn;
        // The argument is the mute state, so a player with the sound on passes false. Flag and
        // sources are set together, as they would be after a use of the sound button.
        sound->Pause_Resume_GameplaySounds(!soundOn);
        playAndRun();
        // The countdown mutes both sources in either case, so its end must go by the stored choice
        // and not simply unmute.
        EXPECT_EQ(sound->_audioSource->mute, !soundOn);
        EXPECT_EQ(sound->BG_Source->mute, !soundOn);
        EXPECT_FALSE(sound->TickAudioSource->mute);
        // The resume countdown restores it too.
        flow->PauseGame();
        flow->ResumeGame();
        seconds(4.1);
        EXPECT_EQ(sound->_audioSource->mute, !soundOn);
        EXPECT_EQ(sound->BG_Source->mute, !soundOn);
    }
}

// Counted from the death: the offer opens at 1 s showing 5, drops by one each second to 1 at 5 s,
// and gives way to the results at 6 s. The background and the panels are already prepared at the
// death, while the screen is still hidden.
TEST_F(FlowRun, DeathOpensTheReviveOfferAfterOneSecondAndTheResultsAfterSix) {
    tr::LogCapture log;
    build();
    playAndRun();
    // Checked to be above zero, so that the count of zero after the death means the path was
    // cleared and not that it was empty all along.
    const size_t segments = path->gameObject().childCount();
    ASSERT_GT(segments, 0u);
    flow->GameOver();
    EXPECT_TRUE(log.contains("Game Over"));
    EXPECT_TRUE(flow->isPlayerDead);
    EXPECT_FALSE(runnerTrigger->enabled());
    EXPECT_FALSE(bodyCollider->enabled());
    EXPECT_FALSE(sound->BG_Source->isPlaying);
    EXPECT_EQ(background->sprite, "saveMe");
    EXPECT_TRUE(countDownPanel->activeSelf());
    EXPECT_FALSE(scorePanel->activeSelf());
    EXPECT_EQ(score->gameOver_CountDownPanel_Coins_Text->text, "100");
    EXPECT_EQ(world->time.timeScale, 1.0f);

    frames(49); // dying: the path still moves
    EXPECT_FALSE(gameOver->activeSelf());
    EXPECT_GT(path->speed, 0.0f);
    // 51 frames, or 1.02 s. The whole seconds that follow keep this offset, so each digit is read
    // one frame after it changes.
    frames(2); // 1.02 s
    EXPECT_TRUE(gameOver->activeSelf());
    EXPECT_EQ(score->gameOverCountDownText->text, "5");
    EXPECT_EQ(path->speed, 0.0f);
    EXPECT_EQ(path->gameObject().childCount(), 0u);
    EXPECT_FALSE(hud->activeSelf());
    EXPECT_FALSE(runner->activeSelf());
    EXPECT_EQ(runner->position(), kCheckPoint);
    EXPECT_FALSE(runner->get<tr::Rigidbody>()->useGravity);
    // At rest means no gravity, no physics moving the body and no speed left over from the fall,
    // so the next countdown starts with the runner exactly at the check point.
    EXPECT_TRUE(runner->get<tr::Rigidbody>()->isKinematic) << "held on the path again, at rest";
    EXPECT_EQ(runner->get<tr::Rigidbody>()->velocity, glm::vec3(0.0f));

    for (const char* digit : {"4", "3", "2", "1"}) {
        seconds(1.0);
        EXPECT_EQ(score->gameOverCountDownText->text, digit);
        EXPECT_TRUE(countDownPanel->activeSelf());
    }
    seconds(1.0); // 6.02 s
    EXPECT_EQ(background->sprite, "gameOverBg");
    EXPECT_FALSE(countDownPanel->activeSelf());
    EXPECT_TRUE(scorePanel->activeSelf());
    EXPECT_TRUE(x2Coins->activeSelf());
    EXPECT_FALSE(missionPanel->activeSelf());
    EXPECT_TRUE(flow->isPlayerDead);
}

// The HUD's controls (the pause button above all) are out of reach from the death until a countdown hands a
// run back: a pause in the dying second would let the pending game-over screen open over the menu or behind
// a resumed run.
TEST_F(FlowRun, DeathTakesTheHudControlsAwayUntilTheNextCountdownEnds) {
    // The lambdas capture nothing, so that they fit a plain function pointer; the controller and
    // the fixture are passed in instead.
    const struct {
        const char* exit;
        void (*leave)(_GameManager&, FlowRun&);
    } cases[] = {
        {"revive", [](_GameManager& f, FlowRun&) { f.ContinousSaveFunc(); }},
        {"retry", [](_GameManager& f, FlowRun&) { f.Retry(); }},
        {"menu, then play",
         [](_GameManager& f, FlowRun& t) {
             f.ReturnToMainMenu();
             // Going back to the menu does not return the controls; the countdown that follows
             // play does.
             EXPECT_FALSE(t.hudGroup->interactable);
             t.play();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        TearDown();
        SetUp();
        build();
        playAndRun();
        ASSERT_TRUE(hudGroup->interactable);
        flow->GameOver();
        EXPECT_FALSE(hudGroup->interactable);
        seconds(0.5); // still dying, the HUD still shown
        EXPECT_TRUE(hud->activeSelf());
        EXPECT_FALSE(hudGroup->interactable);
        // Now 3.5 s after the death, in the middle of the revive offer, so the pending countdown
        // has to be stopped by the way out as well.
        seconds(3.0);
        c.leave(*flow, *this);
        // The new countdown is checked at 3.9 s and at 4.1 s, either side of its four seconds.
        seconds(3.9);
        EXPECT_FALSE(hudGroup->interactable);
        seconds(0.2);
        EXPECT_TRUE(hudGroup->interactable);
        EXPECT_TRUE(hud->activeSelf());
        EXPECT_FALSE(gameOver->activeSelf());
    }
}

// Mended: the countdown stops at its expiry, so a doubling that hid the double-coins button is final.
TEST_F(FlowRun, ExpiredCountdownStopsWithOrWithoutAMission) {
    for (bool mission : {false, true}) {
        SCOPED_TRACE(mission ? "mission completed" : "no mission");
        TearDown();
        SetUp();
        build();
        playAndRun();
        // Set before the death, because the results look at it when the offer runs out.
        missions->isObjectiveClear = mission;
        flow->GameOver();
        seconds(6.1);
        EXPECT_FALSE(flow->isInvoking("CountDown"));
        EXPECT_EQ(missionPanel->activeSelf(), mission);
        // Hidden by hand in place of a real doubling. Were the countdown still running, a later
        // tick would open the results again and bring the button back.
        x2Coins->setActive(false); // a doubling hides the button
        seconds(3.0);
        EXPECT_FALSE(x2Coins->activeSelf());
        // The text stays at the value of the last tick; three more ticks would have taken it below
        // zero.
        EXPECT_EQ(score->gameOverCountDownText->text, "0");
    }
}

// The balance must be above the price, not equal to it: 100 coins are refused, while 101 revive
// and leave 1. A refusal costs nothing, keeps the price at 100 and lets the offer count on; a
// revive raises the price to 200.
TEST_F(FlowRun, CoinReviveNeedsMoreThanItsPriceAndRaisesIt) {
    const struct {
        int balance;
        bool revived;
        int balanceAfter;
        int priceAfter;
    } cases[] = {{0, false, 0, 100}, {100, false, 100, 100}, {101, true, 1, 200}, {1000, true, 900, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE("balance " + std::to_string(c.balance));
        TearDown();
        SetUp();
        build();
        playAndRun();
        // The run has collected no coins, so the game over banks nothing and the balance is still
        // the row's value when the button is pressed.
        DataManager::data->setTotalCoins(c.balance);
        flow->GameOver();
        seconds(2.1);
        flow->gameOverCountDownPanelCoinRetryBtnCallBack();
        EXPECT_EQ(DataManager::data->TotalCoins(), c.balanceAfter);
        EXPECT_EQ(flow->coinsToRetry, c.priceAfter);
        EXPECT_EQ(notEnoughCoins->activeSelf(), !c.revived);
        EXPECT_EQ(flow->isPlayerDead, !c.revived);
        EXPECT_EQ(gameOver->activeSelf(), !c.revived);
        EXPECT_EQ(flow->isInvoking("CountDown"), !c.revived);
    }
}

TEST_F(FlowRun, RevivePricesRiseInARunAndReturnTo100OnRetryOrMenu) {
    build();
    DataManager::data->setTotalCoins(1000);
    playAndRun();
    // The first revive costs 100 and the second 200, so 1000 coins become 700 and the next price
    // is 300.
    for (int price : {100, 200}) {
        flow->GameOver();
        seconds(1.1);
        EXPECT_EQ(score->gameOver_CountDownPanel_Coins_Text->text, std::to_string(price));
        flow->gameOverCountDownPanelCoinRetryBtnCallBack();
        // The revived run must get past its countdown before the next death.
        seconds(4.1);
    }
    EXPECT_EQ(DataManager::data->TotalCoins(), 700);
    EXPECT_EQ(flow->coinsToRetry, 300);

    // A video revive selects its reward mode and leaves the price alone.
    flow->GameOver();
    seconds(1.1);
    flow->gameOverCountDownPanelAdRetryBtnCallBack();
    EXPECT_EQ(_GameManager::CURRMODE, _GameManager::CONTINIOUS);
    EXPECT_EQ(_GameManager::CURRMODE, 2);
    // Stands in for the end of the video: the button has just selected the mode, and this call
    // does the reviving.
    flow->Restart();
    EXPECT_EQ(flow->coinsToRetry, 300);
    seconds(4.1);

    flow->GameOver();
    seconds(6.1);
    flow->Retry();
    EXPECT_EQ(flow->coinsToRetry, 100);
    seconds(4.1);
    flow->GameOver();
    seconds(6.1);
    // The retry above has already reset the price to 100, so it is moved away again to show that
    // the way back to the menu resets it by itself.
    flow->coinsToRetry = 500;
    flow->ReturnToMainMenu();
    EXPECT_EQ(flow->coinsToRetry, 100);
}

TEST_F(FlowRun, ReviveKeepsTheRunAndRestartsThePathAtBaseSpeed) {
    tr::LogCapture log;
    build();
    playAndRun();
    // Well above the base speed of 1, so a revive that kept the old speed would be noticed. A
    // resume after a pause does keep it.
    path->speed = 2.2f;
    score->Coins_Update(7);
    seconds(1.5);
    // Remembered to show that a revive carries on with the distance instead of starting it at
    // zero.
    const int distance = score->_DistanceCovered;
    ASSERT_GT(distance, 0);
    flow->GameOver();
    seconds(2.1);
    // Setting the flag is enough: the controller picks it up in its next frame, revives the run
    // and clears the flag.
    flow->isSaveCheck = true; // the unpaid revive
    world->frame(kFrame);
    EXPECT_FALSE(flow->isSaveCheck);
    EXPECT_TRUE(log.contains("Restart is called"));
    EXPECT_FALSE(flow->isPlayerDead);
    EXPECT_FALSE(gameOver->activeSelf());
    EXPECT_TRUE(hud->activeSelf());
    EXPECT_EQ(score->_Coins, 7);
    // The path is still standing, so the distance may be unchanged here; once the countdown is
    // over it has to grow.
    EXPECT_GE(score->_DistanceCovered, distance);
    EXPECT_EQ(path->gameObject().childCount(), 4u);
    EXPECT_EQ(path->speed, 0.0f);
    EXPECT_EQ(runner->position().z, kCheckPoint.z);
    EXPECT_TRUE(runnerTrigger->enabled());
    seconds(4.1);
    EXPECT_EQ(path->speed, 1.0f);
    EXPECT_TRUE(runner->activeSelf());
    EXPECT_GT(score->_DistanceCovered, distance);
    EXPECT_FALSE(flow->isInvoking("CountDown"));
}

// Mended: a revived run banks at its next game over only what it gained after the revive.
TEST_F(FlowRun, RevivedRunBanksOnlyWhatItGainedSinceItWasBanked) {
    build();
    playAndRun();
    // Ten coins are banked at the first game over and five more after the revive. The run then
    // shows 15 and so does the balance; banking the whole run a second time would give 25.
    score->Coins_Update(10);
    seconds(1.5);
    flow->GameOver();
    EXPECT_EQ(DataManager::data->TotalCoins(), 10);
    EXPECT_EQ(DataManager::data->LifeTimeCoins(), 10);
    const int firstDistance = score->_DistanceCovered;
    EXPECT_EQ(prefs->getInt("TotalDistance"), firstDistance);

    seconds(1.1);
    flow->ContinousSaveFunc();
    seconds(4.1);
    score->Coins_Update(5);
    seconds(1.5);
    flow->GameOver();
    EXPECT_EQ(score->_Coins, 15);
    EXPECT_EQ(DataManager::data->TotalCoins(), 15);
    EXPECT_EQ(DataManager::data->LifeTimeCoins(), 15);
    EXPECT_GT(score->_DistanceCovered, firstDistance);
    // The stored total equals this one run's distance, so the part banked at the first game over
    // was not added again.
    EXPECT_EQ(prefs->getInt("TotalDistance"), score->_DistanceCovered);
}

TEST_F(FlowRun, RetryStartsANewRunFromTheFirstSegment) {
    build();
    playAndRun();
    score->Coins_Update(3);
    flow->GameOver();
    seconds(6.1);
    // Puts SegB into the first slot, so the check below passes only if the retry itself sets the
    // initial segment back.
    path->chunks[0] = templates[2].get(); // as a revive may have left it
    tr::ads().clearCalls();
    flow->Retry();
    // The whole list is compared, so an extra request or a changed order fails as well.
    EXPECT_EQ(adCalls(), (std::vector<std::string>{"showInterstitial 5", "showBanner 6", "hideNativeAd 9"}));
    EXPECT_EQ(path->chunks[0].get(), templates[0].get());
    EXPECT_EQ(score->_Coins, 0);
    EXPECT_FALSE(flow->isPlayerDead);
    EXPECT_FALSE(gameOver->activeSelf());
    EXPECT_TRUE(hud->activeSelf());
    EXPECT_FALSE(flow->isInvoking("CountDown"));
    seconds(4.1);
    EXPECT_EQ(path->speed, 1.0f);
    // By now the path may have dropped or added segments, but after so short a run the initial one
    // must still be at the front.
    ASSERT_GT(path->gameObject().childCount(), 0u);
    EXPECT_EQ(path->gameObject().child(0)->name(), "Initial(Clone)");
}

TEST_F(FlowRun, ReturnToMenuClearsTheRunWithoutACountdown) {
    build();
    playAndRun();
    flow->GameOver();
    // The offer has opened and still has almost three seconds to go, so leaving must cancel a
    // countdown that is really running.
    seconds(3.1);
    flow->ReturnToMainMenu();
    EXPECT_TRUE(mainMenu->activeSelf());
    EXPECT_FALSE(hud->activeSelf());
    EXPECT_FALSE(gameOver->activeSelf());
    EXPECT_FALSE(runner->activeSelf());
    EXPECT_FALSE(flow->isPlayerDead);
    EXPECT_FALSE(flow->isInvoking("CountDown"));
    EXPECT_EQ(path->speed, 1.0f);
    EXPECT_EQ(sound->BG_Source->clip, "menu_music");
    // The old segments are counted after a frame, since destroying them takes effect with it.
    world->frame(kFrame);
    EXPECT_EQ(path->gameObject().childCount(), 0u);
    // Longer than both the rest of the offer and a start countdown, so one that was still pending
    // would have shown itself.
    seconds(5.0);
    EXPECT_FALSE(countdownText->gameObject().activeSelf());
    EXPECT_FALSE(runner->activeSelf());
}

TEST_F(FlowRun, PauseFreezesTheRunAndResumeGivesBackItsSpeed) {
    build();
    playAndRun();
    // Neither the base speed nor zero, so the value found after the resume can come only from the
    // one kept in currentSpeed.
    path->speed = 1.9f;
    flow->PauseGame();
    EXPECT_EQ(world->time.timeScale, 0.0f);
    EXPECT_EQ(path->speed, 0.0f);
    EXPECT_EQ(path->currentSpeed, 1.9f);
    EXPECT_EQ(sound->BG_Source->clip, "menu_music");
    const int distance = score->_DistanceCovered;
    // These frames pass with the time scale at zero; the distance must not move in them.
    seconds(3.0);
    EXPECT_EQ(score->_DistanceCovered, distance);
    flow->ResumeGame();
    EXPECT_EQ(world->time.timeScale, 1.0f);
    EXPECT_EQ(sound->BG_Source->clip, "gameplay_music");
    seconds(3.9);
    EXPECT_EQ(path->speed, 0.0f);
    seconds(0.2);
    // The speed from before the pause, not the base speed of 1 that a revive starts with.
    EXPECT_EQ(path->speed, 1.9f);
    EXPECT_TRUE(runner->activeSelf());
}

// Mended: a power-up running at a pause ends after the time it had left once the run goes on.
TEST_F(FlowRun, PowerUpRunningAtAPauseEndsAfterItsTimeLeft) {
    build();
    playAndRun();
    GameObject* item = object("ShieldItem", nullptr);
    item->setTag("Shield");
    // The trigger is called directly with a collider tagged as a shield, so no physics step is
    // needed to collect it.
    pickups->OnTriggerEnter(*item->add<tr::BoxCollider>());
    ASSERT_TRUE(pickups->shieldActive);
    // The shield lasts ten seconds, and three of them are used here.
    seconds(3.0); // 7 s left
    flow->PauseGame();
    seconds(2.0);
    flow->ResumeGame();
    // The countdown ends at 4.0 s, so just the last 0.1 s counts and 6.9 s remain. The 6.8 s below
    // leave 0.1 s, and the final 0.2 s go past the end.
    seconds(4.1); // the resume countdown does not use the shield's time
    EXPECT_TRUE(pickups->shieldActive);
    seconds(6.8);
    EXPECT_TRUE(pickups->shieldActive);
    EXPECT_TRUE(pickups->shieldPrefab->activeSelf());
    seconds(0.2);
    EXPECT_FALSE(pickups->shieldActive);
    EXPECT_FALSE(pickups->shieldPrefab->activeSelf());
}

// The key acts one second after the press, and what it does depends on the panel shown: the menu
// gets the exit popup, the store is swapped for the upgrade store, and a run ignores it.
TEST_F(FlowRun, BackKeyOpensTheExitPopupOnTheMenuOrLeavesTheStore) {
    const struct {
        const char* name;
        bool menu;
        bool store;
        bool exitShown;
        bool upgradeShown;
    } cases[] = {{"main menu", true, false, true, false},
                 {"store", false, true, false, true},
                 {"in a run", false, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        build();
        // Set directly, because the build shows the menu in each case.
        mainMenu->setActive(c.menu);
        storePanel->setActive(c.store);
        input.feedKey(tr::Key::Escape, true);
        world->frame(kFrame);
        // Released after one frame, so the key counts as a single press and is up again for the
        // next case.
        input.feedKey(tr::Key::Escape, false);
        // With the frame of the press this makes 49, or 0.98 s; the two frames below bring it to
        // 1.02 s.
        frames(48);
        EXPECT_FALSE(exitPanel->activeSelf());
        frames(2);
        EXPECT_EQ(exitPanel->activeSelf(), c.exitShown);
        EXPECT_EQ(upgradeStore->activeSelf(), c.upgradeShown);
        EXPECT_EQ(storePanel->activeSelf(), c.store && !c.upgradeShown);
        EXPECT_EQ(world->time.timeScale, 1.0f);
    }
}

TEST_F(FlowRun, ColliderResetSwitchesTheShownCollidersOfTheRunner) {
    build();
    // True switches the colliders off and false switches them on.
    flow->ColliderReset(true);
    EXPECT_FALSE(runnerTrigger->enabled());
    EXPECT_FALSE(bodyCollider->enabled());
    // The spare sits on a hidden child and is passed over, so it keeps the state it had.
    EXPECT_TRUE(hiddenCollider->enabled());
    flow->ColliderReset(false);
    EXPECT_TRUE(runnerTrigger->enabled());
    EXPECT_TRUE(bodyCollider->enabled());
    runner->setActive(false);
    flow->ColliderReset(true); // a hidden runner has no colliders to switch
    EXPECT_TRUE(runnerTrigger->enabled());
}

// The rows form one continuous session and depend on their order: each starts in the state the row
// before it left. The coin revive, for instance, is refused because this run has collected nothing
// to pay with.
TEST_F(FlowRun, EachTransitionAsksForItsAdPlacements) {
    build();
    playAndRun();
    const struct {
        const char* name;
        void (*act)(FlowRun&);
        std::vector<std::string> calls;
    } cases[] = {
        {"game over", [](FlowRun& t) { t.flow->GameOver(); }, {"showNativeAd 9", "showBanner 9"}},
        {"game-over screen", [](FlowRun& t) { t.seconds(1.1); }, {"showInterstitial 8"}},
        {"coin revive refused",
         [](FlowRun& t) { t.flow->gameOverCountDownPanelCoinRetryBtnCallBack(); },
         {"hideNativeAd 9", "showBanner 9"}},
        {"video revive",
         [](FlowRun& t) { t.flow->gameOverCountDownPanelAdRetryBtnCallBack(); },
         {"hideNativeAd 9", "showBanner 9"}},
        {"revive", [](FlowRun& t) { t.flow->Restart(); }, {}},
        {"pause",
         [](FlowRun& t) {
             // Waits out the countdown started by the revive in the row before, so the pause hits
             // a moving run.
             t.seconds(4.1);
             t.flow->PauseGame();
         },
         {}},
        {"resume", [](FlowRun& t) { t.flow->ResumeGame(); }, {"hideNativeAd 9", "showBanner 9"}},
        {"resume button",
         [](FlowRun& t) { t.flow->Resume(); },
         {"showInterstitial 10", "hideNativeAd 9", "showBanner 6"}},
        {"mission panel closed", [](FlowRun& t) { t.flow->ShowMissionCloseAd(); }, {"showInterstitial 3"}},
        {"menu", [](FlowRun& t) { t.flow->ReturnToMainMenu(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the earlier rows, so each list holds what its own transition asked
        // for.
        tr::ads().clearCalls();
        c.act(*this);
        EXPECT_EQ(adCalls(), c.calls);
    }
    // Called after the session is over, since it is the selected reward mode that is checked and
    // not an ad request.
    flow->gameOverScorePanel2xBtnCallBack();
    EXPECT_EQ(_GameManager::CURRMODE, 3);
}

TEST_F(FlowRun, ResumeButtonRunsGameTimeWithMenuMusicAndNoPanelChange) {
    tr::LogCapture log;
    build();
    // Time is stopped by hand and not through PauseGame, so the pause menu is not open and the
    // speed has not been put aside.
    world->time.timeScale = 0;
    flow->Resume();
    EXPECT_TRUE(log.contains("****"));
    EXPECT_EQ(world->time.timeScale, 1.0f);
    // This is where it differs from ResumeGame, which switches to the gameplay music and starts a
    // countdown.
    EXPECT_EQ(sound->BG_Source->clip, "menu_music");
    EXPECT_TRUE(mainMenu->activeSelf());
}

} // namespace
