// The animator: parameters, clips that move children and bring them back, playback speed, pause, and
// controller data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/services/animation.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// The rest height is not zero, so a model put back at the origin instead of at its own rest
// position fails the checks.
constexpr float restModelY = 0.5f;
// Peak of the Jump offset in the runner_test data. At mid-clip the arc is 1, so the model stands
// at 0.5 + 1.6 = 2.1. The expected heights are computed from this constant, so it must agree with
// that data.
constexpr float lift = 1.6f;

// Each test builds runners in one World and steps it by hand, so how far a clip has run follows
// from the number of frames since its parameter was set. The child pointers are shared by the
// runners of a test: a makeRunner call points them at the newest runner's children, and modelY()
// follows.
class AnimationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log::setEcho(false);
        // Controllers are kept outside the World, so a fresh fixture alone would not drop what an
        // earlier test loaded.
        clearAnimControllers();
    }
    void TearDown() override { log::setEcho(true); }

    // A runner with the children its controller moves; `withHead` false leaves one of them out.
    Animator* makeRunner(const std::string& controller, bool withHead = true) {
        GameObject* runner = world.createObject("Runner");
        // The runner stays inactive while it is built, so the animator first becomes active with
        // its children at their rest positions and its controller name set.
        runner->setActive(false);
        model = world.createObject("Model", runner);
        model->setLocalPosition({0.25f, restModelY, 0});
        body = world.createObject("Body", runner);
        // Head hangs under Model, not under the runner, which gives it the path "Model/Head" that
        // the controller's tracks use.
        head = withHead ? world.createObject("Head", model) : nullptr;
        if (head) head->setLocalPosition({0, 1, 0});
        auto* a = runner->add<Animator>();
        a->controller = controller;
        runner->setActive(true);
        // This frame runs before the caller sets any parameter, so it adds nothing to clip time:
        // the first frame after a setBool is frame 1 of the clip.
        world.frame(step);
        return a;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.frame(step);
    }
    // Includes the rest height, so checks on an offset subtract restModelY first.
    float modelY() const { return model->localPosition().y; }

    // Six steps fill the 0.6 s Jump clip, so at speed 1 it stands at k/6 after k frames.
    static constexpr double step = 0.1;
    World world{TILT_SOURCE_DIR "/tests/data"};
    // These point into the world and are null until makeRunner runs. Head stays null for a runner
    // made without one.
    GameObject* model = nullptr;
    GameObject* body = nullptr;
    GameObject* head = nullptr;
};

// An animator whose controller cannot be found loses its clips but not its parameters: setters,
// getters and trigger counts go on working, and the model stays at rest.
TEST_F(AnimationTest, ParametersWorkWithoutAController) {
    LogCapture log;
    Animator* a = makeRunner("no_such_controller");
    Animator* b = makeRunner("no_such_controller");
    EXPECT_TRUE(log.contains("no controller file"));
    EXPECT_TRUE(log.contains("its parameters work"));
    size_t warnings = 0;
    for (auto& l : log.lines())
        warnings += l.level == LogLevel::Warning;
    EXPECT_EQ(warnings, 1u) << "a missing controller is reported once, not per animator";

    a->setBool("Jump", true);
    a->setBool("Slide", true);
    a->setBool("Slide", false);
    // The count goes 1, 2, stays 2 over the reset, then reaches 3.
    a->setTrigger("Die");
    a->setTrigger("Die");
    a->resetTrigger("Die");
    a->setTrigger("Die");
    frames(3);
    EXPECT_TRUE(a->getBool("Jump"));
    EXPECT_FALSE(a->getBool("Slide"));
    EXPECT_FALSE(a->getBool("Never"));
    EXPECT_EQ(a->triggerCount("Die"), 3) << "resetting withdraws a pending firing, not the count";
    EXPECT_EQ(a->triggerCount("Jump"), 0);
    EXPECT_FALSE(b->getBool("Jump")) << "parameters belong to one animator";
    EXPECT_FLOAT_EQ(modelY(), restModelY);
}

