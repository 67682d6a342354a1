// The runner's clips (assets/animations/runner.json) against the hazard shapes the scene uses: a low fire is
// jumped, a floating devil is slid under, a gap's lethal volume is jumped, and each needs the right move at
// a humanly possible moment, at the base speed and at the capped speed.
#include <cstdio>

#include "game/flow/_GameManager.h"
#include "game/world/DeathTrigger.h"
#include "game/world/PlayerMovement.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;

enum class Move { Stand, Jump, Slide };

struct Hazard {
    const char* name;
    glm::vec3 size;
    float centreY; // world height of the volume's centre; the path's surface is at -9
};

const Hazard kFire{"fire", {1.0f, 1.0f, 1.0f}, -8.5f};
const Hazard kDevil{"devil", {1.2f, 1.2f, 0.8f}, -6.9f};
const Hazard kGap{"gap", {6.0f, 2.0f, 2.5f}, -9.0f};

class WorldDodgeTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        flow = hiddenManager(_GameManager::Instance);
        runner = world->createObject("Runner");
        animator = runner->add<tr::Animator>();
        animator->controller = "runner";
        movement = runner->add<PlayerMovement>();
        world->createObject("Model", runner);
        GameObject* body = world->createObject("Body", runner);
        body->setTag("Player");
        auto* box = body->add<tr::BoxCollider>();
        box->isTrigger = true;
        box->size = {0.8f, 1.6f, 0.8f};
        box->center = {0.0f, 0.8f, 0.0f};
        frame();
    }

    // The hazard comes at `unitsPerSecond`; the move starts `lead` seconds before its centre reaches the
    // runner. True when the runner survives.
    bool survives(const Hazard& h, Move move, float unitsPerSecond, double lead) {
        flow->isPlayerDead = false;
        GameObject* volume = world->createObject(h.name);
        auto* box = volume->add<tr::BoxCollider>();
        box->isTrigger = true;
        box->size = h.size;
        volume->add<DeathTrigger>();
        const double approach = 1.0;
        const float dt = world->time.fixedDeltaTime;
        float z = -3.2f + unitsPerSecond * static_cast<float>(approach + lead);
        const int moveFrame = static_cast<int>(approach / dt + 0.5);
        for (int i = 0; z > -3.2f - 5.0f; ++i) {
            if (i == moveFrame && move == Move::Jump) movement->Jump();
            if (i == moveFrame && move == Move::Slide) movement->Slide();
            volume->setPosition({0.0f, h.centreY, z});
            frame();
            z -= unitsPerSecond * dt;
        }
        world->destroy(volume);
        flow->cancelInvoke();
        run(1.2); // clips end, the jump gate opens
        return !flow->isPlayerDead;
    }
    // Seconds of lead time, in 0.02 s steps from 0 to 1 s, in which the move saves the runner.
    double window(const Hazard& h, Move move, float unitsPerSecond) {
        int saved = 0;
        for (int i = 0; i <= 50; ++i)
            saved += survives(h, move, unitsPerSecond, i * 0.02) ? 1 : 0;
        return saved * 0.02;
    }

    _GameManager* flow = nullptr;
    GameObject* runner = nullptr;
    tr::Animator* animator = nullptr;
    PlayerMovement* movement = nullptr;
};

TEST_F(WorldDodgeTest, EachHazardHasOneRightMoveWithAFairWindow) {
    struct Case {
        const Hazard* hazard;
        Move right;
        Move wrong;
    };
    const Case cases[] = {{&kFire, Move::Jump, Move::Slide},
                          {&kDevil, Move::Slide, Move::Jump},
                          {&kGap, Move::Jump, Move::Slide}};
    // Segments travel 10 units a second at speed 1 and 23 at the long-run cap.
    for (float speed : {10.0f, 23.0f}) {
        for (const Case& c : cases) {
            EXPECT_FALSE(survives(*c.hazard, Move::Stand, speed, 0.0))
                << c.hazard->name << " hits a standing runner";
            const double right = window(*c.hazard, c.right, speed);
            const double wrong = window(*c.hazard, c.wrong, speed);
            std::printf("  %-5s at %4.1f units/s: right move saves in %.2f s of lead, wrong move %.2f s\n",
                        c.hazard->name, speed, right, wrong);
            EXPECT_GE(right, 0.3) << c.hazard->name << " at " << speed;
            EXPECT_EQ(wrong, 0.0) << c.hazard->name << " at " << speed;
        }
    }
}

TEST_F(WorldDodgeTest, TheRunnerAnimatesFasterOnceTheStreamIsFast) {
    // Above speed 1.7 the path sets the runner's playback to 1.1: the windows shrink but stay open.
    animator->speed = 1.1f;
    EXPECT_GE(window(kGap, Move::Jump, 23.0f), 0.2);
    EXPECT_GE(window(kDevil, Move::Slide, 23.0f), 0.2);
}

} // namespace
