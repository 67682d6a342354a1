/*
 * Turns the repeating score tick and coin pick-ups into the run's distance, coins and score, and
 * carries the result into the progress store. Start loads the stored bests, ResetScore begins a
 * run, Score_Update advances it and recomputes the score from distance and coins, and GameOver
 * stops the tick and banks the gains. Bests rise in memory during the run and reach the store only
 * at GameOver, so the statistics must be loaded before the first run.
 */
#include "game/pickups/_ScoreManager.h"

#include <algorithm>
#include <string>

#include "game/flow/_GameManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "platform/core/log.h"
#include "platform/services/tween.h"
#include "platform/core/world.h"

namespace {

void write(const tr::Ref<tr::Text>& text, int value) {
    if (text) text->text = std::to_string(value);
}

void writeMetres(const tr::Ref<tr::Text>& text, int metres) {
    if (text) text->text = std::to_string(metres) + " m";
}

void show(const tr::Ref<tr::Text>& text, bool on) {
    if (text) text->gameObject().setActive(on);
}

// An exact match is enough because the tick raises the distance by one at a time, so no listed
// value is stepped over.
bool isDistanceMission(int metres) {
    return metres == 500 || metres == 1000 || metres == 2000 || metres == 3000 || metres == 4000;
}

// The score mission a score falls in, or 0 between the windows.
int scoreMission(int score) {
    // Both bounds are inclusive and a window opens one point past its round number: 25000 gives 0,
    // 25001 gives 25000. The last window has no upper end.
    if (score >= 25001 && score <= 25554) return 25000;
    if (score >= 50001 && score <= 55554) return 50000;
    if (score >= 100001 && score <= 111110) return 100000;
    if (score >= 200001 && score <= 222221) return 200000;
    if (score >= 400001) return 400000;
    return 0;
}

// The coin mission a coin count falls in (each window is 100 wide), or 0.
int coinMission(int coins) {
    // The width absorbs a bonus of 100 coins: a count of 99 jumps to 199, which still lies in the
    // first window. Inside a window every further coin returns the same mission again.
    if (coins >= 100 && coins <= 199) return 100;
    if (coins >= 500 && coins <= 599) return 500;
    if (coins >= 1000 && coins <= 1099) return 1000;
    if (coins >= 1500 && coins <= 1599) return 1500;
    if (coins >= 2000 && coins <= 2099) return 2000;
    if (coins >= 2500) return 2500;
    return 0;
}

// Does nothing when the scene has no ObjectiveManager. Callers may report the same mission
// repeatedly, since a score or coin count can stay in its window over several updates.
void report(int key, const char* category) {
    if (auto* missions = ObjectiveManager::Instance.get()) missions->UpdateObjective(key, category);
}

} // namespace

// Callers must handle nullptr. The flag keeps the error to one line, although Score_Update can ask
// again on tick after tick.
DataManager* _ScoreManager::progress() {
    DataManager* data = DataManager::data.get();
    if (!data && !warnedNoProgress_) {
        warnedNoProgress_ = true;
        tr::log::error("_ScoreManager: the scene has no DataManager, so the balance, the best score and the "
                       "statistics are neither read nor stored.");
    }
    return data;
}

void _ScoreManager::Awake() {
    Instance = this;
}

void _ScoreManager::Start() {
    const DataManager* data = progress();
    if (data) {
        _TotalCoins = data->TotalCoins();
        // Has to be read before loadStatistics below, whose refresh writes _MaxScore to the
        // statistics text.
        _MaxScore = data->BestScore();
        RedDiamonds = data->RedDiamonds();
    }
    write(total_Coins_Text_MainMenu, _TotalCoins);
    show(BestScoreText, false);
    loadStatistics();
}

void _ScoreManager::ResetScore() {
    _Coins = 0;
    _DistanceCovered = 0;
    coinsSinceBanked = 0;
    distanceSinceBanked = 0;
    StartScoreTick();
    showMaxScorePopUp = true;
    write(CoinsTextHud, _Coins);
    // Written as a literal because _Score still holds the previous run's value until the next
    // counted tick recomputes it.
    if (ScoreTextHud) ScoreTextHud->text = "0";
    // The distance starts again on the HUD too: a retry's countdown would otherwise show the last run's
    // metres beside a score and coins of 0.
    writeMetres(DistanceTextHud, _DistanceCovered);
}

void _ScoreManager::StartScoreTick() {
    cancelInvoke("Score_Update"); // two schedules never run side by side
    invokeRepeating("Score_Update", 0.0, tickSeconds);
}

void _ScoreManager::Score_Update() {
    _GameManager* game = _GameManager::Instance.get();
    // While the runner is hidden the schedule keeps firing but nothing is counted, so counting
    // goes on by itself once the runner is shown again.
    if (!game || !game->player || !game->player->activeInHierarchy()) return;

    const int d = ++_DistanceCovered;
    ++distanceSinceBanked;
    if (d % markerEvery == 0 && DistancePopUp) {
        writeMetres(DistancePopUp, d);
        if (_InPanel) tr::tween::moveTo(DistancePopUp->gameObject(), _InPanel->position(), markerMoveSeconds);
        // The hold is counted from the start of the move in, so of the 1.5 s the marker spends 0.5
        // s arriving and about 1 s in place.
        invoke("ResetPopUp", markerHoldSeconds);
    }
    if (isDistanceMission(d)) report(d, "Distance");
    writeMetres(DistanceTextHud, d);

    // The multiplier acts twice on distance and once on coins. With 2, a metre is worth 4 points
    // and a coin 200: 100 m and 5 coins give (200 + 500) * 2 = 1400.
    _Score = (_Multiplier * d + 100 * _Coins) * _Multiplier;
    const int s = _Score;
    if (const int mission = scoreMission(s)) report(mission, "Points");

    if (s > _MaxScore) {
        _MaxScore = s;
        // No notice on the first run of an install: every score beats the empty best.
        const DataManager* data = progress();
        if (data && data->FirstTimePlay() == 1) {
            // The flag stays set until SetActiveFalse runs, so the notice appears once per run
            // even though the best may keep rising on later ticks.
            if (showMaxScorePopUp) {
                show(BestScoreText, true);
                invoke("SetActiveFalse", bestNoticeSeconds);
            }
        } else {
            show(BestScoreText, false);
        }
    }
    BestDistance = std::max(BestDistance, d);
    BestCoins = std::max(BestCoins, _Coins);
    write(ScoreTextHud, _Score);
}