// animatorMember finds a name among the component's fields and its parameters. A parameter becomes
// a member once it is set or once the controller declares it, so "Jump" is found in the fourth
// case and absent in the last.
TEST_F(AnimationTest, TheDriverReadsFieldsAndParameters) {
    struct Case {
        const char* controller;
        std::function<void(Animator&)> act;
        const char* member;
        // The value as text: strings keep their quotes, and a trigger prints its count.
        std::optional<std::string> printed; // nothing: not a member
    };
    const std::vector<Case> cases = {
        {"", [](Animator& a) { a.speed = 1.1f; }, "speed", "1.1"},
        {"runner_test", [](Animator&) {}, "controller", "\"runner_test\""},
        {"", [](Animator& a) { a.avatar = "girl"; }, "avatar", "\"girl\""},
        {"", [](Animator& a) { a.setBool("Jump", true); }, "Jump", "true"},
        {"", [](Animator& a) { a.setBool("Die", true); }, "Die", "true"},
        {"",
         [](Animator& a) {
             // One name used as a bool and as a trigger prints the trigger's count, here 2, not
             // "true".
             a.setBool("Die", true);
             a.setTrigger("Die");
             a.setTrigger("Die");
         },
         "Die", "2"},
        {"runner_test", [](Animator&) {}, "Die", "0"},     // declared a trigger by its clip
        {"runner_test", [](Animator&) {}, "Yes", "false"}, // declared a bool by the file
        {"runner_test", [](Animator&) {}, "Wings", std::nullopt},
        {"", [](Animator&) {}, "Jump", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.controller) + " " + c.member);
        Animator* a = makeRunner(c.controller);
        c.act(*a);
        // No frame runs between the action and this read, so a change must be visible at once.
        auto v = animatorMember(*a, c.member);
        // Once this holds, a value in v means there is one in c.printed, so the dereference below
        // is valid.
        ASSERT_EQ(v.has_value(), c.printed.has_value());
        if (v) {
            EXPECT_EQ(v->toString(), *c.printed);
        }
    }
}

TEST_F(AnimationTest, AJumpLiftsTheModelAndTheBodyAndReturnsThemToRest) {
    Animator* a = makeRunner("runner_test");
    a->setBool("Jump", true);
    // The frame that sets the parameter already shows the clip one frame in: a swipe's jump is seen at once.
    for (int k = 1; k <= 5; ++k) {
        world.frame(step);
        EXPECT_TRUE(a->isPlaying("Jump")) << "frame " << k;
        // Half a sine wave over six frames: k = 1 gives 1.6 * sin(30 degrees) = 0.8, k = 3 the
        // full 1.6, and k = 5 gives 0.8 again.
        const float expected = lift * std::sin(std::numbers::pi_v<float> * static_cast<float>(k) / 6.0f);
        EXPECT_NEAR(modelY() - restModelY, expected, 1e-4) << "frame " << k;
        // The body rests at height 0, so its height is the offset itself.
        EXPECT_NEAR(body->localPosition().y, expected, 1e-4) << "frame " << k;
    }
    EXPECT_FLOAT_EQ(model->localPosition().x, 0.25f) << "only the offset's axis moves";
    // The sixth frame brings the clip to 0.6 s, and it ends within that frame, not in the one
    // after.
    world.frame(step);
    EXPECT_FALSE(a->isPlaying("Jump"));
    // In float, sin(pi) is not quite 0, so exact equality needs the stored rest pose, not the
    // arc's last value.
    EXPECT_EQ(model->localPosition(), glm::vec3(0.25f, restModelY, 0)) << "back at rest exactly";
    EXPECT_EQ(body->localPosition(), glm::vec3(0));
}

TEST_F(AnimationTest, SpeedScalesClipTime) {
    struct Case {
        float speed;
        int framesRunning; // the 0.6 s clip is still running after this many 0.1 s frames, the first included
    };
    // The clip ends in the frame where speed * 0.1 * frames reaches 0.6. At speed 2, two frames
    // give 0.4 and the third ends it; at 0.5, eleven give 0.55 and the twelfth ends it.
    const std::vector<Case> cases = {{1, 5}, {2, 2}, {0.5f, 11}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Animator* a = makeRunner("runner_test");
        a->speed = c.speed;
        a->setBool("Jump", true);
        frames(c.framesRunning);
        EXPECT_TRUE(a->isPlaying("Jump"));
        // The share of the clip that has run: at speed 2 after two frames, 0.4 / 0.6 = 2/3, which
        // puts the model 1.39 above rest.
        const float t = c.speed * static_cast<float>(step) * static_cast<float>(c.framesRunning) / 0.6f;
        EXPECT_NEAR(modelY() - restModelY, lift * std::sin(std::numbers::pi_v<float> * t), 1e-4);
        world.frame(step);
        EXPECT_FALSE(a->isPlaying("Jump"));
        EXPECT_FLOAT_EQ(modelY(), restModelY);
    }
}

