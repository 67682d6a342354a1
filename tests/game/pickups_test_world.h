#pragma once
// A small game world for the pick-up and score tests: the runner with its pick-up component and power-up
// visuals, the score manager with its texts, the missions with one toggle per mission, and the managers the
// two call (flow controller, sound, path stream, upgrade store), on the shared store-and-world fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/store/_StoreManagers.h"
#include "game/world/PathManager.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace pickups_test {

inline constexpr double kFrame = 0.02;

class PickUpsWorld : public tilt_test::StoreWorldTest {
  protected:
    void SetUp() override {
        StoreWorldTest::SetUp();
        build();
    }

    tr::Text* text(const std::string& name, tr::GameObject* parent) {
        return object(name, parent)->add<tr::Text>();
    }

    // Managers whose own hooks these tests do not exercise sit under a hidden root; their live instances are
    // published by hand.
    void build() {
        world->createObject("Data")->add<DataManager>();

        tr::GameObject* managers = object("Managers", nullptr, false);
        game = object("Game", managers)->add<_GameManager>();
        _GameManager::Instance = game;
        sound = object("Sound", managers)->add<_SoundManager>();
        _SoundManager::Instance = sound;
        path_ = object("Path", managers)->add<PathManager>();
        PathManager::get = path_;
        path_->speed = 1;
        store = object("Store", managers)->add<_StoreManagers>();
        _StoreManagers::instance = store;

        missions = object("Missions")->add<ObjectiveManager>();
        tr::GameObject* toggles = object("MissionToggles", nullptr, false);
        for (size_t i = 0; i < missions->_ObjectiveList.size(); ++i)
            missions->_ListOfObjectives.push_back(
                object("m" + std::to_string(i), toggles)->add<tr::Toggle>());

        tr::GameObject* ui = object("UI");
        score = object("Score")->add<_ScoreManager>();
        score->ScoreTextHud = text("ScoreHud", ui);
        score->CoinsTextHud = text("CoinsHud", ui);
        score->DistanceTextHud = text("DistanceHud", ui);
        score->mainMenuTextCoins = text("MenuCoins", ui);
        score->mainMenuHighScoreText = text("MenuBest", ui);
        score->total_Coins_Text_MainMenu = text("TotalCoins", ui);
        score->scoreText_GO = text("ScoreGO", ui);
        score->Distancetext_GO = text("DistanceGO", ui);
        score->Coins_Text_GO = text("CoinsGO", ui);
        score->HighScoreGO = text("BestGO", ui);
        score->BestScoreText = text("NewBest", ui);
        score->DistancePopUp = text("Marker", ui);
        score->Total_Coins = text("StatCoins", ui);
        score->Total_GamesPlayed = text("StatGames", ui);
        score->TotalDistanceCovered = text("StatDistance", ui);
        score->HighestScoreText = text("StatBest", ui);
        score->BestDistanceText = text("StatBestDistance", ui);
        score->highestCoinsText = text("StatBestCoins", ui);
        inPanel = object("MarkerIn", ui);
        inPanel->setPosition({360, 900, 0});
        outPanel = object("MarkerOut", ui);
        outPanel->setPosition({360, 1500, 0});
        score->_InPanel = inPanel;
        score->_OutPanel = outPanel;
        score->DistancePopUp->gameObject().setPosition(outPanel->position());

        game->x2CoinsBtn = object("x2", ui);
        game->x2CoinsBtn->add<tr::Image>();

        runner = object("Runner");
        runner->setTag("Player");
        pick = runner->add<_Player_PickUps>();
        pick->shieldPrefab = object("ShieldVisual", runner, false);
        pick->_BoosterPrefab = object("BoosterVisual", runner, false);
        pick->magnetObject = object("MagnetVisual", runner);
        pick->_Coin_Picker = object("CoinPicker", runner);
        pick->magnetBar = object("MagnetBar", ui, false);
        pick->handCue = object("HandCue", ui, false);
        pick->fillBarImage = object("PowerBar", ui)->add<tr::Image>();
        pick->fillBarImage->setFillAmount(0);
        pick->fillBarEmpty = "bar_empty";
        pick->fillBarCompleted = "bar_full";
        pick->BarCompleted = object("BarBadge", ui, false)->add<tr::Image>();
        pick->powerUpText = text("PowerUpText", ui);
        pick->powerUpText->gameObject().setActive(false);
        game->player = runner;

        world->frame(kFrame); // Start of every shown component
    }

    // Runs frames of kFrame real seconds until `seconds` have passed.
    void run(double seconds) {
        const int frames = static_cast<int>(std::lround(seconds / kFrame));
        for (int i = 0; i < frames; ++i)
            world->frame(kFrame);
    }

    // A body with this tag, as the trigger handler sees it.
    tr::Collider& item(const std::string& tag) {
        tr::GameObject* o = object(tag + " item");
        o->setTag(tag);
        auto* c = o->add<tr::SphereCollider>();
        c->isTrigger = true;
        return *c;
    }
    // Collects a fresh body with this tag and returns its object.
    tr::GameObject& collect(const std::string& tag) {
        tr::Collider& c = item(tag);
        pick->OnTriggerEnter(c);
        return c.gameObject();
    }

    // Whether the mission "<key><category>" has been reported complete.
    bool reported(int key, const std::string& category) const {
        const std::string id = std::to_string(key) + category;
        const auto& list = missions->_ObjectiveList;
        const auto found = std::find(list.begin(), list.end(), id);
        if (found == list.end()) return false;
        return missions->_ListOfObjectives[static_cast<size_t>(found - list.begin())]->isOn;
    }
    int reportCount() const {
        int n = 0;
        for (const auto& t : missions->_ListOfObjectives)
            n += t->isOn ? 1 : 0;
        return n;
    }
    void clearMissions() {
        for (auto& t : missions->_ListOfObjectives)
            t->isOn = false;
    }

    // Outlives the world (the fixture destroys its worlds in TearDown), which tells it of every collider it
    // destroys; added only by the tests that need real contacts.
    tr::PhysicsSystem physics;
    _GameManager* game = nullptr;
    _SoundManager* sound = nullptr;
    PathManager* path_ = nullptr;
    _StoreManagers* store = nullptr;
    ObjectiveManager* missions = nullptr;
    _ScoreManager* score = nullptr;
    _Player_PickUps* pick = nullptr;
    tr::GameObject* runner = nullptr;
    tr::GameObject* inPanel = nullptr;
    tr::GameObject* outPanel = nullptr;
};

} // namespace pickups_test
