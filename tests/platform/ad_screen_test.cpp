// The simulated SDK on screen: the network's timing (loads, the rewarded countdown, the interstitial cap),
// one banner across scenes, which ad or control takes a touch in draw order, and the game suspended behind a
// full-screen ad.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/services/ad_screen.h"
#include "platform/services/ads.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace tr {
namespace {

using Strings = std::vector<std::string>;

// Records the SDK's events by name.
struct Events {
    explicit Events(AdsSdk& sdk) {
        for (int e = 0; e <= static_cast<int>(AdEvent::NativeFailedToShow); ++e) {
            auto event = static_cast<AdEvent>(e);
            sdk.addListener(event, [this, event] { seen.push_back(adEventName(event)); });
        }
    }
    Strings take() { return std::exchange(seen, {}); }
    Strings seen;
};

class AdScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log::setEcho(false);
        ads().reset();
        ads().clearCalls();
        ads().setDisplay(true);
        ads().setOffline(false);
        ads().setInterstitialCap(0); // the SDK's clock and cap outlive a reset; the cap has its own test
        // The SDK first, as the application has it: its clock moves on before the screen looks.
        world.addSystem(&sdk);
        world.addSystem(&input);
        world.addSystem(&screen);
    }
    void TearDown() override {
        ads().reset();
        ads().setDisplay(false);
        ads().setSimulatedNetwork(false);
        ads().setRewardedAvailable(false);
        ads().setInterstitialCap(AdsSdk::kDefaultInterstitialCap);
        log::setEcho(true);
    }
    // As the application's main loop: the SDK's clock, the world's frame, the events.
    void frames(int n, double seconds = 0.05) {
        for (int i = 0; i < n; ++i)
            world.frame(seconds);
    }
    // A rectangle with a raycast image and, when `clickable`, a button that counts its clicks in `clicks`.
    GameObject* panel(const char* name, ui::Rect r, GameObject* parent = nullptr, bool clickable = false) {
        GameObject* o = world.createObject(name, parent);
        o->setPosition({r.x + r.width / 2, r.y + r.height / 2, 0});
        auto* rt = o->add<RectTransform>();
        rt->width = r.width;
        rt->height = r.height;
        o->add<Image>();
        if (clickable) o->add<Button>();
        return o;
    }
    // A finger down at (x, y) and up a frame later; what the touch landed on.
    std::string tap(float x, float y) {
        input.feedTouch(0, TouchPhase::Began, x, y);
        frames(1);
        const std::string landed = screen.lastTouch().landing.what;
        input.feedTouch(0, TouchPhase::Ended, x, y);
        frames(1);
        return landed;
    }

    // The systems outlive the world that calls them.
    Input input;
    AdsSystem sdk;
    AdScreen screen;
    World world{TILT_SOURCE_DIR "/tests/data"};
};

