#pragma once
// How the simulated ads look and behave on screen: clearly labelled placeholders for what the SDK has on
// screen (platform/ads.h currentOverlay()), a close control on the interstitial, and a rewarded video that
// counts down and then reports itself watched. No GL here: layout() says what to draw, the renderer draws it.
#include <optional>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/ads.h"
#include "platform/ui.h"

namespace tr {
class World;
}

namespace tr::sdl {

struct AdBox {
    ui::Rect rect;       // reference pixels
    glm::vec4 color;     // fill
    std::string label;   // centred text, may hold newlines
    float fontSize = 28; // reference pixels
    bool closeControl = false;
};

class AdPresenter {
  public:
    // Seconds a rewarded video plays before it completes by itself.
    static constexpr double kRewardedSeconds = 5.0;
    static constexpr float kBannerHeight = 110;

    // Follows the SDK's overlay: starts the rewarded countdown when a video appears and completes it (through
    // ads().completeRewarded()) once kRewardedSeconds of real time have passed. Once per frame.
    void update(World& world);
    // The boxes to draw, bottom first; native and icon ads cover their target objects' rectangles.
    std::vector<AdBox> layout() const;
    // A full-screen ad covers the game: nothing of the game needs drawing and no touch reaches it.
    bool coversGame() const;
    // A tap at reference pixels: true when an ad took it (a full-screen ad takes every tap; its close
    // control closes it; a banner takes taps on itself).
    bool tap(float x, float y);

  private:
    static ui::Rect closeRect();
    static ui::Rect bannerRect(bool big);
    AdOverlay overlay_;
    std::optional<int> rewardedPlacement_;
    double rewardedStart_ = 0;
    double now_ = 0;
    bool rewardedDone_ = false;
};

} // namespace tr::sdl
