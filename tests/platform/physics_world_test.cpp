/*
 * Drives a PhysicsWorld through its public calls and checks what it reports back. Bodies are
 * described by small builder functions, added to a fresh world, placed or switched between steps,
 * and step() writes the events of that step into a vector. The events are turned into letters, so
 * a table row can state a whole history as a short string such as "- E S X". Table-driven suites
 * cover overlaps, switching, carried bodies, character moves, refused descriptions and touch
 * limits; single tests cover contacts, gravity, poses, velocities and a random crowd compared with
 * plain distance sums. Placing comes before stepping throughout, because events are read from the
 * step that follows a change.
 */
#include "platform/services/physics_world.h"

#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/log.h"

namespace tr {
namespace {

// Seconds per step. Several expectations are worked out from it: 50 steps make one second, and
// moving 0.1 between two steps means a speed of 0.1 / 0.02 = 5.
constexpr float kStep = 0.02f;
// glm::quat takes w first, so this is the identity and not a half turn about X.
const glm::quat kNoRotation{1.0f, 0.0f, 0.0f, 0.0f};

// Takes half extents, so 0.5 on each axis gives a cube one unit wide. Rotation, centre, mass and
// gravity keep the defaults of BodyDesc; callers that need others change the returned value.
BodyDesc box(BodyKind kind, glm::vec3 position, glm::vec3 halfExtents, bool trigger, uint64_t tag) {
    BodyDesc desc;
    desc.shape = BoxShape{halfExtents};
    desc.kind = kind;
    desc.position = position;
    desc.isTrigger = trigger;
    desc.tag = tag;
    return desc;
}

BodyDesc sphere(BodyKind kind, glm::vec3 position, float radius, bool trigger, uint64_t tag) {
    BodyDesc desc;
    desc.shape = SphereShape{radius};
    desc.kind = kind;
    desc.position = position;
    desc.isTrigger = trigger;
    desc.tag = tag;
    return desc;
}

// The height is the whole height along Y, round ends included: with radius 0.3 and height 2 the
// capsule reaches 1.0 above its origin, not 1.3. The overlap and character tables below depend on
// that.
BodyDesc capsule(BodyKind kind, glm::vec3 position, float radius, float height, bool trigger, uint64_t tag) {
    BodyDesc desc;
    desc.shape = CapsuleShape{radius, height};
    desc.kind = kind;
    desc.position = position;
    desc.isTrigger = trigger;
    desc.tag = tag;
    return desc;
}

// One letter per event: E enter, S stay, X exit (triggers), B begin, N end (contacts); "-" for no event.
char letter(PhysicsEventType type) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when an event type is added.
    switch (type) {
    case PhysicsEventType::TriggerEnter:
        return 'E';
    case PhysicsEventType::TriggerStay:
        return 'S';
    case PhysicsEventType::TriggerExit:
        return 'X';
    case PhysicsEventType::ContactBegin:
        return 'B';
    case PhysicsEventType::ContactEnd:
        return 'N';
    }
    // Reached for a value outside the enumerators above. No expected string contains '?', so such
    // an event fails the comparison.
    return '?';
}

// Keeps the order in which the events came. The "-" for an empty vector gives a quiet step a word
// of its own, which keeps the words of a history in line with its steps.
std::string letters(const std::vector<PhysicsEvent>& events) {
    std::string out;
    for (const PhysicsEvent& event : events)
        out += letter(event.type);
    return out.empty() ? "-" : out;
}

// Splits at spaces; several spaces in a row give no empty words, because a word is stored just
// when it has letters.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space after it, so the loop leaves it in hand and it is stored here.
    if (!word.empty()) out.push_back(word);
    return out;
}

// Every event names the pair with the smaller id first, each with its own tag.
void expectNames(const PhysicsEvent& event, BodyId x, uint64_t tagX, BodyId y, uint64_t tagY) {
    // Callers pass the two bodies in whichever order suits them. The ids decide which side each is
    // expected on, and each tag follows its own id.
    const bool xFirst = x < y;
    EXPECT_EQ(event.a, xFirst ? x : y);
    EXPECT_EQ(event.b, xFirst ? y : x);
    EXPECT_EQ(event.tagA, xFirst ? tagX : tagY);
    EXPECT_EQ(event.tagB, xFirst ? tagY : tagX);
}

// One placed-body scenario: the fixed body stays put while the visitor is set to one path point
// per step. The path and the words of the expected string must have the same count.
struct OverlapCase {
    const char* name;
    BodyDesc fixed;
    BodyDesc visitor;
    std::vector<glm::vec3> path; // where the visitor is placed before each step
    const char* expected;        // one word per step
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the parameter as raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds nothing itself; it gives the parameter type a suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class TriggerOverlap : public testing::TestWithParam<OverlapCase> {};

// With `roomsAhead`, the world first makes rooms ahead of need and has bodies of every shape built in them
// and removed, so that the case's bodies are built in rooms other shapes had; and once the two overlap it
// makes room for many more bodies and pairs, which must change nothing about the ongoing overlap.
void expectOverlapEvents(const OverlapCase& c, bool roomsAhead) {
    PhysicsWorld world;
    std::vector<PhysicsEvent> events;
    if (roomsAhead) {
        // Room for four while three bodies are added, so the earlier bodies fit into what was
        // reserved.
        world.reserve(4);
        // Three bodies at one place make three pairs, hence three enters. Two of them are
        // kinematic, so no pair is static with static, which would report nothing. They sit 50
        // units out, away from the places the cases use.
        const std::vector<BodyId> earlier{
            world.addBody(sphere(BodyKind::Kinematic, {50, 0, 0}, 2.0f, true, 91)),
            world.addBody(capsule(BodyKind::Kinematic, {50, 0, 0}, 0.2f, 3.0f, true, 92)),
            world.addBody(box(BodyKind::Static, {50, 0, 0}, {1.0f, 1.0f, 1.0f}, true, 93))};
        world.step(kStep, events);
        // An ASSERT returns from this helper and not from the calling test, and it compiles here
        // because the helper returns void.
        ASSERT_EQ(letters(events), "EEE") << "the earlier bodies overlap";
        for (BodyId id : earlier)
            world.removeBody(id);
        // Exits of removed bodies are reported by the next step. Taking that step here keeps them
        // out of the first step that is compared.
        world.step(kStep, events);
    }
    const BodyId fixed = world.addBody(c.fixed);
    const BodyId visitor = world.addBody(c.visitor);
    ASSERT_NE(fixed, BodyId::None);
    ASSERT_NE(visitor, BodyId::None);
    const std::vector<std::string> expected = words(c.expected);
    // Checked before the loop, since expected[i] below is indexed by the path's counter.
    ASSERT_EQ(expected.size(), c.path.size());

    for (std::size_t i = 0; i < c.path.size(); ++i) {
        // setPose replaces rotation as well as position, so the visitor's own rotation is handed
        // back in with each place.
        world.setPose(visitor, c.path[i], c.visitor.rotation);
        // The comparison relies on step() leaving just this step's events in the vector; leftovers
        // would lengthen the word.
        world.step(kStep, events);
        EXPECT_EQ(letters(events), expected[i]) << "step " << i;
        for (const PhysicsEvent& event : events)
            expectNames(event, fixed, c.fixed.tag, visitor, c.visitor.tag);
        // Runs right after an enter has been checked, so the next word shows whether the overlap
        // survived the growth: it must be S or X as in the plain run, not a second E.
        if (roomsAhead && expected[i] == "E") world.reserve(300);
    }
}

TEST_P(TriggerOverlap, EntersOnceStaysWhileOverlappingAndExitsOnLeaving) {
    expectOverlapEvents(GetParam(), false);
}

TEST_P(TriggerOverlap, TheSameInRoomsMadeAheadThatOtherShapesHad) {
    expectOverlapEvents(GetParam(), true);
}

// A bar 4 long, turned to lie along the line y = x. Its bounding box reaches about 1.48 in x and y
// and so contains (1, -1), yet that point is about 1.41 from the bar's axis. A test by bounds
// alone would report an enter there.
BodyDesc rotatedBar() {
    BodyDesc bar = box(BodyKind::Static, {0, 0, 0}, {2.0f, 0.1f, 0.1f}, true, 7);
    bar.rotation = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1));
    return bar;
}

