/*
 * Runs a parsed scenario script against a host: run() hands its commands one by one to execute(),
 * whose table picks the handler for the command's kind. World time moves only through frame(), in
 * steps of 1/fps, so a handler that calls neither it nor frames() takes no game time, and what it
 * fed or set is seen by the next frame. Trouble is reported in two ways: fail() counts a failed
 * check and the script goes on, while error() ends the run with code 2 and no tally. A log sink
 * collects debug lines for the log commands as long as the driver lives, and separate marks
 * remember how far the log and the ad calls were printed or checked.
 */
#include "backend/headless/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/services/ui.h"
#include "platform/services/ad_screen.h"
#include "platform/services/ads.h"

namespace tr::scenario {
namespace {

// The finger of tap and ads close, as the swipe's: the one a script's plain "touch" uses.
constexpr int kTapFinger = 0;

// Built on first use, so the hook can be installed at any point of start-up. It is empty until
// setSpawnHook() runs, which spawn() tests for.
SpawnHook& spawnHook() {
    static SpawnHook hook;
    return hook;
}

// A word as the script wrote it, bounded and escaped for the output.
std::string written(const Word& w) {
    return w.quoted ? log::quoted(w.text) : log::printable(w.text);
}

// Frames of 1/fps seconds until `seconds` have passed; the epsilon keeps 1.0 s at 60 fps at 60 frames.
long framesFor(double seconds, double fps) {
    // Part of a frame counts as a whole one: 0.51 s at 60 fps is 30.6, so 31 frames. Zero seconds
    // gives no frame.
    return static_cast<long>(std::ceil(seconds * fps - 1e-6));
}

bool sameAsFloat(double a, double b) {
    if (a == b) return true;
    constexpr double kFloatMax = 3.4e38;
    // Converting a double beyond float's range is undefined, so such values are equal only when
    // the exact test above said so; that test also covers equal infinities.
    if (std::fabs(a) > kFloatMax || std::fabs(b) > kFloatMax) return false;
    return static_cast<float>(a) == static_cast<float>(b);
}

// The ordered operators share the float equality, so that they never contradict "==": a float
// field of 0.1 is slightly above the double 0.1, yet "> 0.1" is false and "<= 0.1" is true.
bool compareNumbers(double a, double b, CompareOp op, double tolerance) {
    const bool eq = sameAsFloat(a, b);
    switch (op) {
    case CompareOp::Equal:
        return eq;
    case CompareOp::NotEqual:
        return !eq;
    case CompareOp::Less:
        return a < b && !eq;
    case CompareOp::LessEqual:
        return a < b || eq;
    case CompareOp::Greater:
        return a > b && !eq;
    case CompareOp::GreaterEqual:
        return a > b || eq;
    case CompareOp::About:
        // The slack covers a tolerance like 0.1 that a float field cannot meet exactly.
        return std::fabs(a - b) <= tolerance + 1e-9 * std::max(1.0, std::fabs(b));
    }
    return false;
}

// Order is by character, not by numeric value: "10" comes before "9". Texts have no distance, so
// About means plain equality here.
bool compareTexts(const std::string& a, const std::string& b, CompareOp op) {
    switch (op) {
    case CompareOp::Equal:
    case CompareOp::About:
        return a == b;
    case CompareOp::NotEqual:
        return a != b;
    case CompareOp::Less:
        return a < b;
    case CompareOp::LessEqual:
        return a <= b;
    case CompareOp::Greater:
        return a > b;
    case CompareOp::GreaterEqual:
        return a >= b;
    }
    return false;
}

// TEXT must be the whole line or its beginning up to a blank: "load" matches "load" and "load
// banner" but not "loaded". The size test comes first, so the index stays inside the line.
bool adsLineMatches(const std::string& line, const std::string& text) {
    return line == text || (line.size() > text.size() && line.starts_with(text) && line[text.size()] == ' ');
}

} // namespace

// One hook serves the whole process; a later call replaces the earlier one.
void setSpawnHook(SpawnHook hook) {
    spawnHook() = std::move(hook);
}

// The earlier lines go in first, ahead of what the sink adds, so that log commands see the
// start-up's debug lines in their true order.
Driver::Driver(Host& host, std::ostream& out, double fps, std::vector<std::string> earlierLines)
    : host_(host), out_(out), fps_(fps), logLines_(std::move(earlierLines)) {
    log::setEcho(false);
    // The sink holds `this`, so it must not outlive the driver; the destructor removes it by the
    // id kept here.
    sink_ = log::addSink([this](const LogLine& line) {
        if (line.level == LogLevel::Debug) {
            logLines_.push_back(line.text);
            return;
        }
        const char* prefix = line.level == LogLevel::Info      ? "info: "
                             : line.level == LogLevel::Warning ? "warning: "
                                                               : "error: ";
        // Written to stderr, not to out_, which carries the script's own results.
        std::fprintf(stderr, "%s%s\n", prefix, line.text.c_str());
    });
}

// Echo is switched on again whatever it was before the driver was made.
Driver::~Driver() {
    log::removeSink(sink_);
    log::setEcho(true);
}

// Returns 0 when no check failed, 1 when at least one did, and 2 when a command could not be
// carried out.
int Driver::run(const Script& script) {
    for (const Command& c : script.commands) {
        // Commands left over after the game has quit are skipped without counting as failures; the
        // tally is still printed.
        if (quit_) break;
        Outcome o = execute(c);
        if (o == Outcome::Error) {
            out_.flush();
            return 2;
        }
        if (o == Outcome::Stop) break;
    }
    out_ << passed_ << " passed, " << failed_ << " failed\n";
    out_.flush();
    return failed_ > 0 ? 1 : 0;
}

// Once the game asks to quit, quit_ stays set and further calls do nothing, so handlers may keep
// calling this without running a world that is finished.
void Driver::frame() {
    if (quit_) return;
    host_.frame(1.0 / fps_);
    if (device().quitRequested()) quit_ = true;
}

void Driver::frames(long n) {
    for (long i = 0; i < n && !quit_; ++i)
        frame();
}

// Returns the outcome so that a handler can report and leave in one statement.
Driver::Outcome Driver::error(const Command& c, const std::string& message) {
    out_ << log::line("ERROR line " + std::to_string(c.line) + ": " + message) << "\n";
    return Outcome::Error;
}

void Driver::fail(const Command& c, const std::string& what, const std::string& got,
                  const std::string& expected) {
    ++failed_;
    out_ << log::line("FAIL line " + std::to_string(c.line) + ": " + what + " = " + got + ", expected " +
                      expected)
         << "\n";
}

// A passed check is only counted, not printed.
void Driver::check(const Command& c, bool ok, const std::string& got) {
    if (ok)
        ++passed_;
    else
        fail(c, c.path.text, got, c.opText + " " + written(c.value));
}

// On false the error is already printed, so the caller returns Outcome::Error and adds no message
// of its own.
bool Driver::resolve(const Command& c, Resolved& out) {
    std::string e;
    if (resolvePath(host_.world(), c.path, out, e)) return true;
    error(c, e);
    return false;
}

// Tries numbers, then vectors, then text. Quoting the script's value forces text: with a field of
// 10, `< 9` is false as numbers, but `< "9"` is true as text.
bool Driver::holds(const Resolved& got, const Command& c) const {
    const Value& g = got.value;
    if (!got.missing && !c.value.quoted && g.isNumber())
        if (auto x = numberOfText(c.value.text)) return compareNumbers(g.number(), *x, c.op, c.tolerance);
    // A vector has blanks in its printed form, so it is quoted; "~=" compares it component by component.
    if (g.kind == Value::Kind::Vector && c.op == CompareOp::About) {
        auto want = vectorOfText(c.value.text);
        // A text that is no vector, or one of another size, falls through to the text comparison.
        if (want && want->vectorSize == g.vectorSize) {
            // Every component has to be within the tolerance on its own: (1, 2, 3) against (1.05,
            // 2, 3) holds with 0.1 and not with 0.01.
            for (int k = 0; k < g.vectorSize; ++k)
                if (!compareNumbers(g.v[k], want->v[k], c.op, c.tolerance)) return false;
            return true;
        }
    }
    // A string is compared by its bare content; other values, and a missing one, by their printed
    // form.
    const std::string text = g.kind == Value::Kind::String && !got.missing ? g.s : got.text();
    return compareTexts(text, c.value.text, c.op);
}

const std::vector<std::string>& Driver::adsCalls() const {
    return ads().calls();
}

// The path starts at the centre of the screen and ends the given number of pixels away along the
// direction.
Driver::Outcome Driver::swipe(const Command& c) {
    Input& in = host_.input();
    constexpr int finger = 0;
    if (in.fingerDown(finger)) return error(c, "swipe uses finger 0, which is down; touch end it first");
    const glm::vec2 centre(in.screenWidth() / 2.0f, in.screenHeight() / 2.0f);
    const glm::vec2 along = glm::vec2(c.direction) * static_cast<float>(c.pixels);
    // The finger goes down in the first frame and moves in each of the others, evenly, so that the whole
    // swipe takes its duration; it is lifted at the end, which the game sees in the frame that follows.
    const long n = std::max(2L, framesFor(c.seconds, fps_));
    in.feedTouch(finger, TouchPhase::Began, centre.x, centre.y);
    frame();
    glm::vec2 p = centre;
    // With 0.1 s at 60 fps n is 6: one frame for the touch down, then five moves at 1/5 to 5/5 of
    // the way. The minimum of 2 frames keeps n - 1 above zero and gives even the shortest swipe a
    // move to its end.
    for (long k = 1; k < n && !quit_; ++k) {
        p = centre + along * (static_cast<float>(k) / static_cast<float>(n - 1));
        host_.input().feedTouch(finger, TouchPhase::Moved, p.x, p.y);
        frame();
    }
    // p is the last position fed, so a swipe cut short by a quit is lifted where it had got to.
    host_.input().feedTouch(finger, TouchPhase::Ended, p.x, p.y);
    return Outcome::Next;
}

// Presses the button directly, with no touch and no frame, so what lies over it on the screen
// plays no part; tap() goes through the touch path. Success adds nothing to the passed count, but
// a failure is counted.
Driver::Outcome Driver::click(const Command& c) {
    const std::string what = "@" + c.text;
    const std::string expected = "== pressable";
    GameObject* o = host_.world().find(c.text);
    if (!o) {
        fail(c, what, "none", expected);
        return Outcome::Next;
    }
    auto* button = o->get<Button>();
    if (!button) {
        fail(c, what, "no Button", expected);
        return Outcome::Next;
    }
    if (!button->click()) fail(c, what, "not pressable", expected);
    return Outcome::Next;
}

// Down and up are fed in separate frames, so the game sees a finger that was down for a frame; a
// tap therefore costs two frames.
void Driver::touchAt(float x, float y) {
    host_.input().feedTouch(kTapFinger, TouchPhase::Began, x, y);
    frame();
    host_.input().feedTouch(kTapFinger, TouchPhase::Ended, x, y);
    frame();
}

// Taps the middle of a button, named by its object or by the operation it calls, and then asks the
// AdScreen what the touch really did. An ad or another button in the way thus makes the command
// fail.
Driver::Outcome Driver::tap(const Command& c) {
    World& world = host_.world();
    const bool byOp = c.cls != nullptr;
    const std::string what = byOp ? "tap " + c.cls->name + "." + c.operation->name : "tap @" + c.text;
    const AdScreen* screen = world.system<AdScreen>();
    if (!screen) return error(c, "tap needs the touch screen of a running application");
    if (host_.input().fingerDown(kTapFinger))
        return error(c,
                     "tap uses finger " + std::to_string(kTapFinger) + ", which is down; touch end it first");
    Button* b = nullptr;
    if (byOp) {
        b = ui::findPressable(world, c.cls->name + "." + c.operation->name);
    } else if (GameObject* o = world.find(c.text)) {
        b = o->get<Button>();
        if (!b) {
            fail(c, what, "no Button", "== pressed");
            return Outcome::Next;
        }
        if (!ui::isPressable(*b)) {
            fail(c, what, "not pressable", "== pressed");
            return Outcome::Next;
        }
    }
    // Reached with null when no object has that name or no pressable button is found for the
    // operation.
    if (!b) {
        fail(c, what, "nothing to tap", "== pressed");
        return Outcome::Next;
    }
    // Kept as a Ref because the two frames of the tap may destroy the button; b is not used after
    // the touch.
    const Ref<Button> target = b;
    const ui::Rect r = ui::screenRect(b->gameObject());
    touchAt(r.x + r.width / 2, r.y + r.height / 2);
    // The AdScreen of the world now running (a tap that loads a scene still counts in the old one's record).
    const AdScreen* now = host_.world().system<AdScreen>();
    const AdScreen::LastTouch& last = (now ? now : screen)->lastTouch();
    // The record must belong to this finger and name this very button; a press on another one does
    // not count.
    if (last.finger == kTapFinger && last.clicked && last.clicked.get() == target.get()) return Outcome::Next;
    // The first cause that applies is reported, from no touch recorded at all, through an ad or a
    // different button, to a touch that pressed nothing.
    const std::string took = last.finger != kTapFinger ? "no touch seen"
                             : last.landing.ad         ? "taken by the " + last.landing.what
                             : last.clicked ? "pressed @" + last.clicked->gameObject().hierarchyPath()
                                            : "landed on " + last.landing.what + ", pressed nothing";
    fail(c, what, took, "== pressed");
    return Outcome::Next;
}

// Touches the middle of the close control as a player would, taking two frames. A missing ad or
// hidden control is a failed check, but a finger already down is an error in the script and ends
// it.
Driver::Outcome Driver::adsClose(const Command& c) {
    const std::string expected = "== close control shown";
    if (!ads().fullScreenUp()) {
        fail(c, "ads close", "no full-screen ad on screen", expected);
        return Outcome::Next;
    }
    if (!ads().closeControlShown()) {
        fail(c, "ads close", "its close control is not shown yet", expected);
        return Outcome::Next;
    }
    if (host_.input().fingerDown(kTapFinger))
        return error(c, "ads close uses finger " + std::to_string(kTapFinger) + ", which is down");
    const ui::Rect r = AdScreen::kCloseControl;
    touchAt(r.x + r.width / 2, r.y + r.height / 2);
    return Outcome::Next;
}

Driver::Outcome Driver::advance(const Command& c) {
    frames(framesFor(c.seconds, fps_));
    return Outcome::Next;
}

Driver::Outcome Driver::runFrames(const Command& c) {
    frames(c.count);
    return Outcome::Next;
}

// The condition is tested before the first frame, so one that already holds takes no time. With
// 0.5 s at 60 fps the limit is 30: up to 30 frames and 31 tests.
Driver::Outcome Driver::until(const Command& c) {
    const long limit = framesFor(c.seconds, fps_);
    for (long k = 0;; ++k) {
        Resolved r;
        // Looked up anew each round, since a frame may create, destroy or change what the path
        // names.
        if (!resolve(c, r)) return Outcome::Error;
        if (holds(r, c)) {
            ++passed_;
            return Outcome::Next;
        }
        // After a quit no frame would run, so waiting on would loop without any change; the check
        // fails at once.
        if (k >= limit || quit_) {
            check(c, false, r.text());
            return Outcome::Next;
        }
        frame();
    }
}

// Like click(), but finds the button by the operation it calls. No frame runs and only failure is
// counted.
Driver::Outcome Driver::press(const Command& c) {
    const std::string name = c.cls->name + "." + c.operation->name;
    Button* b = ui::findPressable(host_.world(), name);
    if (!b || !b->click()) fail(c, "pressable:" + name, "false", "== true");
    return Outcome::Next;
}

// Calls the operation on the live instance itself, without needing a button for it. A missing
// instance or refused arguments end the script.
Driver::Outcome Driver::call(const Command& c) {
    World& world = host_.world();
    Component* target = liveInstance(world, *c.cls);
    if (!target) return error(c, "no live " + c.cls->name + " to call " + c.operation->name + " on");
    std::vector<Value> args;
    for (const Word& w : c.args)
        args.push_back(valueOfWord(w, &world));
    std::string e;
    if (!c.operation->callWith(*target, args, e))
        return error(c, c.cls->name + "." + c.operation->name + ": " + e);
    return Outcome::Next;
}

// Keeps each finger's events in order: begin only when it is up, any other phase only when it is
// down. The event is just fed; the script must run a frame for the game to act on it.
Driver::Outcome Driver::touch(const Command& c) {
    Input& in = host_.input();
    const bool down = in.fingerDown(c.finger);
    if (c.phase == TouchPhase::Began && down)
        return error(c, "finger " + std::to_string(c.finger) + " is already down");
    if (c.phase != TouchPhase::Began && !down)
        return error(c, "finger " + std::to_string(c.finger) + " is not down; touch begin comes first");
    in.feedTouch(c.finger, c.phase, c.vec.x, c.vec.y);
    return Outcome::Next;
}

Driver::Outcome Driver::tilt(const Command& c) {
    host_.input().setAcceleration(c.vec);
    return Outcome::Next;
}

// Press and release are both fed before the next frame, so this cannot hold a key down across
// frames; mouse() does the same for a button.
Driver::Outcome Driver::key(const Command& c) {
    host_.input().feedKey(c.key, true);
    host_.input().feedKey(c.key, false);
    return Outcome::Next;
}

Driver::Outcome Driver::mouse(const Command& c) {
    host_.input().feedMouseButton(c.button, true);
    host_.input().feedMouseButton(c.button, false);
    return Outcome::Next;
}

Driver::Outcome Driver::spawn(const Command& c) {
    if (!spawnHook()) return error(c, "spawn needs physics, which this build does not have");
    std::string e;
    std::optional<glm::vec3> at;
    // Without a position the optional stays empty and the hook chooses the place.
    if (c.hasPosition) at = c.vec;
    if (!spawnHook()(host_.world(), c.text, at, e)) return error(c, "spawn " + c.text + ": " + e);
    return Outcome::Next;
}

Driver::Outcome Driver::set(const Command& c) {
    Resolved r;
    if (!resolve(c, r)) return Outcome::Error;
    // A path without a setter is an error either way; the message tells a target that is not there
    // from one that is read-only.
    if (!r.set) {
        if (r.value.isNone())
            return error(c,
                         c.path.text + " is none (no live instance or an empty reference); nothing to set");
        return error(c, c.path.text + " cannot be set");
    }
    // A preference takes the kind of the value's form; a field takes the value in its own kind where the
    // form allows: a vector from its quoted "(x, y, z)", a string field from any unquoted word.
    Value v = valueOfWord(c.value, &host_.world());
    // For a string field the unquoted word 12 is stored as the text "12", not as a number. A text
    // that is no vector leaves v as it was, and the setter decides whether to take it.
    if (c.path.root != Path::Root::Pref) {
        if (r.value.kind == Value::Kind::Vector) {
            if (auto vec = vectorOfText(c.value.text)) v = *vec;
        } else if (r.value.kind == Value::Kind::String && !c.value.quoted) {
            v = Value::of(c.value.text);
        }
    }
    std::string e;
    if (!r.set(v, e)) return error(c, "set " + c.path.text + ": " + e);
    return Outcome::Next;
}

Driver::Outcome Driver::load(const Command& c) {
    std::string e;
    if (!host_.world().loadScene(c.text, e)) return error(c, e);
    return Outcome::Next;
}

// Counts, collected log lines and marks belong to the driver and carry on across the restart.
Driver::Outcome Driver::restart(const Command& c) {
    std::string e;
    if (!host_.restart(e)) return error(c, e);
    return Outcome::Next;
}

// A host that cannot draw reports an error here, which ends the script with code 2.
Driver::Outcome Driver::screenshot(const Command& c) {
    std::string e;
    if (!host_.screenshot(c.text, e)) return error(c, e);
    return Outcome::Next;
}

// ads rewarded, complete, clear and display: the simulated SDK's switches, no frame.
Driver::Outcome Driver::adsSwitch(const Command& c) {
    using K = Command::Kind;
    if (c.kind == K::AdsDisplay) ads().setDisplay(c.flag);
    if (c.kind == K::AdsRewarded) ads().setRewardedAvailable(c.flag);
    if (c.kind == K::AdsComplete) ads().completeRewarded();
    // Moves only the mark of expect ads; print ads has its own and still shows the earlier calls.
    if (c.kind == K::AdsClear) adsChecked_ = ads().calls().size();
    return Outcome::Next;
}

Driver::Outcome Driver::printPath(const Command& c) {
    Resolved r;
    if (!resolve(c, r)) return Outcome::Error;
    out_ << log::line(c.path.text + " = " + r.text()) << "\n";
    return Outcome::Next;
}

Driver::Outcome Driver::printLog(const Command&) {
    // Prints only what came after the previous print log.
    for (size_t i = logPrinted_; i < logLines_.size(); ++i)
        out_ << logLines_[i] << "\n";
    logPrinted_ = logLines_.size();
    return Outcome::Next;
}

Driver::Outcome Driver::printAds(const Command&) {
    const auto& calls = adsCalls();
    // The list belongs to the SDK, not the driver, so the mark is capped in case the list has
    // become shorter than it.
    for (size_t i = std::min(adsPrinted_, calls.size()); i < calls.size(); ++i)
        out_ << calls[i] << "\n";
    adsPrinted_ = calls.size();
    return Outcome::Next;
}

Driver::Outcome Driver::expect(const Command& c) {
    Resolved r;
    if (!resolve(c, r)) return Outcome::Error;
    check(c, holds(r, c), r.text());
    return Outcome::Next;
}

// expect log and expect ads: TEXT among the lines since the start or the last clear.
Driver::Outcome Driver::expectLines(const Command& c) {
    const bool isLog = c.kind == Command::Kind::ExpectLog;
    const auto& lines = isLog ? logLines_ : adsCalls();
    const size_t from = std::min(isLog ? logChecked_ : adsChecked_, lines.size());
    const std::string* found = nullptr;
    // The first match ends the search. A log line may hold TEXT anywhere, while an ads line must
    // begin with it.
    for (size_t i = from; i < lines.size() && !found; ++i)
        if (isLog ? lines[i].find(c.text) != std::string::npos : adsLineMatches(lines[i], c.text))
            found = &lines[i];
    // The flag is true for "contains" and false for "lacks", so the check passes when finding and
    // wanting agree.
    const bool ok = c.flag == (found != nullptr);
    if (ok) {
        ++passed_;
    } else {
        // A failed "lacks" shows the offending line; a failed "contains" shows how many lines were
        // searched, such as "6 lines" for 10 lines with the mark at 4.
        std::string got = found ? "\"" + *found + "\"" : std::to_string(lines.size() - from) + " lines";
        fail(c, isLog ? "log" : "ads", got,
             std::string(c.flag ? "contains" : "lacks") + " \"" + c.text + "\"");
    }
    return Outcome::Next;
}

Driver::Outcome Driver::logClear(const Command&) {
    // Nothing is erased: print log can still show the lines before the mark.
    logChecked_ = logLines_.size();
    return Outcome::Next;
}

Driver::Outcome Driver::execute(const Command& c) {
    using K = Command::Kind;
    // The kind is stored beside its handler only so that the order can be verified at compile
    // time.
    struct Run {
        K kind;
        Outcome (Driver::*run)(const Command&);
    };
    // What each kind of command does, in the order of Command::Kind (checked below).
    static constexpr Run kRuns[] = {
        {K::Advance, &Driver::advance},
        {K::Frames, &Driver::runFrames},
        {K::Until, &Driver::until},
        {K::Press, &Driver::press},
        {K::Click, &Driver::click},
        {K::Tap, &Driver::tap},
        {K::Call, &Driver::call},
        {K::Touch, &Driver::touch},
        {K::Swipe, &Driver::swipe},
        {K::Tilt, &Driver::tilt},
        {K::Key, &Driver::key},
        {K::Mouse, &Driver::mouse},
        {K::Spawn, &Driver::spawn},
        {K::Set, &Driver::set},
        {K::Load, &Driver::load},
        {K::Restart, &Driver::restart},
        {K::Screenshot, &Driver::screenshot},
        {K::AdsRewarded, &Driver::adsSwitch},
        {K::AdsComplete, &Driver::adsSwitch},
        {K::AdsClear, &Driver::adsSwitch},
        {K::AdsClose, &Driver::adsClose},
        {K::AdsDisplay, &Driver::adsSwitch},
        {K::PrintPath, &Driver::printPath},
        {K::PrintLog, &Driver::printLog},
        {K::PrintAds, &Driver::printAds},
        {K::Expect, &Driver::expect},
        {K::ExpectLog, &Driver::expectLines},
        {K::ExpectAds, &Driver::expectLines},
        {K::LogClear, &Driver::logClear},
    };
    // Relies on LogClear being the last kind, so a new kind goes before it, with its entry at the
    // same place in the table.
    static_assert(std::size(kRuns) == static_cast<size_t>(K::LogClear) + 1, "one entry for every kind");
    // The lookup below uses the kind as a bare index, so swapped entries would run the wrong
    // handler; this turns that into a build error.
    static_assert(
        [] {
            for (size_t i = 0; i < std::size(kRuns); ++i)
                if (kRuns[i].kind != static_cast<K>(i)) return false;
            return true;
        }(),
        "the entries in the order of Command::Kind");
    return (this->*kRuns[static_cast<size_t>(c.kind)].run)(c);
}

} // namespace tr::scenario
