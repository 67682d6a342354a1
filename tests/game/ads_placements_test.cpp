// The ad placement layer: the SDK calls and their placement numbers, banner handles, the alternating
// cross-promotion interstitial, the debug line of every ad event, and the small components that place ads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ads/MoreGames.h"
#include "game/ads/OTAdsManager.h"
#include "game/ads/OnEnableBannerShow.h"
#include "game/ads/TestAds.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace {

using Calls = std::vector<std::string>;

class AdsPlacements : public ::testing::Test {
  protected:
    // tr::ads() is shared by the whole process, so each test first puts it into a known state: no
    // rewarded video available and an empty call record. Tests that need a video turn it on
    // themselves.
    void SetUp() override {
        tr::log::setEcho(false);
        tr::ads().reset();
        tr::ads().setRewardedAvailable(false);
        tr::ads().clearCalls();
        world->addSystem(&sdk);
    }
    void TearDown() override {
        // The world goes first, so that its components end their subscriptions and make any last
        // SDK calls before the reset and clearCalls below wipe the record.
        world.reset();
        tr::ads().reset();
        tr::ads().clearCalls();
        // Class-wide values outlive the world. Without this, the turn reached by
        // ShowSelectionSceneAd would carry over into the next test.
        tr::reflection::resetClassWideValues();
        tr::log::setEcho(true);
    }
    OTAdsManager& makeManager(const char* name = "Ads") {
        // The new object is active, so the manager is already shown when this returns: Instance is
        // set and both banner handles exist. The world owns it, so the reference lasts only until
        // the object is destroyed.
        return *world->createObject(name)->add<OTAdsManager>();
    }
    // The SDK calls since the last look.
    static Calls takeCalls() {
        Calls calls = tr::ads().calls();
        tr::ads().clearCalls();
        return calls;
    }

    // The SDK takes part in the world's frames, as in the application: its events arrive at a frame's end.
    tr::AdsSystem sdk;
    // Declared after sdk, so that it is destroyed before the system it was given a pointer to,
    // even without the reset in TearDown.
    std::unique_ptr<tr::World> world = std::make_unique<tr::World>(TILT_SOURCE_DIR "/assets");
};

