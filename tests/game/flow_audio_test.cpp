// The sound player's sources and ways of playing, the silenced jump and slide, muting; and the countdown
// component's other duties: the more-games sprite, the consent popup of the game scene and its settings
// popups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/flow/Timer.h"
#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/world/PlayerMovement.h"
#include "platform/services/ads.h"
#include "platform/services/animation.h"
#include "platform/services/audio.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

using tr::GameObject;
using tr::Prefs;

// Tests count frames instead of waiting, so their timings depend on this step: 50 frames are one
// second and 9 frames are 0.18 s. Changing it moves each of those checks.
constexpr double kFrame = 0.02;

// Fixture for the sound tests, and the base of the countdown fixture below. It registers the
// clips, adds input to the world, and reads back what each source was told to play.
class FlowAudio : public tilt_test::StoreWorldTest {
  public:
    void SetUp() override {
        StoreWorldTest::SetUp();
        // Each clip is registered under its plain name, with a file name made from it, such as
        // tick and tick.wav. The recorded lines quote these plain names.
        for (const char* clip : {"gameplay_music", "menu_music", "button_click", "death", "object_pickup",
                                 "coin_pickup", "slide", "jump", "water_fall", "fall_scream", "tick"})
            tr::audioClips().add({clip, std::string(clip) + ".wav", 0.5});
    }
    void addSystems(tr::World& w) override { w.addSystem(&input); }

    // The sound player with its three sources, a runner controller and a flow controller with a pause
    // panel, shown together.
    void buildSound() {
        // The scene starts hidden so that components do not wake while their fields are still
        // empty. The sound player starts the menu music as it wakes, so BG_Source must be set
        // before the scene is shown.
        GameObject* scene = object("Scene", nullptr, false);
        GameObject* audio = object("Audio", scene);
        sound = audio->add<_SoundManager>();
        effects = object("Effects", audio)->add<tr::AudioSource>();
        music = object("Music", audio)->add<tr::AudioSource>();
        // The recorder adds "loop" to a line when this is set, which is why the expected music
        // lines end with it.
        music->loop = true;
        tick = object("Tick", audio)->add<tr::AudioSource>();
        sound->_audioSource = effects;
        sound->BG_Source = music;
        sound->TickAudioSource = tick;
        GameObject* runner = object("Runner", scene);
        runner->add<tr::Animator>();
        movement = runner->add<PlayerMovement>();
        GameObject* ui = object("UI", scene);
        pauseMenu = object("PauseMenu", ui, false);
        flow = object("Flow", scene)->add<_GameManager>();
        flow->_PauseMenu = pauseMenu;
        scene->setActive(true);
        world->frame(kFrame);
    }

    // Lines are picked by the source's id, so a sound sent to the wrong source appears in another
    // list.
    std::vector<std::string> heard(const tr::AudioSource* source) const {
        return tr::recordedAudio().lines(source->id());
    }
    // Clears the recording of all sources at once. Call it after the set-up, or the menu music
    // from buildSound is counted too.
    void forgetHeard() { tr::recordedAudio().clear(); }

    tr::Input input; // the fixture destroys its worlds in TearDown, before this goes
    _SoundManager* sound = nullptr;
    tr::AudioSource* effects = nullptr;
    tr::AudioSource* music = nullptr;
    tr::AudioSource* tick = nullptr;
    PlayerMovement* movement = nullptr;
    GameObject* pauseMenu = nullptr;
    _GameManager* flow = nullptr;
};

TEST_F(FlowAudio, MenuMusicStartsWhenTheSoundPlayerIsCreated) {
    buildSound();
    EXPECT_EQ(_SoundManager::Instance.get(), sound);
    EXPECT_EQ(music->clip, "menu_music");
    EXPECT_EQ(heard(music), (std::vector<std::string>{"play menu_music loop"}));
    EXPECT_TRUE(heard(effects).empty());
}

