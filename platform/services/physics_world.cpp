#include "platform/services/physics_world.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>
#include <glm/trigonometric.hpp>

#include "platform/core/log.h"

namespace tr {

namespace {

// Static bodies never pair with each other; everything else pairs with everything.
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
constexpr int kKinematicGroup = btBroadphaseProxy::KinematicFilter;
constexpr int kDynamicGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kStaticMask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
constexpr int kOtherMask = btBroadphaseProxy::AllFilter;

// Bullet's default box margin; smaller boxes get a smaller one so that the margin never exceeds the box.
constexpr float kBoxMargin = 0.04f;
// A sweep that meets a surface at a cosine above this (grazing it or leaving it) is not stopped by it.
constexpr float kGrazingCosine = -1e-4f;
constexpr float kHitAboveNormalY = -0.5f;
constexpr int kMaxSlides = 4;
constexpr int kMaxRecoveries = 4;
constexpr float kMinMove = 1e-6f;

btVector3 toBt(glm::vec3 v) {
    return {v.x, v.y, v.z};
}
glm::vec3 toGlm(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion toBt(glm::quat q) {
    return {q.x, q.y, q.z, q.w};
}
glm::quat toGlm(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

bool isFinite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool isFinite(glm::quat q) {
    return std::isfinite(q.w) && isFinite(glm::vec3(q.x, q.y, q.z));
}

std::string describe(BodyId id) {
    return "body " + std::to_string(static_cast<uint64_t>(id));
}

void refuse(std::string_view call, const std::string& why) {
    log::error("PhysicsWorld::" + std::string(call) + ": " + why);
}

// Empty when the shape is usable, otherwise the reason.
std::string checkShape(const Shape& shape) {
    if (const auto* box = std::get_if<BoxShape>(&shape)) {
        const glm::vec3 h = box->halfExtents;
        if (!isFinite(h) || h.x <= 0 || h.y <= 0 || h.z <= 0)
            return "box half extents must be finite and positive, got (" + std::to_string(h.x) + ", " +
                   std::to_string(h.y) + ", " + std::to_string(h.z) + ")";
    } else if (const auto* sphere = std::get_if<SphereShape>(&shape)) {
        if (!std::isfinite(sphere->radius) || sphere->radius <= 0)
            return "sphere radius must be finite and positive, got " + std::to_string(sphere->radius);
    } else if (const auto* capsule = std::get_if<CapsuleShape>(&shape)) {
        if (!std::isfinite(capsule->radius) || capsule->radius <= 0)
            return "capsule radius must be finite and positive, got " + std::to_string(capsule->radius);
        if (!std::isfinite(capsule->height) || capsule->height < 0)
            return "capsule height must be finite and not negative, got " + std::to_string(capsule->height);
    }
    return {};
}

// Every shape is built in a room of one size, so that the room of a removed body's shape serves the next
// body whatever its shape. Rooms come from Bullet's aligned allocator, which its shapes' delete gives back
// to.
constexpr size_t kShapeRoom = std::max({sizeof(btBoxShape), sizeof(btSphereShape), sizeof(btCapsuleShape)});
constexpr size_t kShapeAlign = 16;

// Shapes of removed bodies, whose rooms are built in again.
using SpareShapes = std::vector<std::unique_ptr<btConvexShape>>;

// A T made from `args`, in the room of a spare when there is one.
template <class T, class... Args> std::unique_ptr<T> buildShape(SpareShapes& spares, Args&&... args) {
    static_assert(sizeof(T) <= kShapeRoom && alignof(T) <= kShapeAlign);
    void* room;
    if (spares.empty()) {
        room = btAlignedAlloc(kShapeRoom, kShapeAlign);
    } else {
        btConvexShape* old = spares.back().release();
        spares.pop_back();
        old->~btConvexShape();
        room = old;
    }
    return std::unique_ptr<T>(new (room) T(std::forward<Args>(args)...));
}

std::unique_ptr<btConvexShape> makeShape(const Shape& shape, SpareShapes& spares) {
    if (const auto* box = std::get_if<BoxShape>(&shape)) {
        auto made = buildShape<btBoxShape>(spares, toBt(box->halfExtents));
        const glm::vec3 h = box->halfExtents;
        // btBoxShape keeps its outer size when the margin changes; only the rounding of its corners shrinks.
        made->setMargin(std::min(kBoxMargin, 0.5f * std::min({h.x, h.y, h.z})));
        return made;
    }
    if (const auto* sphere = std::get_if<SphereShape>(&shape))
        return buildShape<btSphereShape>(spares, sphere->radius);
    const auto& capsule = std::get<CapsuleShape>(shape);
    // Bullet's height is the distance between the two cap centres.
    const float between = std::max(0.0f, capsule.height - 2.0f * capsule.radius);
    return buildShape<btCapsuleShape>(spares, capsule.radius, between);
}

// Where Bullet holds the body: at the shape's centre.
btTransform shapeTransform(glm::vec3 origin, glm::quat rotation, glm::vec3 centre) {
    const btQuaternion r = toBt(rotation);
    btTransform t(r, toBt(origin));
    if (centre != glm::vec3(0.0f)) t.setOrigin(t.getOrigin() + quatRotate(r, toBt(centre)));
    return t;
}

// Closest hit of a sweep, ignoring the sweeping body, triggers and surfaces the motion does not push into.
struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    SweepCallback(const btCollisionObject* self, const btVector3& direction)
        : self(self), direction(direction) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return other != self && other->hasContactResponse();
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btVector3 n = normalInWorldSpace ? result.m_hitNormalLocal
                                               : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                     result.m_hitNormalLocal;
        if (n.dot(direction) > kGrazingCosine) return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        normal = n;
        return result.m_hitFraction;
    }

    const btCollisionObject* self;
    btVector3 direction;
    btVector3 normal{0, 0, 0};
};

// The deepest penetration of the body into any solid body, as the push that would end it.
struct PenetrationCallback : btCollisionWorld::ContactResultCallback {
    explicit PenetrationCallback(const btCollisionObject* self) : self(self) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return other != self && other->hasContactResponse();
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        const btScalar distance = point.getDistance();
        if (distance >= deepest) return 0;
        deepest = distance;
        // The normal points from the second object to the first.
        push = point.m_normalWorldOnB * -distance;
        if (wrap0->getCollisionObject() != self) push = -push;
        return 0;
    }

