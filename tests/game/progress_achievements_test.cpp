// The achievement ladder: its stored positions, the start-up log line, one step per update with the type
// names in rotation, the stop at the ladder's end, and lists that are empty or shorter than the stored
// positions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/progress/Achievments.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"
#include "tests/support/store_world.h"

namespace {

using tr::Prefs;

// Checks how the achievement component climbs its ladder and remembers where it stands. Its state
// is a pair of positions, one in the ladder and one in the type names, kept in the preferences
// under ListOfAchievemtn and typeOf. Creating the component reads both and logs one activation
// line; UpdateAchievement then moves both a step and stores them, until the ladder ends. A second
// component created in the same test can therefore play the part of the next launch.
class ProgressAchievements : public tilt_test::StoreWorldTest {
  protected:
    // The component with its scene lists, created (hidden, then shown) as the scene loader does.
    Achievments* create(std::vector<int> ladder, std::vector<std::string> types) {
        tr::GameObject* o = world->createObject("Achievements");
        // Hidden while the lists are filled, so that the component starts when the object is
        // shown, with its lists already in place. Shown from the outset, it could report on an
        // empty ladder.
        o->setActive(false);
        auto* a = o->add<Achievments>();
        a->ListOfAchievements = std::move(ladder);
        a->CurrentAchievement = std::move(types);
        o->setActive(true);
        return a;
    }
    std::pair<int, int> stored() const {
        return {prefs->getInt("ListOfAchievemtn", -1), prefs->getInt("typeOf", -1)};
    }
    static std::string activationLine(const tr::LogCapture& log) {
        for (const auto& line : log.lines())
            if (line.level == tr::LogLevel::Debug && line.text.rfind("Achievement Activate", 0) == 0)
                return line.text;
        return "";
    }
};

TEST_F(ProgressAchievements, FreshInstallStartsAtTheFirstAchievementOfTheFirstType) {
    tr::LogCapture log;
    Achievments* a = create({10, 25, 50}, {"Runner", "Collector"});
    EXPECT_EQ(a->currentAchievement, 0);
    EXPECT_EQ(a->currentAchivementType, 0);
    EXPECT_EQ(activationLine(log), "Achievement Activate\t\tRunner :\t10");
    EXPECT_FALSE(prefs->hasKey("ListOfAchievemtn")); // reading writes nothing
}

TEST_F(ProgressAchievements, UpdatesClimbTheLadderAndStopAtItsEnd) {
    Achievments* a = create({10, 25, 50}, {"Runner", "Collector"});
    // The type position wraps at the number of names while the ladder position counts up: with two
    // names the type goes 1, 0, 1. At 3, past the last of three entries, both stand still, so the
    // type does not go on rotating.
    const std::pair<int, int> expected[] = {{1, 1}, {2, 0}, {3, 1}, {3, 1}, {3, 1}};
    for (const auto& e : expected) {
        a->UpdateAchievement();
        EXPECT_EQ(std::make_pair(a->currentAchievement, a->currentAchivementType), e);
        EXPECT_EQ(stored(), e);
    }
    // The next launch starts where the ladder stopped, and says it is complete without reading past it.
    tr::LogCapture log;
    Achievments* next = create({10, 25, 50}, {"Runner", "Collector"});
    EXPECT_EQ(std::make_pair(next->currentAchievement, next->currentAchivementType), std::make_pair(3, 1));
    EXPECT_EQ(activationLine(log), "Achievement Activate\t\tall 3 achievements reached");
}

TEST_F(ProgressAchievements, StoredPositionsAreReadAtCreation) {
    prefs->setInt("ListOfAchievemtn", 1);
    prefs->setInt("typeOf", 2);
    tr::LogCapture log;
    Achievments* a = create({10, 25, 50}, {"Runner", "Collector", "Jumper"});
    EXPECT_EQ(activationLine(log), "Achievement Activate\t\tJumper :\t25");
    // The ladder goes from 1 to 2 and the type from 2 back to 0, since (2 + 1) % 3 = 0.
    a->UpdateAchievement();
    EXPECT_EQ(stored(), std::make_pair(2, 0));
}

// Mended: an empty list, a complete ladder or a stored position past a list is never indexed, and an empty
// type list is never a modulus.
TEST_F(ProgressAchievements, EmptyOrShortListsAreNeverReadPastTheirEnd) {
    const struct {
        const char* name;
        std::vector<int> ladder;
        std::vector<std::string> types;
        std::pair<int, int> storedBefore; // -1: key missing
        const char* lineHas;
        std::pair<int, int> afterUpdate;
    } cases[] = {
        {"empty ladder", {}, {"Runner"}, {-1, -1}, "ladder (ListOfAchievements) is empty", {0, 0}},
        {"empty ladder and types", {}, {}, {-1, -1}, "is empty", {0, 0}},
        {"no type names", {10, 25}, {}, {-1, -1}, "(no type names in CurrentAchievement) :\t10", {1, 0}},
        {"no type names, stored type",
         {10, 25},
         {},
         {1, 4},
         "(no type names in CurrentAchievement) :\t25",
         {2, 4}},
        {"complete ladder", {10, 25}, {"Runner"}, {2, 0}, "all 2 achievements reached", {2, 0}},
        {"stored past a shortened ladder", {10}, {"Runner"}, {5, 0}, "all 1 achievements reached", {5, 0}},
        {"stored type past the types",
         {10, 25},
         {"Runner", "Collector"},
         {0, 7},
         "outside the 2 type names",
         {1, 0}},
        {"negative stored type", {10, 25}, {"Runner", "Collector"}, {0, -3}, "type position -3", {1, 0}},
    };
    // An update stores both positions even when nothing moves: an empty ladder with no keys ends
    // as {0, 0}. Without type names the stored type is left alone (4 stays 4); with two names, a
    // stored 7 or -3 ends at 0 after one step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty store, or positions saved by the case before would be read
        // where a key should be missing. The framework's own SetUp and TearDown around the body
        // keep the calls paired.
        TearDown();
        SetUp();
        if (c.storedBefore.first >= 0) prefs->setInt("ListOfAchievemtn", c.storedBefore.first);
        // Compared with -1 alone, not with a range as the ladder position is, because one case
        // needs -3 to be stored.
        if (c.storedBefore.second != -1) prefs->setInt("typeOf", c.storedBefore.second);
        tr::LogCapture log;
        Achievments* a = create(c.ladder, c.types);
        EXPECT_NE(activationLine(log).find(c.lineHas), std::string::npos) << activationLine(log);
        a->UpdateAchievement();
        EXPECT_EQ(stored(), c.afterUpdate);
    }
}