TEST_F(AdsPlacements, EveryOperationPassesItsPlacementToTheSdkInOrder) {
    OTAdsManager& ads = makeManager();
    tr::GameObject* area = world->createObject("NativeArea");
    EXPECT_EQ(OTAdsManager::Instance.get(), &ads);
    EXPECT_TRUE(ads.bannerView && ads.bannerViewSecond) << "handles made when shown";
    EXPECT_TRUE(takeCalls().empty()) << "making handles and subscribing are not SDK calls";

    struct Case {
        const char* what;
        std::function<void()> call;
        Calls expected;
    };
    // The cases run in this order on one manager. Both banner operations hide both handles before
    // showing one, which gives the two "hideBanner" entries. An unavailable rewarded video is
    // requested with a load and not shown.
    const Case cases[] = {
        {"ShowBanner", [&] { ads.ShowBanner(9); }, {"hideBanner", "hideBanner", "showBanner 9"}},
        {"ShowBigBanner", [&] { ads.ShowBigBanner(0); }, {"hideBanner", "hideBanner", "showBanner 0"}},
        {"HideBanner", [&] { ads.HideBanner(); }, {"hideBanner", "hideBanner"}},
        {"ShowNativeAds", [&] { ads.ShowNativeAds(area, 3); }, {"showNativeAd 3"}},
        {"HideNativeAds", [&] { ads.HideNativeAds(9); }, {"hideNativeAd 9"}},
        {"ShowIconAds", [&] { ads.ShowIconAds(area, 7); }, {"showIconAd 7"}},
        {"HideIconAds", [&] { ads.HideIconAds(area, 7); }, {"destroyIconAd 7"}},
        {"ShowIntertititalAds", [&] { ads.ShowIntertititalAds(8); }, {"showInterstitial 8"}},
        {"ShowRewarded unavailable",
         [&] { ads.ShowRewarded(); },
         {"isRewardedVideoAvailable 11", "loadRewarded 11"}},
        {"ShowRewarded available",
         [&] {
             // This setting stays on for whatever follows, so the case has to come after the
             // unavailable one.
             tr::ads().setRewardedAvailable(true);
             ads.ShowRewarded();
         },
         {"isRewardedVideoAvailable 11", "showRewardedVideo 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // takeCalls also empties the record, so each case is compared with its own calls alone.
        EXPECT_EQ(takeCalls(), c.expected);
    }
}

TEST_F(AdsPlacements, OnlyOneBannerIsUpAtATime) {
    OTAdsManager& ads = makeManager();
    // The two kinds use separate handles, bannerViewSecond for the big one and bannerView for the
    // ordinary one. Hiding both before each show is what keeps a switch of kind from leaving two
    // banners up.
    ads.ShowBigBanner(0);
    ads.ShowBanner(3);
    tr::AdOverlay overlay = tr::ads().currentOverlay();
    // ASSERT and not EXPECT, because the next lines index the list and must not run when it is
    // empty.
    ASSERT_EQ(overlay.banners.size(), 1u);
    EXPECT_EQ(overlay.banners[0].handle, ads.bannerView);
    EXPECT_EQ(overlay.banners[0].placement, 3);

    ads.ShowBigBanner(0);
    overlay = tr::ads().currentOverlay();
    ASSERT_EQ(overlay.banners.size(), 1u);
    EXPECT_EQ(overlay.banners[0].handle, ads.bannerViewSecond);

    // The call names no animation, so Pulse is the one the manager picks itself.
    ads.ShowIconAds(&ads.gameObject(), 1);
    overlay = tr::ads().currentOverlay();
    ASSERT_EQ(overlay.icons.size(), 1u);
    EXPECT_EQ(overlay.icons[0].animation, tr::IconAnimation::Pulse);
}

TEST_F(AdsPlacements, HandlesAreMadeOnDemandAndAfreshEachTimeTheManagerIsShown) {
    // Not yet shown: no handles until HideBanner makes them.
    tr::GameObject* holder = world->createObject("Ads");
    // Must come before the component is added: on an active object the manager would be shown at
    // once and would make its handles.
    holder->setActive(false);
    OTAdsManager* ads = holder->add<OTAdsManager>();
    EXPECT_FALSE(ads->bannerView || ads->bannerViewSecond);
    ads->HideBanner();
    EXPECT_TRUE(ads->bannerView && ads->bannerViewSecond);
    EXPECT_EQ(takeCalls(), (Calls{"hideBanner", "hideBanner"}));

    // One handle lost: both are made again, so the pair never mixes old and new.
    ads->bannerViewSecond = {};
    // Taken after the second handle is cleared but before ShowBanner, so it holds the first handle
    // of the old pair. That handle was still valid, yet it must be replaced too.
    const tr::BannerHandle before = ads->bannerView;
    ads->ShowBanner(2);
    EXPECT_TRUE(ads->bannerViewSecond);
    EXPECT_NE(ads->bannerView, before);
    EXPECT_EQ(tr::ads().currentOverlay().banners.size(), 1u);

    // The first activation makes a new pair, which is noted as the starting point; switching off
    // and on again must then give a different one.
    holder->setActive(true);
    const tr::BannerHandle shown = ads->bannerView;
    holder->setActive(false);
    holder->setActive(true);
    EXPECT_NE(ads->bannerView, shown) << "replaced each time the object is shown";
}

TEST_F(AdsPlacements, SelectionSceneAdAlternatesThreeAndTwoForTheApplicationsLifetime) {
    OTAdsManager& ads = makeManager();
    for (int i = 0; i < 4; ++i)
        ads.ShowSelectionSceneAd();
    EXPECT_EQ(takeCalls(), (Calls{"showInterstitial 3", "showInterstitial 2", "showInterstitial 3",
                                  "showInterstitial 2"}));
    // The fifth call is back at 3. The second manager then goes on with 2 and not 3, which shows
    // that the turn belongs to the class and not to one manager.
    ads.ShowSelectionSceneAd();
    // A second manager shares the alternation; an application restart starts over at 3.
    makeManager("Second").ShowSelectionSceneAd();
    EXPECT_EQ(takeCalls(), (Calls{"showInterstitial 3", "showInterstitial 2"}));
    tr::reflection::resetClassWideValues();
    ads.ShowSelectionSceneAd();
    EXPECT_EQ(takeCalls(), Calls{"showInterstitial 3"});
}

TEST_F(AdsPlacements, EveryAdEventWritesItsDebugLine) {
    makeManager();
    using tr::AdEvent;
    struct Case {
        AdEvent event;
        const char* line;
    };
    const Case cases[] = {
        {AdEvent::InterstitialShown, "Sample: onInterstitialAdShown called"},
        {AdEvent::InterstitialFailedToShow, "Sample: onInterstitialAdFailedToShow called"},
        {AdEvent::InterstitialClosed, "Sample: onInterstitialAdClosed called"},
        {AdEvent::InterstitialClicked, "Sample: onInterstitialAdClicked called"},
        {AdEvent::RewardedShown, "Sample: onRewardedVideoAdShown called"},
        {AdEvent::RewardedFailedToShow, "Sample: onRewardedVideoAdFailToShow called"},
        {AdEvent::RewardedLoaded, "Sample: onRewardedVideoAdLoaded called"},
        {AdEvent::RewardedFailedToLoad, "Sample: onRewardedVideoAdFailToLoad called"},
        {AdEvent::RewardedClosed, "Sample: onRewardedVideoAdClosed called"},
        {AdEvent::RewardedClicked, "Sample: onRewardedVideoAdShown called"},
        {AdEvent::RewardedCompleted, "Sample: onRewardedVideoCompleted called"},
        {AdEvent::BannerShown, "Sample: onBannerAdShown called"},
        {AdEvent::BannerRefreshed, "Sample: onBannerAdRefresh called"},
        {AdEvent::BannerFailedToShow, "Sample: onBannerAdFailToShow called"},
        {AdEvent::BannerClicked, "Sample: onBannerAdClick called"},
        {AdEvent::IconClosed, "Sample: didCloseIconAd called"},
        {AdEvent::IconClicked, "Sample: didClickIconAd called"},
        {AdEvent::IconShown, "Sample: didDisplayIconAd called"},
        {AdEvent::IconRefreshed, "Sample: didRefreshIconAd called"},
        {AdEvent::IconFailedToLoad, "Sample: didFailedToLoadIconAd called"},
        {AdEvent::NativeShown, "Sample: onNativeAdLoaded called : "},
        {AdEvent::NativeFailedToShow, "Sample: onNativeAdFailedToLoad called : "},
    };
    // Capturing starts after the manager is made, so nothing logged during its set-up is counted.
    tr::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(tr::adEventName(c.event));
        log.clear();
        tr::ads().raise(c.event);
        // raise does not deliver the event by itself; the handler runs during this frame, through
        // the AdsSystem added in SetUp.
        world->frame(0.02);
        // Exactly one line proves both that the event has a handler and that it has no second one,
        // and that the frame logs nothing else.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, tr::LogLevel::Debug);
        EXPECT_EQ(log.lines()[0].text, c.line);
    }
    log.clear();
    // The initialization event comes from initialize and not from raise, so it is checked apart
    // from the table.
    tr::ads().initialize(true);
    world->frame(0.02);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("Sample: onAdsInitialization called"));

    log.clear();
    tr::ads().raise(AdEvent::IconLoaded);
    world->frame(0.02);
    EXPECT_TRUE(log.lines().empty()) << "didLoadIconAd is subscribed to nothing";
}

