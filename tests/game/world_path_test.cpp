// The path stream and the contents of its segments.
#include <set>

#include "game/pickups/_ScoreManager.h"
#include "game/world/DestroyWhenNoparent.h"
#include "game/world/PathManager.h"
#include "game/world/Path_Chunk.h"
#include "game/world/PlayerMovement.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;

// Length of one segment along z, and so the spacing of the chain: three segments start at 0,
// 114.22 and 228.44.
constexpr float kSize = 114.22f;

// Tests fill path->chunks with templates from segment(), have the path lay clones of them under
// root, then step frames and inspect the clones. Templates stay under the inactive holder, so only
// the clones run. To force a recycle, a test moves a clone below z = -120 and runs a frame.
class WorldPathTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        // Recycling reads the distance covered from this manager to choose the speed cap, so the
        // instance must be published before any segment recycles.
        score = hiddenManager(_ScoreManager::Instance);
        coinGroup = makeTemplate("CoinGroup");
        world->createObject("Coin", coinGroup)->setTag("coin");
        magnet = makeTemplate("MagnetItem", "Magnet");
        shield = makeTemplate("ShieldItem", "Shield");
        root = world->createObject("Path");
        path = root->add<PathManager>();
    }

    // A segment template with a coin point, two power-up points and the self-removal behaviour.
    GameObject* segment(const std::string& name, std::string tag = "", bool withPowerUps = true) {
        // The tag matters: a segment tagged "1" stays empty on its first pass.
        GameObject* s = makeTemplate(name, std::move(tag));
        auto* chunk = s->add<Path_Chunk>();
        s->add<DestroyWhenNoparent>();
        GameObject* coinPoint = world->createObject("CoinPoint", s);
        // Points are placed relative to the segment, so each clone carries its own set along as it
        // travels.
        coinPoint->setLocalPosition({0.0f, 0.5f, 20.0f});
        chunk->Coinspawner = coinPoint;
        chunk->coins = {coinGroup};
        // Without power-ups both the item list and the point list stay empty; a test may fill just
        // one of them afterwards.
        if (withPowerUps) {
            for (float z : {40.0f, 80.0f}) {
                GameObject* p = world->createObject("PowerUpPoint", s);
                p->setLocalPosition({1.0f, 0.0f, z});
                chunk->PowerUpSpawnPos.push_back(p);
            }
            chunk->powerUps = {magnet, shield};
        }
        return s;
    }
    void buildThree() {
        path->chunks = {segment("A"), segment("B"), segment("C")};
        path->Path_Chunk_Generation();
    }
    // Children come back in the order they were laid, so index 0 starts nearest the origin and the
    // last index is the far end. Take the list before forcing a recycle if the indices are to keep
    // meaning the same segments.
    std::vector<GameObject*> laid() const {
        std::vector<GameObject*> out;
        for (size_t i = 0; i < root->childCount(); ++i)
            out.push_back(root->child(i));
        return out;
    }

    _ScoreManager* score = nullptr;
    GameObject* coinGroup = nullptr;
    GameObject* magnet = nullptr;
    GameObject* shield = nullptr;
    GameObject* root = nullptr;
    PathManager* path = nullptr;
};

TEST_F(WorldPathTest, ChainIsLaidOneSegmentLengthApartUnderThePathRoot) {
    buildThree();
    const auto segments = laid();
    ASSERT_EQ(segments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(segments[i]->position().x, 0.0f);
        EXPECT_FLOAT_EQ(segments[i]->position().y, -9.0f);
        EXPECT_NEAR(segments[i]->position().z, kSize * static_cast<float>(i), 1e-3);
    }
    EXPECT_EQ(PathManager::lastChunk.get(), segments[2]);
    EXPECT_EQ(PathManager::get.get(), path);
}

TEST_F(WorldPathTest, SegmentsTravelTenUnitsASecondPerSpeedAndStandStillAtZero) {
    buildThree();
    GameObject* first = laid()[0];
    path->speed = 0.0f;
    run(2.0);
    EXPECT_FLOAT_EQ(first->position().z, 0.0f);
    EXPECT_FLOAT_EQ(path->speed, 0.0f);
    path->speed = 1.5f;
    run(1.0);
    // 1.5 * 10 units a second for one second, towards negative z.
    EXPECT_NEAR(first->position().z, -15.0f, 1e-3);
    // run() still steps the same number of frames; with the time scale at zero they must move
    // nothing.
    world->time.timeScale = 0.0f;
    run(1.0);
    EXPECT_NEAR(first->position().z, -15.0f, 1e-3);
}