void _ScoreManager::ResetPopUp() {
    if (DistancePopUp && _OutPanel)
        tr::tween::moveTo(DistancePopUp->gameObject(), _OutPanel->position(), markerMoveSeconds);
}

// Hides the notice and bars it for the rest of the run; ResetScore allows it again.
void _ScoreManager::SetActiveFalse() {
    show(BestScoreText, false);
    showMaxScorePopUp = false;
}

// Raises the run total and the unbanked gain together. The score is left to the next tick, which
// reads _Coins.
void _ScoreManager::Coins_Update(int value) {
    _Coins += value;
    coinsSinceBanked += value;
    write(CoinsTextHud, _Coins);
    if (const int mission = coinMission(_Coins)) report(mission, "Coins");
}

void _ScoreManager::GameOver() {
    DataManager* data = progress();
    const int d = _DistanceCovered;
    cancelInvoke("Score_Update");
    // Adds to the balance as stored now, not to the _TotalCoins read at Start, so changes made to
    // the store since then are kept. For a run banked at 40 coins, revived and ended at 55, this
    // second call adds 15.
    if (data) data->setTotalCoins(data->TotalCoins() + coinsSinceBanked);
    _TotalDistanceCovered += distanceSinceBanked;
    write(HighScoreGO, _MaxScore);
    write(scoreText_GO, _Score);
    writeMetres(Distancetext_GO, d);
    write(Coins_Text_GO, _Coins);
    show(BestScoreText, false);
    // Must precede saveStatistics, which stores this total, and the reset of distanceSinceBanked
    // below.
    LifeTimeDistance += distanceSinceBanked;
    if (data) {
        // From here on a new best may show its notice; until the first game over Score_Update
        // keeps it hidden.
        data->setFirstTimePlay(1);
        data->setBestScore(_MaxScore);
    }
    saveStatistics();
    coinsSinceBanked = 0;
    distanceSinceBanked = 0;

    if (_GameManager* game = _GameManager::Instance.get(); game && game->x2CoinsBtn) {
        tr::Image* image = game->x2CoinsBtn->get<tr::Image>();
        // Looks at the whole run's coins, not at the part just banked, so it does not matter that
        // coinsSinceBanked is already 0.
        if (_Coins <= 0) {
            if (image) image->setEnabled(false);
            tr::log::debug("it is zero " + game->x2CoinsBtn->name());
        } else if (image) {
            image->setEnabled(true);
        }
    }
}

void _ScoreManager::CoinsShow() {
    const DataManager* data = progress();
    if (!data) return;
    LifeTimeCoins = data->LifeTimeCoins();
    const int balance = data->TotalCoins();
    write(mainMenuTextCoins, balance);
    write(total_Coins_Text_MainMenu, balance);
    write(mainMenuHighScoreText, data->BestScore());
}

// Changes the displayed balance only; the stored one is untouched.
void _ScoreManager::TotalCoinsUpdate(int value) {
    write(total_Coins_Text_MainMenu, value);
}

void _ScoreManager::StoreCoinsShow() {
    if (const DataManager* data = progress()) TotalCoinsUpdate(data->TotalCoins());
}

void _ScoreManager::UpdateRedDiamonds() {
    ++RedDiamonds;
}

// Without a progress store the fields keep their current values, and the texts are still written
// from them.
void _ScoreManager::loadStatistics() {
    if (const DataManager* data = progress()) {
        LifeTimeCoins = data->LifeTimeCoins();
        LifeTimeDistance = data->TotalDistance();
        LifeTimeGamesPlayed = data->GamesPlayed();
        BestDistance = data->BestDistance();
        BestCoins = data->HighestCoins();
    }
    refreshStatistics();
}

// Each call counts one more game played, so it belongs in GameOver and nowhere that merely
// refreshes the display.
void _ScoreManager::saveStatistics() {
    ++LifeTimeGamesPlayed;
    if (DataManager* data = progress()) {
        data->setTotalDistance(LifeTimeDistance);
        data->setGamesPlayed(LifeTimeGamesPlayed);
        data->setBestDistance(BestDistance);
        data->setHighestCoins(BestCoins);
    }
    refreshStatistics();
}

// Shows the fields in memory, not the store, so they must be loaded or updated first.
void _ScoreManager::refreshStatistics() {
    writeMetres(TotalDistanceCovered, LifeTimeDistance);
    write(Total_GamesPlayed, LifeTimeGamesPlayed);
    write(Total_Coins, LifeTimeCoins);
    write(HighestScoreText, _MaxScore);
    writeMetres(BestDistanceText, BestDistance);
    write(highestCoinsText, BestCoins);
}

TR_REGISTER(_ScoreManager)
