// A real window under a virtual display: the test command starts xvfb-run with a 720 x 1280 screen. The
// window shows tests/window/data/scenes/run.json (a path, a runner, coins, a fire, a shield, a HUD and a
// menu), and the checks read screenshots the way a player would look at them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "app/application.h"
#include "backend/headless/driver.h"
#include "backend/headless/script.h"
#include "backend/sdl/pixmap.h"
#include "backend/sdl/window_host.h"
#include "game/shell/TakingScreenShots.h"
#include "platform/services/ads.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/services/render.h"
#include "platform/core/world.h"
#include "platform/services/world_bend.h"

// Counts what the window does to the game.
class WindowProbe : public tr::Component {
    TR_COMPONENT(WindowProbe)
  public:
    int clicks = 0;
    int pauses = 0;
    std::string touches; // one letter per touch phase seen: B M S E C
    void Clicked() { ++clicks; }
    void Paused() { ++pauses; }
    void Update() override {
        const tr::Input& in = tr::input();
        for (int i = 0; i < in.touchCount(); ++i)
            touches += "BMSEC"[static_cast<int>(in.touch(i).phase)];
    }
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(clicks));
        v(TR_MEMBER(pauses));
        v(TR_MEMBER(touches));
        v(TR_MEMBER(Clicked));
        v(TR_MEMBER(Paused));
    }
};
TR_REGISTER(WindowProbe)

// Stands in for the game's flow controller: the fields the window's focus handling reads.
class FocusGame : public tr::Component {
    TR_COMPONENT(FocusGame)
  public:
    static inline tr::Ref<FocusGame> Instance;
    bool isPlayerDead = false;
    tr::Ref<tr::GameObject> _HudMenu;
    int pauseCalls = 0;
    void Awake() override { Instance = this; }
    void PauseGame() {
        ++pauseCalls;
        world().time.timeScale = 0;
    }
    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(isPlayerDead));
        v(TR_MEMBER(_HudMenu));
        v(TR_MEMBER(pauseCalls));
        v(TR_MEMBER(PauseGame));
    }
};
TR_REGISTER(FocusGame)

namespace {

// An int entry as another connection reads it from the file; -1 when it is not there.
int storedInt(const std::string& path, const char* key) {
    sqlite3* db = nullptr;
    int value = -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT ivalue FROM prefs WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) value = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

using tr::sdl::Pixmap;

std::string dataDir() {
    const char* d = std::getenv("TILT_WINDOW_TEST_DATA");
    return d ? d : TILT_SOURCE_DIR "/tests/window/data";
}

struct Region {
    int x0, y0, x1, y1; // image pixels, y down, exclusive ends
};

int count(const Pixmap& p, Region r, const std::function<bool(int, int, int)>& match) {
    int n = 0;
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, p.height); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, p.width); ++x) {
            const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            if (match(px[0], px[1], px[2])) ++n;
        }
    return n;
}

int area(Region r) {
    return (r.x1 - r.x0) * (r.y1 - r.y0);
}

// The runner's red, the path's brown, the coins' gold, the HUD's white, as lit and fogged.
bool red(int r, int g, int b) {
    return r > 120 && g < 70 && b < 90;
}
bool brown(int r, int g, int b) {
    return r > 60 && r > g + 20 && g > b + 10 && b < 120;
}
bool gold(int r, int g, int b) {
    return r > 170 && g > 120 && b < 90 && r >= g;
}
bool white(int r, int g, int b) {
    return r > 220 && g > 220 && b > 220;
}