TEST_F(AdScreenTest, ALoadFillsAfterASecondUnlessTheNetworkIsOffline) {
    struct Case {
        bool offline;
        Strings events;
    } cases[] = {{false, {"RewardedLoaded"}}, {true, {"RewardedFailedToLoad"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offline ? "offline" : "online");
        ads().setRewardedAvailable(false);
        ads().setOffline(c.offline);
        Events events(ads());
        ads().loadRewarded(11);
        frames(19); // 0.95 s
        EXPECT_TRUE(events.seen.empty() || c.offline);
        EXPECT_FALSE(ads().rewardedAvailable());
        frames(2);
        EXPECT_EQ(events.take(), c.events);
        EXPECT_EQ(ads().rewardedAvailable(), !c.offline);
        ads().reset();
    }
}

TEST_F(AdScreenTest, ARewardedVideoPaysAfterFiveSecondsAndNotWhenClosedEarly) {
    ads().setRewardedAvailable(true);
    ads().update();
    Events events(ads());
    ads().showRewardedVideo(11);
    frames(1);
    EXPECT_EQ(events.take(), (Strings{"RewardedShown"}));
    frames(36); // 1.85 s
    EXPECT_EQ(tap(650, 1220), "full-screen ad (placement 11)") << "no close control yet: the tap is the ad's";
    EXPECT_FALSE(ads().closeControlShown()); // 1.95 s
    frames(2);
    EXPECT_TRUE(ads().closeControlShown()); // 2.05 s
    frames(55);                             // 4.8 s
    EXPECT_TRUE(events.take().empty());
    EXPECT_NEAR(ads().rewardedSecondsLeft(), 0.2, 0.03);
    frames(5);
    EXPECT_EQ(events.take(), (Strings{"RewardedCompleted", "RewardedClosed"}));
    EXPECT_FALSE(ads().fullScreenUp());

    ads().showRewardedVideo(11);
    frames(41); // 2.05 s: the close control is up
    events.take();
    EXPECT_EQ(tap(650, 1220), "close control of the full-screen ad (placement 11)");
    EXPECT_EQ(events.take(), (Strings{"RewardedClosed"})) << "closed early: no reward";

    ads().setSimulatedNetwork(true); // the window with "--ads off": nothing to watch, the video counts as
    ads().setDisplay(false);         // watched at once
    ads().showRewardedVideo(11);
    frames(2);
    EXPECT_EQ(events.take(), (Strings{"RewardedShown", "RewardedCompleted", "RewardedClosed"}));
}

TEST_F(AdScreenTest, InterstitialsAreCappedPerMinuteOfTheSdkClock) {
    struct Case {
        double cap;
        std::vector<double> at; // seconds of the clock at which the game asks for one
        Strings events;
    } cases[] = {
        {60,
         {0, 30, 59.9, 60.1, 61},
         {"InterstitialShown", "InterstitialFailedToShow", "InterstitialFailedToShow", "InterstitialShown",
          "InterstitialFailedToShow"}},
        {0, {0, 1, 2}, {"InterstitialShown", "InterstitialShown", "InterstitialShown"}},
        {10, {0, 10, 15}, {"InterstitialShown", "InterstitialShown", "InterstitialFailedToShow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cap " + std::to_string(c.cap));
        AdsSdk sdk;
        sdk.setSimulatedNetwork(true);
        sdk.setInterstitialCap(c.cap);
        Events events(sdk);
        double now = 0;
        for (double t : c.at) {
            sdk.advance(t - now);
            now = t;
            sdk.showInterstitial(1);
            sdk.update();
            sdk.closeInterstitial();
            sdk.update();
        }
        Strings shown;
        for (const auto& e : events.seen)
            if (e != "InterstitialClosed") shown.push_back(e);
        EXPECT_EQ(shown, c.events);
        EXPECT_EQ(sdk.calls().size(), c.at.size()) << "a capped call is still written down";
    }
    AdsSdk scripted; // the scripted network of a headless run caps nothing
    Events events(scripted);
    scripted.showInterstitial(1);
    scripted.showInterstitial(1);
    scripted.update();
    EXPECT_EQ(events.seen, (Strings{"InterstitialShown", "InterstitialShown"}));
}

TEST_F(AdScreenTest, OneBannerAcrossScenesAndNoneLeftFromAnEarlierScene) {
    const BannerHandle a = ads().createBanner(), b = ads().createBanner();
    ads().showBanner(0, b);
    ads().showBanner(3, a);
    frames(1);
    auto boxes = screen.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].placement, 3);
    EXPECT_FLOAT_EQ(boxes[0].rect.height, AdScreen::kBannerStrip.height);
    ads().hideBanner(b); // the other handle: still the banner up
    EXPECT_TRUE(screen.boxes().empty());

    ads().showBanner(0, b);
    EXPECT_FLOAT_EQ(screen.boxes().at(0).rect.height, AdScreen::kBigBanner.height) << "placement 0 is big";
    // Another scene (an empty one) replaces this one.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tiltrun-adscreen-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "next.json") << R"({"objects": []})";
    World next{dir.string()};
    next.addSystem(&screen);
    std::string e;
    ASSERT_TRUE(next.loadScene("next", e)) << e;
    std::filesystem::remove_all(dir);
    frames(1);
    next.frame(0.05);
    EXPECT_TRUE(screen.boxes().empty()) << "the earlier scene's banner left with it";
    ads().showBanner(9, a); // shown by the new scene
    next.frame(0.05);
    EXPECT_EQ(screen.boxes().size(), 1u);
    // It stays for the run; the network refreshes it once a minute at most.
    ads().update();
    Events events(ads());
    for (int i = 0; i < 2399; ++i) // 119.95 s
        ads().advance(0.05);
    ads().update();
    EXPECT_EQ(events.take(), (Strings{"BannerRefreshed"}));
    next.removeSystem(&screen);
}