    const btCollisionObject* self;
    btScalar deepest = 0;
    btVector3 push{0, 0, 0};
};

// A sort-and-sweep broadphase run once per step, before the narrowphase. The game moves nearly every body on
// every step (the whole path streams towards the runner), which costs Bullet's dynamic tree a re-insertion
// and a tree query per body and step; here placing a body only records its bounds.
//
// Bodies are kept in two lists sorted along the axis their centres spread most on: the active ones, whose
// bounds changed within the last few steps, and the resting ones. A step insertion-sorts the active list
// (bodies moving together keep their order, so this is about one pass), sweeps it once for overlaps and
// looks up each moved body in a short window of the resting list. Two resting bodies overlap as they did,
// so a scene of many bodies that stay put costs what its moving bodies cost. Bodies much longer than most
// along the axis (a floor, a whole segment) are kept aside and tested against every moved body, which is
// what keeps the window short.
//
// A pair exists while the bounds Bullet gives the two bodies overlap, as with Bullet's own sweep-and-prune,
// so the narrowphase sees every pair that can touch. Pairs with a dynamic body are kept from a little further
// apart, as Bullet's tree does with its fattened bounds, so that the solver has contact points ahead of a
// fast body.
class SweepBroadphase : public btBroadphaseInterface {
  public:
    ~SweepBroadphase() override = default;

    // Room for `count` proxies at once, made now, and for `pairs` pairs among them.
    void reserve(size_t count, size_t pairs) {
        while (pool_.size() < count) {
            pool_.push_back(std::make_unique<Proxy>());
            free_.push_back(pool_.back().get());
        }
        for (std::vector<Proxy*>* list : {&free_, &active_, &resting_, &moved_, &long_})
            list->reserve(count);
        growPairCache(pairs);
    }

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int, void* userPtr,
                                   int group, int mask, btDispatcher*) override {
        if (free_.empty()) {
            pool_.push_back(std::make_unique<Proxy>());
            free_.push_back(pool_.back().get());
        }
        Proxy* proxy = free_.back();
        free_.pop_back();
        static_cast<btBroadphaseProxy&>(*proxy) = btBroadphaseProxy(aabbMin, aabbMax, userPtr, group, mask);
        proxy->m_uniqueId = ++lastId_;
        proxy->stillSteps = 0;
        proxy->moved = false;
        proxy->resting = false;
        proxy->isLong = false;
        proxy->dynamic = !static_cast<const btCollisionObject*>(userPtr)->isStaticOrKinematicObject();
        active_.push_back(proxy); // the next sort puts it in place
        markMoved(*proxy);
        return proxy;
    }

    void destroyProxy(btBroadphaseProxy* handle, btDispatcher* dispatcher) override {
        Proxy* proxy = static_cast<Proxy*>(handle);
        pairs_.removeOverlappingPairsContainingProxy(proxy, dispatcher);
        if (proxy->resting)
            resting_.erase(findResting(*proxy));
        else
            active_.erase(std::find(active_.begin(), active_.end(), proxy));
        if (proxy->moved) moved_.erase(std::find(moved_.begin(), moved_.end(), proxy));
        if (proxy->isLong) long_.erase(std::find(long_.begin(), long_.end(), proxy));
        proxy->m_clientObject = nullptr;
        free_.push_back(proxy);
    }

    void setAabb(btBroadphaseProxy* handle, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher*) override {
        Proxy* proxy = static_cast<Proxy*>(handle);
        if (aabbMin == proxy->m_aabbMin && aabbMax == proxy->m_aabbMax) return;
        if (proxy->resting) {
            // Found by its old bounds, then woken.
            resting_.erase(findResting(*proxy));
            proxy->resting = false;
            active_.push_back(proxy);
        }
        proxy->m_aabbMin = aabbMin;
        proxy->m_aabbMax = aabbMax;
        markMoved(*proxy);
    }

    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override {
        aabbMin = proxy->m_aabbMin;
        aabbMax = proxy->m_aabbMax;
    }

