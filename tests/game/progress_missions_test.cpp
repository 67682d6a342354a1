// Missions: reports matched against the 24 missions, announcements in the show-up slots, the bool array
// "OBJ" across launches, and scenes whose lists do not match the missions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/progress/ObjectiveManager.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

using tr::Prefs;

// Checks how reports of a number and a category turn into completed missions, announcements and
// stored flags. A report that matches an open mission switches on its toggle, sets
// isObjectiveClear and is announced in the slot at index; the flags are stored at GameOver, as the
// array OBJ. A manager created later reads that array and switches the toggles on again. Missions,
// toggles and flags are matched by position, and several cases give these lists different lengths
// to see what happens past the shorter one.
constexpr size_t kMissions = 24;

class ProgressMissions : public tilt_test::StoreWorldTest {
  protected:
    // The mission screen: `toggles` mission toggles and `slots` show-up slots (each with a Text child),
    // set on the manager before it is created, as the scene loader does.
    ObjectiveManager& makeManager(size_t toggles = kMissions, size_t slots = 3) {
        tr::GameObject* screen = world->createObject("Missions");
        // The manager must not start before its lists are filled. Showing the screen at the end
        // starts it, and it then restores the stored flags onto the toggles.
        screen->setActive(false);
        auto* manager = screen->add<ObjectiveManager>();
        for (size_t i = 0; i < toggles; ++i) {
            auto* toggle = world->createObject("Mission" + std::to_string(i), screen)->add<tr::Toggle>();
            manager->_ListOfObjectives.push_back(toggle);
        }
        for (size_t i = 0; i < slots; ++i) {
            tr::GameObject* slot = world->createObject("Slot" + std::to_string(i), screen);
            slot->setActive(false);
            // The text has to be on the first child, as both the manager and slotText look for it
            // there.
            world->createObject("Label", slot)->add<tr::Text>();
            manager->showUpToggle.push_back(slot->add<tr::Toggle>());
        }
        screen->setActive(true);
        return *manager;
    }

    static std::vector<size_t> completed(const ObjectiveManager& m) {
        std::vector<size_t> on;
        for (size_t i = 0; i < m._ListOfObjectives.size(); ++i)
            if (m._ListOfObjectives[i]->isOn) on.push_back(i);
        return on;
    }
    static std::string slotText(const ObjectiveManager& m, size_t slot) {
        return m.showUpToggle[slot]->gameObject().child(0)->get<tr::Text>()->text;
    }
};

TEST_F(ProgressMissions, EachReportCompletesExactlyItsOwnMission) {
    struct Case {
        int key;
        const char* category;
    };
    // Row i has to describe mission i, because the loop checks toggle i. The manager's own entries
    // join the two parts, as in 10Magnets for row 23.
    const Case table[kMissions] = {
        {500, "Distance"},   {100, "Coins"},     {25000, "Points"},  {1000, "Distance"}, {500, "Coins"},
        {50000, "Points"},   {2000, "Distance"}, {2, "Magnets"},     {2, "RedDiamonds"}, {1000, "Coins"},
        {3000, "Distance"},  {100000, "Points"}, {5, "Magnets"},     {5, "RedDiamonds"}, {200000, "Points"},
        {7, "RedDiamonds"},  {1500, "Coins"},    {4000, "Distance"}, {7, "Magnets"},     {400000, "Points"},
        {10, "RedDiamonds"}, {2000, "Coins"},    {2500, "Coins"},    {10, "Magnets"},
    };
    ObjectiveManager& m = makeManager();
    EXPECT_EQ(ObjectiveManager::Instance.get(), &m);
    ASSERT_EQ(m._ObjectiveList.size(), kMissions);
    EXPECT_TRUE(completed(m).empty()) << "a fresh install starts with every mission open";
    for (size_t i = 0; i < kMissions; ++i) {
        SCOPED_TRACE(m._ObjectiveList[i]);
        // Reset clears isObjectiveClear but leaves the toggles on. The flag seen below is
        // therefore this report's own, while the completed count grows by one per row: 5 after row
        // 4.
        m.Reset();
        m.UpdateObjective(table[i].key, table[i].category);
        EXPECT_TRUE(m._ListOfObjectives[i]->isOn);
        EXPECT_EQ(completed(m).size(), i + 1) << "no other mission changed";
        EXPECT_TRUE(m.isObjectiveClear);
    }
}