TEST_F(AdsPlacements, SubscriptionsAreTwentyThreeAndEndWithTheManager) {
    // Walks the event values from 0 up to NativeFailedToShow, so it relies on the enum having no
    // gaps and on that one being last. An event added after it would not be counted.
    auto total = [] {
        size_t n = 0;
        for (int e = 0; e <= static_cast<int>(tr::AdEvent::NativeFailedToShow); ++e)
            n += tr::ads().listenerCount(static_cast<tr::AdEvent>(e));
        return n;
    };
    OTAdsManager& first = makeManager();
    // The 22 events in the table of the debug line test plus the initialization event make 23.
    EXPECT_EQ(total(), 23u);
    OTAdsManager& second = makeManager("Second");
    EXPECT_EQ(OTAdsManager::Instance.get(), &second) << "a later manager takes the role over";
    // Taking over the role does not end the first manager's subscriptions: 23 and 23 make 46 while
    // both are alive.
    EXPECT_EQ(total(), 46u);
    world->destroy(&first.gameObject());
    // A frame runs between the destroy and the count, so that teardown left for the frame is done
    // by then.
    world->frame(0.02);
    EXPECT_EQ(total(), 23u);
    tr::LogCapture log;
    tr::ads().raise(tr::AdEvent::BannerClicked);
    world->frame(0.02);
    // With both managers subscribed, the same event would have written two lines.
    EXPECT_EQ(log.lines().size(), 1u) << "no handler of the destroyed manager runs";
}

