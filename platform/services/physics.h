#pragma once
// Physics components of scene objects, on top of the PhysicsWorld facade (platform/services/physics_world.h).
//
// Bodies. Every collider component that is enabled on an object shown in the hierarchy has one body. It is a
// Dynamic body when a non-kinematic Rigidbody sits on the collider's own object (the first such collider of
// that object; further ones follow it as kinematic bodies, since the facade knows no compound bodies): the
// simulation moves it and its pose is written back to the object's world position and rotation after every
// step. Every other collider is a Kinematic body placed at its object's world pose before every step: the
// game moves most objects itself (the whole path streams towards the runner), so no collider is ever treated
// as static. Kinematic bodies report triggers and contacts with each other.
//
// What is read from the components. Before every step the system compares each collider with its body and
// brings the body in line: its object's world position and rotation; `center` scaled by the object's lossy
// scale and rotated with it; the shape sized by the lossy scale (resized only when size or scale changed);
// `isTrigger`, the Rigidbody's `isKinematic`, `mass` and `freezeRotation` (a change rebuilds the body, whose
// overlaps then end and begin again); `useGravity`; and a `velocity` the game wrote since the last step. A
// dynamic body whose object was moved by the game since the last write-back is placed there.
//
// A Rigidbody with no collider of its own (its colliders sit on children, or are all switched off) has no
// body, since the facade knows no compound bodies. While it is not kinematic it still moves as a point mass
// that collides with nothing: every fixed step gravity (when on) is added to its `velocity`, and the velocity
// moves its object, before the colliders are synced, so colliders on its children follow it in that step.
// This is the one place where the Rigidbody's own `enabled` flag counts: a disabled one stays still.
//
// Switching. The collider component's own `enabled` flag and its object being shown switch the body on and
// off (OnEnable / OnDisable). A collider whose object is being destroyed takes part in nothing from the
// next step on, even if the destruction is not swept yet. The Rigidbody's own `enabled` flag is ignored, as
// in the mainstream engines.
//
// Events. After each step, trigger enter/stay/exit reach OnTriggerEnter/Stay/Exit and contact begin/end
// reach OnCollisionEnter/Exit of every component of BOTH objects, and of the object carrying the collider's
// Rigidbody when that sits on an ancestor; the argument is the collider of the other body. Two colliders of
// one Rigidbody (a runner's model and its trigger volume) report nothing to each other. The older body of a
// pair is served first: its object's components in order, then its Rigidbody's object, then the same for
// the other body. Only components enabled on shown objects hear them, and no component that is itself being
// destroyed.
//
// Once a collider or its object is being destroyed, no later event names it, so a destroyed body yields no
// exit; the event under way when that happened still reaches the rest of its receivers (a coin that
// destroys itself on entering still counts for the runner). Handlers may hide, disable, destroy or
// instantiate anything: every receiver and both colliders are looked up again before each call. A collider
// switched off still ends its overlaps with an exit, heard by whoever is still shown and enabled.
//
// One PhysicsSystem serves the world it was added to (World::addSystem); colliders find it through their
// world. Colliders that were shown before the system was added are picked up at its first step. Remove it
// from its world (or destroy the world) before destroying it. Steady-state steps allocate nothing.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "platform/core/object.h"
#include "platform/services/physics_world.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {

class PhysicsSystem;
class Rigidbody;

// The base of every collider component (not a component by itself).
class Collider : public Component {
  public:
    // A trigger reports overlaps and pushes nothing.
    bool isTrigger = false;
    // The shape's centre in the object's local space.
    glm::vec3 center{0.0f};

    // The Rigidbody on this object or, failing that, on the nearest ancestor; nullptr when there is none.
    Rigidbody* attachedRigidbody() const;
    // The shape for an object of this lossy scale, in world units.
    virtual Shape shapeFor(glm::vec3 scale) const = 0;
    // The shape's centre in world space.
    glm::vec3 worldCenter() const;
    // The body while the collider has one (it may be disabled), BodyId::None otherwise.
    BodyId body() const { return body_; }

    void OnEnable() override;
    void OnDisable() override;

  protected:
    // Lists the base fields; every derived class's reflect() calls it first.
    template <class V> static void reflectCollider(V& v) {
        using Self = Collider; // TR_MEMBER names this base's members
        v(TR_MEMBER(isTrigger));
        v(TR_MEMBER(center));
    }

