#pragma once
// A small game scene for the menu and reward tests: the flow controller with its menu, settings, rate-us,
// game-over and notice panels, the score manager with its coin texts, the sound manager with its three
// sources, the ad placement layer, the missions and the saved progress, on the shared store-and-world fixture
// (which also resets the SDK's record and its events for every test); the SDK takes part in the world's
// frames, as in the application, so its events are delivered at the end of every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/ads/OTAdsManager.h"
#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "platform/services/ads.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace rewards_test {

inline constexpr double kFrame = 0.02;

class RewardsWorld : public tilt_test::StoreWorldTest {
  protected:
    void addSystems(tr::World& w) override { w.addSystem(&adsSystem); }
    void SetUp() override {
        StoreWorldTest::SetUp();
        for (const char* clip : {"gameplay_music", "menu_music", "button_click", "death"})
            tr::audioClips().add({clip, std::string(clip) + ".wav", 0.5});
    }

    tr::Text* text(const std::string& name, tr::GameObject* parent) {
        return object(name, parent)->add<tr::Text>();
    }

    // Builds the scene hidden, lets `extra` add to it, then shows it and runs one frame, as the scene loader
    // delivers a scene.
    template <class Extra> void build(Extra extra) {
        foldOuts.clear();
        scene = object("Scene", nullptr, false);
        object("Data", scene)->add<DataManager>();
        adsLayer = object("Ads", scene)->add<OTAdsManager>();
        missions = object("Missions", scene)->add<ObjectiveManager>();

        tr::GameObject* audio = object("Audio", scene);
        sound = audio->add<_SoundManager>();
        sound->_audioSource = object("Effects", audio)->add<tr::AudioSource>();
        sound->BG_Source = object("Music", audio)->add<tr::AudioSource>();
        sound->TickAudioSource = object("Tick", audio)->add<tr::AudioSource>();

        runner = object("Runner", scene, false);
        tr::GameObject* checkPoint = object("CheckPoint", scene);
        checkPoint->setPosition({0.0f, -8.8f, -3.2f});

        ui = object("UI", scene);
        mainMenu = object("MainMenu", ui, false);
        hud = object("Hud", ui, false);
        gameOver = object("GameOver", ui, false);
        object("Background", gameOver)->add<tr::Image>();
        countDownPanel = object("CountDownPanel", gameOver);
        scorePanel = object("ScorePanel", gameOver);
        x2Coins = object("X2Coins", scorePanel);
        x2Coins->add<tr::Image>();
        rateUs = object("RateUs", ui, false);
        adNotAvailable = object("AdNotAvailable", ui, false);
        homeAdArea = object("HomeNativeAd", mainMenu);
        soundImage = object("SoundToggle", mainMenu)->add<tr::Image>();
        soundImage->sprite = "sound_on";
        tr::GameObject* settings = object("Settings", mainMenu);
        for (int i = 0; i < 3; ++i) {
            auto* move = object("SettingsButton" + std::to_string(i), settings)->add<tr::MoveTransition>();
            move->from = glm::vec3(0.0f);
            move->to = glm::vec3(0.0f, 100.0f * static_cast<float>(i + 1), 0.0f);
            move->duration = 0.2f;
            foldOuts.push_back(move);
        }

        score = object("Score", scene)->add<_ScoreManager>();
        score->mainMenuTextCoins = text("MenuCoins", mainMenu);
        score->CoinsTextHud = text("HudCoins", hud);
        score->Coins_Text_GO = text("ResultCoins", scorePanel);
        score->gameOverCountDownText = text("CountDownDigits", countDownPanel);
        score->gameOver_CountDownPanel_Coins_Text = text("RevivePrice", countDownPanel);

        flow = object("Flow", scene)->add<_GameManager>();
        flow->_MainMenu = mainMenu;
        flow->_HudMenu = hud;
        flow->_GameOver = gameOver;
        flow->gameOverCountDownPanel = countDownPanel;
        flow->gameOverScorePanel = scorePanel;
        flow->x2CoinsBtn = x2Coins;
        flow->_RateUsPanel = rateUs;
        flow->adNotAvailablePanel = adNotAvailable;
        flow->nativeAdObjHome = homeAdArea;
        flow->NativeADGamePlay = object("GameplayNativeAd", ui);
        flow->player = runner;
        flow->_CheckPoint = checkPoint;
        flow->_SoundImage = soundImage;
        flow->_SoundOnSprite = "sound_on";
        flow->_SoundOffSprite = "sound_off";
        flow->saveMeBG = "saveMe";
        flow->gameOverBG = "gameOver";
        for (auto* move : foldOuts)
            flow->allAnimators.push_back(move);
        flow->rateUsUrl = "market://details?id=com.tiltrun.game";
        flow->moreAppsUrl = "https://play.google.com/store/apps/dev?id=4242";

        extra();
        scene->setActive(true);
        world->frame(kFrame);
    }
    void build() {
        build([] {});
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world->frame(kFrame);
    }
    void seconds(double s) { frames(static_cast<int>(std::lround(s / kFrame))); }
    // One frame, at whose end the events the SDK queued are delivered, as in the application.
    void deliverAds() { world->frame(kFrame); }

    int balance() const { return prefs->getInt("TotalCoins", 0); }

    // A run from the menu that collects `coins`, dies and waits for the results (the revive offer runs out).
    void runToResults(int coins) {
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
        seconds(4.1);
        for (int i = 0; i < coins; ++i)
            score->Coins_Update(1);
        flow->GameOver();
        seconds(6.1);
    }
    // A run from the menu that dies, still within the revive offer.
    void runToReviveOffer() {
        mainMenu->setActive(false);
        hud->setActive(true);
        flow->PlayGame();
        seconds(4.1);
        flow->GameOver();
        seconds(2.1);
    }

    // The SDK calls since the last clearCalls(), banner hides left out.
    std::vector<std::string> adCalls() const {
        std::vector<std::string> out;
        for (const auto& c : tr::ads().calls())
            if (c != "hideBanner") out.push_back(c);
        return out;
    }

    // Declared in the group, so it outlives no world: the fixture destroys its worlds in TearDown.
    tr::AdsSystem adsSystem;
    tr::GameObject* scene = nullptr;
    tr::GameObject* ui = nullptr;
    _GameManager* flow = nullptr;
    _ScoreManager* score = nullptr;
    _SoundManager* sound = nullptr;
    OTAdsManager* adsLayer = nullptr;
    ObjectiveManager* missions = nullptr;
    tr::GameObject* runner = nullptr;
    tr::GameObject* mainMenu = nullptr;
    tr::GameObject* hud = nullptr;
    tr::GameObject* gameOver = nullptr;
    tr::GameObject* countDownPanel = nullptr;
    tr::GameObject* scorePanel = nullptr;
    tr::GameObject* x2Coins = nullptr;
    tr::GameObject* rateUs = nullptr;
    tr::GameObject* adNotAvailable = nullptr;
    tr::GameObject* homeAdArea = nullptr;
    tr::Image* soundImage = nullptr;
    std::vector<tr::MoveTransition*> foldOuts;
};

} // namespace rewards_test
