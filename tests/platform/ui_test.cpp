// UI widgets: clamped values, who may be pressed, bindings, notifications, transitions, hit testing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/scene_data.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"
#include "platform/services/world_bend.h"

namespace tr {
namespace {

// Shared by all UiTarget instances, because scene loading creates them where a test cannot hand in
// its own list. SetUp empties it; tests with several phases clear it in between.
std::vector<std::string> calls;

// What buttons and value controls call in these tests; every call is recorded as "label:Op(args)".
class UiTarget : public Component {
    TR_COMPONENT(UiTarget)
    std::string label = "t";
    // May be left unset; Hide() then only records the call.
    Ref<GameObject> toHide;

    void Clicked() { calls.push_back(label + ":Clicked"); }
    void Other() { calls.push_back(label + ":Other"); }
    void SetFlag(bool on) { calls.push_back(label + ":SetFlag(" + (on ? "true" : "false") + ")"); }
    void SetLevel(float v) { calls.push_back(label + ":SetLevel(" + formatNumber(v) + ")"); }
    void Named(std::string_view s) { calls.push_back(label + ":Named(" + std::string(s) + ")"); }
    // Records first and hides second, so the call is on the list whatever the hiding sets off.
    void Hide() {
        calls.push_back(label + ":Hide");
        if (toHide) toHide->setActive(false);
    }

    // Fields and operations are listed together. The names given here are the ones scene text
    // uses, as keys such as "label" and as calls such as "UiTarget.SetLevel"; an operation missing
    // from this list could not be bound.
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(label));
        v(TR_MEMBER(toHide));
        v(TR_MEMBER(Clicked));
        v(TR_MEMBER(Other));
        v(TR_MEMBER(SetFlag));
        v(TR_MEMBER(SetLevel));
        v(TR_MEMBER(Named));
        v(TR_MEMBER(Hide));
    }
};
// Lets the scene loader create the component from "type": "UiTarget".
TR_REGISTER(UiTarget)

using Strings = std::vector<std::string>;

// Components are built in two ways here: directly with createObject() and add(), or from scene
// text through load(). The second way also covers parsing, "@" references and bindings.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        log::setEcho(false);
    }
    void TearDown() override { log::setEcho(true); }

    // Loads scene text into the world; fails the test on a load error.
    void load(const std::string& text) {
        std::vector<std::unique_ptr<GameObject>> roots;
        std::string error;
        // ASSERT leaves only this helper, not the calling test, so callers still check the
        // pointers they look up afterwards.
        ASSERT_TRUE(SceneLoader(world).loadSceneText(text, "test.json", roots, error)) << error;
        // The loader returns the roots detached. adopt() moves their ownership to the world, with
        // no parent, and from then on find() can reach them.
        for (auto& r : roots)
            world.adopt(std::move(r), nullptr);
    }
    // A path that finds nothing fails the test here and gives null. An object without the
    // component is not reported, so callers that go on to use the pointer check it.
    template <class T> T* at(const char* path) {
        GameObject* o = world.find(path);
        EXPECT_NE(o, nullptr) << path;
        return o ? o->get<T>() : nullptr;
    }
    // Builds in code what the loader builds from a "target" and "call" pair, without stored
    // arguments. The target must outlive the binding's use, as only its address is taken.
    static Binding bind(Component& target, const char* op) {
        Binding b;
        b.target = &target;
        b.op = target.classInfo().op(op);
        return b;
    }
    // Writes through the reflected field and not the C++ member. The name must be a field of the
    // class, since the lookup is dereferenced directly. When error is given it is overwritten on
    // success as well.
    static bool setField(Component& c, const char* field, const Value& v, std::string* error = nullptr) {
        std::string e;
        bool ok = c.classInfo().field(field)->set(c, v, nullptr, e);
        if (error) *error = e;
        return ok;
    }

    World world{TILT_SOURCE_DIR "/tests/data"};
};

