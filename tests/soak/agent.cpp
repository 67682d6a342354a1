#include "tests/soak/agent.h"

#include "game/flow/_GameManager.h"
#include "platform/services/ads.h"
#include "platform/services/physics.h"
#include "platform/services/pointer.h"

namespace soak {
namespace {

// Whether a finger put down at p would work a control: the swipes are the runner's, and a control a swipe
// lifted over would change the game behind the ledger's back.
bool onControl(tr::World& world, glm::vec2 p) {
    if (tr::ui::hitTest(world, p.x, p.y)) return true;
    for (tr::GameObject* o = tr::topmostTarget(world, p.x, p.y); o; o = o->parent())
        if (o->get<tr::Toggle>() || o->get<tr::Slider>()) return true;
    return false;
}

} // namespace

double Agent::frameSeconds(tr::World& world) {
    if (!running(world)) return 1.0 / 30.0;
    if (chance(0.6)) return 1.0 / 60.0;
    return uniform(1.0 / 120.0, 1.0 / 30.0);
}

bool Agent::running(tr::World& world) {
    const _GameManager* game = _GameManager::Instance.get();
    return game && !game->isPlayerDead && game->player && game->player->activeInHierarchy() &&
           world.time.timeScale > 0;
}

void Agent::feedInput(tr::World& world, tr::Input& input) {
    constexpr int finger = 0;
    if (swipe_.active) {
        ++swipe_.done;
        const float t = static_cast<float>(swipe_.done) / static_cast<float>(swipe_.frames);
        const glm::vec2 p = swipe_.from + swipe_.along * std::min(t, 1.0f);
        if (swipe_.done >= swipe_.frames || !running(world)) {
            input.feedTouch(finger, tr::TouchPhase::Ended, p.x, p.y);
            swipe_.active = false;
        } else {
            input.feedTouch(finger, tr::TouchPhase::Moved, p.x, p.y);
        }
        return;
    }
    if (!running(world)) return;
    if (chance(0.03)) input.setAcceleration({uniform(-0.9f, 0.9f), uniform(-0.3f, 0.3f), -0.9f});
    if (chance(0.04) && !input.fingerDown(finger)) {
        // Mostly up and down (jump, slide), sometimes sideways or too short to count.
        static constexpr glm::vec2 directions[] = {{0, 1}, {0, 1}, {0, -1}, {0, -1}, {1, 0}, {-1, 0}};
        const glm::vec2 dir = directions[uniform<size_t>(0, std::size(directions) - 1)];
        swipe_.from = {uniform(200.0f, 520.0f), uniform(400.0f, 880.0f)};
        if (onControl(world, swipe_.from)) return;
        swipe_.along = dir * uniform(20.0f, 450.0f);
        swipe_.frames = uniform(2, 14);
        swipe_.done = 0;
        swipe_.active = true;
        input.feedTouch(finger, tr::TouchPhase::Began, swipe_.from.x, swipe_.from.y);
    }
}

void Agent::spawnPickups(tr::World& world) {
    const bool now = running(world);
    // Each life draws how dangerous it is: some meet no hazard put in by the agent and run long, most meet
    // them often enough to keep lives short and the runs many.
    if (now && !wasRunning_) hazardChance_ = chance(0.25) ? 0.0 : uniform(0.002, 0.008);
    wasRunning_ = now;
    if (!now) return;
    struct Kind {
        const char* tag;
        double chance; // per frame
    };
    static constexpr Kind kinds[] = {{"coin", 0.15},        {"coconut", 0.01},  {"BigDiamond", 0.003},
                                     {"Magnet", 0.0015},    {"Shield", 0.0015}, {"Booster", 0.0015},
                                     {"Sunglasses", 0.0015}};
    for (const Kind& k : kinds)
        if (chance(k.chance)) tr::spawnProbe(world, k.tag, tr::defaultSpawnPoint(world));
    if (chance(hazardChance_))
        tr::spawnProbe(world, chance(0.5) ? "Fire" : "Devil", tr::defaultSpawnPoint(world));
}

std::vector<tr::Button*> Agent::pressable(tr::World& world) {
    std::vector<tr::Component*> all;
    world.findComponents(tr::Button::staticClass(), all);
    std::vector<tr::Button*> out;
    for (tr::Component* c : all) {
        auto* button = static_cast<tr::Button*>(c);
        if (tr::ui::isPressable(*button)) out.push_back(button);
    }
    return out;
}

tr::Button* Agent::choosePress(tr::World& world) {
    if (!chance(running(world) ? 0.003 : 0.15)) return nullptr;
    std::vector<tr::Button*> buttons = pressable(world);
    if (buttons.empty()) return nullptr;
    // The buttons that start a run weigh more, so that the menus (with dozens of buttons) do not take most
    // of the soak's time.
    std::vector<double> weights;
    for (const tr::Button* b : buttons) {
        double w = 1;
        for (const tr::Binding& binding : b->onClick)
            if (const std::string op = binding.describe();
                op == "_GameManager.PlayGame" || op == "_GameManager.Retry")
                w = 4;
        weights.push_back(w);
    }
    return buttons[std::discrete_distribution<size_t>(weights.begin(), weights.end())(rng_)];
}

bool Agent::pressBack() {
    return chance(0.002);
}

VideoAction Agent::driveAds() {
    tr::AdsSdk& sdk = tr::ads();
    if (chance(0.01)) sdk.setRewardedAvailable(chance(0.7));
    if (!sdk.currentOverlay().rewarded) return VideoAction::None;
    if (chance(0.05)) {
        sdk.completeRewarded();
        return VideoAction::Completed;
    }
    if (chance(0.01)) {
        sdk.closeRewarded();
        return VideoAction::Closed;
    }
    return VideoAction::None;
}

} // namespace soak
