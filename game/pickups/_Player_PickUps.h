#pragma once
// What the runner collects, the power-up timers and the power bar. The component sits on the runner's body,
// whose trigger volume reports every body that enters it.
//
// Power-up timers. Each running power-up keeps the game-time seconds it has left in its `...TimeLeft` field;
// its timed sequence counts that field down frame by frame (game-scaled, so a pause with scale 0 holds it)
// and runs the power-up's end step when it reaches 0. Hiding the runner (the resume countdown after a pause
// does) cancels the sequences but leaves the fields as they were, and showing the runner again starts a
// sequence for every power-up that still has time left: a power-up taken before a pause ends after the time
// it had left once the run goes on, instead of staying on for the rest of the run. `HoldPowerUps` /
// `ResumePowerUps` hold and release the timers explicitly for a flow whose countdown does not hide the
// runner.
//
// `StopMegnet` ends every power-up at once (flags cleared, visuals hidden, timers emptied), so that no
// shield, booster or double coins outlives the run it was taken in.
//
// The power bar fills by 0.01 per coin picked up here; a coin that finds it full shows the badge, the hand
// cue and the full sprite. `TapToGetPower` (bound to the badge in the scene) empties it and grants 100 coins
// below 2000 m, a random power-up from 2000 m on.
//
// Hazards. An unprotected runner dies; one already dead (`_GameManager::isPlayerDead`, as after a lethal
// volume earlier in the same physics step) ignores further hazards, as the lethal volumes do.
#include <string>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/core/sequence.h"
#include "platform/services/ui.h"

namespace power_ups {
struct PowerUp;
}

class _Player_PickUps : public tr::Component {
    TR_COMPONENT(_Player_PickUps)

    static inline tr::Ref<_Player_PickUps> pickUps;

    tr::Ref<tr::GameObject> shieldPrefab;
    tr::Ref<tr::GameObject> magnetBar;
    tr::Ref<tr::GameObject> _BoosterPrefab;
    tr::Ref<tr::GameObject> _Coin_Picker; // its world position is where the magnet pulls coins
    bool shieldActive = false;
    bool boostUp = false;
    bool doubleCoins = false;
    bool Magnetpick = false;
    std::string coinTag = "coin";
    std::vector<std::string> fireEmojiTag; // "Fire", "LFire", "RFire", appended before the first frame
    std::string DevilEmojiTag = "Devil";
    std::string MagnetTag = "Magnet";
    std::string shieldTag = "Shield";
    std::string sunGlassesTag = "Sunglasses";
    std::string Booster = "Booster";
    std::string BigDiamond = "BigDiamond";
    std::string coconut = "coconut";
    int coconutCount = 0; // coconuts towards the next 100-coin bonus; carried from run to run
    tr::Ref<tr::GameObject> magnetObject;
    int _CurrentDiamondPickInOneRun = 0;
    int _CurrentMagnetPickInOneRun = 0;
    tr::Ref<tr::GameObject> handCue;
    tr::Ref<tr::Image> fillBarImage;
    std::string fillBarCompleted; // sprite while full
    std::string fillBarEmpty;     // sprite while filling
    tr::Ref<tr::Image> BarCompleted;
    tr::Ref<tr::Text> powerUpText;

    // Game-time seconds each power-up has left; 0 when it is not running.
    float magnetTimeLeft = 0;
    float shieldTimeLeft = 0;
    float boosterTimeLeft = 0;
    float doubleCoinsTimeLeft = 0;
    // Set by HoldPowerUps: the timers stand still until ResumePowerUps (or StopMegnet).
    bool powerUpsHeld = false;

    static constexpr float barStep = 0.01f;       // fill added per coin
    static constexpr int earlyRunDistance = 2000; // below it the full bar gives coins, not a power-up
    static constexpr int barCoinReward = 100;
    static constexpr float boosterSpeed = 3.0f;
    static constexpr float afterBoosterSpeed = 1.75f;

    void Start() override;
    // Shown: a run, a retry or a revive begins, or a countdown ends. Restarts the timers that still have
    // time.
    void OnEnable() override;
    // Hidden: death, game over, the menu, or a countdown. The timers' sequences die here; their time stays.
    void OnDisable() override;
    void OnTriggerEnter(tr::Collider& other) override;

