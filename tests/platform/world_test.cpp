// The runtime core: hook order, re-entrancy, delayed calls, sequences, templates and references.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// One list for all recorders, whatever world they live in, so the order between objects can be
// compared. It outlives each test, so it has to be cleared before a test reads it.
std::vector<std::string> events;

// Records every hook it receives as "name:Hook".
class Recorder : public Component {
    TR_COMPONENT(Recorder)
    std::string label = "r";
    int ticks = 0;
    // One reference to an object and one to a component: copying a template has to remap both
    // kinds.
    Ref<GameObject> other;
    Ref<Recorder> peer;
    // Set by a test to make a hook do something re-entrant.
    std::function<void(Recorder&, const char*)> onHook;

    // The event is written before onHook runs, so whatever the callback sets off is listed after
    // the hook that caused it. With another object made in x's Awake, "x:Awake" comes before
    // "y:Awake".
    void hook(const char* h) {
        events.push_back(label + ":" + h);
        if (onHook) onHook(*this, h);
    }
    void Awake() override { hook("Awake"); }
    void OnEnable() override { hook("OnEnable"); }
    void Start() override { hook("Start"); }
    void Update() override { hook("Update"); }
    void OnDisable() override { hook("OnDisable"); }
    void OnDestroy() override { hook("OnDestroy"); }
    // The text carries the game time, so tests look for "Tick" as a part of an event or read
    // ticks. Once has a fixed text and can be counted by equality.
    void Tick() {
        ++ticks;
        events.push_back(label + ":Tick@" + formatNumber(world().time.gameTime));
    }
    void Once() { events.push_back(label + ":Once"); }

    static inline int counter = 7;
    static inline Ref<Recorder> Instance;

    // The names that tests pass as strings, such as "Once" to invoke or "label" to field, are the
    // members listed here. Instance goes through v.instance instead, and publishedInstance reads
    // it back.
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(label));
        v(TR_MEMBER(ticks));
        v(TR_MEMBER(other));
        v(TR_MEMBER(peer));
        v(TR_MEMBER(Tick));
        v(TR_MEMBER(Once));
        v(TR_MEMBER(counter));
        v.instance(TR_MEMBER(Instance));
    }
};
TR_REGISTER(Recorder)

class WorldTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture, and with it a new world, for each test, but events and the log's
    // echo are shared by the whole run and have to be set here.
    void SetUp() override {
        events.clear();
        log::setEcho(false);
    }
    void TearDown() override { log::setEcho(true); }

    Recorder* make(const std::string& label, GameObject* parent = nullptr) {
        return makeIn(world, label, parent);
    }
    // The object is hidden while the component is added, because Awake waits until it is shown.
    // The label is therefore set before the first hook; otherwise Awake would be recorded under
    // the default "r". For an object whose parents are shown, Awake and OnEnable have already run
    // when this returns, while Start waits for a frame.
    static Recorder* makeIn(World& w, const std::string& label, GameObject* parent = nullptr) {
        GameObject* o = w.createObject(label, parent);
        o->setActive(false);
        auto* r = o->add<Recorder>();
        r->label = label;
        o->setActive(true);
        return r;
    }
    // Only the hooks, without per-frame noise.
    std::vector<std::string> hooks() const {
        std::vector<std::string> out;
        // Matches the hook name within the event, so the updates of every label are dropped. A
        // test that compares hooks() says nothing about whether Update ran.
        for (auto& e : events)
            if (e.find(":Update") == std::string::npos) out.push_back(e);
        return out;
    }

    World world{TILT_SOURCE_DIR "/tests/data"};
};

using Strings = std::vector<std::string>;