// Mean x of the matching pixels in the region; -1 when none match.
double centroidX(const Pixmap& p, Region r, const std::function<bool(int, int, int)>& match) {
    double sum = 0;
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            if (match(px[0], px[1], px[2])) sum += x, ++n;
        }
    return n ? sum / n : -1;
}

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { openWindow(1); }
    // worldScale: the 3D world's resolution as a fraction of the window's.
    static void openWindow(float worldScale) {
        // A folder of its own: runs of this test at the same time (other builds, other checkouts) must not
        // share, let alone delete, each other's preference file.
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "tilt_window_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        dir_ = new std::filesystem::path(pattern);
        // The application as tiltrun makes it for a window: real physics, the store and its frame commit, the
        // device and the ads SDK in the world's frames.
        tr::AppConfig config;
        config.assetsDir = dataDir();
        config.firstScene = "run";
        config.prefsPath = (*dir_ / "prefs.sqlite").string();
        config.window = true;
        app_ = new tr::Application(config);
        tr::sdl::WindowOptions o;
        o.width = 720;
        o.height = 1280;
        o.assetsDir = dataDir();
        o.vsync = false;
        o.worldScale = worldScale;
        o.pauseClass = "FocusGame";
        host_ = new tr::sdl::WindowHost(*app_, o);
        std::string e;
        ASSERT_TRUE(host_->open(e)) << e;
        ASSERT_TRUE(app_->start(e)) << e;
    }
    static void TearDownTestSuite() {
        app_->shutdown();
        delete host_;
        delete app_;
        // The screenshots stay for a look when something failed.
        if (::testing::UnitTest::GetInstance()->current_test_suite()->Passed()) {
            std::error_code ignored;
            std::filesystem::remove_all(*dir_, ignored);
        } else {
            std::cout << "window test screenshots: " << dir_->string() << "\n";
        }
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(host_ && app_);
        std::string e;
        ASSERT_TRUE(app_->world().loadScene("run", e)) << e;
        app_->world().time.timeScale = 1;
        tr::ads().reset();
        tr::ads().setDisplay(true); // as the window's application has it
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        frames(3);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i)
            host_->frame(1.0 / 60);
    }
    static Pixmap shot(const std::string& name) {
        const std::string path = (*dir_ / (name + ".png")).string();
        std::string e;
        EXPECT_TRUE(host_->screenshot(path, e)) << e;
        Pixmap p;
        EXPECT_TRUE(tr::sdl::loadPng(path, p, e)) << e;
        return p;
    }
    template <class T> static T& the() {
        auto* c = app_->world().findObjectOfType<T>(true);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Window pixels are reference pixels here (a 720 x 1280 window), with y down.
    static void mouse(Uint32 type, int x, int yUp) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = 1280 - yUp;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = 1280 - yUp;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        }
        SDL_PushEvent(&e);
    }
    static void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void focusLost() {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
    }

    static inline std::filesystem::path* dir_ = nullptr;
    static inline tr::Application* app_ = nullptr;
    static inline tr::sdl::WindowHost* host_ = nullptr;
};

// The first frame of the test data's run, as it must look at any world scale.
void expectTheRun(const Pixmap& p) {
    ASSERT_EQ(p.width, 720);
    ASSERT_EQ(p.height, 1280);
    // The runner stands in the lower middle, below the screen's centre.
    const Region runner{260, 820, 460, 1180};
    EXPECT_GT(count(p, runner, red), 1500);
    // The path fills the lower middle and runs up to the centre.
    const Region path{300, 1200, 420, 1280};
    EXPECT_GT(count(p, path, brown), area(path) * 6 / 10);
    EXPECT_GT(count(p, {330, 600, 390, 640}, brown), 100);
    // Gold coins on the path ahead of the runner.
    EXPECT_GT(count(p, {250, 500, 470, 900}, gold), 200);
    // The HUD panel holds white digits on its dark blue; the sky stays the camera's colour.
    const Region score{100, 50, 500, 150};
    EXPECT_GT(count(p, score, white), 800);
    EXPECT_GT(count(p, score, [](int r, int g, int b) { return b > r + 20 && r < 60 && g < 60; }), 8000);
    EXPECT_GT(count(p, {0, 200, 60, 260}, [](int r, int g, int b) { return r < 130 && g > 160 && b > 220; }),
              3000);
    // The menu's play button: green with its white label.
    const Region play{200, 920, 520, 1040};
    EXPECT_GT(count(p, play, [](int r, int g, int b) { return g > 180 && r < 90 && b < 110; }), 15000);
    EXPECT_GT(count(p, play, white), 600);
}

TEST_F(WindowTest, ARunShowsTheRunnerThePathTheCoinsAndTheHud) {
    expectTheRun(shot("run"));
}

// The world drawn at half the window's resolution into its own target, then scaled up under the UI.
class HalfResolutionWorldTest : public WindowTest {
  protected:
    static void SetUpTestSuite() { openWindow(0.5f); }
};

TEST_F(HalfResolutionWorldTest, ShowsTheSameRunRightWayUpWithTheUiAtFullResolution) {
    const Pixmap p = shot("run_half_resolution_world");
    expectTheRun(p);
    // The HUD's digits are drawn at the window's resolution: edges a pixel wide, not the two pixels of a
    // picture scaled up from half the size.
    const Region score{100, 50, 500, 150};
    const int solid = count(p, score, white);
    const int edge = count(p, score, [](int r, int g, int b) {
        return r > 120 && r < 200 && g > 120 && g < 200 && b > 120 && b < 220;
    });
    EXPECT_LT(edge, solid);
}