TEST_F(UiTest, FillAmountIsClampedOnEveryWritePath) {
    struct Case {
        float written;
        float expected;
    };
    // Both ends, a value inside, and one beyond each end.
    const Case cases[] = {{-1, 0}, {0, 0}, {0.5f, 0.5f}, {1, 1}, {2, 1}};
    Image* img = world.createObject("img")->add<Image>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Each write starts from 0.25, which is no case's expected result, so a write that did
        // nothing could not pass on a leftover value.
        img->setFillAmount(0.25f);
        img->setFillAmount(c.written);
        EXPECT_FLOAT_EQ(img->fillAmount, c.expected) << "setter";

        img->fillAmount = 0.25f;
        ASSERT_TRUE(setField(*img, "fillAmount", Value::of(c.written)));
        EXPECT_FLOAT_EQ(img->fillAmount, c.expected) << "reflection set";
        EXPECT_FLOAT_EQ(static_cast<float>(img->classInfo().field("fillAmount")->get(*img).number()),
                        c.expected);

        // A plain float could not clamp on assignment, so the member is a type with its own
        // operators. Code that assigns it directly therefore keeps the 0 to 1 range.
        img->fillAmount = c.written;
        EXPECT_FLOAT_EQ(img->fillAmount, c.expected) << "assignment";
    }
    img->fillAmount = 0.5f;
    // 0.5 + 0.75 = 1.25, which is brought back to 1.
    img->fillAmount += 0.75f;
    EXPECT_FLOAT_EQ(img->fillAmount, 1.0f) << "compound assignment";

    img->setFillAmount(0.4f);
    // Every ordered comparison with NaN is false, so a simple range test could let it through. The
    // setter has to keep the old value instead.
    img->setFillAmount(std::nanf(""));
    EXPECT_FLOAT_EQ(img->fillAmount, 0.4f) << "NaN is refused";
    std::string error;
    // A value of the wrong type is an error, not a zero: the call fails with a message and 0.4
    // stays.
    EXPECT_FALSE(setField(*img, "fillAmount", Value::of("full"), &error));
    EXPECT_NE(error.find("expected a number"), std::string::npos) << error;
    EXPECT_FLOAT_EQ(img->fillAmount, 0.4f);
}

TEST_F(UiTest, FillAmountFromSceneAndTemplateCopyIsClamped) {
    load(R"({"objects": [{"name": "Bar", "components": [{"type": "Image", "fillAmount": 3.5}]}]})");
    Image* img = at<Image>("Bar");
    ASSERT_NE(img, nullptr);
    EXPECT_FLOAT_EQ(img->fillAmount, 1.0f);
    // Changed after loading, so the copy is shown to take the object's present value and not the
    // one from the scene text.
    img->fillAmount = 0.3f;
    GameObject* copy = world.instantiate(img->gameObject());
    EXPECT_FLOAT_EQ(copy->get<Image>()->fillAmount, 0.3f);
}

TEST_F(UiTest, SliderValueStaysInsideItsRange) {
    Slider* s = world.createObject("s")->add<Slider>();
    s->minValue = 0;
    s->maxValue = 100;
    struct Case {
        float written;
        float expected;
    };
    // The same pattern as for the fill amount, but the limits are the slider's own fields and not
    // fixed numbers.
    const Case cases[] = {{-5, 0}, {0, 0}, {42.5f, 42.5f}, {100, 100}, {150, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        s->setValue(c.written);
        EXPECT_FLOAT_EQ(s->value, c.expected) << "setter";
        // 50 lies inside the range and matches no expected result, so the reflected write has to
        // do the work itself.
        s->value = 50;
        ASSERT_TRUE(setField(*s, "value", Value::of(c.written)));
        EXPECT_FLOAT_EQ(s->value, c.expected) << "reflection set";
    }
    s->setValue(80);
    // Nothing writes the value after the range shrinks, so the limit has to be applied when it is
    // read: 80 is seen as 60, which is (60 - 0) / (60 - 0) = 1 normalized.
    s->maxValue = 60;
    EXPECT_FLOAT_EQ(s->value, 60) << "a narrowed range clamps the value it reads";
    EXPECT_FLOAT_EQ(s->normalizedValue(), 1.0f);

    // Whatever the key order in the file, the range applies to the value.
    load(R"({"objects": [{"name": "Loader", "components": [
        {"type": "Slider", "value": 150, "minValue": 10, "maxValue": 100}]}]})");
    // In the text above, the value of 150 comes before its limits. It must end at the file's
    // maximum of 100, so it cannot be fixed by whatever range was in force when the key was read.
    Slider* loaded = at<Slider>("Loader");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->value, 100);
    // (55 - 10) / (100 - 10) = 0.5. The minimum has to be subtracted from both parts; 55 / 100
    // would be wrong.
    loaded->setValue(55);
    EXPECT_FLOAT_EQ(loaded->normalizedValue(), 0.5f);
}

