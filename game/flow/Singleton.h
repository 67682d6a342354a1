#pragma once
// Generic single-instance component bases and the event hub built on the second. Nothing in the game's flow
// derives from them; they are kept for components that want "find it, or make it" access.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

// The instance of T in the scene, created (and kept across scene loads) when none exists. Once a T has been
// destroyed no new one is made: during application quit a late caller would otherwise leave a stray object
// behind.
//
// A T made here is stored before its Awake runs, and the lock is recursive: an Awake (or anything it calls)
// that asks for Instance on the same thread gets the component being created instead of waiting for a lock
// its own caller holds.
template <class T> class Singleton : public tr::Component {
  public:
    static inline tr::Ref<T> _instance;
    static inline std::recursive_mutex _lock;
    static inline bool applicationIsQuitting = false;

    static T* Instance() {
        const std::string& typeName = T::staticClass().name;
        if (applicationIsQuitting) {
            tr::log::warning("[Singleton] Instance '" + typeName +
                             "' already destroyed on application quit. Won't create again - returning null.");
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> hold(_lock);
        if (!_instance) {
            tr::World& world = tr::World::current();
            std::vector<tr::Component*> found;
            world.findComponents(T::staticClass(), found);
            _instance = found.empty() ? nullptr : static_cast<T*>(found.front());
            if (found.size() > 1) {
                tr::log::error("[Singleton] Something went really wrong  - there should never be more than 1 "
                               "singleton! Reopenning the scene might fix it.");
                return _instance.get();
            }
            if (!_instance) {
                // Made hidden, so that its Awake runs only once it is stored and named.
                tr::GameObject* holder = world.createObject(typeName + " (Singleton)");
                holder->setActive(false);
                _instance = holder->add<T>();
                holder->dontDestroyOnLoad = true;
                tr::log::debug("[Singleton] An instance of " + typeName + " is needed in the scene, so '" +
                               holder->name() + "' was created with DontDestroyOnLoad.");
                holder->setActive(true);
            } else {
                tr::log::debug("[Singleton] Using instance already created: " +
                               _instance->gameObject().name());
            }
        }
        return _instance.get();
    }

    void OnDestroy() override { applicationIsQuitting = true; }

    template <class V> static void reflectBase(V& v) {
        using Self = Singleton; // TR_MEMBER names this base's members
        v(TR_MEMBER(_instance));
        v(TR_MEMBER(applicationIsQuitting));
    }
};

// The instance of T, found or created on demand; the first one created keeps the role and survives scene
// loads, later ones destroy their own objects.
template <class T> class PersistentSingleton : public tr::Component {
  public:
    static inline tr::Ref<T> _instance;

    static T* Instance() {
        if (!_instance) {
            tr::World& world = tr::World::current();
            _instance = world.findObjectOfType<T>();
            if (!_instance) _instance = world.createObject(T::staticClass().name)->template add<T>();
        }
        return _instance.get();
    }

    void Awake() override {
        if (!_instance) {
            _instance = static_cast<T*>(this);
            gameObject().dontDestroyOnLoad = true;
            if (gameObject().parent()) gameObject().setParent(nullptr); // only roots survive a scene load
        } else if (_instance.get() != static_cast<T*>(this)) {
            world().destroy(&gameObject());
        }
    }

    template <class V> static void reflectBase(V& v) {
        using Self = PersistentSingleton; // TR_MEMBER names this base's members
        v(TR_MEMBER(_instance));
    }
};

// A list of handlers; raising an event with no listener of the game's own still calls the do-nothing handler.
template <class... Args> class Event {
  public:
    Event() {
        handlers_.emplace_back([](Args...) {});
    }
    void add(std::function<void(Args...)> handler) { handlers_.push_back(std::move(handler)); }
    void raise(Args... args) const {
        for (const auto& h : handlers_)
            h(args...);
    }
    size_t size() const { return handlers_.size(); }

  private:
    std::vector<std::function<void(Args...)>> handlers_;
};

class _EventManager : public PersistentSingleton<_EventManager> {
    TR_COMPONENT(_EventManager)

    int _winCounter = 0;
    static inline Event<bool> OnGamePaused;
    static inline Event<> OnLevelPassed;
    static inline Event<> OnLevelFailed;
    static inline Event<> OnCheckpointAchieved;
    static inline Event<bool> OnEnemyTargetLocated;

    template <class V> static void reflect(V& v) {
        reflectBase(v);
        v(TR_MEMBER(_winCounter));
    }
};
