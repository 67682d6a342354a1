#pragma once
// A small physics facade over Bullet. It knows bodies, not game objects: every body is named by a BodyId
// handle and carries a 64-bit tag of the caller's choosing, which comes back in every event naming the body.
//
// Semantics follow the mainstream component engines. Static bodies never move by themselves (the caller may
// still place them); kinematic bodies are placed by the caller every step and push dynamic bodies out of
// their way; dynamic bodies are moved by the simulation.
//
// A trigger takes part in no collision response. Its overlaps with any other body are reported as
// TriggerEnter on the first step they overlap, TriggerStay on every following step and TriggerExit on the
// first step they no longer do. Overlaps are true shape overlaps, not bounding boxes. Two non-trigger bodies
// that touch report ContactBegin on the first step they touch and ContactEnd on the first step they no longer
// do; kinematic bodies report contacts with static ones too (a caller-placed runner brushing a wall). Two
// static bodies report nothing to each other.
//
// A disabled body takes part in nothing. The overlaps and contacts it had end with TriggerExit / ContactEnd
// at the next step, and so do those of a removed body. Disabling and enabling a body again between two steps
// is invisible.
//
// Events are computed after the step by comparing the pairs touching now with those of the previous step, so
// a body placed before step() is seen at its new place in that step's events. Dynamic bodies are tested at
// the pose they had when the step began (Bullet detects collisions before it integrates).
//
// Triggers are ordinary bodies flagged CF_NO_CONTACT_RESPONSE, not ghost objects: Bullet's narrowphase fills
// contact manifolds for them like for any other pair, so triggers and contacts come from one read of the
// dispatcher's manifolds, and a pair counts as touching when one of its points lies within kTouchDistance.
// A pair with a trigger is judged by the current step's test alone (no points are carried over from earlier
// steps), so a trigger passed straight through is left on the first step the shapes are apart.
//
// Placing a body is cheap and a step costs what its moving bodies cost: the broadphase is a sort-and-sweep
// over the bodies' bounds, made once per step, that leaves bodies at rest out. A kinematic body placed
// again with the rotation it had (everything on a segment streaming past) is only carried along: its bounds
// are moved, not computed again. A kinematic trigger sphere centred on its origin is held unturned, since
// every test of it reads its centre alone; pose() still reports the rotation it was given.
//
// Static bodies may be placed with setPose, but bodies resting on one are not woken when it moves: whatever
// moves every step should be kinematic.
//
// The character mover is our own sweep-and-slide over Bullet's convex sweeps rather than
// btKinematicCharacterController: that controller runs inside the step as an action with its own gravity and
// jump, while the game asks for an exact displacement, applies gravity itself and wants the result at once,
// as a mainstream engine's character controller does.
//
// Bad input (an unknown or removed BodyId, a non-finite pose, a shape of non-positive size, a dynamic body
// without mass) is refused with a log error naming the call and what was wrong; nothing is changed then.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tr {

// Generation-checked handle: once its body is removed, the handle is refused even if the slot is reused.
enum class BodyId : uint64_t { None = 0 };

struct BoxShape {
    glm::vec3 halfExtents{0.5f};
};
struct SphereShape {
    float radius = 0.5f;
};
// Stands along the body's Y axis. `height` is the whole height, both caps included, as in the mainstream
// engines; a height below 2 * radius gives a sphere.
struct CapsuleShape {
    float radius = 0.5f;
    float height = 2.0f;
};
using Shape = std::variant<BoxShape, SphereShape, CapsuleShape>;

enum class BodyKind : uint8_t { Static, Kinematic, Dynamic };

struct BodyDesc {
    Shape shape = BoxShape{};
    // Centre of the shape in the body's frame; pose() and setPose() speak of the body's origin.
    glm::vec3 centre{0.0f};
    bool isTrigger = false;
    BodyKind kind = BodyKind::Static;
    float mass = 1.0f;           // dynamic bodies only
    bool useGravity = true;      // takes effect on dynamic bodies only
    bool freezeRotation = false; // dynamic bodies only: contacts do not turn it
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool enabled = true;
    uint64_t tag = 0;
};