TEST_F(WorldTest, HooksRunInLifecycleOrder) {
    GameObject* o = world.createObject("a");
    o->setActive(false);
    auto* r = o->add<Recorder>();
    r->label = "a";
    EXPECT_TRUE(events.empty()) << "a hidden object is not created yet";
    o->setActive(true);
    world.frame(0.02);
    // The second frame adds an Update but no second Start.
    world.frame(0.02);
    o->setActive(false);
    // The object is already hidden, so destroying it brings no second OnDisable, only OnDestroy in
    // the next frame.
    world.destroy(o);
    world.frame(0.02);
    EXPECT_EQ(events, (Strings{"a:Awake", "a:OnEnable", "a:Start", "a:Update", "a:Update", "a:OnDisable",
                               "a:OnDestroy"}));
}

TEST_F(WorldTest, ShownFollowsAncestors) {
    Recorder* p = make("p");
    Recorder* c = make("c", &p->gameObject());
    world.frame(0.02);
    events.clear();
    // Hiding the parent runs OnDisable on both, parent first, yet leaves the child's own flag on.
    p->gameObject().setActive(false);
    EXPECT_FALSE(c->gameObject().activeInHierarchy());
    EXPECT_TRUE(c->gameObject().activeSelf());
    // No hook runs here: the child was already out of sight through its parent. Showing the parent
    // then enables only p, and c:OnEnable has to wait for the child's own flag.
    c->gameObject().setActive(false);
    p->gameObject().setActive(true);
    EXPECT_FALSE(c->gameObject().activeInHierarchy()) << "its own flag is still off";
    c->gameObject().setActive(true);
    EXPECT_EQ(hooks(), (Strings{"p:OnDisable", "c:OnDisable", "p:OnEnable", "c:OnEnable"}));
}

TEST_F(WorldTest, DestroyingAShownObjectHidesItFirstAndTakesChildren) {
    Recorder* p = make("p");
    Recorder* c = make("c", &p->gameObject());
    // A Ref turns empty once its target is destroyed, which the plain pointer c could not show.
    Ref<Recorder> childRef = c;
    world.frame(0.02);
    events.clear();
    world.destroy(&p->gameObject());
    EXPECT_TRUE(childRef) << "destruction waits for the end of the frame";
    world.frame(0.02);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(hooks(), (Strings{"p:OnDisable", "c:OnDisable", "p:OnDestroy", "c:OnDestroy"}));
}

