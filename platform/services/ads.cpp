/*
 * Plays an ad network entirely in memory: a show call edits the overlay of what is on screen and
 * queues an event, and update() later hands the queued events to the listeners. One mutex covers
 * the overlay, the queue, the clock and the flags, so a backend thread can report results; the
 * call record and the listener list are used without it and belong to the main thread. advance()
 * moves the clock behind loads, banner refreshes, the interstitial cap and the end of full-screen
 * ads. It runs before a frame and update() after it, so events caused by the clock are delivered
 * in that same frame.
 */
#include "platform/services/ads.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {

const char* adEventName(AdEvent event) {
    switch (event) {
    case AdEvent::InitializationSucceeded:
        return "InitializationSucceeded";
    case AdEvent::InterstitialShown:
        return "InterstitialShown";
    case AdEvent::InterstitialFailedToShow:
        return "InterstitialFailedToShow";
    case AdEvent::InterstitialClosed:
        return "InterstitialClosed";
    case AdEvent::InterstitialClicked:
        return "InterstitialClicked";
    case AdEvent::RewardedShown:
        return "RewardedShown";
    case AdEvent::RewardedFailedToShow:
        return "RewardedFailedToShow";
    case AdEvent::RewardedLoaded:
        return "RewardedLoaded";
    case AdEvent::RewardedFailedToLoad:
        return "RewardedFailedToLoad";
    case AdEvent::RewardedClosed:
        return "RewardedClosed";
    case AdEvent::RewardedClicked:
        return "RewardedClicked";
    case AdEvent::RewardedCompleted:
        return "RewardedCompleted";
    case AdEvent::BannerShown:
        return "BannerShown";
    case AdEvent::BannerRefreshed:
        return "BannerRefreshed";
    case AdEvent::BannerFailedToShow:
        return "BannerFailedToShow";
    case AdEvent::BannerClicked:
        return "BannerClicked";
    case AdEvent::IconClosed:
        return "IconClosed";
    case AdEvent::IconClicked:
        return "IconClicked";
    case AdEvent::IconShown:
        return "IconShown";
    case AdEvent::IconRefreshed:
        return "IconRefreshed";
    case AdEvent::IconFailedToLoad:
        return "IconFailedToLoad";
    case AdEvent::IconLoaded:
        return "IconLoaded";
    case AdEvent::NativeShown:
        return "NativeShown";
    case AdEvent::NativeFailedToShow:
        return "NativeFailedToShow";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "?";
}

// Takes no lock, because calls_ belongs to the main thread; callers record first and lock
// afterwards.
void AdsSdk::record(std::string line) {
    calls_.push_back(std::move(line));
}

void AdsSdk::record(const char* call, int placement) {
    record(std::string(call) + " " + std::to_string(placement));
}

// Must not lock: callers already hold mutex_, and a std::mutex cannot be locked twice by one
// thread. Code without the lock goes through raise().
void AdsSdk::queue(AdEvent event) {
    queued_.push_back(event);
}

// ---- the game's calls ----

void AdsSdk::initialize(bool consent) {
    record(consent ? "init true" : "init false");
    std::lock_guard lock(mutex_);
    // A repeated call overwrites the consent and queues another success event.
    initialized_ = true;
    consent_ = consent;
    queue(AdEvent::InitializationSucceeded);
}

BannerHandle AdsSdk::createBanner() {
    std::lock_guard lock(mutex_);
    // Ids start at 1 because 0 is the empty handle. The counter carries on across reset(), so a
    // handle kept from before it does not match a new one.
    BannerHandle h{nextHandle_++};
    handles_.push_back(h.id);
    return h;
}

void AdsSdk::showBanner(int placement, BannerHandle handle) {
    record("showBanner", placement);
    std::lock_guard lock(mutex_);
    // The lookup also turns away handles from before a reset(), which empties handles_.
    if (!handle || std::find(handles_.begin(), handles_.end(), handle.id) == handles_.end()) {
        log::warning("Ads: showBanner " + std::to_string(placement) + " through banner handle " +
                     std::to_string(handle.id) + ", which the SDK did not make; nothing is shown");
        queue(AdEvent::BannerFailedToShow);
        return;
    }
    // Without a world the banner is stamped 0, so the first sceneChanged() with a generation of 1
    // or more takes it down.
    const World* world = World::currentOrNull();
    // Assigning a single element, rather than appending, is what keeps at most one banner up.
    overlay_.banners.assign(1, {handle, placement, world ? world->sceneGeneration() : 0});
    // Restarts the refresh interval: a banner shown at clock 30 is refreshed at 90 at the
    // earliest.
    bannerSince_ = clock_;
    queue(AdEvent::BannerShown);
}

void AdsSdk::hideBanner(BannerHandle) {
    record("hideBanner");
    std::lock_guard lock(mutex_);
    // Hiding queues no event, and neither does hiding when no banner is up.
    overlay_.banners.clear();
}

void AdsSdk::showInterstitial(int placement) {
    record("showInterstitial", placement);
    std::lock_guard lock(mutex_);
    // The first interstitial passes because lastInterstitialAt_ is still empty. With a cap of 60
    // and the last show at 100, a call at 130 is refused (30 < 60) and one at 160 is shown (60 is
    // not below 60). A refused show does not move the timestamp.
    if (simulatedLocked() && cap_ > 0 && lastInterstitialAt_ && clock_ - *lastInterstitialAt_ < cap_) {
        log::info("Ads: interstitial " + std::to_string(placement) + " capped: one was shown " +
                  std::to_string(static_cast<int>(clock_ - *lastInterstitialAt_)) + " s ago, the cap is " +
                  std::to_string(static_cast<int>(cap_)) + " s");
        queue(AdEvent::InterstitialFailedToShow);
        return;
    }
    // The start time is shared by both kinds of full-screen ad and is set only when neither is up,
    // so replacing an interstitial does not delay its close control again.
    if (!overlay_.interstitial && !overlay_.rewarded) overlay_.fullScreenSince = clock_;
    overlay_.interstitial = placement;
    // Shows on the scripted network leave no timestamp, so they do not count towards the cap after
    // a switch to the simulated one.
    if (simulatedLocked()) lastInterstitialAt_ = clock_;
    queue(AdEvent::InterstitialShown);
}

void AdsSdk::showNativeAd(GameObject* target, int placement) {
    record("showNativeAd", placement);
    std::lock_guard lock(mutex_);
    if (!target) {
        log::warning("Ads: showNativeAd " + std::to_string(placement) +
                     " has no target object to draw into; nothing is shown");
        queue(AdEvent::NativeFailedToShow);
        return;
    }
    // Matches on the placement alone, so showing it again with another target moves the ad there
    // instead of adding a second.
    std::erase_if(overlay_.natives, [&](const AdOverlay::Placed& p) { return p.placement == placement; });
    overlay_.natives.push_back({target, placement});
    queue(AdEvent::NativeShown);
}

void AdsSdk::hideNativeAd(int placement) {
    record("hideNativeAd", placement);
    std::lock_guard lock(mutex_);
    std::erase_if(overlay_.natives, [&](const AdOverlay::Placed& p) { return p.placement == placement; });
}

void AdsSdk::showIconAd(GameObject* target, int placement, IconAnimation animation) {
    record("showIconAd", placement);
    std::lock_guard lock(mutex_);
    if (!target) {
        log::warning("Ads: showIconAd " + std::to_string(placement) +
                     " has no target object to draw into; nothing is shown");
        queue(AdEvent::IconFailedToLoad);
        return;
    }
    // Here the target is part of the key: one placement may sit on several objects, and showing it
    // again on the same object only replaces the entry and its animation.
    std::erase_if(overlay_.icons, [&](const AdOverlay::Placed& p) {
        return p.placement == placement && p.target.get() == target;
    });
    overlay_.icons.push_back({target, placement, animation});
    queue(AdEvent::IconShown);
}

void AdsSdk::destroyIconAd(GameObject* target, int placement) {
    record("destroyIconAd", placement);
    std::lock_guard lock(mutex_);
    std::erase_if(overlay_.icons, [&](const AdOverlay::Placed& p) {
        return p.placement == placement && p.target.get() == target;
    });
}

bool AdsSdk::isRewardedVideoAvailable(int placement) {
    record("isRewardedVideoAvailable", placement);
    std::lock_guard lock(mutex_);
    // The placement is only recorded; one flag answers for all placements.
    return available_;
}

void AdsSdk::loadRewarded(int placement) {
    record("loadRewarded", placement);
    std::lock_guard lock(mutex_);
    // Two cases answer at once: the scripted network, where the flag is the whole answer, and a
    // simulated network that already has a video ready.
    if (!simulatedLocked() || available_) {
        queue(available_ ? AdEvent::RewardedLoaded : AdEvent::RewardedFailedToLoad);
        return;
    }
    if (offline_) {
        queue(AdEvent::RewardedFailedToLoad);
        return;
    }
    // A load already under way keeps its deadline: calls at 10.0 and 10.5 give a single
    // RewardedLoaded at 11.0.
    if (!loadReadyAt_) loadReadyAt_ = clock_ + kLoadSeconds;
}

void AdsSdk::showRewardedVideo(int placement) {
    record("showRewardedVideo", placement);
    std::lock_guard lock(mutex_);
    if (!available_) {
        queue(AdEvent::RewardedFailedToShow);
        return;
    }
    if (!overlay_.interstitial && !overlay_.rewarded) overlay_.fullScreenSince = clock_;
    overlay_.rewarded = placement;
    queue(AdEvent::RewardedShown);
}

// ---- events ----

AdsSdk::ListenerId AdsSdk::addListener(AdEvent event, std::function<void()> handler) {
    // owned is false here so that the null owner is not taken for a destroyed one.
    listeners_.push_back({nextListener_, event, false, nullptr, std::move(handler), false});
    return nextListener_++;
}

AdsSdk::ListenerId AdsSdk::addListener(AdEvent event, Component& owner, std::function<void()> handler) {
    listeners_.push_back({nextListener_, event, true, &owner, std::move(handler), false});
    return nextListener_++;
}

void AdsSdk::removeListener(ListenerId id) {
    // Only marks the entry, because update() may be walking the list by index and erasing would
    // shift it. An unknown id changes nothing.
    for (auto& l : listeners_)
        if (l.id == id) l.removed = true;
    if (!delivering_) std::erase_if(listeners_, [](const Listener& l) { return l.removed; });
}

size_t AdsSdk::listenerCount(AdEvent event) const {
    return static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        // Entries that are marked or have lost their owner may still be in the list until update()
        // sweeps it, so they are left out here.
        return l.event == event && !l.removed && (!l.owned || l.owner);
    }));
}

