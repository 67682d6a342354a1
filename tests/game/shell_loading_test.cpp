// The loading scene's controller: the consent gate, the progress bar and the load of the next scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/ads/OTAdsManager.h"
#include "game/shell/AutoLoadNextScene.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the loading scene's controller frame by frame and checks that consent, bar, text, ad calls
// and scene change come in the right order. build() makes the scene by hand and wires the loader,
// which then works from the stored consent key: without it the popup holds everything back until
// OK, with it the bar starts at once. Ad requests are read back as recorded call strings, and
// arrival as the name and content of a tiny scene written to a temporary folder. A test that needs
// stored consent sets it before the first frame.
class ShellLoadingTest : public ShellFixture {
  protected:
    // An assets folder whose only scene is "next", with one object "Arrived".
    std::string assetsDir() const override {
        const fs::path dir =
            fs::temp_directory_path() / ("tiltrun-shell-assets-" + std::to_string(::getpid()));
        fs::create_directories(dir / "scenes");
        // The temporary stream closes at the end of this statement, so the scene is fully on disk
        // before the path is returned.
        std::ofstream(dir / "scenes" / "next.json") << R"({"objects": [{"name": "Arrived"}]})";
        return dir.string();
    }
    void TearDown() override {
        // Copied first, because the base TearDown destroys the world this path is read from; the
        // folder goes last, once no world uses it.
        const std::string dir = world->assetsDir();
        ShellFixture::TearDown();
        fs::remove_all(dir);
    }

    // The loading scene as loading.json lays it out: popup with accept / OK controls, bar and text.
    void build(float maxValue = 100) {
        object("OTAdsManager")->add<OTAdsManager>();
        // Starts hidden, so finding it active later shows that the loader opened it.
        tr::GameObject* popup = object("GDPR_PopUp", nullptr, false);
        accept = object("AcceptButton", popup);
        afterAccept = object("AfterAccept", popup, false);
        ok = object("OkButton", popup);
        afterOk = object("AfterOk", popup, false);
        bar = object("ProgressBar")->add<tr::Slider>();
        bar->maxValue = maxValue;
        text = object("ProgressText")->add<tr::Text>();
        loader = object("Loader")->add<AutoLoadNextScene>();
        loader->sceneName = "next";
        loader->loaderSlider = bar;
        loader->ProgressText = text;
        loader->GDPR_PopUp = popup;
        loader->AcceptButton = accept;
        loader->AfterAccept = afterAccept;
        loader->OkButton = ok;
        loader->AfterOk = afterOk;
        loader->URL_PrivacyPolicy = "https://tiltrun.example/privacy";
        this->popup = popup;
    }
    bool arrived() const { return world->sceneName() == "next" && world->find("Arrived"); }
    // Matches the whole recorded string, arguments included. The list is copied once, since both
    // iterators must come from the same vector.
    long count(const std::string& call) const {
        const auto calls = adsCalls();
        return std::count(calls.begin(), calls.end(), call);
    }

    // These point into the loading scene's objects, so they must not be read once the next scene
    // has replaced it; each build() sets them anew.
    AutoLoadNextScene* loader = nullptr;
    tr::Slider* bar = nullptr;
    tr::Text* text = nullptr;
    tr::GameObject *popup = nullptr, *accept = nullptr, *afterAccept = nullptr, *ok = nullptr,
                   *afterOk = nullptr;
};

TEST_F(ShellLoadingTest, FirstLaunchWaitsForTheConsentPopupThenLoads) {
    build();
    tr::LogCapture log;
    // 20 s of game time, twice what a confirmed launch needs to fill the bar, so a bar still at 0
    // is held back and not merely slow.
    frames(200, 0.1);
    EXPECT_TRUE(popup->activeSelf());
    EXPECT_EQ(bar->value.get(), 0.0f) << "the bar moved before OK";
    EXPECT_EQ(count("init true") + count("init false"), 0) << "the SDK was initialised before consent";
    EXPECT_FALSE(prefs->hasKey("GDRPEnable"));
    EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, "popup shown"));

    loader->AcceptedButtonClicked();
    EXPECT_FALSE(accept->activeSelf());
    EXPECT_TRUE(afterAccept->activeSelf());
    EXPECT_FALSE(ok->activeSelf());
    EXPECT_TRUE(afterOk->activeSelf());
    EXPECT_EQ(count("init true"), 0) << "accepting alone does not confirm";

    loader->OnOkButtonClicked();
    EXPECT_FALSE(popup->activeSelf());
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 1);
    EXPECT_EQ(count("init true"), 1);
    ASSERT_TRUE(frameUntil([&] { return arrived(); }));
    EXPECT_EQ(count("showInterstitial 2"), 1);
}