TEST_F(FlowAudio, EachSoundGoesToItsSourceInItsWay) {
    buildSound();
    // Jump and slide are silent while this is true, so it is cleared for their rows to be heard.
    movement->isTriger = false;
    using Op = void (_SoundManager::*)();
    const struct {
        const char* name;
        Op op;
        int source; // 0 effects, 1 music, 2 tick
        std::vector<std::string> lines;
    } cases[] = {
        {"MenuSound", &_SoundManager::MenuSound, 1, {"play menu_music loop"}},
        {"Play_Gameplay_Sound", &_SoundManager::Play_Gameplay_Sound, 1, {"play gameplay_music loop"}},
        {"Play_ButtonClick_Sound", &_SoundManager::Play_ButtonClick_Sound, 0, {"one-shot button_click"}},
        {"JumpSound", &_SoundManager::JumpSound, 0, {"play jump"}},
        {"SlideSound", &_SoundManager::SlideSound, 0, {"play slide"}},
        {"CoinPickUp", &_SoundManager::CoinPickUp, 0, {"one-shot coin_pickup"}},
        {"ObjectPickUp", &_SoundManager::ObjectPickUp, 0, {"one-shot object_pickup"}},
        {"DeathSound", &_SoundManager::DeathSound, 0, {"one-shot death"}},
        {"WaterFall", &_SoundManager::WaterFall, 0, {"one-shot fall_scream", "one-shot water_fall"}},
        {"FallingSound", &_SoundManager::FallingSound, 0, {"one-shot fall_scream"}},
        {"TickSound", &_SoundManager::TickSound, 2, {"one-shot tick"}},
    };
    // The order must match the source column of the table: 0 effects, 1 music, 2 tick.
    tr::AudioSource* sources[] = {effects, music, tick};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping comes before forgetting because a stop can leave a line of its own, which would
        // otherwise count towards the sound under test.
        effects->stop();
        forgetHeard();
        std::invoke(c.op, *sound);
        // The two other sources must stay empty, so a sound played in two places fails as well.
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(heard(sources[s]), s == c.source ? c.lines : std::vector<std::string>{})
                << "source " << s;
    }
    // One-shots leave the source's clip alone; set-and-play replaces it.
    sound->JumpSound();
    sound->CoinPickUp();
    EXPECT_EQ(effects->clip, "jump");
    forgetHeard();
    sound->Play_LevelComplete_Sound();
    // No clip is chosen here: the source stops and starts again with the clip it already holds,
    // which is the jump set above.
    EXPECT_EQ(heard(effects), (std::vector<std::string>{"stop", "play jump"}));
}