void AdsSdk::update() {
    if (delivering_) return; // a handler that calls update() must not deliver out of order
    {
        // The lock covers just the swap: handlers call back into methods that take mutex_. queued_
        // receives the emptied vector, so whatever handlers raise lands in the next batch.
        std::lock_guard lock(mutex_);
        delivery_.swap(queued_);
    }
    delivering_ = true;
    for (AdEvent event : delivery_) {
        // Handlers added by this event's handlers wait for the next event.
        const size_t n = listeners_.size();
        for (size_t i = 0; i < n; ++i) {
            if (listeners_[i].removed || listeners_[i].event != event) continue;
            // Tested right before the call, since an earlier handler in this batch may have
            // destroyed the owner.
            if (listeners_[i].owned && !listeners_[i].owner) {
                listeners_[i].removed = true;
                continue;
            }
            // A copy: the handler may add listeners, which can move the list.
            std::function<void()> handler = listeners_[i].handler;
            handler();
        }
    }
    delivering_ = false;
    delivery_.clear();
    // The sweep waits until the walk is over, when no index into the list is in use.
    std::erase_if(listeners_, [](const Listener& l) { return l.removed || (l.owned && !l.owner); });
}

// ---- the simulated network and the screen ----

void AdsSdk::setDisplay(bool on) {
    std::lock_guard lock(mutex_);
    // A full-screen ad left up while nothing was displayed was never seen: it closes rather than appear now.
    if (on && !display_) {
        // A rewarded video dropped this way reports only its closing, not a completion.
        if (overlay_.interstitial) queue(AdEvent::InterstitialClosed);
        if (overlay_.rewarded) queue(AdEvent::RewardedClosed);
        overlay_.interstitial.reset();
        overlay_.rewarded.reset();
    }
    display_ = on;
}