enum class PhysicsEventType : uint8_t { TriggerEnter, TriggerStay, TriggerExit, ContactBegin, ContactEnd };

// `a` is always the smaller id. A body named here may already be removed (an exit caused by its removal); its
// tag is the one it had.
struct PhysicsEvent {
    PhysicsEventType type;
    BodyId a;
    BodyId b;
    uint64_t tagA;
    uint64_t tagB;
};

struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// What one moveCharacter call did: the displacement actually made and which sides were hit on the way.
struct CharacterMove {
    glm::vec3 moved{0.0f};
    bool grounded = false; // hit something below whose slope is within the limit
    bool hitSides = false;
    bool hitAbove = false;
};

// How the world finds the pairs of bodies whose bounds overlap (see the header comment): our sort-and-sweep
// or Bullet's own dynamic tree (btDbvtBroadphase), kept so that the two can be measured on the same scene.
enum class Broadphase : uint8_t { SortAndSweep, BulletTree };

class PhysicsWorld {
  public:
    // A pair touches when its closest points are at most this far apart (metres).
    static constexpr float kTouchDistance = 0.001f;
    // The gap the character mover keeps to whatever it stops against.
    static constexpr float kCharacterSkin = 0.01f;

    explicit PhysicsWorld(Broadphase broadphase = Broadphase::SortAndSweep);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Applies to every dynamic body whose useGravity is on. Default (0, -9.81, 0).
    void setGravity(glm::vec3 gravity);
    glm::vec3 gravity() const;

    // Returns BodyId::None (and logs why) when the description is unusable.
    BodyId addBody(const BodyDesc& desc);
    // Its overlaps end with exit events at the next step. Removing an unknown id logs an error.
    void removeBody(BodyId id);
    bool contains(BodyId id) const;
    std::size_t bodyCount() const;
    // Makes room for `count` bodies at once now, so that adding bodies up to that many allocates nothing: a
    // scene that knows its peak (a streaming path with the fullest contents it can carry) sets it once.
    void reserve(std::size_t count);

    void setEnabled(BodyId id, bool enabled);
    bool isEnabled(BodyId id) const;
    // Takes effect on dynamic bodies only; other kinds keep the flag without falling. Switching it off keeps
    // the body's current velocity (it just stops accelerating); switching it on wakes a sleeping body so that
    // it falls.
    void setUseGravity(BodyId id, bool useGravity);
    bool usesGravity(BodyId id) const;
    uint64_t tag(BodyId id) const;
    bool isTrigger(BodyId id) const;
    BodyKind kind(BodyId id) const;

    // Places the body's origin; the shape sits at `centre` from it. Wakes a dynamic body. For a kinematic
    // body, moving it between steps is what gives it the velocity it pushes others with.
    void setPose(BodyId id, glm::vec3 position, glm::quat rotation);
    Pose pose(BodyId id) const;
    // Dynamic bodies only; a kinematic body's velocity follows from how the caller moves it.
    void setLinearVelocity(BodyId id, glm::vec3 velocity);
    glm::vec3 linearVelocity(BodyId id) const;
    // Replaces the shape and its centre (a resized or rescaled collider). Ongoing overlaps that still hold
    // after the change go on without new enter events.
    void setShape(BodyId id, const Shape& shape, glm::vec3 centre);

    // Advances exactly one step of `dt` seconds and fills `out` (emptied first) with this step's events, at
    // most one per pair, sorted by (a, b). Steady-state steps do not allocate once `out` has grown.
    void step(float dt, std::vector<PhysicsEvent>& out);

    // Character mover: moves a kinematic body by `displacement` at once, colliding with every enabled
    // non-trigger body but itself, sliding along what it hits and keeping kCharacterSkin from it. It first
    // pushes itself out of anything it was left inside. It climbs no steps. Surfaces whose slope is within
    // `slopeLimitDegrees` count as ground. A disabled body does not move. Triggers it passes are seen by the
    // next step() like for any body.
    CharacterMove moveCharacter(BodyId id, glm::vec3 displacement, float slopeLimitDegrees = 45.0f);
    // Whether the body's last moveCharacter ended on the ground.
    bool isGrounded(BodyId id) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tr