    // Every proxy whose bounds, grown by the swept box, the segment crosses (as Bullet's tree tests them).
    void rayTest(const btVector3& rayFrom, const btVector3&, btBroadphaseRayCallback& callback,
                 const btVector3& aabbMin, const btVector3& aabbMax) override {
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (Proxy* proxy : *list) {
                const btVector3 bounds[2] = {proxy->m_aabbMin - aabbMax, proxy->m_aabbMax - aabbMin};
                btScalar tmin = 1;
                if (btRayAabb2(rayFrom, callback.m_rayDirectionInverse, callback.m_signs, bounds, tmin, 0,
                               callback.m_lambda_max))
                    callback.process(proxy);
            }
    }

    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                  btBroadphaseAabbCallback& callback) override {
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (Proxy* proxy : *list)
                if (TestAabbAgainstAabb2(aabbMin, aabbMax, proxy->m_aabbMin, proxy->m_aabbMax))
                    callback.process(proxy);
    }

    void calculateOverlappingPairs(btDispatcher* dispatcher) override {
        if (moved_.empty() && active_.empty()) return; // nothing moved lately: every pair stands
        sort();
        sweepActive();
        // Against the resting list: a lookup per moved proxy while few moved, else one pass over both lists.
        if (moved_.size() * 4 <= resting_.size()) {
            for (Proxy* proxy : moved_)
                pairWithResting(*proxy);
        } else if (!resting_.empty()) {
            sweepAcross();
        }
        settle();
        struct Separated : btOverlapCallback {
            bool processOverlap(btBroadphasePair& pair) override {
                return !overlap(*static_cast<Proxy*>(pair.m_pProxy0), *static_cast<Proxy*>(pair.m_pProxy1));
            }
        } separated;
        pairs_.processAllOverlappingPairs(&separated, dispatcher);
    }

    btOverlappingPairCache* getOverlappingPairCache() override { return &pairs_; }
    const btOverlappingPairCache* getOverlappingPairCache() const override { return &pairs_; }

    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override {
        aabbMin = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        aabbMax = -aabbMin;
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (const Proxy* proxy : *list) {
                aabbMin.setMin(proxy->m_aabbMin);
                aabbMax.setMax(proxy->m_aabbMax);
            }
    }

    void printStats() override {}

  private:
    struct Proxy : btBroadphaseProxy {
        int stillSteps = 0;   // steps since the bounds last changed, while active
        bool moved = false;   // bounds changed since the last step (in moved_)
        bool resting = false; // in resting_ rather than active_
        bool isLong = false;  // in long_
        bool dynamic = false;
    };

    // Bullet's tree fattens the bounds of moving bodies by this much.
    static constexpr btScalar kDynamicMargin = 0.05f;
    // An active body whose bounds stayed the same this many steps moves to the resting list.
    static constexpr int kStepsToRest = 8;
    // The axis (and what counts as long) is chosen again this often.
    static constexpr int kStepsPerReview = 32;

    static bool overlap(const Proxy& a, const Proxy& b) {
        if (!a.dynamic && !b.dynamic)
            return TestAabbAgainstAabb2(a.m_aabbMin, a.m_aabbMax, b.m_aabbMin, b.m_aabbMax);
        const btVector3 gap(2 * kDynamicMargin, 2 * kDynamicMargin, 2 * kDynamicMargin);
        return TestAabbAgainstAabb2(a.m_aabbMin - gap, a.m_aabbMax + gap, b.m_aabbMin, b.m_aabbMax);
    }

    btScalar extent(const Proxy& proxy) const { return proxy.m_aabbMax[axis_] - proxy.m_aabbMin[axis_]; }

    auto lowEndBefore() const {
        return [axis = axis_](const Proxy* x, const Proxy* y) {
            return x->m_aabbMin[axis] < y->m_aabbMin[axis];
        };
    }

    std::vector<Proxy*>::iterator findResting(const Proxy& proxy) {
        const btScalar low = proxy.m_aabbMin[axis_];
        auto it =
            std::lower_bound(resting_.begin(), resting_.end(), low,
                             [axis = axis_](const Proxy* p, btScalar v) { return p->m_aabbMin[axis] < v; });
        while (*it != &proxy)
            ++it;
        return it;
    }

    void markMoved(Proxy& proxy) {
        if (!proxy.moved) {
            proxy.moved = true;
            moved_.push_back(&proxy);
        }
        if (proxy.isLong) return;
        const btScalar e = extent(proxy);
        if (e > longLimit_) {
            proxy.isLong = true;
            long_.push_back(&proxy);
        } else {
            longestShort_ = std::max(longestShort_, e);
        }
    }

    void sort() {
        if (--stepsToReview_ <= 0) {
            stepsToReview_ = kStepsPerReview;
            if (const int widest = widestAxis(); widest != axis_) {
                axis_ = widest;
                std::sort(active_.begin(), active_.end(), lowEndBefore());
                std::sort(resting_.begin(), resting_.end(), lowEndBefore());
            }
            sortLengths();
        }
        const auto before = lowEndBefore();
        for (size_t i = 1; i < active_.size(); ++i) {
            Proxy* proxy = active_[i];
            size_t j = i;
            for (; j > 0 && before(proxy, active_[j - 1]); --j)
                active_[j] = active_[j - 1];
            active_[j] = proxy;
        }
    }

    int widestAxis() const {
        btVector3 sum(0, 0, 0);
        btVector3 sumSquares(0, 0, 0);
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (const Proxy* proxy : *list) {
                const btVector3 centre = (proxy->m_aabbMin + proxy->m_aabbMax) * btScalar(0.5);
                sum += centre;
                sumSquares += centre * centre;
            }
        const size_t count = active_.size() + resting_.size();
        return count ? (sumSquares - sum * sum / btScalar(count)).maxAxis() : axis_;
    }

    // Long: more than twice the mean extent along the axis.
    void sortLengths() {
        btScalar total = 0;
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (const Proxy* proxy : *list)
                total += extent(*proxy);
        const size_t count = active_.size() + resting_.size();
        longLimit_ = count ? 2 * total / btScalar(count) : 0;
        long_.clear();
        longestShort_ = 0;
        for (const std::vector<Proxy*>* list : {&active_, &resting_})
            for (Proxy* proxy : *list) {
                const btScalar e = extent(*proxy);
                proxy->isLong = e > longLimit_;
                if (proxy->isLong)
                    long_.push_back(proxy);
                else
                    longestShort_ = std::max(longestShort_, e);
            }
    }

    // Pairs among active proxies of which at least one moved.
    void sweepActive() {
        const int axis = axis_;
        for (size_t i = 0; i < active_.size(); ++i) {
            Proxy& proxy = *active_[i];
            const btScalar reach = proxy.m_aabbMax[axis] + 2 * kDynamicMargin;
            for (size_t j = i + 1; j < active_.size() && active_[j]->m_aabbMin[axis] <= reach; ++j) {
                Proxy& other = *active_[j];
                if ((proxy.moved || other.moved) && overlap(proxy, other))
                    pairs_.addOverlappingPair(&proxy, &other);
            }
        }
    }

    // Pairs of a moved active proxy with a resting one, each found from the one whose low end comes first.
    void sweepAcross() {
        const int axis = axis_;
        size_t first = 0;
        for (Proxy* proxy : active_) {
            while (first < resting_.size() && resting_[first]->m_aabbMin[axis] < proxy->m_aabbMin[axis])
                ++first;
            if (!proxy->moved) continue;
            const btScalar reach = proxy->m_aabbMax[axis] + 2 * kDynamicMargin;
            for (size_t j = first; j < resting_.size() && resting_[j]->m_aabbMin[axis] <= reach; ++j)
                if (overlap(*proxy, *resting_[j])) pairs_.addOverlappingPair(proxy, resting_[j]);
        }
        first = 0;
        for (Proxy* proxy : resting_) {
            while (first < active_.size() && active_[first]->m_aabbMin[axis] <= proxy->m_aabbMin[axis])
                ++first;
            const btScalar reach = proxy->m_aabbMax[axis] + 2 * kDynamicMargin;
            for (size_t j = first; j < active_.size() && active_[j]->m_aabbMin[axis] <= reach; ++j)
                if (active_[j]->moved && overlap(*proxy, *active_[j]))
                    pairs_.addOverlappingPair(proxy, active_[j]);
        }
    }

    // Pairs of a moved proxy with resting ones.
    void pairWithResting(Proxy& proxy) {
        const int axis = axis_;
        const btScalar low = proxy.m_aabbMin[axis] - 2 * kDynamicMargin;
        const btScalar high = proxy.m_aabbMax[axis] + 2 * kDynamicMargin;
        // A resting proxy that is not long and reaches `low` starts at most longestShort_ before it.
        auto it = std::lower_bound(resting_.begin(), resting_.end(), low - longestShort_,
                                   [axis](const Proxy* p, btScalar v) { return p->m_aabbMin[axis] < v; });
        for (; it != resting_.end() && (*it)->m_aabbMin[axis] <= high; ++it)
            if (!(*it)->isLong && overlap(proxy, **it)) pairs_.addOverlappingPair(&proxy, *it);
        for (Proxy* other : long_)
            if (other->resting && overlap(proxy, *other)) pairs_.addOverlappingPair(&proxy, other);
    }

    // Moves proxies that kept still long enough to the resting list and clears the moved marks.
    void settle() {
        size_t kept = 0;
        for (Proxy* proxy : active_) {
            proxy->stillSteps = proxy->moved ? 0 : proxy->stillSteps + 1;
            if (proxy->stillSteps < kStepsToRest) {
                active_[kept++] = proxy;
                continue;
            }
            proxy->stillSteps = 0;
            proxy->resting = true;
            resting_.insert(std::upper_bound(resting_.begin(), resting_.end(), proxy, lowEndBefore()), proxy);
        }
        active_.resize(kept);
        for (Proxy* proxy : moved_)
            proxy->moved = false;
        moved_.clear();
    }

    // Bullet's pair cache grows its array and hash table as pairs come and never shrinks them, and offers no
    // other way to size them: pairs of stand-ins for real proxies (ids above any real one) are added until it
    // holds `pairs`, then removed.
    void growPairCache(size_t pairs) {
        const int wanted = static_cast<int>(std::min<size_t>(pairs, INT_MAX / 2));
        if (pairs_.getOverlappingPairArray().capacity() >= wanted) return;
        std::vector<btBroadphaseProxy> standIns(static_cast<size_t>(wanted) + 1);
        for (size_t i = 0; i < standIns.size(); ++i) {
            standIns[i].m_uniqueId = INT_MAX - static_cast<int>(i);
            standIns[i].m_collisionFilterGroup = -1;
            standIns[i].m_collisionFilterMask = -1;
        }
        for (size_t i = 1; i < standIns.size(); ++i)
            pairs_.addOverlappingPair(&standIns[0], &standIns[i]);
        for (size_t i = 1; i < standIns.size(); ++i)
            pairs_.removeOverlappingPair(&standIns[0], &standIns[i], nullptr);
    }

    btHashedOverlappingPairCache pairs_;
    std::vector<std::unique_ptr<Proxy>> pool_;
    std::vector<Proxy*> free_;
    std::vector<Proxy*> active_;  // by low end along axis_ as of the last sort
    std::vector<Proxy*> resting_; // by low end along axis_, always
    std::vector<Proxy*> moved_;
    std::vector<Proxy*> long_;
    int axis_ = 0;
    int stepsToReview_ = 0;
    btScalar longLimit_ = 0;    // longer than this along axis_ counts as long
    btScalar longestShort_ = 0; // no proxy outside long_ is longer along axis_
    int lastId_ = 0;
};

