#pragma once
// A random player for the soak and the crash test: swipes and tilts while the runner runs, presses whatever
// buttons are shown and pressable, changes the rewarded-video availability and finishes or closes a video on
// screen. It owns its own generator, so the game's shared one sees only the game's draws.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/services/input.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace soak {

// What the agent did to the rewarded video on screen before a frame.
enum class VideoAction { None, Completed, Closed };

class Agent {
  public:
    explicit Agent(uint64_t seed) : rng_(seed) {}

    // Length of the next frame: on the path between 1/120 and 1/30 s, so frames of every length the device
    // may give are seen, with 1/60 s the most common; off the path (panels, countdowns), where nothing moves
    // fast, 1/30 s.
    double frameSeconds(tr::World& world);

    // True while the runner is on the path: shown, alive and the game time running.
    static bool running(tr::World& world);

    // Touches and tilt for the next frame (only while running; a swipe in progress is finished when the run
    // stops, so no finger stays down across panels).
    void feedInput(tr::World& world, tr::Input& input);

    // Puts pick-ups (and now and then a hazard) into the runner's trigger volume, as the scenario driver's
    // `spawn` does: the game collects them through its own pick-up handler. Random steering alone collects
    // too few coins for the stores, revives and coin missions to ever come into play.
    void spawnPickups(tr::World& world);

    // Every pressable button of the scene, in scene order.
    static std::vector<tr::Button*> pressable(tr::World& world);
    // A button to press before the next frame, or nullptr for none this frame. Presses are rare while
    // running (pause, power badge) and frequent on panels.
    tr::Button* choosePress(tr::World& world);

    // The back key now and then.
    bool pressBack();

    // Sets the rewarded availability at random and finishes or closes a video on screen at random.
    VideoAction driveAds();

    std::mt19937_64& rng() { return rng_; }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <class T> T uniform(T lo, T hi) {
        if constexpr (std::is_integral_v<T>)
            return std::uniform_int_distribution<T>(lo, hi)(rng_);
        else
            return std::uniform_real_distribution<T>(lo, hi)(rng_);
    }

  private:
    struct Swipe {
        bool active = false;
        glm::vec2 from{0.0f};
        glm::vec2 along{0.0f};
        int frames = 0;
        int done = 0;
    };

    std::mt19937_64 rng_;
    Swipe swipe_;
    bool wasRunning_ = false;
    double hazardChance_ = 0; // per frame, for the current life
};

} // namespace soak