TEST_F(ShellLoadingTest, ConfirmedLaunchFillsTheBarInTenSecondsWithItsAdsOnTheWay) {
    prefs->setInt("GDRPEnable", 1);
    build();
    struct Sample {
        float value;
        std::string text;
        long banners, interstitials, rewardedLoads;
        bool arrived;
        double gameTime;
    };
    std::vector<Sample> samples;
    // Ends with the first frame that sees the new scene, so exactly one sample, the last, has
    // arrived set.
    while (samples.empty() || !samples.back().arrived) {
        ASSERT_LT(samples.size(), 400u) << "the next scene never loaded";
        frame(0.1);
        const bool done = arrived(); // then the bar and the text are gone with their scene
        // The ad counts are running totals, so the last sample holds the totals for the whole
        // launch.
        samples.push_back({done ? 100.0f : bar->value.get(), done ? "" : text->text, count("showBanner 0"),
                           count("showInterstitial 2"), count("loadRewarded 11"), done,
                           world->time.gameTime});
        if (samples.size() == 1) {
            EXPECT_FALSE(popup->activeSelf());
            EXPECT_EQ(count("init true"), 1);
        }
    }

    size_t banner = 0, last = samples.size() - 1;
    while (samples[banner].banners == 0)
        ++banner;
    // Keeps the unsigned indexes banner - 1 and banner - 2 from wrapping below zero.
    ASSERT_GE(banner, 2u);
    // The request is due one frame after the bar first reads above 50. With steps of 1 the samples
    // would run 50, 51, then the one with the banner.
    EXPECT_GT(samples[banner - 1].value, 50.0f) << "the big banner came before the bar passed 50";
    EXPECT_LE(samples[banner - 2].value, 50.0f) << "the big banner came later than the step after 50";
    EXPECT_EQ(samples[last].banners, 1) << "the big banner was requested more than once";
    EXPECT_EQ(samples[last].rewardedLoads, 1);
    EXPECT_EQ(samples[banner].rewardedLoads, 1);

    // The last real reading of the bar: it shows 100 for one frame before the load and its
    // interstitial follow.
    EXPECT_EQ(samples[last - 1].value, 100.0f);
    EXPECT_EQ(samples[last - 1].interstitials, 0);
    EXPECT_EQ(samples[last].interstitials, 1) << "the interstitial goes with the load at 100";
    EXPECT_NEAR(samples[last].gameTime, 10.0, 0.25) << "10 s at the default speed, give or take a frame";
    for (size_t i = 0; i < last; ++i) {
        EXPECT_EQ(samples[i].text, std::to_string(static_cast<int>(std::ceil(samples[i].value))) + " %");
        EXPECT_FALSE(samples[i].arrived);
    }
}

TEST_F(ShellLoadingTest, ProgressTextShowsWholePercentagesRoundedUp) {
    struct Case {
        float start, speed;
        double frameSeconds;
        const char* shown; // after the first step that moves the bar
    };
    // The last row also needs the value held at the end of the range: 99.95 + 10 x 0.1 is 100.95,
    // which would round up to 101.
    const Case cases[] = {
        {0.0f, 3.0f, 0.1, "1 %"},    // 0.3
        {0.0f, 10.0f, 0.01, "1 %"},  // 0.1
        {49.5f, 1.0f, 0.1, "50 %"},  // 49.6
        {50.0f, 10.0f, 0.1, "51 %"}, // 51
        {99.95f, 10.0f, 0.1, "100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.speed) + " x " +
                     std::to_string(c.frameSeconds));
        freshWorld();
        prefs->setInt("GDRPEnable", 1);
        build();
        bar->value = c.start;
        loader->speedToLoad = c.speed;
        frame(c.frameSeconds); // the first frame's step adds nothing: no frame has passed yet
        frame(c.frameSeconds);
        EXPECT_EQ(text->text, c.shown);
    }
}

TEST_F(ShellLoadingTest, BarWhoseRangeDoesNotEndAt100NeverLoads) {
    // One range on either side of 100. Up to 150 the bar steps over it (142 steps give 99.4, 143
    // give 100.1); up to 80 it stops short.
    for (float maxValue : {150.0f, 80.0f}) {
        SCOPED_TRACE("range ends at " + std::to_string(maxValue));
        freshWorld();
        // Drops the previous pass's requests, so that the single banner expected below belongs to
        // this range alone.
        tr::ads().clearCalls();
        prefs->setInt("GDRPEnable", 1);
        tr::LogCapture log;
        build(maxValue);
        loader->speedToLoad = 7; // steps of 0.7 from 0 pass 100 without meeting it
        frames(300, 0.1);
        EXPECT_FALSE(arrived());
        EXPECT_EQ(count("showInterstitial 2"), 0);
        EXPECT_EQ(count("showBanner 0"), 1) << "the bar passed 50 either way";
        EXPECT_TRUE(hasLine(log, tr::LogLevel::Warning, "not 100"));
    }
}

TEST_F(ShellLoadingTest, PrivacyControlOpensTheConfiguredAddress) {
    build();
    std::vector<std::string> opened;
    // The recorder holds a reference to the local vector, so it is taken out again before the test
    // ends.
    tr::device().setUrlRecorder([&](const std::string& url) { opened.push_back(url); });
    frame();
    loader->OnPrivacyButtonClicked();
    // An address that must not be opened: the list stays at one entry and the warning names what
    // was refused.
    loader->URL_PrivacyPolicy = "file:///etc/passwd";
    tr::LogCapture log;
    loader->OnPrivacyButtonClicked();
    tr::device().setUrlRecorder({});
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tiltrun.example/privacy"}));
    EXPECT_TRUE(hasLine(log, tr::LogLevel::Warning, "file:///etc/passwd"));
}

TEST_F(ShellLoadingTest, HidingTheLoaderOnlyWritesABannerLine) {
    build();
    frame();
    // Start-up makes ad calls of its own; clearing them leaves only what the hiding causes.
    tr::ads().clearCalls();
    tr::LogCapture log;
    loader->gameObject().setActive(false);
    // No frame runs after the hiding, so the line has to be written during setActive itself.
    EXPECT_TRUE(adsCalls().empty());
    EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, "banner"));
}

} // namespace