TEST_F(UiTest, SliderNotifiesOnlyWhenItsValueChanges) {
    load(R"({"objects": [{"name": "T", "components": [{"type": "UiTarget", "label": "t"}]},
        {"name": "S", "components": [{"type": "Slider", "minValue": 0, "maxValue": 10, "value": 10,
          "onValueChanged": [{"target": "@T", "call": "UiTarget.SetLevel"}]}]}]})");
    // The slider starts at its maximum of 10, which is what makes the first write below a change
    // of nothing.
    Slider* s = at<Slider>("S");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(calls.empty()) << "loading a value notifies nobody";
    s->setValue(12); // clamps to 10: unchanged
    s->setValue(2.5f);
    s->setValue(2.5f);
    s->setValue(-1);
    // Of four writes two are reported. 2.5 repeated is silent, and -1 reaches the listener as the
    // clamped 0, not as the number passed in.
    EXPECT_EQ(calls, (Strings{"t:SetLevel(2.5)", "t:SetLevel(0)"}));
}

TEST_F(UiTest, ToggleNotifiesItsBindingsWithTheNewState) {
    load(R"({"objects": [{"name": "T", "components": [{"type": "UiTarget", "label": "t"}]},
        {"name": "Sound", "components": [{"type": "Toggle", "isOn": true, "onValueChanged": [
            {"target": "@T", "call": "UiTarget.SetFlag"},
            {"target": "@T", "call": "UiTarget.Clicked"},
            {"target": "@T", "call": "UiTarget.Named", "args": ["fixed"]}]}]}]})");
    // The three bindings cover the ways an argument is chosen: SetFlag has none stored and
    // receives the toggle's state, Clicked takes none, and Named gets its stored "fixed" whatever
    // the state is.
    Toggle* t = at<Toggle>("Sound");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isOn);
    EXPECT_TRUE(calls.empty()) << "loading the state notifies nobody";

    t->setIsOn(true);
    EXPECT_TRUE(calls.empty()) << "no change, no notification";
    t->setIsOn(false);
    // The order of the calls is the order of the bindings in the file.
    EXPECT_EQ(calls, (Strings{"t:SetFlag(false)", "t:Clicked", "t:Named(fixed)"}));
    calls.clear();
    t->setIsOn(true);
    EXPECT_EQ(calls, (Strings{"t:SetFlag(true)", "t:Clicked", "t:Named(fixed)"}));

    calls.clear();
    // Writing the field by reflection skips the notification that setIsOn() sends.
    ASSERT_TRUE(setField(*t, "isOn", Value::of(false)));
    EXPECT_FALSE(t->isOn);
    EXPECT_TRUE(calls.empty()) << "a reflection write changes the state silently";

    // A copy keeps its bindings, and the value still reaches the one-argument operation.
    GameObject* copy = world.instantiate(t->gameObject());
    // The original was left off just above, so the copy is off too and this is a real change. The
    // label "t" in the calls shows that the copied bindings still reach the same target.
    copy->get<Toggle>()->setIsOn(true);
    EXPECT_EQ(calls, (Strings{"t:SetFlag(true)", "t:Clicked", "t:Named(fixed)"}));
}

TEST_F(UiTest, ValueOfTheWrongKindIsReportedWhenTheControlNotifies) {
    load(R"({"objects": [{"name": "T", "components": [{"type": "UiTarget"}]},
        {"name": "Lang", "components": [{"type": "Toggle",
          "onValueChanged": [{"target": "@T", "call": "UiTarget.Named"}]}]}]})");
    LogCapture log;
    // Named wants text and the toggle supplies a bool. The scene loads without complaint because
    // the binding stores no argument, so the mismatch only comes up here, as a log line, and the
    // operation is not run.
    at<Toggle>("Lang")->setIsOn(true);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("UiTarget.Named")) << "the message names the binding";
}

