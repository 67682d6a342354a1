#include "platform/services/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "platform/core/log.h"

namespace tr {

TR_REGISTER(BoxCollider)
TR_REGISTER(SphereCollider)
TR_REGISTER(CapsuleCollider)
TR_REGISTER(Rigidbody)
TR_REGISTER(CharacterController)

namespace {

// A body's tag names its collider the way a Ref does: slot and generation.
uint64_t tagOf(const Collider& c) {
    return (static_cast<uint64_t>(c.slot()) << 32) | c.generation();
}

// Every body of the system's facade is a collider's (tagOf), and a live object's slot and generation name
// nothing else: what the tag resolves to is that collider or nothing.
Collider* colliderOf(uint64_t tag) {
    Object* o = Object::resolve(static_cast<uint32_t>(tag >> 32), static_cast<uint32_t>(tag & 0xffffffffu));
    return static_cast<Collider*>(o);
}

// Being destroyed: it takes part in nothing any more, even before the sweep frees it.
bool doomed(const Collider& c) {
    return c.destroyPending() || c.gameObject().destroyPending();
}

bool positive(float x) {
    return std::isfinite(x) && x > 0.0f;
}

bool usable(const Shape& shape) {
    if (auto* b = std::get_if<BoxShape>(&shape))
        return positive(b->halfExtents.x) && positive(b->halfExtents.y) && positive(b->halfExtents.z);
    if (auto* s = std::get_if<SphereShape>(&shape)) return positive(s->radius);
    auto& c = std::get<CapsuleShape>(shape);
    return positive(c.radius) && positive(c.height);
}

bool sameShape(const Shape& a, const Shape& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<BoxShape>(&a)) return x->halfExtents == std::get<BoxShape>(b).halfExtents;
    if (auto* x = std::get_if<SphereShape>(&a)) return x->radius == std::get<SphereShape>(b).radius;
    auto& x = std::get<CapsuleShape>(a);
    auto& y = std::get<CapsuleShape>(b);
    return x.radius == y.radius && x.height == y.height;
}

bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The radius of a sphere about the shape's centre that holds the whole shape.
float boundingRadius(const Shape& shape) {
    if (auto* b = std::get_if<BoxShape>(&shape)) return glm::length(b->halfExtents);
    if (auto* s = std::get_if<SphereShape>(&shape)) return s->radius;
    auto& c = std::get<CapsuleShape>(shape);
    return std::max(c.radius, 0.5f * c.height);
}

std::string describe(const Collider& c) {
    return c.classInfo().name + " on '" + c.gameObject().hierarchyPath() + "'";
}

// The collider that carries a dynamic Rigidbody's body: the first live, switched-on, non-character collider
// on the Rigidbody's object.
const Collider* dynamicCarrier(const GameObject& o) {
    for (size_t i = 0; i < o.componentCount(); ++i) {
        auto* c = dynamic_cast<const Collider*>(o.componentAt(i));
        if (!c || dynamic_cast<const CharacterController*>(c) || c->destroyPending()) continue;
        if (c->isActiveAndEnabled()) return c;
    }
    return nullptr;
}

struct WorldPose {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

// position(), rotation() and lossyScale() of an object in one walk up its hierarchy, by the same steps as
// GameObject's (so the results are the same to the bit): every collider asks for all three on every step.
WorldPose worldPose(const GameObject& o) {
    WorldPose w{o.transform.localPosition, o.transform.localRotation, o.transform.localScale};
    for (const GameObject* p = o.parent(); p; p = p->parent()) {
        const Transform& t = p->transform;
        w.position = t.localPosition + t.localRotation * (t.localScale * w.position);
        w.rotation = t.localRotation * w.rotation;
        w.scale *= t.localScale;
    }
    return w;
}

// An object's world transform as one affine map (so that a non-uniform scale under a rotation shears its
// children as GameObject's own walk does), with its world rotation and lossy scale.
struct Frame {
    glm::mat3 linear;
    glm::vec3 origin;
    glm::quat rotation;
    glm::vec3 scale;
};

Frame localFrame(const Transform& t) {
    glm::mat3 linear = glm::mat3_cast(t.localRotation);
    linear[0] *= t.localScale.x;
    linear[1] *= t.localScale.y;
    linear[2] *= t.localScale.z;
    return {linear, t.localPosition, t.localRotation, t.localScale};
}

void call(Component& c, PhysicsEventType type, Collider& other) {
    switch (type) {
    case PhysicsEventType::TriggerEnter:
        c.OnTriggerEnter(other);
        break;
    case PhysicsEventType::TriggerStay:
        c.OnTriggerStay(other);
        break;
    case PhysicsEventType::TriggerExit:
        c.OnTriggerExit(other);
        break;
    case PhysicsEventType::ContactBegin:
        c.OnCollisionEnter(other);
        break;
    case PhysicsEventType::ContactEnd:
        c.OnCollisionExit(other);
        break;
    }
}

Collider* firstTrigger(const GameObject& o, bool shownOnly) {
    for (size_t i = 0; i < o.componentCount(); ++i) {
        auto* c = dynamic_cast<Collider*>(o.componentAt(i));
        if (c && c->isTrigger && !c->destroyPending() && (!shownOnly || c->isActiveAndEnabled())) return c;
    }
    for (size_t i = 0; i < o.childCount(); ++i)
        if (Collider* c = firstTrigger(*o.child(i), shownOnly)) return c;
    return nullptr;
}

GameObject* firstTagged(GameObject& o, std::string_view tag, bool shownOnly) {
    if (o.compareTag(tag) && !o.destroyPending() && (!shownOnly || o.activeInHierarchy())) return &o;
    for (size_t i = 0; i < o.childCount(); ++i)
        if (GameObject* found = firstTagged(*o.child(i), tag, shownOnly)) return found;
    return nullptr;
}

} // namespace

// ---- components ----

Rigidbody* Collider::attachedRigidbody() const {
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (auto* rb = o->get<Rigidbody>()) return rb;
    return nullptr;
}

glm::vec3 Collider::worldCenter() const {
    return gameObject().transformPoint(center);
}

void Collider::OnEnable() {
    active_ = true;
    if (auto* ps = world().system<PhysicsSystem>()) ps->attach(*this);
}

void Collider::OnDisable() {
    active_ = false;
    if (auto* ps = world().system<PhysicsSystem>()) ps->detach(*this);
}

Shape BoxCollider::shapeFor(glm::vec3 scale) const {
    return BoxShape{glm::abs(size * scale) * 0.5f};
}

Shape SphereCollider::shapeFor(glm::vec3 scale) const {
    glm::vec3 s = glm::abs(scale);
    return SphereShape{radius * std::max({s.x, s.y, s.z})};
}

Shape CapsuleCollider::shapeFor(glm::vec3 scale) const {
    glm::vec3 s = glm::abs(scale);
    return CapsuleShape{radius * std::max(s.x, s.z), height * s.y};
}

Shape CharacterController::shapeFor(glm::vec3 scale) const {
    glm::vec3 s = glm::abs(scale);
    return CapsuleShape{radius * std::max(s.x, s.z), height * s.y};
}

CharacterMove CharacterController::Move(glm::vec3 motion) {
    if (!isActiveAndEnabled()) return {};
    auto* ps = world().system<PhysicsSystem>();
    if (!ps) {
        log::error("CharacterController.Move on '" + gameObject().hierarchyPath() +
                   "' ignored: the world has no PhysicsSystem.");
        return {};
    }
    return ps->move(*this, motion);
}

void Rigidbody::setUseGravity(bool on) {
    useGravity = on;
    auto* ps = world().system<PhysicsSystem>();
    if (!ps) return;
    // Only the carrier's body is dynamic; the others ignore gravity anyway.
    if (auto* c = dynamicCarrier(gameObject()); c && c->body() != BodyId::None)
        ps->bodies().setUseGravity(c->body(), on);
}

void Rigidbody::FixedUpdate() {
    GameObject& o = gameObject();
    if (isKinematic || dynamicCarrier(o) || o.get<CharacterController>()) return;
    auto* ps = world().system<PhysicsSystem>();
    if (!ps) return;
    const float dt = world().time.deltaTime;
    if (useGravity) velocity += ps->bodies().gravity() * dt;
    if (velocity != glm::vec3(0.0f)) o.setPosition(o.position() + velocity * dt);
    writtenVelocity_ = velocity;
}

void Rigidbody::Awake() {
    if (auto* ps = world().system<PhysicsSystem>()) ps->addFocus(*this);
}

void Rigidbody::OnDestroy() {
    if (auto* ps = world().system<PhysicsSystem>()) ps->removeFocus(*this);
}

// ---- the system ----

// Most colliders sit a few levels down the hierarchy under a parent they share with others (the coins of a
// group, the items of a segment), so the parents' world frames are computed once per pass and kept in a
// small direct-mapped table; an entry belongs to the pass that wrote it, so nothing has to be cleared.
struct PhysicsSystem::FrameCache {
    struct Slot {
        const GameObject* object = nullptr;
        uint64_t pass = 0;
        Frame frame;
    };
    static constexpr int kSlotBits = 7;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    std::array<Slot, kSlots> slots;
    uint64_t pass = 0;

