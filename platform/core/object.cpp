/*
 * Hands out the slots that let a reference notice its target is gone, and implements scene
 * objects: hierarchy walks, conversion between local and world poses, and attaching components.
 * Constructing an Object claims a slot and copies its generation; destroying it raises that
 * generation, so resolve() refuses older pairs. Components forward timed calls and sequences to
 * the World reached through their owner, which must therefore be set first. World poses are not
 * cached but recomputed by walking the parents on each request.
 */
#include "platform/core/object.h"

#include <cstdio>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// The slot table behind Ref: slot 0 is never used, so a default Ref reads as empty.
struct Slot {
    Object* object;
    uint32_t generation;
};

struct SlotTable {
    std::vector<Slot> slots{{nullptr, 0}};
    std::vector<uint32_t> free;
};

SlotTable& table() {
    static SlotTable t;
    return t;
}

} // namespace

// A recycled slot keeps the generation its last owner's destructor left. If slot 5 was used at
// generation 1 and freed, it is now at 2, so a Ref holding (5, 1) resolves to nullptr even with a
// new object there.
Object::Object() {
    auto& t = table();
    if (!t.free.empty()) {
        slot_ = t.free.back();
        t.free.pop_back();
    } else {
        slot_ = static_cast<uint32_t>(t.slots.size());
        t.slots.push_back({nullptr, 1});
    }
    t.slots[slot_].object = this;
    generation_ = t.slots[slot_].generation;
}

Object::~Object() {
    auto& t = table();
    t.slots[slot_].object = nullptr;
    ++t.slots[slot_].generation;
    t.free.push_back(slot_);
}

// The slot and the object's own copy move together, so the object stays resolvable for references
// made afterwards.
void Object::renewGeneration() {
    generation_ = ++table().slots[slot_].generation;
}

Object* Object::resolve(uint32_t slot, uint32_t generation) {
    if (slot == 0) return nullptr;
    const auto& t = table();
    // Slots are recycled but the vector does not shrink, so an index once handed out stays valid.
    const Slot& s = t.slots[slot];
    return s.generation == generation ? s.object : nullptr;
}

// ---- Component ----

Component::~Component() = default;

Transform& Component::transform() const {
    return owner_->transform;
}
World& Component::world() const {
    return *owner_->world_;
}

// Without an owner, as during construction, only the flag is stored; addComponent() syncs it
// later.
void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (owner_ && owner_->world_) owner_->world_->syncEnabled(*this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && owner_ && owner_->activeInHierarchy();
}

// Needs an owner that belongs to a world, since world() dereferences both. Period 0 means the call
// does not repeat.
void Component::invoke(std::string_view operation, double delay) {
    world().scheduleCall(*this, operation, delay, 0);
}
void Component::invokeRepeating(std::string_view operation, double delay, double period) {
    world().scheduleCall(*this, operation, delay, period);
}
void Component::cancelInvoke(std::string_view operation) {
    world().cancelCalls(*this, operation);
}
void Component::cancelInvoke() {
    world().cancelCalls(*this);
}
bool Component::isInvoking(std::string_view operation) const {
    return world().hasCall(*this, operation);
}
void Component::startSequence(Task task) {
    world().startSequence(*this, std::move(task));
}
void Component::stopSequences() {
    world().stopSequences(*this);
}

// ---- GameObject ----

GameObject::GameObject(World* world, std::string name) : name_(std::move(name)), world_(world) {}

GameObject::~GameObject() {
    // Children first, then components, so that nothing outlives what it belongs to.
    children_.clear();
    // Explicit clearing fixes the order: members die in reverse order of declaration, which would
    // take components_ before children_.
    components_.clear();
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    if (world_) world_->refreshActivation(*this);
}

namespace {
// A point is scaled, then rotated, then moved. transformPoint() must keep this same order, because
// inverseTransformPoint() undoes it through these matrices.
glm::mat4 localMatrix(const Transform& t) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), t.localPosition);
    m *= glm::toMat4(t.localRotation);
    return glm::scale(m, t.localScale);
}

glm::mat4 worldMatrix(const GameObject& o) {
    glm::mat4 m = localMatrix(o.transform);
    for (const GameObject* p = o.parent(); p; p = p->parent())
        m = localMatrix(p->transform) * m;
    return m;
}
} // namespace