TEST_F(UiTest, BadBindingsAreLoadErrorsNamingFileObjectComponentAndField) {
    struct Case {
        const char* name;
        const char* component;
        // In order: the component, the field, and the reason. The file name and object path are
        // the same for every case and are checked separately.
        const char* expected[3];
    };
    // The target "@Menu" always exists and has a UiTarget, so in the binding cases only the
    // operation, the class or the argument count is wrong.
    const Case cases[] = {
        {"unknown operation on a button",
         R"({"type": "Button", "onClick": [{"target": "@Menu", "call": "UiTarget.Nope"}]})",
         {"component 'Button'", "field 'onClick'", "unknown operation \"UiTarget.Nope\""}},
        {"unknown class on a toggle",
         R"({"type": "Toggle", "onValueChanged": [{"target": "@Menu", "call": "Nobody.Clicked"}]})",
         {"component 'Toggle'", "field 'onValueChanged'", "unknown class"}},
        {"one-argument operation with too many arguments",
         R"({"type": "Slider", "onValueChanged": [{"target": "@Menu", "call": "UiTarget.SetLevel", "args": [1, 2]}]})",
         {"component 'Slider'", "field 'onValueChanged'", "takes 1 argument(s)"}},
        {"zero-argument operation given one",
         R"({"type": "Button", "onClick": [{"target": "@Menu", "call": "UiTarget.Clicked", "args": [1]}]})",
         {"component 'Button'", "field 'onClick'", "takes 0 argument(s)"}},
        {"slider value that is not a number",
         R"({"type": "Slider", "value": "half"})",
         {"component 'Slider'", "field 'value'", "expected a number"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the faulty component on a child, so that the error has to give the whole path
        // "Menu/Play" and not just the object's own name.
        const std::string text =
            std::string(R"({"objects": [{"name": "Menu", "components": [{"type": "UiTarget"}],
            "children": [{"name": "Play", "components": [)") +
            c.component + "]}]}]}";
        // Fresh for each case, so the emptiness check below speaks for this load alone.
        std::vector<std::unique_ptr<GameObject>> roots;
        std::string error;
        EXPECT_FALSE(SceneLoader(world).loadSceneText(text, "menu.json", roots, error));
        EXPECT_TRUE(roots.empty()) << "nothing of a bad file is loaded";
        EXPECT_NE(error.find("menu.json"), std::string::npos) << error;
        EXPECT_NE(error.find("object 'Menu/Play'"), std::string::npos) << error;
        for (const char* part : c.expected)
            EXPECT_NE(error.find(part), std::string::npos) << error << "\n  lacks: " << part;
    }
}

// A button under a parent under a root, with a canvas group on each level and a target to call.
struct PressRig {
    // All of these are plain pointers into the world that made them, so a rig is valid only as
    // long as that world.
    GameObject* root;
    GameObject* parent;
    GameObject* object;
    Button* button;
    // The groups sit on the two ancestors. The button's own object has none until a case adds one.
    CanvasGroup* rootGroup;
    CanvasGroup* parentGroup;
    UiTarget* target;
};

TEST_F(UiTest, PressRefusesButtonsThatAreNotPressable) {
    struct Case {
        const char* name;
        // Runs on the finished rig just before the checks and makes the one change its name
        // describes.
        std::function<void(PressRig&)> change;
        bool pressable;
    };
    const std::vector<Case> cases = {
        {"everything on", [](PressRig&) {}, true},
        {"its object hidden", [](PressRig& r) { r.object->setActive(false); }, false},
        {"its parent hidden", [](PressRig& r) { r.parent->setActive(false); }, false},
        {"not interactable", [](PressRig& r) { r.button->interactable = false; }, false},
        {"Button component disabled", [](PressRig& r) { r.button->setEnabled(false); }, false},
        {"parent's canvas group not interactable", [](PressRig& r) { r.parentGroup->interactable = false; },
         false},
        {"grandparent's canvas group not interactable",
         [](PressRig& r) { r.rootGroup->interactable = false; }, false},
        {"own canvas group not interactable",
         [](PressRig& r) { r.object->add<CanvasGroup>()->interactable = false; }, false},
        {"a disabled canvas group does not count",
         [](PressRig& r) {
             // The refusing setting alone would block the press, as an earlier case shows;
             // disabling the component afterwards has to cancel it.
             r.rootGroup->interactable = false;
             r.rootGroup->setEnabled(false);
         },
         true},
        {"a canvas group that only blocks rays still allows a press",
         [](PressRig& r) { r.parentGroup->blocksRaycasts = false; }, true},
        {"being destroyed", [](PressRig& r) { r.object->world()->destroy(r.object); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps one change from affecting the next. calls is cleared by
        // hand because SetUp runs once per test, not once per case.
        World w{TILT_SOURCE_DIR "/tests/data"};
        calls.clear();
        PressRig r;
        r.root = w.createObject("Root");
        r.parent = w.createObject("Panel", r.root);
        r.object = w.createObject("Play", r.parent);
        r.rootGroup = r.root->add<CanvasGroup>();
        r.parentGroup = r.parent->add<CanvasGroup>();
        r.target = r.root->add<UiTarget>();
        r.button = r.object->add<Button>();
        // The button stands under the object that carries the target, but the binding holds a
        // direct pointer and does not depend on the hierarchy.
        r.button->onClick.push_back(bind(*r.target, "Clicked"));
        // In the last case this destroys the button's object. No frame runs afterwards, so the
        // checks below still read the button while its destruction is pending, and it must already
        // count as not pressable.
        c.change(r);

        // The two queries come before the click, so they judge the rig as the change left it. They
        // have to agree with what click() then does.
        EXPECT_EQ(ui::isPressable(*r.button), c.pressable);
        EXPECT_EQ(ui::findPressable(w, "UiTarget.Clicked"), c.pressable ? r.button : nullptr);
        EXPECT_EQ(r.button->click(), c.pressable);
        EXPECT_EQ(calls, c.pressable ? Strings{"t:Clicked"} : Strings{}) << "a refused press runs nothing";
        // Read in the same frame as the click. A refused press must not leave this set.
        EXPECT_EQ(r.button->pressedNow(), c.pressable);
    }
}

TEST_F(UiTest, FindPressablePicksTheFirstPressableButtonThatCallsTheOperation) {
    load(R"({"objects": [
        {"name": "T", "components": [{"type": "UiTarget", "label": "t"}]},
        {"name": "Menu", "children": [
            {"name": "Hidden", "active": false, "components": [{"type": "Button",
                "onClick": [{"target": "@T", "call": "UiTarget.Clicked"}]}]},
            {"name": "Greyed", "components": [{"type": "Button", "interactable": false,
                "onClick": [{"target": "@T", "call": "UiTarget.Clicked"}]}]},
            {"name": "OtherOp", "components": [{"type": "Button",
                "onClick": [{"target": "@T", "call": "UiTarget.Other"}]}]},
            {"name": "Panel", "children": [
                {"name": "Second", "components": [{"type": "Button", "onClick": [
                    {"target": "@T", "call": "UiTarget.Other"},
                    {"target": "@T", "call": "UiTarget.Clicked"}]}]}]},
            {"name": "Later", "components": [{"type": "Button",
                "onClick": [{"target": "@T", "call": "UiTarget.Clicked"}]}]}]}]})");
    // Hidden and Greyed have the right binding but cannot be pressed, and OtherOp lacks the
    // binding. The search goes down into Panel before it moves on to Later, so depth does not
    // count against Second.
    EXPECT_EQ(ui::findPressable(world, "UiTarget.Clicked"), at<Button>("Menu/Panel/Second"))
        << "its second binding matches, and it comes before Later in scene order";
    EXPECT_EQ(ui::findPressable(world, "UiTarget.Other"), at<Button>("Menu/OtherOp"));
    // Hide is a real operation of UiTarget, but no button here is bound to it.
    EXPECT_EQ(ui::findPressable(world, "UiTarget.Hide"), nullptr);
    // The name has to include the class; the bare operation name matches nothing.
    EXPECT_EQ(ui::findPressable(world, "Clicked"), nullptr);

    // Finding a button by its second binding does not limit the press to it: the first one runs as
    // well.
    at<Button>("Menu/Panel/Second")->click();
    EXPECT_EQ(calls, (Strings{"t:Other", "t:Clicked"})) << "bindings run in order";

    // Hiding the parent is enough to make Second unpressable, and the search falls through to the
    // next match.
    world.find("Menu/Panel")->setActive(false);
    EXPECT_EQ(ui::findPressable(world, "UiTarget.Clicked"), at<Button>("Menu/Later"));
}

TEST_F(UiTest, EveryBindingRunsEvenWhenAnEarlierOneHidesTheButton) {
    load(R"({"objects": [
        {"name": "T", "components": [{"type": "UiTarget", "label": "t", "toHide": "@Popup"}]},
        {"name": "Popup", "children": [{"name": "Close", "components": [{"type": "Button", "onClick": [
            {"target": "@T", "call": "UiTarget.Hide"},
            {"target": "@T", "call": "UiTarget.Clicked"}]}]}]}]})");
    // The target's "@Popup" names an object that comes later in the text, so references are
    // resolved once the objects exist. Hide then switches off the button's own parent.
    Button* close = at<Button>("Popup/Close");
    // Whether the button may be pressed is decided once, before the bindings run. Checking again
    // between them would lose the second call.
    EXPECT_TRUE(close->click());
    EXPECT_EQ(calls, (Strings{"t:Hide", "t:Clicked"}));
    EXPECT_FALSE(close->click()) << "hidden now";
}

TEST_F(UiTest, MoveTransitionPlaysForwardAndBackOnRealTime) {
    GameObject* o = world.createObject("Settings");
    auto* m = o->add<MoveTransition>();
    m->from = glm::vec3(0, 0, 0);
    m->to = glm::vec3(100, 200, 0);
    m->duration = 0.5f;
    world.time.timeScale = 0; // a paused game: the transition still runs
    // Setting from, to and duration has no effect on the object by itself.
    world.frame(0.1);
    EXPECT_EQ(o->localPosition(), glm::vec3(0)) << "nothing moves before it plays";

    m->PlayForward();
    struct Step {
        float x;
        bool playing;
    };
    // Each 0.1 s frame is a fifth of the 0.5 s duration, so x gains 20 and y 40. The playing flag
    // drops in the frame that arrives, not in the one after it.
    const Step forward[] = {{20, true}, {40, true}, {60, true}, {80, true}, {100, false}};
    for (const Step& s : forward) {
        world.frame(0.1);
        EXPECT_NEAR(o->localPosition().x, s.x, 1e-3);
        EXPECT_NEAR(o->localPosition().y, 2 * s.x, 1e-3);
        EXPECT_EQ(m->playing, s.playing) << "at x " << s.x;
    }
    EXPECT_EQ(o->localPosition(), m->to) << "ends exactly on the end position";
    world.frame(0.1);
    EXPECT_EQ(o->localPosition(), m->to);

    // Two frames back from 100 leave x at 60.
    m->PlayReverse();
    world.frame(0.1);
    world.frame(0.1);
    EXPECT_NEAR(o->localPosition().x, 60, 1e-3);
    m->PlayForward(); // turns back mid-way
    // One frame forward from 60 gives 80. Starting over would have given 20, so a change of
    // direction keeps the progress made.
    world.frame(0.1);
    EXPECT_NEAR(o->localPosition().x, 80, 1e-3);
    m->PlayReverse();
    // 80 back to 0 takes four frames at 20 each. The flag must be set after the first three; its
    // state after the last is checked below the loop.
    for (int i = 0; i < 4; ++i) {
        world.frame(0.1);
        EXPECT_TRUE(m->playing || i == 3);
    }
    EXPECT_EQ(o->localPosition(), m->from);
    EXPECT_FALSE(m->playing);

    m->duration = 0;
    // With no duration there is nothing to divide the time by, so the end position is set inside
    // the call, before any frame.
    m->PlayForward();
    EXPECT_EQ(o->localPosition(), m->to) << "no duration: at once";
    EXPECT_FALSE(m->playing);
}

TEST_F(UiTest, MoveTransitionIsPlayableByName) {
    load(R"({"objects": [{"name": "Panel", "position": [5, 0, 0], "components": [
        {"type": "MoveTransition", "from": [0, 0, 0], "to": [0, 90, 0], "duration": 0.2}]},
        {"name": "Open", "components": [{"type": "Button",
            "onClick": [{"target": "@Panel", "call": "MoveTransition.PlayForward"}]}]}]})");
    // The operation belongs to a component class of the platform and not to the test target: the
    // same binding text works for both.
    Button* open = ui::findPressable(world, "MoveTransition.PlayForward");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->click());
    // Half of the 0.2 s duration, so y is 45 of 90.
    world.frame(0.1);
    EXPECT_NEAR(world.find("Panel")->localPosition().y, 45, 1e-3);
    world.frame(0.1);
    // The panel was placed at x 5 and ends at x 0: from and to are absolute local positions and
    // are not added to where the object stood.
    EXPECT_EQ(world.find("Panel")->localPosition(), glm::vec3(0, 90, 0));
}