TEST_F(AdsPlacements, BannerShowObjectHidesTheNativeAdsOfPlayAndMenu) {
    {
        tr::LogCapture log;
        // With no manager to call, the component only logs. The object stays in the world but is
        // not switched again, so it adds no calls to the checks below.
        world->createObject("TooEarly")->add<OnEnableBannerShow>();
        EXPECT_TRUE(log.contains("no OTAdsManager is live yet"));
        EXPECT_TRUE(takeCalls().empty());
    }
    makeManager();
    tr::GameObject* menu = world->createObject("MainMenu");
    // Adding the component to an active object already counts as showing it, so the first hide, of
    // placement 9, comes at once. Switching the object off hides placement 3 instead.
    menu->add<OnEnableBannerShow>();
    EXPECT_EQ(takeCalls(), Calls{"hideNativeAd 9"});
    menu->setActive(false);
    EXPECT_EQ(takeCalls(), Calls{"hideNativeAd 3"});
    menu->setActive(true);
    EXPECT_EQ(takeCalls(), Calls{"hideNativeAd 9"});

    // Torn down after the ads layer: the hide is skipped, nothing fails.
    world->destroy(&OTAdsManager::Instance->gameObject());
    world->frame(0.02);
    // With a live manager this would record "hideNativeAd 3", as it did above.
    menu->setActive(false);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(AdsPlacements, MoreGamesOpensStorePagesAndClosesWithAnInterstitial) {
    makeManager();
    std::vector<std::string> opened;
    // The recorder holds a reference to the local list while the device is shared by all tests, so
    // it must be taken off again before this test returns.
    tr::device().setUrlRecorder([&](const std::string& url) { opened.push_back(url); });
    tr::GameObject* panel = world->createObject("MoreGames");
    auto* more = panel->add<MoreGames>();
    tr::LogCapture log;
    more->GameClicked("com.example.racer");
    // An empty id opens nothing, so the list below still holds one address; the attempt shows only
    // in the log.
    more->GameClicked("");
    tr::device().setUrlRecorder({});
    EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.example.racer"});
    EXPECT_TRUE(log.contains("the application id is empty"));

    more->OnMoreGamesCross();
    EXPECT_EQ(takeCalls(), Calls{"showInterstitial 3"});
    // activeSelf reads the panel's own flag, so this shows that the panel itself was switched off.
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(AdsPlacements, TestPanelWalksTheInterstitialPlacementsAndShowsEachFormat) {
    OTAdsManager& ads = makeManager();
    tr::GameObject* panel = world->createObject("TestAds");
    auto* test = panel->add<TestAds>();
    // The panel's references are filled in before its first frame, so they are in place when its
    // start-up code runs.
    test->text = world->createObject("Count", panel)->add<tr::Text>();
    test->iconAdObject = world->createObject("Icon", panel);
    test->nativeAdObject = world->createObject("Native", panel);
    // The manager already listens to this event, so the test compares with the count before the
    // frame and not with a fixed number.
    const size_t completedBefore = tr::ads().listenerCount(tr::AdEvent::RewardedCompleted);
    world->frame(0.02);
    EXPECT_EQ(tr::ads().listenerCount(tr::AdEvent::RewardedCompleted), completedBefore + 1)
        << "its own handler, added before its first frame";

    // Six placements, 0 to 5, and then round again: the seventh press shows 0. The text gives the
    // placement just shown, not the next one.
    const char* shown[] = {"0", "1", "2", "3", "4", "5", "0", "1"};
    for (const char* expected : shown) {
        test->ShowIntertititalAds();
        EXPECT_EQ(test->text->text, expected);
        EXPECT_EQ(takeCalls(), Calls{std::string("showInterstitial ") + expected});
    }

    test->initializeAds();
    EXPECT_EQ(takeCalls(), (Calls{"init true", "loadRewarded 4"}));
    // Unlike the manager's ShowRewarded, which asks for placement 11 first, the panel shows
    // placement 4 without an availability query and at once requests the next video.
    test->ShowRewarded();
    EXPECT_EQ(takeCalls(), (Calls{"showRewardedVideo 4", "loadRewarded 4"}));
    test->ShowBanner();
    EXPECT_EQ(takeCalls(), (Calls{"hideBanner", "hideBanner", "showBanner 0"}));
    // In spite of its name this goes through the ordinary banner's handle with placement 3, so
    // bannerView is the one on screen afterwards.
    test->ShowBigBanner();
    EXPECT_EQ(takeCalls(), (Calls{"hideBanner", "hideBanner", "showBanner 3"}));
    EXPECT_EQ(tr::ads().currentOverlay().banners.at(0).handle, ads.bannerView) << "an ordinary banner";
    // The two calls are read together, so their order is checked too. Each ad must also be tied to
    // its own object of the panel, which the overlay checks below confirm.
    test->ShowIconAd();
    test->ShowNativeAd();
    EXPECT_EQ(takeCalls(), (Calls{"showIconAd 0", "showNativeAd 0"}));
    const tr::AdOverlay overlay = tr::ads().currentOverlay();
    ASSERT_EQ(overlay.icons.size(), 1u);
    EXPECT_EQ(overlay.icons[0].target.get(), test->iconAdObject.get());
    ASSERT_EQ(overlay.natives.size(), 1u);
    EXPECT_EQ(overlay.natives[0].target.get(), test->nativeAdObject.get());
}

} // namespace