bool AdsSdk::display() const {
    std::lock_guard lock(mutex_);
    return display_;
}

void AdsSdk::setSimulatedNetwork(bool on) {
    std::lock_guard lock(mutex_);
    simulated_ = on;
}

bool AdsSdk::simulatedNetwork() const {
    std::lock_guard lock(mutex_);
    // Stays true while the display is on, even after setSimulatedNetwork(false).
    return simulatedLocked();
}

void AdsSdk::setOffline(bool offline) {
    std::lock_guard lock(mutex_);
    // A load under way is not cancelled; advance() reads this flag when the load falls due. A
    // video already available stays available.
    offline_ = offline;
}

void AdsSdk::setInterstitialCap(double seconds) {
    std::lock_guard lock(mutex_);
    // A negative value becomes 0, which means no cap.
    cap_ = std::max(0.0, seconds);
}

void AdsSdk::advance(double realSeconds) {
    std::lock_guard lock(mutex_);
    // Negative steps count as 0, so the clock cannot run backwards. It also runs on the scripted
    // network, where nothing below happens.
    clock_ += std::max(0.0, realSeconds);
    if (!simulatedLocked()) return;
    if (loadReadyAt_ && clock_ >= *loadReadyAt_) {
        // Cleared on success and failure alike, so the next loadRewarded() can set a new deadline.
        loadReadyAt_.reset();
        if (offline_) {
            queue(AdEvent::RewardedFailedToLoad);
        } else {
            available_ = true;
            queue(AdEvent::RewardedLoaded);
        }
    }
    // A long step gives one refresh and no catching up: 200 seconds at once queue a single event,
    // and the next interval starts from now.
    if (!overlay_.banners.empty() && clock_ - bannerSince_ >= kBannerRefreshSeconds) {
        bannerSince_ = clock_;
        queue(AdEvent::BannerRefreshed);
    }
    // Not on screen, nobody can watch or close it: it ends as a player who sat through it would end it.
    if (overlay_.interstitial && !display_) {
        overlay_.interstitial.reset();
        queue(AdEvent::InterstitialClosed);
    }
    // Undisplayed, the video ends at the next advance(). Displayed, one that came up at 20 ends
    // with the first step that reaches 25. Completion is queued before closing, so listeners hear
    // of the reward first.
    if (overlay_.rewarded && (!display_ || clock_ - overlay_.fullScreenSince >= kRewardedSeconds)) {
        overlay_.rewarded.reset();
        queue(AdEvent::RewardedCompleted);
        queue(AdEvent::RewardedClosed);
    }
}