TEST_F(WorldTest, HooksMayChangeTheHierarchy) {
    // A table of re-entrant actions taken from inside a hook, with what must follow.
    struct Case {
        const char* name;
        const char* when;
        std::function<void(World&, Recorder&)> act;
        Strings expected;
    };
    // Hiding in OnEnable leaves no Start, as the object is out of sight before its first frame.
    // Destroying in Start still runs OnDisable before OnDestroy. An object made in Awake goes
    // through its own Awake and OnEnable inside that call, so both precede x:OnEnable, and its
    // Start comes first too.
    std::vector<Case> cases = {
        {"hide self in OnEnable",
         "OnEnable",
         [](World&, Recorder& r) { r.gameObject().setActive(false); },
         {"x:Awake", "x:OnEnable", "x:OnDisable"}},
        {"destroy self in Start",
         "Start",
         [](World& w, Recorder& r) { w.destroy(&r.gameObject()); },
         {"x:Awake", "x:OnEnable", "x:Start", "x:OnDisable", "x:OnDestroy"}},
        {"create another in Awake",
         "Awake",
         [](World& w, Recorder&) { makeIn(w, "y"); },
         {"x:Awake", "y:Awake", "y:OnEnable", "x:OnEnable", "y:Start", "x:Start"}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A world for each case, so that objects left by one case add no events to the next.
        World w{TILT_SOURCE_DIR "/tests/data"};
        events.clear();
        GameObject* o = w.createObject("x");
        o->setActive(false);
        auto* r = o->add<Recorder>();
        r->label = "x";
        // A std::string, so that the comparison with h below is by text and not by pointer.
        std::string when = tc.when;
        bool done = false;
        // Set before the object is shown, or Awake would be missed. The done flag is raised before
        // the action runs, so hooks that the action itself causes on x cannot start it again.
        r->onHook = [&](Recorder& self, const char* h) {
            if (!done && when == h) {
                done = true;
                tc.act(w, self);
            }
        };
        o->setActive(true);
        w.frame(0.02);
        w.frame(0.02);
        EXPECT_EQ(hooks(), tc.expected);
    }
}

TEST_F(WorldTest, ObjectsCreatedDuringUpdateStartNextFrame) {
    Recorder* a = make("a");
    bool spawned = false;
    // Only a has the callback. b gets Awake and OnEnable inside a's Update, but its Start and
    // first Update come in the next frame, where b:Start runs ahead of a:Update: starts come
    // before updates.
    a->onHook = [&](Recorder&, const char* h) {
        if (!spawned && std::string(h) == "Update") {
            spawned = true;
            make("b");
        }
    };
    world.frame(0.02);
    world.frame(0.02);
    EXPECT_EQ(events, (Strings{"a:Awake", "a:OnEnable", "a:Start", "a:Update", "b:Awake", "b:OnEnable",
                               "b:Start", "a:Update", "b:Update"}));
    // The callback refers to the local variable spawned, while the component belongs to the
    // fixture's world, which outlives this function.
    a->onHook = nullptr;
}

TEST_F(WorldTest, DelayedCallRunsInTheFrameThatReachesItsTime) {
    Recorder* r = make("r");
    world.frame(0.02);
    events.clear();
    // The clock is set to zero after the frame that runs Start, so the call is due at exactly 1.0
    // s: 49 frames of 0.02 s reach 0.98 s and the 50th reaches it.
    world.time.gameTime = 0;
    r->invoke("Once", 1.0f);
    for (int i = 0; i < 49; ++i)
        world.frame(0.02);
    EXPECT_TRUE(std::find(events.begin(), events.end(), "r:Once") == events.end()) << "not due at 0.98 s";
    world.frame(0.02);
    EXPECT_EQ(std::count(events.begin(), events.end(), "r:Once"), 1) << "due by 1.0 s";
}

TEST_F(WorldTest, CancelByNameCancelsOnlyThatNameOnThatComponent) {
    Recorder* a = make("a");
    Recorder* b = make("b");
    a->invoke("Once", 0.1f);
    a->invoke("Tick", 0.1f);
    b->invoke("Once", 0.1f);
    a->cancelInvoke("Once");
    EXPECT_FALSE(a->isInvoking("Once"));
    EXPECT_TRUE(a->isInvoking("Tick"));
    // Ten frames make 0.2 s, well past the 0.1 s at which the remaining calls are due. The count
    // of one for ticks also shows that invoke does not repeat.
    for (int i = 0; i < 10; ++i)
        world.frame(0.02);
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "a:Once"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "b:Once"), 1);
}

TEST_F(WorldTest, RepeatingCallDoesNotDrift) {
    Recorder* r = make("r");
    world.frame(0.02);
    world.time.gameTime = 0;
    // The periods are given as doubles. The float nearest to 0.15 is about 6e-9 too large, which
    // would add up to about 6e-6 s over 1000 periods.
    r->invokeRepeating("Tick", 0.15, 0.15);
    // 1/60 s frames do not divide 0.15 s; after 1000 periods the count must still be exact.
    for (int i = 0; i < 60 * 150; ++i)
        world.frame(1.0 / 60.0);
    // 9000 frames of 1/60 s make 150 s, or 1000 periods of 0.15 s. The first call is due at 0.15 s
    // and the last in the final frame, so even a slight delay that builds up would leave 999.
    EXPECT_EQ(r->ticks, 1000);
}