TEST_F(WorldPathTest, RecyclingStartsStrictlyBelowMinus120) {
    buildThree();
    auto segments = laid();
    // Stops the stream, so the depth set by hand is exactly the depth the recycle check sees.
    path->speed = 0.0f;
    segments[0]->setPosition({0.0f, -9.0f, -120.0f});
    frame();
    EXPECT_FLOAT_EQ(segments[0]->position().z, -120.0f);
    segments[0]->setPosition({0.0f, -9.0f, -120.01f});
    frame();
    // Placed one length behind the far end; the speed-up of the recycle moves the whole chain alike.
    EXPECT_NEAR(segments[0]->position().z - segments[2]->position().z, kSize, 1e-3);
    // The recycle lifts the speed from 0 to 0.035, which moves the chain 0.035 * 10 * 0.02 = 0.007
    // units in the same frame. The 0.01 of slack covers that.
    EXPECT_GT(segments[0]->position().z, 3 * kSize - 0.01f);
    EXPECT_EQ(PathManager::lastChunk.get(), segments[0]);
}

TEST_F(WorldPathTest, FirstRecycleClosesTheChainBehindTheFarthestSegment) {
    buildThree();
    auto segments = laid();
    // 20 units a second is 0.4 units a frame, so 120 units take 300 frames.
    path->speed = 2.0f;
    // 120 units at 20 units a second, then the first fixed step below -120.
    for (int i = 0; i < 400 && segments[0]->position().z <= 0.0f; ++i)
        frame();
    // Tells a real recycle from a loop that ran out of its 400 frames.
    ASSERT_GT(segments[0]->position().z, 200.0f);
    // 300 frames bring it to -120 (give or take rounding); it goes at the first step below.
    EXPECT_GE(world->time.frameCount, 301u);
    EXPECT_LE(world->time.frameCount, 302u);
    // Segment 1 began at kSize and has not been recycled, so its displacement gives the travel of
    // the whole chain.
    const float travelled = -segments[1]->position().z + kSize;
    EXPECT_NEAR(segments[0]->position().z, 3 * kSize - travelled, 1e-2);
    EXPECT_NEAR(segments[0]->position().z - segments[2]->position().z, kSize, 1e-2);
    EXPECT_NEAR(path->speed, 2.0f + 1.75f * 0.02f, 1e-5);
}

// One recycle: the speed before it, the distance covered, the speed expected after it, and whether
// the runner's playback must rise to 1.1.
struct SpeedUp {
    float speed;
    int distance;
    float expected;
    bool fastAnimation;
};

TEST_F(WorldPathTest, EachRecycleAddsOneStepWhileAtMostTheCap) {
    // The step is 0.035. The cap is 2.2 up to a distance of 3000 and 2.3 from 3001, and it is
    // compared with the speed before the step, so 2.3 may end at 2.335. The animation threshold of
    // 1.7 also looks at the old speed: 1.7 ends at 1.735 without the faster playback, while 1.71
    // gets it.
    const SpeedUp cases[] = {
        {1.0f, 0, 1.035f, false},   {1.7f, 0, 1.735f, false},   {1.71f, 0, 1.745f, true},
        {2.2f, 3000, 2.235f, true}, {2.21f, 3000, 2.21f, true}, {2.21f, 3001, 2.245f, true},
        {2.3f, 3001, 2.335f, true}, {2.31f, 3001, 2.31f, true}, {3.0f, 0, 3.0f, true},
    };
    path->chunks = {segment("Only")};
    path->Path_Chunk_Generation();
    GameObject* only = laid()[0];
    // The path changes the playback speed on the object that carries PlayerMovement, so this
    // runner needs an animator as well.
    GameObject* runner = world->createObject("Runner");
    auto* animator = runner->add<tr::Animator>();
    runner->add<PlayerMovement>();
    for (const SpeedUp& c : cases) {
        // Without this reset, the 1.1 left by the third case would satisfy every later case by
        // itself.
        animator->speed = 1.0f;
        score->_DistanceCovered = c.distance;
        path->speed = c.speed;
        only->setPosition({0.0f, -9.0f, -121.0f});
        // The recycle runs in the fixed step, before the segment's motion of the frame.
        world->frame(world->time.fixedDeltaTime);
        EXPECT_NEAR(path->speed, c.expected, 1e-5) << c.speed << " at " << c.distance << " m";
        EXPECT_FLOAT_EQ(animator->speed, c.fastAnimation ? 1.1f : 1.0f) << c.speed;
    }
}

