/*
 * Simulates rigid bodies on top of Bullet and reports which pairs begin, keep or stop touching.
 * Bodies live in reusable slots, and an id joins the slot index to a generation, so an id kept
 * after removal is noticed and refused. Callers give poses by a body's origin, while Bullet holds
 * the shape's centre; shapeTransform and poseOf convert between the two. step advances the world
 * once, gathers the touching pairs and compares them with those of the step before. moveCharacter
 * separately pushes a kinematic body out of solids and sweeps it along its motion, sliding off
 * obstacles.
 */
#include "platform/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include <btBulletDynamicsCommon.h>
#include <glm/trigonometric.hpp>

#include "platform/log.h"

namespace tr {

namespace {

// Static bodies never pair with each other; everything else pairs with everything.
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
constexpr int kKinematicGroup = btBroadphaseProxy::KinematicFilter;
constexpr int kDynamicGroup = btBroadphaseProxy::DefaultFilter;
// Bullet pairs two bodies when each one's group is in the other's mask. AllFilter has all bits set
// and the xor clears the static bit, so two static bodies fail the test while a static and a
// kinematic one pass it both ways.
constexpr int kStaticMask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
constexpr int kOtherMask = btBroadphaseProxy::AllFilter;

// Bullet's default box margin; smaller boxes get a smaller one so that the margin never exceeds the box.
constexpr float kBoxMargin = 0.04f;
// A sweep that meets a surface at a cosine above this (grazing it or leaving it) is not stopped by it.
constexpr float kGrazingCosine = -1e-4f;
// A surface whose normal points this far down counts as overhead: -0.5 is a normal 120 degrees
// from straight up, so ceilings tilted by up to 60 degrees qualify.
constexpr float kHitAboveNormalY = -0.5f;
constexpr int kMaxSlides = 4;
constexpr int kMaxRecoveries = 4;
// A remaining motion shorter than this ends the move; it also keeps the division by its length
// away from zero.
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
        // Finiteness has to be tested separately: NaN compares false with 0 and would slip through
        // h.x <= 0.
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

std::unique_ptr<btConvexShape> makeShape(const Shape& shape) {
    if (const auto* box = std::get_if<BoxShape>(&shape)) {
        auto made = std::make_unique<btBoxShape>(toBt(box->halfExtents));
        const glm::vec3 h = box->halfExtents;
        // btBoxShape keeps its outer size when the margin changes; only the rounding of its corners shrinks.
        made->setMargin(std::min(kBoxMargin, 0.5f * std::min({h.x, h.y, h.z})));
        return made;
    }
    if (const auto* sphere = std::get_if<SphereShape>(&shape))
        return std::make_unique<btSphereShape>(sphere->radius);
    const auto& capsule = std::get<CapsuleShape>(shape);
    // Bullet's height is the distance between the two cap centres.
    const float between = std::max(0.0f, capsule.height - 2.0f * capsule.radius);
    // A height of 2 with radius 0.5 leaves 1 between the centres. For a height below twice the
    // radius the distance is held at 0, which makes a sphere of that radius.
    return std::make_unique<btCapsuleShape>(capsule.radius, between);
}

// Where Bullet holds the body: at the shape's centre.
btTransform shapeTransform(glm::vec3 origin, glm::quat rotation, glm::vec3 centre) {
    // The centre is given in the body's own axes, so it turns with the body: a centre of (0, 1, 0)
    // under a quarter turn about z lands at (-1, 0, 0) from the origin. poseOf undoes this step.
    const btQuaternion r = toBt(rotation);
    btTransform t(r, toBt(origin));
    t.setOrigin(t.getOrigin() + quatRotate(r, toBt(centre)));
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
        // Bullet may report the normal in the axes of the body that was hit; it has to be in world
        // space to be compared with the direction.
        const btVector3 n = normalInWorldSpace ? result.m_hitNormalLocal
                                               : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                     result.m_hitNormalLocal;
        // Returning the old fraction tells Bullet to carry on as if this hit had not happened.
        // Without the test, a body resting on a floor could be stopped by it while moving along
        // it.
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
        // deepest starts at 0 and distances inside a body are negative, so mere contacts and gaps
        // are passed over.
        if (distance >= deepest) return 0;
        // For a distance of -0.1 and a normal of (0, 1, 0) the push is (0, 0.1, 0), which moves
        // the first object out; when the body is the second one it must go the other way.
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

} // namespace

struct PhysicsWorld::Impl {
    struct Body {
        // Declared before rigid, which points to it, so that the rigid body is destroyed first.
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
        // Raised by removeBody, so that ids handed out for earlier users of this slot stop
        // matching.
        uint32_t generation = 1;
        bool alive = false;
    };

    // Holds copies of the tags, because an exit may be reported after the body itself has been
    // removed. collectTouching puts the smaller id in a, so a pair looks the same whichever way
    // Bullet orders it.
    struct TouchingPair {
        BodyId a;
        BodyId b;
        uint64_t tagA;
        uint64_t tagB;
        bool trigger;

