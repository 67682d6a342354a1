// soak: plays many seeded runs of the real game with random input and checks the saved progress after every
// step of the way.
//
//   soak [--runs N] [--seed S] [--prefs FILE] [--data DIR] [--reopen-every N] [--cap SECONDS]
//        [--inject FAULT] [--keep-going]
//
// A run is one life of the runner: it ends by a death or, after --cap seconds of game time, by a death the
// soak causes (the flow controller's GameOver, as a lethal volume would call it). Between runs the random
// player presses whatever is pressable: the revive offer, retry, the menu, the stores, the settings.
//
// The coin ledger. The soak keeps its own account of the balance from what it sees the game do: coins picked
// up in a run (the run's coin count rising while the runner runs) are owed to the balance at the next game
// over; every press of a button whose bindings buy or grant something has its price or reward worked out
// from the state before the press; a rewarded video the soak finishes grants what the listening reward
// components and the reward mode say. After every press and every frame the stored balance must have moved
// by exactly what the ledger expects, so a double bank, a missed bank, a wrong price or a free purchase
// fails at the step where it happens.
//
// After every run: the best score is the highest score reached, lifetime statistics never went down,
// durations are 10 to 28 s and prices on the ladder (and agree with each other), completed missions stayed
// completed and the consent flag never went back from 1 to 0. Every --reopen-every runs the file is read
// behind the store's back and must equal the store in memory; then the application quits, starts again on
// the same file, and the reopened store must equal what was in memory at the quit.
//
// --inject FAULT damages the progress on purpose once the situation for it arises, to show that the checks
// catch it: double-bank, off-ladder-price, reopen-mission, consent-reset, stat-decrease, lost-write. The soak
// stops at the first failure after the fault went in.
//
// Exit status: 0 when every check held, 1 when one failed (the first failure is printed with the run and the
// command that repeats it), 2 for a bad command line or a game that cannot start. --keep-going reports every
// failure (the first ten in full, then counts by check) and plays on.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "app/application.h"
#include "game/ads/DoubleCoins_RewardedScript.h"
#include "game/ads/FreeCoins_RewardScript.h"
#include "game/ads/RewardedVideo.h"
#include "game/ads/rewards.h"
#include "game/flow/_GameManager.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/progress/keys.h"
#include "game/store/Character_Selection.h"
#include "game/store/_StoreManagers.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "tests/soak/agent.h"
#include "tests/soak/store_file.h"

namespace {

constexpr int kLadder[] = {700, 1500, 5000, 10000, 20000, 30000};
// Off the path with nothing pressable for this long (real seconds) is a dead end: every panel the game shows
// offers a way on, and the longest wait it imposes (the revive offer, the countdowns) is a few seconds.
constexpr double kStuckSeconds = 20;

struct Options {
    int runs = 500;
    uint64_t seed = 1;
    std::string prefs;
    std::string data;
    int reopenEvery = 100;
    double capSeconds = 90;
    std::string inject;
    bool keepGoing = false; // report every failure and go on, instead of stopping at the first
};

// The stored statistics that only ever grow.
constexpr std::string_view kLifetimeKeys[] = {
    keys::GamesPlayed,  keys::LifeTimeCoins, keys::TotalDistance, keys::BestRunDistance,
    keys::HighestCoins, keys::BestDistance,  keys::TotalPlayTime, keys::LifeTimeDistance};

struct Figures {
    long frames = 0;
    double gameSeconds = 0;
    double runningSeconds = 0; // real seconds with the runner on the path
    double deadSeconds = 0;    // on the game-over screen
    double otherSeconds = 0;   // menus, stores, countdowns, pauses, the loading scene
    int deaths = 0;
    int capped = 0;
    int sessions = 0;
    long presses = 0;
    long banked = 0;
    long rewarded = 0;
    long spent = 0;
    long forfeited = 0;
    int videosCompleted = 0;
    int videosClosed = 0;
    int bestScore = 0;
    std::map<std::string, long> operations; // press counts by bound operation
};

class Soak {
  public:
    explicit Soak(Options o) : o_(std::move(o)), agent_(o_.seed ^ 0x5eedULL) {}

    int run();

  private:
    // ---- what the checks read ----
    struct Seen {
        int balance = 0;
        int gamesPlayed = 0;
        int lifetimeCoins = 0;
        int best = 0;
        int consent = 0;
        int runCoins = 0; // the run's coin count
        int coinsSinceBanked = 0;
        int score = 0;
        bool dead = false;
        bool running = false;
    };
    Seen see() const;
    static int pref(std::string_view key) { return tr::Prefs::current().getInt(key, 0); }

    // ---- the ledger ----
    int predictPress(const tr::Button& button);
    int predictVideo();
    int grantDouble(int& runCoins) const {
        runCoins *= 2;
        return runCoins;
    }

