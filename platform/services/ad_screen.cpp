/*
 * Turns the ads SDK's current overlay into a list of labelled rectangles and decides whether an ad
 * or the game's UI gets a touch. In beginFrame() a new touch is tested by adAt(); a hit is acted
 * on by take() and claimed from Input, while a miss may start the single Pointer. The box list is
 * rebuilt on every query, so only the pointer's finger, the last touch and the paused flag persist
 * between frames. endFrame() compares that flag with the SDK and switches the pause when they
 * differ.
 */
#include "platform/services/ad_screen.h"

#include <algorithm>
#include <cmath>

#include "platform/services/audio.h"
#include "platform/services/input.h"

namespace tr {
namespace {

const glm::vec4 kAdYellow{0.95f, 0.78f, 0.20f, 1.0f};

// With 0 as the only configured entry, placement 0 is big and placement 3 gets the ordinary strip.
bool isBig(int placement) {
    return std::find(std::begin(AdScreen::kBigBannerPlacements), std::end(AdScreen::kBigBannerPlacements),
                     placement) != std::end(AdScreen::kBigBannerPlacements);
}

// A close control shares the wording of its ad, because landing() puts "close control of the " in
// front of it.
std::string describe(const AdBox& box) {
    switch (box.kind) {
    case AdBox::Kind::Banner:
        return (isBig(box.placement) ? "big banner ad (placement " : "banner ad (placement ") +
               std::to_string(box.placement) + ")";
    case AdBox::Kind::Native:
        return "native ad (placement " + std::to_string(box.placement) + ")";
    case AdBox::Kind::Icon:
        return "icon ad (placement " + std::to_string(box.placement) + ")";
    case AdBox::Kind::FullScreen:
    case AdBox::Kind::CloseControl:
        return "full-screen ad (placement " + std::to_string(box.placement) + ")";
    }
    return "ad";
}

// The canvas in draw order, every shown object numbered as it is drawn and every anchored ad numbered
// right after its anchor's children; notes the topmost touch target under the point.
struct DrawWalk {
    float x, y;
    // Held by reference: the list must outlive the walk and keep its order, since drawnAt uses the
    // same indices.
    const std::vector<AdBox>& boxes;
    std::vector<long> drawnAt; // per box; -1: its anchor is not drawn
    // One counter serves objects and ads alike, which makes their numbers directly comparable.
    long next = 0;
    long target = -1;
    GameObject* targetObject = nullptr;

