// Input: touch phases over frames, keys and buttons changing once a frame, and the driver's touch and swipe
// commands as the game sees them frame by frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "backend/headless/driver.h"
#include "backend/headless/script.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// A frame's touches written compactly: "0:Began(360,640)+(0,0)" per touch, blank-separated.
std::string describe(const Input& in) {
    // Indexed by the numeric value of the phase, so the order here has to match the enumerators of
    // TouchPhase. A phase added in the middle would shift the names of those after it.
    static const char* names[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
    std::string out;
    for (int i = 0; i < in.touchCount(); ++i) {
        const Touch& t = in.touch(i);
        if (!out.empty()) out += " ";
        out += std::to_string(t.fingerId) + ":" + names[static_cast<int>(t.phase)] + "(" +
               formatNumber(t.position.x) + "," + formatNumber(t.position.y) + ")+(" +
               formatNumber(t.deltaPosition.x) + "," + formatNumber(t.deltaPosition.y) + ")";
    }
    // A frame without touches becomes "-", so it still shows up as an entry of its own in the
    // expected lists and cannot be taken for a missing one.
    return out.empty() ? "-" : out;
}

// One event as it is handed to feedTouch. Several with the same finger may stand before one frame,
// and their order matters.
struct Feed {
    int finger;
    TouchPhase phase;
    float x, y;
};

// The two lists run in step: feeds[f] goes in just before frame f. feeds may be the shorter one;
// frames beyond its end get no new events and show what was queued or held. Feeds beyond the last
// entry of frames would not be delivered.
struct TouchCase {
    // Becomes the suffix of the googletest name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // What is fed before each frame, and what that frame shows.
    std::vector<std::vector<Feed>> feeds;
    std::vector<std::string> frames;
};

class TouchPhases : public ::testing::TestWithParam<TouchCase> {};

// Feeds the events of one frame, advances, and records what the game would see. The whole history
// is compared at the end, so a failure prints every frame and not just the first that differs.
TEST_P(TouchPhases, AdvanceFrameByFrame) {
    const TouchCase& c = GetParam();
    Input in;
    LogCapture log;
    // Some cases feed events that Input refuses and logs, so echoing is off during the loop. It is
    // switched by a free function and not by the capture, so it has to be turned on again by hand.
    log::setEcho(false);
    std::vector<std::string> seen;
    // The expected frames set the length of the run. That lets a case check the frames after its
    // last event, such as the "-" that follows an Ended.
    for (size_t f = 0; f < c.frames.size(); ++f) {
        if (f < c.feeds.size())
            for (const Feed& e : c.feeds[f])
                in.feedTouch(e.finger, e.phase, e.x, e.y);
        in.advance();
        seen.push_back(describe(in));
    }
    log::setEcho(true);
    EXPECT_EQ(seen, c.frames);
}

using P = TouchPhase;
// The rule behind these cases is that a finger shows one phase a frame and later events wait.
// Moved to (0,10), (0,25) and (5,40) in one gap merge into a single Moved whose delta, (5,40), is
// counted from the position last shown. A lift after a move cannot merge, so (0,50) is shown as
// Moved first and as Ended with delta (0,0) a frame later. A second Began for a finger that is
// down changes nothing: it stays at (1,1), not (9,9).
INSTANTIATE_TEST_SUITE_P(
    Input, TouchPhases,
    ::testing::Values(
        TouchCase{"HeldFingerReportsStationaryAndEndedTouchDisappears",
                  {{{0, P::Began, 10, 20}}, {}, {{0, P::Moved, 15, 30}}, {}, {{0, P::Ended, 15, 35}}},
                  {"0:Began(10,20)+(0,0)", "0:Stationary(10,20)+(0,0)", "0:Moved(15,30)+(5,10)",
                   "0:Stationary(15,30)+(0,0)", "0:Ended(15,35)+(0,5)", "-"}},
        TouchCase{"DownAndUpBetweenTwoFramesAreBothSeen",
                  {{{0, P::Began, 1, 2}, {0, P::Ended, 1, 2}}},
                  {"0:Began(1,2)+(0,0)", "0:Ended(1,2)+(0,0)", "-"}},
        TouchCase{"SeveralMovesAddUpToOneMoved",
                  {{{0, P::Began, 0, 0}}, {{0, P::Moved, 0, 10}, {0, P::Moved, 0, 25}, {0, P::Moved, 5, 40}}},
                  {"0:Began(0,0)+(0,0)", "0:Moved(5,40)+(5,40)", "0:Stationary(5,40)+(0,0)"}},
        TouchCase{"LiftAfterAMoveWaitsForTheNextFrame",
                  {{{0, P::Began, 0, 0}}, {{0, P::Moved, 0, 50}, {0, P::Ended, 0, 50}}},
                  {"0:Began(0,0)+(0,0)", "0:Moved(0,50)+(0,50)", "0:Ended(0,50)+(0,0)", "-"}},
        TouchCase{"HoldReportsStationaryAndCancelEndsLikeALift",
                  {{{3, P::Began, 7, 7}}, {{3, P::Stationary, 7, 7}, {3, P::Canceled, 9, 7}}},
                  {"3:Began(7,7)+(0,0)", "3:Stationary(7,7)+(0,0)", "3:Canceled(9,7)+(2,0)", "-"}},
        TouchCase{
            "FingerPutDownAgainRightAfterALiftIsANewTouch",
            {{{0, P::Began, 0, 0}}, {{0, P::Ended, 0, 0}, {0, P::Began, 5, 5}}},
            {"0:Began(0,0)+(0,0)", "0:Ended(0,0)+(0,0)", "0:Began(5,5)+(0,0)", "0:Stationary(5,5)+(0,0)"}},
        TouchCase{"FingersAreIndependentAndKeepTheirOrder",
                  {{{1, P::Began, 1, 1}}, {{2, P::Began, 2, 2}, {1, P::Moved, 1, 4}}, {{1, P::Ended, 1, 4}}},
                  {"1:Began(1,1)+(0,0)", "1:Moved(1,4)+(0,3) 2:Began(2,2)+(0,0)",
                   "1:Ended(1,4)+(0,0) 2:Stationary(2,2)+(0,0)", "2:Stationary(2,2)+(0,0)"}},
        TouchCase{"EventsOfAFingerThatIsNotDownAreRefused",
                  {{{0, P::Moved, 5, 5}, {0, P::Ended, 5, 5}}, {{0, P::Began, 1, 1}, {0, P::Began, 9, 9}}},
                  {"-", "0:Began(1,1)+(0,0)", "0:Stationary(1,1)+(0,0)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No advance is called: the refusal happens while feeding, judged by the events fed so far. The
// second Began of finger 5 is refused although no frame has shown the first one yet, and the
// refusal leaves the finger down.
TEST(Input, RefusedTouchesAreReportedByFinger) {
    Input in;
    LogCapture log;
    log::setEcho(false);
    in.feedTouch(4, TouchPhase::Moved, 0, 0);
    in.feedTouch(5, TouchPhase::Began, 0, 0);
    in.feedTouch(5, TouchPhase::Began, 0, 0);
    log::setEcho(true);
    EXPECT_TRUE(log.contains("finger 4 refused: that finger is not down"));
    EXPECT_TRUE(log.contains("finger 5 refused: that finger is already down"));
    EXPECT_TRUE(in.fingerDown(5));
    EXPECT_FALSE(in.fingerDown(4));
}

// An index past the end still yields a reference that can be read: a touch with finger -1 and
// phase Canceled, which cannot be mistaken for a real finger.
TEST(Input, TouchOutOfRangeIsLoggedAndEmpty) {
    Input in;
    LogCapture log;
    log::setEcho(false);
    const Touch& t = in.touch(0);
    log::setEcho(true);
    EXPECT_EQ(t.fingerId, -1);
    EXPECT_EQ(t.phase, TouchPhase::Canceled);
    EXPECT_TRUE(log.contains("Touch 0 asked for, but 0 touch(es)"));
}

// Two views of the same finger: fingerDown follows the events as they are fed, while touch() keeps
// showing the frame made by the last advance. Whoever feeds events has to ask fingerDown to know
// whether a Began or an Ended will be accepted.
TEST(Input, FingerDownCountsWhatIsStillToBeSeen) {
    Input in;
    in.feedTouch(0, TouchPhase::Began, 0, 0);
    EXPECT_TRUE(in.fingerDown(0));
    in.advance();
    in.feedTouch(0, TouchPhase::Ended, 0, 0);
    EXPECT_FALSE(in.fingerDown(0)); // lifted, though the game sees it only in the next frame
    // The Ended is queued but no frame has passed, so the game still reads the Began.
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    in.advance();
    EXPECT_FALSE(in.fingerDown(0));
}

// Keys and mouse buttons: each frame's down / held / up, written "D H U" with '-' for false.
template <class Read> std::vector<std::string> buttonFrames(Input& in, int frames, Read read) {
    // Each entry is read after its own advance, so events fed before the call show up in the first
    // entry. read takes no arguments and has to look at the same Input that is advanced here.
    std::vector<std::string> out;
    for (int f = 0; f < frames; ++f) {
        in.advance();
        out.push_back(read());
    }
    return out;
}

// A fresh press reads "DH-", a held key "-H-", a release "--U" and an idle key "---".
std::string dhu(bool d, bool h, bool u) {
    return std::string(d ? "D" : "-") + (h ? "H" : "-") + (u ? "U" : "-");
}

// Both events arrive before the first frame. If they were applied at once the key would end up
// released and the press would be lost; instead the release waits, giving "DH-" and then "--U".
TEST(Input, KeyPressedAndReleasedBetweenFramesIsDownThenUp) {
    Input in;
    in.feedKey(Key::Escape, true);
    in.feedKey(Key::Escape, false);
    auto read = [&] {
        return dhu(in.getKeyDown(Key::Escape), in.getKey(Key::Escape), in.getKeyUp(Key::Escape));
    };
    EXPECT_EQ(buttonFrames(in, 3, read), (std::vector<std::string>{"DH-", "--U", "---"}));
    EXPECT_FALSE(in.getKeyDown(Key::Space));
}

// Only a change of state counts. A press of a key that is already down adds no second "D", but a
// release followed by a press in the same gap is two changes and takes two frames: "--U", then
// "DH-".
TEST(Input, HeldKeyRepeatsAreIgnoredUntilItIsReleased) {
    Input in;
    auto read = [&] { return dhu(in.getKeyDown(Key::A), in.getKey(Key::A), in.getKeyUp(Key::A)); };
    in.feedKey(Key::A, true);
    EXPECT_EQ(buttonFrames(in, 2, read), (std::vector<std::string>{"DH-", "-H-"}));
    in.feedKey(Key::A, true); // a key repeat from the system
    EXPECT_EQ(buttonFrames(in, 1, read), (std::vector<std::string>{"-H-"}));
    in.feedKey(Key::A, false);
    in.feedKey(Key::A, true);
    EXPECT_EQ(buttonFrames(in, 3, read), (std::vector<std::string>{"--U", "DH-", "-H-"}));
}

// Buttons follow the same one change a frame rule as keys. The reader appends "!" if the left
// button or number 7 ever reads as down, so a press that landed on the wrong button would spoil
// the comparison.
TEST(Input, MouseButtonsChangeOnceAFrameAndBadNumbersAreRefused) {
    Input in;
    LogCapture log;
    log::setEcho(false);
    in.feedMouseButton(kMouseRight, true);
    in.feedMouseButton(kMouseRight, false);
    // A number that is no button is refused with a log line when fed, and asking for it later
    // reads as not down.
    in.feedMouseButton(7, true);
    log::setEcho(true);
    auto read = [&] {
        return dhu(in.getMouseButtonDown(kMouseRight), in.getMouseButton(kMouseRight),
                   in.getMouseButtonUp(kMouseRight)) +
               (in.getMouseButtonDown(kMouseLeft) || in.getMouseButtonDown(7) ? "!" : "");
    };
    EXPECT_EQ(buttonFrames(in, 3, read), (std::vector<std::string>{"DH-", "--U", "---"}));
    EXPECT_TRUE(log.contains("Mouse button 7 refused"));
}

// Setters only store the new values; advance makes them visible, so all code within one frame
// reads the same values. Unlike a touch delta, acceleration is a state and survives an advance
// without new input.
TEST(Input, AccelerationAndMousePositionChangeInTheNextFrame) {
    Input in;
    EXPECT_EQ(in.acceleration(), glm::vec3(0, 0, -1)); // lying flat on its back
    in.setAcceleration({0.5f, -0.5f, 0});
    in.feedMousePosition(12, 34);
    EXPECT_EQ(in.acceleration(), glm::vec3(0, 0, -1));
    in.advance();
    EXPECT_EQ(in.acceleration(), glm::vec3(0.5f, -0.5f, 0));
    EXPECT_EQ(in.mousePosition(), glm::vec2(12, 34));
    in.advance();
    EXPECT_EQ(in.acceleration(), glm::vec3(0.5f, -0.5f, 0)); // from then on
}

// Constructing an Input makes it the one that input() returns. The second half hands an Input to a
// World as a system and lets the world's frame do the advancing.
TEST(Input, ServesTheWorldsInputPhaseAndTheNewestIsCurrent) {
    World world("unused");
    Input first;
    {
        Input second;
        EXPECT_EQ(&input(), &second);
    }
    // first is still alive, but it is not put back when the newer one goes: the current Input
    // becomes null until another is constructed.
    EXPECT_EQ(inputOrNull(), nullptr);
    Input in;
    world.addSystem(&in);
    in.feedKey(Key::Space, true);
    // There is no call to advance in this test, so the key press can only become visible through
    // the world's frame.
    world.frame(1.0 / 60);
    EXPECT_TRUE(input().getKeyDown(Key::Space));
    // in is declared after world and so is destroyed before it. Removing it here keeps the world
    // from holding a pointer to a dead system.
    world.removeSystem(&in);
}

TEST(Input, KeyNamesRoundTrip) {
    // Relies on the Key values running from 0 to kKeyCount - 1 without gaps. A key added without a
    // name of its own fails here.
    for (int k = 0; k < kKeyCount; ++k) {
        auto key = static_cast<Key>(k);
        EXPECT_EQ(keyByName(keyName(key)), key) << keyName(key);
    }
    // A second name for the same key: it is accepted when reading, though keyName can return only
    // one name for each key.
    EXPECT_EQ(keyByName("back"), Key::Escape);
    // The spelling of the enumerator is not a key name; scripts write "escape" in lower case.
    EXPECT_FALSE(keyByName("Escape").has_value());
}

// ---- reading scripts: every bad line is refused with its line number before anything runs ----

class ScriptProbe : public Component {
    // Gives the script reader a registered class to check paths against. No object of it is
    // created in these tests, since reading a script needs only the class's reflected members.
    TR_COMPONENT(ScriptProbe)
    int count = 0;
    glm::vec3 where{0.0f};
    // Static, so a script path to it belongs to the class and needs no instance; the path test
    // below looks for that.
    static inline int MODE = 0;
    void Add(int n) { count += n; }
    // What is listed here is all that scripts can name: a number, a vector, a static and an
    // operation with one argument. The expected errors below depend on these names and kinds, so
    // changing a member means changing those texts.
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(count));
        v(TR_MEMBER(where));
        v(TR_MEMBER(MODE));
        v(TR_MEMBER(Add));
    }
};
TR_REGISTER(ScriptProbe)

struct BadLine {
    // May hold several lines, as in the first case, where the bad one is the fourth.
    const char* script;
    const char* error;
};

class BadScripts : public ::testing::TestWithParam<BadLine> {};

// The message is compared as a whole, so the line number, the quoting and the hint are all part of
// what is checked. Changing the wording in the reader means changing the table too.
TEST_P(BadScripts, AreRefusedNamingTheLine) {
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::parseScript(GetParam().script, script, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    ScenarioScript, BadScripts,
    ::testing::Values(
        BadLine{"frames 1\n\n# a comment\nfly", "line 4: unknown command \"fly\""},
        BadLine{"advance", "line 1: usage: advance SECONDS"},
        BadLine{"advance -1", "line 1: SECONDS must be between 0 and 1000000, got -1"},
        BadLine{"advance soon", "line 1: SECONDS must be a number, got \"soon\""},
        BadLine{"frames 2.5", "line 1: N must be a whole number of frames, got \"2.5\""},
        BadLine{"expect ScriptProbe.count = 2",
                "line 1: unknown comparison \"=\"; use == != < <= > >= or ~= [TOL]"},
        BadLine{"expect ScriptProbe.count == 1 extra", "line 1: usage: expect PATH OP VALUE"},
        BadLine{"until ScriptProbe.count == 1 timeout",
                "line 1: usage: until PATH OP VALUE [timeout SECONDS]"},
        BadLine{"expect Nope.count == 2", "line 1: unknown class \"Nope\""},
        BadLine{"expect ScriptProbe.cuont == 2", "line 1: ScriptProbe has no member \"cuont\""},
        BadLine{"expect ScriptProbe.where.q == 1",
                "line 1: ScriptProbe.where is a vector; it has x y z, not \"q\""},
        BadLine{"expect ScriptProbe.count.x == 1", "line 1: ScriptProbe.count (int) has no member \"x\""},
        BadLine{"expect ScriptProbe.count[0] == 1", "line 1: ScriptProbe.count is not a list"},
        BadLine{
            "expect ScriptProbe.gameObject.parent.nope == 1",
            "line 1: ScriptProbe.gameObject.parent is an object; \"nope\" is neither an object member nor a "
            "component class"},
        BadLine{"expect pref: == 1", "line 1: \"pref:\" needs a key"},
        BadLine{"expect @.name == 1", "line 1: \"@\" needs an object path"},
        BadLine{"expect pressable:ScriptProbe.Nope == true", "line 1: ScriptProbe has no operation \"Nope\""},
        BadLine{"expect pressable:ScriptProbe.Add > 1",
                "line 1: pressable: is true or false; compare it with == or !="},
        BadLine{"call ScriptProbe.Add", "line 1: ScriptProbe.Add takes 1 argument(s), the line gives 0"},
        BadLine{"call ScriptProbe.Nope", "line 1: ScriptProbe has no operation \"Nope\""},
        BadLine{"press ScriptProbe", "line 1: expected Class.Operation, got \"ScriptProbe\""},
        BadLine{"click Menu/Play", "line 1: click needs an object path starting with @, got \"Menu/Play\""},
        BadLine{"touch begin 1", "line 1: usage: touch [ID] begin|move|hold|end|cancel X Y"},
        BadLine{"touch wiggle 1 2",
                "line 1: unknown touch phase \"wiggle\"; touch [ID] begin|move|hold|end|cancel X Y"},
        BadLine{"touch -1 begin 1 2",
                "line 1: the finger ID must be a whole number from 0 to 99, got \"-1\""},
        BadLine{"swipe sideways",
                "line 1: unknown swipe direction \"sideways\"; use up, down, left or right"},
        BadLine{"swipe up far", "line 1: PIXELS must be a number, got \"far\""},
        BadLine{"tilt 1 2", "line 1: usage: tilt X Y Z"},
        BadLine{"mouse back", "line 1: unknown mouse button \"back\"; use left, right or middle"},
        BadLine{"spawn coin 1 2", "line 1: usage: spawn TAG [X Y Z]"},
        BadLine{"set pressable:ScriptProbe.Add true", "line 1: pressable: can be read, not set"},
        BadLine{"set ScriptProbe.count", "line 1: usage: set PATH VALUE"},
        BadLine{"restart now", "line 1: usage: restart"},
        BadLine{"ads rewarded maybe", "line 1: usage: ads rewarded available|unavailable, ads complete, ads "
                                      "close, ads display on|off or ads clear"},
        BadLine{"expect log has \"x\"", "line 1: usage: expect log contains|lacks \"TEXT\""},
        BadLine{"log", "line 1: usage: log clear"},
        BadLine{"print \"unclosed", "line 1: a double quote is not closed"},
        BadLine{"print ab\"cd\"", "line 1: a double quote inside a word; quote the whole word"}));

// A # inside quotes belongs to the text while one outside starts a comment, and the blank after
// "pref:" stays part of the key. After ~= the first number is a tolerance only if a value follows:
// "~= 0.5 3" means 3 within 0.5, but "~= 2 timeout 4" means 2 with the default tolerance of 0.001.
TEST(ScenarioScript, QuotesCommentsAndOptionalArgumentsAreRead) {
    scenario::Script script;
    std::string error;
    ASSERT_TRUE(scenario::parseScript("print \"pref: a # b\" # a comment\n"
                                      "expect ScriptProbe.count ~= 0.5 3\n"
                                      "until ScriptProbe.MODE ~= 2 timeout 4\n"
                                      "touch 3 hold 1 2\n"
                                      "set ScriptProbe.count \"say \\\"hi\\\"\"\n",
                                      script, error))
        << error;
    // Has to stop the test when it fails, because the lines below index the commands directly.
    ASSERT_EQ(script.commands.size(), 5u);
    const auto& c = script.commands;
    EXPECT_EQ(c[0].path.prefKey, " a # b");
    EXPECT_EQ(c[1].op, scenario::CompareOp::About);
    EXPECT_DOUBLE_EQ(c[1].tolerance, 0.5);
    EXPECT_EQ(c[1].value.text, "3");
    EXPECT_EQ(c[1].opText, "~= 0.5");
    EXPECT_NE(c[2].path.classWide, nullptr);
    EXPECT_DOUBLE_EQ(c[2].tolerance, 0.001);
    EXPECT_DOUBLE_EQ(c[2].seconds, 4);
    EXPECT_EQ(c[2].line, 3);
    EXPECT_EQ(c[3].finger, 3);
    EXPECT_EQ(c[3].phase, TouchPhase::Stationary);
    // The value is kept as text, with the quotes and backslashes taken out and the quoting
    // remembered. Reading does not hold it against the int type of count.
    EXPECT_TRUE(c[4].value.quoted);
    EXPECT_EQ(c[4].value.text, "say \"hi\"");
}

// The usage text comes from the reader's own table: every line names a command the reader knows, and every
// command of the language has its line.
TEST(ScenarioScript, UsageTextListsEveryCommandTheReaderKnows) {
    const std::string usage = scenario::usageText();
    std::vector<std::string> names;
    for (size_t start = 0; start < usage.size();) {
        size_t end = usage.find('\n', start);
        // Also what keeps the loop finite: with end at npos, end + 1 would wrap to 0 and the text
        // would be read from the start again.
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        ASSERT_TRUE(line.starts_with("  ")) << line;
        // The name runs from the third column to the next blank. If there is no blank, the
        // oversized length makes substr take the rest of the line.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        names.push_back(name);
        scenario::Script script;
        std::string error;
        // The result is ignored on purpose. A bare name usually lacks its arguments and is refused
        // with a usage error, which is fine; just "unknown command" would mean that the usage text
        // and the reader disagree.
        scenario::parseScript(name, script, error);
        EXPECT_EQ(error.find("unknown command"), std::string::npos) << line << ": " << error;
    }
    // Compared in order, so a new command has to be added here at the place where the usage text
    // lists it.
    const std::vector<std::string> language = {"advance", "frames", "until", "press",   "click",      "tap",
                                               "call",    "touch",  "swipe", "tilt",    "key",        "mouse",
                                               "spawn",   "set",    "load",  "restart", "screenshot", "ads",
                                               "print",   "expect", "log"};
    EXPECT_EQ(names, language);
    // Counter-check: the loop above looks for the absence of "unknown command", which proves
    // something only as long as the reader really uses those words.
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::parseScript("fly 2", script, error));
    EXPECT_EQ(error, "line 1: unknown command \"fly\"");
}

// ---- the driver's input commands, seen frame by frame ----

class RecordingHost : public scenario::Host {
  public:
    // The world gets a pointer to input_, so the destructor takes it out again before the members
    // go. input_ is declared after world_ and is destroyed first.
    RecordingHost() : world_("unused") { world_.addSystem(&input_); }
    ~RecordingHost() override { world_.removeSystem(&input_); }
    World& world() override { return world_; }
    Input& input() override { return input_; }
    // Recorded after the world's frame, once its input phase has advanced input_, so each entry is
    // what the game saw in that frame.
    void frame(double seconds) override {
        world_.frame(seconds);
        frames.push_back(describe(input_));
    }
    // The comma operator sets the message and then returns false, the refusal the driver gets.
    bool restart(std::string& error) override { return error = "no restart here", false; }
    bool screenshot(const std::string&, std::string& error) override { return error = "no window", false; }
    std::vector<std::string> frames;

  private:
    World world_;
    Input input_;
};

// Reads the text, runs it on the host and returns a copy of the frames recorded so far. The host
// stays with the caller, who can go on to check its clock or its input.
std::vector<std::string> runScript(const std::string& text, RecordingHost& host, std::string& output,
                                   int& code, double fps = 60) {
    scenario::Script script;
    std::string error;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(scenario::parseScript(text, script, error)) << error;
    std::ostringstream out;
    {
        // The inner block ends the driver before the output is collected, while the host and the
        // stream it was given are still alive.
        scenario::Driver driver(host, out, fps);
        code = driver.run(script);
    }
    output = out.str();
    return host.frames;
}

TEST(InputDriver, SwipeMovesEvenlyFromTheCentreAndLiftsAtTheEnd) {
    RecordingHost host;
    std::string output;
    // Starts at a value other than 0, so a run that never set it could not pass for a success.
    int code = -1;
    auto frames = runScript("swipe up\nframes 2\n", host, output, code);
    EXPECT_EQ(code, 0);
    // 0.1 s at 60 fps: six frames, down in the first and 60 pixels up in each of the other five.
    EXPECT_EQ(frames, (std::vector<std::string>{"0:Began(360,640)+(0,0)", "0:Moved(360,700)+(0,60)",
                                                "0:Moved(360,760)+(0,60)", "0:Moved(360,820)+(0,60)",
                                                "0:Moved(360,880)+(0,60)", "0:Moved(360,940)+(0,60)",
                                                "0:Ended(360,940)+(0,0)", "-"}));
    // Six frames for the swipe plus the two of "frames 2". The swipe itself ends after its last
    // move at 940, so the lift shows up in the first of the two extra frames.
    EXPECT_EQ(host.world().time.frameCount, 8u);
}

// 0.1 s at 30 fps is three frames: one to go down and two moves of 100 / 2 = 50 pixels. No frame
// follows, so the Ended stays queued and is not in the list. The clock agrees: 3 / 30 = 0.1 s.
TEST(InputDriver, SwipeTakesItsDistanceAndDurationAndFollowsTheFps) {
    RecordingHost host;
    std::string output;
    int code = -1;
    auto frames = runScript("swipe left 100 0.1\n", host, output, code, 30);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frames, (std::vector<std::string>{"0:Began(360,640)+(0,0)", "0:Moved(310,640)+(-50,0)",
                                                "0:Moved(260,640)+(-50,0)"}));
    EXPECT_NEAR(host.world().time.realTime, 0.1, 1e-9);
}

TEST(InputDriver, SwipesBackToBackKeepEveryPhase) {
    RecordingHost host;
    std::string output;
    int code = -1;
    // Each swipe is 0.05 * 60 = 3 frames, with two moves of 10 pixels. In the second one the late
    // Began pushes its first move back a frame, where it merges with the next: a single Moved by
    // -20 to the same end point, 620.
    auto frames = runScript("swipe down 20 0.05\nswipe down 20 0.05\nframes 1\n", host, output, code);
    EXPECT_EQ(code, 0);
    // The first swipe's lift takes the second swipe's first frame; the second finger goes down one later.
    EXPECT_EQ(frames, (std::vector<std::string>{"0:Began(360,640)+(0,0)", "0:Moved(360,630)+(0,-10)",
                                                "0:Moved(360,620)+(0,-10)", "0:Ended(360,620)+(0,0)",
                                                "0:Began(360,640)+(0,0)", "0:Moved(360,620)+(0,-20)",
                                                "0:Ended(360,620)+(0,0)"}));
}

// A touch command only feeds an event; time passes in the frames commands, so two fingers can
// change in the same frame. Without an ID the finger is 0. The frames add up to 1 + 1 + 2 + 2 = 6,
// and the second frame after the hold shows Stationary again without a new event.
TEST(InputDriver, TouchCommandsAreSeenInTheFramesThatFollow) {
    RecordingHost host;
    std::string output;
    int code = -1;
    auto frames = runScript("touch begin 100 200\nframes 1\ntouch 2 begin 5 5\ntouch move 100 260\nframes 1\n"
                            "touch hold 100 260\ntouch 2 cancel 5 5\nframes 2\ntouch end 100 260\nframes 2\n",
                            host, output, code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(frames, (std::vector<std::string>{
                          "0:Began(100,200)+(0,0)", "0:Moved(100,260)+(0,60) 2:Began(5,5)+(0,0)",
                          "0:Stationary(100,260)+(0,0) 2:Canceled(5,5)+(0,0)", "0:Stationary(100,260)+(0,0)",
                          "0:Ended(100,260)+(0,0)", "-"}));
}

// The line is well formed and reads without an error; whether a finger is down is known only
// during the run. So the driver reports it, with the script's line number and exit code 2.
TEST(InputDriver, TouchOfAFingerThatIsNotDownIsAScriptError) {
    RecordingHost host;
    std::string output;
    int code = -1;
    runScript("frames 1\ntouch 1 move 5 5\n", host, output, code);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(output, "ERROR line 2: finger 1 is not down; touch begin comes first\n");
}

// The script has no frames command, so after the run everything is still waiting and the old
// values are read. The frames are then run by hand on the host.
TEST(InputDriver, KeyTiltAndMouseReachTheGameInTheNextFrame) {
    RecordingHost host;
    scenario::Script script;
    std::string error;
    ASSERT_TRUE(scenario::parseScript("key escape\ntilt 0.25 -1 0\nmouse right\n", script, error)) << error;
    std::ostringstream out;
    scenario::Driver driver(host, out);
    ASSERT_EQ(driver.run(script), 0);
    Input& in = host.input();
    EXPECT_FALSE(in.getKeyDown(Key::Escape));
    EXPECT_EQ(in.acceleration(), glm::vec3(0, 0, -1));
    host.frame(1.0 / 60);
    EXPECT_TRUE(in.getKeyDown(Key::Escape));
    EXPECT_TRUE(in.getMouseButtonDown(kMouseRight));
    EXPECT_EQ(in.acceleration(), glm::vec3(0.25f, -1, 0));
    host.frame(1.0 / 60);
    // The key and mouse commands each feed a press and a release, which take one frame each; the
    // tilt has no release and stays.
    EXPECT_TRUE(in.getKeyUp(Key::Escape));
    EXPECT_TRUE(in.getMouseButtonUp(kMouseRight));
    EXPECT_EQ(in.acceleration(), glm::vec3(0.25f, -1, 0));
}

} // namespace
} // namespace tr