TEST_F(WorldPathTest, SpeedOperationsSetSaveAndRestore) {
    path->speed = 2.3f;
    path->Booster();
    EXPECT_FLOAT_EQ(path->speed, 3.0f);
    // Ending the boost goes to 1.75, not back to the 2.3 that was set before it.
    path->BoosterReset();
    EXPECT_FLOAT_EQ(path->speed, 1.75f);
    // Stopping saves the running speed in currentSpeed, and resuming takes it from there.
    path->StopGame();
    EXPECT_FLOAT_EQ(path->speed, 0.0f);
    EXPECT_FLOAT_EQ(path->currentSpeed, 1.75f);
    path->ResumeGame();
    EXPECT_FLOAT_EQ(path->speed, 1.75f);
    path->Reset();
    EXPECT_FLOAT_EQ(path->speed, 1.0f);
}

TEST_F(WorldPathTest, DetachedSegmentsRemoveThemselvesWithTheirContentsNextFrame) {
    buildThree();
    // Coin groups appear in the frame after laying, so without this step gm would be empty and the
    // later checks on contents would prove nothing.
    frame(); // first placements
    // These references turn empty once their object is destroyed; raw pointers would dangle
    // instead.
    std::vector<tr::Ref<GameObject>> old, contents;
    for (GameObject* s : laid()) {
        old.emplace_back(s);
        contents.emplace_back(s->get<Path_Chunk>()->gm);
    }
    path->speed = 1.0f;
    // Moves the old chain 10 units, so a new first segment at z = 0 shows that laying restarts
    // from the origin.
    run(1.0);
    path->ReGeneratePath();
    auto fresh = laid();
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_NEAR(fresh[0]->position().z, 0.0f, 1e-4);
    // An old segment past the recycle depth in its last fixed step is not taken into the new chain.
    old[0]->setPosition({0.0f, -9.0f, -130.0f});
    const float speedBefore = path->speed;
    frame();
    EXPECT_EQ(PathManager::lastChunk.get(), fresh[2]);
    // A recycle would have added 0.035, so an unchanged speed shows that the detached segment
    // triggered none.
    EXPECT_FLOAT_EQ(path->speed, speedBefore);
    for (size_t i = 0; i < old.size(); ++i) {
        EXPECT_FALSE(old[i]) << "old segment " << i;
        EXPECT_FALSE(contents[i]) << "old coin group " << i;
    }
    EXPECT_EQ(root->childCount(), 3u);

    path->GameOver();
    // Detaching takes effect at once, while destruction waits for the next frame. That leaves time
    // to take references to the segments below.
    EXPECT_EQ(root->childCount(), 0u);
    std::vector<tr::Ref<GameObject>> last(fresh.begin(), fresh.end());
    frame();
    for (auto& s : last)
        EXPECT_FALSE(s);
}

TEST_F(WorldPathTest, EmptyTemplateListBuildsNothing) {
    buildThree();
    // No frame runs in this test after the chain is detached, so the segment is still alive and
    // the pointer can be compared at the end.
    GameObject* far = PathManager::lastChunk.get();
    path->GameOver();
    path->chunks.clear();
    path->Path_Chunk_Generation();
    EXPECT_EQ(root->childCount(), 0u);
    EXPECT_EQ(PathManager::lastChunk.get(), far);
}

// ---- contents

TEST_F(WorldPathTest, FirstPlacementPutsTheFirstCoinGroupAtItsPointAndAPowerUpAboveAPoint) {
    GameObject* other = makeTemplate("OtherGroup");
    GameObject* s = segment("A");
    // With two groups to choose from, getting a clone of the first one is a rule of the first
    // placement and not the only possible result.
    s->get<Path_Chunk>()->coins = {coinGroup, other};
    path->chunks = {s};
    path->Path_Chunk_Generation();
    frame();
    auto* chunk = laid()[0]->get<Path_Chunk>();
    ASSERT_TRUE(chunk->gm);
    EXPECT_EQ(chunk->gm->name(), "CoinGroup(Clone)");
    EXPECT_EQ(chunk->gm->parent(), &chunk->gameObject());
    EXPECT_NEAR(glm::distance(chunk->gm->position(), chunk->Coinspawner->position()), 0.0f, 1e-4);
    EXPECT_GE(chunk->value, 0);
    EXPECT_LT(chunk->value, 2);
    ASSERT_TRUE(chunk->hu);
    EXPECT_EQ(chunk->hu->parent(), &chunk->gameObject());
    // The point is drawn at random, so a match with either one counts; the item floats 1.5 units
    // above it.
    bool abovePoint = false;
    for (auto& p : chunk->PowerUpSpawnPos)
        abovePoint |= glm::distance(chunk->hu->position(), p->position() + glm::vec3{0, 1.5f, 0}) < 1e-4f;
    EXPECT_TRUE(abovePoint);
}

