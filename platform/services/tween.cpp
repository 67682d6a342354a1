#include "platform/services/tween.h"

#include <cmath>
#include <cstdint> // tweeny uses the fixed-width integer types without including this itself
#include <vector>

#include <tweeny/tweeny.h>

#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace tr::tween {
namespace {

// tweeny quantises progress to its duration units; the tween is driven by seek(fraction), so a fixed, fine
// resolution serves every duration.
constexpr uint32_t kResolution = 100000;
// Frame durations are summed; a move that reaches its duration up to this much early counts as done.
constexpr double kEpsilon = 1e-6;

struct Move {
    Ref<GameObject> object;
    World* world;
    glm::vec3 from, target;
    double seconds;
    double elapsed;
    Clock clock;
    bool done;
};

class TweenSystem final : public System {
  public:
    // One for the process, added to each world that runs a move; never freed, so that it outlives every
    // world that may still call forget() on it.
    static TweenSystem& instance() {
        static TweenSystem* system = new TweenSystem;
        return *system;
    }

    void start(GameObject& object, World& world, glm::vec3 target, double seconds, Clock clock) {
        if (!world.system<TweenSystem>()) world.addSystem(this);
        Move move{&object, &world, object.position(), target, seconds, 0.0, clock, false};
        if (Move* running = find(object))
            *running = std::move(move);
        else
            moves_.push_back(std::move(move));
    }

    Move* find(const GameObject& object) {
        for (Move& m : moves_)
            if (!m.done && m.object.get() == &object) return &m;
        return nullptr;
    }

    void beginFrame(World& world) override {
        const double real = world.time.unscaledDeltaTime;
        const double game = real * world.time.timeScale;
        for (Move& m : moves_) {
            if (m.done || m.world != &world) continue;
            GameObject* o = m.object.get();
            if (!o) {
                m.done = true;
                continue;
            }
            m.elapsed += m.clock == Clock::Real ? real : game;
            if (m.elapsed + kEpsilon >= m.seconds) {
                // Exactly on the target: interpolation at 1 may be off by a rounding step.
                o->setPosition(m.target);
                m.done = true;
                continue;
            }
            // tweeny's own linear step, (end - start) * progress + start, on each axis.
            const float progress = progress_.seek(static_cast<float>(m.elapsed / m.seconds));
            o->setPosition((m.target - m.from) * progress + m.from);
        }
        std::erase_if(moves_, [](const Move& m) { return m.done; });
    }

    void forget(Object& gone) override {
        for (Move& m : moves_)
            if (m.object.get() == &gone) m.done = true;
    }

  private:
    std::vector<Move> moves_;
    // The progress of every move, 0 to 1 in tweeny's quantised steps: one tween shared by all moves, so
    // that starting a move allocates nothing (a tween of its own would hold its points on the heap).
    tweeny::tween<float> progress_ = tweeny::from(0.0f).to(1.0f).during(kResolution);
};

} // namespace

void moveTo(GameObject& object, glm::vec3 target, float seconds, Clock clock) {
    World* world = object.world();
    if (!world || !world->inScene(object) || object.destroyPending()) {
        log::warning("moveTo ignored: '" + object.name() + "' is not a live object of the scene.");
        return;
    }
    if (std::isnan(target.x) || std::isnan(target.y) || std::isnan(target.z)) {
        log::warning("moveTo ignored: the target of '" + object.name() + "' is not a number.");
        return;
    }
    TweenSystem& tweens = TweenSystem::instance();
    if (!(seconds > 0)) {
        stop(object);
        object.setPosition(target);
        return;
    }
    tweens.start(object, *world, target, seconds, clock);
}

bool isMoving(const GameObject& object) {
    return TweenSystem::instance().find(object) != nullptr;
}

void stop(const GameObject& object) {
    if (Move* m = TweenSystem::instance().find(object)) m->done = true;
}

} // namespace tr::tween