BodyDesc raisedTrigger() {
    BodyDesc raised = box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 8);
    raised.centre = {0, 2, 0};
    return raised;
}

// Gravity is off so that a dynamic body stays where the path puts it and is not pulled down during
// the step.
BodyDesc floatingSphere() {
    BodyDesc ball = sphere(BodyKind::Dynamic, {-3, 0, 0}, 0.25f, false, 22);
    ball.useGravity = false;
    return ball;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, TriggerOverlap,
    testing::Values(
        OverlapCase{"StaticTriggerKinematicBox",
                    box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 1),
                    box(BodyKind::Kinematic, {-3, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 2),
                    {{-3, 0, 0},
                     {-0.9f, 0, 0},
                     {-0.5f, 0, 0},
                     {0, 0, 0},
                     {0.9f, 0, 0},
                     {3, 0, 0},
                     {0.5f, 0, 0},
                     {3, 0, 0}},
                    "- E S S S X E X"},
        // Inside the sphere's bounding box but outside the sphere, or 1 cm above it: no overlap.
        OverlapCase{
            "SphereTriggerNeedsTrueOverlap",
            sphere(BodyKind::Static, {0, 0, 0}, 1.0f, true, 3),
            box(BodyKind::Kinematic, {3, 0, 0}, {0.1f, 0.1f, 0.1f}, false, 4),
            {{3, 0, 0}, {0.85f, 0.85f, 0}, {0, 1.11f, 0}, {0.5f, 0.5f, 0}, {0, 0, 0}, {0.85f, 0.85f, 0}},
            "- - - E S X"},
        OverlapCase{"KinematicCapsuleTriggerStaticBox",
                    box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 5),
                    capsule(BodyKind::Kinematic, {-3, 0, 0}, 0.3f, 2.0f, true, 6),
                    {{-3, 0, 0}, {-0.85f, 0, 0}, {-0.75f, 0, 0}, {0, 1.4f, 0}, {0, 1.6f, 0}},
                    "- - E S X"},
        OverlapCase{"RotatedBarTrigger",
                    rotatedBar(),
                    sphere(BodyKind::Kinematic, {1, -1, 0}, 0.1f, false, 9),
                    {{1, -1, 0}, {1, 1, 0}, {1.2f, 1.2f, 0}, {1, -1, 0}},
                    "- E S X"},
        OverlapCase{"CentreOffsetMovesTheShape",
                    raisedTrigger(),
                    box(BodyKind::Kinematic, {0, 0, 0}, {0.2f, 0.2f, 0.2f}, false, 10),
                    {{0, 0, 0}, {0, 2, 0}, {0, 2.5f, 0}, {0, 0, 0}},
                    "- E S X"},
        // 1 cm apart is not an overlap.
        OverlapCase{"TriggerAgainstTrigger",
                    box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 11),
                    sphere(BodyKind::Kinematic, {0, 3, 0}, 0.5f, true, 12),
                    {{0, 3, 0}, {0, 1.01f, 0}, {0, 0.9f, 0}, {0, 0.5f, 0}, {0, 1.01f, 0}},
                    "- - E S X"},
        OverlapCase{"StaticTriggerDynamicBody",
                    box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 21),
                    floatingSphere(),
                    {{-3, 0, 0}, {-0.6f, 0, 0}, {0, 0, 0}, {-3, 0, 0}},
                    "- E S X"}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

enum class Action { None, Disable, Enable, DisableAndEnable, Remove };
enum class Target { Trigger, Other };

// The action is applied first, then the world is stepped and the events are compared with the
// expected word.
struct ScriptStep {
    Action action;
    const char* expected;
};