// Bullet's world with its per-step passes over every body narrowed to the bodies they concern. Kinematic
// bodies move only through place() and the character mover, which refresh their bounds at once, and static
// ones keep theirs, so only dynamic bodies have their bounds computed by the step. A kinematic trigger
// pushes nothing, so of the velocity Bullet derives for a kinematic body from its last two poses only the
// linear part, which linearVelocity() reports, is kept for it; the costly angular one is skipped.
class StepWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::addRigidBody;
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    void addRigidBody(btRigidBody* body, int group, int mask) override {
        btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
        if (body->isKinematicObject()) kinematic_.push_back(body);
    }

    void removeRigidBody(btRigidBody* body) override {
        if (body->isKinematicObject()) kinematic_.remove(body);
        btDiscreteDynamicsWorld::removeRigidBody(body);
    }

    void updateAabbs() override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (!body->isKinematicObject() && (m_forceUpdateAllAabbs || body->isActive()))
                updateSingleAabb(body);
        }
    }

  protected:
    void saveKinematicState(btScalar timeStep) override {
        if (timeStep == btScalar(0)) return;
        for (int i = 0; i < kinematic_.size(); ++i) {
            btRigidBody* body = kinematic_[i];
            if (body->getActivationState() == ISLAND_SLEEPING) continue;
            if (body->hasContactResponse()) {
                body->saveKinematicState(timeStep);
                continue;
            }
            // The same linear velocity btRigidBody::saveKinematicState computes.
            const btVector3 velocity =
                (body->getWorldTransform().getOrigin() - body->getInterpolationWorldTransform().getOrigin()) /
                timeStep;
            body->setLinearVelocity(velocity);
            body->setInterpolationLinearVelocity(velocity);
            body->setInterpolationWorldTransform(body->getWorldTransform());
        }
    }

  private:
    btAlignedObjectArray<btRigidBody*> kinematic_;
};

// The dispatcher of the narrowphase. A pair with a trigger, whose contact points push nothing, is judged by
// this step's test alone: points kept from earlier steps are only moved along with the bodies, so one that
// lay inside the other shape when a trigger was entered still does after the trigger has been passed
// straight through, and the exit would come late (when the bounds part). A sphere and a box of which one is
// a trigger are tested by Bullet's exact sphere-box distance (with the same rounded box) rather than by the
// general convex test, whose penetration solver would be the dearest part of every step in which a coin sits
// inside a sensor.
class EventDispatcher : public btCollisionDispatcher {
  public:
    explicit EventDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {
        setNearCallback(&EventDispatcher::near);
        boxSphere_.m_swapped = true;
    }

    btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                                        btPersistentManifold* shared, ebtDispatcherQueryType type) override {
        if (type == BT_CONTACT_POINT_ALGORITHMS && (!a->getCollisionObject()->hasContactResponse() ||
                                                    !b->getCollisionObject()->hasContactResponse())) {
            const int shapeA = a->getCollisionShape()->getShapeType();
            const int shapeB = b->getCollisionShape()->getShapeType();
            btCollisionAlgorithmConstructionInfo info;
            info.m_dispatcher1 = this;
            info.m_manifold = shared;
            if (shapeA == SPHERE_SHAPE_PROXYTYPE && shapeB == BOX_SHAPE_PROXYTYPE)
                return sphereBox_.CreateCollisionAlgorithm(info, a, b);
            if (shapeA == BOX_SHAPE_PROXYTYPE && shapeB == SPHERE_SHAPE_PROXYTYPE)
                return boxSphere_.CreateCollisionAlgorithm(info, a, b);
        }
        return btCollisionDispatcher::findAlgorithm(a, b, shared, type);
    }

    // Room for `count` contact manifolds at once (Bullet's pool holds the manifolds, this list points to
    // them).
    void reserve(int count) { m_manifoldsPtr.reserve(count); }

  private:
    btSphereBoxCollisionAlgorithm::CreateFunc sphereBox_;
    btSphereBoxCollisionAlgorithm::CreateFunc boxSphere_;

    static void near(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                     const btDispatcherInfo& info) {
        const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        if (pair.m_algorithm && (!a->hasContactResponse() || !b->hasContactResponse())) {
            btManifoldArray& manifolds = static_cast<EventDispatcher&>(dispatcher).manifolds_;
            manifolds.resizeNoInitialize(0);
            pair.m_algorithm->getAllContactManifolds(manifolds);
            for (int i = 0; i < manifolds.size(); ++i)
                manifolds[i]->clearManifold();
        }
        defaultNearCallback(pair, dispatcher, info);
    }

    btManifoldArray manifolds_; // reused: steady steps allocate nothing
};

