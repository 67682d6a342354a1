#include "game/flow/_GameManager.h"

#include "game/ads/OTAdsManager.h"
#include "game/ads/rewards.h"
#include "game/flow/Timer.h"
#include "game/flow/_SoundManager.h"
#include "game/pickups/_Player_PickUps.h"
#include "game/pickups/_ScoreManager.h"
#include "game/progress/DataManager.h"
#include "game/progress/ObjectiveManager.h"
#include "game/progress/keys.h"
#include "game/world/PathManager.h"
#include "game/world/PathTurn.h"
#include "game/world/PlayerMovement.h"
#include "game/world/SwipeInput.h"
#include "game/world/TutorialManager.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/core/random.h"
#include "platform/core/sequence.h"
#include "platform/core/world.h"

// The managers reached here are published by their own components; a missing one, like a missing scene
// reference, is a set-up fault of the scene, and the step that needs it is skipped rather than crashing.
namespace {

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

void writeNumber(const tr::Ref<tr::Text>& text, int value) {
    if (text) text->text = std::to_string(value);
}

OTAdsManager* ads() {
    return OTAdsManager::Instance.get();
}

void showBanner(int placement) {
    if (ads()) ads()->ShowBanner(placement);
}

void hideNativeAds(int placement) {
    if (ads()) ads()->HideNativeAds(placement);
}

void showInterstitial(int placement) {
    if (ads()) ads()->ShowIntertititalAds(placement);
}

_SoundManager* sound() {
    return _SoundManager::Instance.get();
}

void gameplayMusicThenClick() {
    if (!sound()) return;
    sound()->Play_Gameplay_Sound();
    sound()->Play_ButtonClick_Sound();
}

void clickThenMenuMusic() {
    if (!sound()) return;
    sound()->Play_ButtonClick_Sound();
    sound()->MenuSound();
}

void refreshMainMenuTexts() {
    if (_ScoreManager::Instance) _ScoreManager::Instance->CoinsShow();
}

void stopPowerUps() {
    if (_Player_PickUps::pickUps) _Player_PickUps::pickUps->StopMegnet();
}

void resetMissionsRunFlag() {
    if (ObjectiveManager::Instance) ObjectiveManager::Instance->Reset();
}

void clearMissionsRunFlag() {
    if (ObjectiveManager::Instance) ObjectiveManager::Instance->isObjectiveClear = false;
}

void startTutorial() {
    if (TutorialManager::Instance) TutorialManager::Instance->StartTutorail();
}

void startCountdown() {
    if (Timer::time) Timer::time->RestartWait();
}

// Puts `first` into slot 0 of the path's segment templates (an empty list gets the slot).
void setFirstSegment(PathManager& path, const tr::Ref<tr::GameObject>& first) {
    if (path.chunks.empty())
        path.chunks.push_back(first);
    else
        path.chunks[0] = first;
}

// The image on the first child of the game-over screen carries its background.
void setGameOverBackground(const tr::Ref<tr::GameObject>& gameOver, const std::string& sprite) {
    if (!gameOver || gameOver->childCount() == 0) return;
    if (auto* image = gameOver->child(0)->get<tr::Image>()) image->sprite = sprite;
}

// Every collider on `object` and on its descendants, as long as they are shown.
void setCollidersEnabled(tr::GameObject& object, bool on) {
    if (!object.activeInHierarchy()) return;
    for (size_t i = 0; i < object.componentCount(); ++i)
        if (auto* collider = dynamic_cast<tr::Collider*>(object.componentAt(i))) collider->setEnabled(on);
    for (size_t i = 0; i < object.childCount(); ++i)
        setCollidersEnabled(*object.child(i), on);
}

} // namespace

void _GameManager::Awake() {
    if (!Instance) {
        Instance = this;
    } else if (Instance.get() != this) {
        world().destroy(&gameObject());
        return;
    }
    isMagnetPick = false;
    isPlayerDead = false;
    if (player && _CheckPoint) player->setPosition(_CheckPoint->position());
    isGamePaused = false;
    isGamePlay = false;
    turn = world().findObjectOfType<PathTurn>(true); // the curvature object may not be shown yet
    if (PlayerInput) PlayerInput->setEnabled(false);
}

void _GameManager::OnEnable() {
    if (Instance.get() != this) return; // a second controller on its way out
    if (tr::Prefs::current().getInt(keys::ConsentConfirmed, 0) != 0) {
        showBanner(3);
        tr::log::debug("Custom Log Ads SDK initialised with consent, rewarded video load requested");
    } else {
        tr::log::debug("Custom Log GDPR Not Agreed");
    }
}