// What cannot be seen costs nothing and what repeats is drawn at once: an object far beside the view or
// beyond full fog adds no draw call and no triangle; thirty more coins add one draw call at most; an object
// beside the view that the bend brings into it is drawn, and culled again when the bend goes.
TEST_F(WindowTest, TheWorldIsDrawnOnlyWhereItCanBeSeenAndRepeatsInOneCall) {
    tr::World& w = app_->world();
    const auto add = [&](const char* mesh, glm::vec3 at, float size, glm::vec4 color = {1, 0, 1, 1}) {
        tr::GameObject* o = w.createObject("Extra");
        o->setPosition(at);
        o->transform.localScale = glm::vec3(size);
        auto* r = o->add<tr::MeshRenderer>();
        r->mesh = mesh;
        r->color = color;
        r->emissive = 1; // its own colour, whatever the light
        return o;
    };
    const tr::sdl::Renderer& renderer = host_->renderer();
    frames(1);
    const int draws = renderer.lastDrawCalls();
    const long triangles = renderer.lastTriangles();
    ASSERT_GT(triangles, 0);
    add("sphere", {80, 1, 20}, 2);  // far to the right
    add("sphere", {0, 1, 400}, 30); // beyond the fog's end (160), large as it is
    frames(1);
    EXPECT_EQ(renderer.lastDrawCalls(), draws);
    EXPECT_EQ(renderer.lastTriangles(), triangles);

    for (int i = 0; i < 30; ++i)
        add("torus", {-2.0f + 0.15f * static_cast<float>(i), 0.5f, 12}, 0.5f, {0.2f, 0.3f, 0.9f, 1});
    frames(1);
    EXPECT_LE(renderer.lastDrawCalls(), draws + 1);
    EXPECT_GT(renderer.lastTriangles(), triangles + 30 * 24);

    // The bend also changes how finely the path is cut, so here the object's own colour tells.
    const auto magenta = [](int r, int g, int b) { return r > 230 && g < 40 && b > 230; };
    const Region all{0, 0, 720, 1280};
    ASSERT_EQ(count(shot("no_extra_in_view"), all, magenta), 0);
    const long besideTriangles = renderer.lastTriangles();
    add("box", {20, 1, 44}, 2); // just beside the view, 50 units ahead
    frames(1);
    EXPECT_EQ(renderer.lastTriangles(), besideTriangles);
    EXPECT_EQ(count(shot("beside_the_view"), all, magenta), 0);
    the<tr::WorldBender>().sidewaysBend = 3; // moves it about 7 units to the left, into the view
    frames(1);
    EXPECT_GT(count(shot("bent_into_the_view"), all, magenta), 20);
    the<tr::WorldBender>().sidewaysBend = 0;
    frames(1);
    EXPECT_EQ(renderer.lastTriangles(), besideTriangles) << "culled again";
}

TEST_F(WindowTest, TheSidewaysBendCurvesTheFarPathToTheLeft) {
    const Region far{0, 560, 720, 640};
    const double straight = centroidX(shot("straight"), far, brown);
    ASSERT_GT(straight, 300);
    ASSERT_LT(straight, 420);
    the<tr::WorldBender>().sidewaysBend = 2;
    frames(1);
    const double left = centroidX(shot("bent_left"), far, brown);
    the<tr::WorldBender>().sidewaysBend = -2;
    frames(1);
    const double right = centroidX(shot("bent_right"), far, brown);
    EXPECT_LT(left, straight - 30);
    EXPECT_GT(right, straight + 30);
    // Near the runner the bend is too small to move the path, long as the path piece is.
    const Region near{0, 1100, 720, 1110};
    EXPECT_NEAR(centroidX(shot("bent_near"), near, brown), 360, 12);
}

TEST_F(WindowTest, AMouseClickPressesTheButtonUnderItAndShowsItPressedWhileHeld) {
    auto& probe = the<WindowProbe>();
    const Region centre{300, 960, 420, 975}; // inside the button, above its label
    const auto green = [](int r, int g, int b) { return g > 180 && r < 90 && b < 110; };
    const int released = count(shot("button_up"), centre, green);
    mouse(SDL_MOUSEBUTTONDOWN, 360, 300);
    frames(1);
    EXPECT_EQ(probe.clicks, 0);
    EXPECT_LT(count(shot("button_held"), centre, green), released / 10) << "the held button is drawn darker";
    mouse(SDL_MOUSEBUTTONUP, 360, 300);
    frames(1);
    EXPECT_EQ(probe.clicks, 1);
    // Lifted away from the button it went down on: no click.
    mouse(SDL_MOUSEBUTTONDOWN, 360, 300);
    mouse(SDL_MOUSEMOTION, 360, 700);
    mouse(SDL_MOUSEBUTTONUP, 360, 700);
    frames(2);
    EXPECT_EQ(probe.clicks, 1);
    // The mouse is finger 0 for the game as well.
    EXPECT_NE(probe.touches.find('B'), std::string::npos);
    EXPECT_NE(probe.touches.find('E'), std::string::npos);
}