TEST_F(ProgressAchievements, StoredPositionPastTheLadderIsKeptAndReported) {
    prefs->setInt("ListOfAchievemtn", 9);
    tr::LogCapture log;
    Achievments* a = create({10, 25, 50}, {"Runner"});
    bool warned = false;
    for (const auto& line : log.lines())
        warned = warned || (line.level == tr::LogLevel::Warning && line.text.find("9") != std::string::npos &&
                            line.text.find("ladder of 3") != std::string::npos);
    EXPECT_TRUE(warned);
    // The position is not pulled back to 3: the update leaves 9 and stores type position 0 beside
    // it.
    a->UpdateAchievement();
    EXPECT_EQ(stored(), std::make_pair(9, 0));
}

TEST_F(ProgressAchievements, ThePropertiesReadAndWriteTheStoredPositions) {
    Achievments* a = create({10, 25, 50}, {"Runner", "Collector"});
    const tr::ClassInfo* info = tr::reflection::find("Achievments");
    ASSERT_NE(info, nullptr);
    const tr::FieldInfo* index = info->field("GetCurrentAchievement");
    const tr::FieldInfo* type = info->field("GetCurrentAchievementType");
    ASSERT_NE(index, nullptr);
    ASSERT_NE(type, nullptr);
    std::string error;
    ASSERT_TRUE(index->set(*a, tr::Value::of(int64_t{2}), nullptr, error)) << error;
    ASSERT_TRUE(type->set(*a, tr::Value::of(int64_t{1}), nullptr, error)) << error;
    EXPECT_EQ(stored(), std::make_pair(2, 1));
    // Changed behind the component's back: the property must read the store anew and give 0, not
    // the 1 it was set to just before.
    prefs->setInt("typeOf", 0);
    EXPECT_EQ(type->get(*a).i, 0);
    ASSERT_NE(info->op("UpdateAchievement"), nullptr);
}

} // namespace