// Sequences started again in a run (a power-up's countdown) must not go to the heap each time: a finished
// sequence's frame is handed to the next one of its size, never to one of another size or to a live one.
TEST(SequenceFrames, AFreedFrameGoesToTheNextSequenceOfItsSizeOnly) {
    // The sequences take what they need as parameters, because a coroutine's frame holds its own
    // copies of those. The captures of a lambda would stay in the lambda object and could be gone
    // when the sequence resumes.
    struct Seq {
        static Task small(int* n) {
            co_await nextFrame();
            ++*n;
        }
        static Task large(int* n) {
            // The array is read again after the wait, so it has to live in the sequence's frame,
            // and that makes the frame larger than the one of small.
            std::array<char, 900> kept{};
            co_await nextFrame();
            *n += kept[0];
        }
        static Task huge(int* n) { // beyond the pooled sizes: straight from the heap
            std::array<char, 8000> kept{};
            co_await nextFrame();
            *n += kept[0];
        }
    };
    int n = 0;
    // Sequences of tests that ran earlier may already be counted, so only the difference is
    // checked. For the same reason the bound is at most one: a free frame of this size may already
    // be waiting.
    const std::size_t before = sequenceFramesFromHeap();
    for (int i = 0; i < 100; ++i)
        Task made = Seq::small(&n); // made and destroyed at once
    EXPECT_LE(sequenceFramesFromHeap() - before, 1u) << "one frame, reused a hundred times";
    // release gives up ownership of the coroutine, so each handle taken this way has to be
    // destroyed by hand further down.
    auto first = Seq::small(&n).release();
    auto alongside = Seq::small(&n).release();
    EXPECT_NE(alongside.address(), first.address()) << "frames in use at the same time";
    // The address is noted before destroy, as the handle may not be used afterwards.
    void* const freed = first.address();
    first.destroy();
    // Made while the freed small frame is still waiting, so a pool that ignored sizes would hand
    // it out here.
    auto large = Seq::large(&n).release();
    EXPECT_NE(large.address(), freed) << "a freed frame is not given to a sequence of another size";
    auto again = Seq::small(&n).release();
    EXPECT_EQ(again.address(), freed);
    auto huge = Seq::huge(&n).release();
    for (auto h : {alongside, large, again, huge})
        h.destroy();
    // The additions come after the first wait, so zero shows that no sequence was resumed past it.
    EXPECT_EQ(n, 0) << "none of them ran";
}

TEST_F(WorldTest, GameTimeScaleZeroHoldsGameClocksButNotRealWaits) {
    Recorder* r = make("r");
    world.frame(0.02);
    int game = 0, real = 0;
    struct Seq {
        static Task wait(Clock clock, int* hits) {
            co_await waitFor(0.5, clock);
            ++*hits;
        }
    };
    r->invoke("Once", 0.1f);
    r->startSequence(Seq::wait(Clock::Game, &game));
    r->startSequence(Seq::wait(Clock::Real, &real));
    // All three waits have begun by now. The 60 frames add 1.2 s of real time, enough for the 0.5
    // s real wait, but no game time at all.
    world.time.timeScale = 0;
    for (int i = 0; i < 60; ++i)
        world.frame(0.02);
    EXPECT_EQ(game, 0);
    EXPECT_EQ(real, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "r:Once"), 0);
    world.time.timeScale = 1;
    // 30 frames add 0.6 s of game time, which covers both the 0.5 s sequence and the 0.1 s call.
    // Neither lost its place while time was held.
    for (int i = 0; i < 30; ++i)
        world.frame(0.02);
    EXPECT_EQ(game, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "r:Once"), 1);
}

TEST_F(WorldTest, HidingTheOwnerCancelsSequencesButNotDelayedCalls) {
    Recorder* r = make("r");
    world.frame(0.02);
    int steps = 0;
    struct Seq {
        static Task run(int* s) {
            ++*s;
            co_await waitFor(0.1, Clock::Game);
            ++*s;
        }
    };
    r->startSequence(Seq::run(&steps));
    r->invoke("Once", 0.1f);
    EXPECT_EQ(steps, 1) << "a sequence runs to its first wait at once";
    // Both waits are still pending here and end at 0.1 s; the 20 frames that follow cover 0.4 s,
    // so only the hiding can account for the difference between them.
    r->gameObject().setActive(false);
    for (int i = 0; i < 20; ++i)
        world.frame(0.02);
    EXPECT_EQ(steps, 1) << "remaining steps never run";
    EXPECT_EQ(std::count(events.begin(), events.end(), "r:Once"), 1) << "delayed calls go on while hidden";
}