void _GameManager::Start() {
    tr::device().setSleepTimeout(tr::Device::NeverSleep);
    show(_MainMenu, true);
    refreshMainMenuTexts();
}

void _GameManager::Update() {
    refreshMainMenuTexts();
    if (isSaveCheck) {
        ContinousSaveFunc();
        isSaveCheck = false;
    }
    // No input service (a world without a backend, as in tests of other components): no back key either.
    const tr::Input* in = tr::inputOrNull();
    if (in && in->getKeyDown(tr::Key::Escape)) {
        if (_MainMenu && _MainMenu->activeSelf()) {
            invoke("WaitForGameExitPanel", 1.0);
            return;
        }
        if (_Store && _Store->activeInHierarchy()) {
            show(_Store, false);
            show(_UpgradeStore, true);
        }
    }
}

void _GameManager::WaitForGameExitPanel() {
    show(_ExitPanel, true);
}

void _GameManager::PlayGame() {
    PathManager* path = PathManager::get.get();
    if (path) path->speed = 1;
    resetMissionsRunFlag();
    world().time.timeScale = 1;
    gameplayMusicThenClick();
    startTutorial();
    if (path) {
        setFirstSegment(*path, path->initial_Chunk);
        path->Path_Chunk_Generation();
    }
    if (_ScoreManager::Instance) _ScoreManager::Instance->ResetScore();
    show(player, true);
    isPlayerDead = false;
    ColliderReset(false);
    if (PlayerInput) PlayerInput->setEnabled(true);
    if (path) path->StopGame();
    startCountdown();
}

void _GameManager::PauseGame() {
    world().time.timeScale = 0;
    clickThenMenuMusic();
    if (PathManager::get) PathManager::get->StopGame();
    // Game time stands still from here; the hold keeps the power-ups' time left through the resume
    // countdown, which hides the runner.
    if (_Player_PickUps::pickUps) _Player_PickUps::pickUps->HoldPowerUps();
}

void _GameManager::ResumeGame() {
    hideNativeAds(9);
    showBanner(9);
    if (Timer::time) Timer::time->StartTimer();
    if (sound()) sound()->Play_Gameplay_Sound();
    world().time.timeScale = 1;
    if (sound()) sound()->Play_ButtonClick_Sound();
}

void _GameManager::Resume() {
    showInterstitial(10);
    hideNativeAds(9);
    showBanner(6);
    tr::log::debug("****");
    world().time.timeScale = 1;
    if (sound()) sound()->MenuSound();
    refreshMainMenuTexts();
}

void _GameManager::GameOver() {
    if (ads()) ads()->ShowNativeAds(NativeADGamePlay.get(), 9);
    showBanner(9);
    tr::log::debug("Game Over");
    _ScoreManager* score = _ScoreManager::Instance.get();
    // Only what the run gained since it was last banked: a revived run has banked its earlier part already.
    if (score && DataManager::data)
        DataManager::data->setLifeTimeCoins(DataManager::data->LifeTimeCoins() + score->coinsSinceBanked);
    ColliderReset(true);
    // The HUD stops taking touches with the death, until the next countdown hands it back: a pause in the
    // second before the game-over screen would otherwise let that screen open over the main menu (menu from
    // the pause panel) or behind a resumed run whose countdown shows the dead runner again.
    if (_HudMenu)
        if (auto* controls = _HudMenu->get<tr::CanvasGroup>()) controls->interactable = false;
    magnetOn = false;
    if (sound() && sound()->BG_Source) sound()->BG_Source->stop();
    if (player)
        if (auto* runner = player->getInChildren<PlayerMovement>()) runner->GameOver();
    refreshMainMenuTexts();
    if (TutorialManager::Instance) TutorialManager::Instance->GameOver();
    if (score) score->GameOver();
    stopPowerUps();
    isPlayerDead = true;
    if (ObjectiveManager::Instance) ObjectiveManager::Instance->GameOver();
    setGameOverBackground(_GameOver, saveMeBG);
    show(gameOverCountDownPanel, true);
    show(gameOverScorePanel, false);
    countDownTimer = 6;
    if (score) writeNumber(score->gameOver_CountDownPanel_Coins_Text, coinsToRetry);
    invokeRepeating("CountDown", 1.0, 1.0);
    invoke("WaitGameOver", 1.0);
}

