#pragma once
// The run's counters: distance in metres (one per score tick while the runner is shown), coins and score,
// shown on the HUD; the 500 m marker and the new-best notice; distance, coin and score missions; and at game
// over the banking of the run and the lifetime statistics.
//
// Banking. A revived run keeps its counters, so a second game over of the same run would bank all of it
// again. `coinsSinceBanked` and `distanceSinceBanked` count what the run gained since it was last banked
// (coins through Coins_Update, metres through the tick): GameOver adds only those to the balance and to the
// lifetime distance and then sets them to 0, and the flow controller adds `coinsSinceBanked` (read before it
// calls GameOver) to the lifetime coins. Every game over still counts one game played.
#include <string>

#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class DataManager;

class _ScoreManager : public tr::Component {
    TR_COMPONENT(_ScoreManager)

    tr::Ref<tr::Text> ScoreTextHud;
    tr::Ref<tr::Text> CoinsTextHud;
    tr::Ref<tr::Text> mainMenuTextCoins;
    tr::Ref<tr::Text> mainMenuHighScoreText;
    tr::Ref<tr::Text> DistanceTextHud;
    tr::Ref<tr::Text> gameOverCountDownText;
    tr::Ref<tr::Text> total_Coins_Text_MainMenu;
    tr::Ref<tr::Text> scoreText_GO;
    tr::Ref<tr::Text> Distancetext_GO;
    tr::Ref<tr::Text> Coins_Text_GO;
    tr::Ref<tr::Text> gameOver_CountDownPanel_Coins_Text;
    int _DistanceCovered = 0;
    int _MaxScore = 0;
    int _TotalDistanceCovered = 0;
    int _Coins = 0;
    int _TotalCoins = 0;
    int RedDiamonds = 0;
    int _Multiplier = 2;
    int _Score = 0;
    tr::Ref<tr::GameObject> _InPanel;  // where the distance marker shows
    tr::Ref<tr::GameObject> _OutPanel; // where it rests off screen
    tr::Ref<tr::Text> DistancePopUp;
    static inline tr::Ref<_ScoreManager> Instance;
    tr::Ref<tr::Text> Total_Coins;
    tr::Ref<tr::Text> Total_GamesPlayed;
    tr::Ref<tr::Text> TotalDistanceCovered;
    tr::Ref<tr::Text> HighestScoreText;
    tr::Ref<tr::Text> BestDistanceText;
    tr::Ref<tr::Text> highestCoinsText;
    int LifeTimeCoins = 0;
    int LifeTimeGamesPlayed = 0;
    int LifeTimeDistance = 0;
    int BestDistance = 0;
    int BestCoins = 0;
    bool showMaxScorePopUp = true;
    tr::Ref<tr::Text> BestScoreText;
    tr::Ref<tr::Text> HighScoreGO;
    // What the run gained since it was last banked (see the header comment).
    int coinsSinceBanked = 0;
    int distanceSinceBanked = 0;

    static constexpr double tickSeconds = 0.15;
    static constexpr int markerEvery = 500;
    static constexpr float markerMoveSeconds = 0.5f;
    static constexpr double markerHoldSeconds = 1.5;
    static constexpr double bestNoticeSeconds = 1.5;

    void Awake() override;
    void Start() override;

    // A new run's counting: coins and distance 0, the tick started (first tick at once).
    void ResetScore();
    // (Re)starts the score tick, first tick at once, then every 0.15 s of game time, without touching the
    // counters; an existing schedule is replaced. The revive uses it.
    void StartScoreTick();
    void Coins_Update(int value);
    // Ends the run's counting and banks what it gained since it was last banked.
    void GameOver();
    void CoinsShow();
    void TotalCoinsUpdate(int value);
    void StoreCoinsShow();
    void UpdateRedDiamonds();
    // The score tick; run as a repeating delayed call.
    void Score_Update();
    void ResetPopUp();
    void SetActiveFalse();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(ScoreTextHud));
        v(TR_MEMBER(CoinsTextHud));
        v(TR_MEMBER(mainMenuTextCoins));
        v(TR_MEMBER(mainMenuHighScoreText));
        v(TR_MEMBER(DistanceTextHud));
        v(TR_MEMBER(gameOverCountDownText));
        v(TR_MEMBER(total_Coins_Text_MainMenu));
        v(TR_MEMBER(scoreText_GO));
        v(TR_MEMBER(Distancetext_GO));
        v(TR_MEMBER(Coins_Text_GO));
        v(TR_MEMBER(gameOver_CountDownPanel_Coins_Text));
        v(TR_MEMBER(_DistanceCovered));
        v(TR_MEMBER(_MaxScore));
        v(TR_MEMBER(_TotalDistanceCovered));
        v(TR_MEMBER(_Coins));
        v(TR_MEMBER(_TotalCoins));
        v(TR_MEMBER(RedDiamonds));
        v(TR_MEMBER(_Multiplier));
        v(TR_MEMBER(_Score));
        v(TR_MEMBER(_InPanel));
        v(TR_MEMBER(_OutPanel));
        v(TR_MEMBER(DistancePopUp));
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(Total_Coins));
        v(TR_MEMBER(Total_GamesPlayed));
        v(TR_MEMBER(TotalDistanceCovered));
        v(TR_MEMBER(HighestScoreText));
        v(TR_MEMBER(BestDistanceText));
        v(TR_MEMBER(highestCoinsText));
        v(TR_MEMBER(LifeTimeCoins));
        v(TR_MEMBER(LifeTimeGamesPlayed));
        v(TR_MEMBER(LifeTimeDistance));
        v(TR_MEMBER(BestDistance));
        v(TR_MEMBER(BestCoins));
        v(TR_MEMBER(showMaxScorePopUp));
        v(TR_MEMBER(BestScoreText));
        v(TR_MEMBER(HighScoreGO));
        v(TR_MEMBER(coinsSinceBanked));
        v(TR_MEMBER(distanceSinceBanked));
        v(TR_MEMBER(ResetScore));
        v(TR_MEMBER(StartScoreTick));
        v(TR_MEMBER(Coins_Update));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(CoinsShow));
        v(TR_MEMBER(TotalCoinsUpdate));
        v(TR_MEMBER(StoreCoinsShow));
        v(TR_MEMBER(UpdateRedDiamonds));
        v(TR_MEMBER(Score_Update));
        v(TR_MEMBER(ResetPopUp));
        v(TR_MEMBER(SetActiveFalse));
    }

  private:
    // The progress store's wrapper, or nullptr (logged once) when the scene has none.
    DataManager* progress();
    void loadStatistics();
    void saveStatistics();
    void refreshStatistics();

    bool warnedNoProgress_ = false;
};