TEST_F(WorldTest, WaitUntilHoldsItsConditionUntilItHolds) {
    Recorder* r = make("r");
    world.frame(0.02);
    // The use count shows how many copies of the condition exist: one lost or released twice would
    // make the counts below wrong.
    auto flag = std::make_shared<bool>(false);
    int steps = 0;
    struct Seq {
        // The condition captures a shared_ptr: released exactly once, whatever the compiler does with
        // awaiters.
        static Task run(std::shared_ptr<bool> f, int* s) {
            std::function<bool()> ready = [f] { return *f; };
            co_await waitUntil(ready);
            ++*s;
            std::function<bool()> always = [] { return true; };
            co_await waitUntil(always); // already true: no frame passes
            ++*s;
        }
    };
    r->startSequence(Seq::run(flag, &steps));
    for (int i = 0; i < 5; ++i)
        world.frame(0.02);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(flag.use_count(), 4) << "ours, the parameter, the named condition and the waiting copy";
    *flag = true;
    // One frame is enough for both steps: the first wait sees the flag, and the second does not
    // suspend at all. The sequence then ends and its frame is released, which leaves only the
    // test's own pointer.
    world.frame(0.02);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(flag.use_count(), 1);
}

TEST_F(WorldTest, CallsAndSequencesDieWithTheirOwner) {
    Recorder* r = make("r");
    world.frame(0.02);
    int steps = 0;
    struct Seq {
        static Task run(int* s) {
            // Waits on the real clock while Tick runs as a delayed call, so the test covers both
            // kinds of pending work.
            co_await waitFor(0.1, Clock::Real);
            ++*s;
        }
    };
    r->startSequence(Seq::run(&steps));
    r->invokeRepeating("Tick", 0.05f, 0.05f);
    // The object goes at the end of the next frame, at 0.02 s, before the first Tick at 0.05 s or
    // the wait's end at 0.1 s.
    world.destroy(&r->gameObject());
    for (int i = 0; i < 20; ++i)
        world.frame(0.02);
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](auto& e) { return e.find("Tick") != e.npos; }));
}

TEST_F(WorldTest, FixedStepsFollowScaledTimeAndAreBounded) {
    struct Counter : Recorder {};
    Recorder* r = make("r");
    int fixed = 0;
    r->onHook = nullptr;
    struct FixedProbe : System {
        int* n;
        explicit FixedProbe(int* c) : n(c) {}
        void fixedStep(World& w, float dt) override {
            EXPECT_FLOAT_EQ(dt, 0.02f);
            // Inside a fixed step deltaTime reads as the step's length, not as the 1/60 s of the
            // frame around it.
            EXPECT_FLOAT_EQ(w.time.deltaTime, 0.02f);
            ++*n;
        }
    } probe(&fixed);
    world.addSystem(&probe);
    for (int i = 0; i < 60; ++i)
        world.frame(1.0 / 60.0);
    // One second holds 50 steps of 0.02 s although the frames are shorter than a step, so the
    // remainder is carried from frame to frame. At half scale the same frames give 0.5 s and 25
    // steps.
    EXPECT_EQ(fixed, 50);
    world.time.timeScale = 0.5f;
    fixed = 0;
    for (int i = 0; i < 60; ++i)
        world.frame(1.0 / 60.0);
    EXPECT_EQ(fixed, 25);
    world.time.timeScale = 1;
    fixed = 0;
    // Ten seconds would hold 500 steps; the frame has to stop at maxFixedSteps.
    world.frame(10.0);
    EXPECT_EQ(fixed, world.time.maxFixedSteps) << "a long frame does not spiral";
    // The world was given the address of a local object and outlives this function, so the probe
    // has to be taken out first.
    world.removeSystem(&probe);
}

