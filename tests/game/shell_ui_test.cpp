// Timed hiding of dialogues, the one-shot self-hiding object and the developer screenshot tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/shell/AutoDisableDialogue.h"
#include "game/shell/AutoSetActive.h"
#include "game/shell/TakingScreenShots.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

class ShellUiTest : public ShellFixture {
  protected:
    // A shown notice that hides `dialogue` (its own object unless told otherwise) after `seconds` of real
    // time. Its fields are set while it is hidden, as a scene load sets them before the first showing.
    AutoDisableDialogue* notice(float seconds, tr::GameObject* dialogue) {
        tr::GameObject* o = object("Notice", nullptr, false);
        auto* c = o->add<AutoDisableDialogue>();
        c->timeToDisable = seconds;
        c->DialogueToDisable = dialogue ? dialogue : o;
        o->setActive(true);
        return c;
    }
    void rightClick() {
        input.feedMouseButton(tr::kMouseRight, true);
        frame();
        input.feedMouseButton(tr::kMouseRight, false);
        frame();
    }
};

TEST_F(ShellUiTest, DialogueHidesAfterItsRealSecondsWhateverTheTimeScale) {
    // Frames of 0.25 s are exact in binary, so the 12th frame ends exactly 3 real seconds after the showing.
    for (float scale : {0.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE("time scale " + std::to_string(scale));
        world->time.timeScale = scale;
        AutoDisableDialogue* c = notice(3.0f, nullptr);
        tr::GameObject& o = c->gameObject();
        frames(11, 0.25);
        EXPECT_TRUE(o.activeSelf()) << "hidden before 3 real seconds";
        frame(0.25);
        EXPECT_FALSE(o.activeSelf()) << "still shown after 3 real seconds";
        world->destroy(&o);
        frame(0.25);
    }
}

TEST_F(ShellUiTest, DialogueWaitStartsAnewAtEachShowingAndDiesWithTheHiding) {
    world->time.timeScale = 0;
    tr::GameObject* panel = object("Panel");
    AutoDisableDialogue* c = notice(3.0f, panel);
    tr::GameObject& holder = c->gameObject();
    frames(8, 0.25); // 2 s
    holder.setActive(false);
    frames(2, 0.25); // the first wait would have ended at 3 s
    holder.setActive(true);
    frames(2, 0.25);
    EXPECT_TRUE(panel->activeSelf()) << "the cancelled wait still hid the panel";
    frames(9, 0.25); // 2.75 s into the second wait
    EXPECT_TRUE(panel->activeSelf());
    frame(0.25);
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(ShellUiTest, DialogueWithNothingToHideJustWaits) {
    tr::LogCapture log;
    tr::GameObject* bystander = object("Bystander");
    tr::GameObject* gone = object("Gone");
    AutoDisableDialogue* c = notice(1.0f, gone);
    world->destroy(gone); // a reference that is gone reads as empty
    frames(8, 0.25);
    EXPECT_TRUE(c->gameObject().activeSelf());
    EXPECT_TRUE(bystander->activeSelf());
    EXPECT_FALSE(hasLine(log, tr::LogLevel::Warning, "")) << "a wait with nothing to hide warned";
}

TEST_F(ShellUiTest, AutoSetActiveHidesOnceAfterOneGameSecond) {
    tr::GameObject* o = object("Flash");
    o->add<AutoSetActive>();
    world->time.timeScale = 0;
    frames(10, 0.25);
    EXPECT_TRUE(o->activeSelf()) << "a paused game still counted the second";
    world->time.timeScale = 1;
    frames(3, 0.25);
    EXPECT_TRUE(o->activeSelf());
    frames(2, 0.25);
    EXPECT_FALSE(o->activeSelf());
    o->setActive(true);
    frames(20, 0.25);
    EXPECT_TRUE(o->activeSelf()) << "shown again after its one hiding, it was hidden again";
}

class ShellScreenshotTest : public ShellUiTest {
  protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        folder = fs::temp_directory_path() / ("tiltrun-shots-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        installHook();
        shots = object("Shots")->add<TakingScreenShots>();
    }
    void TearDown() override {
        tr::device().setCaptureHook({});
        fs::remove_all(folder);
        ShellUiTest::TearDown();
    }
    // A stand-in for the window's capture: records the file and the scale asked for, writes a file.
    void installHook() {
        tr::device().setCaptureHook([this](const std::string& path, int scale) {
            captured.push_back(path);
            scales.push_back(scale);
            if (failCaptures) return false;
            std::ofstream(path) << "png";
            return true;
        });
    }
    std::vector<std::string> debugLines(const tr::LogCapture& log) const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == tr::LogLevel::Debug) out.push_back(line.text);
        return out;
    }

    fs::path folder;
    std::vector<std::string> captured;
    std::vector<int> scales;
    bool failCaptures = false;
    TakingScreenShots* shots = nullptr;
};