// The target picks which of the two overlapping bodies the whole script acts on, so the same
// script can be run against either side.
struct SwitchCase {
    const char* name;
    Target target;
    std::vector<ScriptStep> steps;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerSwitching : public testing::TestWithParam<SwitchCase> {};

// The two bodies overlap all along; only the script's actions change what is reported.
TEST_P(TriggerSwitching, DisabledOrRemovedBodiesTakePartInNothing) {
    const SwitchCase& c = GetParam();
    PhysicsWorld world;
    // The sphere reaches x = 1 and the box below covers x = 0 to 1, so they overlap from the first
    // step without being moved.
    const BodyId trigger = world.addBody(sphere(BodyKind::Static, {0, 0, 0}, 1.0f, true, 100));
    const BodyId other =
        world.addBody(box(BodyKind::Kinematic, {0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 200));
    const BodyId target = c.target == Target::Trigger ? trigger : other;

    std::vector<PhysicsEvent> events;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        switch (c.steps[i].action) {
        case Action::None:
            break;
        case Action::Disable:
            world.setEnabled(target, false);
            break;
        case Action::Enable:
            world.setEnabled(target, true);
            break;
        case Action::DisableAndEnable:
            // No step lies between the two calls, so the world must treat the overlap as unbroken:
            // the script expects S, neither an exit nor a second enter.
            world.setEnabled(target, false);
            world.setEnabled(target, true);
            break;
        case Action::Remove:
            // The handle is dead from here on, so a script may follow this action with None but
            // with no other. contains() is false at once, although the exit is not reported until
            // the step below.
            world.removeBody(target);
            EXPECT_FALSE(world.contains(target));
            break;
        }
        world.step(kStep, events);
        EXPECT_EQ(letters(events), c.steps[i].expected) << "step " << i;
        // Holds for the exit of a removed body too: its event must still carry the id and tag the
        // body had.
        for (const PhysicsEvent& event : events)
            expectNames(event, trigger, 100, other, 200);
    }
}

// An exit is owed once per enter. A body disabled before the first step gives no event at all, and
// in DisabledThenRemoved the exit has already come with the disabling, so the removal is silent.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TriggerSwitching,
    testing::Values(
        SwitchCase{"TriggerDisabledBeforeOverlap",
                   Target::Trigger,
                   {{Action::Disable, "-"}, {Action::None, "-"}, {Action::Enable, "E"}, {Action::None, "S"}}},
        SwitchCase{"OtherDisabledBeforeOverlap",
                   Target::Other,
                   {{Action::Disable, "-"}, {Action::None, "-"}, {Action::Enable, "E"}, {Action::None, "S"}}},
        SwitchCase{"TriggerDisabledMidOverlap",
                   Target::Trigger,
                   {{Action::None, "E"},
                    {Action::None, "S"},
                    {Action::Disable, "X"},
                    {Action::None, "-"},
                    {Action::Enable, "E"},
                    {Action::None, "S"}}},
        SwitchCase{"OtherDisabledMidOverlap",
                   Target::Other,
                   {{Action::None, "E"}, {Action::Disable, "X"}, {Action::None, "-"}, {Action::Enable, "E"}}},
        SwitchCase{"SwitchedOffAndOnBetweenTwoSteps",
                   Target::Other,
                   {{Action::None, "E"}, {Action::DisableAndEnable, "S"}, {Action::None, "S"}}},
        SwitchCase{"TriggerRemovedMidOverlap",
                   Target::Trigger,
                   {{Action::None, "E"}, {Action::Remove, "X"}, {Action::None, "-"}}},
        SwitchCase{"OtherRemovedMidOverlap",
                   Target::Other,
                   {{Action::None, "E"}, {Action::None, "S"}, {Action::Remove, "X"}, {Action::None, "-"}}},
        SwitchCase{"DisabledThenRemoved",
                   Target::Other,
                   {{Action::None, "E"}, {Action::Disable, "X"}, {Action::Remove, "-"}}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Checks the order of events within a step, the silence between static bodies, and what happens to
// handles when a body is replaced.
TEST(PhysicsWorldEvents, ManyOverlapsComeSortedByBodyAndStaticPairsReportNothing) {
    PhysicsWorld world;
    // Added out of order along the path, so that creation order and position order differ.
    world.addBody(sphere(BodyKind::Static, {0, 0, 0.8f}, 0.25f, true, 30));
    world.addBody(sphere(BodyKind::Static, {0, 0, -0.8f}, 0.25f, true, 10));
    world.addBody(sphere(BodyKind::Static, {0, 0, 20}, 0.25f, true, 99));
    // Its centre lies on the player's upper face at y = 0.5, so half of the coin is inside.
    const BodyId coinB = world.addBody(sphere(BodyKind::Static, {0, 0.5f, 0}, 0.25f, true, 20));
    // A static wall overlapping a static coin: two static bodies never report anything.
    world.addBody(box(BodyKind::Static, {0, 0, 20}, {1, 1, 1}, false, 98));
    // Covers z = -1 to 1 and so takes in the coins at -0.8, 0 and 0.8 but not the one at 20. It is
    // the one body here that is not static, so it must be part of each reported pair.
    const BodyId player = world.addBody(box(BodyKind::Kinematic, {0, 0, 0}, {0.5f, 0.5f, 1.0f}, false, 1));

    std::vector<PhysicsEvent> events;
    world.step(kStep, events);
    ASSERT_EQ(letters(events), "EEE");
    // A strict comparison of neighbouring pairs, first by the smaller id and then by the larger.
    // It rules out a repeated pair as well as a wrong order.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_TRUE(std::pair(events[i - 1].a, events[i - 1].b) < std::pair(events[i].a, events[i].b));
    std::vector<uint64_t> coinTags;
    for (const PhysicsEvent& event : events) {
        // Which side the player is on depends on the ids, so the coin's tag is read from whichever
        // side is not the player.
        ASSERT_TRUE(event.a == player || event.b == player);
        coinTags.push_back(event.a == player ? event.tagB : event.tagA);
    }
    EXPECT_THAT(coinTags, testing::UnorderedElementsAre(10, 20, 30));

    // A removed slot is reused under a new id; the old one stays refused.
    world.removeBody(coinB);
    // Placed in the middle of the player, so that it enters in the same step in which the removed
    // coin exits.
    const BodyId coinD = world.addBody(sphere(BodyKind::Static, {0, 0, 0}, 0.25f, true, 40));
    EXPECT_NE(coinD, coinB);
    EXPECT_FALSE(world.contains(coinB));
    EXPECT_TRUE(world.contains(coinD));
    world.step(kStep, events);
    // Exit of the removed coin, enter of the new one, stays of the others.
    std::string byTag;
    // Builds words such as "20X ", tag and letter together. The order follows the ids, which the
    // test does not assume, so it looks for the four words separately.
    for (const PhysicsEvent& event : events)
        byTag += std::to_string(event.a == player ? event.tagB : event.tagA) + letter(event.type) + " ";
    EXPECT_THAT(byTag, testing::HasSubstr("10S"));
    EXPECT_THAT(byTag, testing::HasSubstr("20X"));
    EXPECT_THAT(byTag, testing::HasSubstr("30S"));
    EXPECT_THAT(byTag, testing::HasSubstr("40E"));
    // With the four words found above, a count of four leaves no room for an extra event, such as
    // a second enter for coins 10 or 30.
    EXPECT_EQ(events.size(), 4u);
}

TEST(PhysicsWorldEvents, DroppedBoxBeginsContactWithTheFloorOnceAndEndsWhenLifted) {
    PhysicsWorld world;
    // Half height 0.5 with its centre at -0.5 puts the top face at y = 0, which the resting height
    // below is measured from.
    const BodyId floor = world.addBody(box(BodyKind::Static, {0, -0.5f, 0}, {5, 0.5f, 5}, false, 1));
    const BodyId crate = world.addBody(box(BodyKind::Dynamic, {0, 2, 0}, {0.25f, 0.25f, 0.25f}, false, 2));

    std::vector<PhysicsEvent> events;
    std::string history;
    // Four seconds. Falling the 1.75 to the floor takes about 0.6, so most of the run watches the
    // crate at rest, where a flickering contact would add letters to the history.
    for (int i = 0; i < 200; ++i) {
        world.step(kStep, events);
        for (const PhysicsEvent& event : events) {
            history += letter(event.type);
            expectNames(event, floor, 1, crate, 2);
        }
    }
    // It rests without bouncing off into a second begin.
    EXPECT_EQ(history, "B");
    // At rest the centre is one half extent, 0.25, above the floor. The tolerance leaves room for
    // the solver to settle slightly in or out.
    EXPECT_NEAR(world.pose(crate).position.y, 0.25f, 0.02f);

    // Lifted far clear of the floor, so a single step is enough for the end and the short fall
    // during it cannot bring the crate back.
    world.setPose(crate, {0, 3, 0}, kNoRotation);
    world.step(kStep, events);
    ASSERT_EQ(letters(events), "N");
    expectNames(events[0], floor, 1, crate, 2);
}

// The wall's face is at x = 1.5 and the capsule's radius is 0.5, so they meet at x = 1. At 0.9 a
// gap of 0.1 remains, 1.2 begins the contact, 1.3 goes deeper without a new event because contacts
// have no stay, and 0 ends it.
TEST(PhysicsWorldEvents, KinematicBodyReportsContactsWithStaticOnes) {
    PhysicsWorld world;
    const BodyId wall = world.addBody(box(BodyKind::Static, {2, 0, 0}, {0.5f, 2, 2}, false, 1));
    const BodyId runner = world.addBody(capsule(BodyKind::Kinematic, {0, 0, 0}, 0.5f, 2, false, 2));
    std::vector<PhysicsEvent> events;
    const std::vector<float> xs = {0, 0.9f, 1.2f, 1.3f, 0};
    std::string seen;
    for (float x : xs) {
        world.setPose(runner, {x, 0, 0}, kNoRotation);
        world.step(kStep, events);
        seen += letters(events) + " ";
        for (const PhysicsEvent& event : events)
            expectNames(event, wall, 1, runner, 2);
    }
    EXPECT_EQ(seen, "- - B - N ");
}

// Once the box sleeps neither body is active, as the coin is static. Bullet by itself passes over
// pairs of inactive bodies, so this holds the world to finding such an overlap anyway, and to
// ending it when the coin is moved off.
TEST(PhysicsWorldEvents, StaticTriggerMovedOntoASleepingBodyOverlapsIt) {
    PhysicsWorld world;
    BodyDesc resting = box(BodyKind::Dynamic, {0, 0, 0}, {0.25f, 0.25f, 0.25f}, false, 1);
    // With nothing below it the box would fall out of the scene; gravity off keeps it motionless
    // at the origin.
    resting.useGravity = false;
    world.addBody(resting);
    const BodyId coin = world.addBody(sphere(BodyKind::Static, {5, 0, 0}, 0.3f, true, 2));
    std::vector<PhysicsEvent> events;
    // Long enough for Bullet to put the motionless body to sleep.
    for (int i = 0; i < 200; ++i)
        world.step(kStep, events);
    world.setPose(coin, {0.2f, 0, 0}, kNoRotation);
    world.step(kStep, events);
    EXPECT_EQ(letters(events), "E");
    world.setPose(coin, {5, 0, 0}, kNoRotation);
    world.step(kStep, events);
    EXPECT_EQ(letters(events), "X");
}

// Gravity can be turned off in the description or by a call after adding, and both must give the
// same result.
TEST(PhysicsWorldGravity, BodyWithGravityOffStaysWhereItIs) {
    for (const bool offFromTheStart : {true, false}) {
        SCOPED_TRACE(offFromTheStart ? "off from the start" : "switched off after adding");
        PhysicsWorld world;
        BodyDesc desc = box(BodyKind::Dynamic, {0, 5, 0}, {0.25f, 0.25f, 0.25f}, false, 1);
        desc.useGravity = !offFromTheStart;
        const BodyId body = world.addBody(desc);
        // Called before the first step, so the body has had no time to gain speed.
        if (!offFromTheStart) world.setUseGravity(body, false);
        std::vector<PhysicsEvent> events;
        for (int i = 0; i < 100; ++i)
            world.step(kStep, events);
        // Compared nearly to the last bit, since no drift at all is expected. With gravity on, the
        // two seconds would have taken it down by about 20.
        EXPECT_FLOAT_EQ(world.pose(body).position.y, 5.0f);
        EXPECT_FLOAT_EQ(glm::length(world.linearVelocity(body)), 0.0f);
        EXPECT_FALSE(world.usesGravity(body));
    }
}

// A sleeping body is not moved by the simulation, so turning gravity on has to wake it as well as
// change the force on it.
TEST(PhysicsWorldGravity, SwitchedOnAfterRestingItFallsAndComesToRestOnABox) {
    PhysicsWorld world;
    // Top face at y = 1.
    world.addBody(box(BodyKind::Static, {0, 0.5f, 0}, {2, 0.5f, 2}, false, 1));
    BodyDesc desc = box(BodyKind::Dynamic, {0, 4, 0}, {0.25f, 0.25f, 0.25f}, false, 2);
    desc.useGravity = false;
    const BodyId body = world.addBody(desc);
    std::vector<PhysicsEvent> events;
    // Long enough for Bullet to put the motionless body to sleep.
    for (int i = 0; i < 200; ++i)
        world.step(kStep, events);
    // Makes sure the fall measured below starts from 4 and that the body did not drift while it
    // was going to sleep.
    ASSERT_FLOAT_EQ(world.pose(body).position.y, 4.0f);

    world.setUseGravity(body, true);
    // 0.2 seconds of falling covers about 0.2, which brings the body to about 3.78. One that slept
    // on would still be at 4.
    for (int i = 0; i < 10; ++i)
        world.step(kStep, events);
    EXPECT_LT(world.pose(body).position.y, 3.9f);
    for (int i = 0; i < 200; ++i)
        world.step(kStep, events);
    // The box's top at 1 plus the half extent of 0.25.
    EXPECT_NEAR(world.pose(body).position.y, 1.25f, 0.02f);
    EXPECT_LT(glm::length(world.linearVelocity(body)), 0.05f);
}

TEST(PhysicsWorldGravity, SwitchedOffInFlightItKeepsItsVelocity) {
    PhysicsWorld world;
    // High up and alone in the world, so nothing stops the fall in the one second the test runs.
    const BodyId body = world.addBody(box(BodyKind::Dynamic, {0, 50, 0}, {0.25f, 0.25f, 0.25f}, false, 1));
    std::vector<PhysicsEvent> events;
    for (int i = 0; i < 25; ++i)
        world.step(kStep, events);
    const glm::vec3 falling = world.linearVelocity(body);
    // 25 steps are half a second, so the speed is half of the default gravity of 9.81.
    EXPECT_NEAR(falling.y, -9.81f * 0.5f, 0.05f);

    world.setUseGravity(body, false);
    const float y = world.pose(body).position.y;
    for (int i = 0; i < 25; ++i)
        world.step(kStep, events);
    // Without gravity the speed must hold to within 1e-4, which also leaves no room for noticeable
    // damping.
    EXPECT_NEAR(world.linearVelocity(body).y, falling.y, 1e-4f);
    // Constant velocity for half a second: the way covered is the velocity times 0.5.
    EXPECT_NEAR(world.pose(body).position.y, y + falling.y * 0.5f, 1e-3f);
}

TEST(PhysicsWorldGravity, WorldGravityAppliesOnlyToBodiesThatUseIt) {
    PhysicsWorld world;
    const BodyId falls = world.addBody(box(BodyKind::Dynamic, {0, 0, 0}, {0.25f, 0.25f, 0.25f}, false, 1));
    BodyDesc floatingDesc = box(BodyKind::Dynamic, {5, 0, 0}, {0.25f, 0.25f, 0.25f}, false, 2);
    floatingDesc.useGravity = false;
    const BodyId floats = world.addBody(floatingDesc);
    // Set after both bodies were added, so it must reach existing ones. It replaces the whole
    // vector: after one second the first body moves at 2 along x and has gained nothing downwards.
    // It travels about 1, which is not far enough to reach the other at x = 5.
    world.setGravity({2, 0, 0});
    std::vector<PhysicsEvent> events;
    for (int i = 0; i < 50; ++i)
        world.step(kStep, events);
    EXPECT_NEAR(world.linearVelocity(falls).x, 2.0f, 1e-3f);
    EXPECT_NEAR(world.linearVelocity(falls).y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.pose(floats).position.x, 5.0f);
}

TEST(PhysicsWorldPose, FrozenRotationKeepsABodyUprightOverAnEdge) {
    // The free run comes first and shows that the crate really tips in this scene; without it the
    // frozen result would prove nothing.
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "free");
        PhysicsWorld world;
        // The crate lands with three quarters of it hanging over the ledge's edge at x = 0.
        world.addBody(box(BodyKind::Static, {-2, -0.5f, 0}, {2, 0.5f, 2}, false, 1));
        // Covers x = -0.25 to 0.75, so its centre of mass lies beyond the edge and it must turn
        // unless held. It starts with its underside 0.1 above the ledge.
        BodyDesc desc = box(BodyKind::Dynamic, {0.25f, 0.6f, 0}, {0.5f, 0.5f, 0.5f}, false, 2);
        desc.freezeRotation = frozen;
        const BodyId crate = world.addBody(desc);
        std::vector<PhysicsEvent> events;
        for (int i = 0; i < 50; ++i)
            world.step(kStep, events);
        // glm::angle gives radians, whichever axis the crate turned about.
        const float turned = glm::degrees(glm::angle(world.pose(crate).rotation));
        if (frozen)
            EXPECT_NEAR(turned, 0.0f, 0.01f);
        else
            EXPECT_GT(turned, 10.0f);
    }
}

// Bullet places a rigid body by its centre of mass. Callers work with the origin of the body, so a
// centre that is off the origin must be added on the way in and taken out again by pose().
TEST(PhysicsWorldPose, PoseIsTheBodysOriginWhateverItsCentre) {
    PhysicsWorld world;
    BodyDesc desc = box(BodyKind::Kinematic, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 1);
    desc.centre = {0, 0, 3};
    const BodyId body = world.addBody(desc);
    const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    world.setPose(body, {1, 2, 3}, turn);
    const Pose pose = world.pose(body);
    EXPECT_NEAR(glm::length(pose.position - glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped.
    EXPECT_NEAR(std::abs(glm::dot(pose.rotation, turn)), 1.0f, 1e-5f);

    // Turned a quarter about Y, the centre (0, 0, 3) lies at (+3, 0, 0) from the origin: at (4, 2, 3).
    world.addBody(sphere(BodyKind::Static, {4, 2, 3}, 0.1f, true, 2));
    std::vector<PhysicsEvent> events;
    world.step(kStep, events);
    // If the centre were ignored, the box would end at x = 1.5 and miss the sensor. If it were
    // added without turning, the box would be around z = 6 and miss it too.
    EXPECT_EQ(letters(events), "E");
}

// A kinematic body placed again without turning is only carried along, and a trigger sphere centred on its
// origin is held unturned: what it was turned to before, and a centre it is given later, must still count.
struct CarryStep {
    // Where the origin of the body is placed, not where the centre of its shape ends up.
    glm::vec3 position;
    float turnDegrees; // about Y
    // The default lets most table rows leave out the last two members.
    bool recentre = false;
    glm::vec3 centre{0.0f}; // the new centre when recentre
};

struct CarryCase {
    const char* name;
    BodyDesc carried;
    std::vector<CarryStep> steps;
    const char* expected; // one word per step: what the carried body and a small sensor at (2, 0, 0) report
};

void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case is one kinematic body led past a fixed sensor, with its turn and now and then its
// centre changed on the way.
class CarriedBodies : public testing::TestWithParam<CarryCase> {};

TEST_P(CarriedBodies, KeepWhatTheyWereTurnedToAndTheCentreTheyWereGiven) {
    const CarryCase& c = GetParam();
    PhysicsWorld world;
    const BodyId carried = world.addBody(c.carried);
    world.addBody(sphere(BodyKind::Static, {2, 0, 0}, 0.1f, true, 9));
    std::string seen;
    std::vector<PhysicsEvent> events;
    for (const CarryStep& step : c.steps) {
        const glm::quat turn = glm::angleAxis(glm::radians(step.turnDegrees), glm::vec3(0, 1, 0));
        // The shape stays as it was and just the centre changes. It comes before setPose, so the
        // step below sees the new centre together with the new pose.
        if (step.recentre) world.setShape(carried, c.carried.shape, step.centre);
        world.setPose(carried, step.position, turn);
        world.step(kStep, events);
        seen += letters(events) + " ";
        // The pose must read back what was asked for, also where the world has no need to turn the
        // shape itself.
        const Pose pose = world.pose(carried);
        EXPECT_LT(glm::distance(pose.position, step.position), 1e-5f) << seen;
        EXPECT_GT(std::abs(glm::dot(pose.rotation, turn)), 1 - 1e-5f) << seen;
    }
    EXPECT_EQ(seen, std::string(c.expected) + " ");
}

// Works on a copy, so it can wrap a builder call inside the table below.
BodyDesc centred(BodyDesc desc, glm::vec3 centre) {
    desc.centre = centre;
    return desc;
}

// The long box has a half length of 3. Turned and at z = -2.5 it covers z = -5.5 to 0.5 and
// reaches the sensor; at 3.5 it begins at 0.5 and misses, at 2.8 it begins at -0.2 and enters
// again, and unturned it misses. In the other rows a turn of 90 puts the centre at x = 2, on the
// sensor, and -90 puts it at x = -2, away from it.
INSTANTIATE_TEST_SUITE_P(
    Poses, CarriedBodies,
    testing::Values(
        // Long along X at first, along Z once turned: its bounds must turn with it and then only move.
        CarryCase{"LongBoxTurnedThenCarried",
                  box(BodyKind::Kinematic, {2, 0, -5}, {3, 0.2f, 0.2f}, true, 1),
                  {{{2, 0, -5}, 0},
                   {{2, 0, -2.5f}, 0},
                   {{2, 0, -2.5f}, 90},
                   {{2, 0, -2.2f}, 90},
                   {{2, 0, 3.5f}, 90},
                   {{2, 0, 2.8f}, 90},
                   {{2, 0, 2.8f}, 0}},
                  "- - E S X E X"},
        // Its centre (0, 0, 2) lies at (2, 0, 0) from its origin once turned a quarter about Y.
        CarryCase{"OffCentreBoxTurnedThenCarried",
                  centred(box(BodyKind::Kinematic, {0, 0, 0}, {0.2f, 0.2f, 0.2f}, true, 2), {0, 0, 2}),
                  {{{0, 0, 0}, 0},
                   {{0, 0, 0}, 90},
                   {{0, 0, 0.1f}, 90},
                   {{0, 0, 1}, 90},
                   {{0, 0, 0.1f}, 90},
                   {{0, 0, 0.1f}, -90}},
                  "- E S X E X"},
        // Turned while centred, where its rotation changes nothing; given a centre, the rotation counts.
        CarryCase{"TriggerSphereTurnedThenGivenACentre",
                  sphere(BodyKind::Kinematic, {0, 0, 0}, 0.2f, true, 3),
                  {{{0, 0, 0}, 90},
                   {{0, 0, 0}, 90, true, {0, 0, 2}},
                   {{0, 0, 0.1f}, 90},
                   {{0, 0, 0.1f}, -90},
                   {{0, 0, 0.1f}, -90, true, {0, 0, 0}},
                   {{2, 0, 0.1f}, 45}},
                  "- E S X - E"},
        // The same sphere pushing things is turned like any body.
        CarryCase{
            "SolidSphereTurnedThenGivenACentre",
            sphere(BodyKind::Kinematic, {0, 0, 0}, 0.2f, false, 4),
            {{{0, 0, 0}, 90}, {{0, 0, 0}, 90, true, {0, 0, 2}}, {{0, 0, 0.1f}, 90}, {{0, 0, 0.1f}, -90}},
            "- E S X"}),
    [](const testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.name); });

// The box's near face is at x = 0.8. Radius 0.2 falls short, 1.0 enters, 1.1 stays, 1.1 once more
// stays although the shape was set again, and 0.2 exits. Replacing a shape must not look like an
// exit and a new enter.
TEST(PhysicsWorldShape, ResizingChangesOverlapsWithoutRestartingOngoingOnes) {
    PhysicsWorld world;
    const BodyId trigger = world.addBody(sphere(BodyKind::Static, {0, 0, 0}, 0.2f, true, 1));
    world.addBody(box(BodyKind::Kinematic, {1, 0, 0}, {0.2f, 0.2f, 0.2f}, false, 2));
    std::string seen;
    std::vector<PhysicsEvent> events;
    for (float radius : {0.2f, 1.0f, 1.1f, 1.1f, 0.2f}) {
        world.setShape(trigger, SphereShape{radius}, {0, 0, 0});
        world.step(kStep, events);
        seen += letters(events) + " ";
    }
    EXPECT_EQ(seen, "- E S S X ");
    // The centre moves with the new shape too.
    world.setShape(trigger, SphereShape{0.2f}, {1, 0, 0});
    // The radius is back at 0.2, so it is the new centre at x = 1, inside the box, that makes this
    // enter.
    world.step(kStep, events);
    EXPECT_EQ(letters(events), "E");
}

// One mover scenario: the same displacement is applied a number of times and then the end position
// and the grounded flag are compared.
struct MoveCase {
    const char* name;
    glm::vec3 start;
    // A displacement per call, not a velocity; it is not multiplied by kStep.
    glm::vec3 perStep;
    int steps;
    glm::vec3 expectedEnd;
    // Axes left false are not compared, and the matching numbers in expectedEnd mean nothing
    // there.
    glm::bvec3 checkAxis;
    bool grounded;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterMover : public testing::TestWithParam<MoveCase> {};

// A floor whose top is y = 0 and a wall whose face is at x = 2.5; the capsule (radius 0.5, height 2) stands
// with its origin at its middle, so y = 1 on the floor.
TEST_P(CharacterMover, CollidesAndSlides) {
    const MoveCase& c = GetParam();
    PhysicsWorld world;
    world.addBody(box(BodyKind::Static, {0, -0.5f, 0}, {20, 0.5f, 20}, false, 1));
    world.addBody(box(BodyKind::Static, {3, 2, 0}, {0.5f, 2, 20}, false, 2));
    // Triggers never block the mover.
    world.addBody(box(BodyKind::Static, {1, 1, 0}, {0.2f, 2, 0.2f}, true, 3));
    const BodyId mover = world.addBody(capsule(BodyKind::Kinematic, c.start, 0.5f, 2.0f, false, 4));
    std::vector<PhysicsEvent> events;
    // Overwritten in each round, so after the loop it holds the answer of the final move. A case
    // therefore needs at least one step.
    CharacterMove last;
    for (int i = 0; i < c.steps; ++i) {
        // The mover is moved before the step, in the same order as bodies placed with setPose.
        last = world.moveCharacter(mover, c.perStep);
        world.step(kStep, events);
    }
    const glm::vec3 end = world.pose(mover).position;
    for (int axis = 0; axis < 3; ++axis) {
        if (c.checkAxis[axis]) {
            EXPECT_NEAR(end[axis], c.expectedEnd[axis], 0.005f) << "axis " << axis;
        }
    }
    // The answer of the last move and the state kept by the world must agree, also after the step
    // that follows the move.
    EXPECT_EQ(last.grounded, c.grounded);
    EXPECT_EQ(world.isGrounded(mover), c.grounded);
}

constexpr float kSkin = PhysicsWorld::kCharacterSkin;

// The totals are larger than the room there is. Walking adds up to 60 * 0.1 = 6 along x and is
// stopped near 2, and the fall of 6 is stopped after about 3. Along z nothing is in the way, so
// the slide ends at 6. The slide has no downward part and expects grounded to be false although it
// runs just above the floor; the cases that press down expect true. The last case starts 0.2 deep
// in the wall, as 2.2 + 0.5 = 2.7 against 2.5.
INSTANTIATE_TEST_SUITE_P(
    Moves, CharacterMover,
    testing::Values(
        // Stopped by the wall a skin short of its face, still standing on the floor.
        MoveCase{"WalksIntoWall",
                 {0, 1 + kSkin, 0},
                 {0.1f, -0.01f, 0},
                 60,
                 {2 - kSkin, 1 + kSkin, 0},
                 {1, 1, 1},
                 true},
        // Along the wall the motion goes on.
        MoveCase{"SlidesAlongWall",
                 {0, 1 + kSkin, 0},
                 {0.1f, 0, 0.1f},
                 60,
                 {2 - kSkin, 1 + kSkin, 6},
                 {1, 1, 1},
                 false},
        MoveCase{"FallsOntoFloor", {-3, 4, 0}, {0, -0.1f, 0}, 60, {-3, 1 + kSkin, 0}, {1, 1, 1}, true},
        MoveCase{"WalksOnFloorUnderGravity",
                 {-5, 1 + kSkin, 0},
                 {0, -0.05f, 0.1f},
                 30,
                 {-5, 1 + kSkin, 3},
                 {1, 1, 1},
                 true},
        // Left inside the wall's edge, it is pushed out before it moves.
        MoveCase{"PushedOutOfWall", {2.2f, 1 + kSkin, 0}, {0, 0, 0}, 1, {2, 0, 0}, {1, 0, 0}, false}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Radii of 0.3 and 0.4 make the pair overlap from about z = 1.3 to 2.7 on a way of 4. There is no
// floor, and the mover keeps its height because moveCharacter is given no downward part.
TEST(CharacterMoverEvents, TriggersItPassesReportTheMover) {
    PhysicsWorld world;
    const BodyId coin = world.addBody(sphere(BodyKind::Static, {0, 1, 2}, 0.3f, true, 5));
    const BodyId mover = world.addBody(capsule(BodyKind::Kinematic, {0, 1, 0}, 0.4f, 1.8f, false, 6));
    std::vector<PhysicsEvent> events;
    std::string seen;
    for (int i = 0; i < 40; ++i) {
        world.moveCharacter(mover, {0, 0, 0.1f});
        world.step(kStep, events);
        for (const PhysicsEvent& event : events) {
            expectNames(event, coin, 5, mover, 6);
            // Repeated letters are merged, so the number of stays does not matter, while a second
            // enter after the exit would still show as "ESXE".
            if (seen.empty() || seen.back() != letter(event.type)) seen += letter(event.type);
        }
    }
    EXPECT_EQ(seen, "ESX");
    // 40 moves of 0.1 in full: passing through the trigger has not slowed or turned the mover.
    EXPECT_NEAR(world.pose(mover).position.z, 4.0f, 1e-4f);
}

TEST(CharacterMoverEvents, DisabledMoverStaysAndNonKinematicBodiesAreRefused) {
    PhysicsWorld world;
    const BodyId mover = world.addBody(capsule(BodyKind::Kinematic, {0, 1, 0}, 0.4f, 1.8f, false, 1));
    world.setEnabled(mover, false);
    // A disabled mover reports zero as the way it moved, and its pose stays the same.
    EXPECT_FLOAT_EQ(glm::length(world.moveCharacter(mover, {1, 0, 0}).moved), 0.0f);
    EXPECT_FLOAT_EQ(world.pose(mover).position.x, 0.0f);

    // Created before the refused call, so that the message is caught.
    LogCapture capture;
    const BodyId crate = world.addBody(box(BodyKind::Dynamic, {0, 5, 0}, {0.5f, 0.5f, 0.5f}, false, 2));
    world.moveCharacter(crate, {1, 0, 0});
    EXPECT_TRUE(capture.contains("is not kinematic"));
    // No step was taken, so a changed x could come from the refused move alone.
    EXPECT_FLOAT_EQ(world.pose(crate).position.x, 0.0f);
}

// The message is a fragment of the logged text. Rewording a refusal in the world means changing
// the row here as well.
struct BadDescCase {
    const char* name;
    BodyDesc desc;
    const char* message;
};

void PrintTo(const BadDescCase& c, std::ostream* os) {
    *os << c.name;
}

class BadBodies : public testing::TestWithParam<BadDescCase> {};

// A refusal has three parts: the None handle, a body count still at zero so that nothing half
// built stays behind, and a logged reason.
TEST_P(BadBodies, AreRefusedWithAReason) {
    PhysicsWorld world;
    LogCapture capture;
    EXPECT_EQ(world.addBody(GetParam().desc), BodyId::None);
    EXPECT_EQ(world.bodyCount(), 0u);
    EXPECT_TRUE(capture.contains(GetParam().message)) << GetParam().message;
}

// Dynamic on purpose: mass is what the rule for dynamic bodies asks for, and in Bullet a mass of
// zero stands for a body that cannot be moved.
BodyDesc withMass(float mass) {
    BodyDesc desc = box(BodyKind::Dynamic, {0, 0, 0}, {1, 1, 1}, false, 1);
    desc.mass = mass;
    return desc;
}

// Lets the table pass a quaternion of length zero, which describes no rotation and cannot be
// normalised.
BodyDesc withRotation(glm::quat rotation) {
    BodyDesc desc = box(BodyKind::Static, {0, 0, 0}, {1, 1, 1}, false, 1);
    desc.rotation = rotation;
    return desc;
}

// Each row spoils one property of an otherwise usable description, so the message can be traced to
// that property. NaN has its own row because comparisons with it are false, and a plain range
// check can let it through.
INSTANTIATE_TEST_SUITE_P(
    Descs, BadBodies,
    testing::Values(
        BadDescCase{"FlatBox", box(BodyKind::Static, {0, 0, 0}, {1, 0, 1}, false, 1), "box half extents"},
        BadDescCase{"NegativeRadius", sphere(BodyKind::Static, {0, 0, 0}, -1, false, 1), "sphere radius"},
        BadDescCase{"NegativeCapsuleHeight", capsule(BodyKind::Static, {0, 0, 0}, 0.5f, -2, false, 1),
                    "capsule height"},
        BadDescCase{"NanPosition", box(BodyKind::Static, {std::nanf(""), 0, 0}, {1, 1, 1}, false, 1),
                    "position and centre must be finite"},
        BadDescCase{"ZeroRotation", withRotation(glm::quat(0, 0, 0, 0)), "rotation must be"},
        BadDescCase{"MasslessDynamic", withMass(0), "needs a finite, positive mass"}),
    [](const testing::TestParamInfo<BadDescCase>& info) { return std::string(info.param.name); });

// Goes through calls with dead handles, wrong body kinds and bad values. Each must be logged and
// leave the world as it was, which the last step then confirms.
TEST(PhysicsWorldErrors, StaleHandlesAndBadCallsChangeNothing) {
    PhysicsWorld world;
    LogCapture capture;
    const BodyId gone = world.addBody(sphere(BodyKind::Static, {0, 0, 0}, 1, true, 1));
    world.removeBody(gone);
    // The removed id must be recognised as such; the message checked next contains the id as a
    // number.
    world.setPose(gone, {1, 1, 1}, kNoRotation);
    EXPECT_TRUE(capture.contains("PhysicsWorld::setPose: body " +
                                 std::to_string(static_cast<uint64_t>(gone)) + " is unknown or was removed"));
    world.removeBody(gone);
    EXPECT_TRUE(capture.contains("PhysicsWorld::removeBody"));

    const BodyId wall = world.addBody(box(BodyKind::Static, {0, 0, 0}, {1, 1, 1}, false, 2));
    world.setLinearVelocity(wall, {0, 1, 0});
    EXPECT_TRUE(capture.contains("setLinearVelocity: body " + std::to_string(static_cast<uint64_t>(wall)) +
                                 " is not dynamic"));
    world.setPose(wall, {std::nanf(""), 0, 0}, kNoRotation);
    EXPECT_TRUE(capture.contains("needs a finite position"));
    // The NaN must not have reached the body; it is still where it was added.
    EXPECT_FLOAT_EQ(world.pose(wall).position.x, 0.0f);
    // One half extent is zero, which the world refuses here just as it does in addBody.
    world.setShape(wall, BoxShape{{0, 1, 1}}, {0, 0, 0});
    EXPECT_TRUE(capture.contains("setShape: body"));

    // Same place and size as the wall, so a contact is due as soon as a step really runs.
    const BodyId runner = world.addBody(box(BodyKind::Kinematic, {0, 0, 0}, {1, 1, 1}, false, 3));
    world.setLinearVelocity(runner, {1, 0, 0});
    EXPECT_TRUE(capture.contains("move it with setPose instead"));

    // Starts with one event inside, so the empty vector checked below shows that even a refused
    // step clears it.
    std::vector<PhysicsEvent> events{PhysicsEvent{}};
    world.step(0.0f, events);
    EXPECT_TRUE(capture.contains("step length must be finite and positive"));
    EXPECT_TRUE(events.empty());
    // The refused step did not run: the wall and the runner have not met yet.
    world.step(kStep, events);
    EXPECT_EQ(letters(events), "B");
}

// ---- triggers passed straight through, and touching at the limit

struct PassCase {
    const char* name;
    BodyDesc fixed;
    BodyDesc visitor;
    // Chosen so that the first place past the far side is barely clear, which is where a late exit
    // would show.
    float start; // along z, stepping by 0.2
    const char* expected;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerPassedThrough : public testing::TestWithParam<PassCase> {};

// The visitor crosses the whole trigger in steps of 0.2 and its last overlapping place is followed by one
// just 0.035 clear of it: the exit comes at that step, not when the bounds part one step later. Points a
// trigger pair touched at while overlapping are not carried over into the steps after.
TEST_P(TriggerPassedThrough, ExitsOnTheFirstStepTheShapesAreApart) {
    const PassCase& c = GetParam();
    PhysicsWorld world;
    world.addBody(c.fixed);
    const BodyId visitor = world.addBody(c.visitor);
    const std::vector<std::string> expected = words(c.expected);
    std::vector<PhysicsEvent> events;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Worked out from the index instead of added up, so rounding errors do not collect over
        // the run. With the start at -0.865, step 8 is at -0.865 + 1.6 = 0.735. The z in the
        // visitor's description is replaced before the first step.
        world.setPose(visitor, {0, 0, c.start + 0.2f * static_cast<float>(i)}, kNoRotation);
        world.step(kStep, events);
        EXPECT_EQ(letters(events), expected[i]) << "step " << i;
    }
}

// The words follow from the places. With a reach of 0.7 the seven places from -0.665 to 0.535 give
// one E and six S, then X at 0.735 and "-" at 0.935. With a reach of 0.55 there are five places
// from -0.415 to 0.385, so one E and four S.
INSTANTIATE_TEST_SUITE_P(
    PhysicsWorldTriggers, TriggerPassedThrough,
    testing::Values(
        // Reach 0.4 + 0.3: overlapping from z = -0.665 to 0.535, clear by 0.035 at 0.735.
        PassCase{"CapsuleThroughSphere", sphere(BodyKind::Static, {0, 0, 0}, 0.3f, true, 1),
                 capsule(BodyKind::Kinematic, {0, 0, -5}, 0.4f, 1.8f, true, 2), -0.865f,
                 "- E S S S S S S X -"},
        PassCase{"SphereThroughSphere", sphere(BodyKind::Kinematic, {0, 0, 0}, 0.3f, true, 1),
                 sphere(BodyKind::Kinematic, {0, 0, -5}, 0.4f, false, 2), -0.865f, "- E S S S S S S X -"},
        // Box half depth 0.25 plus radius 0.3: overlapping from -0.415 to 0.385, clear by 0.035 at 0.585.
        PassCase{"SphereThroughBox", box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.25f}, true, 1),
                 sphere(BodyKind::Kinematic, {0, 0, -5}, 0.3f, false, 2), -0.615f, "- E S S S S X -"},
        PassCase{"BoxThroughBox", box(BodyKind::Static, {0, 0, 0}, {0.5f, 0.5f, 0.25f}, true, 1),
                 box(BodyKind::Kinematic, {0, 0, -5}, {0.3f, 0.3f, 0.3f}, false, 2), -0.615f,
                 "- E S S S S X -"}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    // When false, the box is the trigger instead; exactly one of the two is.
    bool sphereIsTrigger;
    BodyKind boxKind;
    glm::quat boxRotation;
    // Need not have length one, as the test normalises it. For a face it must lie along one axis,
    // and for a corner all three parts must be nonzero, because their signs choose the corner.
    glm::vec3 direction; // in the box's frame, from its centre
    bool corner;         // towards a rounded corner rather than a face
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SphereBoxLimit : public testing::TestWithParam<LimitCase> {};

// A sphere and a box touch when at most kTouchDistance apart, whichever of them is the trigger. Boxes are
// rounded at their corners by their collision margin (0.04 here), as Bullet models them.
TEST_P(SphereBoxLimit, TouchWithinTheTouchDistanceOnly) {
    const LimitCase& c = GetParam();
    constexpr float kHalf = 0.5f;
    constexpr float kRadius = 0.25f;
    constexpr float kMargin = 0.04f;
    // Half and twice the limit, not the limit itself, where float rounding would decide the
    // answer.
    for (const float gap : {PhysicsWorld::kTouchDistance * 0.5f, PhysicsWorld::kTouchDistance * 2.0f}) {
        PhysicsWorld world;
        BodyDesc block = box(c.boxKind, {1, 2, 3}, {kHalf, kHalf, kHalf}, !c.sphereIsTrigger, 1);
        block.rotation = c.boxRotation;
        world.addBody(block);
        const glm::vec3 d = glm::normalize(c.direction);
        // For a corner, the rounding is a ball of radius 0.04 centred 0.46 along each axis. From
        // there the sphere's centre lies 0.04 + 0.25 + gap further out along d. Measuring from the
        // sharp corner at 0.5 would leave a larger real gap than intended. For a face it is simply
        // 0.5 + 0.25 + gap from the middle.
        const glm::vec3 local =
            c.corner ? glm::vec3(kHalf - kMargin) * glm::sign(d) + d * (kMargin + kRadius + gap)
                     : d * (kHalf + kRadius + gap);
        // The offset is turned by the box's rotation and then added to its position. The sphere is
        // kinematic in all cases, so a static box still makes a pair that reports.
        world.addBody(sphere(BodyKind::Kinematic, glm::vec3(1, 2, 3) + c.boxRotation * local, kRadius,
                             c.sphereIsTrigger, 2));
        std::vector<PhysicsEvent> events;
        world.step(kStep, events);
        EXPECT_EQ(letters(events), gap < PhysicsWorld::kTouchDistance ? "E" : "-") << "gap " << gap;
    }
}

// Both trigger roles are tried on faces and on corners, with turned and unturned boxes, because
// the gap must come out the same in each combination.
INSTANTIATE_TEST_SUITE_P(
    PhysicsWorldTriggers, SphereBoxLimit,
    testing::Values(LimitCase{"FaceSphereTrigger", true, BodyKind::Static, kNoRotation, {1, 0, 0}, false},
                    LimitCase{"FaceBoxTrigger", false, BodyKind::Kinematic, kNoRotation, {0, -1, 0}, false},
                    LimitCase{"TurnedFace",
                              true,
                              BodyKind::Kinematic,
                              glm::angleAxis(0.6f, glm::normalize(glm::vec3(1, 2, 3))),
                              {0, 0, 1},
                              false},
                    LimitCase{"CornerSphereTrigger", true, BodyKind::Static, kNoRotation, {1, 1, 1}, true},
                    LimitCase{"TurnedCornerBoxTrigger",
                              false,
                              BodyKind::Static,
                              glm::angleAxis(1.1f, glm::vec3(0, 1, 0)),
                              {-1, 1, -1},
                              true}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// ---- many bodies: pairs of moving, resting, long and removed ones

// A crowd of sphere triggers of every kind, some moving on every step, some now and then, some never, a few
// long enough to span much of the crowd; bodies come and go, the crowd turns from lying along x to lying
// along z, and at the end only a handful move among the others at rest. The overlaps the events describe
// must be those the distances say, on every step.
TEST(PhysicsWorldPairs, OverlapsOfACrowdMatchTheDistancesOnEveryStep) {
    // The test's own record of a body. Its position must match what the world was given, since the
    // distances below are computed from it.
    struct Member {
        BodyId id = BodyId::None;
        glm::vec3 position{0.0f};
        float radius = 0;
        int moves = 0; // 1: every step, n: every n-th step, 0: never (a static body)
        // Whether the position already belongs to the crowd lying along z. Resting members added
        // early keep false, as they are not moved.
        bool turned = false;
    };
    // A fixed seed makes a failure repeatable. The distribution may differ between standard
    // libraries, so the numbers of the crowd can too; the checks at the end are loose lower bounds
    // for that reason.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto spread = [&](bool alongZ) {
        // Drawn into separate values, which fixes the order of the draws; the order in which
        // constructor arguments are evaluated is not specified.
        const float length = 40.0f * unit(random);
        const float across = 3.0f * unit(random);
        const float up = 3.0f * unit(random);
        return alongZ ? glm::vec3(across, up, length) : glm::vec3(length, up, across);
    };

    PhysicsWorld world;
    std::vector<Member> crowd;
    uint64_t nextTag = 1;
    const auto join = [&](bool alongZ) {
        Member m;
        m.turned = alongZ;
        // One draw decides size, rate and kind together. Below 0.05 the radius is 12; below 0.4
        // the member moves on each step; from 0.4 to 0.7 on each 25th, being dynamic above 0.65;
        // from 0.7 on it is static.
        const float pick = unit(random);
        m.radius = pick < 0.05f ? 12.0f : 0.2f + 0.6f * unit(random);
        m.moves = pick < 0.4f ? 1 : pick < 0.7f ? 25 : 0;
        const BodyKind kind = m.moves == 0   ? BodyKind::Static
                              : pick > 0.65f ? BodyKind::Dynamic
                                             : BodyKind::Kinematic;
        m.position = spread(alongZ);
        BodyDesc desc = sphere(kind, m.position, m.radius, true, nextTag++);
        // Dynamic members would otherwise fall away from the recorded position. As triggers they
        // are not pushed by the others either.
        desc.useGravity = false;
        m.id = world.addBody(desc);
        // Leaves the lambda and not the test, so a member that could not be added is not recorded.
        ASSERT_NE(m.id, BodyId::None);
        crowd.push_back(m);
    };
    for (int i = 0; i < 150; ++i)
        join(false);

    // Built from the events alone and kept across steps, then compared with the distances. An
    // event lost at one step therefore shows on the steps after it.
    std::set<std::pair<BodyId, BodyId>> touching;
    std::vector<PhysicsEvent> events;
    int checked = 0;
    for (int step = 0; step < 240; ++step) {
        const bool alongZ = step >= 80;
        // At the end only a handful move among the resting crowd.
        const bool few = step >= 160;
        for (size_t i = 0; i < crowd.size(); ++i) {
            Member& m = crowd[i];
            // In the last phase just the indexes 0, 30, 60, 90 and 120 may move, and those that
            // are static still do not.
            if (m.moves == 0 || (few ? i % 30 != 0 : step % m.moves != 0)) continue;
            // The first move after step 80 is a jump to a new place along z; the moves after it
            // are small shifts of up to 0.2 on each axis.
            if (alongZ && !m.turned) {
                m.position = spread(true);
                m.turned = true;
            } else {
                // The few travel through the crowd, into and out of its long members.
                m.position += (glm::vec3(unit(random), unit(random), unit(random)) - 0.5f) * 0.4f +
                              (few ? glm::vec3(0, 0, 0.5f) : glm::vec3(0.0f));
            }
            world.setPose(m.id, m.position, kNoRotation);
        }
        // Eight times, at steps 10, 30 and so on to 150, one member is replaced, which keeps the
        // crowd at 150. The id is read before the record is erased, and the newcomer goes to the
        // end, so the indexes behind the erased one move down by one.
        if (step % 20 == 10 && !few) {
            world.removeBody(crowd[static_cast<size_t>(step) % crowd.size()].id);
            crowd.erase(crowd.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<size_t>(step) % crowd.size()));
            join(alongZ);
        }
        world.step(kStep, events);
        // Replays the events on the set: an enter must be new, while an exit or a stay must refer
        // to a pair that is already in it.
        for (const PhysicsEvent& e : events) {
            const std::pair<BodyId, BodyId> pair{e.a, e.b};
            if (e.type == PhysicsEventType::TriggerEnter)
                EXPECT_TRUE(touching.insert(pair).second) << "step " << step << ": entered twice";
            else if (e.type == PhysicsEventType::TriggerExit)
                EXPECT_EQ(touching.erase(pair), 1u) << "step " << step << ": exit without enter";
            else
                EXPECT_EQ(touching.count(pair), 1u) << "step " << step << ": stay without enter";
        }
        // Compares all pairs by brute force, so it does not depend on how the world finds its
        // candidates.
        for (size_t i = 0; i < crowd.size(); ++i)
            for (size_t j = i + 1; j < crowd.size(); ++j) {
                const Member& a = crowd[i];
                const Member& b = crowd[j];
                // Two static bodies report nothing to each other.
                if (a.moves == 0 && b.moves == 0) continue;
                // Negative when the spheres overlap, by the depth of the overlap.
                const float gap = glm::distance(a.position, b.position) - a.radius - b.radius;
                // Two spheres touch once they overlap, other shapes within kTouchDistance; in between, or
                // too close to either limit to call at float precision, either answer is right.
                if (gap > -1e-4f && gap < PhysicsWorld::kTouchDistance + 1e-4f) continue;
                // Ordered like the pairs in the events, smaller id first; otherwise the lookup
                // would miss.
                const std::pair<BodyId, BodyId> pair =
                    a.id < b.id ? std::pair(a.id, b.id) : std::pair(b.id, a.id);
                EXPECT_EQ(touching.count(pair) == 1, gap < 0)
                    << "step " << step << ", tags " << world.tag(a.id) << " and " << world.tag(b.id)
                    << ", gap " << gap;
                ++checked;
            }
        // A wrong pair tends to stay wrong, so going on would repeat the same failure on the steps
        // that follow.
        if (HasFailure()) break;
    }
    // Guards against a run that passes because hardly anything touched.
    EXPECT_GT(touching.size(), 10u) << "the crowd should be dense enough to overlap";
    // 150 members make 11175 pairs, or about 2.7 million over 240 steps, before static pairs and
    // unclear gaps are left out. Falling below this bound would mean that too much was skipped.
    EXPECT_GT(checked, 500000);
}

// ---- velocities of placed bodies

TEST(PhysicsWorldVelocity, KinematicBodiesReportTheVelocityTheyArePlacedWith) {
    // Triggers and solid bodies must report the same velocity, so both go through the same moves.
    for (const bool trigger : {false, true}) {
        PhysicsWorld world;
        const BodyId body =
            world.addBody(box(BodyKind::Kinematic, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, trigger, 1));
        std::vector<PhysicsEvent> events;
        // Gives the body one step at its starting place, so the velocity read later comes from the
        // placing that follows.
        world.step(kStep, events);
        world.setPose(body, {0.1f, 0, -0.2f}, glm::angleAxis(0.3f, glm::vec3(0, 1, 0)));
        world.step(kStep, events);
        // The way since the last step divided by its length: 0.1 / 0.02 = 5 and -0.2 / 0.02 = -10.
        // The turn adds nothing, as the shape is centred on the origin.
        const glm::vec3 velocity = world.linearVelocity(body);
        EXPECT_NEAR(velocity.x, 5.0f, 1e-3f) << "trigger " << trigger;
        EXPECT_NEAR(velocity.y, 0.0f, 1e-3f) << "trigger " << trigger;
        EXPECT_NEAR(velocity.z, -10.0f, 1e-3f) << "trigger " << trigger;
        // A step without a new placing must bring the velocity back to zero; otherwise a body that
        // has stopped would still count as moving.
        world.step(kStep, events);
        EXPECT_FLOAT_EQ(glm::length(world.linearVelocity(body)), 0.0f) << "trigger " << trigger;
    }
}

} // namespace
} // namespace tr
