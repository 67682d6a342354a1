#pragma once
// The scenario driver: runs a parsed script against a running application, frame by frame.
//
// Output (to the stream it is given), one line each:
//   PATH = VALUE                                   print PATH
//   the lines themselves                           print log, print ads
//   FAIL line N: PATH = GOT, expected OP VALUE     a failed expect or until, a press with nothing to press
//   ERROR line N: MESSAGE                          a script error; the script stops at once
//   N passed, N failed                             at the end, unless a script error stopped it
// run() returns the exit code: 0 when no check failed, 1 when one did, 2 for a script error.
//
// Checks: every expect and until counts as passed or failed; a press or click counts only when it fails.
// `print log` and `expect log` see the debug lines; warning, info and error lines go to stderr. `expect ads`
// matches an SDK call line equal to TEXT or starting with TEXT and a blank ("showBanner" matches "showBanner
// 3"; "showBanner 1" does not match "showBanner 11"); `expect log` matches a line containing TEXT.
//
// Comparisons: numeric when the value read is a number and VALUE is an unquoted number (== holds as well for
// numbers equal at 32-bit float precision, the precision of the game's fields); `~= [TOL] VALUE` is
// |GOT - VALUE| <= TOL (default 0.001), for vectors in every component. Otherwise the printed forms are
// compared as text, a string by its contents: `expect Score.text == "3"` holds for the text 3.
//
// When the game asks the device to quit, the driver stops after that frame as if the script had ended.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "backend/headless/script.h"

namespace tr {

class World;
class Input;

namespace scenario {

// What the driver needs of the application it drives; the app implements it for each backend.
class Host {
  public:
    virtual ~Host() = default;
    virtual World& world() = 0;
    virtual Input& input() = 0;
    // One frame of `seconds` real time: the world's frame, then the device's and the ads SDK's per-frame work
    // (and, with a window, events and drawing).
    virtual void frame(double seconds) = 0;
    // Quits the application normally and starts it again in the same process, from its first scene, with
    // the same preference file; class-wide values return to their initial values.
    virtual bool restart(std::string& error) = 0;
    // Writes the current frame to a PNG file; a backend without a window refuses.
    virtual bool screenshot(const std::string& file, std::string& error) = 0;
};

// Makes a small trigger body with `tag` for one fixed step, at `position` or, without one, at the centre of
// the runner's trigger volume. Installed by whoever provides physics; until then spawn is a script error.
using SpawnHook = std::function<bool(World&, const std::string& tag, const std::optional<glm::vec3>& position,
                                     std::string& error)>;
void setSpawnHook(SpawnHook hook);

class Driver {
  public:
    // Turns the log's stderr echo off for its lifetime and reads the lines through a sink. `earlierLines`
    // are the debug lines written before the driver existed (while the first scene loaded): they count as
    // "since the start".
    Driver(Host& host, std::ostream& out, double fps = 60, std::vector<std::string> earlierLines = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int run(const Script& script);

    int passed() const { return passed_; }
    int failed() const { return failed_; }

  private:
    enum class Outcome { Next, Stop, Error };

    Outcome execute(const Command& c);
    void frame();
    void frames(long n);
    bool resolve(const Command& c, Resolved& out);
    bool holds(const Resolved& got, const Command& c) const;
    void check(const Command& c, bool ok, const std::string& got);
    void fail(const Command& c, const std::string& what, const std::string& got, const std::string& expected);
    Outcome error(const Command& c, const std::string& message);
    // One command each, as the table in execute() names them.
    Outcome advance(const Command& c);
    Outcome runFrames(const Command& c);
    Outcome until(const Command& c);
    Outcome press(const Command& c);
    Outcome click(const Command& c);
    Outcome tap(const Command& c);
    Outcome call(const Command& c);
    Outcome touch(const Command& c);
    Outcome swipe(const Command& c);
    Outcome tilt(const Command& c);
    Outcome key(const Command& c);
    Outcome mouse(const Command& c);
    Outcome spawn(const Command& c);
    Outcome set(const Command& c);
    Outcome load(const Command& c);
    Outcome restart(const Command& c);
    Outcome screenshot(const Command& c);
    Outcome adsSwitch(const Command& c);
    Outcome adsClose(const Command& c);
    Outcome printPath(const Command& c);
    Outcome printLog(const Command& c);
    Outcome printAds(const Command& c);
    Outcome expect(const Command& c);
    Outcome expectLines(const Command& c);
    Outcome logClear(const Command& c);
    // A finger put down at (x, y) and lifted in the next frame, through the input as a player's.
    void touchAt(float x, float y);
    const std::vector<std::string>& adsCalls() const;

    Host& host_;
    std::ostream& out_;
    double fps_;
    int passed_ = 0;
    int failed_ = 0;
    bool quit_ = false;
    int sink_ = 0;
    std::vector<std::string> logLines_;
    size_t logPrinted_ = 0;
    size_t logChecked_ = 0;
    size_t adsPrinted_ = 0;
    size_t adsChecked_ = 0;
};

} // namespace scenario
} // namespace tr
