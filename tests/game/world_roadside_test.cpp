// The roadside object stream and the props that react to the runner.
#include "game/world/ObjectHandler.h"
#include "game/world/ObjectScripts.h"
#include "game/world/Object_Droping.h"
#include "game/world/PathManager.h"
#include "game/world/_Droping.h"
#include "platform/services/animation.h"
#include "world_fixture.h"

namespace {

using tr::GameObject;

// Sets up a travelling path and offers builders for pools of roadside objects. SetUp gives the
// path a speed of 1, so a placed object moves 8 units per second. A test builds its handler, runs
// a frame so that the pool exists, and then reads objectList or calls ObjectPosition itself.
class WorldRoadsideTest : public RunWorldFixture {
  protected:
    void SetUp() override {
        RunWorldFixture::SetUp();
        path = world->createObject("Path")->add<PathManager>();
        path->speed = 1.0f;
    }
    // The tag given here is what placement later reads from the pooled copy, so it has to be set
    // on the template. The trigger collider lets the copy meet the boundary volume without
    // blocking anything.
    GameObject* poolTemplate(const std::string& tag) {
        GameObject* t = makeTemplate("Roadside " + tag, tag);
        t->add<ObjectScripts>();
        auto* volume = t->add<tr::BoxCollider>();
        volume->isTrigger = true;
        return t;
    }
    // All fields are filled before the first frame, because the pool is built and the first object
    // placed during that frame. An interval of 1000 effectively turns the timer off, leaving
    // placements to direct calls.
    ObjectHandler* handler(std::vector<std::string> tags, float interval = 2.0f) {
        GameObject* host = world->createObject("Roadside");
        auto* h = host->add<ObjectHandler>();
        for (const auto& tag : tags)
            h->objectsToSpwn.push_back(poolTemplate(tag));
        h->spwningTime = interval;
        h->minRange = 60.0f;
        h->maxRange = 90.0f;
        return h;
    }
    static int shownCount(const ObjectHandler& h) {
        int n = 0;
        for (auto& o : h.objectList)
            n += o->activeSelf() ? 1 : 0;
        return n;
    }

    PathManager* path = nullptr;
};

TEST_F(WorldRoadsideTest, PoolIsBuiltHiddenInTemplateOrderAndOneObjectGoesAtOnce) {
    ObjectHandler* h = handler({"Fire", "coin", "LFire"});
    frame();
    EXPECT_EQ(ObjectHandler::instance.get(), h);
    EXPECT_FLOAT_EQ(h->time, 2.0f);
    ASSERT_EQ(h->objectList.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h->objectList[i]->parent(), &h->gameObject());
        // The stored index must match the slot in objectList, since DestroyObject takes an index
        // to pick the object it hides.
        EXPECT_EQ(h->objectList[i]->get<ObjectScripts>()->index, static_cast<int>(i));
    }
    EXPECT_EQ(h->objectList[1]->tag(), "coin");
    EXPECT_EQ(shownCount(*h), 1);
    // The first frame and these 1.9 s add up to 1.92 s, still short of the 2 s interval. The next
    // 0.2 s reach 2.12 s and take in the second placement.
    run(1.9);
    EXPECT_EQ(shownCount(*h), 1);
    run(0.2);
    // The second draw may pick an object that is already out, so the count is only bounded from
    // below.
    EXPECT_GE(shownCount(*h), 1);
    EXPECT_EQ(h->isInvoking("ObjectPosition"), true);
}

struct Placement {
    const char* tag;
    bool fixedX;
    float x; // when fixed
    float y;
};