TEST_F(WorldTest, InstantiateRemapsInnerReferencesAndKeepsOuterOnes) {
    Recorder* outside = make("outside");
    GameObject* root = world.createObject("tpl");
    auto* a = root->add<Recorder>();
    GameObject* child = world.createObject("child", root);
    auto* b = child->add<Recorder>();
    a->label = "A";
    // These two point inside the tree being copied and must lead to the copy's own child. The two
    // set on b point outside it and must stay as they are.
    a->other = child;
    a->peer = b;
    b->other = &outside->gameObject();
    b->peer = outside;

    GameObject* copy = world.instantiate(*root);
    auto* ca = copy->get<Recorder>();
    // Only the root's name gains "(Clone)", so the child is still found under its own name.
    GameObject* cchild = copy->findChild("child");
    ASSERT_NE(cchild, nullptr);
    auto* cb = cchild->get<Recorder>();
    EXPECT_EQ(ca->label, "A");
    EXPECT_EQ(ca->other.get(), cchild);
    EXPECT_EQ(ca->peer.get(), cb);
    EXPECT_EQ(cb->other.get(), &outside->gameObject());
    EXPECT_EQ(cb->peer.get(), outside);
    EXPECT_EQ(copy->name(), "tpl(Clone)");
}

TEST_F(WorldTest, ReparentingKeepsWorldPose) {
    GameObject* p = world.createObject("p");
    p->transform.localPosition = {10, 0, 5};
    p->transform.localScale = glm::vec3(2.0f);
    GameObject* c = world.createObject("c");
    c->transform.localPosition = {1, 2, 3};
    c->setParent(p);
    EXPECT_NEAR(c->position().x, 1, 1e-5);
    EXPECT_NEAR(c->position().z, 3, 1e-5);
    // The parent stands at x = 10 with scale 2, so the child at world x = 1 gets the local value
    // (1 - 10) / 2 = -4.5.
    EXPECT_NEAR(c->localPosition().x, -4.5f, 1e-5);
    c->setParent(nullptr);
    EXPECT_NEAR(c->localPosition().y, 2, 1e-5);
    EXPECT_NEAR(c->lossyScale().x, 1, 1e-5);
    EXPECT_EQ(c->parent(), nullptr);
    p->setParent(c);
    c->setParent(p); // would make a cycle: refused
    // The refused call leaves both links as they were: p stays under c, and c stays a root.
    EXPECT_EQ(p->parent(), c);
    EXPECT_EQ(c->parent(), nullptr);
}

TEST_F(WorldTest, ClassWideValuesReturnToTheirStartValues) {
    Recorder* r = make("r");
    Recorder::counter = 99;
    Recorder::Instance = r;
    // Both values go back to what their declarations give them, although r itself is still alive.
    reflection::resetClassWideValues();
    EXPECT_EQ(Recorder::counter, 7);
    EXPECT_FALSE(Recorder::Instance);
}

TEST_F(WorldTest, ReflectionReadsSetsAndCalls) {
    Recorder* r = make("r");
    const ClassInfo& cls = Recorder::staticClass();
    std::string error;
    ASSERT_TRUE(cls.field("label")->set(*r, Value::of("hello"), nullptr, error));
    EXPECT_EQ(r->label, "hello");
    // A value of the wrong kind gives false and a message in error, and the field keeps its value.
    EXPECT_FALSE(cls.field("ticks")->set(*r, Value::of("many"), nullptr, error));
    EXPECT_NE(error.find("expected a whole number"), std::string::npos) << error;
    EXPECT_TRUE(cls.op("Tick")->callWith(*r, {}, error));
    // The text "1" comes from the one Tick call, so the refused set before it left the count at 0.
    EXPECT_EQ(cls.field("ticks")->get(*r).toString(), "1");
    Recorder::Instance = r;
    EXPECT_EQ(cls.publishedInstance(), r);
    // Instance is static and would otherwise still be set when later tests run.
    Recorder::Instance = nullptr;
}