bool unturnedBody(BodyKind kind, bool isTrigger, const Shape& shape, glm::vec3 centre) {
    return kind == BodyKind::Kinematic && isTrigger && std::holds_alternative<SphereShape>(shape) &&
           centre == glm::vec3(0.0f);
}

bool sameBasis(const btMatrix3x3& a, const btMatrix3x3& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

} // namespace

struct PhysicsWorld::Impl {
    struct Body {
        std::unique_ptr<btConvexShape> shape;
        std::unique_ptr<btRigidBody> rigid;
        glm::vec3 centre{0.0f};
        BodyKind kind = BodyKind::Static;
        float mass = 0;
        bool isTrigger = false;
        bool useGravity = true;
        bool enabled = false;
        bool grounded = false;
        uint64_t tag = 0;
        uint32_t generation = 1;
        bool alive = false;
        // A kinematic trigger sphere centred on the body's origin: it pushes nothing and every test of it
        // reads its centre alone, so Bullet holds it unturned and its rotation is only kept, for pose().
        bool unturned = false;
        glm::quat heldTurn{1.0f, 0.0f, 0.0f, 0.0f}; // unturned bodies: their rotation, normalised
        // Kinematic bodies: the rotation setPose was last given (as given) with the basis and turned centre
        // it gave, so that a body that moves without turning, as everything on a streaming segment does, is
        // placed by its translation alone, to the bit as a full placing would place it.
        bool turnKnown = false;
        glm::quat turn{1.0f, 0.0f, 0.0f, 0.0f};
        btMatrix3x3 turnBasis;
        btVector3 turnedCentre{0, 0, 0};
        // Kinematic bodies: half the size of the shape's bounds in the body's current basis (Bullet's bounds
        // of these shapes are their centre plus and minus it), so that a translated body's bounds are moved
        // rather than computed again.
        bool extentKnown = false;
        btVector3 extent{0, 0, 0};
    };

    struct TouchingPair {
        BodyId a;
        BodyId b;
        uint64_t tagA;
        uint64_t tagB;
        bool trigger;

        bool operator<(const TouchingPair& other) const {
            return std::pair(a, b) < std::pair(other.a, other.b);
        }
        bool operator==(const TouchingPair& other) const { return a == other.a && b == other.b; }
    };

