/*
 * Keeps a tree of game objects and drives it frame by frame. Objects enter detached, through
 * copying or scene loading, and adopt registers their components and links them in;
 * refreshActivation then works out what is shown and delivers Awake, OnEnable and OnDisable.
 * runFrame advances the clocks and walks Start, FixedUpdate, Update, delayed calls, sequences,
 * LateUpdate and rendering in that order. Destruction is queued during the frame and carried out
 * by sweepDestroyed, since hooks may change the tree in the middle of a walk. Destroyed copies of
 * templates are kept as raw rooms and filled again by the next copy.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/scene_data.h"

namespace tr {
namespace {

// The world that clockNow, frameNow and game code reach through World::current(). Worlds nest:
// each one remembers its predecessor in previous_ and puts it back when it is destroyed.
World* currentWorld = nullptr;

// Times are sums of frame durations; a due time reached up to this much early counts as reached, so that a
// call due at 1.0 s runs in the frame that brings the clock to 1.0 s despite rounding.
constexpr double kTimeEpsilon = 1e-7;

} // namespace

// Goes through World::current(), so creating a timed wait while no world exists ends the program
// with a logged error rather than reading a stale clock.
double clockNow(Clock clock) {
    const Time& t = World::current().time;
    return clock == Clock::Game ? t.gameTime : t.realTime;
}

uint64_t frameNow() {
    return World::current().time.frameCount;
}

namespace {
// Freed coroutine frames by size class (64-byte steps), each list linked through the frames' first word;
// larger frames go to the heap directly. What a thread keeps is freed when the thread ends.
class FramePool {
  public:
    // Classes 1 to 63 are pooled, so the largest pooled frame is 63 * 64 = 4032 bytes. A frame of
    // 4033 bytes falls in class 64 and bypasses the lists.
    static constexpr std::size_t kStep = 64, kClasses = 64;
    ~FramePool() {
        for (void* head : free_)
            while (head) {
                // The link sits inside the frame itself, so it must be read before the frame is
                // freed.
                void* next = *static_cast<void**>(head);
                ::operator delete(head);
                head = next;
            }
    }
    // Pops the head of the size class's list, or asks the heap when that list is empty. A 200-byte
    // frame is class (200 + 63) / 64 = 4 and gets a full 256 bytes, so that any later frame of
    // class 4, from 193 to 256 bytes, fits in it.
    void* take(std::size_t size) {
        const std::size_t c = classOf(size);
        if (c < kClasses && free_[c]) {
            void* frame = free_[c];
            free_[c] = *static_cast<void**>(frame);
            return frame;
        }
        ++fromHeap;
        return ::operator new(c < kClasses ? c * kStep : size);
    }
    // Must get the same size that take() was given, because the class is worked out again from it;
    // another size would put the frame in a list whose users expect a different room.
    void give(void* frame, std::size_t size) noexcept {
        const std::size_t c = classOf(size);
        if (c >= kClasses) {
            ::operator delete(frame);
            return;
        }
        *static_cast<void**>(frame) = free_[c];
        free_[c] = frame;
    }
    // Counts every request that reached the heap, including the frames too large to pool.
    std::size_t fromHeap = 0;

  private:
    static std::size_t classOf(std::size_t size) { return (size + kStep - 1) / kStep; }
    std::array<void*, kClasses> free_{};
};

// One pool per thread, so the lists need no lock. A frame goes back to the pool of the thread that
// frees it.
FramePool& framePool() {
    thread_local FramePool pool;
    return pool;
}
} // namespace

void* Task::promise_type::operator new(std::size_t size) {
    return framePool().take(size);
}

void Task::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    framePool().give(frame, size);
}

// Reports the calling thread's pool alone; a count that stays level while sequences start means
// that their frames are being reused.
std::size_t sequenceFramesFromHeap() {
    return framePool().fromHeap;
}

// One slot shared by every waitUntil, so the awaiter must be awaited before waitUntil is called
// again, or the second condition replaces the first.
std::function<bool()>& pendingWaitCondition() {
    static std::function<bool()> condition;
    return condition;
}

World::World(std::string assetsDir) : assetsDir_(std::move(assetsDir)) {
    reflection::all(); // builds every class description now, before any game code changes a class-wide value
    // Remembered so that a world created while another is running can hand the role back in its
    // destructor.
    previous_ = currentWorld;
    currentWorld = this;
}

World::~World() {
    // Set before anything is destroyed, so that keepSpare frees the copies instead of storing them
    // for a reuse that will not come.
    quitting_ = true;
    // Takes the last root each time instead of walking the list, because destroyNow removes the
    // root from roots_ and its hooks may add or destroy others.
    while (!roots_.empty()) {
        destroyNow(*roots_.back());
    }
    for (auto& s : sequences_)
        if (s.handle) s.handle.destroy();
    sequences_.clear();
    // The components in a spare have already had their destructors run. Clearing the map without
    // releaseSpare would let the owning pointers destroy them a second time.
    for (auto& [original, copies] : copiesByTemplate_)
        for (auto& spare : copies.spares)
            releaseSpare(std::move(spare));
    copiesByTemplate_.clear();
    templates_.clear();
    // Done last, so that hooks run by the destruction above can still call World::current(). A
    // world that is no longer the current one leaves the pointer alone.
    if (currentWorld == this) currentWorld = previous_;
}

World& World::current() {
    if (!currentWorld) {
        log::error("No world is running: game code was called outside a frame.");
        std::abort();
    }
    return *currentWorld;
}

// For callers that can do without a world: returns null where current() would abort.
World* World::currentOrNull() {
    return currentWorld;
}

// ---- activation ----

bool World::isRoot(const GameObject& object) const {
    return !object.parent_ && inScene(object);
}

void World::refreshActivation(GameObject& top) {
    // Recompute the shown-in-hierarchy flags of the whole subtree first, then deliver hooks object by object.
    // A hook that changes the hierarchy runs this again for its own subtree; objects whose delivered state
    // already matches are skipped, so every transition is delivered exactly once.
    // The subtree is listed at the end of a list kept for this, so that showing and hiding allocate nothing
    // once it has grown; a nested run lists its own subtree after this one and takes it off again.
    std::vector<GameObject*>& subtree = activationScratch_;
    // Everything from this index on belongs to this run. Entries are read by index because the
    // list may be reallocated as children are added or as a hook starts a nested run.
    const size_t first = subtree.size();
    subtree.push_back(&top);
    for (size_t i = first; i < subtree.size(); ++i) {
        GameObject* o = subtree[i];
        // Parents are listed before their children, so the parent's flag is already up to date
        // here. The top object's parent lies outside the list and is taken as it stands.
        bool parentShown = o->parent_ ? o->parent_->activeInHierarchy_ : isRoot(*o);
        o->activeInHierarchy_ = o->activeSelf_ && parentShown && !o->destroyPending_ && inScene(*o);
        for (auto& c : o->children_)
            subtree.push_back(c.get());
    }
    const size_t end = subtree.size();
    for (size_t i = first; i < end; ++i)
        deliver(*subtree[i]);
    subtree.resize(first);
}

void World::deliver(GameObject& o) {
    if (o.hookActive_ == o.activeInHierarchy_) return;
    // Recorded before the hooks run: a hook that refreshes the same object then finds the state
    // already delivered and returns, instead of delivering it twice.
    o.hookActive_ = o.activeInHierarchy_;
    if (o.hookActive_) {
        // Walked by index against the live size, so a component that an Awake adds to this object
        // is reached too.
        for (size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            if (c.destroyPending_) continue;
            // Awake runs when the object is first shown, even for a component that is disabled;
            // OnEnable is left to syncEnabled, which looks at enabled_.
            if (!c.awoken_) {
                c.awoken_ = true;
                c.Awake();
            }
            if (!o.hookActive_) break; // Awake hid the object; that nested change delivered the rest
            syncEnabled(c);
        }
    } else {
        for (size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            // Sequences end before OnDisable runs. One that OnDisable tries to start is refused,
            // because startSequence sees the object as hidden.
            stopSequences(c);
            syncEnabled(c);
        }
    }
}

// Brings the delivered enabled state in line with the wanted one: enabled, owner shown and not
// being destroyed. Calling it again with nothing changed does nothing, which keeps OnEnable and
// OnDisable strictly paired.
void World::syncEnabled(Component& c) {
    bool should = c.enabled_ && c.owner_->hookActive_ && !c.destroyPending_;
    if (should && !c.awoken_) {
        c.awoken_ = true;
        c.Awake();
        // Worked out again because Awake may have disabled the component, hidden its object or
        // destroyed it.
        should = c.enabled_ && c.owner_->hookActive_ && !c.destroyPending_;
    }
    if (should && !c.hookEnabled_) {
        c.hookEnabled_ = true;
        c.OnEnable();
        // A component switched off and on again before its Start is queued twice; runStarts skips
        // the second entry because started_ is set by then.
        if (!c.started_) startQueue_.push_back(&c);
    } else if (!should && c.hookEnabled_) {
        c.hookEnabled_ = false;
        c.OnDisable();
    }
}

// Adds the component to the full list and to one list per frame hook its class has. Bit 0 of
// hooks_ stands for FixedUpdate, bit 1 for Update and bit 2 for LateUpdate, so a value of 5 puts
// it in lists 0 and 2. The stored positions let unregister find it without a search.
void World::registerComponent(Component& c) {
    c.hooks_ = c.classInfo().frameHooks;
    c.listIndex_ = components_.size();
    components_.push_back(&c);
    for (int k = 0; k < 3; ++k) {
        if (!(c.hooks_ & (1 << k))) continue;
        c.hookIndex_[k] = static_cast<uint32_t>(hookLists_[k].size());
        hookLists_[k].push_back(&c);
    }
}

void World::unregister(Component& c) {
    if (c.listIndex_ < components_.size() && components_[c.listIndex_] == &c) {
        // The slot is emptied, not erased, so that a walk in progress keeps its positions; this is
        // why the walks over these lists test for null. compactComponents closes the gaps later.
        components_[c.listIndex_] = nullptr;
        ++removedComponents_;
        for (int k = 0; k < 3; ++k)
            if ((c.hooks_ & (1 << k)) && c.hookIndex_[k] < hookLists_[k].size() &&
                hookLists_[k][c.hookIndex_[k]] == &c)
                hookLists_[k][c.hookIndex_[k]] = nullptr;
    }
    // Marks the component as unlisted, so a second unregister leaves the lists and the removed
    // count untouched.
    c.listIndex_ = SIZE_MAX;
    for (auto* s : systems_)
        s->forget(c);
}

// Closes the gaps while keeping the order, and so the order of updates. Positions move: [A, null,
// B] becomes [A, B] and B's index drops from 2 to 1, so the stored indices are rewritten as well.
// It must not run inside an index walk over these lists, which would then skip components.
void World::compactComponents() {
    if (removedComponents_ == 0) return;
    size_t w = 0;
    for (size_t r = 0; r < components_.size(); ++r) {
        if (!components_[r]) continue;
        components_[r]->listIndex_ = w;
        components_[w++] = components_[r];
    }
    components_.resize(w);
    for (int k = 0; k < 3; ++k) {
        std::vector<Component*>& list = hookLists_[k];
        size_t kept = 0;
        for (Component* c : list) {
            if (!c) continue;
            c->hookIndex_[k] = static_cast<uint32_t>(kept);
            list[kept++] = c;
        }
        list.resize(kept);
    }
    removedComponents_ = 0;
}

size_t World::componentCount() const {
    // Emptied slots stay in the list until the next compaction and are left out of the count.
    return components_.size() - removedComponents_;
}

// ---- objects ----

std::unique_ptr<GameObject> World::makeDetached(std::string name) {
    // The object belongs to no parent and is not among the roots; the caller owns it until adopt
    // or attachChild takes it over.
    std::unique_ptr<GameObject> o(new GameObject(this, std::move(name)));
    o->detached_ = true;
    return o;
}

// A parent that is not in the scene, such as a template, is ignored and the object becomes a root.
GameObject* World::createObject(std::string name, GameObject* parent) {
    std::unique_ptr<GameObject> o(new GameObject(this, std::move(name)));
    GameObject* raw = o.get();
    if (parent && inScene(*parent)) {
        raw->parent_ = parent;
        parent->children_.push_back(std::move(o));
    } else {
        roots_.push_back(std::move(o));
    }
    refreshActivation(*raw);
    return raw;
}

// Unlinks the object from its parent's children or from the roots and hands its ownership to the
// caller. Siblings keep their order. parent_ is left as it was, and the result is null if the
// object is in neither list.
std::unique_ptr<GameObject> World::take(GameObject& object) {
    auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == &object) {
            std::unique_ptr<GameObject> owned = std::move(*it);
            siblings.erase(it);
            return owned;
        }
    }
    return nullptr;
}

// Moves the object to the end of its new siblings; a null parent makes it a root. The shown state
// is not refreshed here, so a move between a shown and a hidden parent takes effect at the next
// refreshActivation.
void World::reparent(GameObject& object, GameObject* newParent) {
    std::unique_ptr<GameObject> owned = take(object);
    if (!owned) {
        log::error("'" + object.name() + "' cannot be re-parented: it is not part of the scene.");
        return;
    }
    object.parent_ = newParent;
    if (newParent)
        newParent->children_.push_back(std::move(owned));
    else
        roots_.push_back(std::move(owned));
}

namespace {

// Redirects references while fields are copied. One that points into the source tree leads to the
// matching part of the copy; one that points elsewhere, or is null, comes back unchanged.
struct CopyMap final : RefRemap {
    explicit CopyMap(std::vector<std::pair<Object*, Object*>>& pairs) : pairs(pairs) {}
    std::vector<std::pair<Object*, Object*>>& pairs;
    Object* remap(Object* source) const override {
        for (const auto& [from, to] : pairs)
            if (from == source) return to;
        return source;
    }
};

// Builds the structure only: objects, components, tags, transforms and flags. Field values wait
// for copyTree, because a field may refer to an object further on that has no counterpart yet. The
// name and active flag of the top object are the caller's job.
void cloneTree(World& world, const GameObject& src, GameObject& dst, CopyMap& map,
               std::vector<std::pair<const Component*, Component*>>& comps) {
    map.pairs.emplace_back(const_cast<GameObject*>(&src), &dst);
    dst.setTag(src.tag());
    dst.transform = src.transform;
    dst.dontDestroyOnLoad = false;
    for (size_t i = 0; i < src.componentCount(); ++i) {
        const Component* sc = src.componentAt(i);
        auto made = sc->classInfo().create();
        comps.emplace_back(sc, made.get());
        map.pairs.emplace_back(const_cast<Component*>(sc), made.get());
        SceneBuilder::attachComponent(dst, std::move(made), sc->enabled());
    }
    for (size_t i = 0; i < src.childCount(); ++i) {
        const GameObject* sch = src.child(i);
        auto child = world.makeDetached(sch->name());
        SceneBuilder::setActiveSelf(*child, sch->activeSelf());
        GameObject* raw = SceneBuilder::attachChild(dst, std::move(child));
        cloneTree(world, *sch, *raw, map, comps);
    }
}

// Same make: the same classes of components in the same order and the same children, all the way down.
bool sameMake(const GameObject& a, const GameObject& b) {
    if (a.componentCount() != b.componentCount() || a.childCount() != b.childCount()) return false;
    // Class descriptions are compared by address, so each class is expected to have a single one.
    for (size_t i = 0; i < a.componentCount(); ++i)
        if (&a.componentAt(i)->classInfo() != &b.componentAt(i)->classInfo()) return false;
    for (size_t i = 0; i < a.childCount(); ++i)
        if (!sameMake(*a.child(i), *b.child(i))) return false;
    return true;
}

} // namespace

// Makes a detached copy that nothing has awoken yet. Copies of a template first use a spare;
// everything else is built from nothing. Both ways fill copyPairs_ and copyComps_, shared buffers
// that are valid until the next copy clears them.
std::unique_ptr<GameObject> World::copyTree(const GameObject& original) {
    copyPairs_.clear();
    copyComps_.clear();
    CopyMap map(copyPairs_);
    std::unique_ptr<GameObject> copy;
    TemplateCopies* kin = original.template_ ? &copiesOf(original) : nullptr;
    if (kin && !kin->spares.empty()) {
        copy = std::move(kin->spares.back());
        kin->spares.pop_back();
        // Assigned and then appended to, so that the spare's string can reuse the room it already
        // has.
        copy->name_ = original.name();
        copy->name_ += "(Clone)";
        refill(*copy, original);
    } else {
        copy = makeDetached(original.name() + "(Clone)");
        cloneTree(*this, original, *copy, map, copyComps_);
    }
    SceneBuilder::setActiveSelf(*copy, original.activeSelf());
    // Lets destroyNow recognise the tree as one to keep. It is set on the top object only, and
    // stays null for a copy of something other than a template.
    copy->copiedFrom_ = kin ? &original : nullptr;
    if (kin) ++kin->live;
    // Runs once the whole tree exists, so that remap finds a counterpart for every object and
    // component in it.
    for (auto& [src, dst] : copyComps_)
        for (const FieldInfo& f : src->classInfo().fields)
            f.copy(*dst, *src, map);
    return copy;
}

// Builds a copy of `original` in a kept copy of the same make, as cloneTree would from nothing.
void World::refill(GameObject& copy, const GameObject& original) {
    // Relies on the copy having the same make as the original, as keepSpare checked: components
    // and children are matched purely by position. Every flag left from the former life has to be
    // reset here.
    copyPairs_.emplace_back(const_cast<GameObject*>(&original), &copy);
    copy.tag_ = original.tag_;
    copy.transform = original.transform;
    copy.dontDestroyOnLoad = false;
    copy.activeSelf_ = original.activeSelf_;
    copy.activeInHierarchy_ = false;
    copy.hookActive_ = false;
    copy.destroyPending_ = false;
    copy.detached_ = true;
    copy.world_ = this;
    ++copy.componentVersion_;
    for (size_t i = 0; i < original.components_.size(); ++i) {
        const Component* from = original.components_[i].get();
        Component* room = copy.components_[i].get();
        // The room holds no living component at this point. Construction comes first, and the
        // owner and enabled flag are set after it, since a new component starts without them.
        from->classInfo().constructInPlace(*room);
        room->owner_ = &copy;
        room->enabled_ = from->enabled();
        copyComps_.emplace_back(from, room);
        copyPairs_.emplace_back(const_cast<Component*>(from), room);
    }
    for (size_t i = 0; i < original.children_.size(); ++i) {
        GameObject& child = *copy.children_[i];
        child.name_ = original.children_[i]->name_;
        refill(child, *original.children_[i]);
    }
}

// Finds or creates the record for a template. Room for `keep` spares is set aside at once, so that
// keeping one later does not allocate.
World::TemplateCopies& World::copiesOf(const GameObject& original) {
    auto [it, made] = copiesByTemplate_.try_emplace(&original);
    if (made) it->second.spares.reserve(it->second.keep);
    return it->second;
}

// A destroyed copy of a template: every life in it ends now (Refs to its objects and components read as
// empty), and its rooms are kept for the next copy of that template, up to the template's `keep`.
void World::keepSpare(std::unique_ptr<GameObject> copy) {
    const GameObject* original = copy->copiedFrom_;
    TemplateCopies& kin = copiesOf(*original);
    if (kin.live > 0) --kin.live;
    // A copy that gained or lost a component or child during play no longer lines up with its
    // template and could not be refilled, so it is let go.
    if (quitting_ || !sameMake(*copy, *original)) return; // freed here
    if (kin.spares.size() >= kin.keep) return;
    // A local struct has the same access to private members as the method around it, and unlike a
    // plain lambda it can call itself by name.
    struct End {
        static void lives(GameObject& o) {
            o.renewGeneration();
            for (auto& c : o.components_)
                c->classInfo().destroyInPlace(*c);
            for (auto& child : o.children_)
                lives(*child);
        }
    };
    // From here on the components are raw memory. Only constructInPlace, in refill, or
    // releaseSpare may touch them, so the tree must not be dropped through its owning pointer.
    End::lives(*copy);
    copy->parent_ = nullptr;
    copy->copiedFrom_ = nullptr;
    kin.spares.push_back(std::move(copy));
}

// Prepares copies ahead of use. Living copies count towards the total, since they come back as
// spares: with a count of 5, 2 alive and 1 spare, 2 more are built. The template's `keep` is
// raised to the count if needed and not lowered.
void World::reserveCopies(const GameObject& original, size_t count) {
    if (!original.template_) {
        log::error("World.reserveCopies: '" + original.name() +
                   "' is not a template; only copies of a template are kept for reuse");
        return;
    }
    TemplateCopies& kin = copiesOf(original);
    if (count > kin.keep) {
        kin.keep = count;
        kin.spares.reserve(count);
    }
    size_t added = 0;
    const size_t ready = kin.live + kin.spares.size();
    for (size_t missing = count > ready ? count - ready : 0; missing > 0; --missing) {
        copyPairs_.clear();
        copyComps_.clear();
        CopyMap map(copyPairs_);
        std::unique_ptr<GameObject> copy = makeDetached(original.name() + "(Clone)");
        cloneTree(*this, original, *copy, map, copyComps_);
        // Kept as a destroyed copy is: its components' lives end now and begin at its first use.
        copy->copiedFrom_ = &original;
        // Balances the decrement in keepSpare, so a prepared copy does not change the number
        // alive.
        ++kin.live;
        added += copyComps_.size();
        keepSpare(std::move(copy));
    }
    // The frame's lists grow to hold the spares once they are out, with the copies they replace.
    components_.reserve(components_.size() + added);
    for (std::vector<Component*>& list : hookLists_)
        list.reserve(list.size() + added);
    startQueue_.reserve(startQueue_.size() + added);
    startScratch_.reserve(startScratch_.size() + added);
}

size_t World::keptCopies(const GameObject& original) const {
    // Looks the record up without creating one, unlike copiesOf, so asking about an unused
    // template leaves no trace.
    const auto it = copiesByTemplate_.find(&original);
    return it == copiesByTemplate_.end() ? 0 : it->second.spares.size();
}

void World::forEachSpareKind(const std::function<void(const GameObject&, size_t)>& visit) const {
    for (const auto& [original, copies] : copiesByTemplate_)
        if (!copies.spares.empty()) visit(*original, copies.spares.size());
}

// Frees a kept copy, whose components' lives have already ended: only their rooms are given back.
void World::releaseSpare(std::unique_ptr<GameObject> copy) {
    // release() gives up the pointer without running the component's destructor, and the memory is
    // then freed directly. The objects themselves are still alive and are destroyed normally when
    // the owning pointer goes out of scope.
    struct Free {
        static void rooms(GameObject& o) {
            for (auto& c : o.components_)
                ::operator delete(static_cast<void*>(c.release()));
            for (auto& child : o.children_)
                rooms(*child);
        }
    };
    Free::rooms(*copy);
}

GameObject* World::instantiate(const GameObject& original, GameObject* parent) {
    return adopt(copyTree(original), parent);
}

GameObject* World::instantiate(const GameObject& original, const glm::vec3& position,
                               const glm::quat& rotation, GameObject* parent) {
    auto copy = copyTree(original);
    GameObject* raw = copy.get();
    if (parent && inScene(*parent)) {
        // Local pose under the parent that gives the asked-for world pose.
        raw->parent_ = parent;
        // The parent is linked for a moment so that the setters convert from world to local
        // values, then unlinked because adopt does the real linking. Without a parent, local and
        // world pose are the same.
        raw->setPosition(position);
        raw->setRotation(rotation);
        raw->parent_ = nullptr;
    } else {
        raw->transform.localPosition = position;
        raw->transform.localRotation = rotation;
    }
    return adopt(std::move(copy), parent);
}

// Turns a detached tree into part of the scene. Components are registered before any hook runs, so
// an Awake can already find the others. With deliverHooks false the caller must call
// refreshActivation itself, as replaceScene does.
GameObject* World::adopt(std::unique_ptr<GameObject> object, GameObject* parent, bool deliverHooks) {
    GameObject* raw = object.get();
    std::vector<GameObject*>& stack = walkScratch_;
    const size_t base = stack.size();
    stack.push_back(raw);
    while (stack.size() > base) {
        // The last entry is taken first, so later siblings are registered before earlier ones, and
        // parents before their children. This sets the order of updates within the tree.
        GameObject* o = stack.back();
        stack.pop_back();
        o->detached_ = false;
        o->world_ = this;
        for (auto& c : o->components_)
            registerComponent(*c);
        for (auto& ch : o->children_)
            stack.push_back(ch.get());
    }
    if (parent && inScene(*parent)) {
        raw->parent_ = parent;
        parent->children_.push_back(std::move(object));
    } else {
        roots_.push_back(std::move(object));
    }
    if (deliverHooks) refreshActivation(*raw);
    return raw;
}

// Marks the whole subtree at once but leaves it in place until sweepDestroyed. Only the top object
// is queued; a later destroy of one of its descendants returns early because that one is already
// marked.
void World::destroy(GameObject* object) {
    if (!object || object->destroyPending_) return;
    if (object->detached_) {
        log::warning("Destroy of '" + object->name() +
                     "' ignored: templates are never destroyed by the game.");
        return;
    }
    destroyQueue_.push_back(object);
    std::vector<GameObject*>& stack = walkScratch_;
    const size_t base = stack.size();
    stack.push_back(object);
    while (stack.size() > base) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->destroyPending_ = true;
        for (auto& c : o->children_)
            stack.push_back(c.get());
    }
}

void World::destroy(Component* component) {
    if (!component || component->destroyPending_) return;
    component->destroyPending_ = true;
    ++component->owner_->componentVersion_;
    destroyQueue_.push_back(component);
}

void World::sweepDestroyed() {
    // Hooks run here may destroy more; walk until the queue stays empty.
    for (size_t i = 0; i < destroyQueue_.size(); ++i) {
        // Reads as empty if the object has gone in the meantime, for instance as part of a tree
        // destroyed earlier in this queue.
        Object* o = destroyQueue_[i].get();
        if (!o) continue;
        if (auto* go = dynamic_cast<GameObject*>(o))
            destroyNow(*go);
        else if (auto* c = dynamic_cast<Component*>(o))
            destroyComponentNow(*c);
    }
    destroyQueue_.clear();
    compactComponents();
}

// Works in stages: hide the tree, run OnDestroy throughout, detach everything from the world, then
// free or keep the memory. Each stage covers the whole tree before the next one, so an OnDestroy
// can still reach its neighbours.
void World::destroyNow(GameObject& object) {
    object.destroyPending_ = true;
    refreshActivation(object); // hidden before destroyed
    // Listed after whatever an outer walk holds; hooks that walk too list theirs after this and take it off.
    std::vector<GameObject*>& subtree = walkScratch_;
    const size_t first = subtree.size();
    subtree.push_back(&object);
    for (size_t i = first; i < subtree.size(); ++i)
        for (auto& c : subtree[i]->children_)
            subtree.push_back(c.get());
    const size_t end = subtree.size();
    for (size_t i = first; i < end; ++i) {
        for (auto& c : subtree[i]->components_) {
            // A component whose object was never shown had no Awake and so gets no OnDestroy. The
            // flag is set before the hook, so a destroy() of the same component from inside it
            // does nothing.
            if (c->awoken_ && !c->destroyPending_) {
                c->destroyPending_ = true;
                c->OnDestroy();
            }
            c->destroyPending_ = true;
        }
    }
    // Calls, sequences, list entries and the systems' records all refer to these components and
    // objects, and must be gone before the memory is.
    for (size_t i = first; i < end; ++i) {
        GameObject* o = subtree[i];
        for (auto& c : o->components_) {
            cancelCalls(*c);
            stopSequences(*c);
            unregister(*c);
        }
        for (auto* s : systems_)
            s->forget(*o);
    }
    subtree.resize(first);
    std::unique_ptr<GameObject> owned = take(object);
    // A copy of a template is kept for the next copy; anything else is freed here. Either way every Ref
    // to the tree now reads as empty.
    if (owned && owned->copiedFrom_) keepSpare(std::move(owned));
}

// Delivers OnDisable if OnEnable was delivered, then OnDestroy if Awake was, and cuts the
// component's ties with the world before freeing it.
void World::destroyComponentNow(Component& c) {
    GameObject& owner = *c.owner_;
    ++owner.componentVersion_;
    if (c.hookEnabled_) {
        c.hookEnabled_ = false;
        c.OnDisable();
    }
    if (c.awoken_) c.OnDestroy();
    cancelCalls(c);
    stopSequences(c);
    unregister(c);
    auto& list = owner.components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            // Frees the component, so `c` must not be used after this.
            list.erase(it);
            break;
        }
}

// For "/Level/Door/Handle" the leading slash is dropped, roots named "Level" are tried in turn,
// and each is asked for "Door/Handle". A root without that child does not end the search, so roots
// may share a name. Hidden objects are found too.
GameObject* World::find(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->name() != rootName || r->destroyPending_) continue;
        if (slash == std::string_view::npos) return r.get();
        if (GameObject* found = r->findChild(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

Component* World::findComponent(const ClassInfo& cls, bool includeHidden) const {
    for (Component* c : components_) {
        // Matches the exact class description. Without includeHidden the owner must be shown, yet
        // a disabled component on a shown object still counts.
        if (!c || c->destroyPending_ || &c->classInfo() != &cls) continue;
        if (includeHidden || c->owner_->activeInHierarchy_) return c;
    }
    return nullptr;
}

// Appends to `out` without clearing it, in order of registration.
void World::findComponents(const ClassInfo& cls, std::vector<Component*>& out, bool includeHidden) const {
    for (Component* c : components_) {
        if (!c || c->destroyPending_ || &c->classInfo() != &cls) continue;
        if (includeHidden || c->owner_->activeInHierarchy_) out.push_back(c);
    }
}

// ---- delayed calls ----

void World::scheduleCall(Component& owner, std::string_view op, double delay, double period) {
    // The operation is looked up when the call is scheduled, so a wrong name or one that needs
    // arguments is reported at once instead of when the call falls due.
    const OpInfo* info = owner.classInfo().op(op);
    if (!info || info->arity != 0) {
        log::error("Delayed call of unknown operation '" + std::string(op) + "' on " +
                   owner.classInfo().name + " ('" + owner.gameObject().name() + "') ignored.");
        return;
    }
    if (owner.destroyPending_) return;
    // Due times are in game time, so calls slow down and stop with timeScale. A negative delay
    // counts as 0, and a call with delay 0 made in Update runs in the same frame, as runCalls
    // comes after it.
    calls_.push_back({&owner, info, time.gameTime + std::max(0.0, delay), period, false});
}

// Marks the calls dead instead of erasing them, because an operation may cancel calls while
// runCalls is walking the list; runCalls erases them at its end.
void World::cancelCalls(Component& owner, std::string_view op) {
    for (auto& c : calls_)
        if (!c.dead && c.owner == &owner && c.op->name == op) c.dead = true;
}

void World::cancelCalls(Component& owner) {
    for (auto& c : calls_)
        if (!c.dead && c.owner == &owner) c.dead = true;
}

bool World::hasCall(const Component& owner, std::string_view op) const {
    // A one-time call is marked dead just before it runs, so an operation asking about itself gets
    // false, while a repeating one gets true.
    for (const auto& c : calls_)
        if (!c.dead && c.owner.get() == &owner && c.op->name == op) return true;
    return false;
}

void World::runCalls() {
    const double now = time.gameTime;
    // Calls scheduled while this walk runs are appended and wait for the next frame.
    const size_t n = calls_.size();
    for (size_t i = 0; i < n; ++i) {
        // Limits how often one repeating call can run per frame. With a period of 0.5, due at 1.0
        // and the clock at 2.2, it runs for 1.0, 1.5 and 2.0 and is next due at 2.5. Beyond 16
        // runs the rest stay due and follow in later frames.
        constexpr int kMaxCatchUp = 16;
        for (int k = 0; k < kMaxCatchUp; ++k) {
            DelayedCall& c = calls_[i];
            if (c.dead || c.due > now + kTimeEpsilon) break;
            Component* owner = c.owner.get();
            if (!owner || owner->destroyPending_) {
                c.dead = true;
                break;
            }
            // Updated before the operation runs, so that a cancel from inside it is not
            // overwritten.
            if (c.period > 0)
                c.due += c.period;
            else
                c.dead = true;
            const OpInfo* op = c.op;
            Value ignored;
            std::string error;
            if (!op->call(*owner, {}, ignored, error))
                log::error("Delayed call " + op->name + " failed: " + error);
            // Read from the list again: the operation may have scheduled calls and moved the
            // entries, leaving `c` pointing at old memory.
            if (calls_[i].period <= 0) break;
        }
    }
    std::erase_if(calls_, [](const DelayedCall& c) { return c.dead; });
}

// ---- sequences ----

void World::startSequence(Component& owner, Task task) {
    // Takes over the coroutine, so from here each path must store the handle or destroy it. The
    // first part of the sequence runs right away, up to its first wait, before this method
    // returns.
    Task::Handle h = task.release();
    if (!h) return;
    if (!owner.owner_->activeInHierarchy_ || owner.destroyPending_) {
        // A mainstream engine refuses to start a sequence on a hidden object.
        log::warning("Sequence not started: '" + owner.gameObject().name() + "' is hidden.");
        h.destroy();
        return;
    }
    sequences_.push_back({&owner, h, true, false});
    // Kept as an index because the sequence may start others and so move the entries while it
    // runs.
    size_t index = sequences_.size() - 1;
    h.resume();
    Sequence& s = sequences_[index];
    s.running = false;
    // A finished coroutine stays suspended at its end and has to be destroyed explicitly. The
    // emptied entry remains until runSequences erases it.
    if (s.cancelled || h.done()) {
        h.destroy();
        s.handle = {};
    }
}

void World::stopSequences(Component& owner) {
    for (auto& s : sequences_) {
        if (!s.handle || s.owner.get() != &owner) continue;
        // A coroutine may be destroyed only while suspended. One that stops itself, say by hiding
        // its own object, is therefore marked here and destroyed by whoever resumed it.
        if (s.running) {
            s.cancelled = true; // destroyed once it yields back to us
        } else {
            s.handle.destroy();
            s.handle = {};
        }
    }
}

void World::runSequences() {
    // Sequences started during this walk have already run their first part and are looked at again
    // in the next frame.
    const size_t n = sequences_.size();
    for (size_t i = 0; i < n; ++i) {
        if (!sequences_[i].handle) continue;
        Component* owner = sequences_[i].owner.get();
        Task::Handle h = sequences_[i].handle;
        if (!owner || owner->destroyPending_) {
            h.destroy();
            sequences_[i].handle = {};
            continue;
        }
        auto& p = h.promise();
        bool ready = false;
        switch (p.wait) {
        case Task::promise_type::Wait::None:
            ready = true;
            break;
        case Task::promise_type::Wait::Seconds:
            // Uses the clock that the wait named, so a wait on real time goes on while timeScale
            // is 0.
            ready = clockNow(p.clock) + kTimeEpsilon >= p.until;
            break;
        case Task::promise_type::Wait::Frame:
            // Strictly greater: a wait begun in frame 10 is not ready in frame 10, even if it
            // began in Update before this walk.
            ready = time.frameCount > p.frame;
            break;
        case Task::promise_type::Wait::Until:
            ready = p.condition && p.condition();
            break;
        }
        if (!ready) continue;
        // Cleared before resuming, since the next co_await writes its own wait into the same
        // promise. Dropping the condition also frees whatever it captured.
        p.wait = Task::promise_type::Wait::None;
        p.condition = nullptr;
        sequences_[i].running = true;
        h.resume();
        Sequence& s = sequences_[i];
        s.running = false;
        if (s.cancelled || h.done()) {
            h.destroy();
            s.handle = {};
        }
    }
    std::erase_if(sequences_, [](const Sequence& s) { return !s.handle; });
}

// ---- the frame ----

void World::runStarts() {
    // Start may create objects whose Start is also due before the next Update; a few passes settle it.
    for (int pass = 0; pass < 8 && !startQueue_.empty(); ++pass) {
        // Swapped so that a Start which enables other components adds them to the other list and
        // leaves this walk undisturbed. Both lists keep their memory.
        std::swap(startScratch_, startQueue_);
        for (auto& ref : startScratch_) {
            Component* c = ref.get();
            // An entry may be out of date: gone, already started, or switched off since. One that
            // was switched off is queued again by syncEnabled when it is next enabled.
            if (!c || c->started_ || !c->hookEnabled_ || c->destroyPending_) continue;
            c->started_ = true;
            c->Start();
        }
        startScratch_.clear();
    }
}

void World::runFixedSteps() {
    const float step = time.fixedDeltaTime;
    // Time owed to fixed steps carries over between frames. With a step of 0.02, a frame of 0.05
    // runs two steps and leaves about 0.01 for the next.
    fixedDebt_ += static_cast<double>(time.unscaledDeltaTime) * time.timeScale;
    int steps = 0;
    const float frameDelta = time.deltaTime;
    time.inFixedStep = true;
    // FixedUpdate reads deltaTime as the step length; the frame's own value is put back at the
    // end.
    time.deltaTime = step;
    while (fixedDebt_ + kTimeEpsilon >= step && steps < time.maxFixedSteps) {
        fixedDebt_ -= step;
        ++steps;
        const std::vector<Component*>& fixed = hookLists_[0];
        // Taken anew for each step, so a component added during one step takes part from the next.
        const size_t n = fixed.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = fixed[i];
            if (c && c->started_ && c->hookEnabled_) c->FixedUpdate();
        }
        for (auto* s : systems_)
            s->fixedStep(*this, step);
        runStarts();
    }
    // When the limit is reached, the backlog is cut to one step at most, so a long stall does not
    // cause a string of overloaded frames. With a step of 0.02 and a limit of 5, a 0.5 second
    // frame would leave 0.4 owed, and 0.02 is kept.
    if (steps == time.maxFixedSteps) fixedDebt_ = std::min<double>(fixedDebt_, step);
    time.inFixedStep = false;
    time.deltaTime = frameDelta;
}

void World::frame(double realSeconds) {
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->beforeFrame(*this, realSeconds);
    // While suspended, both clocks stand still and no component hook runs from here, but the
    // systems still begin, render and end the frame and the frame count goes on.
    if (suspended_) {
        time.unscaledDeltaTime = time.deltaTime = 0;
        for (size_t i = 0; i < systems_.size(); ++i)
            systems_[i]->beginFrame(*this);
        for (size_t i = 0; i < systems_.size(); ++i)
            systems_[i]->render(*this);
        for (size_t i = 0; i < systems_.size(); ++i)
            systems_[i]->endFrame(*this);
        ++time.frameCount;
    } else {
        runFrame(realSeconds);
    }
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->afterFrame(*this);
}

void World::runFrame(double realSeconds) {
    time.unscaledDeltaTime = static_cast<float>(realSeconds);
    time.realTime += realSeconds;
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->beginFrame(*this);

    // Before the fixed steps, because components that have not started are passed over by
    // FixedUpdate, Update and LateUpdate alike.
    runStarts();
    runFixedSteps();

    // Game time moves after the fixed steps, so FixedUpdate still sees the previous frame's
    // gameTime.
    time.deltaTime = static_cast<float>(realSeconds * time.timeScale);
    time.gameTime += realSeconds * time.timeScale;
    runStarts();
    const std::vector<Component*>& updaters = hookLists_[1];
    // Fixed before the walk: a component added by an Update joins in the next frame.
    const size_t n = updaters.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = updaters[i];
        if (c && c->started_ && c->hookEnabled_) c->Update();
    }
    runCalls();
    runSequences();
    const std::vector<Component*>& lateUpdaters = hookLists_[2];
    const size_t m = lateUpdaters.size();
    for (size_t i = 0; i < m; ++i) {
        Component* c = lateUpdaters[i];
        if (c && c->started_ && c->hookEnabled_) c->LateUpdate();
    }
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->render(*this);
    // After rendering, so objects destroyed in this frame stay in the tree until it has been
    // drawn.
    sweepDestroyed();
    for (size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->endFrame(*this);
    ++time.frameCount;

    if (!pendingScene_.empty()) {
        // Emptied before loading, so that a loadSceneAsync from an Awake of the new scene is kept
        // for the next frame. Loading here, at the end, keeps the tree from being replaced in the
        // middle of the frame's walks.
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        std::string error;
        if (!loadScene(name, error)) log::error(error);
    }
}

// ---- scenes ----

GameObject* World::templateNamed(std::string_view name, std::string& error) {
    // Each template is loaded once and shared from then on. A failed load is not remembered, so
    // the next request tries again.
    if (auto it = templates_.find(name); it != templates_.end()) return it->second.get();
    SceneLoader loader(*this);
    auto loaded = loader.loadTemplate(name, error);
    if (!loaded) return nullptr;
    GameObject* raw = loaded.get();
    // Only objects with this flag have their copies tracked and kept for reuse.
    raw->template_ = true;
    templates_.emplace(std::string(name), std::move(loaded));
    return raw;
}

bool World::loadScene(std::string_view name, std::string& error) {
    SceneLoader loader(*this);
    std::vector<std::unique_ptr<GameObject>> objects;
    // The new scene is loaded completely before the old one is touched; on failure the current
    // scene carries on.
    if (!loader.loadScene(name, objects, error)) return false;
    replaceScene(std::move(objects), std::string(name));
    return true;
}

void World::loadSceneAsync(std::string_view name) {
    // Only notes the name; runFrame loads it on the main thread at the end of the frame. A second
    // request before that replaces the first.
    pendingScene_ = std::string(name);
}

void World::replaceScene(std::vector<std::unique_ptr<GameObject>> objects, std::string name) {
    std::vector<GameObject*> leaving;
    for (auto& r : roots_)
        if (!r->dontDestroyOnLoad) leaving.push_back(r.get());
    for (GameObject* o : leaving)
        destroy(o);
    sweepDestroyed();
    // Shared by all worlds, so that two scenes never get the same generation, even in different
    // worlds.
    static uint64_t generations = 0;
    sceneGeneration_ = ++generations;
    sceneName_ = std::move(name);
    // Every object of the scene is in place before the first Awake, so Awake may look up any of them.
    std::vector<GameObject*> arrived;
    for (auto& o : objects) {
        arrived.push_back(o.get());
        adopt(std::move(o), nullptr, false);
    }
    for (GameObject* o : arrived)
        refreshActivation(*o);
}

// ---- application ----

void World::quit() {
    // Makes a repeated quit harmless, including one called from OnApplicationQuit.
    if (quitting_) return;
    quitting_ = true;
    // Every awoken component hears of the end, hidden or disabled ones included, before anything
    // is destroyed. After that all roots go, even those marked dontDestroyOnLoad.
    for (Component* c : components_)
        if (c && c->awoken_) c->OnApplicationQuit();
    std::vector<GameObject*> all;
    for (auto& r : roots_)
        all.push_back(r.get());
    for (GameObject* o : all)
        destroy(o);
    sweepDestroyed();
    for (auto* s : systems_)
        s->endFrame(*this);
}

void World::applicationPause(bool paused) {
    // By index, since a hook may create objects and so extend the list; those are reached as well
    // if they have awoken.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c && c->awoken_ && !c->destroyPending_) c->OnApplicationPause(paused);
    }
}

void World::addSystem(System* system) {
    // The world does not own its systems. A system must stay alive until it is removed or the
    // world is gone, because the world's destructor still calls forget on it. Systems are called
    // in the order they were added.
    systems_.push_back(system);
}
void World::removeSystem(System* system) {
    std::erase(systems_, system);
}

} // namespace tr