TEST_F(ProgressMissions, ReportsThatMatchNothingOrRepeatAreIgnored) {
    ObjectiveManager& m = makeManager();
    struct Case {
        int key;
        const char* category;
    };
    // Near misses of real missions: the third magnet, a neighbouring distance, a category spelt differently.
    const Case misses[] = {{3, "Magnets"},    {501, "Distance"}, {500, "distance"}, {2, "Magnet"},
                           {24000, "Points"}, {0, ""},           {-500, "Distance"}};
    // Number and category must both match exactly: 501 is not rounded down to a mark, and a
    // lower-case category is not folded.
    for (const auto& c : misses)
        m.UpdateObjective(c.key, c.category);
    EXPECT_TRUE(completed(m).empty());
    EXPECT_FALSE(m.isObjectiveClear);
    EXPECT_EQ(m.index, 0);

    m.UpdateObjective(2, "Magnets");
    EXPECT_EQ(completed(m), std::vector<size_t>{7});
    // Cleared first, because the flag is still true from the first report; after the repeat it can
    // be false only if the repeat leaves it alone.
    m.Reset();
    EXPECT_FALSE(m.isObjectiveClear);
    m.UpdateObjective(2, "Magnets");
    EXPECT_FALSE(m.isObjectiveClear) << "a completed mission is not completed again";
    EXPECT_EQ(m.index, 1) << "announced once";
}

TEST_F(ProgressMissions, AnnouncesThreeCompletionsSkipsTheFourthAndStartsOverInSlotZero) {
    ObjectiveManager& m = makeManager();
    m.UpdateObjective(500, "Distance");
    // The repeat takes no slot, so the next completion goes to slot 1.
    m.UpdateObjective(500, "Distance");
    m.UpdateObjective(2, "RedDiamonds");
    m.UpdateObjective(1000, "Distance");
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_TRUE(m.showUpToggle[s]->gameObject().activeSelf()) << "slot " << s;
        EXPECT_TRUE(m.showUpToggle[s]->isOn) << "slot " << s;
    }
    EXPECT_EQ(slotText(m, 0), "500 Distance");
    EXPECT_EQ(slotText(m, 1), "2 RedDiamonds");
    EXPECT_EQ(slotText(m, 2), "1000 Distance");

    // Three announcements bring index to 3, one past the last slot. The fourth completion only
    // takes it back to 0, so its own text is not shown and the next completion writes over slot 0.
    m.UpdateObjective(100, "Coins"); // the fourth: completed but not announced
    EXPECT_TRUE(m._ListOfObjectives[1]->isOn);
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(slotText(m, 0), "500 Distance");

    // A later run goes on from slot 0: the index is not reset between runs.
    m.GameOver();
    m.Reset();
    m.UpdateObjective(5, "Magnets");
    EXPECT_EQ(slotText(m, 0), "5 Magnets");
    EXPECT_EQ(slotText(m, 1), "2 RedDiamonds") << "slots are never cleared";
    EXPECT_EQ(m.index, 1);
}

TEST_F(ProgressMissions, CompletedMissionsAreSavedAtGameOverAndRestoredAfterARestart) {
    {
        ObjectiveManager& m = makeManager();
        // A run to 1000 m with 100 coins: score 24000, short of the 25000 mission.
        m.UpdateObjective(500, "Distance");
        m.UpdateObjective(100, "Coins");
        m.UpdateObjective(1000, "Distance");
        m.UpdateObjective(24000, "Points");
        // The array is stored as a length under __count__ plus its name, with one integer per flag
        // beside it, so a missing length means no array was written.
        EXPECT_FALSE(prefs->hasKey("__count__OBJ")) << "nothing is written before game over";
        m.GameOver();
        EXPECT_EQ(completed(m), (std::vector<size_t>{0, 1, 3}));
    }
    const std::vector<bool> stored = tr::getBoolArray(*prefs, "OBJ");
    ASSERT_EQ(stored.size(), kMissions);
    for (size_t i = 0; i < kMissions; ++i)
        EXPECT_EQ(stored[i], i == 0 || i == 1 || i == 3) << "flag " << i;
    EXPECT_EQ(prefs->getInt("__bool____elem__OBJ3"), 1);

    restart();
    ObjectiveManager& again = makeManager();
    EXPECT_EQ(completed(again), (std::vector<size_t>{0, 1, 3}));
    EXPECT_EQ(again.index, 0) << "a new launch announces from slot 0";
    again.UpdateObjective(1000, "Distance");
    EXPECT_FALSE(again.isObjectiveClear) << "a mission completed in an earlier launch stays completed";
}

