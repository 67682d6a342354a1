// The curvature timetable and the bend it drives.
#include "game/flow/_GameManager.h"
#include "game/world/PathTurn.h"
#include "world_fixture.h"

namespace {

// Connects a runner, a bender and the timetable component, which finds the bender without being
// given it. Tests advance the game clock to just before and just after an entry, then read the
// direction and the bend.
class WorldTurnTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        flow = hiddenManager(_GameManager::Instance);
        runner = world->createObject("Runner");
        flow->player = runner;
        bender = world->createObject("Bend")->add<tr::WorldBender>();
        turn = world->createObject("Turn")->add<PathTurn>();
        frame();
    }
    float bend() const { return bender->sidewaysBend; }
    // Runs until `seconds` of game time have passed since the scene started.
    void runUntil(double seconds) {
        // The small margin keeps rounding in the summed frame times from adding one frame too
        // many.
        while (world->time.gameTime + 1e-9 < seconds)
            frame();
    }

    _GameManager* flow = nullptr;
    tr::GameObject* runner = nullptr;
    tr::WorldBender* bender = nullptr;
    PathTurn* turn = nullptr;
};

// Entries are 10 s apart and start at 30 s: Center, Left at 40, LeftToCenter at 50, Right at 60,
// RightToCenter at 70 and Center again at 80. The bend changes by 1 per second, or 0.02 per frame,
// so a limit of 8 is reached about 8 s after the entry at 40.
TEST_F(WorldTurnTest, TimetableBendsLeftBackRightAndBackInFiftySecondCycles) {
    EXPECT_EQ(turn->bendRig.get(), bender);
    runUntil(29.9);
    EXPECT_EQ(turn->current, 0);
    runUntil(30.1);
    EXPECT_EQ(turn->current, 1);
    EXPECT_EQ(turn->currentDirection, Direction::Center);
    runUntil(39.9);
    EXPECT_FLOAT_EQ(bend(), 0.0f);
    runUntil(40.1);
    EXPECT_EQ(turn->currentDirection, Direction::Left);
    runUntil(47.9);
    EXPECT_LT(bend(), 8.0f);
    runUntil(49.9);
    // Tested before the step: it ends just above the limit and stays there.
    EXPECT_GT(bend(), 8.0f);
    EXPECT_LT(bend(), 8.0f + 0.021f);
    runUntil(50.1);
    EXPECT_EQ(turn->currentDirection, Direction::LeftToCenter);
    runUntil(59.9);
    // On the way back the test also comes before the step, so the bend ends up to one step of 0.02
    // beyond zero.
    EXPECT_LT(bend(), 0.0f);
    EXPECT_GT(bend(), -0.021f);
    runUntil(60.1);
    EXPECT_EQ(turn->currentDirection, Direction::Right);
    runUntil(69.9);
    EXPECT_LT(bend(), -8.0f);
    runUntil(70.1);
    EXPECT_EQ(turn->currentDirection, Direction::RightToCenter);
    runUntil(79.9);
    EXPECT_GT(bend(), 0.0f);
    EXPECT_LT(bend(), 0.021f);
    runUntil(80.1);
    EXPECT_EQ(turn->currentDirection, Direction::Center);
    // The index returns to 1 and not to 0, so the initial wait of 30 s happens only once.
    EXPECT_EQ(turn->current, 1);
    runUntil(90.1);
    EXPECT_EQ(turn->currentDirection, Direction::Left);
}

TEST_F(WorldTurnTest, NoBendWhileTheRunnerIsHiddenThoughTheTimetableGoesOn) {
    runner->setActive(false);
    runUntil(45.0);
    EXPECT_EQ(turn->currentDirection, Direction::Left);
    EXPECT_FLOAT_EQ(bend(), 0.0f);
    runner->setActive(true);
    run(1.0);
    // Only the second after showing counts. The 5 s spent hidden since the Left entry are not made
    // up for.
    EXPECT_NEAR(bend(), 1.0f, 0.021f);
}

TEST_F(WorldTurnTest, ResetStraightensAtOnceUntilTheNextEntry) {
    runUntil(44.0);
    ASSERT_GT(bend(), 3.0f);
    turn->PathTurnReset();
    EXPECT_FLOAT_EQ(bend(), 0.0f);
    EXPECT_EQ(turn->currentDirection, Direction::Center);
    runUntil(49.9);
    EXPECT_FLOAT_EQ(bend(), 0.0f);
    // The reset leaves the place in the timetable alone, so the entry at 50 s still comes on time.
    EXPECT_EQ(turn->current, 2);
}

// Each direction moves the bend only while it is on the side it starts from: Left stops above 8,
// and LeftToCenter does nothing below zero. Center never moves it, even from 4. The nine cases
// take about 9 s, so the first entry at 30 s cannot change the direction set here.
TEST_F(WorldTurnTest, EachDirectionStepsOnlyFromItsOwnSide) {
    struct Step {
        Direction direction;
        float from;
        float after; // one second later
    };
    const Step cases[] = {
        {Direction::Left, 0.0f, 1.0f},
        {Direction::Left, 8.5f, 8.5f},
        {Direction::Right, 0.0f, -1.0f},
        {Direction::Right, -8.5f, -8.5f},
        {Direction::LeftToCenter, 3.0f, 2.0f},
        {Direction::LeftToCenter, -0.5f, -0.5f},
        {Direction::RightToCenter, -3.0f, -2.0f},
        {Direction::RightToCenter, 0.5f, 0.5f},
        {Direction::Center, 4.0f, 4.0f},
    };
    for (const Step& c : cases) {
        turn->currentDirection = c.direction;
        bender->sidewaysBend = c.from;
        run(1.0);
        EXPECT_NEAR(bend(), c.after, 1e-4) << static_cast<int>(c.direction) << " from " << c.from;
    }
}

} // namespace