    // Numbers depth first. A root 0 with child A 1, an ad anchored to A 2 and a later child B 3
    // means the ad covers A but B covers the ad.
    void walk(const GameObject& o, bool blocked) {
        // A hidden subtree uses no numbers, and ads anchored inside it keep -1.
        if (!o.activeInHierarchy()) return;
        const long me = next++;
        // The flag is passed by value, so it reaches the descendants but not the siblings, and a
        // nested group cannot clear it. Blocked objects are still numbered because ads may be
        // anchored to them.
        if (const auto* g = o.get<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts) blocked = true;
        // A later match overwrites an earlier one, which leaves the last drawn target.
        if (!blocked && isTouchTarget(o) && ui::screenRect(o).contains(x, y)) {
            target = me;
            targetObject = const_cast<GameObject*>(&o);
        }
        for (size_t i = 0; i < o.childCount(); ++i)
            walk(*o.child(i), blocked);
        // Must follow the child loop so that the ad's number exceeds those of all descendants.
        // Boxes without an anchor never match here.
        for (size_t k = 0; k < boxes.size(); ++k)
            if (boxes[k].anchor == &o) drawnAt[k] = next++;
    }
};

} // namespace

AdScreen::~AdScreen() {
    if (paused_) audioBackend().setPaused(false);
}

ui::Rect AdScreen::bannerRect(int placement) {
    return isBig(placement) ? kBigBanner : kBannerStrip;
}

// The order of the list matters to adAt(), which scans it backwards to meet a close control before
// its full-screen ad.
std::vector<AdBox> AdScreen::boxes() const {
    std::vector<AdBox> out;
    AdsSdk& sdk = ads();
    if (!sdk.display()) return out;
    const AdOverlay overlay = sdk.currentOverlay();
    const double now = sdk.clock();
    for (const auto& p : overlay.natives) {
        const GameObject* target = p.target.get();
        // A target that is gone or hidden yields no box, so its ad is neither drawn nor touchable.
        if (!target || !target->activeInHierarchy()) continue;
        out.push_back({AdBox::Kind::Native,
                       p.placement,
                       ui::screenRect(*target),
                       target,
                       {0.93f, 0.93f, 0.88f, 1.0f},
                       "Sponsored\nnative ad " + std::to_string(p.placement),
                       24});
    }
    for (const auto& p : overlay.icons) {
        const GameObject* target = p.target.get();
        if (!target || !target->activeInHierarchy()) continue;
        ui::Rect r = ui::screenRect(*target);
        // The animation moves the picture, never the place that takes the touch beyond a few pixels.
        if (p.animation == IconAnimation::Pulse) {
            // The factor runs from 0.94 to 1.06. At 1.06 a 100 wide icon becomes 106 wide and
            // moves 3 left, which keeps it centred.
            const float grow = 1 + 0.06f * static_cast<float>(std::sin(now * 6.0));
            r = {r.x - r.width * (grow - 1) / 2, r.y - r.height * (grow - 1) / 2, r.width * grow,
                 r.height * grow};
        } else if (p.animation == IconAnimation::Shake) {
            r.x += 6 * static_cast<float>(std::sin(now * 30.0));
        }
        out.push_back({AdBox::Kind::Icon, p.placement, r, target, kAdYellow,
                       "AD\nicon " + std::to_string(p.placement), 20});
    }
    for (const auto& b : overlay.banners) {
        const bool big = isBig(b.placement);
        out.push_back({AdBox::Kind::Banner, b.placement, bannerRect(b.placement), nullptr,
                       big ? glm::vec4{0.85f, 0.85f, 0.80f, 1.0f} : kAdYellow,
                       std::string(big ? "AD - big banner" : "AD - banner") + " (placement " +
                           std::to_string(b.placement) + ")",
                       big ? 34.0f : 28.0f});
    }
    const ui::Rect full{0, 0, ui::kReferenceWidth, ui::kReferenceHeight};
    const bool closeShown = sdk.closeControlShown();
    // If both kinds are set, the rewarded video wins and the interstitial gets no box.
    if (overlay.rewarded) {
        // Rounded up, so 4.2 seconds left reads as 5 and 0 appears only once no time remains.
        const int left = static_cast<int>(std::ceil(sdk.rewardedSecondsLeft()));
        out.push_back({AdBox::Kind::FullScreen,
                       *overlay.rewarded,
                       full,
                       nullptr,
                       {0.10f, 0.22f, 0.16f, 1.0f},
                       "AD\n\nRewarded video\n(placement " + std::to_string(*overlay.rewarded) +
                           ")\n\nReward in " + std::to_string(left) + " s",
                       48});
        if (closeShown)
            out.push_back({AdBox::Kind::CloseControl,
                           *overlay.rewarded,
                           kCloseControl,
                           nullptr,
                           {0.45f, 0.45f, 0.45f, 1.0f},
                           "X",
                           56});
    } else if (overlay.interstitial) {
        out.push_back({AdBox::Kind::FullScreen,
                       *overlay.interstitial,
                       full,
                       nullptr,
                       {0.16f, 0.18f, 0.24f, 1.0f},
                       "AD\n\nInterstitial\n(placement " + std::to_string(*overlay.interstitial) + ")\n\n" +
                           (closeShown ? "Tap X to close" : "Closable in a moment"),
                       48});
        if (closeShown)
            out.push_back({AdBox::Kind::CloseControl,
                           *overlay.interstitial,
                           kCloseControl,
                           nullptr,
                           {0.85f, 0.20f, 0.20f, 1.0f},
                           "X",
                           56});
    }
    return out;
}

// Tests in order of precedence: full-screen ads, then banners, then anchored ads against the
// canvas draw order.
std::optional<AdBox> AdScreen::adAt(World& world, float x, float y) const {
    const std::vector<AdBox> all = boxes();
    if (all.empty()) return std::nullopt;
    // A full-screen ad takes every touch; its close control is drawn last.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->kind == AdBox::Kind::CloseControl && it->rect.contains(x, y)) return *it;
        // Returned wherever the point lies, so a touch that misses the close control still stops
        // here.
        if (it->kind == AdBox::Kind::FullScreen) return *it;
    }
    for (const AdBox& b : all)
        if (b.kind == AdBox::Kind::Banner && b.rect.contains(x, y)) return b;
    DrawWalk walk{x, y, all, std::vector<long>(all.size(), -1)};
    for (size_t i = 0; i < world.rootCount(); ++i)
        walk.walk(*world.root(i), false);
    std::optional<AdBox> top;
    // Starting from the UI target's number lets an ad win only if drawn later: with a target at 7,
    // an ad at 5 loses and one at 9 wins. Without a target this is -1, and the strict comparison
    // still rejects undrawn ads.
    long topAt = walk.target;
    for (size_t k = 0; k < all.size(); ++k)
        if (walk.drawnAt[k] > topAt && all[k].rect.contains(x, y)) {
            topAt = walk.drawnAt[k];
            top = all[k];
        }
    return top;
}

