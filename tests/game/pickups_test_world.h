#pragma once
// A small game world for the pick-up and score tests: the runner with its pick-up component and power-up
// visuals, the score manager with its texts, the missions with one toggle per mission, and the managers the
// two call (flow controller, sound, path stream, upgrade store), on a preference store in a temp file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/store/_StoreManagers.h"
#include "game/world/PathManager.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace pickups_test {

inline constexpr double kFrame = 0.02;

class PickUpsWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               ("tiltrun-pickups-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        removeStore();
        prefs = tr::Prefs::open(path.string());
        tr::Prefs::setCurrent(prefs.get());
        tr::log::setEcho(false);
        build();
    }
    void TearDown() override {
        tr::Prefs::setCurrent(nullptr);
        prefs.reset();
        removeStore();
        tr::reflection::resetClassWideValues();
        tr::log::setEcho(true);
    }
    void removeStore() {
        for (auto suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix);
    }

    tr::GameObject* make(const std::string& name, tr::GameObject* parent = nullptr, bool shown = true) {
        tr::GameObject* o = world.createObject(name, parent);
        o->setActive(shown);
        return o;
    }
    tr::Text* text(const std::string& name, tr::GameObject* parent) {
        return make(name, parent)->add<tr::Text>();
    }

    // Managers whose own hooks these tests do not exercise sit under a hidden root; their live instances are
    // published by hand.
    void build() {
        world.createObject("Data")->add<DataManager>();

        tr::GameObject* managers = make("Managers", nullptr, false);
        game = make("Game", managers)->add<_GameManager>();
        _GameManager::Instance = game;
        sound = make("Sound", managers)->add<_SoundManager>();
        _SoundManager::Instance = sound;
        path_ = make("Path", managers)->add<PathManager>();
        PathManager::get = path_;
        path_->speed = 1;
        store = make("Store", managers)->add<_StoreManagers>();
        _StoreManagers::instance = store;

        missions = make("Missions")->add<ObjectiveManager>();
        tr::GameObject* toggles = make("MissionToggles", nullptr, false);
        for (size_t i = 0; i < missions->_ObjectiveList.size(); ++i)
            missions->_ListOfObjectives.push_back(make("m" + std::to_string(i), toggles)->add<tr::Toggle>());

        tr::GameObject* ui = make("UI");
        score = make("Score")->add<_ScoreManager>();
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
        inPanel = make("MarkerIn", ui);
        inPanel->setPosition({360, 900, 0});
        outPanel = make("MarkerOut", ui);
        outPanel->setPosition({360, 1500, 0});
        score->_InPanel = inPanel;
        score->_OutPanel = outPanel;
        score->DistancePopUp->gameObject().setPosition(outPanel->position());

        game->x2CoinsBtn = make("x2", ui);
        game->x2CoinsBtn->add<tr::Image>();

        runner = make("Runner");
        runner->setTag("Player");
        pick = runner->add<_Player_PickUps>();
        pick->shieldPrefab = make("ShieldVisual", runner, false);
        pick->_BoosterPrefab = make("BoosterVisual", runner, false);
        pick->magnetObject = make("MagnetVisual", runner);
        pick->_Coin_Picker = make("CoinPicker", runner);
        pick->magnetBar = make("MagnetBar", ui, false);
        pick->handCue = make("HandCue", ui, false);
        pick->fillBarImage = make("PowerBar", ui)->add<tr::Image>();
        pick->fillBarImage->setFillAmount(0);
        pick->fillBarEmpty = "bar_empty";
        pick->fillBarCompleted = "bar_full";
        pick->BarCompleted = make("BarBadge", ui, false)->add<tr::Image>();
        pick->powerUpText = text("PowerUpText", ui);
        pick->powerUpText->gameObject().setActive(false);
        game->player = runner;

        world.frame(kFrame); // Start of every shown component
    }

    // Runs frames of kFrame real seconds until `seconds` have passed.
    void run(double seconds) {
        const int frames = static_cast<int>(std::lround(seconds / kFrame));
        for (int i = 0; i < frames; ++i)
            world.frame(kFrame);
    }

    // A body with this tag, as the trigger handler sees it.
    tr::Collider& item(const std::string& tag) {
        tr::GameObject* o = make(tag + " item");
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

    std::filesystem::path path;
    std::unique_ptr<tr::Prefs> prefs;
    // Outlives the world, which tells it of every collider it destroys; added only by the tests that need
    // real contacts.
    tr::PhysicsSystem physics;
    tr::World world{TILT_SOURCE_DIR "/assets"};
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