TEST_F(WindowTest, ToggleAndSliderFollowTheMouse) {
    auto* toggle = app_->world().find("Menu/Sound")->get<tr::Toggle>();
    auto* slider = app_->world().find("Menu/Volume")->get<tr::Slider>();
    ASSERT_TRUE(toggle->isOn);
    mouse(SDL_MOUSEBUTTONDOWN, 360, 470);
    mouse(SDL_MOUSEBUTTONUP, 360, 470);
    frames(2); // a press and a lift between two frames are seen in two frames, as a touch screen reports them
    EXPECT_FALSE(toggle->isOn);
    mouse(SDL_MOUSEBUTTONDOWN, 260, 560); // a quarter along the 400-pixel slider from x 160
    mouse(SDL_MOUSEBUTTONUP, 260, 560);
    frames(1);
    EXPECT_NEAR(slider->value, 0.25f, 0.01f);
}

TEST_F(WindowTest, KeysTiltSwipeAndGoBack) {
    tr::Input& in = app_->input();
    key(SDLK_LEFT, true);
    frames(1);
    EXPECT_LT(in.acceleration().x, -0.5f);
    key(SDLK_LEFT, false);
    key(SDLK_d, true);
    frames(1);
    EXPECT_GT(in.acceleration().x, 0.5f);
    key(SDLK_d, false);
    frames(1);
    EXPECT_EQ(in.acceleration(), glm::vec3(0, 0, -1));

    auto& probe = the<WindowProbe>();
    probe.touches.clear();
    key(SDLK_SPACE, true);
    key(SDLK_SPACE, false);
    float startY = -1, firstMoveY = -1, endY = -1;
    for (int i = 0; i < 8; ++i) {
        frames(1);
        for (int t = 0; t < in.touchCount(); ++t) {
            const tr::Touch& touch = in.touch(t);
            if (touch.phase == tr::TouchPhase::Began) startY = touch.position.y;
            if (touch.phase == tr::TouchPhase::Moved && firstMoveY < 0) firstMoveY = touch.position.y;
            if (touch.phase == tr::TouchPhase::Ended) endY = touch.position.y;
        }
    }
    EXPECT_EQ(probe.touches, "BMME") << "a swipe of one finger over two frames";
    EXPECT_GT(endY - startY, 250) << "upwards";
    // The runner reacts in the first frame the finger moves: a game takes a swipe from 80 pixels or so.
    EXPECT_GE(firstMoveY - startY, 120) << "long enough in its first move";

    bool back = false;
    for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_BACKSPACE}) {
        key(k, true);
        frames(1);
        back = in.getKeyDown(tr::Key::Escape);
        key(k, false);
        frames(1);
        EXPECT_TRUE(back) << SDL_GetKeyName(k);
    }
}