TEST_F(WorldRoadsideTest, PlacementDependsOnTheTagAndTheFirstOfTwoIsNeverPlaced) {
    const Placement cases[] = {
        {"Fire", true, 0.0f, 0.0f},  {"LFire", true, -1.5f, 0.0f}, {"RFire", true, 1.5f, 0.0f},
        {"coin", false, 0.0f, 0.7f}, {"Devil", false, 0.0f, 2.0f},
    };
    for (const Placement& c : cases) {
        // With two objects every draw must avoid index 0: only the second is ever placed.
        ObjectHandler* h = handler({"Fire", c.tag}, 1000.0f);
        frame();
        float lowX = 10, highX = -10;
        // No frame passes between these calls, so z is read as drawn, before any travel. The
        // spread checks below need x to change between calls even though the object is already
        // shown.
        for (int i = 0; i < 200; ++i) {
            h->ObjectPosition();
            EXPECT_FALSE(h->objectList[0]->activeSelf()) << c.tag;
            EXPECT_EQ(h->nextIndex, 0);
            const glm::vec3 p = h->objectList[1]->position();
            EXPECT_TRUE(h->objectList[1]->activeSelf());
            EXPECT_FLOAT_EQ(p.y, c.y) << c.tag;
            EXPECT_GE(p.z, 60.0f);
            EXPECT_LE(p.z, 90.0f);
            if (c.fixedX) {
                EXPECT_FLOAT_EQ(p.x, c.x) << c.tag;
            }
            lowX = std::min(lowX, p.x);
            highX = std::max(highX, p.x);
        }
        if (!c.fixedX) {
            EXPECT_GE(lowX, -2.0f) << c.tag;
            EXPECT_LE(highX, 2.0f) << c.tag;
            // If x is spread evenly over -2 to 2, one draw falls below -1.5 with a chance of 1 in
            // 8. Missing that band in all 200 draws has a chance of about 2.5e-12, so the check is
            // practically free of random failures.
            EXPECT_LT(lowX, -1.5f) << c.tag;
            EXPECT_GT(highX, 1.5f) << c.tag;
        }
        // The pooled objects are children of the host and go with it. The frame lets the removal
        // take effect before the next handler claims the instance.
        world->destroy(&h->gameObject());
        frame();
    }
}

TEST_F(WorldRoadsideTest, PositionsAreTakenInTheHandlersSpace) {
    ObjectHandler* h = handler({"Fire", "LFire"}, 1000.0f);
    // The host is moved before the first frame, so the placement made in that frame already uses
    // it: a local height of 0 becomes -9 in the world.
    h->gameObject().setPosition({0.0f, -9.0f, 0.0f});
    frame();
    const glm::vec3 p = h->objectList[1]->position();
    EXPECT_FLOAT_EQ(p.x, -1.5f);
    EXPECT_FLOAT_EQ(p.y, -9.0f);
}

TEST_F(WorldRoadsideTest, APoolOfOnePlacesItsObjectWheneverItIsBackAndAnEmptyPoolNothing) {
    ObjectHandler* h = handler({"Fire"}, 1.0f);
    frame();
    GameObject* only = h->objectList[0].get();
    ASSERT_TRUE(only->activeSelf());
    run(0.5);
    const float z = only->position().z;
    run(1.0); // the next placement finds it on its way and leaves it there
    EXPECT_TRUE(only->activeSelf());
    // Travel alone accounts for 8 units in one second. A fresh placement would have put the object
    // back between 60 and 90.
    EXPECT_NEAR(only->position().z, z - 8.0f, 1e-2);
    h->DestroyObject(0);
    EXPECT_FALSE(only->activeSelf());
    run(1.0);
    EXPECT_TRUE(only->activeSelf());
    // The object may have travelled for part of the second since it was placed, so the bound
    // allows a full second of travel below the minimum range.
    EXPECT_GE(only->position().z, 60.0f - 8.0f);

    ObjectHandler* empty = handler({}, 1.0f);
    run(3.0);
    EXPECT_TRUE(empty->objectList.empty());
    empty->ObjectPosition();
    EXPECT_EQ(empty->nextIndex, 0);
}

