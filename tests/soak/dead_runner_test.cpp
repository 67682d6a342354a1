// Faults the soak found, kept as tests of their own.
//
// A hazard reaching a runner that is already dead (a lethal volume and a fire in the same physics step; the
// soak's seed 1 met it in run 57) ended the game a second time: a second game played was counted and the
// revive offer started over.
#include "tests/game/pickups_test_world.h"

#include "game/progress/keys.h"

namespace {

using pickups_test::PickUpsWorld;

class DeadRunner : public PickUpsWorld {
  protected:
    void SetUp() override {
        PickUpsWorld::SetUp();
        score->ResetScore();
    }
};

TEST_F(DeadRunner, IgnoresHazardsOnlyAfterItsDeath) {
    struct Case {
        const char* tag;
        bool deadFirst; // a lethal volume ended the run earlier in the step
        int gamesPlayed;
    };
    const Case cases[] = {
        {"Fire", false, 1}, {"Devil", false, 1}, {"Fire", true, 1}, {"LFire", true, 1}, {"Devil", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << (c.deadFirst ? " after a death" : " alive"));
        prefs->setInt(keys::GamesPlayed, 0);
        score->LifeTimeGamesPlayed = 0;
        runner->setActive(true);
        game->isPlayerDead = false;
        if (c.deadFirst) {
            game->GameOver(); // what the lethal volume calls
            ASSERT_TRUE(game->isPlayerDead);
            game->countDownTimer = 3; // the offer has been counting down
        }
        collect(c.tag);
        EXPECT_TRUE(game->isPlayerDead);
        EXPECT_EQ(prefs->getInt(keys::GamesPlayed), c.gamesPlayed);
        if (c.deadFirst) {
            EXPECT_EQ(game->countDownTimer, 3) << "the revive offer must not start over";
        }
        world->frame(pickups_test::kFrame);
        game->cancelInvoke();
    }
}

} // namespace