TEST_F(FlowAudio, JumpAndSlideAreSilentWhileTheRunnerIsUntouchedOrThePauseMenuIsUp) {
    buildSound();
    // The third row shows that the pause panel's real visibility counts, not its own flag: with
    // its parent hidden the panel is not on screen and the sounds play. Every pass sets all three
    // states, so one build serves all rows.
    const struct {
        const char* name;
        bool isTriger;
        bool pauseShown;
        bool pauseParentShown;
        bool heard;
    } cases[] = {
        {"runner not yet touched", true, false, true, false},
        {"pause panel shown", false, true, true, false},
        {"pause panel under a hidden parent", false, true, false, true},
        {"running", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movement->isTriger = c.isTriger;
        pauseMenu->setActive(c.pauseShown);
        pauseMenu->parent()->setActive(c.pauseParentShown);
        effects->stop();
        forgetHeard();
        sound->JumpSound();
        sound->SlideSound();
        // One line for the jump and one for the slide make two. When silenced, neither may reach
        // the source.
        EXPECT_EQ(heard(effects).size(), c.heard ? 2u : 0u);
    }
}

TEST_F(FlowAudio, MutingSilencesEffectsAndMusicButNeverTheTick) {
    buildSound();
    sound->Pause_Resume_GameplaySounds(true);
    EXPECT_TRUE(effects->mute);
    EXPECT_TRUE(music->mute);
    EXPECT_FALSE(tick->mute);
    forgetHeard();
    sound->CoinPickUp();
    sound->TickSound();
    // A muted source still gets the call, and the recorder marks it "muted". Muting therefore does
    // not skip the play itself.
    EXPECT_EQ(heard(effects), (std::vector<std::string>{"one-shot coin_pickup muted"}));
    EXPECT_EQ(heard(tick), (std::vector<std::string>{"one-shot tick"}));
    sound->Pause_Resume_GameplaySounds(false);
    EXPECT_FALSE(effects->mute);
    EXPECT_FALSE(music->mute);
}

TEST_F(FlowAudio, MissingSourcesAreNotHeardAndDoNotStopTheGame) {
    GameObject* holder = object("Audio", nullptr, false);
    // None of the three source fields is set, and this test builds no runner or flow controller
    // either. Each call has to cope with that, and the recording must stay empty for every source.
    sound = holder->add<_SoundManager>();
    holder->setActive(true);
    sound->JumpSound();
    sound->WaterFall();
    sound->TickSound();
    sound->Play_LevelComplete_Sound();
    sound->Pause_Resume_GameplaySounds(true);
    EXPECT_TRUE(tr::recordedAudio().lines().empty());
}

class FlowTimer : public FlowAudio {
  public:
    // Returns the timer with its holder still hidden, so a test can set sprites, preferences or
    // popups first and then show the holder to start the component.
    Timer& buildTimer() {
        GameObject* holder = object("Timer", nullptr, false);
        timer = holder->add<Timer>();
        timer->moreGamesBtn = object("MoreGames", holder)->add<tr::Image>();
        timer->moreGamesImage1 = "more1";
        timer->moreGamesImage2 = "more2";
        // The loop fills six fields through member pointers, each with a hidden object. Writing
        // std::pair out in the first entry gives the braced list its element type, which the
        // shorter entries then convert to.
        for (auto [field, name] : {std::pair{&Timer::SettingsPopup, "Settings"},
                                   {&Timer::GDPRPopup, "Consent"},
                                   {&Timer::AccetptButton, "Accept"},
                                   {&Timer::AfterAccetpt, "AfterAccept"},
                                   {&Timer::OkButton, "Ok"},
                                   {&Timer::AfterOk, "AfterOk"}})
            timer->*field = object(name, holder, false);
        return *timer;
    }
    Timer* timer = nullptr;
};

TEST_F(FlowTimer, MoreGamesSpriteAlternatesFromItsFirstSwap) {
    // The first image is followed by the second, and whatever else is showing is followed by the
    // first. So "other" becomes "more1" and only then "more2".
    const struct {
        const char* before;
        const char* afterFirst;
        const char* afterSecond;
    } cases[] = {{"more1", "more2", "more1"}, {"more2", "more1", "more2"}, {"other", "more1", "more2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TearDown();
        SetUp();
        Timer& t = buildTimer();
        t.moreGamesBtn->sprite = c.before;
        t.gameObject().setActive(true);
        // The checks bracket each swap. The first falls between 9 and 11 frames (0.18 s and 0.22
        // s), the second between 44 and 46 frames in total (0.88 s and 0.92 s).
        for (int i = 0; i < 9; ++i) // 0.18 s
            world->frame(kFrame);
        EXPECT_EQ(t.moreGamesBtn->sprite, c.before);
        for (int i = 0; i < 2; ++i) // 0.22 s
            world->frame(kFrame);
        EXPECT_EQ(t.moreGamesBtn->sprite, c.afterFirst);
        for (int i = 0; i < 33; ++i) // 0.88 s
            world->frame(kFrame);
        EXPECT_EQ(t.moreGamesBtn->sprite, c.afterFirst);
        for (int i = 0; i < 2; ++i) // 0.92 s
            world->frame(kFrame);
        EXPECT_EQ(t.moreGamesBtn->sprite, c.afterSecond);
        // Game time: a pause holds the animation.
        world->time.timeScale = 0;
        // At normal speed 50 frames are a full second, longer than the roughly 0.7 s between the
        // two swaps, so a sprite that ignored the pause would have changed by now.
        for (int i = 0; i < 50; ++i)
            world->frame(kFrame);
        EXPECT_EQ(t.moreGamesBtn->sprite, c.afterSecond);
    }
}

TEST_F(FlowTimer, ConsentPopupUntilConfirmedOtherwiseTheAdsSdkStarts) {
    for (int confirmed : {0, 1}) {
        SCOPED_TRACE("GDRPEnable " + std::to_string(confirmed));
        TearDown();
        SetUp();
        // The preference is stored before the timer is shown, since the timer acts on it while
        // starting up.
        prefs->setInt("GDRPEnable", confirmed);
        Timer& t = buildTimer();
        t.GDPRPopup->setActive(confirmed == 1); // the opposite of what should come out
        t.gameObject().setActive(true);
        world->frame(kFrame);
        EXPECT_EQ(t.GDPRPopup->activeSelf(), confirmed == 0);
        const auto& calls = tr::ads().calls();
        auto has = [&](const char* call) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        };
        // With consent confirmed, the SDK is initialised with true and a rewarded video is loaded
        // for placement 4. Without it neither call may appear, and "init false" must not appear in
        // either case.
        EXPECT_EQ(has("init true"), confirmed == 1);
        EXPECT_EQ(has("loadRewarded 4"), confirmed == 1);
        EXPECT_FALSE(has("init false"));
        EXPECT_EQ(tr::ads().initialized(), confirmed == 1);
    }
}

TEST_F(FlowTimer, SettingsPopupsReopenTheConsentPopupAtItsFirstStep) {
    // With consent already confirmed the popup starts hidden, so seeing it later proves that the
    // Yes button opened it.
    prefs->setInt("GDRPEnable", 1);
    Timer& t = buildTimer();
    t.gameObject().setActive(true);
    world->frame(kFrame);
    // The two later-step objects are shown by hand, while Accept and Ok are still hidden from
    // buildTimer. All four must flip for the popup to be back at its first step.
    t.AfterAccetpt->setActive(true);
    t.AfterOk->setActive(true);
    t.OnWithdrawButtonClicked();
    EXPECT_TRUE(t.SettingsPopup->activeSelf());
    // No closes the settings popup and leaves the consent popup closed. The dialog is then opened
    // again to try Yes.
    t.OnSettingsNoClicked();
    EXPECT_FALSE(t.SettingsPopup->activeSelf());
    EXPECT_FALSE(t.GDPRPopup->activeSelf());
    t.OnWithdrawButtonClicked();
    t.OnSettingsYesClicked();
    EXPECT_FALSE(t.SettingsPopup->activeSelf());
    EXPECT_TRUE(t.GDPRPopup->activeSelf());
    EXPECT_TRUE(t.AccetptButton->activeSelf());
    EXPECT_FALSE(t.AfterAccetpt->activeSelf());
    EXPECT_TRUE(t.OkButton->activeSelf());
    EXPECT_FALSE(t.AfterOk->activeSelf());
}

// Nothing stops a second countdown from starting while one runs: each finishes and restores on its own.
TEST_F(FlowTimer, OverlappingCountdownsBothFinish) {
    // The countdown ticks through the sound player and must not leave the music muted, so the
    // sound scene is needed here too.
    buildSound();
    Timer& t = buildTimer();
    GameObject* hud = object("Hud");
    t.hud = hud->add<tr::CanvasGroup>();
    t.timerText = object("Digits", hud, false)->add<tr::Text>();
    t.Player = object("Body");
    t.gameObject().setActive(true);
    world->frame(kFrame);
    t.RestartWait();
    // 100 frames are 2 s, so the second countdown starts halfway through the first and writes "3"
    // again at once.
    for (int i = 0; i < 100; ++i)
        world->frame(kFrame);
    t.RestartWait();
    EXPECT_EQ(t.timerText->text, "3");
    for (int i = 0; i < 102; ++i) // the first ends at 4 s
        world->frame(kFrame);
    // At 4.04 s the first countdown has given back the player and the hud and hidden the digits,
    // although the second runs until 6 s. The text reads "1" because the second is 2.04 s old and
    // keeps writing to the hidden label.
    EXPECT_TRUE(t.Player->activeSelf());
    EXPECT_TRUE(t.hud->interactable);
    EXPECT_FALSE(t.timerText->gameObject().activeSelf());
    EXPECT_EQ(t.timerText->text, "1");
    for (int i = 0; i < 100; ++i)
        world->frame(kFrame);
    // Each countdown ticks four times and neither cancels the other, so two of them make 8.
    EXPECT_EQ(tick->plays, 8);
    EXPECT_FALSE(t.timerText->gameObject().activeSelf());
    EXPECT_FALSE(music->mute);
}

} // namespace