TEST_F(UiTest, HitTestFindsTheTopmostTargetAndItsButton) {
    // Two overlapping buttons; the later sibling is drawn on top. An icon inside the top one forwards to it.
    load(R"({"objects": [{"name": "Canvas", "children": [
        {"name": "Back", "position": [360, 640, 0], "components": [
            {"type": "RectTransform", "width": 400, "height": 400},
            {"type": "Button"}]},
        {"name": "Front", "position": [460, 640, 0], "components": [
            {"type": "RectTransform", "width": 200, "height": 100, "pivotX": 0, "pivotY": 0},
            {"type": "Image"}, {"type": "Button"}],
         "children": [{"name": "Icon", "position": [10, 10, 0], "components": [
            {"type": "RectTransform", "width": 20, "height": 20, "pivotX": 0, "pivotY": 0},
            {"type": "Image"}]}]},
        {"name": "Label", "position": [360, 640, 0], "components": [
            {"type": "RectTransform", "width": 720, "height": 1280},
            {"type": "Image", "raycastTarget": false}, {"type": "Text", "text": "over everything"}]}]}]})");
    // Back spans 160 to 560 across and 440 to 840 up around its centre. Front has its pivot in the
    // corner and spans 460 to 660 and 640 to 740, partly over Back. Label covers both, but its
    // image is not a raycast target.
    Button* back = at<Button>("Canvas/Back");
    Button* front = at<Button>("Canvas/Front");
    // The corner pivots make this a plain sum: 460 + 10 and 640 + 10.
    const ui::Rect r = ui::screenRect(*world.find("Canvas/Front/Icon"));
    EXPECT_FLOAT_EQ(r.x, 470);
    EXPECT_FLOAT_EQ(r.y, 650);

    struct Case {
        float x, y;
        Button* expected;
    };
    // (500, 700) is inside both buttons, and the later sibling wins. (475, 655) is inside the
    // icon, which has no button of its own, so the hit goes up to the nearest one above it.
    const Case cases[] = {
        {200, 500, back},   // only the back one
        {500, 700, front},  // both: the later sibling
        {475, 655, front},  // on the icon: its button
        {460, 640, front},  // the front one's corner counts
        {100, 100, nullptr} // nothing there
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::hitTest(world, c.x, c.y), c.expected) << c.x << ", " << c.y;

    // The result is null and not Back: the topmost target is settled first, and only then is its
    // button judged.
    front->interactable = false;
    EXPECT_EQ(ui::hitTest(world, 500, 700), nullptr) << "a greyed-out button on top still takes the touch";
    // Restored so that the ray setting is the only difference in the next checks.
    front->interactable = true;
    world.find("Canvas/Front")->add<CanvasGroup>()->blocksRaycasts = false;
    EXPECT_EQ(ui::hitTest(world, 500, 700), back) << "rays pass through a group that does not block them";
    // The group on Front covers its children too, so the icon lets the touch through as well.
    EXPECT_EQ(ui::hitTest(world, 475, 655), back);

    // The width of 200 doubles to 400 without any change to the RectTransform.
    world.find("Canvas/Front")->transform.localScale = glm::vec3(2);
    EXPECT_FLOAT_EQ(ui::screenRect(*world.find("Canvas/Front")).width, 400) << "size follows the world scale";
}

