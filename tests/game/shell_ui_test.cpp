// Timed hiding of dialogues, the one-shot self-hiding object and the developer screenshot tool.
#include <gtest/gtest.h>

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
        tr::device().setCaptureHook([this](const std::string& path) {
            captured.push_back(path);
            if (failCaptures) return false;
            std::ofstream(path) << "png";
            return true;
        });
        shots = object("Shots")->add<TakingScreenShots>();
    }
    void TearDown() override {
        tr::device().setCaptureHook({});
        fs::remove_all(folder);
        ShellUiTest::TearDown();
    }
    std::vector<std::string> debugLines(const tr::LogCapture& log) const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == tr::LogLevel::Debug) out.push_back(line.text);
        return out;
    }

    fs::path folder;
    std::vector<std::string> captured;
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

TEST_F(ShellScreenshotTest, WithoutAFolderOrAWorkingCaptureNothingIsCounted) {
    struct Case {
        const char* name;
        bool setFolder;
        bool fail;
        size_t captures;
        const char* warning;
    };
    const Case cases[] = {
        {"no folder", false, true, 0, "no screenshot folder is set"},
        {"capture fails", true, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured.clear();
        failCaptures = c.fail;
        shots->screenshotFolder = c.setFolder ? folder.string() : "";
        shots->current = 0;
        tr::LogCapture log;
        rightClick();
        EXPECT_EQ(captured.size(), c.captures);
        EXPECT_EQ(shots->current, 0);
        EXPECT_TRUE(debugLines(log).empty());
        if (*c.warning) {
            EXPECT_TRUE(hasLine(log, tr::LogLevel::Warning, c.warning));
        }
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "a file was written";
    }
}

} // namespace
