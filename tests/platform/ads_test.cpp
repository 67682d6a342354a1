// The simulated ads SDK: the record of calls, what is on screen, event delivery, and the rewarded flow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/ads.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {
namespace {

using Strings = std::vector<std::string>;

// Every event the SDK raises, by name, in delivery order.
struct EventLog {
    // Hears the enumerators from 0 through NativeFailedToShow, so an event declared after that one
    // would be missed. The listeners keep a pointer to this object: it must stay where it was
    // built and outlive the last update() of the SDK.
    explicit EventLog(AdsSdk& sdk) {
        for (int e = 0; e <= static_cast<int>(AdEvent::NativeFailedToShow); ++e) {
            auto event = static_cast<AdEvent>(e);
            // The event is captured by value because the local is gone before the handler runs.
            sdk.addListener(event, [this, event] { seen.push_back(adEventName(event)); });
        }
    }
    Strings seen;
};

// The framework builds a new fixture for each test, so the SDK starts with no calls, listeners or
// queued events from another test. The table tests build a further AdsSdk per case for the same
// reason.
class AdsTest : public ::testing::Test {
  protected:
    void SetUp() override { log::setEcho(false); }
    void TearDown() override { log::setEcho(true); }
    AdsSdk sdk;
};

// The text holds the call and, where there is one, its placement or flag. The banner handle, the
// target object and the icon's animation stay out of it, which is why the two hideBanner entries
// are identical.
TEST_F(AdsTest, EveryCallIsRecordedInOrderWithItsExactText) {
    World world{TILT_SOURCE_DIR "/tests/data"};
    GameObject* area = world.createObject("NativeArea");
    // Making a handle is not recorded: the list below begins with "init true".
    BannerHandle small = sdk.createBanner(), big = sdk.createBanner();
    sdk.initialize(true);
    sdk.initialize(false);
    sdk.hideBanner(small);
    sdk.hideBanner(big);
    sdk.showBanner(3, small);
    sdk.showBanner(0, big);
    sdk.showInterstitial(8);
    sdk.showNativeAd(area, 9);
    sdk.hideNativeAd(9);
    sdk.showIconAd(area, 0, IconAnimation::Pulse);
    sdk.destroyIconAd(area, 0);
    sdk.isRewardedVideoAvailable(11);
    sdk.loadRewarded(11);
    // Nothing has made a rewarded video available, so this show cannot succeed, and it is still
    // written down.
    sdk.showRewardedVideo(4);
    EXPECT_EQ(sdk.calls(), (Strings{"init true", "init false", "hideBanner", "hideBanner", "showBanner 3",
                                    "showBanner 0", "showInterstitial 8", "showNativeAd 9", "hideNativeAd 9",
                                    "showIconAd 0", "destroyIconAd 0", "isRewardedVideoAvailable 11",
                                    "loadRewarded 11", "showRewardedVideo 4"}));
    // Empties the record, so the next call is its first entry again.
    sdk.clearCalls();
    EXPECT_TRUE(sdk.calls().empty());
    sdk.hideNativeAd(3);
    EXPECT_EQ(sdk.calls(), (Strings{"hideNativeAd 3"}));
}

// No update() is called here: the overlay changes inside the show and hide calls themselves, and
// only the events wait for delivery.
TEST_F(AdsTest, TheOverlayShowsWhatIsOnScreen) {
    World world{TILT_SOURCE_DIR "/tests/data"};
    GameObject* home = world.createObject("Home");
    GameObject* play = world.createObject("Play");
    BannerHandle small = sdk.createBanner(), big = sdk.createBanner();
    ASSERT_TRUE(small && big && !(small == big));

    sdk.showBanner(3, small);
    sdk.showBanner(6, small); // the same handle: replaced
    sdk.showBanner(0, big);
    sdk.showNativeAd(home, 3);
    sdk.showNativeAd(play, 3); // the same placement: moved
    sdk.showNativeAd(home, 9);
    // Both icons use placement 0 but sit on different objects, and both stay up. An icon is told
    // apart by object and placement together, unlike a native ad, which its placement alone
    // identifies.
    sdk.showIconAd(home, 0, IconAnimation::Shake);
    sdk.showIconAd(play, 0, IconAnimation::Pulse);
    sdk.showInterstitial(1);
    // A copy of the state at this moment. It does not follow later calls, so it is fetched again
    // after the hides below.
    AdOverlay o = sdk.currentOverlay();
    ASSERT_EQ(o.banners.size(), 1u) << "one banner at a time, whichever handle showed it";
    EXPECT_EQ(o.banners[0].handle, big);
    EXPECT_EQ(o.banners[0].placement, 0);
    ASSERT_EQ(o.natives.size(), 2u);
    // The moved ad keeps its position in the list: placement 3 was shown first and is still at
    // index 0, ahead of placement 9.
    EXPECT_EQ(o.natives[0].target.get(), play);
    EXPECT_EQ(o.natives[0].placement, 3);
    ASSERT_EQ(o.icons.size(), 2u);
    EXPECT_EQ(o.icons[1].animation, IconAnimation::Pulse);
    EXPECT_EQ(o.interstitial, 1);
    EXPECT_FALSE(o.rewarded);

    sdk.hideBanner(small);
    sdk.hideNativeAd(3);
    // Takes away the icon on this object only; the one on the other object has the same placement
    // and must survive.
    sdk.destroyIconAd(home, 0);
    sdk.closeInterstitial();
    o = sdk.currentOverlay();
    EXPECT_TRUE(o.banners.empty()) << "a hide through any handle hides the banner up";
    ASSERT_EQ(o.natives.size(), 1u);
    EXPECT_EQ(o.natives[0].placement, 9);
    ASSERT_EQ(o.icons.size(), 1u);
    EXPECT_EQ(o.icons[0].target.get(), play);
    EXPECT_FALSE(o.interstitial);
}

TEST_F(AdsTest, MisuseShowsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(AdsSdk&)> act;
        const char* warning;
        const char* event;
    };
    // Each case makes a single recorded call that the SDK must refuse with a log line and a
    // failure event, leaving the screen empty.
    const std::vector<Case> cases = {
        {"empty banner handle", [](AdsSdk& s) { s.showBanner(3, BannerHandle{}); }, "banner handle 0",
         "BannerFailedToShow"},
        {"handle from before a reset",
         [](AdsSdk& s) {
             // The reset makes the SDK forget the handles it gave out, so a non-empty handle kept
             // across it is refused just as an empty one is.
             BannerHandle h = s.createBanner();
             s.reset();
             s.showBanner(3, h);
         },
         "which the SDK did not make", "BannerFailedToShow"},
        {"native ad without a target", [](AdsSdk& s) { s.showNativeAd(nullptr, 9); },
         "showNativeAd 9 has no target object", "NativeFailedToShow"},
        {"icon ad without a target", [](AdsSdk& s) { s.showIconAd(nullptr, 0, IconAnimation::None); },
         "showIconAd 0 has no target object", "IconFailedToLoad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdsSdk s;
        // Must exist before the act, because the warning is logged during the call and not at the
        // update.
        LogCapture log;
        c.act(s);
        // Registered after the act on purpose to no loss: the event is still queued, and listeners
        // are looked up when update() delivers it.
        EventLog events(s);
        s.update();
        EXPECT_TRUE(log.contains(c.warning));
        EXPECT_EQ(events.seen, (Strings{c.event}));
        AdOverlay o = s.currentOverlay();
        EXPECT_TRUE(o.banners.empty() && o.natives.empty() && o.icons.empty());
        // Also holds for the reset case, since neither createBanner() nor reset() adds an entry.
        EXPECT_EQ(s.calls().size(), 1u) << "a refused call is still recorded";
    }
}

TEST_F(AdsTest, EventsArriveOnlyFromUpdateOnTheThreadThatCallsIt) {
    EventLog events(sdk);
    std::vector<std::thread::id> threads;
    sdk.addListener(AdEvent::RewardedCompleted, [&] { threads.push_back(std::this_thread::get_id()); });

    sdk.initialize(true);
    // Becoming available queues RewardedLoaded, although no load was asked for.
    sdk.setRewardedAvailable(true);
    sdk.showRewardedVideo(11);
    EXPECT_TRUE(events.seen.empty()) << "no handler runs inside the call that caused its event";

    // Calls from another thread may only queue events. The join comes before the vectors are read,
    // so the test itself has no race on them.
    std::thread backend([this] {
        sdk.completeRewarded();
        sdk.raise(AdEvent::BannerClicked);
    });
    backend.join();
    EXPECT_TRUE(threads.empty());

    sdk.update();
    // Order of raising, across both threads. Completing the video queues two events,
    // RewardedCompleted and then RewardedClosed, so BannerClicked comes last.
    EXPECT_EQ(events.seen, (Strings{"InitializationSucceeded", "RewardedLoaded", "RewardedShown",
                                    "RewardedCompleted", "RewardedClosed", "BannerClicked"}));
    // One entry, and it is the thread that called update(), not the one that completed the video.
    EXPECT_EQ(threads, (std::vector<std::thread::id>{std::this_thread::get_id()}));
    sdk.update();
    EXPECT_EQ(events.seen.size(), 6u) << "each event is delivered once";
}

// A reward is paid once per video that is up when completeRewarded() arrives. The first completion
// also closes the video, so a repeated or late one finds nothing showing and only logs a warning.
TEST_F(AdsTest, RewardedFlow) {
    struct Case {
        const char* name;
        std::function<void(AdsSdk&)> act;
        Strings events;
        int completions;
        const char* warning; // or null
    };
    const std::vector<Case> cases = {
        {"available, shown, watched",
         [](AdsSdk& s) {
             s.setRewardedAvailable(true);
             if (s.isRewardedVideoAvailable(4)) s.showRewardedVideo(4);
             s.completeRewarded();
         },
         {"RewardedLoaded", "RewardedShown", "RewardedCompleted", "RewardedClosed"},
         1,
         nullptr},
        {"reported watched twice rewards once",
         [](AdsSdk& s) {
             s.setRewardedAvailable(true);
             s.showRewardedVideo(11);
             s.completeRewarded();
             s.completeRewarded();
         },
         {"RewardedLoaded", "RewardedShown", "RewardedCompleted", "RewardedClosed"},
         1,
         "none is showing"},
        {"watched with nothing showing",
         [](AdsSdk& s) { s.completeRewarded(); },
         {},
         0,
         "a rewarded video was reported watched, but none"},
        {"shown while unavailable",
         [](AdsSdk& s) {
             s.showRewardedVideo(4);
             s.completeRewarded();
         },
         {"RewardedFailedToShow"},
         0,
         "none is showing"},
        {"closed before its end",
         [](AdsSdk& s) {
             s.setRewardedAvailable(true);
             s.showRewardedVideo(11);
             s.closeRewarded();
             s.completeRewarded();
         },
         {"RewardedLoaded", "RewardedShown", "RewardedClosed"},
         0,
         "none is showing"},
        {"a show does not use availability up",
         [](AdsSdk& s) {
             s.setRewardedAvailable(true);
             s.showRewardedVideo(11);
             s.completeRewarded();
             s.setRewardedAvailable(true); // no change: no second "loaded"
             s.showRewardedVideo(4);
             s.completeRewarded();
         },
         {"RewardedLoaded", "RewardedShown", "RewardedCompleted", "RewardedClosed", "RewardedShown",
          "RewardedCompleted", "RewardedClosed"},
         2,
         nullptr},
        {"loads answer by availability",
         [](AdsSdk& s) {
             // Loads are answered without the clock being advanced: the first fails as nothing is
             // available, the second succeeds. The change to available adds a RewardedLoaded of
             // its own, hence two in a row, while the change back to unavailable raises nothing.
             s.loadRewarded(11);
             s.setRewardedAvailable(true);
             s.loadRewarded(11);
             s.setRewardedAvailable(false);
             s.showRewardedVideo(11);
         },
         {"RewardedFailedToLoad", "RewardedLoaded", "RewardedLoaded", "RewardedFailedToShow"},
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdsSdk s;
        Strings seen;
        for (AdEvent e : {AdEvent::RewardedShown, AdEvent::RewardedFailedToShow, AdEvent::RewardedLoaded,
                          AdEvent::RewardedFailedToLoad, AdEvent::RewardedClosed, AdEvent::RewardedCompleted})
            s.addListener(e, [&seen, e] { seen.push_back(adEventName(e)); });
        int completions = 0;
        // Counted by a second listener on the same event, as the game's reward handler would be,
        // apart from the list of names.
        s.addListener(AdEvent::RewardedCompleted, [&] { ++completions; });
        LogCapture log;
        c.act(s);
        s.update();
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(completions, c.completions);
        // A null warning is a strict demand: the case must log nothing at all.
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        EXPECT_FALSE(s.currentOverlay().rewarded) << "nothing is left on screen";
    }
}

TEST_F(AdsTest, HandlersMayChangeTheListenersWhileEventsAreDelivered) {
    Strings order;
    // Captured by reference below, because the first handler is registered before this id is
    // known; it is filled in before any event is delivered.
    AdsSdk::ListenerId second = 0;
    sdk.addListener(AdEvent::RewardedCompleted, [&] {
        order.push_back("first");
        sdk.removeListener(second); // removed before its turn: not called
        sdk.addListener(AdEvent::RewardedCompleted, [&] { order.push_back("added"); });
        sdk.showInterstitial(3); // its event waits for the next update
    });
    second = sdk.addListener(AdEvent::RewardedCompleted, [&] { order.push_back("second"); });
    sdk.addListener(AdEvent::InterstitialShown, [&] { order.push_back("interstitial"); });
    sdk.setRewardedAvailable(true);
    sdk.showRewardedVideo(11);
    sdk.completeRewarded();
    sdk.update();
    EXPECT_EQ(order, (Strings{"first"}));
    // The first handler and the one it added; the removed one no longer counts. The added one was
    // not called for the event during which it was registered.
    EXPECT_EQ(sdk.listenerCount(AdEvent::RewardedCompleted), 2u);

    // Delivers the interstitial's event alone. No new RewardedCompleted was raised, so the added
    // handler stays silent.
    sdk.update();
    EXPECT_EQ(order, (Strings{"first", "interstitial"}));
}

// An empty component whose only use is to own a listener, so that its destruction can be observed.
class AdsTestOwner : public Component {
    TR_COMPONENT(AdsTestOwner)
    template <class V> static void reflect(V&) {}
};
TR_REGISTER(AdsTestOwner)

TEST_F(AdsTest, AHandlerOfADestroyedComponentIsDropped) {
    World world{TILT_SOURCE_DIR "/tests/data"};
    GameObject* o = world.createObject("RewardDialogue");
    Component* owner = o->add<AdsTestOwner>();
    int calls = 0;
    // Passing the owner ties the handler to the component's life; nothing here calls
    // removeListener().
    sdk.addListener(AdEvent::InterstitialClosed, *owner, [&] { ++calls; });
    EXPECT_EQ(sdk.listenerCount(AdEvent::InterstitialClosed), 1u);
    world.destroy(o);
    world.frame(0.02);
    // The event is really raised after the owner is gone, so a handler still attached would make
    // the count 1.
    sdk.showInterstitial(2);
    sdk.closeInterstitial();
    sdk.update();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sdk.listenerCount(AdEvent::InterstitialClosed), 0u);
}

TEST_F(AdsTest, ARestartForgetsTheApplicationButNotTheRecordOrTheNetwork) {
    World world{TILT_SOURCE_DIR "/tests/data"};
    int heard = 0;
    sdk.addListener(AdEvent::InitializationSucceeded, [&] { ++heard; });
    sdk.initialize(true);
    sdk.setRewardedAvailable(true);
    sdk.showBanner(3, sdk.createBanner());
    sdk.showNativeAd(world.createObject("Area"), 9);
    // Drops the queue, the listeners, the initialized flag and the ads on screen. Availability
    // belongs to the network and the calls to the record, so both carry over, and the reset itself
    // leaves no entry.
    sdk.reset();
    sdk.update();
    EXPECT_EQ(heard, 0) << "events queued before the restart are gone with their handlers";
    EXPECT_FALSE(sdk.initialized());
    AdOverlay o = sdk.currentOverlay();
    EXPECT_TRUE(o.banners.empty() && o.natives.empty());
    EXPECT_TRUE(sdk.rewardedAvailable());
    EXPECT_EQ(sdk.calls(), (Strings{"init true", "showBanner 3", "showNativeAd 9"}));
}

// A handle must survive the trip through a Value and back unchanged. A value of the wrong kind,
// here text, is refused with a message instead of being turned into some handle.
TEST_F(AdsTest, ABannerHandleFieldReadsAsItsNumber) {
    BannerHandle h = sdk.createBanner();
    Value v = FieldTraits<BannerHandle>::get(h);
    BannerHandle back;
    std::string error;
    ASSERT_TRUE(FieldTraits<BannerHandle>::set(back, v, nullptr, error));
    EXPECT_EQ(back, h);
    EXPECT_FALSE(FieldTraits<BannerHandle>::set(back, Value::of("big"), nullptr, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace tr