    btDefaultCollisionConfiguration configuration;
    EventDispatcher dispatcher{&configuration};
    std::unique_ptr<btBroadphaseInterface> broadphase;
    btSequentialImpulseConstraintSolver solver;
    StepWorld world;
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};

    std::vector<Body> bodies;
    std::vector<uint32_t> freeSlots;
    std::size_t liveCount = 0;
    std::vector<TouchingPair> previous;
    std::vector<TouchingPair> current;
    // Bullet's objects of removed bodies, rebuilt in place by later ones: a scene that keeps replacing its
    // bodies (a recycled segment's fresh coins) allocates nothing once it has had as many as it needs.
    SpareShapes spareShapes;
    std::vector<std::unique_ptr<btRigidBody>> spareRigids;

    explicit Impl(Broadphase kind)
        : broadphase(kind == Broadphase::BulletTree
                         ? std::unique_ptr<btBroadphaseInterface>(std::make_unique<btDbvtBroadphase>())
                         : std::make_unique<SweepBroadphase>()),
          world(&dispatcher, broadphase.get(), &solver, &configuration) {
        world.setGravity(toBt(gravity));
        // Only moving bodies need their bounds refreshed every step; setPose refreshes the others.
        world.setForceUpdateAllAabbs(false);
    }

    ~Impl() {
        for (Body& body : bodies)
            if (body.alive && body.enabled) world.removeRigidBody(body.rigid.get());
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    static BodyId makeId(uint32_t index, uint32_t generation) {
        return static_cast<BodyId>(static_cast<uint64_t>(generation) << 32 | index);
    }

    BodyId idOf(uint32_t index) const { return makeId(index, bodies[index].generation); }

    Body* find(BodyId id) {
        const auto raw = static_cast<uint64_t>(id);
        const auto index = static_cast<uint32_t>(raw & 0xffffffffu);
        const auto generation = static_cast<uint32_t>(raw >> 32);
        if (index >= bodies.size()) return nullptr;
        Body& body = bodies[index];
        return body.alive && body.generation == generation ? &body : nullptr;
    }
    const Body* find(BodyId id) const { return const_cast<Impl*>(this)->find(id); }

    template <class Self> static auto* findOrRefuse(Self& self, BodyId id, std::string_view call) {
        auto* body = self.find(id);
        if (!body) [[unlikely]]
            refuse(call, describe(id) + " is unknown or was removed");
        return body;
    }

    void applyGravity(Body& body) {
        if (body.kind != BodyKind::Dynamic) return;
        body.rigid->setGravity(body.useGravity ? toBt(gravity) : btVector3(0, 0, 0));
    }

    void insert(Body& body) {
        btRigidBody* rigid = body.rigid.get();
        switch (body.kind) {
        case BodyKind::Static:
            world.addRigidBody(rigid, kStaticGroup, kStaticMask);
            break;
        case BodyKind::Kinematic:
            world.addRigidBody(rigid, kKinematicGroup, kOtherMask);
            // Bullet puts kinematic bodies to sleep on insertion; a sleeping one would see no static trigger.
            rigid->setActivationState(DISABLE_DEACTIVATION);
            // Insertion leaves out the contact threshold the step's bounds include, and the step does not
            // refresh kinematic bounds (StepWorld).
            world.updateSingleAabb(rigid);
            break;
        case BodyKind::Dynamic:
            world.addRigidBody(rigid, kDynamicGroup, kOtherMask);
            // Must follow addRigidBody, which would otherwise impose the world's gravity.
            applyGravity(body);
            rigid->activate(true);
            break;
        }
    }

    void updateMass(Body& body) {
        if (body.kind != BodyKind::Dynamic) return;
        btVector3 inertia(0, 0, 0);
        body.shape->calculateLocalInertia(body.mass, inertia);
        body.rigid->setMassProps(body.mass, inertia);
        body.rigid->updateInertiaTensor();
    }

    Pose poseOf(const Body& body) const {
        const btTransform& t = body.rigid->getWorldTransform();
        if (body.unturned) return {toGlm(t.getOrigin()), body.heldTurn};
        const btQuaternion r = t.getRotation();
        return {toGlm(t.getOrigin() - quatRotate(r, toBt(body.centre))), toGlm(r)};
    }

    void place(Body& body, const btTransform& t) {
        btRigidBody* rigid = body.rigid.get();
        if (body.kind == BodyKind::Kinematic) {
            const btTransform& now = rigid->getWorldTransform();
            const bool turned = !sameBasis(now.getBasis(), t.getBasis());
            // A kinematic body left where it is needs nothing else: its bounds are those of its pose.
            if (!turned && now.getOrigin() == t.getOrigin()) return;
            rigid->setWorldTransform(t);
            // A sphere's bounds do not turn with it.
            if (turned && body.shape->getShapeType() != SPHERE_SHAPE_PROXYTYPE) body.extentKnown = false;
            if (body.enabled) refreshKinematicBounds(body);
            return;
        }
        rigid->setWorldTransform(t);
        // Bullet derives a kinematic body's velocity from its previous transform, kept there.
        rigid->setInterpolationWorldTransform(t);
        if (body.kind == BodyKind::Static) {
            // A moved static body must be tested against sleeping bodies too.
            rigid->forceActivationState(ACTIVE_TAG);
        } else if (body.kind == BodyKind::Dynamic) {
            rigid->activate(true);
        }
        if (body.enabled) world.updateSingleAabb(rigid);
    }

    // Moves a kinematic body whose basis stays as it is.
    void carry(Body& body, const btVector3& origin) {
        btRigidBody* rigid = body.rigid.get();
        if (rigid->getWorldTransform().getOrigin() == origin) return;
        btTransform t = rigid->getWorldTransform();
        t.setOrigin(origin);
        rigid->setWorldTransform(t);
        if (body.enabled) refreshKinematicBounds(body);
    }

    // The bounds btCollisionWorld::updateSingleAabb gives a kinematic body, to the bit, without asking the
    // shape again while its basis stays: the shape's bounds about the origin, moved to the body's origin and
    // grown by the contact threshold.
    void refreshKinematicBounds(Body& body) {
        btRigidBody* rigid = body.rigid.get();
        const btTransform& t = rigid->getWorldTransform();
        if (!body.extentKnown) {
            btVector3 low;
            body.shape->getAabb(btTransform(t.getBasis(), btVector3(0, 0, 0)), low, body.extent);
            body.extentKnown = true;
        }
        const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                                  gContactBreakingThreshold);
        btVector3 low = t.getOrigin() - body.extent;
        btVector3 high = t.getOrigin() + body.extent;
        low -= threshold;
        high += threshold;
        // Bullet's own pass reports a body of absurd size.
        if (!((high - low).length2() < btScalar(1e12))) {
            world.updateSingleAabb(rigid);
            return;
        }
        broadphase->setAabb(rigid->getBroadphaseHandle(), low, high, &dispatcher);
    }

    void collectTouching() {
        current.clear();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            bool touching = false;
            for (int p = 0; p < manifold->getNumContacts() && !touching; ++p)
                touching = manifold->getContactPoint(p).getDistance() <= kTouchDistance;
            if (!touching) continue;
            const auto index0 = static_cast<uint32_t>(manifold->getBody0()->getUserIndex());
            const auto index1 = static_cast<uint32_t>(manifold->getBody1()->getUserIndex());
            // Static pairs never get here: the broadphase masks keep them apart.
            const Body& body0 = bodies[index0];
            const Body& body1 = bodies[index1];
            TouchingPair pair{idOf(index0), idOf(index1), body0.tag, body1.tag,
                              body0.isTrigger || body1.isTrigger};
            if (pair.b < pair.a) {
                std::swap(pair.a, pair.b);
                std::swap(pair.tagA, pair.tagB);
            }
            current.push_back(pair);
        }
        std::sort(current.begin(), current.end());
        current.erase(std::unique(current.begin(), current.end()), current.end());
    }

    void compare(std::vector<PhysicsEvent>& out) const {
        auto emit = [&out](const TouchingPair& pair, PhysicsEventType trigger, PhysicsEventType contact) {
            out.push_back({pair.trigger ? trigger : contact, pair.a, pair.b, pair.tagA, pair.tagB});
        };
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < previous.size() || j < current.size()) {
            if (j == current.size() || (i < previous.size() && previous[i] < current[j])) {
                emit(previous[i++], PhysicsEventType::TriggerExit, PhysicsEventType::ContactEnd);
            } else if (i == previous.size() || current[j] < previous[i]) {
                emit(current[j++], PhysicsEventType::TriggerEnter, PhysicsEventType::ContactBegin);
            } else {
                if (current[j].trigger)
                    emit(current[j], PhysicsEventType::TriggerStay, PhysicsEventType::TriggerStay);
                ++i;
                ++j;
            }
        }
    }

    // Pushes the body out of whatever solid body it is inside, a few times at most; returns its centre.
    btVector3 recover(Body& body, btTransform t) {
        for (int attempt = 0; attempt < kMaxRecoveries; ++attempt) {
            body.rigid->setWorldTransform(t);
            PenetrationCallback callback(body.rigid.get());
            world.contactTest(body.rigid.get(), callback);
            if (callback.deepest >= 0) break;
            t.setOrigin(t.getOrigin() + callback.push);
        }
        return t.getOrigin();
    }
};

PhysicsWorld::PhysicsWorld(Broadphase broadphase) : impl_(std::make_unique<Impl>(broadphase)) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::setGravity(glm::vec3 gravity) {
    if (!isFinite(gravity)) {
        refuse("setGravity", "gravity must be finite");
        return;
    }
    impl_->gravity = gravity;
    impl_->world.setGravity(toBt(gravity));
    for (Impl::Body& body : impl_->bodies) {
        if (!body.alive || body.kind != BodyKind::Dynamic) continue;
        impl_->applyGravity(body);
        if (body.useGravity) body.rigid->activate(true);
    }
}

