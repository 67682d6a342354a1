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
// What is simulated: a show puts the ad on screen at once and queues its "shown" event; a show does not use
// a rewarded video up. A rewarded video on screen ends when it is reported watched (completeRewarded:
// "completed", then "closed") or closed early (closeRewarded: "closed" only).
//
// On screen, as a real SDK on a phone: at most one banner is up, whichever handle and scene showed it (a
// later showBanner replaces it, hideBanner hides it); banners, native and icon ads belong to the scene that
// showed them and leave the screen with it (sceneChanged), while a full-screen ad is the SDK's own screen
// and stays until it is closed. Where each ad sits and what it takes is platform/services/ad_screen.h.
//
// Two ad networks. The scripted one (a headless run that did not turn the display on): rewarded
// availability is whatever the script last set ("ads rewarded available"), loads answer from it at once,
// nothing closes by itself and nothing is capped. The simulated one (the window, or a script after "ads
// display on"): a load makes a video ready kLoadSeconds later unless the network is offline; a rewarded
// video on screen is watched to the end after kRewardedSeconds (at once when ads are not displayed, as with
// "tiltrun --ads off"); an interstitial that is not displayed closes at once; and at most one interstitial is
// shown per interstitialCap seconds of the SDK's clock (0: no cap). A capped show is still written down and
// reports InterstitialFailedToShow, as the SDK reports a no-fill. The clock is the real time the application
// has run (advance()), so a script's time commands drive it. Banners are not capped, in the same spirit: the
// banner up stays in its strip for a whole run and the network refreshes it (BannerRefreshed) at most once
// per kBannerRefreshSeconds, never faster than a player could notice; a show of any placement replaces it at
// once.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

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
        uint64_t scene = 0; // World::sceneGeneration() when it was shown
    };
    struct Placed {
        Ref<GameObject> target; // the object whose screen area the ad covers
        int placement;
        IconAnimation animation = IconAnimation::None;
    };
    std::vector<Banner> banners; // the one banner up, if any
    std::optional<int> interstitial;
    std::optional<int> rewarded;
    double fullScreenSince = 0;  // the SDK's clock when the interstitial or rewarded video came up
    std::vector<Placed> natives; // one per placement
    std::vector<Placed> icons;   // one per target and placement
};

class AdsSdk {
  public:
    using ListenerId = uint64_t;
    static constexpr double kLoadSeconds = 1.0;
    static constexpr double kRewardedSeconds = 5.0;
    static constexpr double kCloseControlSeconds = 2.0;
    static constexpr double kDefaultInterstitialCap = 60.0;
    static constexpr double kBannerRefreshSeconds = 60.0;

    // ---- the game's calls (main thread) ----
    void initialize(bool consent);
    BannerHandle createBanner();
    // A handle that createBanner did not make (or made before a reset) shows nothing, with a warning and a
    // BannerFailedToShow event. Any show replaces the banner up, whichever handle showed it.
    void showBanner(int placement, BannerHandle handle);
    // Hides the banner up, whichever handle showed it.
    void hideBanner(BannerHandle handle);
    // Replaces an interstitial already on screen; capped on the simulated network (header comment).
    void showInterstitial(int placement);
    // The ad is drawn into the target's screen area; it replaces the native ad of that placement. A null
    // target shows nothing, with a warning and a NativeFailedToShow event.
    void showNativeAd(GameObject* target, int placement);
    void hideNativeAd(int placement);
    void showIconAd(GameObject* target, int placement, IconAnimation animation);
    void destroyIconAd(GameObject* target, int placement);
    bool isRewardedVideoAvailable(int placement);
    // Scripted network: queues RewardedLoaded when a video is available, RewardedFailedToLoad otherwise.
    // Simulated: RewardedLoaded at once when one is ready, kLoadSeconds later otherwise, and
    // RewardedFailedToLoad when the network is offline.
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

    // ---- the simulated network and the screen (main thread) ----
    // Ads on screen: where they take touches and a full-screen one pauses the game. Turning it on also
    // switches to the simulated network, and closes a full-screen ad left up while nothing was displayed.
    void setDisplay(bool on);
    bool display() const;
    // The simulated network even with the display off (the window with "--ads off").
    void setSimulatedNetwork(bool on);
    bool simulatedNetwork() const;
    void setOffline(bool offline);
    // Seconds between two interstitials; 0 shows every one.
    void setInterstitialCap(double seconds);
    // Moves the SDK's clock on by the frame's real seconds (before the frame): ready loads, watched videos
    // and undisplayed interstitials queue their events.
    void advance(double realSeconds);
    double clock() const;
    // The banner, native and icon ads of scenes before `generation` leave the screen, and so do native and
    // icon ads whose target is gone.
    void sceneChanged(uint64_t generation);
    // A full-screen ad is displayed; its close control shows kCloseControlSeconds after it came up.
    bool fullScreenUp() const;
    bool closeControlShown() const;
    // Seconds until the rewarded video on screen is watched (0 when none).
    double rewardedSecondsLeft() const;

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
    // forgotten, and the SDK is no longer initialised. The record of calls, the rewarded availability, the
    // network's settings, its clock and the interstitial cap's count (the ad network's state, not the
    // application's) stay.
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
    bool display_ = false;
    bool simulated_ = false;
    bool offline_ = false;
    double cap_ = kDefaultInterstitialCap;
    double clock_ = 0;
    double bannerSince_ = 0;
    std::optional<double> loadReadyAt_;
    std::optional<double> lastInterstitialAt_;
    bool simulatedLocked() const { return simulated_ || display_; }
};

AdsSdk& ads();

// The SDK's part in a world's frames: its clock moves on before the frame, and the queued events are
// delivered after it (behind the device's results when both systems are in the world, device first).
class AdsSystem : public System {
  public:
    void beforeFrame(World&, double realSeconds) override { ads().advance(realSeconds); }
    void afterFrame(World&) override { ads().update(); }
};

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