double AdsSdk::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void AdsSdk::sceneChanged(uint64_t generation) {
    std::lock_guard lock(mutex_);
    // The comparison is strict, so a banner the new scene has already shown stays: for generation
    // 4, a banner stamped 3 goes and one stamped 4 remains.
    std::erase_if(overlay_.banners, [&](const AdOverlay::Banner& b) { return b.scene < generation; });
    // Native and icon ads carry no scene number; they leave when their target object is gone.
    const auto gone = [](const AdOverlay::Placed& p) { return !p.target; };
    std::erase_if(overlay_.natives, gone);
    std::erase_if(overlay_.icons, gone);
}

bool AdsSdk::fullScreenUp() const {
    std::lock_guard lock(mutex_);
    return display_ && (overlay_.interstitial || overlay_.rewarded);
}

bool AdsSdk::closeControlShown() const {
    std::lock_guard lock(mutex_);
    // For an ad that came up at 20, the control shows from clock 22 on.
    return display_ && (overlay_.interstitial || overlay_.rewarded) &&
           clock_ - overlay_.fullScreenSince >= kCloseControlSeconds;
}

double AdsSdk::rewardedSecondsLeft() const {
    std::lock_guard lock(mutex_);
    if (!overlay_.rewarded) return 0;
    // The floor matters on the scripted network, where a video can stay up past its length and the
    // difference turns negative.
    return std::max(0.0, kRewardedSeconds - (clock_ - overlay_.fullScreenSince));
}

// ---- the backend's side ----

void AdsSdk::setRewardedAvailable(bool available) {
    std::lock_guard lock(mutex_);
    if (available && !available_) queue(AdEvent::RewardedLoaded);
    available_ = available;
}

bool AdsSdk::rewardedAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void AdsSdk::completeRewarded() {
    std::lock_guard lock(mutex_);
    // Ending the video empties this field, so a second report for the same video cannot reward
    // twice.
    if (!overlay_.rewarded) {
        log::warning("Ads: a rewarded video was reported watched, but none is showing; nothing is rewarded");
        return;
    }
    overlay_.rewarded.reset();
    queue(AdEvent::RewardedCompleted);
    queue(AdEvent::RewardedClosed);
}

void AdsSdk::closeRewarded() {
    std::lock_guard lock(mutex_);
    if (!overlay_.rewarded) return;
    overlay_.rewarded.reset();
    queue(AdEvent::RewardedClosed);
}

void AdsSdk::closeInterstitial() {
    std::lock_guard lock(mutex_);
    if (!overlay_.interstitial) return;
    overlay_.interstitial.reset();
    queue(AdEvent::InterstitialClosed);
}

void AdsSdk::raise(AdEvent event) {
    std::lock_guard lock(mutex_);
    // Queues the event and leaves the overlay alone: raising a closed event this way does not take
    // an ad down.
    queue(event);
}

AdOverlay AdsSdk::currentOverlay() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // changing the original.
    return overlay_;
}

bool AdsSdk::initialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

bool AdsSdk::consent() const {
    std::lock_guard lock(mutex_);
    return consent_;
}

void AdsSdk::reset() {
    // A handler may call reset() from inside update(), which is still indexing the list. Marking
    // makes the rest of that batch skip these entries, and update() erases them at its end.
    if (delivering_) {
        for (auto& l : listeners_)
            l.removed = true;
    } else {
        listeners_.clear();
    }
    std::lock_guard lock(mutex_);
    queued_.clear();
    overlay_ = {};
    handles_.clear();
    initialized_ = false;
    consent_ = false;
}

AdsSdk& ads() {
    // Built on the first call; the language makes that initialisation thread-safe.
    static AdsSdk sdk;
    return sdk;
}

} // namespace tr
