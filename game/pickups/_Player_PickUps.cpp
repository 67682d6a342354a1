#include "game/pickups/_Player_PickUps.h"

#include <algorithm>
#include <string>

#include "game/flow/_GameManager.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/store/_StoreManagers.h"
#include "game/store/power_ups.h"
#include "game/world/PathManager.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

namespace {

// The pick-up counts at which a magnet or big-diamond mission may be complete.
bool isMissionCount(int count) {
    return count == 2 || count == 5 || count == 7 || count == 10;
}

// Below this a timer counts as run out: float sums of frame durations fall a hair short of whole seconds.
constexpr float kTimeEpsilon = 1e-4f;

// The live manager, or nullptr with an error naming what the scene lacks (a set-up fault, not a crash).
template <class T> T* need(const tr::Ref<T>& instance, const char* name) {
    if (T* live = instance.get()) return live;
    tr::log::error(std::string("_Player_PickUps: the scene has no live ") + name +
                   "; what the pick-up would do there is skipped.");
    return nullptr;
}

_ScoreManager* score() {
    return need(_ScoreManager::Instance, "_ScoreManager");
}
_SoundManager* sound() {
    return need(_SoundManager::Instance, "_SoundManager");
}
_GameManager* game() {
    return need(_GameManager::Instance, "_GameManager");
}

void addCoins(int coins) {
    if (auto* s = score()) s->Coins_Update(coins);
}
void report(int count, const char* category) {
    if (auto* m = need(ObjectiveManager::Instance, "ObjectiveManager")) m->UpdateObjective(count, category);
}
void setPathSpeed(float speed) {
    if (auto* p = need(PathManager::get, "PathManager")) p->speed = speed;
}
// What the power-up lasts now; without an upgrade store in the scene, what it lasts on a fresh install.
float duration(const power_ups::PowerUp& p) {
    if (auto* store = need(_StoreManagers::instance, "_StoreManagers")) return store->*p.duration.value;
    return power_ups::kStartDuration;
}
// One bit per power-up, by its row in the table.
unsigned bitOf(const power_ups::PowerUp& p) {
    const auto row = std::find(power_ups::kAll.begin(), power_ups::kAll.end(), &p);
    return 1u << static_cast<unsigned>(row - power_ups::kAll.begin());
}

} // namespace

// Clears the power-up's "sequence alive" bit when its sequence ends or is cancelled (hiding the runner
// destroys the sequence with its locals).
struct _Player_PickUps::Ticking {
    tr::Ref<_Player_PickUps> owner;
    unsigned bit;
    ~Ticking() {
        if (auto* p = owner.get()) p->ticking_ &= ~bit;
    }
};