TEST_F(WorldPathTest, PlacementsDrawEveryKindAndPointAndReplaceTheOldOnes) {
    path->chunks = {segment("A")};
    path->Path_Chunk_Generation();
    frame();
    auto* chunk = laid()[0]->get<Path_Chunk>();
    std::set<std::pair<std::string, float>> seen;
    // Two items at two points make four combinations. With even draws, the chance that 60 rounds
    // miss one is roughly 1 in 10 million, and the fixture's fixed seed makes the outcome
    // repeatable.
    for (int i = 0; i < 60; ++i) {
        tr::Ref<GameObject> oldGroup = chunk->gm, oldItem = chunk->hu;
        oldGroup->child(0)->setActive(false); // a collected coin
        chunk->gameObject().setPosition({0.0f, -9.0f, -130.0f});
        frame();
        frame();
        EXPECT_FALSE(oldGroup);
        EXPECT_FALSE(oldItem);
        ASSERT_TRUE(chunk->gm);
        ASSERT_TRUE(chunk->hu);
        // The segment keeps moving, so only its local space gives a stable z of 40 or 80. Rounding
        // makes that z usable as a set key.
        const glm::vec3 local = chunk->gameObject().inverseTransformPoint(chunk->hu->position());
        seen.insert({chunk->hu->tag(), std::round(local.z)});
    }
    const std::set<std::pair<std::string, float>> all = {
        {"Magnet", 40.0f}, {"Magnet", 80.0f}, {"Shield", 40.0f}, {"Shield", 80.0f}};
    EXPECT_EQ(seen, all);
}

// What a segment should carry at two moments: after the frame that follows laying, and after its
// first recycle.
struct Contents {
    const char* name;
    const char* tag;
    bool withPowerUps;
    bool withCoins;
    bool groupFirst, itemFirst; // after the first placement
    bool groupLater, itemLater; // after a recycle
};

TEST_F(WorldPathTest, WhatASegmentCarriesOnItsFirstPassAndAfterARecycle) {
    // The start segment is empty at first and gets both kinds once recycled. Without coin groups,
    // the power-up is also missing on the first pass but appears after the recycle.
    const Contents cases[] = {
        {"plain", "", true, true, true, true, true, true},
        {"start of a run", "1", true, true, false, false, true, true},
        {"no power-ups", "", false, true, true, false, true, false},
        {"no coin groups", "", true, false, false, false, false, true},
    };
    for (const Contents& c : cases) {
        // Detaches the previous case's segment, so that laid()[0] is the one built for this case.
        path->GameOver();
        GameObject* s = segment(c.name, c.tag, c.withPowerUps);
        if (!c.withCoins) s->get<Path_Chunk>()->coins.clear();
        path->chunks = {s};
        path->Path_Chunk_Generation();
        frame();
        auto* chunk = laid()[0]->get<Path_Chunk>();
        EXPECT_EQ(static_cast<bool>(chunk->gm), c.groupFirst) << c.name;
        EXPECT_EQ(static_cast<bool>(chunk->hu), c.itemFirst) << c.name;
        chunk->gameObject().setPosition({0.0f, -9.0f, -125.0f});
        frame();
        EXPECT_EQ(static_cast<bool>(chunk->gm), c.groupLater) << c.name;
        EXPECT_EQ(static_cast<bool>(chunk->hu), c.itemLater) << c.name;
    }
}

TEST_F(WorldPathTest, PowerUpsWithoutSpawnPointsAreSkipped) {
    GameObject* s = segment("A", "", false);
    // Gives the segment an item but no point to put it at. The coin group must still be placed, so
    // only the power-up is skipped.
    s->get<Path_Chunk>()->powerUps = {magnet};
    path->chunks = {s};
    path->Path_Chunk_Generation();
    frame();
    auto* chunk = laid()[0]->get<Path_Chunk>();
    EXPECT_TRUE(chunk->gm);
    EXPECT_FALSE(chunk->hu);
}

} // namespace
