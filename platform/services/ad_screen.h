#pragma once
// What the simulated ads SDK has on screen and who takes a touch: the ads and the game's UI share the screen
// as on a phone, and the same decision serves the window and a headless run.
//
// Layout (reference pixels, y up). Banners sit in the bottom strip that the scenes keep free of controls:
// an ordinary banner across the strip (kBannerStrip); a big banner (the placements in kBigBannerPlacements,
// the SDK's configuration) in the taller centred kBigBanner area. A native or icon ad fills its target
// object's rectangle while that object is shown, and is drawn in the target's place in the canvas order:
// after the target and its children, below every later object, so a popup opened over a panel covers the
// panel's native ad. Banners are drawn over the canvas; a full-screen ad covers everything, with its close
// control (kCloseControl, top right) once AdsSdk::closeControlShown().
//
// Touches. AdScreen is the System that routes every touch in the input phase, after Input: a finger put
// down on an ad (the topmost thing drawn under it) is the ad's, and the game sees none of it
// (Input::claimTouch); any other finger works the game's UI through a Pointer (the first finger down; the
// game sees every unclaimed finger through Input as well). A full-screen ad takes every touch: its close
// control closes it (a rewarded video closed before its end reports "closed" only); a banner or icon ad
// reports its click. With the display off no ad is on screen and every touch goes to the game.
//
// Pausing. While a full-screen ad is displayed the world is suspended from the next frame on (as a phone's
// game behind the SDK's screen: game and real time, delayed calls, sequences, popup timers and the revive
// countdown wait), the sounds are paused and the components hear OnApplicationPause(true); closing it
// reverses all three.
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "platform/services/ads.h"
#include "platform/services/pointer.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace tr {

struct AdBox {
    enum class Kind { Banner, Native, Icon, FullScreen, CloseControl };
    Kind kind = Kind::Banner;
    int placement = 0;
    ui::Rect rect;
    // Native and icon ads: drawn right after this object and its children.
    const GameObject* anchor = nullptr;
    glm::vec4 color{1.0f};
    std::string label; // centred text, may hold newlines
    float fontSize = 28;
};

// What a touch landed on: an ad (its description), or the game's UI object it reached (empty when none).
struct TouchLanding {
    bool ad = false;
    std::string what; // "banner ad (placement 3)", "@Canvas/MainMenu/PlayButton", "nothing"
};

class AdScreen : public System {
  public:
    static constexpr ui::Rect kBannerStrip{0, 0, ui::kReferenceWidth, 110};
    static constexpr ui::Rect kBigBanner{60, 0, ui::kReferenceWidth - 120, 250};
    static constexpr int kBigBannerPlacements[] = {0};
    static constexpr ui::Rect kCloseControl{ui::kReferenceWidth - 110, ui::kReferenceHeight - 110, 90, 90};

    AdScreen() = default;
    // A world taken down behind an ad leaves the sounds playing again.
    ~AdScreen() override;
    AdScreen(const AdScreen&) = delete;
    AdScreen& operator=(const AdScreen&) = delete;

    static ui::Rect bannerRect(int placement);

    // What is drawn, bottom first: native and icon ads (each placed after its anchor), then the banner, then
    // a full-screen ad and its close control. Empty with the display off.
    std::vector<AdBox> boxes() const;
    bool coversGame() const { return ads().fullScreenUp(); }

    // Where a touch at (x, y) would land, without acting on it.
    TouchLanding landing(World& world, float x, float y) const;

    // The last finger put down: where it landed and, once lifted, the button it clicked (empty when none).
    struct LastTouch {
        int finger = -1;
        TouchLanding landing;
        Ref<Button> clicked;
        bool lifted = false;
    };
    const LastTouch& lastTouch() const { return last_; }
    // The button the UI finger holds down, for the pressed look.
    Button* heldButton() const { return pointer_.heldButton(); }

    void beginFrame(World& world) override;
    void endFrame(World& world) override;

  private:
    // The ad drawn on top at (x, y), if any, as its box.
    std::optional<AdBox> adAt(World& world, float x, float y) const;
    void take(const AdBox& box, float x, float y);
    void setPaused(World& world, bool paused);

    Pointer pointer_;
    int pointerFinger_ = -1;
    LastTouch last_;
    bool paused_ = false;
};

} // namespace tr