void _GameManager::WaitGameOver() {
    showInterstitial(8);
    if (PathManager::get) PathManager::get->StopGame();
    show(_GameOver, true);
    if (turn) turn->PathTurnReset();
    if (PathManager::get) PathManager::get->GameOver();
    show(_HudMenu, false);
    if (player) {
        if (auto* body = player->get<tr::Rigidbody>()) {
            // A runner that fell into a lethal volume comes to rest and is held on the path again.
            body->setUseGravity(false);
            body->isKinematic = true;
            body->velocity = glm::vec3(0.0f);
        }
        if (_CheckPoint) player->setPosition(_CheckPoint->position());
    }
    show(player, false);
}

void _GameManager::CountDown() {
    --countDownTimer;
    if (_ScoreManager::Instance) writeNumber(_ScoreManager::Instance->gameOverCountDownText, countDownTimer);
    if (countDownTimer > 0) return;
    // The offer has run out: the countdown stops here in every case, so the results are set up once and a
    // double-coins button hidden by a doubling stays hidden.
    cancelInvoke("CountDown");
    if (ObjectiveManager::Instance && ObjectiveManager::Instance->isObjectiveClear) show(_ShowObjPanel, true);
    setGameOverBackground(_GameOver, gameOverBG);
    show(gameOverCountDownPanel, false);
    show(gameOverScorePanel, true);
    show(x2CoinsBtn, true);
}

void _GameManager::ShowMissionCloseAd() {
    showInterstitial(3);
}

void _GameManager::gameOverCountDownPanelCoinRetryBtnCallBack() {
    hideNativeAds(9);
    showBanner(9);
    DataManager* data = DataManager::data.get();
    const int balance = data ? data->TotalCoins() : 0;
    // The balance must exceed the price: a balance equal to it is refused.
    if (coinsToRetry >= balance) {
        show(notEnoughCoinsPanel, true);
        return;
    }
    cancelInvoke("CountDown");
    clearMissionsRunFlag();
    data->setTotalCoins(balance - coinsToRetry);
    coinsToRetry += 100;
    Restart();
}

void _GameManager::gameOverCountDownPanelAdRetryBtnCallBack() {
    hideNativeAds(9);
    showBanner(9);
    CURRMODE = CONTINIOUS;
}

void _GameManager::gameOverScorePanel2xBtnCallBack() {
    CURRMODE = COINS2X;
}

void _GameManager::ContinousSaveFunc() {
    cancelInvoke("CountDown");
    clearMissionsRunFlag();
    Restart();
}

void _GameManager::Restart() {
    tr::log::debug("Restart is called");
    world().time.timeScale = 1;
    if (_ScoreManager::Instance) _ScoreManager::Instance->StartScoreTick();
    show(player, true);
    gameplayMusicThenClick();
    stopPowerUps();
    resetMissionsRunFlag();
    ColliderReset(false);
    if (player && _CheckPoint) player->setPosition(_CheckPoint->position());
    startTutorial();
    show(shieldPrefab, false);
    show(magnetBar, false);
    show(MagnetWall, false);
    show(_HudMenu, true);
    if (PathManager* path = PathManager::get.get()) {
        // Slot 0 takes a copy of a random slot (possibly itself); PlayGame and Retry put initial_Chunk back.
        if (!path->chunks.empty())
            path->chunks[0] = path->chunks[tr::random::range(0, static_cast<int>(path->chunks.size()))];
        path->ReGeneratePath();
    }
    isPlayerDead = false;
    show(_GameOver, false);
    startCountdown();
    cancelInvoke("CountDown");
}

void _GameManager::Retry() {
    showInterstitial(5);
    showBanner(6);
    hideNativeAds(9);
    world().time.timeScale = 1;
    coinsToRetry = 100;
    show(player, true);
    gameplayMusicThenClick();
    stopPowerUps();
    resetMissionsRunFlag();
    ColliderReset(false);
    if (player && _CheckPoint) player->setPosition(_CheckPoint->position());
    startTutorial();
    show(shieldPrefab, false);
    show(magnetBar, false);
    show(MagnetWall, false);
    show(_HudMenu, true);
    if (_ScoreManager::Instance) _ScoreManager::Instance->ResetScore();
    if (PathManager* path = PathManager::get.get()) {
        setFirstSegment(*path, path->initial_Chunk);
        path->ReGeneratePath();
    }
    isPlayerDead = false;
    show(_GameOver, false);
    startCountdown();
    cancelInvoke("CountDown");
}

void _GameManager::ReturnToMainMenu() {
    coinsToRetry = 100;
    world().time.timeScale = 1;
    PathManager* path = PathManager::get.get();
    if (path) path->speed = 1;
    stopPowerUps();
    refreshMainMenuTexts();
    clickThenMenuMusic();
    if (path) {
        path->speed = 1;
        path->GameOver();
    }
    ColliderReset(false);
    show(player, false);
    isPlayerDead = false;
    show(_GameOver, false);
    show(_MainMenu, true);
    show(_HudMenu, false);
    cancelInvoke("CountDown");
}