TEST(ValueTest, PrintsPlainly) {
    struct Case {
        Value v;
        const char* printed;
    };
    // Fractions are cut to what reads plainly: 114.22f is stored as about 114.220001 and prints
    // without the tail, 1234567.5 rounds to a whole number with no exponent, and negative zero
    // loses its sign. Text is printed in quotes.
    const Case cases[] = {
        {Value::of(3), "3"},
        {Value::of(2.5), "2.5"},
        {Value::of(1.0 / 3.0), "0.333333"},
        {Value::of(1234567.5), "1234568"},
        {Value::of(114.22f), "114.22"},
        {Value::of(true), "true"},
        {Value::of("Go!!"), "\"Go!!\""},
        {Value::of(glm::vec3(0, -9, 1.5f)), "(0, -9, 1.5)"},
        {Value::none(), "none"},
        {Value::of(-0.0), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.toString(), c.printed);
}

// A destroyed copy of a template is rebuilt in place by the next copy of it: that copy starts as fresh as
// one made from nothing (template values, hooks, hidden children, references inside it), and nothing of the
// old copy survives (its references read as empty, its delayed calls are gone). A copy whose make was
// changed is not reused.
TEST_F(WorldTest, ANewCopyOfATemplateStartsFreshInTheRoomOfADestroyedOne) {
    std::string error;
    GameObject* kept = world.templateNamed("kept_copy", error);
    ASSERT_NE(kept, nullptr) << error;
    GameObject* first = world.instantiate(*kept);
    auto* root = first->get<Recorder>();
    // Each change from here to the delayed call is something a rebuilt copy could wrongly keep:
    // field values, a shown child and a pending call.
    root->label = "changed";
    root->ticks = 5;
    first->child(0)->setActive(true);
    root->invoke("Once", 1.0);
    const Ref<GameObject> oldObject(first);
    const Ref<Recorder> oldInner(first->child(0)->get<Recorder>());
    world.frame(0.1);
    world.destroy(first);
    world.frame(0.1);
    EXPECT_FALSE(oldObject);
    EXPECT_FALSE(oldInner);

    events.clear();
    GameObject* second = world.instantiate(*kept);
    EXPECT_EQ(second, first) << "the destroyed copy's room is reused";
    // The new copy has the same address, so a reference that compared addresses alone would come
    // back to life here.
    EXPECT_FALSE(oldObject) << "a reference to the old copy stays empty";
    auto* fresh = second->get<Recorder>();
    EXPECT_EQ(fresh->label, "root");
    EXPECT_EQ(fresh->ticks, 0);
    EXPECT_EQ(second->name(), "Kept(Clone)");
    EXPECT_FALSE(second->child(0)->activeSelf());
    EXPECT_EQ(fresh->other.get(), second->child(0));
    EXPECT_EQ(fresh->peer.get(), second->child(0)->get<Recorder>());
    EXPECT_EQ(second->child(0)->get<Recorder>()->other.get(), second);
    world.frame(0.1);
    // This long frame passes the 1.0 s at which the old copy's Once was due, and the expected list
    // has no such event. It has none from the child either, which is hidden and so is never woken.
    world.frame(1.5);
    EXPECT_EQ(events, (std::vector<std::string>{"root:Awake", "root:OnEnable", "root:Start", "root:Update",
                                                "root:Update"}));

    // Changed make: freed, and the next copy is made from nothing.
    second->add<Recorder>();
    // An added component changes the make. Comparing addresses would prove nothing for the third
    // copy, since the heap may return the same room, so its components are counted instead.
    world.destroy(second);
    world.frame(0.1);
    GameObject* third = world.instantiate(*kept);
    EXPECT_EQ(third->componentCount(), 1u);
    EXPECT_EQ(third->get<Recorder>()->label, "root");
}

// A path that knows how many copies of a template can be out at once readies them ahead: they are built at
// once, every one of them is taken before anything new is built, and all come back when destroyed, beyond
// the few kept otherwise. A copy from a readied room starts as fresh as any.
TEST_F(WorldTest, ReservedCopiesAreReadyAheadAndAllComeBack) {
    std::string error;
    GameObject* kept = world.templateNamed("kept_copy", error);
    ASSERT_NE(kept, nullptr) << error;
    GameObject* out = world.instantiate(*kept);
    // The number covers copies in use as well as kept ones: 7 wanted with 1 out leaves 6 to build.
    world.reserveCopies(*kept, 7);
    EXPECT_EQ(world.keptCopies(*kept), 6u) << "one copy is out already";
    world.reserveCopies(*kept, 2);
    EXPECT_EQ(world.keptCopies(*kept), 6u) << "a smaller reservation lowers nothing";

    std::set<GameObject*> rooms{out};
    std::vector<GameObject*> copies{out};
    for (int i = 0; i < 6; ++i) {
        copies.push_back(world.instantiate(*kept));
        rooms.insert(copies.back());
        // Each copy comes from the kept ones, so the number falls from 5 at i = 0 to 0 at i = 5.
        EXPECT_EQ(world.keptCopies(*kept), static_cast<size_t>(5 - i));
    }
    EXPECT_EQ(rooms.size(), 7u);
    // A changed value does not keep a copy from being reused, unlike a changed set of components,
    // but it has to be gone from the copies made below.
    copies.back()->get<Recorder>()->label = "changed";
    for (GameObject* copy : copies)
        world.destroy(copy);
    // Destroyed copies come back only when the frame ends, so the number kept is read after it.
    world.frame(0.1);
    EXPECT_EQ(world.keptCopies(*kept), 7u) << "every reserved copy is kept, not only the usual four";

    events.clear();
    for (int i = 0; i < 7; ++i) {
        GameObject* again = world.instantiate(*kept);
        EXPECT_EQ(rooms.count(again), 1u) << "copy " << i << " is built in a room made before";
        EXPECT_EQ(again->get<Recorder>()->label, "root");
        EXPECT_EQ(again->get<Recorder>()->other.get(), again->child(0));
    }
    world.frame(0.1);
    // Each reused room runs Start again, once for its new copy.
    EXPECT_EQ(std::count(events.begin(), events.end(), "root:Start"), 7);

    // Only a template's copies are kept: anything else is refused and nothing is built.
    GameObject* plain = world.createObject("plain");
    world.reserveCopies(*plain, 3);
    EXPECT_EQ(world.keptCopies(*plain), 0u);
}

// Services before and after the frame (the ads SDK's clock, the device's and the SDK's deliveries): around
// every frame, a suspended one too, and after a scene load, so that what they deliver meets the new scene.
TEST(WorldFrameOrder, SystemsRunBeforeAndAfterTheWholeFrame) {
    // This test has no fixture, so it clears the events and switches the log's echo off and on by
    // itself.
    events.clear();
    log::setEcho(false);
    struct Probe : System {
        void beforeFrame(World& w, double seconds) override {
            events.push_back("before " + formatNumber(seconds) + " " + w.sceneName());
        }
        void beginFrame(World&) override { events.push_back("begin"); }
        void render(World&) override { events.push_back("render"); }
        void endFrame(World& w) override { events.push_back("end " + w.sceneName()); }
        void afterFrame(World& w) override { events.push_back("after " + w.sceneName()); }
    } probe;
    World world{TILT_SOURCE_DIR "/tests/data"};
    world.addSystem(&probe);
    // The scene is only requested here. In the next frame the name is still empty in endFrame and
    // is "probe" in afterFrame, so the load takes place between the two.
    world.loadSceneAsync("probe");
    world.frame(0.05);
    EXPECT_EQ(events, (Strings{"before 0.05 ", "begin", "render", "end ", "after probe"}));
    events.clear();
    world.setSuspended(true);
    // Systems still run while the world is suspended, and beforeFrame is given the full 0.25 s,
    // but realTime stays at the 0.05 s of the first frame.
    world.frame(0.25);
    EXPECT_EQ(events, (Strings{"before 0.25 probe", "begin", "render", "end probe", "after probe"}));
    EXPECT_EQ(world.time.realTime, 0.05) << "a suspended world's clocks stand still";
    world.removeSystem(&probe);
    log::setEcho(true);
}

} // namespace
} // namespace tr
