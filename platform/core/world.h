#pragma once
// The world: the objects of the loaded scene, time, delayed calls, sequences and the frame loop.
//
// One frame, in this order:
//   0. before the frame      systems' beforeFrame with the frame's real seconds, suspended or not (the ads
//                            SDK's clock moves on, so that the ad screen's beginFrame sees what is due)
//   1. input                 systems' beginFrame (the backend has fed input before the frame)
//   2. fixed steps           as many 0.02 s steps as scaled time owes (at most maxFixedSteps): FixedUpdate
//                            of every component, then every system's fixedStep (physics step, trigger and
//                            contact events). Inside a fixed step the frame duration is the step length.
//   3. Update                every started, enabled component on an object shown in the hierarchy
//   4. delayed calls, then timed sequences, on the clocks sampled once for this phase
//   5. LateUpdate
//   6. render                systems' render
//   7. deferred destruction  objects and components destroyed during the frame, children along
//   8. end of frame          systems' endFrame (preference commit)
//   9. a scene load that is ready replaces the scene; objects marked dontDestroyOnLoad stay
//  10. after the frame       systems' afterFrame (fetch and opener results, then the ads SDK's events), so
//                            that their callbacks meet the scene that the next frame runs
// A suspended world (setSuspended) runs steps 0, 1, 6, 8 and 10 only, with both clocks standing still.
// Start runs for every component that needs it before steps 2 and 3. Objects created during a walk of the
// component list take part from the next walk on; removals are marked and swept after the walk.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/core/sequence.h"

namespace tr {

struct Time {
    double gameTime = 0; // scaled seconds since the world started
    double realTime = 0; // unscaled seconds since the world started
    float deltaTime = 0; // game-time duration of the current frame, or the step length inside a fixed step
    float unscaledDeltaTime = 0;
    float timeScale = 1; // 0 freezes game time, fixed steps, delayed calls and game-time waits
    float fixedDeltaTime = 0.02f;
    int maxFixedSteps = 8; // a long frame runs at most this many fixed steps; the rest of the debt is dropped
    uint64_t frameCount = 0;
    bool inFixedStep = false;
};

// A service that takes part in the frame (physics, input, preferences, device, ads, renderer).
class System {
  public:
    virtual ~System() = default;
    virtual void beforeFrame(World&, double /*realSeconds*/) {}
    virtual void beginFrame(World&) {}
    virtual void fixedStep(World&, float) {}
    virtual void render(World&) {}
    virtual void endFrame(World&) {}
    virtual void afterFrame(World&) {}
    // An object or component is about to be freed; drop anything that points at it.
    virtual void forget(Object&) {}
};

class SceneLoader;

class World {
  public:
    // assetsDir holds scenes/ and templates/.
    explicit World(std::string assetsDir);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world the game code runs in: the newest one alive (a world made while another lives, as in a test,
    // is current until it is destroyed, then the older one is current again).
    static World& current();
    static World* currentOrNull();

    const std::string& assetsDir() const { return assetsDir_; }
    Time time;

    // Runs one frame of `realSeconds` real time.
    void frame(double realSeconds);

    // ---- objects ----
    GameObject* createObject(std::string name, GameObject* parent = nullptr);
    // Copies `original` (a template or a scene object) with every component and field value; references
    // inside the original point to their copies, references outside stay. The copy keeps the original's local
    // pose, under `parent` (nullptr: a root).
    GameObject* instantiate(const GameObject& original, GameObject* parent = nullptr);
    GameObject* instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                            GameObject* parent = nullptr);
    // Readies copies of the template `original` so that up to `count` of them can be alive at once without
    // building one: the copies short of that are built now and kept, and destroyed copies are kept up to
    // that many instead of the usual few. A path that knows how many of each of its contents can be out at
    // once reserves them as it is built; its recycles then allocate nothing. Never lowers a reservation.
    void reserveCopies(const GameObject& original, size_t count);
    // Every template that has copies kept for reuse, with how many, so that a system can size its own pools
    // for them: a kept copy is made as its template is, but its components are not alive to be looked at.
    void forEachSpareKind(const std::function<void(const GameObject& original, size_t spares)>& visit) const;
    // Copies of `original` kept for reuse now.
    size_t keptCopies(const GameObject& original) const;
    // Deferred to the end of the frame; children and components go along. Hidden hooks run before destroyed
    // hooks.
    void destroy(GameObject* object);
    void destroy(Component* component);

    size_t rootCount() const { return roots_.size(); }
    GameObject* root(size_t i) const { return roots_[i].get(); }
    // By hierarchy path "Root/Child"; also finds hidden objects.
    GameObject* find(std::string_view path) const;
    // The first component of the class on an object shown in the hierarchy (or any object with
    // includeHidden).
    Component* findComponent(const ClassInfo& cls, bool includeHidden = false) const;
    template <class T> T* findObjectOfType(bool includeHidden = false) const {
        return static_cast<T*>(findComponent(T::staticClass(), includeHidden));
    }
    void findComponents(const ClassInfo& cls, std::vector<Component*>& out, bool includeHidden = false) const;
    size_t componentCount() const;

    // ---- templates and scenes ----
    // A template by name from assets/templates/NAME.json, loaded once and kept (never shown, never updated).
    GameObject* templateNamed(std::string_view name, std::string& error);
    // Replaces the current scene now (survivors stay). False with a message naming file, object, component
    // and field when the file is bad; then nothing of it is loaded.
    bool loadScene(std::string_view name, std::string& error);
    // Loads in the background of the frame: the scene replaces the current one at the end of a frame once
    // ready.
    void loadSceneAsync(std::string_view name);
    bool sceneLoadPending() const { return !pendingScene_.empty(); }
    float sceneLoadProgress() const { return pendingScene_.empty() ? 1.0f : 0.9f; }
    const std::string& sceneName() const { return sceneName_; }
    // Counts scene replacements across every world of the process; a new number is taken before the new
    // scene's objects wake, so whatever they show is stamped with their own scene's number.
    uint64_t sceneGeneration() const { return sceneGeneration_; }

