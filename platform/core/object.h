#pragma once
// Scene objects, their transforms and components, and references that never dangle.
//
// Ownership: a World owns its root objects, an object owns its children and its components. Every GameObject
// and Component is an Object with a slot in a process-wide table; a Ref<T> names a slot and the generation it
// saw, so it reads as empty once the target has been destroyed.
//
// Lifecycle (driven by World, see world.h): a component is created (Awake) the first time its object is shown
// in the hierarchy, shown (OnEnable) whenever it is enabled and its object is shown in the hierarchy, started
// (Start) once before its first frame, hidden (OnDisable) when either stops being true, and destroyed
// (OnDestroy, always after OnDisable) at the end of the frame in which Destroy was asked for.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tr {

class World;
class GameObject;
class Component;
class ClassInfo;
class Collider;
class Task;
struct SceneBuilder;

class Object {
  public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return generation_; }

    // The live object in a slot, or nullptr once that generation has been destroyed.
    static Object* resolve(uint32_t slot, uint32_t generation);

  private:
    friend class World;
    // Every Ref to this object reads as empty from now on, as if it had been freed (a copy kept for reuse).
    void renewGeneration();

    uint32_t slot_;
    uint32_t generation_;
};

// A reference to an object or component that reads as empty once its target is destroyed.
template <class T> class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        if (target) {
            slot_ = target->slot();
            generation_ = target->generation();
        }
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const { return static_cast<T*>(Object::resolve(slot_, generation_)); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

  private:
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
};

struct Transform {
    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};
};

class Component : public Object {
  public:
    ~Component() override;

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    World& world() const;
    virtual const ClassInfo& classInfo() const = 0;

    bool enabled() const { return enabled_; }
    // Switching a component off calls OnDisable (when it was shown); switching it on calls OnEnable (and
    // Awake and Start when they have not run yet) if its object is shown in the hierarchy.
    void setEnabled(bool on);
    // Enabled and on an object shown in the hierarchy: the state in which the frame hooks run.
    bool isActiveAndEnabled() const;
    bool awoken() const { return awoken_; }
    bool destroyPending() const { return destroyPending_; }

    // The per-frame hooks a class overrides, so that the frame walks skip the calls that would do nothing.
    enum Hook : uint8_t { kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4 };

    // Delayed named calls of this component's own operations (by reflection name), on game time. They keep
    // running while the object is hidden and die with the component. A period > 0 repeats; each repeat is due
    // one period after the previous due time, so repeats never drift.
    void invoke(std::string_view operation, double delay);
    void invokeRepeating(std::string_view operation, double delay, double period);
    void cancelInvoke(std::string_view operation);
    void cancelInvoke();
    bool isInvoking(std::string_view operation) const;

    // Runs the sequence at once up to its first wait; it is cancelled without its remaining steps when this
    // component's object is hidden or the component is destroyed.
    void startSequence(Task task);
    void stopSequences();

    // Lifecycle hooks; see the header comment for when each fires.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    // The application went to the background (true) or came back (false).
    virtual void OnApplicationPause(bool) {}
    // Physics events; `other` is the collider of the other body.
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnCollisionEnter(Collider&) {}
    virtual void OnCollisionExit(Collider&) {}

  private:
    friend class GameObject;
    friend class World;
    friend struct SceneBuilder;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool hookEnabled_ = false; // OnEnable delivered and OnDisable not yet
    bool started_ = false;
    bool destroyPending_ = false;
    uint8_t hooks_ = 0;           // Hook bits of the class, set when the world registers the component
    size_t listIndex_ = SIZE_MAX; // position in World's component list
    uint32_t hookIndex_[3] = {};  // position in World's list of each hook the class overrides
};

class GameObject : public Object {
  public:
    ~GameObject() override;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool compareTag(std::string_view tag) const { return tag_ == tag; }

    bool activeSelf() const { return activeSelf_; }
    // Shown in the hierarchy: its own flag and every ancestor's are on, and it belongs to a world.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool on);

    World* world() const { return world_; }
    // One of the world's templates (loaded by name, never in the scene).
    bool isTemplate() const { return template_; }
    bool destroyPending() const { return destroyPending_; }

    Transform transform;
    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 lossyScale() const;
    void setPosition(const glm::vec3& world);
    void setRotation(const glm::quat& world);
    glm::vec3 localPosition() const { return transform.localPosition; }
    void setLocalPosition(const glm::vec3& p) { transform.localPosition = p; }
    void translate(const glm::vec3& delta) { transform.localPosition += delta; }
    // Point in this object's space to world space, and back.
    glm::vec3 transformPoint(const glm::vec3& local) const;
    glm::vec3 transformDirection(const glm::vec3& local) const;
    glm::vec3 inverseTransformPoint(const glm::vec3& world) const;

    GameObject* parent() const { return parent_; }
    // Moves this object under `parent` (nullptr: a root of its world). With keepWorldPose the world position,
    // rotation and scale stay as they were; otherwise the local values are kept.
    void setParent(GameObject* parent, bool keepWorldPose = true);
    size_t childCount() const { return children_.size(); }
    GameObject* child(size_t i) const { return children_[i].get(); }
    GameObject* findChild(std::string_view path) const; // "a/b/c", relative to this object
    std::string hierarchyPath() const;                  // "Root/Child/Grandchild"
    bool isDescendantOf(const GameObject* ancestor) const;

    size_t componentCount() const { return components_.size(); }
    Component* componentAt(size_t i) const { return components_[i].get(); }
    Component* component(const ClassInfo& cls) const;
    template <class T> T* get() const { return static_cast<T*>(component(T::staticClass())); }
    template <class T> T* getInChildren() const;
    template <class T> void getAllInChildren(std::vector<T*>& out) const;
    Component* addComponent(const ClassInfo& cls);
    template <class T> T* add() { return static_cast<T*>(addComponent(T::staticClass())); }
    // Changes whenever a component is added to this object or marked for destruction, so that a look-up
    // made once can be kept until then.
    uint32_t componentVersion() const { return componentVersion_; }

    // A root object with this flag survives the replacement of its scene.
    bool dontDestroyOnLoad = false;

  private:
    friend class World;
    friend class Component;
    friend struct SceneBuilder;
    GameObject(World* world, std::string name);

    std::string name_;
    std::string tag_;
    World* world_;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool hookActive_ = false; // the state whose hooks were last delivered
    bool destroyPending_ = false;
    bool detached_ = false;                  // a template or a tree being loaded: never shown, never updated
    bool template_ = false;                  // one of the world's templates
    const GameObject* copiedFrom_ = nullptr; // the template this tree was copied from
    uint32_t componentVersion_ = 0;
};

template <class T> T* GameObject::getInChildren() const {
    if (auto* c = get<T>()) return c;
    for (auto& ch : children_)
        if (auto* c = ch->getInChildren<T>()) return c;
    return nullptr;
}

template <class T> void GameObject::getAllInChildren(std::vector<T*>& out) const {
    for (auto& c : components_)
        if (&c->classInfo() == &T::staticClass()) out.push_back(static_cast<T*>(c.get()));
    for (auto& ch : children_)
        ch->getAllInChildren(out);
}

} // namespace tr