  private:
    friend class PhysicsSystem;
    BodyId body_ = BodyId::None;
    bool active_ = false;         // between OnEnable and OnDisable
    bool refused_ = false;        // the facade refused the body last described (and said why)
    bool warned_ = false;         // the fields give no usable body (already logged)
    bool outOfReach_ = false;     // out of the system's reach at the last sync
    bool character_ = false;      // a CharacterController (known from the first attach on)
    size_t listIndex_ = SIZE_MAX; // position in the system's collider list
    BodyKind builtKind_ = BodyKind::Kinematic;
    bool builtTrigger_ = false;
    float builtMass_ = 1.0f;
    bool builtFreezeRotation_ = false;
    Shape builtShape_;
    glm::vec3 builtCentre_{0.0f};
    glm::vec3 writtenPosition_{0.0f}; // dynamic bodies: the pose last written to the object
    glm::quat writtenRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    bool bodyOn_ = false; // the body's enabled flag, as the system last set it
    // The radius about the object's origin that holds the shape, for reachShape_ at reachCentre_.
    Shape reachShape_;
    glm::vec3 reachCentre_{0.0f};
    float reachRadius_ = -1.0f;
    bool posed_ = false; // kinematic bodies: posedPosition_ and posedRotation_ are the body's
    glm::vec3 posedPosition_{0.0f};
    glm::quat posedRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Rigidbody* ownRigidbody_ = nullptr; // gameObject().get<Rigidbody>() as of ownRigidbodyVersion_
    uint32_t ownRigidbodyVersion_ = UINT32_MAX;
};

// `size` is the whole edge length along each local axis.
class BoxCollider : public Collider {
    TR_COMPONENT(BoxCollider)
    glm::vec3 size{1.0f};

    Shape shapeFor(glm::vec3 scale) const override;
    template <class V> static void reflect(V& v) {
        reflectCollider(v);
        v(TR_MEMBER(size));
    }
};

class SphereCollider : public Collider {
    TR_COMPONENT(SphereCollider)
    float radius = 0.5f;

    // Scaled by the largest of the three scale factors.
    Shape shapeFor(glm::vec3 scale) const override;
    template <class V> static void reflect(V& v) {
        reflectCollider(v);
        v(TR_MEMBER(radius));
    }
};

// Stands along the object's Y axis; `height` is the whole height, both caps included.
class CapsuleCollider : public Collider {
    TR_COMPONENT(CapsuleCollider)
    float radius = 0.5f;
    float height = 2.0f;

    // The radius scales with the larger of X and Z, the height with Y.
    Shape shapeFor(glm::vec3 scale) const override;
    template <class V> static void reflect(V& v) {
        reflectCollider(v);
        v(TR_MEMBER(radius));
        v(TR_MEMBER(height));
    }
};

class Rigidbody : public Component {
    TR_COMPONENT(Rigidbody)
    bool useGravity = true;
    // A kinematic Rigidbody's colliders are placed by the game like those of objects without one.
    bool isKinematic = false;
    float mass = 1.0f;
    // The body's velocity after the last step; writing it sets the body's velocity at the next step.
    glm::vec3 velocity{0.0f};
    // Contacts do not turn the body.
    bool freezeRotation = false;

    // Takes effect on the body at once; a write to the field is picked up at the next step.
    void setUseGravity(bool on);

    // Moves a simulated Rigidbody that has no collider of its own (see the header comment).
    void FixedUpdate() override;

    // A Rigidbody is what the PhysicsSystem's reach is measured from.
    void Awake() override;
    void OnDestroy() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(useGravity));
        v(TR_MEMBER(isKinematic));
        v(TR_MEMBER(mass));
        v(TR_MEMBER(velocity));
        v(TR_MEMBER(freezeRotation));
        v(TR_MEMBER(setUseGravity));
    }

  private:
    friend class PhysicsSystem;
    glm::vec3 writtenVelocity_{0.0f}; // what the system last wrote to `velocity`
};

// A collider moved only by Move: an upright capsule (rotation of the object ignored) that collides with
// every enabled non-trigger body and slides along what it hits. Always a kinematic body, whatever Rigidbody
// sits on the object.
class CharacterController : public Collider {
    TR_COMPONENT(CharacterController)
    float radius = 0.5f;
    float height = 2.0f;
    // Surfaces at most this steep (degrees) count as ground.
    float slopeLimit = 45.0f;
    // Read-only: whether the last Move ended on the ground.
    bool isGrounded = false;