    // ---- application ----
    // Normal quit: OnApplicationQuit to every component, then everything is destroyed with its hooks.
    void quit();
    void applicationPause(bool paused);
    // A suspended world runs only its systems' input, render and end-of-frame phases: neither clock moves,
    // and nothing of the game runs (no fixed steps, updates, delayed calls, sequences or scene loads), as
    // a phone's game behind another screen. Systems decide it at the end of a frame, for the next one.
    void setSuspended(bool suspended) { suspended_ = suspended; }
    bool suspended() const { return suspended_; }

    void addSystem(System* system);
    void removeSystem(System* system);
    template <class T> T* system() const {
        for (auto* s : systems_)
            if (auto* t = dynamic_cast<T*>(s)) return t;
        return nullptr;
    }

    // ---- used by Component and GameObject ----
    void refreshActivation(GameObject& object);
    void syncEnabled(Component& component);
    void scheduleCall(Component& owner, std::string_view op, double delay, double period);
    void cancelCalls(Component& owner, std::string_view op);
    void cancelCalls(Component& owner);
    bool hasCall(const Component& owner, std::string_view op) const;
    void startSequence(Component& owner, Task task);
    void stopSequences(Component& owner);
    void registerComponent(Component& component);
    std::unique_ptr<GameObject> makeDetached(std::string name);
    // A detached copy of a tree, as instantiate makes it, not yet in the scene.
    std::unique_ptr<GameObject> copyDetached(const GameObject& original) { return copyTree(original); }
    // Takes a detached tree (a copy, or a tree from the loader) into the scene under parent (nullptr: as a
    // root).
    GameObject* adopt(std::unique_ptr<GameObject> object, GameObject* parent, bool deliverHooks = true);
    // Moves object under newParent in the ownership tree.
    void reparent(GameObject& object, GameObject* newParent);
    bool isRoot(const GameObject& object) const;
    bool inScene(const GameObject& object) const { return object.world_ == this && !object.detached_; }

  private:
    struct DelayedCall {
        Ref<Component> owner;
        const OpInfo* op;
        double due;
        double period;
        bool dead;
    };
    struct Sequence {
        Ref<Component> owner;
        Task::Handle handle;
        bool running;
        bool cancelled;
    };

    void deliver(GameObject& object);
    // Steps 1 to 9 of a frame that is not suspended.
    void runFrame(double realSeconds);
    void runStarts();
    void runFixedSteps();
    void runCalls();
    void runSequences();
    void sweepDestroyed();
    void destroyNow(GameObject& object);
    void destroyComponentNow(Component& component);
    void unregister(Component& component);
    void replaceScene(std::vector<std::unique_ptr<GameObject>> objects, std::string name);
    void compactComponents();
    std::unique_ptr<GameObject> take(GameObject& object);
    std::unique_ptr<GameObject> copyTree(const GameObject& original);
    void refill(GameObject& copy, const GameObject& original);
    struct TemplateCopies;
    TemplateCopies& copiesOf(const GameObject& original);
    void keepSpare(std::unique_ptr<GameObject> copy);
    void releaseSpare(std::unique_ptr<GameObject> copy);

    std::string assetsDir_;
    std::vector<std::unique_ptr<GameObject>> roots_;
    std::vector<Component*> components_; // nullptr where one was removed; compacted after the sweep
    // The components whose class overrides FixedUpdate, Update, LateUpdate (bit k of Component::Hook), in
    // the order of components_ and compacted with it: the frame walks only these.
    std::vector<Component*> hookLists_[3];
    std::vector<GameObject*> activationScratch_; // refreshActivation's subtrees, nested runs after outer ones
    std::vector<GameObject*> walkScratch_;       // adopt's, destroy's and destroyNow's walks, nested likewise
    std::vector<std::pair<Object*, Object*>> copyPairs_;             // copyTree: original -> copy
    std::vector<std::pair<const Component*, Component*>> copyComps_; // copyTree: components to fill
    // Destroyed copies of templates, by template, kept whole (their components' lives ended, their rooms
    // kept) so that the next copy of the same template is built in them without allocating: a path that
    // recycles its segments copies the same few coin groups and power-ups over and over.
    struct TemplateCopies {
        std::vector<std::unique_ptr<GameObject>> spares;
        size_t live = 0; // copies in the scene (or detached and not yet destroyed)
        size_t keep = 4; // spares kept at most
    };
    std::map<const GameObject*, TemplateCopies> copiesByTemplate_;
    size_t removedComponents_ = 0;
    std::vector<Ref<Component>> startQueue_;
    std::vector<Ref<Component>> startScratch_;
    std::vector<DelayedCall> calls_;
    std::vector<Sequence> sequences_;
    std::vector<Ref<Object>> destroyQueue_;
    std::vector<System*> systems_;
    std::map<std::string, std::unique_ptr<GameObject>, std::less<>> templates_;
    std::string pendingScene_;
    std::string sceneName_;
    double fixedDebt_ = 0;
    uint64_t sceneGeneration_ = 0;
    bool suspended_ = false;
    bool quitting_ = false;
    World* previous_ = nullptr;
    friend class SceneLoader;
};

} // namespace tr