TEST_F(AnimationTest, PauseFreezesClips) {
    struct Case {
        const char* name;
        std::function<void(World&, Animator&)> freeze;
        // Has to undo freeze completely. The cases share one world, so a time scale left at 0
        // would also hold the next case's runner still.
        std::function<void(World&, Animator&)> thaw;
    };
    const std::vector<Case> cases = {
        {"game-time scale 0", [](World& w, Animator&) { w.time.timeScale = 0; },
         [](World& w, Animator&) { w.time.timeScale = 1; }},
        {"speed 0", [](World&, Animator& a) { a.speed = 0; }, [](World&, Animator& a) { a.speed = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Animator* a = makeRunner("runner_test");
        a->setBool("Jump", true);
        frames(2); // t = 2/6
        const float frozen = modelY();
        EXPECT_GT(frozen, restModelY);
        c.freeze(world, *a);
        // Twenty frames are 2 s, over three times the clip's length, so a clip that kept running
        // would have ended long before.
        frames(20);
        EXPECT_FLOAT_EQ(modelY(), frozen);
        EXPECT_TRUE(a->isPlaying("Jump"));
        c.thaw(world, *a);
        // The clip goes on from 2/6 as if no time had passed: three frames bring it to 5/6 and the
        // fourth ends it.
        frames(3);
        EXPECT_TRUE(a->isPlaying("Jump"));
        world.frame(step);
        EXPECT_FALSE(a->isPlaying("Jump"));
        EXPECT_FLOAT_EQ(modelY(), restModelY);
    }
}

// A bool clip starts on the change from false to true, not on the value. The change must be noted
// when setBool is called: comparing values once per frame would miss the short press at the end of
// this test.
TEST_F(AnimationTest, ABoolStartsItsClipWhenItBecomesTrue) {
    Animator* a = makeRunner("runner_test");
    a->setBool("Jump", true);
    world.frame(step);
    // With the frame before, the clip is at 4/6 and the model 1.39 above rest.
    frames(3);
    const float before = modelY();
    a->setBool("Jump", false);
    a->setBool("Jump", true); // rises again while running: no restart
    // The clip moves on to 5/6, where the offset is down to 0.8.
    world.frame(step);
    EXPECT_LT(modelY(), before) << "past the peak, still the first jump";
    // The first of these frames reaches 6/6. A clip restarted by the second rise would be at 3/6
    // after both and still playing.
    frames(2);
    EXPECT_FALSE(a->isPlaying("Jump"));
    frames(5);
    EXPECT_FALSE(a->isPlaying("Jump")) << "staying true does not start it again";
    // Lowering the bool first makes the next call a new rise, and with no clip running it starts
    // one.
    a->setBool("Jump", false);
    a->setBool("Jump", true);
    world.frame(step);
    EXPECT_TRUE(a->isPlaying("Jump"));

    // Raised and lowered between two frames, a short press still jumps.
    Animator* b = makeRunner("runner_test");
    b->setBool("Jump", true);
    b->setBool("Jump", false);
    world.frame(step);
    EXPECT_TRUE(b->isPlaying("Jump"));
}

// A firing restarts a running clip, which a bool's rise does not. Firings made between two frames
// start the clip once together, but each adds to the count.
TEST_F(AnimationTest, EachTriggerFiringStartsItsClip) {
    Animator* a = makeRunner("runner_test");
    a->setTrigger("Die");
    frames(5);
    // Die lasts 1 s and moves the head's z evenly to -1, so each frame adds -0.1 and five give
    // -0.5.
    EXPECT_NEAR(head->localPosition().z, -0.5f, 1e-4);
    a->setTrigger("Die");
    a->setTrigger("Die");
    world.frame(step);
    EXPECT_NEAR(head->localPosition().z, -0.1f, 1e-5) << "restarted from the beginning, once";
    // Counted from the restart, the clip is at 9/10 after these frames. The first run would have
    // ended during them.
    frames(8);
    EXPECT_TRUE(a->isPlaying("Die"));
    world.frame(step);
    EXPECT_FALSE(a->isPlaying("Die"));
    EXPECT_EQ(a->triggerCount("Die"), 3);

    a->setTrigger("Die");
    a->resetTrigger("Die");
    world.frame(step);
    EXPECT_FALSE(a->isPlaying("Die")) << "a withdrawn firing starts nothing";
    EXPECT_EQ(head->localPosition(), glm::vec3(0, 1, 0));
}

TEST_F(AnimationTest, ClipsOnOneChildAddUpAndAllEndAtRest) {
    Animator* a = makeRunner("runner_test");
    a->setBool("Slide", true);
    world.frame(step);
    // Slide applies its whole offset from its first frame, with no ramp: 0.5 - 0.6 = -0.1.
    EXPECT_NEAR(modelY(), restModelY - 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(model->transform.localScale.y, 0.5f);
    EXPECT_FLOAT_EQ(model->transform.localScale.x, 1.0f);
    frames(2);
    a->setBool("Jump", true);
    frames(3); // slide at t = 6/6 ends now; jump at t = 3/6, its peak
    EXPECT_FALSE(a->isPlaying("Slide"));
    // Jump began while the slide held the model at -0.1. Measured from there the peak would be
    // 1.5; measured from the rest pose it is 2.1.
    EXPECT_NEAR(modelY(), restModelY + lift, 1e-4) << "the rest pose survives the overlap";
    EXPECT_FLOAT_EQ(model->transform.localScale.y, 1.0f);
    a->setBool("Slide", false);
    a->setBool("Slide", true);
    world.frame(step);
    // Both clips count from the rest pose: 0.5 + 1.39 for Jump at 4/6, less 0.6 for the new slide,
    // gives 1.29.
    EXPECT_NEAR(modelY(), restModelY + lift * std::sin(std::numbers::pi_v<float> * 4 / 6) - 0.6f, 1e-4);
    frames(10);
    EXPECT_EQ(model->localPosition(), glm::vec3(0.25f, restModelY, 0));
    EXPECT_EQ(model->transform.localScale, glm::vec3(1));
}

TEST_F(AnimationTest, HidingEndsClipsAndPutsChildrenBack) {
    Animator* a = makeRunner("runner_test");
    a->setBool("Jump", true);
    a->setTrigger("Die");
    frames(3);
    GameObject& runner = a->gameObject();
    // The children must be back when this call returns, because no frame runs before the checks.
    runner.setActive(false);
    EXPECT_EQ(model->localPosition(), glm::vec3(0.25f, restModelY, 0));
    EXPECT_EQ(body->localPosition(), glm::vec3(0));
    EXPECT_EQ(head->localPosition(), glm::vec3(0, 1, 0));
    a->setBool("Jump", false);
    a->setBool("Slide", true); // while hidden: remembered, but starts nothing
    runner.setActive(true);
    frames(2);
    EXPECT_FALSE(a->isPlaying("Jump"));
    // Slide is true when the runner is shown again, but a value that was already true is no new
    // rise.
    EXPECT_FALSE(a->isPlaying("Slide"));
    EXPECT_TRUE(a->getBool("Slide"));
    EXPECT_EQ(a->triggerCount("Die"), 1) << "parameters survive hiding";
}

// A changed controller name takes effect in the next frame, which ends the old clips and restores
// the children. From then on the new controller's parameters start its clips; here "Yes" starts
// the clip "Nod", so clip and parameter names need not match.
TEST_F(AnimationTest, AnotherControllerEndsTheRunningClips) {
    Animator* a = makeRunner("runner_test");
    a->setBool("Jump", true);
    frames(3);
    a->controller = "no_tracks_test";
    world.frame(step);
    EXPECT_FALSE(a->isPlaying("Jump"));
    EXPECT_FLOAT_EQ(modelY(), restModelY);
    a->setBool("Yes", true);
    world.frame(step);
    EXPECT_TRUE(a->isPlaying("Nod"));
}

// A track whose child is absent is reported and passed over. It stops neither its own clip nor
// another clip on the same runner.
TEST_F(AnimationTest, AMissingChildIsNamed) {
    LogCapture log;
    Animator* a = makeRunner("runner_test", false);
    a->setTrigger("Die");
    a->setBool("Jump", true);
    frames(2);
    EXPECT_TRUE(log.contains("moves child \"Model/Head\", which it does not have"));
    EXPECT_TRUE(a->isPlaying("Die")) << "the clip still runs for the children it has";
    EXPECT_GT(modelY(), restModelY);
}

// A refusal names the file first, then the clip or parameter, then the track counted from 0. A
// parameter's kind is fixed by the "parameters" block or by the first clip that listens to it, and
// a clip using it as the other kind is refused.
TEST_F(AnimationTest, BadControllerDataIsRefusedWithItsPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"{", "not valid JSON"},
        {R"([])", "expected an object"},
        {R"({"clips": {}, "states": {}})", "unknown key \"states\""},
        {R"({"parameters": {"Jump": "float"}, "clips": {}})",
         "parameter \"Jump\" must be \"bool\" or \"trigger\""},
        {R"({})", "\"clips\" must map"},
        {R"({"clips": {"Jump": {"seconds": 1}}})", "clip \"Jump\": needs exactly one of"},
        {R"({"clips": {"Jump": {"bool": "J", "trigger": "J", "seconds": 1}}})", "needs exactly one of"},
        {R"({"clips": {"Jump": {"bool": "", "seconds": 1}}})", "\"bool\" must name a parameter"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 0}}})",
         "clip \"Jump\": \"seconds\" must be a number above 0"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": {}}}})", "\"tracks\" must be a list"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": [{"offset": [0, 1, 0]}]}}})",
         "clip \"Jump\": track 0: \"child\" must name a child object"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": [{"child": "M"}, {"child": "B", "offset": [0, 1]}]}}})",
         "track 1: \"offset\" must be [x, y, z]"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": [{"child": "M", "curve": "bounce"}]}}})",
         "\"curve\" must be one of arc, hold, linear, triangle"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": [{"child": "M", "scaleY": -1}]}}})",
         "\"scaleY\" must be a number above 0"},
        {R"({"clips": {"Jump": {"bool": "J", "seconds": 1, "tracks": [{"child": "M", "rotate": 1}]}}})",
         "track 0: unknown key \"rotate\""},
        {R"({"clips": {"A": {"bool": "Die", "seconds": 1}, "B": {"trigger": "Die", "seconds": 1}}})",
         "clip \"B\" listens to \"Die\" as a trigger, but it is a bool"},
        {R"({"parameters": {"Die": "trigger"}, "clips": {"A": {"bool": "Die", "seconds": 1}}})",
         "clip \"A\" listens to \"Die\" as a bool, but it is a trigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AnimController out;
        out.name = "untouched";
        std::string error;
        EXPECT_FALSE(parseAnimController(c.text, "animations/bad.json", out, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A search that may start only at position 0 succeeds only if the text begins with the
        // path.
        EXPECT_EQ(error.rfind("animations/bad.json", 0), 0u) << "the message starts with the file";
        EXPECT_EQ(out.name, "untouched") << "a refused controller leaves nothing behind";
    }
}

// A curve turns the share of the clip that has run, 0 to 1, into the share of the offset applied.
// Hold and Linear finish at 1, so a child moved by them returns to rest because the clip ends, not
// because of the curve.
TEST_F(AnimationTest, CurvesStartAndEndWhereTheySay) {
    struct Case {
        AnimCurve curve;
        float at0, atHalf, at1;
    };
    const std::vector<Case> cases = {
        {AnimCurve::Arc, 0, 1, 0},
        {AnimCurve::Hold, 1, 1, 1},
        {AnimCurve::Linear, 0, 0.5f, 1},
        {AnimCurve::Triangle, 0, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(curveAt(c.curve, 0), c.at0, 1e-6);
        EXPECT_NEAR(curveAt(c.curve, 0.5f), c.atHalf, 1e-6);
        EXPECT_NEAR(curveAt(c.curve, 1), c.at1, 1e-6);
    }
    // A quarter of the way in, Triangle gives 0.5 where Arc gives sin(45 degrees) = 0.71. The
    // three points in the table are the same for both.
    EXPECT_NEAR(curveAt(AnimCurve::Triangle, 0.25f), 0.5f, 1e-6);
}

} // namespace
} // namespace tr