    const Frame& frameOf(const GameObject& o) {
        const auto key = reinterpret_cast<uintptr_t>(&o);
        Slot& slot = slots[((key >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
        if (slot.object == &o && slot.pass == pass) return slot.frame;
        Frame frame = localFrame(o.transform);
        if (const GameObject* parent = o.parent()) {
            // Copied: computing the parent may reuse this very slot.
            const Frame above = frameOf(*parent);
            frame = {above.linear * frame.linear, above.linear * frame.origin + above.origin,
                     above.rotation * frame.rotation, above.scale * frame.scale};
        }
        slot = {&o, pass, frame};
        return slot.frame;
    }

    // The world frame of an object's parent (nullptr for a root), by which its world pose follows from its
    // local one to rounding as GameObject computes it. Valid until the next call.
    const Frame* parentFrameOf(const GameObject& o) {
        const GameObject* parent = o.parent();
        return parent ? &frameOf(*parent) : nullptr;
    }
};

PhysicsSystem::PhysicsSystem(Broadphase broadphase)
    : bodies_(broadphase), frames_(std::make_unique<FrameCache>()) {}

PhysicsSystem::~PhysicsSystem() {
    // The list holds live colliders only (forget drops the others); they must not keep ids of a dead world.
    for (Collider* c : colliders_) {
        c->body_ = BodyId::None;
        c->listIndex_ = SIZE_MAX;
    }
}

void PhysicsSystem::attach(Collider& c) {
    c.active_ = true;
    c.character_ = dynamic_cast<const CharacterController*>(&c) != nullptr;
    if (c.listIndex_ == SIZE_MAX) {
        c.listIndex_ = colliders_.size();
        colliders_.push_back(&c);
    }
    // The body is built or switched on by the next sync, which knows the final field values of a component
    // that was only just added.
}

void PhysicsSystem::detach(Collider& c) {
    c.active_ = false;
    switchBody(c, false);
}

void PhysicsSystem::switchBody(Collider& c, bool on) {
    if (c.body_ == BodyId::None || c.bodyOn_ == on) return;
    bodies_.setEnabled(c.body_, on);
    c.bodyOn_ = on;
}

void PhysicsSystem::markProbe(Collider& c) {
    probes_.push_back(&c);
}

void PhysicsSystem::addFocus(Rigidbody& rb) {
    if (std::find(focus_.begin(), focus_.end(), &rb) == focus_.end()) focus_.push_back(&rb);
}

void PhysicsSystem::removeFocus(Rigidbody& rb) {
    std::erase(focus_, &rb);
}

void PhysicsSystem::reserveForSpares(const World& world) {
    struct Count {
        static size_t colliders(const GameObject& o) {
            size_t n = 0;
            for (size_t i = 0; i < o.componentCount(); ++i)
                if (dynamic_cast<const Collider*>(o.componentAt(i))) ++n;
            for (size_t i = 0; i < o.childCount(); ++i)
                n += colliders(*o.child(i));
            return n;
        }
    };
    size_t count = colliders_.size();
    world.forEachSpareKind([&count](const GameObject& original, size_t spares) {
        count += spares * Count::colliders(original);
    });
    colliders_.reserve(count);
    bodies_.reserve(count);
    // A step reports every pair that ends, begins or stays: the world makes room for twice as many pairs as
    // bodies, and pairs of the last step and this one each give an event.
    events_.reserve(4 * count);
}

void PhysicsSystem::setReach(float metres) {
    if (!(metres > 0.0f)) {
        log::error("PhysicsSystem.setReach: the reach must be positive, got " + std::to_string(metres) +
                   "; it stays " + std::to_string(reach_));
        return;
    }
    reach_ = metres;
}

void PhysicsSystem::gatherFocus() {
    focusPositions_.clear();
    if (!std::isfinite(reach_)) return;
    for (const Rigidbody* rb : focus_) {
        const GameObject& o = rb->gameObject();
        if (o.activeInHierarchy() && !rb->destroyPending() && !o.destroyPending())
            focusPositions_.push_back(o.position());
    }
}

bool PhysicsSystem::withinReach(glm::vec3 position, float radius) const {
    if (focusPositions_.empty()) return true;
    const float limit = reach_ + radius;
    for (const glm::vec3& focus : focusPositions_) {
        const glm::vec3 gap = position - focus;
        if (glm::dot(gap, gap) <= limit * limit) return true;
    }
    return false;
}

void PhysicsSystem::dropBody(Collider& c) {
    if (c.body_ != BodyId::None) bodies_.removeBody(c.body_);
    c.body_ = BodyId::None;
    if (c.listIndex_ < colliders_.size() && colliders_[c.listIndex_] == &c) {
        Collider* last = colliders_.back();
        colliders_[c.listIndex_] = last;
        last->listIndex_ = c.listIndex_;
        colliders_.pop_back();
    }
    c.listIndex_ = SIZE_MAX;
}

void PhysicsSystem::forget(Object& object) {
    if (auto* c = dynamic_cast<Collider*>(&object))
        dropBody(*c);
    else if (auto* rb = dynamic_cast<Rigidbody*>(&object))
        removeFocus(*rb);
}

void PhysicsSystem::adoptShown(World& world) {
    std::vector<Component*> found;
    for (const ClassInfo* cls : {&BoxCollider::staticClass(), &SphereCollider::staticClass(),
                                 &CapsuleCollider::staticClass(), &CharacterController::staticClass()})
        world.findComponents(*cls, found);
    for (Component* c : found)
        if (c->isActiveAndEnabled()) attach(static_cast<Collider&>(*c));
    found.clear();
    world.findComponents(Rigidbody::staticClass(), found, true);
    for (Component* c : found)
        if (c->awoken()) addFocus(static_cast<Rigidbody&>(*c));
}

void PhysicsSystem::rebuild(Collider& c, BodyKind kind, const Shape& shape, glm::vec3 centre, Rigidbody* rb) {
    if (c.body_ != BodyId::None) bodies_.removeBody(c.body_);
    GameObject& o = c.gameObject();
    const bool character = c.character_;
    BodyDesc desc;
    desc.shape = shape;
    desc.centre = centre;
    desc.isTrigger = c.isTrigger;
    desc.kind = kind;
    desc.position = o.position();
    desc.rotation = character ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : o.rotation();
    desc.tag = tagOf(c);
    if (kind == BodyKind::Dynamic) {
        desc.mass = rb->mass;
        desc.useGravity = rb->useGravity;
        desc.freezeRotation = rb->freezeRotation;
    }
    c.body_ = bodies_.addBody(desc);
    c.refused_ = c.body_ == BodyId::None; // the facade has said why
    c.bodyOn_ = !c.refused_;
    c.builtKind_ = kind;
    c.builtTrigger_ = c.isTrigger;
    c.builtMass_ = desc.mass;
    c.builtFreezeRotation_ = desc.freezeRotation;
    c.builtShape_ = shape;
    c.builtCentre_ = centre;
    c.writtenPosition_ = desc.position;
    c.writtenRotation_ = o.rotation();
    c.posed_ = false; // the next sync poses it as the frame walk reads its object
    if (kind == BodyKind::Dynamic && c.body_ != BodyId::None) {
        if (rb->velocity != glm::vec3(0.0f)) bodies_.setLinearVelocity(c.body_, rb->velocity);
        rb->writtenVelocity_ = rb->velocity;
    }
}

void PhysicsSystem::syncAll() {
    ++frames_->pass;
    gatherFocus();
    outOfReach_ = 0;
    for (size_t i = 0; i < colliders_.size(); ++i)
        sync(*colliders_[i]);
}

void PhysicsSystem::sync(Collider& c) {
    if (!c.active_ || doomed(c)) {
        switchBody(c, false);
        return;
    }
    GameObject& o = c.gameObject();
    const bool character = c.character_;
    if (c.ownRigidbodyVersion_ != o.componentVersion()) {
        c.ownRigidbody_ = o.get<Rigidbody>();
        c.ownRigidbodyVersion_ = o.componentVersion();
    }
    Rigidbody* rb = c.ownRigidbody_;
    const bool dynamic = rb && !rb->isKinematic && !character && dynamicCarrier(o) == &c;
    const BodyKind kind = dynamic ? BodyKind::Dynamic : BodyKind::Kinematic;

    // A dynamic body's pose is compared with what was written to its object, so it is read exactly as the
    // object reports it; a kinematic one only follows its object, and its rotation is wanted only once it
    // is known to be within reach.
    WorldPose pose;
    const Frame* above = nullptr;
    if (dynamic) {
        pose = worldPose(o);
    } else {
        above = frames_->parentFrameOf(o);
        pose.position =
            above ? above->linear * o.transform.localPosition + above->origin : o.transform.localPosition;
        pose.scale = above ? above->scale * o.transform.localScale : o.transform.localScale;
        if (character)
            pose.rotation = above ? above->rotation * o.transform.localRotation : o.transform.localRotation;
    }
    const glm::vec3 scale = pose.scale;
    const Shape shape = c.shapeFor(scale);
    // A character's capsule stays upright, so its centre is turned into the world frame here.
    const glm::vec3 centre = character ? pose.rotation * (c.center * scale) : c.center * scale;

    // The shape last found usable (with its reach radius) needs no second look.
    const bool known = c.reachRadius_ >= 0.0f && c.reachCentre_ == centre && sameShape(c.reachShape_, shape);
    const bool shapeOk = known || (usable(shape) && finite(centre));
    const bool massOk = !dynamic || positive(rb->mass);
    if (!shapeOk || !massOk) {
        if (!c.warned_)
            log::warning(
                describe(c) +
                (shapeOk ? " has a Rigidbody of non-positive mass" : " has a size or scale of zero") +
                "; it takes part in nothing until that is fixed.");
        c.warned_ = true;
        switchBody(c, false);
        return;
    }
    c.warned_ = false;
    if (!known) {
        c.reachShape_ = shape;
        c.reachCentre_ = centre;
        c.reachRadius_ = glm::length(centre) + boundingRadius(shape);
    }

    c.outOfReach_ = !dynamic && !withinReach(pose.position, c.reachRadius_);
    if (c.outOfReach_) {
        ++outOfReach_;
        switchBody(c, false);
        return;
    }
    if (!dynamic && !character)
        pose.rotation = above ? above->rotation * o.transform.localRotation : o.transform.localRotation;
    const glm::quat rotation = pose.rotation;

    const bool stale =
        c.body_ == BodyId::None || c.builtKind_ != kind || c.builtTrigger_ != c.isTrigger ||
        (dynamic && (c.builtMass_ != rb->mass || c.builtFreezeRotation_ != rb->freezeRotation));
    if (stale) {
        // A refused description is not retried until something about it changes.
        const bool unchanged = c.refused_ && c.builtKind_ == kind && c.builtTrigger_ == c.isTrigger &&
                               sameShape(c.builtShape_, shape) && c.builtCentre_ == centre &&
                               (!dynamic || c.builtMass_ == rb->mass);
        if (unchanged) return;
        rebuild(c, kind, shape, centre, rb);
        return;
    }
    switchBody(c, true);
    if (!sameShape(c.builtShape_, shape) || c.builtCentre_ != centre) {
        bodies_.setShape(c.body_, shape, centre);
        c.builtShape_ = shape;
        c.builtCentre_ = centre;
    }
    const glm::vec3 position = pose.position;
    if (kind == BodyKind::Kinematic) {
        // A collider whose object kept its pose keeps its body as it is: no new pose, no new bounds.
        const glm::quat turn = character ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : rotation;
        if (c.posed_ && position == c.posedPosition_ && turn == c.posedRotation_) return;
        bodies_.setPose(c.body_, position, turn);
        c.posed_ = finite(position) && finite(glm::vec3(turn.x, turn.y, turn.z)) && std::isfinite(turn.w);
        c.posedPosition_ = position;
        c.posedRotation_ = turn;
        return;
    }
    if (position != c.writtenPosition_ || rotation != c.writtenRotation_) {
        // The game placed the object itself since the last write-back.
        bodies_.setPose(c.body_, position, rotation);
        c.writtenPosition_ = position;
        c.writtenRotation_ = rotation;
    }
    if (bodies_.usesGravity(c.body_) != rb->useGravity) bodies_.setUseGravity(c.body_, rb->useGravity);
    if (rb->velocity != rb->writtenVelocity_) {
        bodies_.setLinearVelocity(c.body_, rb->velocity);
        rb->writtenVelocity_ = rb->velocity;
    }
}

void PhysicsSystem::writeBack(Collider& c) {
    if (c.builtKind_ != BodyKind::Dynamic || c.body_ == BodyId::None || !c.active_ || doomed(c)) return;
    GameObject& o = c.gameObject();
    const Pose pose = bodies_.pose(c.body_);
    o.setPosition(pose.position);
    o.setRotation(pose.rotation);
    // Read back rather than kept as written, so that a parent's rounding does not look like a move by the
    // game.
    c.writtenPosition_ = o.position();
    c.writtenRotation_ = o.rotation();
    if (auto* rb = o.get<Rigidbody>()) {
        rb->velocity = bodies_.linearVelocity(c.body_);
        rb->writtenVelocity_ = rb->velocity;
    }
}

CharacterMove PhysicsSystem::move(CharacterController& cc, glm::vec3 motion) {
    if (!finite(motion)) {
        log::error("CharacterController.Move on '" + cc.gameObject().hierarchyPath() +
                   "' ignored: the motion is not a finite vector.");
        return {};
    }
    attach(cc);
    // The game has moved things since the last step (the path streams on every frame); collide with the
    // world as it is now.
    syncAll();
    if (cc.body_ == BodyId::None || !bodies_.isEnabled(cc.body_)) return {};
    CharacterMove result = bodies_.moveCharacter(cc.body_, motion, cc.slopeLimit);
    cc.posed_ = false; // the mover placed the body itself
    cc.isGrounded = result.grounded;
    GameObject& o = cc.gameObject();
    o.setPosition(o.position() + result.moved);
    return result;
}

void PhysicsSystem::fixedStep(World& world, float dt) {
    world_ = &world;
    if (!adopted_) {
        adopted_ = true;
        adoptShown(world);
    }
    syncAll();
    bodies_.step(dt, events_);
    for (size_t i = 0; i < colliders_.size(); ++i)
        writeBack(*colliders_[i]);
    for (const PhysicsEvent& e : events_)
        deliver(e);
    // A probe lives for exactly one step that saw its body.
    for (size_t i = 0; i < probes_.size();) {
        Collider* p = probes_[i].get();
        if (p && p->body_ == BodyId::None && !p->refused_ && !p->warned_ && !p->outOfReach_ && !doomed(*p)) {
            ++i;
            continue;
        }
        if (p) world.destroy(&p->gameObject());
        probes_[i] = probes_.back();
        probes_.pop_back();
    }
}

void PhysicsSystem::deliver(const PhysicsEvent& e) {
    Collider* a = colliderOf(e.tagA);
    Collider* b = colliderOf(e.tagB);
    if (!a || !b || doomed(*a) || doomed(*b)) return;
    // Parts of one body (a runner's model and its trigger volume) say nothing to each other.
    Rigidbody* const rigidbodyA = a->attachedRigidbody();
    if (rigidbodyA && rigidbodyA == b->attachedRigidbody()) return;
    const Ref<Collider> refA(a);
    const Ref<Collider> refB(b);
    for (int side = 0; side < 2; ++side) {
        const Ref<Collider>& self = side == 0 ? refA : refB;
        const Ref<Collider>& other = side == 0 ? refB : refA;
        Collider* c = self.get();
        if (!c || !other) return;
        const Ref<GameObject> own(&c->gameObject());
        // Looked up again for the second side, whose hierarchy the first side's handlers may have changed.
        Rigidbody* rb = side == 0 ? rigidbodyA : c->attachedRigidbody();
        const Ref<GameObject> carrier(rb && &rb->gameObject() != &c->gameObject() ? &rb->gameObject()
                                                                                  : nullptr);
        deliverTo(own, e, self, other);
        if (carrier) deliverTo(carrier, e, self, other);
    }
}

void PhysicsSystem::deliverTo(const Ref<GameObject>& receiver, const PhysicsEvent& e,
                              const Ref<Collider>& self, const Ref<Collider>& other) {
    GameObject* o = receiver.get();
    if (!o) return;
    // Components added by a handler hear from the next event on.
    const size_t count = o->componentCount();
    for (size_t i = 0; i < count; ++i) {
        o = receiver.get();
        Collider* with = other.get();
        if (!o || !with || !self || i >= o->componentCount()) return;
        Component* c = o->componentAt(i);
        if (c->destroyPending() || !c->isActiveAndEnabled()) continue;
        call(*c, e.type, *with);
    }
}

PhysicsSystem* physics() {
    World* w = World::currentOrNull();
    return w ? w->system<PhysicsSystem>() : nullptr;
}

Collider* spawnProbe(World& world, std::string tag, glm::vec3 position) {
    if (tag.empty()) {
        log::error("spawn: a probe needs a tag.");
        return nullptr;
    }
    if (!finite(position)) {
        log::error("spawn " + tag + ": the position is not a finite vector.");
        return nullptr;
    }
    auto* ps = world.system<PhysicsSystem>();
    if (!ps) {
        log::error("spawn " + tag +
                   ": the world has no PhysicsSystem, so nothing would ever touch the probe.");
        return nullptr;
    }
    GameObject* o = world.createObject("spawn " + tag);
    // Hidden while it is put together, so that it is shown once, complete.
    o->setActive(false);
    o->setTag(tag);
    o->setPosition(position);
    auto* sphere = o->add<SphereCollider>();
    sphere->radius = 0.25f;
    sphere->isTrigger = true;
    ps->markProbe(*sphere);
    o->setActive(true);
    return sphere;
}

glm::vec3 defaultSpawnPoint(World& world) {
    GameObject* player = nullptr;
    for (bool shownOnly : {true, false}) {
        for (size_t i = 0; i < world.rootCount() && !player; ++i)
            player = firstTagged(*world.root(i), "Player", shownOnly);
        if (player) break;
    }
    if (!player) {
        log::warning("spawn: no object is tagged Player; the probe goes to the origin.");
        return glm::vec3(0.0f);
    }
    for (bool shownOnly : {true, false})
        if (Collider* c = firstTrigger(*player, shownOnly)) return c->worldCenter();
    log::warning("spawn: '" + player->hierarchyPath() +
                 "' has no trigger collider; the probe goes to its position.");
    return player->position();
}

} // namespace tr
