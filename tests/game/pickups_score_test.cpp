// The run's distance, coins and score, the 500 m marker, the new-best notice, missions, and the banking of a
// run at game over.
#include "tests/game/pickups_test_world.h"

namespace {

using pickups_test::kFrame;
using pickups_test::PickUpsWorld;

// Drives the score manager with ticks and coin pick-ups and checks the distance, score, mission
// reports, notices and stored totals that come out. Time moves in two ways: run() plays frames, so
// the tick scheduled by ResetScore or StartScoreTick fires every 0.15 s, while tickTo jumps to a
// chosen mark and calls Score_Update itself. The score is 4 per metre plus 200 per coin, and a
// finished run reaches the preferences through GameOver. The last case builds its own store and
// world, because its values must be stored before the component's first frame.
class PickUpsScore : public PickUpsWorld {
  protected:
    // One tick from `metres - 1`, with the runner shown.
    void tickTo(int metres) {
        // The tick adds the last metre itself, so tickTo(500) sets 499 and lands on exactly 500.
        // The metres jumped over raise none of their markers or missions.
        score->_DistanceCovered = metres - 1;
        score->Score_Update();
    }
    DataManager& data() { return *DataManager::data; }
};

TEST_F(PickUpsScore, DistanceGrowsOneMetrePerTickWhileTheRunnerIsShown) {
    path_->speed = 3; // the rate does not depend on the path speed
    score->ResetScore();
    // The first tick comes at once and not after a delay, so 1.5 s at 0.15 s per tick gives 11
    // metres, not 10.
    run(1.5); // ticks at 0, 0.15, ..., 1.5
    EXPECT_EQ(score->_DistanceCovered, 11);
    EXPECT_EQ(score->DistanceTextHud->text, "11 m");
    runner->setActive(false);
    run(1.5);
    EXPECT_EQ(score->_DistanceCovered, 11);
    runner->setActive(true);
    score->StartScoreTick(); // the revive's restart replaces the schedule: still one metre per tick
    // If a call added a schedule instead of replacing the old one, the next 1.5 s would count more
    // than 11 metres and the total would pass 22.
    score->StartScoreTick();
    run(1.5);
    EXPECT_EQ(score->_DistanceCovered, 22);
}

TEST_F(PickUpsScore, ResetScoreStartsANewRunsCounting) {
    score->ResetScore();
    score->Coins_Update(7);
    run(0.5);
    score->ResetScore();
    EXPECT_EQ(score->_Coins, 0);
    EXPECT_EQ(score->_DistanceCovered, 0);
    EXPECT_EQ(score->CoinsTextHud->text, "0");
    EXPECT_EQ(score->ScoreTextHud->text, "0");
    EXPECT_EQ(score->DistanceTextHud->text, "0 m");
    EXPECT_TRUE(score->showMaxScorePopUp);
}

TEST_F(PickUpsScore, AThousandMetresAndTwentyFiveCoinsScore9000) {
    score->Coins_Update(25);
    tickTo(1000);
    EXPECT_EQ(score->_Score, 9000);
    EXPECT_EQ(score->ScoreTextHud->text, "9000");
    EXPECT_EQ(score->DistanceTextHud->text, "1000 m");
}

TEST_F(PickUpsScore, TheMarkerShowsEvery500MetresAndDistanceMissionsOnlyAtTheirMarks) {
    struct Case {
        int metres;
        bool marker;
        bool mission;
    };
    // Multiples of 500 show the marker, but of those listed only 500, 1000, 2000, 3000 and 4000
    // are distance missions, so 1500, 2500 and 4500 must show text without a report.
    const Case cases[] = {{499, false, false}, {500, true, true},   {501, false, false}, {1000, true, true},
                          {1500, true, false}, {2000, true, true},  {2500, true, false}, {3000, true, true},
                          {4000, true, true},  {4500, true, false}, {1999, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        clearMissions();
        score->DistancePopUp->text.clear();
        tickTo(c.metres);
        EXPECT_EQ(score->DistancePopUp->text, c.marker ? std::to_string(c.metres) + " m" : "");
        EXPECT_EQ(reported(c.metres, "Distance"), c.mission);
        EXPECT_EQ(reportCount(), c.mission ? 1 : 0);
        run(2.5); // the marker goes in and out again; no tick runs
    }
}

TEST_F(PickUpsScore, TheMarkerMovesInThenOutAgain) {
    tr::GameObject& marker = score->DistancePopUp->gameObject();
    tickTo(500);
    // The checks fall 0.56 s, 1.46 s and 2.16 s after the tick. The first two must find the marker
    // at rest inside, the last one back outside; a change to the hold or to either move has to
    // keep these times on the right sides.
    run(0.56);
    EXPECT_EQ(marker.position(), inPanel->position());
    run(0.9);
    EXPECT_EQ(marker.position(), inPanel->position()) << "held for 1.5 s after the tick";
    run(0.7);
    EXPECT_EQ(marker.position(), outPanel->position());
}

TEST_F(PickUpsScore, ScoreMissionsReportInsideTheirWindowsOnly) {
    struct Case {
        int score;
        int mission; // 0: none
    };
    // Scores are 4 per metre here (no coins), so every case is a multiple of 4.
    const Case cases[] = {{25000, 0},  {25004, 25000},   {25552, 25000},   {25556, 0},
                          {50000, 0},  {50004, 50000},   {55552, 50000},   {55556, 0},
                          {100000, 0}, {100004, 100000}, {111108, 100000}, {111112, 0},
                          {200000, 0}, {200004, 200000}, {222220, 200000}, {222224, 0},
                          {400000, 0}, {400004, 400000}, {800000, 400000}};
    // Each window leaves out its lower bound: 25000 reports nothing, and 25004, one metre more,
    // reports the 25000 mission. That window closes between 25552 and 25556, and scores from there
    // up to 50000 report nothing. The last window is still open at 800000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        clearMissions();
        // 25004 needs 6251 m. These distances lie beyond 4000 m, the last distance mission, so
        // even 12500 m, which is on a 500 m mark, adds no report of its own to the count.
        tickTo(c.score / 4);
        ASSERT_EQ(score->_Score, c.score);
        EXPECT_EQ(reportCount(), c.mission ? 1 : 0);
        if (c.mission) {
            EXPECT_TRUE(reported(c.mission, "Points"));
        }
    }
}

TEST_F(PickUpsScore, CoinMissionsReportInsideTheirWindowsOnly) {
    struct Case {
        int from;
        int add;
        int mission; // 0: none
    };
    // Unlike the score windows, these include their lower bound: 99 + 1 = 100 reports and so does
    // 199, but 200 does not. One large step can jump a window (0 + 200) or land inside one (950 +
    // 100 = 1050 reports 1000). Adding 0 at 1599 still reports, so the total counts and not the
    // change.
    const Case cases[] = {
        {0, 99, 0},   {99, 1, 100},     {0, 199, 100},    {0, 200, 0},     {0, 500, 500},     {0, 599, 500},
        {0, 600, 0},  {950, 100, 1000}, {1000, 99, 1000}, {1099, 1, 0},    {1450, 100, 1500}, {1599, 0, 1500},
        {1600, 0, 0}, {2000, 99, 2000}, {2100, 0, 0},     {2499, 1, 2500}, {9000, 1, 2500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " + " << c.add);
        score->_Coins = c.from;
        clearMissions();
        score->Coins_Update(c.add);
        EXPECT_EQ(score->CoinsTextHud->text, std::to_string(c.from + c.add));
        EXPECT_EQ(reportCount(), c.mission ? 1 : 0);
        if (c.mission) {
            EXPECT_TRUE(reported(c.mission, "Coins"));
        }
    }
}

TEST_F(PickUpsScore, ACoconutBonusReportsTheWindowItLandsIn) {
    score->ResetScore();
    // Must follow ResetScore, which zeroes the coins. With the count at 5 the next coconut pays
    // 100, so 950 becomes 1050: it skips 1000 itself but still lies in the 1000 to 1099 window.
    score->_Coins = 950;
    pick->coconutCount = 5;
    collect("coconut");
    EXPECT_EQ(score->_Coins, 1050);
    EXPECT_TRUE(reported(1000, "Coins"));
}

TEST_F(PickUpsScore, TheNewBestNoticeNeverShowsOnAFreshInstallsFirstRun) {
    score->ResetScore();
    for (int m = 1; m <= 3; ++m) {
        tickTo(m);
        EXPECT_FALSE(score->BestScoreText->gameObject().activeSelf());
    }
    EXPECT_EQ(score->_MaxScore, 12);
}

TEST_F(PickUpsScore, TheNewBestNoticeShowsOncePerRunFromTheSecondRunOn) {
    // GameOver stores the same FTP value, so this stands for an earlier finished run. The best of
    // 100 equals 25 m * 4: the first tick only ties it, and the one at 26 m, with 104, beats it.
    prefs->setInt("FTP", 1);
    score->_MaxScore = 100;
    score->ResetScore();
    score->cancelInvoke("Score_Update"); // only tickTo counts here
    tickTo(25);                          // 100: not above the best
    EXPECT_FALSE(score->BestScoreText->gameObject().activeSelf());
    tickTo(26);
    EXPECT_TRUE(score->BestScoreText->gameObject().activeSelf());
    // The notice is still up after 1.44 s and gone by 1.54 s. Its flag then stays false until
    // ResetScore, so 40 m (160) raises the best without showing it again.
    run(1.44);
    EXPECT_TRUE(score->BestScoreText->gameObject().activeSelf());
    run(0.1);
    EXPECT_FALSE(score->BestScoreText->gameObject().activeSelf());
    EXPECT_FALSE(score->showMaxScorePopUp);
    tickTo(40);
    EXPECT_FALSE(score->BestScoreText->gameObject().activeSelf()) << "at most once per run";
    EXPECT_EQ(score->_MaxScore, 160);

    score->ResetScore();
    score->cancelInvoke("Score_Update");
    tickTo(41);
    EXPECT_TRUE(score->BestScoreText->gameObject().activeSelf()) << "the next run may show it again";
}

TEST_F(PickUpsScore, GameOverBanksTheRunAndSavesTheStatistics) {
    prefs->setInt("TotalCoins", 40);
    score->ResetScore();
    score->Coins_Update(25);
    run(1.5); // 11 m
    score->GameOver();
    // 44 + 5000 = 5044. The key BestDistance holds this best score, while the best distance in
    // metres goes under BD.
    const int best = 4 * 11 + 200 * 25;
    EXPECT_EQ(score->_Score, best);
    EXPECT_EQ(prefs->getInt("TotalCoins"), 65);
    EXPECT_EQ(prefs->getInt("TotalDistance"), 11);
    EXPECT_EQ(prefs->getInt("GP"), 1);
    EXPECT_EQ(prefs->getInt("FTP"), 1);
    EXPECT_EQ(prefs->getInt("BestDistance"), best);
    EXPECT_EQ(prefs->getInt("BD"), 11);
    EXPECT_EQ(prefs->getInt("HCs"), 25);
    EXPECT_EQ(score->scoreText_GO->text, std::to_string(best));
    EXPECT_EQ(score->HighScoreGO->text, std::to_string(best));
    EXPECT_EQ(score->Distancetext_GO->text, "11 m");
    EXPECT_EQ(score->Coins_Text_GO->text, "25");
    EXPECT_EQ(score->Total_GamesPlayed->text, "1");
    EXPECT_EQ(score->TotalDistanceCovered->text, "11 m");
    EXPECT_EQ(score->BestDistanceText->text, "11 m");
    EXPECT_TRUE(game->x2CoinsBtn->get<tr::Image>()->enabled());

    run(1.0);
    EXPECT_EQ(score->_DistanceCovered, 11) << "the tick stopped";
}

TEST_F(PickUpsScore, ARunWithoutCoinsDisablesTheDoubleCoinsButton) {
    tr::LogCapture log;
    score->ResetScore();
    score->GameOver();
    EXPECT_FALSE(game->x2CoinsBtn->get<tr::Image>()->enabled());
    EXPECT_TRUE(log.contains("it is zero x2"));
}

// The fault: a revived run was banked again in full at its next game over.
TEST_F(PickUpsScore, ARevivedRunBanksOnlyWhatItGainedSinceItsLastGameOver) {
    score->ResetScore();
    score->Coins_Update(30);
    run(1.5); // 11 m
    EXPECT_EQ(score->coinsSinceBanked, 30);
    score->GameOver();
    EXPECT_EQ(prefs->getInt("TotalCoins"), 30);
    EXPECT_EQ(prefs->getInt("TotalDistance"), 11);
    EXPECT_EQ(score->coinsSinceBanked, 0);

    // Doubling takes _Coins to 60 but leaves coinsSinceBanked at 0, so the second game over adds
    // only the 5 new coins: 30 + 5 = 35, while the run itself shows 65. Distance works alike: of
    // the 22 m, 11 are already banked, so the total becomes 22 and not 33.
    score->_Coins *= 2;      // a doubling after the game over is banked by the reward, not here
    score->StartScoreTick(); // the revive
    score->Coins_Update(5);
    run(1.5);
    EXPECT_EQ(score->_DistanceCovered, 22);
    score->GameOver();
    EXPECT_EQ(prefs->getInt("TotalCoins"), 35);
    EXPECT_EQ(prefs->getInt("TotalDistance"), 22);
    EXPECT_EQ(score->_TotalDistanceCovered, 22);
    EXPECT_EQ(prefs->getInt("GP"), 2) << "each game over still counts a game";
    EXPECT_EQ(score->Coins_Text_GO->text, "65");
}

TEST_F(PickUpsScore, ARunLeftThroughThePauseMenuStoresNothing) {
    score->ResetScore();
    score->Coins_Update(12);
    run(1.5);
    score->ResetScore(); // the next run from the menu
    run(0.1);
    for (const char* key : {"TotalCoins", "TotalDistance", "GP", "BD", "HCs", "FTP", "BestDistance"})
        EXPECT_FALSE(prefs->hasKey(key)) << key;
    EXPECT_EQ(score->BestCoins, 12) << "what the run raised stays in memory";
}

TEST_F(PickUpsScore, TheMenuTextsShowTheStoredBalanceAndBest) {
    prefs->setInt("TotalCoins", 321);
    prefs->setInt("BestDistance", 9000);
    prefs->setInt("LTC", 77);
    score->CoinsShow();
    EXPECT_EQ(score->mainMenuTextCoins->text, "321");
    EXPECT_EQ(score->total_Coins_Text_MainMenu->text, "321");
    EXPECT_EQ(score->mainMenuHighScoreText->text, "9000");
    EXPECT_EQ(score->LifeTimeCoins, 77);
    // Puts the given number in the text only; the stored balance is still 321, and StoreCoinsShow
    // reads it back in.
    score->TotalCoinsUpdate(5);
    EXPECT_EQ(score->total_Coins_Text_MainMenu->text, "5");
    score->StoreCoinsShow();
    EXPECT_EQ(score->total_Coins_Text_MainMenu->text, "321");
}

TEST(PickUpsScoreStart, TheFirstFrameLoadsTheStoredValuesAndStatistics) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tiltrun-pickups-start-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    {
        auto prefs = tr::Prefs::open(path.string());
        tr::Prefs::setCurrent(prefs.get());
        // The values all differ, so one loaded from the wrong key shows up. Mind the pairing:
        // BestDistance fills _MaxScore, and BD fills BestDistance.
        const std::pair<const char*, int> stored[] = {{"TotalCoins", 500},
                                                      {"BestDistance", 4000},
                                                      {"RedDiamonds", 3},
                                                      {"LTC", 900},
                                                      {"TotalDistance", 1234},
                                                      {"GP", 6},
                                                      {"BD", 800},
                                                      {"HCs", 70}};
        for (auto [key, value] : stored)
            prefs->setInt(key, value);
        tr::World world{TILT_SOURCE_DIR "/assets"};
        world.createObject("Data")->add<DataManager>();
        tr::GameObject* holder = world.createObject("Score");
        auto* s = holder->add<_ScoreManager>();
        s->total_Coins_Text_MainMenu = world.createObject("T", holder)->add<tr::Text>();
        s->BestScoreText = world.createObject("B", holder)->add<tr::Text>();
        s->Total_GamesPlayed = world.createObject("G", holder)->add<tr::Text>();
        s->highestCoinsText = world.createObject("H", holder)->add<tr::Text>();
        EXPECT_EQ(_ScoreManager::Instance.get(), s) << "published at creation";
        world.frame(kFrame);
        EXPECT_EQ(s->_TotalCoins, 500);
        EXPECT_EQ(s->_MaxScore, 4000);
        EXPECT_EQ(s->RedDiamonds, 3);
        EXPECT_EQ(s->LifeTimeCoins, 900);
        EXPECT_EQ(s->LifeTimeDistance, 1234);
        EXPECT_EQ(s->LifeTimeGamesPlayed, 6);
        EXPECT_EQ(s->BestDistance, 800);
        EXPECT_EQ(s->BestCoins, 70);
        EXPECT_EQ(s->total_Coins_Text_MainMenu->text, "500");
        EXPECT_EQ(s->Total_GamesPlayed->text, "6");
        EXPECT_EQ(s->highestCoinsText->text, "70");
        EXPECT_FALSE(s->BestScoreText->gameObject().activeSelf());
        // The current store is a plain pointer to what prefs owns, so it is cleared before prefs
        // goes out of scope and would leave it dangling.
        tr::Prefs::setCurrent(nullptr);
    }
    tr::reflection::resetClassWideValues();
    // SQLite can leave a write-ahead log and a shared-memory file beside the database; removing a
    // name that does not exist is no error.
    for (auto suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
}

} // namespace