    // ---- steps ----
    bool startApp();
    void stopApp();
    bool press(tr::Button& button);
    bool frame();
    bool capRun();
    bool endOfRun();
    bool reopen();
    bool restart();
    bool account(const Seen& before, const Seen& after, int expected, bool framePickups,
                 const std::string& step);
    bool checkProgress(const std::string& when);
    bool checkStore(const std::string& when);
    bool checkMissions(const std::string& when);
    bool fail(const std::string& check, const std::string& detail);
    void remember(std::string step) {
        if (recent_.size() >= 12) recent_.erase(recent_.begin());
        recent_.push_back(std::move(step));
    }
    void injectFaults(const Seen& seen);

    Options o_;
    soak::Agent agent_;
    std::unique_ptr<tr::Application> app_;
    std::string prefsPath_;
    Figures f_;
    int runs_ = 0;
    int unbanked_ = 0;             // coins picked up since the last bank
    int expectedBalance_ = 0;      // the balance as the ledger has it
    int runCoinsAfterRewards_ = 0; // the run's coin count as the rewards of the current step leave it
    int predictedRunCoins_ = 0;    // the same, as predictVideo works it out
    int sessionBest_ = 0;    // the highest score reached since the application started, or the stored best
    double lifeSeconds_ = 0; // game time of the current life
    double idleSeconds_ = 0; // real time off the path with no button to press
    std::map<std::string, int> lifetime_;
    soak::StoreRows rowsAtQuit_; // what memory held after the last quit
    std::vector<bool> missions_;
    bool consentSeen_ = false;
    bool failed_ = false;
    int printed_ = 0;
    std::map<std::string, int> failures_; // by check
    bool injected_ = false;
    bool caught_ = false; // a check failed once the fault was in
    std::string step_;
    int pendingBackUp_ = 0;
    std::vector<std::string> stepLog_; // the log lines of the current step, printed with a failure
    std::vector<std::string> recent_;  // the last presses and deaths, printed with a failure
};

std::string describe(const tr::Button& button) {
    std::string out = tr::Value::of(&button.gameObject()).toString() + " (";
    for (size_t i = 0; i < button.onClick.size(); ++i)
        out += (i ? ", " : "") + button.onClick[i].describe();
    return out + ")";
}

Soak::Seen Soak::see() const {
    Seen s;
    s.balance = pref(keys::TotalCoins);
    s.gamesPlayed = pref(keys::GamesPlayed);
    s.lifetimeCoins = pref(keys::LifeTimeCoins);
    s.best = pref(keys::BestDistance);
    s.consent = pref(keys::ConsentConfirmed);
    if (const _ScoreManager* score = _ScoreManager::Instance.get()) {
        s.runCoins = score->_Coins;
        s.coinsSinceBanked = score->coinsSinceBanked;
        s.score = score->_Score;
    }
    if (const _GameManager* game = _GameManager::Instance.get()) s.dead = game->isPlayerDead;
    s.running = app_ && soak::Agent::running(app_->world());
    return s;
}

bool Soak::fail(const std::string& check, const std::string& detail) {
    ++failures_[check];
    if (injected_) caught_ = true;
    const bool first = !failed_;
    failed_ = true;
    if (++printed_ <= 10) {
        std::printf("FAIL run %d, frame %ld, %s: %s: %s\n", runs_ + 1, f_.frames, step_.c_str(),
                    check.c_str(), detail.c_str());
        for (const std::string& line : stepLog_)
            std::printf("  log: %s\n", line.c_str());
        std::printf("  the steps before, oldest first:\n");
        for (const std::string& line : recent_)
            std::printf("    %s\n", line.c_str());
        if (first)
            std::printf("repeat with: soak --seed %llu --runs %d%s%s\n",
                        static_cast<unsigned long long>(o_.seed), runs_ + 1,
                        o_.inject.empty() ? "" : " --inject ", o_.inject.c_str());
    }
    // Going on, the checks compare against what the game now holds.
    return o_.keepGoing;
}

// The balance change a press causes, worked out from the state before it: the game's prices and rewards.
int Soak::predictPress(const tr::Button& button) {
    int balance = pref(keys::TotalCoins);
    int runCoins = _ScoreManager::Instance ? _ScoreManager::Instance->_Coins : 0;
    const bool videoReady = tr::ads().rewardedAvailable();
    int delta = 0;
    auto pay = [&](int amount) {
        delta -= amount;
        balance -= amount;
    };
    auto grant = [&](int amount) {
        delta += amount;
        balance += amount;
    };
    for (const tr::Binding& b : button.onClick) {
        const std::string op = b.describe();
        ++f_.operations[op];
        if (op == "_GameManager.gameOverCountDownPanelCoinRetryBtnCallBack") {
            const int price = _GameManager::Instance ? _GameManager::Instance->coinsToRetry : 0;
            if (balance > price) pay(price);
        } else if (op.starts_with("_StoreManagers.Buy") && _StoreManagers::instance) {
            _StoreManagers& s = *_StoreManagers::instance;
            struct Item {
                const char* op;
                int price;
                tr::Ref<tr::Image> bar;
                float progress;
            };
            const Item items[] = {
                {"_StoreManagers.BuyMagnet", s.validBuyMagnetCoins, s.MagnetBar, s.SMT_Value},
                {"_StoreManagers.BuyShield", s.validBuyShieldCoins, s.ShieldBar, s.SST_Value},
                {"_StoreManagers.BuyFireEmoji", s.validBuyFireEmojiCoins, s.fireBar, s.SFET_Value},
                {"_StoreManagers.BuyDoubleCoins", s.validBuyDoubleCoinsDis, s.DoubleCoinsBar, s.SDCD_value}};
            for (const Item& item : items) {
                if (op != item.op) continue;
                const float fill =
                    item.bar ? item.bar->fillAmount.get() : std::clamp(item.progress, 0.0f, 1.0f);
                if (balance >= item.price && fill < 1.0f) pay(item.price);
            }
        } else if (op == "Character_Selection.CurrentPlayerSelected") {
            const bool girl = !b.args.empty() && b.args[0].isNumber() &&
                              static_cast<int>(b.args[0].number()) == Character_Selection::girlNumber;
            const bool bought = tr::Prefs::current().getString(keys::IsGirlPurchased, "False") != "False";
            if (girl && !bought && balance >= Character_Selection::girlPrice)
                pay(Character_Selection::girlPrice);
        } else if (op == "_GameManager.FreeCoinsFunc") {
            grant(rewards::freeCoinsAmount);
        } else if (op == "_GameManager.Coins2X_Func") {
            grant(grantDouble(runCoins));
        } else if (op == "_GameManager.RewardUser" && _GameManager::Instance) {
            const int n = _GameManager::Instance->rewardNumber;
            if (n == 1) grant(rewards::freeCoinsAmount);
            if (n == 3) grant(grantDouble(runCoins));
        } else if (op == "RewardedVideo.RewardUser" || op == "RewardedVideo.onRewardedVideoCompleted") {
            int mode = _GameManager::CURRMODE;
            if (tr::Prefs::current().getInt(keys::FreeCoinsPending, 0) == 1) mode = 1;
            if (mode == 1) grant(rewards::freeCoinsAmount);
            if (mode == 3) grant(grantDouble(runCoins));
        } else if ((op == "FreeCoins_RewardScript.FreeCoins_Reward" && videoReady) ||
                   op == "FreeCoins_RewardScript.onRewardedVideoCompleted") {
            grant(rewards::freeCoinsAmount);
        } else if ((op == "DoubleCoins_RewardedScript.DoubleCoins_Reward" && videoReady) ||
                   op == "DoubleCoins_RewardedScript.onRewardedVideoCompleted") {
            grant(grantDouble(runCoins));
        }
    }
    runCoinsAfterRewards_ = runCoins;
    return delta;
}

// What a finished rewarded video grants: every reward component listening now grants its reward, the
// dispatcher by the reward mode (free coins once when "ThisOne" is 1).
int Soak::predictVideo() {
    tr::World& world = app_->world();
    int runCoins = _ScoreManager::Instance ? _ScoreManager::Instance->_Coins : 0;
    bool freePending = tr::Prefs::current().getInt(keys::FreeCoinsPending, 0) == 1;
    int delta = 0;
    auto listening = [&](const tr::ClassInfo& cls) {
        std::vector<tr::Component*> found;
        world.findComponents(cls, found);
        int n = 0;
        for (auto* c : found)
            n += c->enabled() ? 1 : 0;
        return n;
    };
    for (int i = listening(RewardedVideo::staticClass()); i > 0; --i) {
        int mode = _GameManager::CURRMODE;
        if (freePending) {
            mode = 1;
            freePending = false;
        }
        if (mode == 1) delta += rewards::freeCoinsAmount;
        if (mode == 3) delta += grantDouble(runCoins);
    }
    delta += listening(FreeCoins_RewardScript::staticClass()) * rewards::freeCoinsAmount;
    for (int i = listening(DoubleCoins_RewardedScript::staticClass()); i > 0; --i)
        delta += grantDouble(runCoins);
    predictedRunCoins_ = runCoins;
    return delta;
}

bool Soak::account(const Seen& before, const Seen& after, int expected, bool framePickups,
                   const std::string& step) {
    // Coins picked up are owed at the next game over. What the step's rewards did to the run's coin count
    // (a doubling) is not a pick-up; a new run's counting forfeits what an abandoned run had not banked.
    const int pickups = framePickups ? std::max(0, after.runCoins - runCoinsAfterRewards_) : 0;
    runCoinsAfterRewards_ = after.runCoins;
    if (after.runCoins == 0 && before.runCoins > 0 && !after.dead) {
        f_.forfeited += unbanked_;
        unbanked_ = 0;
    }
    const int games = after.gamesPlayed - before.gamesPlayed;
    const bool died = !before.dead && after.dead;
    if (games < 0 || games > 1 || (games == 1) != died)
        return fail("one game played per death",
                    "games played went from " + std::to_string(before.gamesPlayed) + " to " +
                        std::to_string(after.gamesPlayed) + (died ? " at a death" : " with no death") +
                        " (runner dead before: " + (before.dead ? "yes" : "no") +
                        ", after: " + (after.dead ? "yes" : "no") + ")");
    int bank = 0;
    if (died) {
        // A coin that enters the trigger volume in the same physics step as the death, after it, waits for
        // the next bank; only this frame's pick-ups can be such coins.
        const int late = after.coinsSinceBanked;
        if (late < 0 || late > pickups)
            return fail("a game over banks every coin picked up before it",
                        std::to_string(late) + " coins left unbanked after the game over, " +
                            std::to_string(pickups) + " picked up in its frame");
        bank = unbanked_ + pickups - late;
        unbanked_ = late;
        expected += bank;
        f_.banked += bank;
        if (after.lifetimeCoins - before.lifetimeCoins != bank)
            return fail("lifetime coins grow by what a game over banks",
                        "lifetime coins went from " + std::to_string(before.lifetimeCoins) + " to " +
                            std::to_string(after.lifetimeCoins) + ", the run banked " + std::to_string(bank));
    }
    if (!died) unbanked_ += pickups;
    // The ledger keeps the whole balance, not only this step's change: a write between two steps is caught
    // too.
    if (before.balance != expectedBalance_) {
        const int was = expectedBalance_;
        expectedBalance_ = before.balance;
        if (!fail("balance equals the ledger", "the balance is " + std::to_string(before.balance) +
                                                   " before " + step + ", the ledger holds " +
                                                   std::to_string(was)))
            return false;
    }
    expectedBalance_ += expected;
    if (after.balance != expectedBalance_) {
        const int delta = after.balance - before.balance;
        const int was = expectedBalance_;
        expectedBalance_ = after.balance;
        return fail("balance equals the ledger",
                    "balance went from " + std::to_string(before.balance) + " to " +
                        std::to_string(after.balance) + " (" + (delta >= 0 ? "+" : "") +
                        std::to_string(delta) + ") at " + step + "; the ledger expected " +
                        (expected >= 0 ? "+" : "") + std::to_string(expected) +
                        (died ? " (a game over owing " + std::to_string(bank) + " picked-up coins)" : "") +
                        " and holds " + std::to_string(was));
    }
    if (after.balance < 0) return fail("balance never negative", "balance " + std::to_string(after.balance));
    if (expected - bank > 0) f_.rewarded += expected - bank;
    if (expected - bank < 0) f_.spent -= expected - bank;

    sessionBest_ = std::max(sessionBest_, after.score);
    if (after.best > sessionBest_)
        return fail("best score is the highest score reached", "stored best " + std::to_string(after.best) +
                                                                   " above every score reached (" +
                                                                   std::to_string(sessionBest_) + ")");
    if (died && after.best != sessionBest_)
        return fail("best score is the highest score reached",
                    "after a game over the stored best is " + std::to_string(after.best) +
                        ", the highest score reached " + std::to_string(sessionBest_));
    if (consentSeen_ && after.consent != 1)
        return fail("consent flag never returns from 1",
                    "\"GDRPEnable\" is " + std::to_string(after.consent) + " after it was 1");
    consentSeen_ = consentSeen_ || after.consent == 1;
    for (std::string_view key : kLifetimeKeys) {
        const int now = pref(key);
        int& last = lifetime_[std::string(key)];
        if (now < last)
            return fail("lifetime statistics never decrease", "\"" + std::string(key) + "\" went from " +
                                                                  std::to_string(last) + " to " +
                                                                  std::to_string(now));
        last = now;
    }
    return true;
}

bool Soak::press(tr::Button& button) {
    stepLog_.clear();
    step_ = "press " + describe(button);
    ++f_.presses;
    remember("frame " + std::to_string(f_.frames) + ": " + step_);
    const Seen before = see();
    const int expected = predictPress(button);
    button.click();
    const Seen after = see();
    // A press can add to the run's coins too (the full power bar's reward).
    if (!account(before, after, expected, true, step_)) return false;
    // Store presses change durations and prices: check them at once.
    for (const tr::Binding& b : button.onClick)
        if (b.describe().starts_with("_StoreManagers.") && !checkStore(step_)) return false;
    return true;
}

bool Soak::frame() {
    tr::World& world = app_->world();
    tr::Input& input = app_->input();
    stepLog_.clear();
    step_ = "a frame";
    if (pendingBackUp_ && --pendingBackUp_ == 0) input.feedKey(tr::Key::Escape, false);
    if (!pendingBackUp_ && agent_.pressBack()) {
        input.feedKey(tr::Key::Escape, true);
        pendingBackUp_ = 2;
        step_ = "a frame with the back key";
    }
    agent_.feedInput(world, input);
    agent_.spawnPickups(world);
    int expected = 0;
    std::optional<int> doubled; // the run's coin count after a finished video's doublings
    const bool wasRunning = soak::Agent::running(world);
    // Videos end on panels, never mid-run, so that a doubling and a pick-up never share a frame.
    if (!wasRunning) {
        // Worked out before the agent acts, from the listeners as they are; only a video on screen can end.
        const int reward = tr::ads().currentOverlay().rewarded ? predictVideo() : 0;
        switch (agent_.driveAds()) {
        case soak::VideoAction::Completed:
            expected = reward;
            doubled = predictedRunCoins_;
            ++f_.videosCompleted;
            step_ = "a frame finishing a rewarded video";
            break;
        case soak::VideoAction::Closed:
            ++f_.videosClosed;
            break;
        case soak::VideoAction::None:
            break;
        }
    }
    const Seen before = see();
    runCoinsAfterRewards_ = doubled.value_or(before.runCoins);
    const double dt = agent_.frameSeconds(world);
    const double gameBefore = world.time.gameTime;
    app_->frame(dt);
    ++f_.frames;
    f_.gameSeconds += world.time.gameTime - gameBefore;
    const Seen after = see();
    if (!account(before, after, expected, true, step_)) return false;
    // Stuck: off the path with nothing to press (sampled every 30 frames, the walk over the buttons costs).
    if (after.running || (f_.frames % 30 == 0 && !soak::Agent::pressable(world).empty()))
        idleSeconds_ = 0;
    else if (!after.running)
        idleSeconds_ += dt;
    if (after.running) lifeSeconds_ += world.time.gameTime - gameBefore;
    (after.running ? f_.runningSeconds : after.dead ? f_.deadSeconds : f_.otherSeconds) += dt;
    if (!before.dead && after.dead) {
        remember("frame " + std::to_string(f_.frames) + ": death");
        ++f_.deaths;
        return endOfRun();
    }
    injectFaults(after);
    return true;
}

// A life that lasts past the cap ends the way a lethal volume ends it.
bool Soak::capRun() {
    step_ = "the run cap (GameOver)";
    const Seen before = see();
    _GameManager::Instance->GameOver();
    const Seen after = see();
    if (!account(before, after, 0, false, step_)) return false;
    ++f_.capped;
    return endOfRun();
}

bool Soak::endOfRun() {
    ++runs_;
    lifeSeconds_ = 0;
    const std::string when = "the end of run " + std::to_string(runs_);
    if (!checkStore(when) || !checkMissions(when) || !checkProgress(when)) return false;
    if (o_.reopenEvery > 0 && runs_ % o_.reopenEvery == 0 && runs_ < o_.runs) return reopen();
    return true;
}

bool Soak::checkProgress(const std::string& when) {
    step_ = when;
    const int balance = pref(keys::TotalCoins);
    if (balance < 0) return fail("balance never negative", "balance " + std::to_string(balance));
    f_.bestScore = pref(keys::BestDistance);
    return true;
}

bool Soak::checkStore(const std::string& when) {
    step_ = when;
    const _StoreManagers* s = _StoreManagers::instance.get();
    if (!s) return true; // not in the game scene yet
    struct Item {
        const char* name;
        float duration;
        int price;
        std::string_view durationKey;
        std::string_view priceKey;
    };
    const Item items[] = {
        {"magnet", s->_MagnetsTime, s->validBuyMagnetCoins, keys::MagnetTime, keys::MagnetPrice},
        {"shield", s->_ShieldTime, s->validBuyShieldCoins, keys::ShieldTime, keys::ShieldPrice},
        {"booster", s->_BoosterTime, s->validBuyFireEmojiCoins, keys::BoosterTime, keys::BoosterPrice},
        {"double coins", s->_DoubleCoinsDistance, s->validBuyDoubleCoinsDis, keys::DoubleCoinsTime,
         keys::DoubleCoinsPrice}};
    const tr::Prefs& prefs = tr::Prefs::current();
    for (const Item& item : items) {
        const std::string name = item.name;
        const float storedDuration = prefs.getFloat(item.durationKey, -1);
        const int storedPrice = prefs.getInt(item.priceKey, -1);
        if (storedDuration != item.duration || storedPrice != item.price)
            return fail("upgrade store matches its keys", name + ": " + tr::formatNumber(item.duration) +
                                                              " s at " + std::to_string(item.price) +
                                                              " in the store, " +
                                                              tr::formatNumber(storedDuration) + " s at " +
                                                              std::to_string(storedPrice) + " stored");
        if (item.duration < 10 || item.duration > 28)
            return fail("durations between 10 and 28 s",
                        name + " lasts " + tr::formatNumber(item.duration) + " s");
        const auto rung = std::find(std::begin(kLadder), std::end(kLadder), item.price);
        if (rung == std::end(kLadder))
            return fail("prices on the ladder", name + " costs " + std::to_string(item.price));
        // k upgrades: 10 + 3k seconds at the k-th rung (the top rung stays).
        const int upgrades = static_cast<int>((item.duration - 10) / 3 + 0.5f);
        const int expectedRung = std::min(upgrades, static_cast<int>(std::size(kLadder)) - 1);
        if (10 + 3.0f * upgrades != item.duration || rung - std::begin(kLadder) != expectedRung)
            return fail("duration and price agree", name + " lasts " + tr::formatNumber(item.duration) +
                                                        " s but costs " + std::to_string(item.price));
    }
    return true;
}

bool Soak::checkMissions(const std::string& when) {
    step_ = when;
    std::vector<bool> stored = tr::getBoolArray(tr::Prefs::current(), keys::Missions);
    for (size_t i = 0; i < missions_.size(); ++i)
        if (missions_[i] && (i >= stored.size() || !stored[i]))
            return fail("completed missions never reopen", "mission " + std::to_string(i) + " was completed");
    if (const ObjectiveManager* m = ObjectiveManager::Instance.get())
        for (size_t i = 0; i < m->_ListOfObjectives.size() && i < missions_.size(); ++i)
            if (missions_[i] && m->_ListOfObjectives[i] && !m->_ListOfObjectives[i]->isOn)
                return fail("completed missions never reopen",
                            "the toggle of mission " + std::to_string(i) + " is off again");
    missions_.resize(std::max(missions_.size(), stored.size()), false);
    for (size_t i = 0; i < stored.size(); ++i)
        missions_[i] = missions_[i] || stored[i];
    return true;
}

bool Soak::reopen() {
    step_ = "reopening the store after run " + std::to_string(runs_);
    // At a frame boundary everything written has been committed: the file already equals memory.
    soak::StoreRows rows;
    std::string error;
    if (!soak::readStoreFile(prefsPath_, rows, error)) return fail("the file reads", error);
    if (o_.inject == "lost-write" && !injected_) {
        // Damage the file behind the store's back: the comparison must see it.
        injected_ = true;
        sqlite3* db = nullptr;
        sqlite3_open(prefsPath_.c_str(), &db);
        sqlite3_exec(db, "UPDATE prefs SET ivalue = ivalue + 1 WHERE key = 'GP'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        soak::readStoreFile(prefsPath_, rows, error);
    }
    const std::vector<std::string> keys = soak::gameKeys();
    std::vector<std::string> diffs = soak::compareWithLive(rows, tr::Prefs::current(), keys);
    if (!diffs.empty()) return fail("the file equals the store in memory", diffs.front());

    return restart();
}

// A normal quit, then the application started again on the same file: the reopened store must hold what
// memory held at the quit.
bool Soak::restart() {
    stopApp();
    {
        // Before any scene of the new start can write to it.
        std::unique_ptr<tr::Prefs> reopened = tr::Prefs::open(prefsPath_);
        if (!reopened) return fail("the store opens again", prefsPath_);
        const std::vector<std::string> diffs =
            soak::compareWithLive(rowsAtQuit_, *reopened, soak::gameKeys());
        if (!diffs.empty()) return fail("the reopened store equals the one in memory", diffs.front());
    }
    if (!startApp()) return fail("the application starts again", "see the message above");
    return checkStore(step_) && checkMissions(step_);
}

void Soak::injectFaults(const Seen& seen) {
    if (o_.inject.empty() || injected_) return;
    tr::Prefs& prefs = tr::Prefs::current();
    if (o_.inject == "double-bank" && seen.dead && f_.banked > 0 && seen.runCoins > 0) {
        // What a second bank of the same run would do.
        injected_ = true;
        prefs.setInt(keys::TotalCoins, seen.balance + seen.runCoins);
    } else if (o_.inject == "off-ladder-price" && runs_ >= 2 && _StoreManagers::instance) {
        injected_ = true;
        _StoreManagers::instance->validBuyShieldCoins = 777;
        prefs.setInt(keys::ShieldPrice, 777);
    } else if (o_.inject == "reopen-mission" && runs_ >= 2) {
        injected_ = true;
        std::vector<bool> m = tr::getBoolArray(prefs, keys::Missions);
        m.resize(std::max<size_t>(m.size(), 1));
        if (!m[0]) {
            // First complete it, then take it back after the next run.
            m[0] = true;
            injected_ = false;
            o_.inject = "reopen-mission-later";
        }
        tr::setBoolArray(prefs, keys::Missions, m);
        if (ObjectiveManager::Instance && !ObjectiveManager::Instance->_ListOfObjectives.empty() &&
            ObjectiveManager::Instance->_ListOfObjectives[0])
            ObjectiveManager::Instance->_ListOfObjectives[0]->isOn = true;
    } else if (o_.inject == "reopen-mission-later" && runs_ >= 4) {
        injected_ = true;
        std::vector<bool> m = tr::getBoolArray(prefs, keys::Missions);
        if (!m.empty()) m[0] = false;
        tr::setBoolArray(prefs, keys::Missions, m);
        if (ObjectiveManager::Instance && !ObjectiveManager::Instance->_ListOfObjectives.empty() &&
            ObjectiveManager::Instance->_ListOfObjectives[0])
            ObjectiveManager::Instance->_ListOfObjectives[0]->isOn = false;
    } else if (o_.inject == "consent-reset" && seen.consent == 1) {
        injected_ = true;
        prefs.setInt(keys::ConsentConfirmed, 0);
    } else if (o_.inject == "stat-decrease" && prefs.getInt(keys::TotalDistance) > 0) {
        injected_ = true;
        prefs.setInt(keys::TotalDistance, prefs.getInt(keys::TotalDistance) - 1);
    }
}

bool Soak::startApp() {
    step_ = "starting the application";
    tr::AppConfig config;
    config.assetsDir = o_.data;
    config.prefsPath = prefsPath_;
    config.seed = o_.seed + static_cast<uint64_t>(f_.sessions);
    // From the loading scene, as a player starts the game.
    if (!std::filesystem::exists(std::filesystem::path(o_.data) / "scenes" / "loading.json"))
        config.firstScene = "game";
    app_ = std::make_unique<tr::Application>(config);
    tr::device().setReachability(tr::Reachability::NotReachable); // no test sends a real name lookup
    std::string error;
    if (!app_->start(error)) {
        std::printf("cannot start the game: %s\n", error.c_str());
        app_.reset();
        return false;
    }
    ++f_.sessions;
    const tr::Prefs& prefs = tr::Prefs::current();
    sessionBest_ = prefs.getInt(keys::BestDistance, 0);
    idleSeconds_ = 0;
    lifeSeconds_ = 0;
    unbanked_ = 0;
    return true;
}

void Soak::stopApp() {
    if (!app_) return;
    app_->shutdown();
    // What memory holds after the quit hooks and the final flush, for the comparison after the reopen.
    rowsAtQuit_.clear();
    for (const std::string& key : soak::gameKeys()) {
        soak::StoredValue v;
        if (soak::readLive(tr::Prefs::current(), key, v)) rowsAtQuit_[key] = v;
    }
    soak::StoreRows disk;
    std::string error;
    if (soak::readStoreFile(prefsPath_, disk, error))
        for (const auto& [key, value] : disk) {
            soak::StoredValue v;
            if (soak::readLive(tr::Prefs::current(), key, v)) rowsAtQuit_[key] = v;
        }
    app_.reset();
    tr::ads().reset();
    tr::reflection::resetClassWideValues();
}

int Soak::run() {
    std::error_code ec;
    prefsPath_ = o_.prefs.empty() ? (std::filesystem::temp_directory_path() /
                                     ("tiltrun-soak-" + std::to_string(::getpid()) + ".sqlite"))
                                        .string()
                                  : o_.prefs;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(prefsPath_ + suffix, ec);

    std::vector<std::string> errors;
    tr::log::setEcho(false);
    tr::log::addSink([this, &errors](const tr::LogLine& line) {
        if (line.level == tr::LogLevel::Error) errors.push_back(line.text);
        if (stepLog_.size() < 40) stepLog_.push_back(line.text);
    });
    // Addresses the game opens are recorded, never handed to a browser.
    tr::device().setUrlRecorder([](const std::string&) {});

    const auto wallStart = std::chrono::steady_clock::now();
    if (!startApp()) return 2;
    bool quitHandled = false;
    while (runs_ < o_.runs && (!failed_ || o_.keepGoing) && !caught_) {
        if (!errors.empty()) {
            const bool goOn = fail("no error in the log", errors.front());
            errors.clear();
            if (!goOn) break;
        }
        if (tr::device().quitRequested() && !quitHandled) {
            // The player left the game: it starts again on the same file.
            quitHandled = true;
            step_ = "the player quitting";
            if (!restart()) break;
            continue;
        }
        tr::World& world = app_->world();
        if (soak::Agent::running(world) && lifeSeconds_ > o_.capSeconds) {
            if (!capRun()) break;
            continue;
        }
        if (idleSeconds_ > kStuckSeconds) {
            std::string shown;
            for (tr::Button* b : soak::Agent::pressable(world))
                shown += "\n  " + describe(*b);
            std::string panels;
            if (tr::GameObject* canvas = world.find("Canvas"))
                for (size_t i = 0; i < canvas->childCount(); ++i)
                    if (canvas->child(i)->activeSelf()) panels += " " + canvas->child(i)->name();
            if (!fail("the game never gets stuck",
                      "nothing to press for 20 s in scene \"" + world.sceneName() + "\" (time scale " +
                          tr::formatNumber(world.time.timeScale) + ", panels shown:" + panels +
                          "); pressable:" + (shown.empty() ? " nothing" : shown)))
                break;
            // Out through the menu, as a player would by starting the game again.
            idleSeconds_ = 0;
            if (_GameManager* game = _GameManager::Instance.get()) {
                step_ = "the way out of a dead end (ReturnToMainMenu)";
                const Seen before = see();
                game->ReturnToMainMenu();
                if (!account(before, see(), 0, true, step_)) break;
            }
            continue;
        }
        if (tr::Button* button = agent_.choosePress(world)) {
            if (!press(*button)) break;
            continue;
        }
        if (!frame()) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (!errors.empty()) fail("no error in the log", errors.front());
    if (!caught_ && !o_.inject.empty()) {
        std::printf("FAIL: the fault \"%s\" was %s but no check caught it\n", o_.inject.c_str(),
                    injected_ ? "injected" : "never injected");
        failed_ = true;
    }
    stopApp();
    for (const char* suffix : {"", "-wal", "-shm"})
        if (o_.prefs.empty()) std::filesystem::remove(prefsPath_ + suffix, ec);

    std::printf("soak: %d runs (%d deaths, %d at the %.0f s cap), %d application starts, seed %llu\n", runs_,
                f_.deaths, f_.capped, o_.capSeconds, f_.sessions, static_cast<unsigned long long>(o_.seed));
    std::printf("  %ld frames, %.0f s of game time in %.1f s of wall time (%.0fx real time)\n", f_.frames,
                f_.gameSeconds, wall, wall > 0 ? f_.gameSeconds / wall : 0.0);
    std::printf("  real time: %.0f s running, %.0f s on the game-over screen, %.0f s elsewhere\n",
                f_.runningSeconds, f_.deadSeconds, f_.otherSeconds);
    std::printf("  coins: %ld banked at game overs, %ld granted by rewards, %ld spent, %ld forfeited by "
                "abandoned runs; best score %d\n",
                f_.banked, f_.rewarded, f_.spent, f_.forfeited, f_.bestScore);
    std::printf("  %ld presses, %d rewarded videos finished, %d closed early\n", f_.presses,
                f_.videosCompleted, f_.videosClosed);
    std::printf("  operations pressed:");
    for (const auto& [op, n] : f_.operations)
        std::printf(" %s x%ld;", op.c_str(), n);
    std::printf("\n");
    for (const auto& [check, n] : failures_)
        std::printf("  failed %d times: %s\n", n, check.c_str());
    std::printf("%s\n", failed_ ? "soak FAILED" : "soak passed");
    return failed_ ? 1 : 0;
}

bool parseNumber(std::string_view text, auto& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    o.data = TILT_SOURCE_DIR "/assets";
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--keep-going") {
            o.keepGoing = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "soak: %s needs a value\n", flag.c_str());
            return 2;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (flag == "--runs") {
            ok = parseNumber(value, o.runs) && o.runs > 0;
        } else if (flag == "--seed") {
            ok = parseNumber(value, o.seed);
        } else if (flag == "--reopen-every") {
            ok = parseNumber(value, o.reopenEvery) && o.reopenEvery >= 0;
        } else if (flag == "--cap") {
            ok = parseNumber(value, o.capSeconds) && o.capSeconds > 0;
        } else if (flag == "--prefs") {
            o.prefs = value;
        } else if (flag == "--data") {
            o.data = value;
        } else if (flag == "--inject") {
            o.inject = value;
            static const std::string_view known[] = {"double-bank",   "off-ladder-price", "reopen-mission",
                                                     "consent-reset", "stat-decrease",    "lost-write"};
            ok = std::find(std::begin(known), std::end(known), value) != std::end(known);
        } else {
            std::fprintf(stderr, "soak: unknown flag \"%s\"\n", flag.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "soak: %s: bad value \"%s\"\n", flag.c_str(), value.c_str());
            return 2;
        }
    }
    return Soak(o).run();
}
