/*
 * Stands in for real ads by showing labelled boxes and taking the taps on them. update fetches the
 * current overlay and the clock, layout turns them into boxes, and tap tests a point against the
 * same rectangles. coversGame, layout and tap all work on what the last update stored, so update
 * has to run before them.
 */
#include "backend/sdl/ad_presenter.h"

#include <cmath>

#include "platform/world.h"

namespace tr::sdl {
namespace {

// The game makes its banner handles in pairs, the ordinary one first and the big one second (the ads
// layer's two banner views), so an even handle number is a big banner.
bool isBigBanner(const AdOverlay::Banner& b) {
    // Handle 1 is an ordinary banner, handle 2 a big one. This holds only while handles are given
    // out strictly in such pairs, starting from an odd number.
    return b.handle.id % 2 == 0;
}

} // namespace

// Used by both layout and tap, so the X that is shown and the area that reacts stay the same. It
// is 90 units square and ends 20 units short of the reference size on both axes.
ui::Rect AdPresenter::closeRect() {
    return {ui::kReferenceWidth - 110, ui::kReferenceHeight - 110, 90, 90};
}

ui::Rect AdPresenter::bannerRect(bool big) {
    if (big) return {60, 120, ui::kReferenceWidth - 120, 500};
    return {0, 0, ui::kReferenceWidth, kBannerHeight};
}

void AdPresenter::update(World& world) {
    overlay_ = ads().currentOverlay();
    now_ = world.time.realTime;
    // Any change of the rewarded placement, including its end, restarts the count, so a later
    // showing begins with the full time.
    if (overlay_.rewarded != rewardedPlacement_) {
        rewardedPlacement_ = overlay_.rewarded;
        rewardedStart_ = now_;
        rewardedDone_ = false;
    }
    // rewardedDone_ lets completeRewarded run once for a showing, although the time stays past the
    // limit on every later update.
    if (rewardedPlacement_ && !rewardedDone_ && now_ - rewardedStart_ >= kRewardedSeconds) {
        rewardedDone_ = true;
        ads().completeRewarded();
    }
}

bool AdPresenter::coversGame() const {
    return overlay_.interstitial.has_value() || overlay_.rewarded.has_value();
}

std::vector<AdBox> AdPresenter::layout() const {
    std::vector<AdBox> boxes;
    const glm::vec4 adColor{0.95f, 0.78f, 0.20f, 1.0f};
    for (const auto& p : overlay_.natives) {
        // The target is dereferenced for its rectangle, so an ad without one gets no box.
        if (!p.target) continue;
        const ui::Rect r = ui::screenRect(*p.target);
        boxes.push_back({r,
                         {0.93f, 0.93f, 0.88f, 1.0f},
                         "Sponsored\nnative ad " + std::to_string(p.placement),
                         24,
                         false});
    }
    for (const auto& p : overlay_.icons) {
        if (!p.target) continue;
        ui::Rect r = ui::screenRect(*p.target);
        if (p.animation == IconAnimation::Pulse) {
            // The factor swings between 0.94 and 1.06. Moving the corner by half the growth keeps
            // the centre in place: at 1.06 a width of 100 becomes 106 and x moves 3 to the left.
            const float grow = 1 + 0.06f * static_cast<float>(std::sin(now_ * 6.0));
            r = {r.x - r.width * (grow - 1) / 2, r.y - r.height * (grow - 1) / 2, r.width * grow,
                 r.height * grow};
        } else if (p.animation == IconAnimation::Shake) {
            r.x += 6 * static_cast<float>(std::sin(now_ * 30.0));
        }
        boxes.push_back({r, adColor, "AD\nicon " + std::to_string(p.placement), 20, false});
    }
    for (const auto& b : overlay_.banners) {
        const bool big = isBigBanner(b);
        boxes.push_back({bannerRect(big), big ? glm::vec4{0.85f, 0.85f, 0.80f, 1.0f} : adColor,
                         std::string(big ? "AD - big banner" : "AD - banner") + " (placement " +
                             std::to_string(b.placement) + ")",
                         big ? 34.0f : 28.0f, false});
    }
    const ui::Rect full{0, 0, ui::kReferenceWidth, ui::kReferenceHeight};
    if (overlay_.interstitial) {
        boxes.push_back({full,
                         {0.16f, 0.18f, 0.24f, 1.0f},
                         "AD\n\nInterstitial\n(placement " + std::to_string(*overlay_.interstitial) +
                             ")\n\nTap X to close",
                         48,
                         false});
        boxes.push_back({closeRect(), {0.85f, 0.20f, 0.20f, 1.0f}, "X", 56, true});
    }
    if (overlay_.rewarded) {
        // Clamped at 0 once the time is over. The label rounds up, so 2.3 s left reads "3 s" and
        // no "0 s" appears before "Reward granted".
        const double left = std::max(0.0, kRewardedSeconds - (now_ - rewardedStart_));
        boxes.push_back(
            {full,
             {0.10f, 0.22f, 0.16f, 1.0f},
             "AD\n\nRewarded video\n(placement " + std::to_string(*overlay_.rewarded) + ")\n\n" +
                 (left > 0 ? "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s"
                           : "Reward granted"),
             48,
             false});
        boxes.push_back({closeRect(), {0.45f, 0.45f, 0.45f, 1.0f}, "X", 56, true});
    }
    return boxes;
}

// Returns true when an ad takes the tap. A full-screen ad takes every tap, though only the X
// closes it, and the rewarded one goes first, as its boxes come last in layout. Native ads and
// icons are not tested here, so a tap on them returns false.
bool AdPresenter::tap(float x, float y) {
    if (overlay_.rewarded) {
        if (closeRect().contains(x, y)) ads().closeRewarded();
        return true;
    }
    if (overlay_.interstitial) {
        if (closeRect().contains(x, y)) ads().closeInterstitial();
        return true;
    }
    for (const auto& b : overlay_.banners)
        if (bannerRect(isBigBanner(b)).contains(x, y)) {
            ads().raise(AdEvent::BannerClicked);
            return true;
        }
    return false;
}

} // namespace tr::sdl