        bool operator<(const TouchingPair& other) const {
            return std::pair(a, b) < std::pair(other.a, other.b);
        }
        // Tags and the trigger flag are left out, so equality agrees with the ordering above and
        // compare can merge the two lists.
        bool operator==(const TouchingPair& other) const { return a == other.a && b == other.b; }
    };

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};

    // Growing this vector moves the Body entries, so a reference to one may not survive addBody;
    // the Bullet objects sit behind unique_ptr and keep their addresses.
    std::vector<Body> bodies;
    std::vector<uint32_t> freeSlots;
    std::size_t liveCount = 0;
    std::vector<TouchingPair> previous;
    std::vector<TouchingPair> current;

    Impl() {
        world.setGravity(toBt(gravity));
        // Only moving bodies need their bounds refreshed every step; setPose refreshes the others.
        world.setForceUpdateAllAabbs(false);
    }

    ~Impl() {
        // bodies is destroyed before world, whose own clean-up would then reach rigid bodies that
        // are gone. Taking them out first prevents that.
        for (Body& body : bodies)
            if (body.alive && body.enabled) world.removeRigidBody(body.rigid.get());
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    static BodyId makeId(uint32_t index, uint32_t generation) {
        // Slot 0 in generation 1 gives 1 << 32, or 4294967296; after a removal the same slot gives
        // 8589934592.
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

    // A template so that const callers get a const Body. Unlike find it logs an error for an
    // unknown id; callers then return without effect or with a neutral value.
    template <class Self> static auto* findOrRefuse(Self& self, BodyId id, std::string_view call) {
        auto* body = self.find(id);
        if (!body) refuse(call, describe(id) + " is unknown or was removed");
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
        // Inertia depends on the shape and the mass, and Bullet keeps a world-space tensor
        // computed from it, so the tensor has to be refreshed after the properties.
        body.shape->calculateLocalInertia(body.mass, inertia);
        body.rigid->setMassProps(body.mass, inertia);
        body.rigid->updateInertiaTensor();
    }

    Pose poseOf(const Body& body) const {
        const btTransform& t = body.rigid->getWorldTransform();
        const btQuaternion r = t.getRotation();
        return {toGlm(t.getOrigin() - quatRotate(r, toBt(body.centre))), toGlm(r)};
    }

    void place(Body& body, const btTransform& t) {
        btRigidBody* rigid = body.rigid.get();
        rigid->setWorldTransform(t);
        // Bullet derives a kinematic body's velocity from its previous transform, kept there.
        if (body.kind != BodyKind::Kinematic) rigid->setInterpolationWorldTransform(t);
        if (body.kind == BodyKind::Static) {
            // A moved static body must be tested against sleeping bodies too.
            rigid->forceActivationState(ACTIVE_TAG);
        } else if (body.kind == BodyKind::Dynamic) {
            rigid->activate(true);
        }
        // A disabled body has no entry in the broadphase to refresh; insert gives it one at its
        // current transform.
        if (body.enabled) world.updateSingleAabb(rigid);
    }

    void collectTouching() {
        current.clear();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            bool touching = false;
            // A manifold may hold points that are near but still apart, so it counts once one of
            // them is within kTouchDistance.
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
        // Should a pair have more than one manifold, sorting makes the copies neighbours and
        // unique keeps one.
        current.erase(std::unique(current.begin(), current.end()), current.end());
    }

    // Walks both sorted lists in step. With previous holding pairs P and Q and current holding Q
    // and R, it reports the end of P, then Q as staying if it is a trigger, then the start of R.
    // Solid pairs that go on touching produce no event.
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
        // contactTest reads the transform of the object itself, so each trial position is written
        // to the rigid body first. The body is left at the last position tested, which can differ
        // from the one returned; moveCharacter writes the final one.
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

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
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
        // A sleeping body would not notice the new gravity; one that ignores gravity can sleep on.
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
    // A reused slot keeps the generation that removeBody raised; each field but that one is
    // written anew below.
    if (!impl_->freeSlots.empty()) {
        index = impl_->freeSlots.back();
        impl_->freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(impl_->bodies.size());
        impl_->bodies.emplace_back();
    }
    Impl::Body& body = impl_->bodies[index];
    body.shape = makeShape(desc.shape);
    body.centre = desc.centre;
    body.kind = desc.kind;
    body.mass = desc.kind == BodyKind::Dynamic ? desc.mass : 0.0f;
    body.isTrigger = desc.isTrigger;
    body.useGravity = desc.useGravity;
    body.enabled = desc.enabled;
    body.grounded = false;
    body.tag = desc.tag;
    body.alive = true;

    btVector3 inertia(0, 0, 0);
    if (body.mass > 0) body.shape->calculateLocalInertia(body.mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(body.mass, nullptr, body.shape.get(), inertia);
    info.m_startWorldTransform = shapeTransform(desc.position, glm::normalize(desc.rotation), desc.centre);
    body.rigid = std::make_unique<btRigidBody>(info);
    btRigidBody* rigid = body.rigid.get();
    rigid->setUserIndex(static_cast<int>(index));
    // Flags are added rather than replaced, since Bullet has already marked a body without mass as
    // static.
    int flags = rigid->getCollisionFlags();
    if (desc.kind == BodyKind::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (desc.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    rigid->setCollisionFlags(flags);
    if (desc.kind == BodyKind::Dynamic) {
        // Keeps Bullet's world from setting this body's gravity, so that applyGravity alone
        // decides it and a body with useGravity off stays at zero.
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
    // Taken out of the world while shape and rigid body still exist; the world would otherwise
    // keep pointers to freed objects.
    if (body->enabled) impl_->world.removeRigidBody(body->rigid.get());
    body->rigid.reset();
    body->shape.reset();
    body->alive = false;
    ++body->generation;
    impl_->freeSlots.push_back(static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xffffffffu));
    --impl_->liveCount;
}

// Looks without logging, so it suits ids that may be out of date; the other getters that take an
// id report those as errors.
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
        // Only moveCharacter refreshes this, and it does nothing for a disabled body, so an old
        // value would last.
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
    if (!isFinite(position) || !isFinite(rotation) || glm::length(rotation) < 1e-6f) {
        refuse("setPose", describe(id) + " needs a finite position and a finite, non-zero rotation");
        return;
    }
    impl_->place(*body, shapeTransform(position, glm::normalize(rotation), body->centre));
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
    // A sleeping body is not advanced, so the velocity would have no effect until something woke
    // it.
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
    // Read through the old centre, before it is replaced, so that the origin stays put while the
    // shape around it changes.
    const Pose before = impl_->poseOf(*body);
    // Bullet's cached pair algorithms belong to the old shape: take the body out while the shape changes.
    if (body->enabled) impl_->world.removeRigidBody(body->rigid.get());
    // old keeps the former shape alive until the rigid body has been given the new one.
    std::unique_ptr<btConvexShape> old = std::exchange(body->shape, makeShape(shape));
    body->rigid->setCollisionShape(body->shape.get());
    body->centre = centre;
    impl_->updateMass(*body);
    const btTransform t = shapeTransform(before.position, before.rotation, centre);
    body->rigid->setWorldTransform(t);
    // A changed centre shifts Bullet's transform though the body has not moved. Setting the
    // previous transform too stops a kinematic body from gaining a velocity from that shift.
    body->rigid->setInterpolationWorldTransform(t);
    if (body->enabled) impl_->insert(*body);
}

void PhysicsWorld::step(float dt, std::vector<PhysicsEvent>& out) {
    out.clear();
    // out is empty after a refused step, and the stored pairs stay, so the next good step compares
    // with the last one that ran.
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
    // Smallest upward part of a normal that counts as ground: about 0.707 for 45 degrees. The
    // floor of 0.001 keeps an upright wall, whose normal has y = 0, from counting even at a limit
    // of 90 degrees.
    const float groundNormalY = std::max(std::cos(glm::radians(slopeLimitDegrees)), 1e-3f);
    CharacterMove result;

    btTransform t = start;
    // Sweeps begin from a place free of overlap where recover can find one. The push is part of
    // the reported motion, so a zero displacement can still move the body.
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
        // How squarely the motion meets the surface: 1 is head-on. The sweep drops hits below
        // 0.0001, so the division below is not by zero.
        const btScalar approach = -n.dot(direction);
        // Stops a skin short, measured across the gap and not along the path. With a skin of 0.01
        // and a motion of 1, a head-on hit at fraction 0.5 gives 0.5 * 1.01 - 0.01 = 0.495;
        // meeting the surface at approach 0.5 takes off 0.02 instead. The clamp keeps a body
        // already within the skin from moving backwards.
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
        // Removes the part that points into the surface: with (0.5, -0.5, 0) left over a floor,
        // (0.5, 0, 0) remains and is swept next.
        remaining -= n * remaining.dot(n);
        // Sliding back against the requested motion would only make it jitter in a corner.
        if (remaining.dot(requested) <= 0) break;
    }

    // Written once the move is settled, replacing the trial positions left by recover. The bounds
    // are refreshed by hand since this happens outside a step.
    rigid->setWorldTransform(t);
    impl_->world.updateSingleAabb(rigid);
    // Holds until the next move; a move of zero length sweeps nothing and clears it.
    body->grounded = result.grounded;
    result.moved = toGlm(t.getOrigin() - start.getOrigin());
    return result;
}

bool PhysicsWorld::isGrounded(BodyId id) const {
    const Impl::Body* body = Impl::findOrRefuse(*impl_, id, "isGrounded");
    return body && body->grounded;
}

} // namespace tr