TEST_F(WindowTest, FocusLossPausesARunningGameThroughItsOwnControlAndFlushesThePreferences) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int pauseCalls;    // FocusGame.PauseGame
        int controlClicks; // the pause button's other binding
    };
    const std::vector<Case> cases = {
        {"the pause control is up: it is clicked", [] {}, 1, 1},
        {"the HUD does not take input (a countdown): nothing",
         [] { app_->world().find("HUD")->get<tr::CanvasGroup>()->interactable = false; }, 0, 0},
        {"no pause control, a run going: the operation is called",
         [] { app_->world().find("HUD/Pause")->setActive(false); }, 1, 0},
        {"no pause control, the runner dead: nothing",
         [] {
             app_->world().find("HUD/Pause")->setActive(false);
             the<FocusGame>().isPlayerDead = true;
         },
         0, 0},
        {"no pause control, game time frozen already: nothing",
         [] {
             app_->world().find("HUD/Pause")->setActive(false);
             app_->world().time.timeScale = 0;
         },
         0, 0},
        {"no pause control, no HUD: nothing", [] { app_->world().find("HUD")->setActive(false); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        tr::Prefs::current().setInt("focus_test", 7);
        focusLost();
        host_->pumpEvents();
        EXPECT_EQ(the<FocusGame>().pauseCalls, c.pauseCalls);
        EXPECT_EQ(the<WindowProbe>().pauses, c.controlClicks);
        // Durable before any frame end: another connection reads it (a second store on the file is refused).
        EXPECT_EQ(storedInt((*dir_ / "prefs.sqlite").string(), "focus_test"), 7);
        tr::Prefs::current().deleteKey("focus_test");
        tr::Prefs::current().flush();
    }
}

TEST_F(WindowTest, AdsAreLabelledPlaceholdersThatCloseAndComplete) {
    tr::AdsSdk& sdk = tr::ads();
    const tr::BannerHandle banner = sdk.createBanner();
    sdk.showBanner(3, banner);
    frames(1);
    Pixmap p = shot("banner");
    const Region strip{0, 1180, 720, 1275};
    EXPECT_GT(count(p, strip, [](int r, int g, int b) { return r > 200 && g > 160 && b < 90; }),
              area(strip) / 2);
    EXPECT_GT(count(p, strip, [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; }), 300)
        << "its label";

    sdk.showInterstitial(2);
    frames(1);
    p = shot("interstitial_opening");
    EXPECT_EQ(count(p, {610, 20, 700, 110}, red), 0) << "no close control in its first 2 s";
    frames(int(tr::AdsSdk::kCloseControlSeconds * 60) + 1);
    p = shot("interstitial");
    EXPECT_EQ(count(p, {0, 0, 720, 1280}, red), count(p, {610, 20, 700, 110}, red)) << "the game is hidden";
    EXPECT_GT(count(p, {610, 20, 700, 110}, red), 4000) << "the close control";
    mouse(SDL_MOUSEBUTTONDOWN, 360, 640); // a tap beside the close control is taken, and closes nothing
    mouse(SDL_MOUSEBUTTONUP, 360, 640);
    frames(1);
    EXPECT_TRUE(sdk.currentOverlay().interstitial.has_value());
    EXPECT_EQ(the<WindowProbe>().touches.find('B'), std::string::npos) << "no touch reached the game";
    mouse(SDL_MOUSEBUTTONDOWN, 655, 1235);
    mouse(SDL_MOUSEBUTTONUP, 655, 1235);
    frames(2);
    EXPECT_FALSE(sdk.currentOverlay().interstitial.has_value());

    int completed = 0, closed = 0;
    sdk.addListener(tr::AdEvent::RewardedCompleted, [&] { ++completed; });
    sdk.addListener(tr::AdEvent::RewardedClosed, [&] { ++closed; });
    sdk.setRewardedAvailable(true);
    sdk.showRewardedVideo(1);
    frames(int(4.8 * 60));
    EXPECT_EQ(completed, 0) << "still counting down";
    EXPECT_TRUE(sdk.currentOverlay().rewarded.has_value());
    frames(int(0.4 * 60));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(sdk.currentOverlay().rewarded.has_value());
}

TEST_F(WindowTest, AScenarioScriptDrivesTheWindow) {
    const std::string png = (*dir_ / "scripted.png").string();
    tr::scenario::Script script;
    std::string e;
    ASSERT_TRUE(tr::scenario::parseScript("press WindowProbe.Clicked\n"
                                          "advance 0.5\n"
                                          "expect WindowProbe.clicks == 1\n"
                                          "swipe up\n"
                                          "screenshot " +
                                              png + "\n",
                                          script, e))
        << e;
    std::ostringstream out;
    tr::scenario::Driver driver(*host_, out, 60);
    EXPECT_EQ(driver.run(script), 0) << out.str();
    Pixmap p;
    ASSERT_TRUE(tr::sdl::loadPng(png, p, e)) << e;
    EXPECT_GT(count(p, {260, 820, 460, 1180}, red), 1500);
}

TEST_F(WindowTest, ARightClickSavesTheScreenAtSixTimesTheWindowsSize) {
    const Pixmap window = shot("before_the_big_one");
    auto* shots = app_->world().createObject("Shots")->add<TakingScreenShots>();
    shots->screenshotFolder = (*dir_ / "big").string();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.state = SDL_PRESSED;
    e.button.x = 360;
    e.button.y = 100;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    tr::LogCapture log;
    frames(2);
    EXPECT_EQ(shots->current, 1);
    EXPECT_FALSE(log.contains("the largest size this GL allows")) << "this GL takes 4320 x 7680";

    Pixmap big;
    std::string error;
    ASSERT_TRUE(tr::sdl::loadPng((*dir_ / "big" / "level ScreenShot0.png").string(), big, error)) << error;
    ASSERT_EQ(big.width, 6 * 720);
    ASSERT_EQ(big.height, 6 * 1280);
    // The same frame, drawn finer: the runner, the coins and the HUD's white where the window has them, in
    // 36 times as many pixels.
    const auto scaled = [](Region r) { return Region{r.x0 * 6, r.y0 * 6, r.x1 * 6, r.y1 * 6}; };
    for (const auto& [region, match] : std::vector<std::pair<Region, std::function<bool(int, int, int)>>>{
             {{260, 820, 460, 1180}, red}, {{250, 500, 470, 900}, gold}, {{100, 50, 500, 150}, white}}) {
        const int small = count(window, region, match);
        ASSERT_GT(small, 100);
        EXPECT_NEAR(count(big, scaled(region), match) / 36.0, small, small * 0.25);
    }
    // Block by block, the big picture averages to the window's (edges and text differ a little).
    double difference = 0;
    int samples = 0;
    for (int y = 0; y < 1280; y += 16)
        for (int x = 0; x < 720; x += 16) {
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int by = 0; by < 6; ++by)
                    for (int bx = 0; bx < 6; ++bx)
                        sum += big.rgba[((static_cast<size_t>(y) * 6 + by) * big.width + x * 6 + bx) * 4 +
                                        channel];
                difference += std::abs(
                    sum / 36.0 - window.rgba[(static_cast<size_t>(y) * window.width + x) * 4 + channel]);
            }
            ++samples;
        }
    EXPECT_LT(difference / (samples * 3), 12.0);
}