    // Ends every running power-up without waiting for its time, empties the power bar (its badge and hand
    // cue stay as they are) and releases a hold. Called at game over, revive, retry and return to the menu.
    void StopMegnet();
    // Holds every power-up timer where it is (flags and visuals stay); a held timer does not run even while
    // the runner is shown.
    void HoldPowerUps();
    // Lets held timers run on from the time they had left.
    void ResumePowerUps();

    // Each reads its duration from the upgrade store now (a later purchase does not change a running
    // power-up) and returns the sequence that counts it down and runs the end step; the granting code starts
    // it on this component at once.
    tr::Task ResetMagnetTime();
    tr::Task ResetShieldTime();
    tr::Task ResetBoosterTime();
    tr::Task ResetDoubleCoinsTIme();

    // Shows `s` in powerUpText; a close is scheduled 1 s of game time later (an earlier close still fires at
    // its own time).
    void PowerUpTextShow(std::string s);
    void PowerUpTextClose();
    void TapToGetPower();
    void RandomPowerUpOnBarFill();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(pickUps));
        v(TR_MEMBER(shieldPrefab));
        v(TR_MEMBER(magnetBar));
        v(TR_MEMBER(_BoosterPrefab));
        v(TR_MEMBER(_Coin_Picker));
        v(TR_MEMBER(shieldActive));
        v(TR_MEMBER(boostUp));
        v(TR_MEMBER(doubleCoins));
        v(TR_MEMBER(Magnetpick));
        v(TR_MEMBER(coinTag));
        v(TR_MEMBER(fireEmojiTag));
        v(TR_MEMBER(DevilEmojiTag));
        v(TR_MEMBER(MagnetTag));
        v(TR_MEMBER(shieldTag));
        v(TR_MEMBER(sunGlassesTag));
        v(TR_MEMBER(Booster));
        v(TR_MEMBER(BigDiamond));
        v(TR_MEMBER(coconut));
        v(TR_MEMBER(coconutCount));
        v(TR_MEMBER(magnetObject));
        v(TR_MEMBER(_CurrentDiamondPickInOneRun));
        v(TR_MEMBER(_CurrentMagnetPickInOneRun));
        v(TR_MEMBER(handCue));
        v(TR_MEMBER(fillBarImage));
        v.sprite(TR_MEMBER(fillBarCompleted));
        v.sprite(TR_MEMBER(fillBarEmpty));
        v(TR_MEMBER(BarCompleted));
        v(TR_MEMBER(powerUpText));
        v(TR_MEMBER(magnetTimeLeft));
        v(TR_MEMBER(shieldTimeLeft));
        v(TR_MEMBER(boosterTimeLeft));
        v(TR_MEMBER(doubleCoinsTimeLeft));
        v(TR_MEMBER(powerUpsHeld));
        v(TR_MEMBER(StopMegnet));
        v(TR_MEMBER(HoldPowerUps));
        v(TR_MEMBER(ResumePowerUps));
        v(TR_MEMBER(PowerUpTextShow));
        v(TR_MEMBER(PowerUpTextClose));
        v(TR_MEMBER(TapToGetPower));
        v(TR_MEMBER(RandomPowerUpOnBarFill));
    }

  private:
    using PowerUp = power_ups::PowerUp;
    struct Ticking;
    // Reads the power-up's duration from the upgrade store into its time left and returns its timer.
    tr::Task restart(const PowerUp* p);
    // Counts the power-up's time left down in game time and runs its end step at 0.
    tr::Task runDown(const PowerUp* p);
    void endPowerUp(const PowerUp& p);
    // Starts the timer's sequence when it may run now; otherwise OnEnable or ResumePowerUps starts it later.
    void launch(const PowerUp& p, tr::Task task);
    void resumeTimers();
    void grantMagnet(bool asItem);
    void grantShield();
    void grantBooster();
    void grantDoubleCoins();
    void hazardHit(bool fire);
    void fillPowerBar();
    static void setShown(const tr::Ref<tr::GameObject>& object, bool on);

    unsigned ticking_ = 0; // one bit per power-up whose sequence is alive
};