glm::vec3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}

BodyId PhysicsWorld::addBody(const BodyDesc& desc) {
    if (const std::string why = checkShape(desc.shape); !why.empty()) {
        refuse("addBody", why);
        return BodyId::None;
    }
    if (!isFinite(desc.centre) || !isFinite(desc.position)) {
        refuse("addBody", "position and centre must be finite");
        return BodyId::None;
    }
    if (!isFinite(desc.rotation) || glm::length(desc.rotation) < 1e-6f) {
        refuse("addBody", "rotation must be a finite, non-zero quaternion");
        return BodyId::None;
    }
    if (desc.kind == BodyKind::Dynamic && (!std::isfinite(desc.mass) || desc.mass <= 0)) {
        refuse("addBody", "a dynamic body needs a finite, positive mass, got " + std::to_string(desc.mass));
        return BodyId::None;
    }

    uint32_t index;
    if (!impl_->freeSlots.empty()) {
        index = impl_->freeSlots.back();
        impl_->freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(impl_->bodies.size());
        impl_->bodies.emplace_back();
    }
    Impl::Body& body = impl_->bodies[index];
    body.shape = makeShape(desc.shape, impl_->spareShapes);
    body.centre = desc.centre;
    body.kind = desc.kind;
    body.mass = desc.kind == BodyKind::Dynamic ? desc.mass : 0.0f;
    body.isTrigger = desc.isTrigger;
    body.useGravity = desc.useGravity;
    body.enabled = desc.enabled;
    body.grounded = false;
    body.tag = desc.tag;
    body.alive = true;
    body.turnKnown = false;
    body.extentKnown = false;
    body.unturned = unturnedBody(desc.kind, desc.isTrigger, desc.shape, desc.centre);
    body.heldTurn = glm::normalize(desc.rotation);

    btVector3 inertia(0, 0, 0);
    if (body.mass > 0) body.shape->calculateLocalInertia(body.mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(body.mass, nullptr, body.shape.get(), inertia);
    info.m_startWorldTransform = body.unturned ? btTransform(btMatrix3x3::getIdentity(), toBt(desc.position))
                                               : shapeTransform(desc.position, body.heldTurn, desc.centre);
    if (impl_->spareRigids.empty()) {
        body.rigid = std::make_unique<btRigidBody>(info);
    } else {
        btRigidBody* room = impl_->spareRigids.back().release();
        impl_->spareRigids.pop_back();
        room->~btRigidBody();
        body.rigid.reset(new (room) btRigidBody(info));
    }
    btRigidBody* rigid = body.rigid.get();
    rigid->setUserIndex(static_cast<int>(index));
    int flags = rigid->getCollisionFlags();
    if (desc.kind == BodyKind::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (desc.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    rigid->setCollisionFlags(flags);
    if (desc.kind == BodyKind::Dynamic) {
        rigid->setFlags(rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        if (desc.freezeRotation) rigid->setAngularFactor(0);
    }
    if (body.enabled) impl_->insert(body);
    ++impl_->liveCount;
    return Impl::makeId(index, body.generation);
}

void PhysicsWorld::removeBody(BodyId id) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "removeBody");
    if (!body) return;
    if (body->enabled) impl_->world.removeRigidBody(body->rigid.get());
    impl_->spareRigids.push_back(std::move(body->rigid));
    impl_->spareShapes.push_back(std::move(body->shape));
    body->alive = false;
    ++body->generation;
    impl_->freeSlots.push_back(static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xffffffffu));
    --impl_->liveCount;
}

void PhysicsWorld::reserve(std::size_t count) {
    Impl& m = *impl_;
    // A spare body is rebuilt in place before use, so it is made with nothing but a room.
    const btRigidBody::btRigidBodyConstructionInfo blank(0, nullptr, nullptr);
    while (m.liveCount + m.spareRigids.size() < count)
        m.spareRigids.push_back(std::make_unique<btRigidBody>(blank));
    SpareShapes none;
    while (m.liveCount + m.spareShapes.size() < count)
        m.spareShapes.push_back(buildShape<btSphereShape>(none, 1.0f));
    m.bodies.reserve(count);
    m.freeSlots.reserve(count);
    m.spareRigids.reserve(count);
    m.spareShapes.reserve(count);
    m.world.getCollisionObjectArray().reserve(static_cast<int>(count));
    // A trigger can touch several bodies at once (a magnet's sphere, the coins of a row): pairs get twice the
    // room of bodies.
    m.dispatcher.reserve(static_cast<int>(2 * count));
    m.previous.reserve(2 * count);
    m.current.reserve(2 * count);
    if (auto* sweep = dynamic_cast<SweepBroadphase*>(m.broadphase.get())) sweep->reserve(count, 2 * count);
}

bool PhysicsWorld::contains(BodyId id) const {
    return impl_->find(id) != nullptr;
}

std::size_t PhysicsWorld::bodyCount() const {
    return impl_->liveCount;
}

void PhysicsWorld::setEnabled(BodyId id, bool enabled) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "setEnabled");
    if (!body || body->enabled == enabled) return;
    body->enabled = enabled;
    if (enabled) {
        impl_->insert(*body);
    } else {
        impl_->world.removeRigidBody(body->rigid.get());
        body->grounded = false;
    }
}

bool PhysicsWorld::isEnabled(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "isEnabled");
    return body && body->enabled;
}

void PhysicsWorld::setUseGravity(BodyId id, bool useGravity) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "setUseGravity");
    if (!body) return;
    body->useGravity = useGravity;
    if (body->kind != BodyKind::Dynamic) return;
    impl_->applyGravity(*body);
    if (useGravity) body->rigid->activate(true);
}

bool PhysicsWorld::usesGravity(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "usesGravity");
    return body && body->useGravity;
}

uint64_t PhysicsWorld::tag(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "tag");
    return body ? body->tag : 0;
}

bool PhysicsWorld::isTrigger(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "isTrigger");
    return body && body->isTrigger;
}

BodyKind PhysicsWorld::kind(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "kind");
    return body ? body->kind : BodyKind::Static;
}