TEST_F(WindowTest, AScreenshotLargerThanAllowedFallsBackToTheLargestOfTheWindowsShapeAndSaysSoOnce) {
    host_->scaledCapture().capSidesAt(2000);
    tr::LogCapture log;
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back((*dir_ / ("capped" + std::to_string(i) + ".png")).string());
        EXPECT_TRUE(tr::device().captureScreen(files.back(), 6));
    }
    host_->scaledCapture().capSidesAt(0);
    for (const std::string& file : files) {
        Pixmap p;
        std::string e;
        ASSERT_TRUE(tr::sdl::loadPng(file, p, e)) << e;
        EXPECT_EQ(p.width, 1125);
        EXPECT_EQ(p.height, 2000);
        EXPECT_GT(count(p, {406, 1281, 718, 1843}, red), 1500 * 2) << "the runner where the window has it";
    }
    const auto& lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const tr::LogLine& l) {
                                return l.level == tr::LogLevel::Warning &&
                                       l.text ==
                                           "Screenshots are saved at 1125 x 2000, the largest size allowed "
                                           "here, instead of 6 times the window's 720 x 1280.";
                            }),
              1);
}

TEST_F(WindowTest, TheSoundDeviceOpensBesideTheGameAndPlaysTheGeneratedClips) {
    auto* deferred = dynamic_cast<tr::DeferredAudioBackend*>(&tr::audioBackend());
    ASSERT_NE(deferred, nullptr) << "sound goes through the deferred backend";
    for (int i = 0; i < 300 && deferred->state() == tr::DeferredAudioBackend::State::Opening; ++i)
        frames(1);
    EXPECT_EQ(deferred->state(), tr::DeferredAudioBackend::State::Open);
    // The clip list of the game's own assets is what the generator wrote.
    tr::AudioClips clips;
    std::string e;
    ASSERT_TRUE(clips.ensureLoaded(TILT_SOURCE_DIR "/assets", e)) << e;
    for (const char* name : {"menu_music", "gameplay_music", "button_click", "coin_pickup", "object_pickup",
                             "death", "jump", "slide", "water_fall", "fall_scream", "tick"}) {
        const tr::AudioClip* clip = clips.find(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_TRUE(std::filesystem::exists(clip->path)) << clip->path;
        deferred->playOneShot(99, *clip, 1, false); // returns at once whatever the device does
    }
    deferred->stop(99);
}

TEST_F(WindowTest, ClosingTheWindowAsksTheApplicationToQuit) {
    ASSERT_FALSE(tr::device().quitRequested());
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_EQ(host_->play(), 0) << "the loop ends";
    EXPECT_TRUE(host_->closed());
    EXPECT_TRUE(tr::device().quitRequested());
}

} // namespace