TEST_F(AdScreenTest, TouchesGoToWhatIsDrawnOnTopOfTheAdsAndTheControls) {
    GameObject* menu = panel("Menu", {0, 0, 720, 1280});
    GameObject* play = panel("Play", {260, 600, 200, 100}, menu, true);
    GameObject* under = panel("Under", {100, 320, 100, 60}, menu, true); // a layout fault the ad hides
    GameObject* area = panel("NativeArea", {60, 300, 600, 200}, menu);
    area->get<Image>()->raycastTarget = false; // an empty place for the ad
    GameObject* popup = panel("Popup", {0, 0, 720, 1280}, nullptr);
    popup->setActive(false);
    ads().showNativeAd(area, 3);
    ads().showBanner(6, ads().createBanner());
    frames(1);

    struct Case {
        const char* name;
        float x, y;
        bool popupShown;
        std::string landed;
        bool gameSeesIt;
    } cases[] = {
        {"a control", 360, 650, false, "@Menu/Play", true},
        {"the native ad over a control drawn before it", 150, 350, false, "native ad (placement 3)", false},
        {"the banner strip", 360, 50, false, "banner ad (placement 6)", false},
        {"a popup over the panel covers its native ad", 150, 350, true, "@Popup", true},
        {"the banner over the popup", 360, 50, true, "banner ad (placement 6)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        popup->setActive(c.popupShown);
        input.feedTouch(0, TouchPhase::Began, c.x, c.y);
        frames(1);
        EXPECT_EQ(screen.lastTouch().landing.what, c.landed);
        EXPECT_EQ(input.touchCount(), c.gameSeesIt ? 1 : 0);
        input.feedTouch(0, TouchPhase::Ended, c.x, c.y);
        frames(2);
    }
    popup->setActive(false);
    EXPECT_EQ(tap(360, 650), "@Menu/Play");
    EXPECT_EQ(screen.lastTouch().clicked.get(), play->get<Button>());
    tap(150, 350);
    EXPECT_EQ(screen.lastTouch().clicked.get(), nullptr) << under->name() << " is under the ad";

    // A full-screen ad that comes up while a finger holds a button takes the screen from it: no click.
    input.feedTouch(0, TouchPhase::Began, 360, 650);
    frames(1);
    ads().showInterstitial(2);
    frames(1);
    input.feedTouch(0, TouchPhase::Ended, 360, 650);
    frames(1);
    EXPECT_TRUE(screen.lastTouch().lifted);
    EXPECT_EQ(screen.lastTouch().clicked.get(), nullptr);
    ads().closeInterstitial();
    frames(1);

    ads().setDisplay(false); // nothing on screen: every touch is the game's
    EXPECT_EQ(tap(150, 350), "@Menu/Under");
    EXPECT_EQ(screen.lastTouch().clicked.get(), under->get<Button>());
}

// Counts its delayed calls; the game behind a full-screen ad.
class Ticker : public Component {
    TR_COMPONENT(Ticker)
    int ticks = 0;
    int pauses = 0;
    void Tick() { ++ticks; }
    void OnApplicationPause(bool paused) override { pauses += paused ? 1 : 0; }
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(ticks));
        v(TR_MEMBER(Tick));
    }
};
TR_REGISTER(Ticker)

TEST_F(AdScreenTest, AFullScreenAdHoldsTheGameUntilItIsClosed) {
    auto* ticker = world.createObject("Game")->add<Ticker>();
    ticker->invoke("Tick", 1.0);
    frames(10); // 0.5 s
    ads().showInterstitial(8);
    frames(1);
    const double game = world.time.gameTime, real = world.time.realTime;
    frames(60); // 3 s behind the ad
    EXPECT_EQ(world.time.gameTime, game);
    EXPECT_EQ(world.time.realTime, real);
    EXPECT_EQ(ticker->ticks, 0) << "the delayed call waits";
    EXPECT_EQ(ticker->pauses, 1);
    EXPECT_TRUE(world.suspended());
    EXPECT_EQ(tap(650, 1220), "close control of the full-screen ad (placement 8)");
    frames(12); // 0.6 s
    EXPECT_FALSE(world.suspended());
    EXPECT_EQ(ticker->ticks, 1) << "due after its remaining half second";
}

} // namespace
} // namespace tr