TouchLanding AdScreen::landing(World& world, float x, float y) const {
    if (auto ad = adAt(world, x, y))
        return {true, ad->kind == AdBox::Kind::CloseControl ? "close control of the " + describe(*ad)
                                                            : describe(*ad)};
    if (GameObject* o = topmostTarget(world, x, y)) return {false, "@" + o->hierarchyPath()};
    return {false, "nothing"};
}

void AdScreen::take(const AdBox& box, float, float) {
    AdsSdk& sdk = ads();
    switch (box.kind) {
    case AdBox::Kind::CloseControl:
        // Checks rewarded first, matching the precedence in boxes(), so the ad that is closed is
        // the one shown.
        if (sdk.currentOverlay().rewarded)
            sdk.closeRewarded();
        else
            sdk.closeInterstitial();
        break;
    case AdBox::Kind::Banner:
        sdk.raise(AdEvent::BannerClicked);
        break;
    case AdBox::Kind::Icon:
        sdk.raise(AdEvent::IconClicked);
        break;
    case AdBox::Kind::Native: // the SDK reports no click of a native ad
    case AdBox::Kind::FullScreen:
        break;
    }
}

void AdScreen::beginFrame(World& world) {
    // Comes before the input check, so the SDK learns the scene generation even when there is no
    // Input.
    ads().sceneChanged(world.sceneGeneration());
    Input* in = inputOrNull();
    if (!in) return;
    // Claiming a finger changes the list, so the walk goes by finger.
    for (int i = 0; i < in->touchCount(); ++i) {
        const Touch t = in->touch(i);
        const glm::vec2 at = t.position;
        switch (t.phase) {
        case TouchPhase::Began:
            if (auto ad = adAt(world, at.x, at.y)) {
                // The landing is recorded before take(), which may close the ad and so change what
                // lies under the point.
                last_ = {t.fingerId, landing(world, at.x, at.y), nullptr, false};
                take(*ad, at.x, at.y);
                in->claimTouch(t.fingerId);
                // Offsets the loop's increment: after claiming index 0, the next pass reads index
                // 0 again, where the following touch now sits.
                --i;
                break;
            }
            last_ = {t.fingerId, landing(world, at.x, at.y), nullptr, false};
            // A second finger put down while the first is held is recorded in last_ but presses
            // nothing.
            if (pointerFinger_ < 0) {
                pointerFinger_ = t.fingerId;
                pointer_.down(world, at);
            }
            break;
        case TouchPhase::Moved:
            if (t.fingerId == pointerFinger_) pointer_.move(world, at);
            break;
        case TouchPhase::Stationary:
            break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
            if (t.fingerId == last_.finger) last_.lifted = true;
            if (t.fingerId != pointerFinger_) break;
            // Released before the cancel check, so the next finger down can work the UI whichever
            // way this one ended.
            pointerFinger_ = -1;
            // A full-screen ad that came up while the finger was down took the screen from it.
            if (t.phase == TouchPhase::Canceled || ads().fullScreenUp()) {
                pointer_.cancel();
                break;
            }
            // A click is recorded only if its finger is still the latest one down; otherwise last_
            // describes another finger, though the button has been released all the same.
            if (Button* b = pointer_.up(world, at); b && t.fingerId == last_.finger) last_.clicked = b;
            break;
        }
    }
}

// Acting only on a change keeps components from hearing the same pause state every frame.
void AdScreen::endFrame(World& world) {
    const bool up = ads().fullScreenUp();
    if (up != paused_) setPaused(world, up);
}

void AdScreen::setPaused(World& world, bool paused) {
    paused_ = paused;
    world.setSuspended(paused);
    audioBackend().setPaused(paused);
    // Components are told last, when the world and the sound are already in the new state.
    world.applicationPause(paused);
}

} // namespace tr