void _Player_PickUps::setShown(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

void _Player_PickUps::Start() {
    pickUps = this;
    fireEmojiTag.push_back("Fire");
    fireEmojiTag.push_back("LFire");
    fireEmojiTag.push_back("RFire");
    setShown(magnetObject, false);
}

void _Player_PickUps::OnEnable() {
    _CurrentDiamondPickInOneRun = 0;
    _CurrentMagnetPickInOneRun = 0;
    resumeTimers();
}

void _Player_PickUps::OnDisable() {
    _CurrentDiamondPickInOneRun = 0;
    _CurrentMagnetPickInOneRun = 0;
}

void _Player_PickUps::OnTriggerEnter(tr::Collider& other) {
    tr::GameObject& body = other.gameObject();
    const std::string& tag = body.tag();
    _SoundManager* sounds = sound();

    if (tag == coinTag) {
        // Double coins and the girl character do not stack.
        const _GameManager* flow = game();
        const int worth = doubleCoins || (flow && flow->isGirlSelected) ? 2 : 1;
        addCoins(worth);
        body.setActive(false);
        if (sounds) sounds->CoinPickUp();
        fillPowerBar();
        return;
    }
    if (std::find(fireEmojiTag.begin(), fireEmojiTag.end(), tag) != fireEmojiTag.end()) {
        hazardHit(true);
        return;
    }
    if (tag == DevilEmojiTag) {
        hazardHit(false);
        return;
    }
    if (tag == MagnetTag) {
        // A second magnet while one runs neither restarts nor extends it, but counts for the missions.
        if (!Magnetpick) grantMagnet(true);
        body.setActive(false);
        ++_CurrentMagnetPickInOneRun;
        if (isMissionCount(_CurrentMagnetPickInOneRun)) report(_CurrentMagnetPickInOneRun, "Magnets");
        return;
    }
    if (tag == Booster) {
        if (sounds) sounds->ObjectPickUp();
        body.setActive(false);
        if (!boostUp) grantBooster();
        return;
    }
    if (tag == shieldTag) {
        if (!shieldActive) grantShield();
        body.setActive(false);
        if (sounds) sounds->ObjectPickUp();
        return;
    }
    if (tag == sunGlassesTag) {
        // Left lying on the path while double coins run.
        if (doubleCoins) return;
        if (sounds) sounds->ObjectPickUp();
        doubleCoins = true;
        PowerUpTextShow("2x");
        launch(power_ups::kDoubleCoins, ResetDoubleCoinsTIme());
        body.setActive(false);
        return;
    }
    if (tag == BigDiamond) {
        if (auto* s = score()) ++s->RedDiamonds;
        body.setActive(false);
        if (sounds) sounds->CoinPickUp();
        ++_CurrentDiamondPickInOneRun;
        if (isMissionCount(_CurrentDiamondPickInOneRun)) report(_CurrentDiamondPickInOneRun, "RedDiamonds");
        return;
    }
    if (tag == coconut) {
        if (coconutCount < 5) {
            ++coconutCount;
        } else {
            addCoins(barCoinReward);
            coconutCount = 0;
        }
        body.setActive(false);
        if (sounds) sounds->CoinPickUp();
    }
}

void _Player_PickUps::hazardHit(bool fire) {
    if (shieldActive || boostUp) return; // the hazard stays where it is
    // A runner already dead (a lethal volume in the same physics step, say) dies only once: a second game
    // over would count a second game played and start the revive offer again.
    if (const _GameManager* flow = _GameManager::Instance.get(); flow && flow->isPlayerDead) return;
    if (auto* s = sound()) s->DeathSound();
    gameObject().setActive(false);
    if (fire) {
        setShown(shieldPrefab, false);
        setShown(magnetBar, false);
    }
    if (auto* flow = game()) flow->GameOver();
}

void _Player_PickUps::fillPowerBar() {
    if (!fillBarImage) return;
    tr::Image& bar = *fillBarImage;
    if (bar.fillAmount >= 1.0f) {
        if (BarCompleted) BarCompleted->gameObject().setActive(true);
        setShown(handCue, true);
        bar.sprite = fillBarCompleted;
    } else {
        bar.sprite = fillBarEmpty;
        bar.fillAmount += barStep;
    }
}

void _Player_PickUps::grantMagnet(bool asItem) {
    setShown(magnetObject, true);
    Magnetpick = true;
    _GameManager* flow = asItem ? game() : nullptr;
    if (flow) flow->isMagnetPick = true;
    setShown(magnetBar, true);
    if (flow) flow->magnetOn = true;
    launch(power_ups::kMagnet, ResetMagnetTime());
}

void _Player_PickUps::grantShield() {
    PowerUpTextShow("Shield");
    setShown(shieldPrefab, true);
    shieldActive = true;
    launch(power_ups::kShield, ResetShieldTime());
}

void _Player_PickUps::grantBooster() {
    PowerUpTextShow("Speed Booster");
    setPathSpeed(boosterSpeed);
    setShown(_BoosterPrefab, true);
    boostUp = true;
    launch(power_ups::kBooster, ResetBoosterTime());
}

void _Player_PickUps::grantDoubleCoins() {
    if (auto* s = sound()) s->ObjectPickUp();
    doubleCoins = true;
    launch(power_ups::kDoubleCoins, ResetDoubleCoinsTIme());
}

void _Player_PickUps::StopMegnet() {
    Magnetpick = false;
    setShown(_BoosterPrefab, false);
    if (fillBarImage) fillBarImage->setFillAmount(0.0f);
    stopSequences();
    // Every other power-up ends here too, so that none outlives the run it was taken in. The path speed is
    // left to the caller, which sets it for what comes next.
    shieldActive = false;
    boostUp = false;
    doubleCoins = false;
    setShown(magnetObject, false);
    setShown(magnetBar, false);
    setShown(shieldPrefab, false);
    if (auto* flow = _GameManager::Instance.get()) {
        flow->isMagnetPick = false;
        flow->magnetOn = false; // coins stop flying to the runner with the magnet
    }
    for (const PowerUp* p : power_ups::kAll)
        this->*p->timeLeft = 0;
    powerUpsHeld = false;
}

void _Player_PickUps::HoldPowerUps() {
    powerUpsHeld = true;
    stopSequences(); // every sequence of this component is a power-up timer; their time left stays
}

void _Player_PickUps::ResumePowerUps() {
    powerUpsHeld = false;
    resumeTimers();
}

tr::Task _Player_PickUps::ResetMagnetTime() {
    return restart(&power_ups::kMagnet);
}

tr::Task _Player_PickUps::ResetShieldTime() {
    return restart(&power_ups::kShield);
}

tr::Task _Player_PickUps::ResetBoosterTime() {
    return restart(&power_ups::kBooster);
}

tr::Task _Player_PickUps::ResetDoubleCoinsTIme() {
    return restart(&power_ups::kDoubleCoins);
}

tr::Task _Player_PickUps::restart(const PowerUp* p) {
    this->*p->timeLeft = duration(*p);
    return runDown(p);
}

tr::Task _Player_PickUps::runDown(const PowerUp* p) {
    const unsigned bit = bitOf(*p);
    ticking_ |= bit;
    Ticking alive{this, bit};
    while (this->*p->timeLeft > kTimeEpsilon) {
        co_await tr::nextFrame();
        float& left = this->*p->timeLeft;
        left = std::max(0.0f, left - world().time.deltaTime);
    }
    this->*p->timeLeft = 0;
    endPowerUp(*p);
}

void _Player_PickUps::endPowerUp(const PowerUp& p) {
    if (&p == &power_ups::kMagnet) {
        Magnetpick = false;
        if (auto* flow = game()) flow->isMagnetPick = false;
        setShown(magnetBar, false);
        setShown(magnetObject, false);
    } else if (&p == &power_ups::kShield) {
        setShown(shieldPrefab, false);
    } else if (&p == &power_ups::kBooster) {
        setPathSpeed(afterBoosterSpeed);
        setShown(_BoosterPrefab, false);
    }
    this->*p.running = false;
}

void _Player_PickUps::launch(const PowerUp& p, tr::Task task) {
    if (powerUpsHeld || (ticking_ & bitOf(p)) || !gameObject().activeInHierarchy()) return; // resumed later
    startSequence(std::move(task));
}

void _Player_PickUps::resumeTimers() {
    if (powerUpsHeld || !gameObject().activeInHierarchy()) return;
    for (const PowerUp* p : power_ups::kAll)
        if (this->*p->running && this->*p->timeLeft > 0) launch(*p, runDown(p));
}

void _Player_PickUps::PowerUpTextShow(std::string s) {
    if (powerUpText) {
        powerUpText->text = std::move(s);
        powerUpText->gameObject().setActive(true);
    }
    invoke("PowerUpTextClose", 1.0);
}

void _Player_PickUps::PowerUpTextClose() {
    if (powerUpText) powerUpText->gameObject().setActive(false);
}

void _Player_PickUps::TapToGetPower() {
    if (fillBarImage) fillBarImage->sprite = fillBarEmpty;
    if (BarCompleted) BarCompleted->gameObject().setActive(false);
    if (fillBarImage) fillBarImage->setFillAmount(0.0f);
    setShown(handCue, false);
    RandomPowerUpOnBarFill();
}

void _Player_PickUps::RandomPowerUpOnBarFill() {
    _ScoreManager* run = score();
    if (!run) return;
    if (run->_DistanceCovered < earlyRunDistance) {
        run->Coins_Update(barCoinReward);
        PowerUpTextShow("100 Coins");
        return;
    }
    // A draw of a power-up that already runs is lost: the emptied bar stays empty.
    switch (tr::random::range(0, 4)) {
    case 0:
        if (!shieldActive) grantShield();
        break;
    case 1:
        if (!doubleCoins) grantDoubleCoins();
        break;
    case 2:
        if (!boostUp) grantBooster();
        break;
    default:
        if (!Magnetpick) grantMagnet(false);
        break;
    }
}

TR_REGISTER(_Player_PickUps)