TEST_F(ProgressMissions, MissionsCompletedWithoutAGameOverAreLostAtAQuit) {
    // Until GameOver, which is not called here, the completion lives only in memory.
    makeManager().UpdateObjective(2000, "Distance");
    restart();
    EXPECT_TRUE(completed(makeManager()).empty());
}

TEST_F(ProgressMissions, AStoredArrayOfFewerThanTwoFlagsRestoresNothing) {
    struct Case {
        std::vector<bool> stored;
        std::vector<size_t> restored;
    };
    // A single stored flag is read into isObjectiveComplete but not put onto its toggle, even
    // though it is true; with two or three flags, the true ones are applied.
    const Case cases[] = {
        {{}, {}},
        {{true}, {}},
        {{true, false}, {0}},
        {{false, true, true}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.size());
        tr::setBoolArray(*prefs, "OBJ", c.stored);
        ObjectiveManager& m = makeManager();
        EXPECT_EQ(m.isObjectiveComplete, c.stored);
        EXPECT_EQ(completed(m), c.restored);
        restart();
    }
}

TEST_F(ProgressMissions, AStoredArrayLongerThanTheToggleListIsRestoredAsFarAsItGoesAndKept) {
    std::vector<bool> stored(30, false);
    // The toggles cover flags 0 to 23, so 2 and 23 are restored while 25 and 29 lie beyond them.
    // GameOver updates the first 24 entries from the toggles and keeps the other 6.
    stored[2] = stored[23] = stored[25] = stored[29] = true;
    tr::setBoolArray(*prefs, "OBJ", stored);
    tr::LogCapture log;
    ObjectiveManager& m = makeManager();
    EXPECT_EQ(completed(m), (std::vector<size_t>{2, 23}));
    EXPECT_TRUE(log.contains("holds 30 flags but _ListOfObjectives has 24 toggles"));

    m.UpdateObjective(500, "Distance");
    m.GameOver();
    std::vector<bool> expected = stored;
    expected[0] = true;
    EXPECT_EQ(tr::getBoolArray(*prefs, "OBJ"), expected) << "flags beyond the toggles are not wiped";
}

TEST_F(ProgressMissions, ReportsBeyondAShortToggleListAreIgnoredWithAWarning) {
    tr::setBoolArray(*prefs, "OBJ", std::vector<bool>(kMissions, true));
    tr::LogCapture log;
    ObjectiveManager& m = makeManager(20);
    EXPECT_EQ(completed(m).size(), 20u);
    m.Reset();
    m.UpdateObjective(10, "Magnets"); // mission 23
    EXPECT_FALSE(m.isObjectiveClear);
    EXPECT_EQ(m.index, 0);
    EXPECT_TRUE(log.contains("mission 23 (10Magnets) has no toggle"));

    // A toggle destroyed with its object counts as missing too, and keeps its stored flag.
    world->destroy(&m._ListOfObjectives[4]->gameObject());
    world->frame(0.02);
    m.UpdateObjective(500, "Coins");
    EXPECT_TRUE(log.contains("mission 4 (500Coins) has no toggle"));
    m.GameOver();
    // 19 toggles are left, all of them on. Flags 4 and 20 to 23 have none, so they keep their
    // stored value and the array comes out unchanged.
    EXPECT_EQ(tr::getBoolArray(*prefs, "OBJ"), std::vector<bool>(kMissions, true));
}

TEST_F(ProgressMissions, MissingShowUpSlotsSkipTheAnnouncementButNotTheCompletion) {
    tr::LogCapture log;
    ObjectiveManager& m = makeManager(kMissions, 1);
    m.UpdateObjective(500, "Distance");
    // The second completion wants slot 1, which does not exist. Its toggle and isObjectiveClear
    // are set all the same, and index still moves on to 2, as if it had been announced.
    m.UpdateObjective(100, "Coins");
    EXPECT_EQ(slotText(m, 0), "500 Distance");
    EXPECT_TRUE(m._ListOfObjectives[1]->isOn);
    EXPECT_TRUE(m.isObjectiveClear);
    EXPECT_EQ(m.index, 2);
    EXPECT_TRUE(log.contains("show-up slot 1 is missing"));

    // A slot without a text child is shown and checked; only the text is left out.
    world->destroy(m.showUpToggle[0]->gameObject().child(0));
    world->frame(0.02);
    // Points the next announcement back at slot 0, the only one there is; with index at 2 it would
    // find no slot and never get as far as the lost label.
    m.index = 0;
    m.UpdateObjective(25000, "Points");
    EXPECT_TRUE(m.showUpToggle[0]->isOn);
    EXPECT_TRUE(log.contains("has no Text on its first child"));
}

} // namespace