TEST_F(UiTest, ScrollViewPlacesItsContentByNormalizedPosition) {
    // A 200 x 200 viewport with its bottom-left at (100, 100); content 200 x 600 pinned at its top-left.
    load(R"({"objects": [{"name": "List", "position": [100, 100, 0], "components": [
            {"type": "RectTransform", "width": 200, "height": 200, "pivotX": 0, "pivotY": 0},
            {"type": "ScrollView", "content": "@List/Content"}],
        "children": [{"name": "Content", "components": [
            {"type": "RectTransform", "width": 200, "height": 600, "pivotX": 0, "pivotY": 1}]}]}]})");
    auto* view = at<ScrollView>("List");
    GameObject* content = world.find("List/Content");
    // The rectangle's y is its bottom edge, so the top is y plus height. It is measured anew on
    // each call.
    auto top = [&] { return ui::screenRect(*content).y + ui::screenRect(*content).height; };
    // The content is placed during a frame, so a new position, from the file or assigned to the
    // field, shows only after one.
    world.frame(0.02);
    // The viewport's top is at 100 + 200 = 300.
    EXPECT_FLOAT_EQ(top(), 300) << "position 1: the content's top at the viewport's top";
    view->verticalNormalizedPosition = 0;
    world.frame(0.02);
    EXPECT_FLOAT_EQ(ui::screenRect(*content).y, 100) << "position 0: bottoms aligned";
    view->scrollBy(0, -100); // drag down: back towards the top
    // 600 of content in 200 of viewport leaves 400 to scroll, so 100 is a quarter of the range.
    // Unlike an assignment, scrollBy() moves the content at once: its top goes from 700 to 600
    // without a frame.
    EXPECT_FLOAT_EQ(view->verticalNormalizedPosition, 0.25f);
    EXPECT_FLOAT_EQ(top(), 600);
    // 0.25 + 1000 / 400 would be 2.75; the position stops at 1.
    view->scrollBy(0, -1000);
    EXPECT_FLOAT_EQ(view->verticalNormalizedPosition, 1.0f) << "no scrolling past the end";
    EXPECT_FLOAT_EQ(ui::screenRect(*content).x, 100) << "horizontal scrolling is off";
}