TEST_F(WorldRoadsideTest, ObjectsTravelAtEightTimesThePathSpeed) {
    ObjectHandler* h = handler({"Fire"}, 1000.0f);
    frame();
    GameObject* only = h->objectList[0].get();
    // The speed is changed after the object was placed, so the test also shows that it is read
    // while travelling: 1.5 * 8 gives 12 units in a second.
    path->speed = 1.5f;
    glm::vec3 start = only->position();
    run(1.0);
    EXPECT_NEAR(only->position().z, start.z - 12.0f, 1e-3);
    EXPECT_FLOAT_EQ(only->position().x, start.x);
    path->speed = 0.0f;
    start = only->position();
    run(1.0);
    EXPECT_FLOAT_EQ(only->position().z, start.z);
}

TEST_F(WorldRoadsideTest, TheBoundaryVolumeReturnsAnObjectToThePool) {
    ObjectHandler* h = handler({"Fire", "RFire"}, 1000.0f);
    GameObject* boundary = world->createObject("Boundary");
    boundary->setTag("Boundary");
    auto* wall = boundary->add<tr::BoxCollider>();
    wall->isTrigger = true;
    wall->size = {20.0f, 20.0f, 1.0f};
    boundary->setPosition({0.0f, 0.0f, -15.0f});
    frame();
    GameObject* moving = h->objectList[1].get();
    ASSERT_TRUE(moving->activeSelf());
    path->speed = 2.0f;
    // The second condition ends the loop if the object is never hidden; it lies well behind the
    // volume.
    while (moving->activeSelf() && moving->position().z > -30.0f)
        frame();
    EXPECT_FALSE(moving->activeSelf());
    // The object's half depth (0.5) and the volume's meet at -14.
    EXPECT_GT(moving->position().z, -14.0f - 16.0f * 0.02f - 1e-3f);
    h->ObjectPosition();
    EXPECT_TRUE(moving->activeSelf());
    EXPECT_GE(moving->position().z, 60.0f);
}

// Both prop components run through the same test body, so they have to keep the same ResetObject
// timing and the same animator flag.
template <class Prop> class WorldPropTest : public WorldRoadsideTest {};
using PropKinds = ::testing::Types<Object_Droping, _Droping>;
TYPED_TEST_SUITE(WorldPropTest, PropKinds);

TYPED_TEST(WorldPropTest, TheRunnerRaisesYesForFourSecondsAndOtherBodiesOnlyReschedule) {
    GameObject* prop = this->world->createObject("Prop");
    auto* animator = prop->add<tr::Animator>();
    // The animator sits on the parent and the trigger on the child, so the component must reach
    // the animator above its own object.
    GameObject* volume = this->world->createObject("Volume", prop);
    auto* box = volume->add<tr::BoxCollider>();
    box->isTrigger = true;
    auto* dropping = volume->template add<TypeParam>();
    volume->setPosition({0.0f, 0.0f, 0.0f});

    struct Entry {
        const char* tag;
        bool yes;
    };
    // The coin goes first and its 4 s timer runs out within its own pass. Otherwise that timer
    // could lower the flag raised for the runner too early.
    for (Entry e : {Entry{"coin", false}, Entry{"Player", true}}) {
        GameObject* body = this->world->createObject(e.tag);
        body->setTag(e.tag);
        body->template add<tr::SphereCollider>()->isTrigger = true;
        this->frame();
        EXPECT_EQ(animator->getBool("Yes"), e.yes) << e.tag;
        EXPECT_TRUE(dropping->isInvoking("ResetObject")) << e.tag;
        // With the contact frame, 3.92 s have passed at most since the timer started; the
        // following 0.2 s carry it past 4 s.
        this->run(3.9);
        EXPECT_EQ(animator->getBool("Yes"), e.yes) << e.tag;
        this->run(0.2);
        EXPECT_FALSE(animator->getBool("Yes")) << e.tag;
        this->world->destroy(body);
        this->frame();
    }
}

} // namespace
