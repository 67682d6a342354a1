#pragma once
// The ads-mediation SDK, simulated. The game calls it with placement numbers (the SDK's scene indices) and
// never waits for an ad; the SDK answers with argument-less events.
//
// Every call the game makes is written down in calls(), one line each, in these exact texts (P the
// placement): "init true|false", "showBanner P", "hideBanner", "showInterstitial P", "showNativeAd P",
// "hideNativeAd P", "showIconAd P", "destroyIconAd P", "isRewardedVideoAvailable P", "loadRewarded P",
// "showRewardedVideo P". Creating a banner handle and adding or removing event handlers are not SDK calls
// and are not written down.
//
// Events are queued when they happen and delivered by update(), which the main loop calls once per frame on
// the main thread: a handler never runs inside the call that caused its event, and events raised by a
// handler wait for the next update(). The backend side (availability, completion, closing) may be driven
// from any thread; everything else belongs to the main thread.
//
// What is simulated: a show puts the ad on screen at once and queues its "shown" event; rewarded
// availability is whatever the backend last set (headless: the script's "ads rewarded available"), and a
// show does not use it up. A rewarded video on screen ends when the backend reports it watched
// (completeRewarded: "completed", then "closed") or closed early (closeRewarded: "closed" only).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/reflect.h"

namespace tr {

enum class AdEvent {
    InitializationSucceeded,
    InterstitialShown,
    InterstitialFailedToShow,
    InterstitialClosed,
    InterstitialClicked,
    RewardedShown,
    RewardedFailedToShow,
    RewardedLoaded,
    RewardedFailedToLoad,
    RewardedClosed,
    RewardedClicked,
    RewardedCompleted,
    BannerShown,
    BannerRefreshed,
    BannerFailedToShow,
    BannerClicked,
    IconClosed,
    IconClicked,
    IconShown,
    IconRefreshed,
    IconFailedToLoad,
    IconLoaded,
    NativeShown,
    NativeFailedToShow,
};
const char* adEventName(AdEvent event);

enum class IconAnimation { None, Shake, Pulse };

// A banner slot of default size and position, made by createBanner(). An empty handle shows nothing.
struct BannerHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const BannerHandle&) const = default;
};

// What is on screen, for the window backend to draw placeholders and for tests.
struct AdOverlay {
    struct Banner {
        BannerHandle handle;
        int placement;
    };
    struct Placed {
        Ref<GameObject> target; // the object whose screen area the ad covers
        int placement;
        IconAnimation animation = IconAnimation::None;
    };
    std::vector<Banner> banners; // in the order they were shown
    std::optional<int> interstitial;
    std::optional<int> rewarded;
    std::vector<Placed> natives; // one per placement
    std::vector<Placed> icons;   // one per target and placement
};

class AdsSdk {
  public:
    using ListenerId = uint64_t;

    // ---- the game's calls (main thread) ----
    void initialize(bool consent);
    BannerHandle createBanner();
    // A handle that createBanner did not make (or made before a reset) shows nothing, with a warning and a
    // BannerFailedToShow event. Showing through a handle replaces that handle's banner.
    void showBanner(int placement, BannerHandle handle);
    void hideBanner(BannerHandle handle);
    // Replaces an interstitial already on screen.
    void showInterstitial(int placement);
    // The ad is drawn into the target's screen area; it replaces the native ad of that placement. A null
    // target shows nothing, with a warning and a NativeFailedToShow event.
    void showNativeAd(GameObject* target, int placement);
    void hideNativeAd(int placement);
    void showIconAd(GameObject* target, int placement, IconAnimation animation);
    void destroyIconAd(GameObject* target, int placement);
    bool isRewardedVideoAvailable(int placement);
    // Queues RewardedLoaded when a video is available, RewardedFailedToLoad otherwise.
    void loadRewarded(int placement);
    // Shows the video when one is available (RewardedShown), else queues RewardedFailedToShow.
    void showRewardedVideo(int placement);

    // Handlers run from update(), in the order they were added. One removed (even by another handler during
    // a delivery) is not called again; one added during a delivery first hears the next event. A handler
    // with an owner is dropped once the owner is destroyed.
    ListenerId addListener(AdEvent event, std::function<void()> handler);
    ListenerId addListener(AdEvent event, Component& owner, std::function<void()> handler);
    void removeListener(ListenerId id);
    size_t listenerCount(AdEvent event) const;

    // Delivers the queued events; once per frame, on the main thread.
    void update();

    // ---- the backend's side (any thread) ----
    // A false-to-true change queues RewardedLoaded.
    void setRewardedAvailable(bool available);
    bool rewardedAvailable() const;
    // The rewarded video on screen was watched to the end: queues RewardedCompleted and RewardedClosed. With
    // none on screen there is nothing to reward: a warning, and no event.
    void completeRewarded();
    // The rewarded video on screen was closed before its end: RewardedClosed only.
    void closeRewarded();
    void closeInterstitial();
    // Any other event the ad network reports (clicks, refreshes).
    void raise(AdEvent event);
    AdOverlay currentOverlay() const;
    bool initialized() const;
    bool consent() const;

    // ---- the record (main thread) ----
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    // For an application restart: handlers, queued events, banner handles and everything on screen are
    // forgotten, and the SDK is no longer initialised. The record of calls and the rewarded availability
    // (the ad network's state, not the application's) stay.
    void reset();

  private:
    struct Listener {
        ListenerId id;
        AdEvent event;
        bool owned;
        Ref<Component> owner;
        std::function<void()> handler;
        bool removed;
    };

    void record(std::string line);
    void record(const char* call, int placement);
    void queue(AdEvent event); // with mutex_ held

    std::vector<std::string> calls_;
    std::vector<Listener> listeners_;
    ListenerId nextListener_ = 1;
    bool delivering_ = false;
    std::vector<AdEvent> delivery_;

    mutable std::mutex mutex_; // guards what follows
    std::vector<AdEvent> queued_;
    AdOverlay overlay_;
    std::vector<uint32_t> handles_;
    uint32_t nextHandle_ = 1;
    bool available_ = false;
    bool initialized_ = false;
    bool consent_ = false;
};

AdsSdk& ads();

// A banner handle in a component field reads and writes as its number.
template <> struct FieldTraits<BannerHandle> {
    static std::string name() { return "banner handle"; }
    static Value get(const BannerHandle& h) { return Value::of(static_cast<int64_t>(h.id)); }
    static bool set(BannerHandle& h, const Value& v, RefResolver* r, std::string& e) {
        uint32_t id = 0;
        if (!FieldTraits<uint32_t>::set(id, v, r, e)) return false;
        return h.id = id, true;
    }
    static void copy(BannerHandle& d, const BannerHandle& s, const RefRemap&) { d = s; }
};

} // namespace tr