    // Moves the object by `motion` at once, stopping at and sliding along whatever it hits. Every body is
    // first brought in line with its object, so the move sees the scene as the game has left it, not as it
    // was at the last fixed step. Does nothing (and returns an empty move) while the controller is switched
    // off or the world has no PhysicsSystem.
    CharacterMove Move(glm::vec3 motion);

    Shape shapeFor(glm::vec3 scale) const override;
    template <class V> static void reflect(V& v) {
        reflectCollider(v);
        v(TR_MEMBER(radius));
        v(TR_MEMBER(height));
        v(TR_MEMBER(slopeLimit));
        v(TR_MEMBER(isGrounded));
    }
};

class PhysicsSystem : public System {
  public:
    explicit PhysicsSystem(Broadphase broadphase = Broadphase::SortAndSweep);
    ~PhysicsSystem() override;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    // The facade underneath, for gravity and queries.
    PhysicsWorld& bodies() { return bodies_; }
    const PhysicsWorld& bodies() const { return bodies_; }

    // Sync colliders from their objects, step, write dynamic bodies back, deliver events.
    void fixedStep(World& world, float dt) override;
    void forget(Object& object) override;

    // Colliders that currently have a body.
    size_t colliderCount() const { return colliders_.size(); }
    // Room for a body for every collider attached now and every collider in the world's kept copies
    // (World::reserveCopies), so that putting those copies to use allocates nothing here.
    void reserveForSpares(const World& world);

    // Reach: a collider whose shape lies wholly farther than `metres` from the object of every Rigidbody
    // shown in the hierarchy takes part in nothing until it comes within reach. Its body leaves the
    // broadphase and is no longer posed, and its overlaps end with exit events as if it were switched off;
    // it is looked at again on every step, so a collider placed near at once is in that step. Without a
    // shown Rigidbody nothing is out of reach. Default: unlimited. For a scene that streams towards its
    // runner, everything far ahead costs nothing until it comes near.
    void setReach(float metres);
    float reach() const { return reach_; }
    // Colliders out of reach at the last step.
    size_t outOfReachCount() const { return outOfReach_; }

    // Used by the collider components.
    void attach(Collider& collider);
    void detach(Collider& collider);
    CharacterMove move(CharacterController& controller, glm::vec3 motion);
    void markProbe(Collider& collider);
    void addFocus(Rigidbody& body);
    void removeFocus(Rigidbody& body);

  private:
    struct FrameCache;

    void adoptShown(World& world);
    void syncAll();
    void sync(Collider& collider);
    void rebuild(Collider& collider, BodyKind kind, const Shape& shape, glm::vec3 centre, Rigidbody* rb);
    void dropBody(Collider& collider);
    void switchBody(Collider& collider, bool on);
    void writeBack(Collider& collider);
    void deliver(const PhysicsEvent& event);
    void deliverTo(const Ref<GameObject>& receiver, const PhysicsEvent& event, const Ref<Collider>& self,
                   const Ref<Collider>& other);
    void gatherFocus();
    bool withinReach(glm::vec3 position, float radius) const;

    PhysicsWorld bodies_;
    World* world_ = nullptr;
    bool adopted_ = false;
    std::vector<Collider*> colliders_;
    std::vector<PhysicsEvent> events_;
    std::vector<Ref<Collider>> probes_;
    std::vector<Rigidbody*> focus_;         // every awoken Rigidbody not yet destroyed
    std::vector<glm::vec3> focusPositions_; // of the shown ones, per syncAll
    float reach_ = std::numeric_limits<float>::infinity();
    size_t outOfReach_ = 0;
    std::unique_ptr<FrameCache> frames_; // world frames of the colliders' parents, per syncAll
};

// The PhysicsSystem of the current world, or nullptr.
PhysicsSystem* physics();

// For the scenario driver's `spawn TAG [X Y Z]`: a shown object "spawn TAG" tagged TAG at `position` with a
// trigger SphereCollider of radius 0.25, destroyed after the first fixed step it took part in, so it delivers
// one enter to whatever it overlaps then (nothing when that step found it out of reach). Returns nullptr (and
// logs why) when the world has no PhysicsSystem.
Collider* spawnProbe(World& world, std::string tag, glm::vec3 position);

// Where `spawn` puts a probe by default: the world centre of the runner's trigger volume, i.e. of the first
// trigger collider (hierarchy order, shown and enabled ones preferred) on the first object tagged "Player" or
// on one of its descendants. Without a trigger collider, the Player object's position; without a Player,
// the origin (both logged as warnings).
glm::vec3 defaultSpawnPoint(World& world);

} // namespace tr