void _GameManager::ColliderReset(bool value) {
    if (player) setCollidersEnabled(*player, !value);
}

void _GameManager::ActivePlayer() {}

void _GameManager::PlayBtnCallBack() {
    showInterstitial(1);
    if (ads()) ads()->ShowNativeAds(nativeAdObjHome.get(), 3);
    showBanner(3);
    ++playBtnClicked;
    if (playBtnClicked >= 5) {
        playBtnClicked = 0;
        invoke("ShowRateUsPopup", 0.5);
    }
}

void _GameManager::ShowRateUsPopup() {
    show(_RateUsPanel, true);
}

void _GameManager::LikeUsButton() {
    show(_RateUsPanel, true);
}

void _GameManager::RateUsYesBtnCallBack() {
    show(_RateUsPanel, false);
    openStorePage(rateUsUrl, "rateUsUrl");
}

void _GameManager::RateUsNoBtnCallBack() {
    show(_RateUsPanel, false);
}

void _GameManager::MoreAppsButton() {
    openStorePage(moreAppsUrl, "moreAppsUrl");
}

void _GameManager::Sound() {
    if (_soundOn) {
        if (_SoundImage) _SoundImage->sprite = _SoundOffSprite;
        _soundOn = false;
        if (sound()) sound()->Pause_Resume_GameplaySounds(true);
    } else {
        if (_SoundImage) _SoundImage->sprite = _SoundOnSprite;
        _soundOn = true;
        if (sound()) sound()->Pause_Resume_GameplaySounds(false);
    }
}

void _GameManager::SettingsButtonOnPress() {
    if (sound()) sound()->Play_ButtonClick_Sound();
    if (isOn) {
        foldSettings(false);
        isOn = false;
    } else {
        foldSettings(true);
        isOn = true;
    }
}

void _GameManager::SetIDleButton() {
    foldSettings(false);
    isOn = false;
}

void _GameManager::GameExit() {
    tr::device().requestQuit();
}

void _GameManager::VideoRewardBtnCallBack() {
    CURRMODE = FREECOINS;
    tr::Prefs::current().setInt(keys::FreeCoinsPending, 1);
}

void _GameManager::Set_CurmodeToFree100Coins() {
    CURRMODE = FREECOINS;
}

void _GameManager::FreeCoinsFunc() {
    // Only the balance: copying it into the run's coins would let a doubling on the results credit it all.
    if (DataManager* data = DataManager::data.get())
        data->setTotalCoins(data->TotalCoins() + rewards::freeCoinsAmount);
    else
        tr::log::warning("Free coins not granted: the scene has no DataManager to hold the coin balance");
}

void _GameManager::Coins2X_Func() {
    rewards::grantDoubleCoins();
    show(x2CoinsBtn, false);
}

void _GameManager::RewardUser() {
    switch (rewardNumber) {
    case 1:
        FreeCoinsFunc();
        break;
    case 2:
        cancelInvoke("CountDown");
        clearMissionsRunFlag();
        Restart();
        break;
    case 3:
        Coins2X_Func();
        break;
    default:
        break; // no such reward: nothing is granted
    }
}

void _GameManager::ShowAdNotAvailablePanel() {
    show(adNotAvailablePanel, true);
    invoke("DisableAdNotAvailablePanel", 1.0);
}

void _GameManager::DisableAdNotAvailablePanel() {
    show(adNotAvailablePanel, false);
}

void _GameManager::ShowNativeAdsCallback() {
    showBanner(3);
    if (ads()) ads()->ShowNativeAds(nativeAdObjHome.get(), 3);
}

void _GameManager::HideNativeAd() {
    hideNativeAds(9);
}

tr::Task _GameManager::Timer_To_Activate_Object(float time, tr::Ref<tr::GameObject> go) {
    co_await tr::waitFor(time, tr::Clock::Game);
    show(go, true);
}

void _GameManager::LeaderBoardBtnCallBack() {}

void _GameManager::foldSettings(bool out) {
    for (const auto& button : allAnimators) {
        if (!button) continue;
        if (out)
            button->PlayForward();
        else
            button->PlayReverse();
    }
}

void _GameManager::openStorePage(const std::string& url, const char* field) {
    if (url.empty()) {
        tr::log::warning(std::string("_GameManager: no store page set in ") + field + "; nothing opened");
        return;
    }
    tr::device().openUrl(url);
}

TR_REGISTER(_GameManager)