TEST_F(UiTest, CanvasGroupAlphasMultiply) {
    GameObject* a = world.createObject("a");
    GameObject* b = world.createObject("b", a);
    GameObject* c = world.createObject("c", b);
    a->add<CanvasGroup>()->alpha = 0.5f;
    b->add<CanvasGroup>()->alpha = 0.5f;
    // Its alpha of 0 would turn the whole product to 0 if a disabled group counted. Only 0.5 * 0.5
    // from the two ancestors remains.
    CanvasGroup* off = c->add<CanvasGroup>();
    off->alpha = 0;
    off->setEnabled(false);
    EXPECT_FLOAT_EQ(ui::effectiveAlpha(*c), 0.25f);
}

TEST_F(UiTest, WorldBenderLiveIsTheLatestShownOne) {
    // Both are enabled at this point, and the one added last is live.
    auto* first = world.createObject("bend1")->add<WorldBender>();
    auto* second = world.createObject("bend2")->add<WorldBender>();
    EXPECT_EQ(WorldBender::live(), second);
    second->setEnabled(false);
    EXPECT_EQ(WorldBender::live(), first) << "hands over to one still shown";
    // The object is switched off here where the component was above. Either one takes a bender
    // out, and with none left live() is null.
    first->gameObject().setActive(false);
    EXPECT_EQ(WorldBender::live(), nullptr);
    // Enabling it again makes it live, with no new component needed.
    second->setEnabled(true);
    second->sidewaysBend = 8;
    EXPECT_EQ(WorldBender::live(), second);
    // The offset grows with the square of the distance: at 10 the factor is 10 * 10 = 100, and at
    // 0 there is no bend at all.
    EXPECT_FLOAT_EQ(second->offsetAt(10).x, 8 * WorldBender::kBendScale * 100);
    EXPECT_FLOAT_EQ(second->offsetAt(0).x, 0);
}

} // namespace
} // namespace tr
