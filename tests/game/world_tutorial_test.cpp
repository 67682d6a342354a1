// Tutorial prompts: the stored flag, the volumes and the 2-second prompts.
#include <optional>

#include "game/world/TutorialManager.h"
#include "game/world/_Utility.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;

// Provides a runner body and three hidden prompts; each test creates the manager itself so that it
// can store preferences first. Volumes are passed over a body for one frame, and the prompts'
// active flags show what the manager did.
class WorldTutorialTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        runner = world->createObject("Body");
        runner->setTag("Player");
        runner->add<tr::SphereCollider>()->isTrigger = true;
        canvas = world->createObject("Canvas");
        up = world->createObject("Up", canvas)->add<tr::Image>();
        down = world->createObject("Down", canvas)->add<tr::Image>();
        tilt = world->createObject("Tilt", canvas);
        for (GameObject* p : {&up->gameObject(), &down->gameObject(), tilt})
            p->setActive(false);
    }
    TutorialManager* manager() {
        GameObject* host = world->createObject("Tutorial");
        // The stored flag is read while the component is being added, so preferences must be
        // written before this call. The prompts are assigned only afterwards.
        auto* m = host->add<TutorialManager>();
        m->upArrow = up;
        m->DownArrow = down;
        m->LeftRight = tilt;
        return m;
    }
    // A tutorial volume tagged `tag`, put over the body passing through it, for one frame.
    void pass(const char* tag, GameObject* through = nullptr) {
        GameObject* v = world->createObject(std::string("Volume ") + tag);
        v->setTag(tag);
        v->add<tr::BoxCollider>()->isTrigger = true;
        v->add<_Utility>();
        // The volume is laid on the body instead of moving the body, so the overlap begins in the
        // very next frame.
        v->setPosition((through ? through : runner)->position());
        frame();
        // The volume lives for one frame only; the prompt it raised must last without it.
        world->destroy(v);
    }
    bool shown(const tr::Image* prompt) const { return prompt->gameObject().activeSelf(); }

    GameObject* runner = nullptr;
    GameObject* canvas = nullptr;
    tr::Image* up = nullptr;
    tr::Image* down = nullptr;
    GameObject* tilt = nullptr;
};

TEST_F(WorldTutorialTest, StoredFlagDecidesWhetherPromptsShow) {
    struct Stored {
        std::optional<int> tutorial;
        bool plays;
    };
    // A missing entry counts as 0 and lets the tutorial play. Both 1 and 7 turn it off, and the
    // stored number is left as it was.
    for (Stored s : {Stored{std::nullopt, true}, Stored{0, true}, Stored{1, false}, Stored{7, false}}) {
        prefs->deleteAll();
        if (s.tutorial) prefs->setInt("Tutorial", *s.tutorial);
        prefs->setInt("SETCOUNT", 4);
        TutorialManager* m = manager();
        EXPECT_EQ(TutorialManager::Instance.get(), m);
        EXPECT_EQ(m->isTutorialPlay, s.plays) << s.tutorial.value_or(-1);
        EXPECT_EQ(prefs->getInt("Tutorial", -1), s.tutorial.value_or(0)) << "created with 0 when missing";
        EXPECT_EQ(TutorialManager::Setvalue, 4);
        // Removed before the next pass, so that each manager reads the preferences afresh and
        // becomes the instance.
        world->destroy(&m->gameObject());
        frame();
    }
}

TEST_F(WorldTutorialTest, EachVolumeTagShowsItsPromptForTwoSeconds) {
    struct Volume {
        const char* tag;
        int prompt; // 0 up, 1 down, 2 tilt
    };
    manager();
    // A tag without a prompt of its own falls through to the tilt prompt, as the last case shows.
    for (Volume v : {Volume{"Jump", 0}, Volume{"Slide", 1}, Volume{"Tilt", 2}, Volume{"Untagged", 2}}) {
        pass(v.tag);
        // The states are copied straight after the contact frame, before any time runs towards the
        // 2 s limit.
        const bool states[] = {shown(up), shown(down), tilt->activeSelf()};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(states[i], i == v.prompt) << v.tag << " prompt " << i;
        run(1.9);
        EXPECT_TRUE(v.prompt == 0 ? shown(up) : v.prompt == 1 ? shown(down) : tilt->activeSelf()) << v.tag;
        run(0.2);
        EXPECT_FALSE(shown(up) || shown(down) || tilt->activeSelf()) << v.tag;
    }
}

TEST_F(WorldTutorialTest, TheFirstPromptsTimerHidesEveryPromptShownSince) {
    manager();
    pass("Jump");
    run(1.0);
    pass("Slide");
    EXPECT_TRUE(shown(up));
    EXPECT_TRUE(shown(down));
    // This brings the time since the first prompt to 2 s. The second has then been up for only
    // 0.98 s, yet it is hidden too.
    run(0.98);
    EXPECT_FALSE(shown(up));
    EXPECT_FALSE(shown(down));
}

TEST_F(WorldTutorialTest, DeathHidesPromptsAtOnceAndOnlyTheRunnerCounts) {
    TutorialManager* m = manager();
    pass("Slide");
    ASSERT_TRUE(shown(down));
    // No frame follows the call, so the prompts must be hidden within it and not by the timer.
    m->GameOver();
    EXPECT_FALSE(shown(down));

    GameObject* coin = world->createObject("Coin");
    coin->setTag("coin");
    coin->add<tr::SphereCollider>()->isTrigger = true;
    coin->setPosition({40.0f, 0.0f, 0.0f});
    // The coin is far from the runner, and the runner is switched off as well, so nothing but the
    // coin can touch the volume.
    runner->setActive(false);
    frame();
    pass("Jump", coin);
    EXPECT_FALSE(shown(up));
}

TEST_F(WorldTutorialTest, TheLastVolumeStillPromptsThenEndsTheTutorialForGood) {
    TutorialManager* m = manager();
    // The order inside the contact matters: the prompt is shown although the same contact turns
    // the tutorial off and stores 1. Its timer still runs to 2 s, and only later volumes are
    // ignored.
    pass("5");
    EXPECT_TRUE(shown(down));
    EXPECT_FALSE(m->isTutorialPlay);
    EXPECT_EQ(prefs->getInt("Tutorial"), 1);
    run(1.9);
    EXPECT_TRUE(shown(down));
    run(0.2);
    EXPECT_FALSE(shown(down));
    pass("Jump");
    EXPECT_FALSE(shown(up));

    // A later launch reads the stored flag.
    world->destroy(&m->gameObject());
    frame();
    // Static members survive the destruction of the manager, so they are reset to imitate a new
    // process. What the next manager knows can then only come from the stored preference.
    tr::reflection::resetClassWideValues();
    manager();
    EXPECT_FALSE(TutorialManager::Instance->isTutorialPlay);
    pass("Slide");
    EXPECT_FALSE(shown(down));
}

} // namespace