TEST_F(ShellScreenshotTest, ThreeRightClicksWriteThreeNumberedFiles) {
    shots->screenshotFolder = (folder / "sub").string(); // a folder that does not exist yet is made
    tr::LogCapture log;
    for (int i = 0; i < 3; ++i)
        rightClick();
    ASSERT_EQ(captured.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const fs::path expected = folder / "sub" / ("level ScreenShot" + std::to_string(i) + ".png");
        EXPECT_EQ(captured[i], expected.string());
        EXPECT_TRUE(fs::exists(expected));
    }
    EXPECT_EQ(scales, (std::vector<int>{6, 6, 6})) << "six times the screen's size";
    EXPECT_EQ(shots->current, 3);
    EXPECT_EQ(debugLines(log), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ShellScreenshotTest, OnlyARightButtonGoingDownTakesAShot) {
    shots->screenshotFolder = folder.string();
    input.feedMouseButton(tr::kMouseLeft, true);
    frames(2);
    input.feedMouseButton(tr::kMouseRight, true);
    frames(5); // held: one shot, not one a frame
    EXPECT_EQ(captured.size(), 1u);
    EXPECT_EQ(shots->current, 1);
}

TEST_F(ShellScreenshotTest, OnlyAFolderProblemLeavesTheCountAlone) {
    struct Case {
        const char* name;
        enum { None, Unmakeable, Fine } folder;
        bool window;     // a capture hook is installed
        bool fail;       // and its captures fail
        size_t captures; // over two clicks
        bool counted;    // both clicks count
        const char* warning;
        long warnings; // lines with that text over two clicks
    };
    const Case cases[] = {
        {"no folder", Case::None, true, false, 0, false, "no screenshot folder is set", 2},
        {"folder cannot be made", Case::Unmakeable, true, false, 0, false,
         "cannot make the screenshot folder", 2},
        {"capture fails", Case::Fine, true, true, 2, true, "failed", 2},
        {"no window", Case::Fine, false, false, 0, true, "counted but not written", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "plain") << "a file where a folder would go";
        const fs::path target = c.folder == Case::Unmakeable ? folder / "plain" / "sub" : folder / "shots";
        world->destroy(&shots->gameObject());
        frame();
        shots = object("Shots")->add<TakingScreenShots>(); // a fresh tool: its one warning not yet given
        shots->screenshotFolder = c.folder == Case::None ? "" : target.string();
        captured.clear();
        failCaptures = c.fail;
        if (c.window) {
            installHook();
        } else {
            tr::device().setCaptureHook({});
        }
        tr::LogCapture log;
        rightClick();
        rightClick();
        EXPECT_EQ(captured.size(), c.captures);
        EXPECT_EQ(shots->current, c.counted ? 2 : 0);
        EXPECT_EQ(debugLines(log),
                  c.counted ? (std::vector<std::string>{"1", "2"}) : std::vector<std::string>{});
        const auto& lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const tr::LogLine& l) {
                                    return l.level == tr::LogLevel::Warning &&
                                           l.text.find(c.warning) != std::string::npos;
                                }),
                  c.warnings);
        if (!c.window) {
            EXPECT_FALSE(fs::exists(target)) << "no folder is made for a screen that is not there";
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_NE(entry.path().extension(), ".png") << "a file was written: " << entry.path();
    }
}

} // namespace