void PhysicsWorld::setPose(BodyId id, glm::vec3 position, glm::quat rotation) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "setPose");
    if (!body) return;
    const bool kinematic = body->kind == BodyKind::Kinematic;
    // The rotation it had: the basis it has (equal to it also means finite).
    if (kinematic && body->turnKnown && rotation == body->turn && isFinite(position)) {
        btVector3 origin = toBt(position);
        if (body->centre != glm::vec3(0.0f)) origin += body->turnedCentre;
        impl_->carry(*body, origin);
        return;
    }
    const float length = glm::length(rotation);
    if (!isFinite(position) || !isFinite(rotation) || length < 1e-6f) {
        refuse("setPose", describe(id) + " needs a finite position and a finite, non-zero rotation");
        return;
    }
    // glm::normalize, without computing the length again.
    const float inverse = 1.0f / length;
    const glm::quat unit(rotation.w * inverse, rotation.x * inverse, rotation.y * inverse,
                         rotation.z * inverse);
    if (body->unturned) {
        body->heldTurn = unit;
        impl_->carry(*body, toBt(position));
        return;
    }
    const btTransform t = shapeTransform(position, unit, body->centre);
    if (kinematic) {
        body->turnKnown = true;
        body->turn = rotation;
        body->turnBasis = t.getBasis();
        if (body->centre != glm::vec3(0.0f)) body->turnedCentre = quatRotate(toBt(unit), toBt(body->centre));
    }
    impl_->place(*body, t);
}

Pose PhysicsWorld::pose(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "pose");
    return body ? impl_->poseOf(*body) : Pose{};
}

void PhysicsWorld::setLinearVelocity(BodyId id, glm::vec3 velocity) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "setLinearVelocity");
    if (!body) return;
    if (body->kind != BodyKind::Dynamic) {
        refuse("setLinearVelocity", describe(id) + " is not dynamic; move it with setPose instead");
        return;
    }
    if (!isFinite(velocity)) {
        refuse("setLinearVelocity", describe(id) + " needs a finite velocity");
        return;
    }
    body->rigid->setLinearVelocity(toBt(velocity));
    body->rigid->activate(true);
}

glm::vec3 PhysicsWorld::linearVelocity(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "linearVelocity");
    return body ? toGlm(body->rigid->getLinearVelocity()) : glm::vec3(0.0f);
}

void PhysicsWorld::setShape(BodyId id, const Shape& shape, glm::vec3 centre) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "setShape");
    if (!body) return;
    if (const std::string why = checkShape(shape); !why.empty()) {
        refuse("setShape", describe(id) + ": " + why);
        return;
    }
    if (!isFinite(centre)) {
        refuse("setShape", describe(id) + " needs a finite centre");
        return;
    }
    const Pose before = impl_->poseOf(*body);
    // Bullet's cached pair algorithms belong to the old shape: take the body out while the shape changes.
    if (body->enabled) impl_->world.removeRigidBody(body->rigid.get());
    std::unique_ptr<btConvexShape> old = std::exchange(body->shape, makeShape(shape, impl_->spareShapes));
    body->rigid->setCollisionShape(body->shape.get());
    body->centre = centre;
    body->turnKnown = false;
    body->extentKnown = false;
    body->unturned = unturnedBody(body->kind, body->isTrigger, shape, centre);
    body->heldTurn = before.rotation;
    impl_->updateMass(*body);
    const btTransform t = body->unturned ? btTransform(btMatrix3x3::getIdentity(), toBt(before.position))
                                         : shapeTransform(before.position, before.rotation, centre);
    body->rigid->setWorldTransform(t);
    body->rigid->setInterpolationWorldTransform(t);
    if (body->enabled) impl_->insert(*body);
    impl_->spareShapes.push_back(std::move(old));
}

void PhysicsWorld::step(float dt, std::vector<PhysicsEvent>& out) {
    out.clear();
    if (!std::isfinite(dt) || dt <= 0) {
        refuse("step", "the step length must be finite and positive, got " + std::to_string(dt));
        return;
    }
    // No substeps and no interpolation: exactly one step of dt.
    impl_->world.stepSimulation(dt, 0);
    impl_->collectTouching();
    impl_->compare(out);
    std::swap(impl_->previous, impl_->current);
}

CharacterMove PhysicsWorld::moveCharacter(BodyId id, glm::vec3 displacement, float slopeLimitDegrees) {
    Impl::Body* body = Impl::findOrRefuse(*impl_, id, "moveCharacter");
    if (!body) return {};
    if (body->kind != BodyKind::Kinematic) {
        refuse("moveCharacter", describe(id) + " is not kinematic; a character is placed by its mover");
        return {};
    }
    if (!isFinite(displacement) || !std::isfinite(slopeLimitDegrees)) {
        refuse("moveCharacter", describe(id) + " needs a finite displacement and slope limit");
        return {};
    }
    if (!body->enabled) return {};

    btRigidBody* rigid = body->rigid.get();
    const btTransform start = rigid->getWorldTransform();
    const float groundNormalY = std::max(std::cos(glm::radians(slopeLimitDegrees)), 1e-3f);
    CharacterMove result;

    btTransform t = start;
    t.setOrigin(impl_->recover(*body, start));
    btVector3 remaining = toBt(displacement);
    const btVector3 requested = remaining;
    for (int slide = 0; slide < kMaxSlides; ++slide) {
        const btScalar length = remaining.length();
        if (length < kMinMove) break;
        const btVector3 direction = remaining / length;
        // Sweep a skin further so that a surface just past the end still counts as touched.
        const btScalar reach = length + kCharacterSkin;
        btTransform to = t;
        to.setOrigin(t.getOrigin() + direction * reach);
        SweepCallback sweep(rigid, direction);
        impl_->world.convexSweepTest(body->shape.get(), t, to, sweep);
        if (!sweep.hasHit()) {
            t.setOrigin(t.getOrigin() + remaining);
            break;
        }
        const btVector3 n = sweep.normal;
        const btScalar approach = -n.dot(direction);
        const btScalar travel =
            std::clamp(sweep.m_closestHitFraction * reach - kCharacterSkin / approach, btScalar(0), length);
        t.setOrigin(t.getOrigin() + direction * travel);
        if (n.y() >= groundNormalY)
            result.grounded = true;
        else if (n.y() <= kHitAboveNormalY)
            result.hitAbove = true;
        else
            result.hitSides = true;
        remaining = direction * (length - travel);
        remaining -= n * remaining.dot(n);
        // Sliding back against the requested motion would only make it jitter in a corner.
        if (remaining.dot(requested) <= 0) break;
    }

    rigid->setWorldTransform(t);
    impl_->world.updateSingleAabb(rigid);
    body->grounded = result.grounded;
    result.moved = toGlm(t.getOrigin() - start.getOrigin());
    return result;
}

bool PhysicsWorld::isGrounded(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "isGrounded");
    return body && body->grounded;
}

} // namespace tr