// The local position is expressed in the parent's space: under an unrotated root at x = 10 with
// scale 2, local x = 1 gives world x = 12.
glm::vec3 GameObject::position() const {
    if (!parent_) return transform.localPosition;
    return parent_->transformPoint(transform.localPosition);
}

glm::quat GameObject::rotation() const {
    glm::quat q = transform.localRotation;
    for (const GameObject* p = parent_; p; p = p->parent_)
        q = p->transform.localRotation * q;
    return q;
}

glm::vec3 GameObject::lossyScale() const {
    glm::vec3 s = transform.localScale;
    for (const GameObject* p = parent_; p; p = p->parent_)
        s *= p->transform.localScale;
    return s;
}

void GameObject::setPosition(const glm::vec3& world) {
    transform.localPosition = parent_ ? parent_->inverseTransformPoint(world) : world;
}

// Solves parent rotation * local = world for local, matching the order in rotation().
void GameObject::setRotation(const glm::quat& world) {
    transform.localRotation = parent_ ? glm::inverse(parent_->rotation()) * world : world;
}

glm::vec3 GameObject::transformPoint(const glm::vec3& local) const {
    // Each level's translate * rotate * scale applied in turn: the world matrix's product without building
    // it (the physics system asks this of every collider on every step).
    glm::vec3 p = local;
    for (const GameObject* o = this; o; o = o->parent_)
        p = o->transform.localPosition + o->transform.localRotation * (o->transform.localScale * p);
    return p;
}

glm::vec3 GameObject::transformDirection(const glm::vec3& local) const {
    return rotation() * local;
}

// Needs a non-zero scale on every level, otherwise the matrix has no inverse.
glm::vec3 GameObject::inverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(glm::inverse(worldMatrix(*this)) * glm::vec4(world, 1.0f));
}

void GameObject::setParent(GameObject* parent, bool keepWorldPose) {
    if (parent == parent_) return;
    if (parent && (parent == this || parent->isDescendantOf(this))) {
        log::error("Cannot make '" + hierarchyPath() + "' a child of its own descendant '" +
                   parent->hierarchyPath() + "'.");
        return;
    }
    // Read before reparenting, because these three walk the current parent chain.
    glm::vec3 pos = position();
    glm::quat rot = rotation();
    glm::vec3 scale = lossyScale();
    if (world_) world_->reparent(*this, parent);
    if (keepWorldPose) {
        setPosition(pos);
        setRotation(rot);
        // Divides out the new ancestors' scale: a world scale of 6 under a parent scale of 2
        // becomes local 3. The parent's scale must be non-zero.
        glm::vec3 ps = parent_ ? parent_->lossyScale() : glm::vec3(1.0f);
        transform.localScale = scale / ps;
    }
    if (world_) world_->refreshActivation(*this);
}

// Takes the first child with a matching name at each level and does not back up to try a namesake.
// An empty path returns this object; "a/b" looks up "a", then "b" inside it.
GameObject* GameObject::findChild(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& c : at->children_)
            if (c->name_ == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

std::string GameObject::hierarchyPath() const {
    return parent_ ? parent_->hierarchyPath() + "/" + name_ : name_;
}

bool GameObject::isDescendantOf(const GameObject* ancestor) const {
    for (const GameObject* p = parent_; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

// Compares description addresses, so only the exact class matches, not a derived one.
Component* GameObject::component(const ClassInfo& cls) const {
    for (auto& c : components_)
        if (&c->classInfo() == &cls && !c->destroyPending_) return c.get();
    return nullptr;
}

Component* GameObject::addComponent(const ClassInfo& cls) {
    auto c = cls.create();
    Component* raw = c.get();
    raw->owner_ = this;
    components_.push_back(std::move(c));
    ++componentVersion_;
    if (world_ && !detached_) {
        world_->registerComponent(*raw);
        // While the object is hidden, Awake is left for later. The flag is set first so awoken()
        // is already true inside the hook, and Awake precedes the enable sync.
        if (hookActive_) {
            raw->awoken_ = true;
            raw->Awake();
            world_->syncEnabled(*raw);
        }
    }
    return raw;
}

} // namespace tr
