#pragma once
// The game scene's single game flow controller: main menu -> run -> pause -> game over with a timed revive
// offer -> revive (the same run goes on), retry (a new run) or the main menu. It keeps no state variable of
// its own: the state is which panels are shown, `isPlayerDead`, the game-time scale and whether the
// repeating "CountDown" is scheduled.
//
// Choices and mended faults:
// - The revive countdown stops at its expiry whether or not a mission was completed, so the results panel's
//   double-coins button stays hidden once a doubling has hidden it.
// - A revived run banks at its next game over only what it gained since it was last banked: the lifetime
//   coins grow by _ScoreManager::coinsSinceBanked (read before the score manager banks and clears it), the
//   balance and the lifetime distance are banked the same way by _ScoreManager::GameOver.
// - PauseGame holds the running power-ups where they stand (_Player_PickUps::HoldPowerUps); the resume
//   countdown releases them once it has ended (see Timer.h), so each ends after the time it had left.
// - The back key leaves the store for the upgrade store when `_Store` is shown in the hierarchy.
// - A manager or scene reference that is missing is a set-up fault of the scene: the step that needs it is
//   skipped instead of crashing the game.
// - FreeCoinsFunc only adds to the stored balance; it does not copy the balance into the run's coin count,
//   which would let a later doubling on the game-over screen credit the whole balance.
// - The two store pages are scene settings (rateUsUrl, moreAppsUrl); an empty one opens nothing and logs a
//   warning naming the field.
#include <string>
#include <vector>

#include "platform/services/animation.h"
#include "platform/core/reflect.h"
#include "platform/core/sequence.h"
#include "platform/services/ui.h"

class SwipeInput;
class PathTurn;

class _GameManager : public tr::Component {
    TR_COMPONENT(_GameManager)

    static inline tr::Ref<_GameManager> Instance;
    // Reward mode of the next rewarded video (-1: none). The mode numbers are variables, declared in this
    // order, so COINS2X is 3 and CONTINIOUS is 2.
    static inline int CURRMODE = -1;
    static inline int FREECOINS = 1;
    static inline int COINS2X = 3;
    static inline int CONTINIOUS = 2;

    tr::Ref<tr::GameObject> _MainMenu;
    // Its first child carries the background image that switches between saveMeBG and gameOverBG.
    tr::Ref<tr::GameObject> _GameOver;
    tr::Ref<tr::GameObject> _RateUsPanel;
    tr::Ref<tr::GameObject> gameOverScorePanel;     // results, inside _GameOver
    tr::Ref<tr::GameObject> gameOverCountDownPanel; // revive offer, inside _GameOver
    tr::Ref<tr::GameObject> _PauseMenu;
    tr::Ref<tr::GameObject> _HudMenu;
    tr::Ref<tr::GameObject> _Store;
    tr::Ref<tr::GameObject> _UpgradeStore;
    tr::Ref<tr::GameObject> _ExitPanel;
    tr::Ref<tr::GameObject> _ShowObjPanel; // mission complete
    tr::Ref<tr::GameObject> notEnoughCoinsPanel;
    tr::Ref<tr::GameObject> adNotAvailablePanel;
    tr::Ref<tr::GameObject> player;     // the runner
    tr::Ref<tr::GameObject> x2CoinsBtn; // the results panel's double-coins button
    // Where the runner stands at creation, when the game-over screen opens, and at every revive and retry.
    tr::Ref<tr::GameObject> _CheckPoint;
    tr::Ref<tr::GameObject> mainCanvas; // no operation uses it
    bool isGirlSelected = false;
    tr::Ref<tr::GameObject> girl;
    tr::Ref<tr::GameObject> princess;
    tr::Ref<tr::Animator> playerAnimations;
    std::string girlAnimtorController;
    std::string princessAnimtorController;
    std::string fashionGirlAnimtorController;
    std::string girlAvatar;
    std::string princessAvatar;
    std::string fashionGirlAvatar;
    bool isFirstPlay = true; // nothing reads it
    std::string _SoundOnSprite;
    std::string _SoundOffSprite;
    tr::Ref<tr::Image> _SoundImage;
    bool isPlayerDead = false; // from GameOver until the next PlayGame, Restart, Retry or ReturnToMainMenu
    bool isGamePaused = false;
    bool isGamePlay = false;
    bool isSaveCheck = false; // a frame that finds it set revives without payment and clears it
    tr::Ref<tr::GameObject> shieldPrefab;
    tr::Ref<tr::GameObject> magnetBar;
    tr::Ref<tr::GameObject> MagnetWall;
    tr::Ref<SwipeInput> PlayerInput; // disabled at creation, enabled by PlayGame
    tr::Ref<PathTurn> turn;          // looked up in the scene at creation
    bool isMagnetPick = false;
    bool magnetOn = false;
    int countDownTimer = 0;
    int coinsToRetry = 100; // price of the next coin revive
    int rewardNumber = 0;
    std::string saveMeBG;
    std::string gameOverBG;
    int playBtnClicked = 0;
    tr::Ref<tr::GameObject> nativeAdObjHome;
    tr::Ref<tr::GameObject> NativeADGamePlay;
    bool _soundOn = true; // the player's sound choice
    bool isOn = false;
    std::vector<tr::Ref<tr::MoveTransition>> allAnimators; // the settings menu's fold-out buttons
    // The game's own page in the app store (rate us) and the developer's page (more apps).
    std::string rateUsUrl;
    std::string moreAppsUrl;

    // Registers the first controller (a second one destroys its own object), places the runner at the
    // checkpoint, finds the curvature controller and disables the touch input.
    void Awake() override;
    // Asks for the home banner once the consent popup has been confirmed.
    void OnEnable() override;
    // Keeps the screen awake, shows the main menu and its texts.
    void Start() override;
    // Main-menu texts, the unpaid revive flag and the back key.
    void Update() override;

    void PlayGame();
    void PauseGame();
    void ResumeGame();
    void Resume();
    void GameOver();
    void WaitGameOver();
    void CountDown();
    void ShowMissionCloseAd();
    void gameOverCountDownPanelCoinRetryBtnCallBack();
    void gameOverCountDownPanelAdRetryBtnCallBack();
    void gameOverScorePanel2xBtnCallBack();
    void ContinousSaveFunc();
    void Restart();
    void Retry();
    void ReturnToMainMenu();
    // true switches off every collider on the runner and its shown descendants, false switches them on.
    void ColliderReset(bool value);
    void WaitForGameExitPanel();
    void ActivePlayer();

    // The menu's play button: ads, and every fifth press schedules the rate-us popup 0.5 s (game time) later.
    void PlayBtnCallBack();
    void ShowRateUsPopup();
    void LikeUsButton();
    void RateUsYesBtnCallBack();
    void RateUsNoBtnCallBack();
    void MoreAppsButton();
    // Switches the effects and music mute; the choice is not stored and is on at every launch.
    void Sound();
    void SettingsButtonOnPress();
    // Folds the settings buttons in whatever their state, without a click.
    void SetIDleButton();
    void GameExit();
    // Selects free coins for the next video and marks it in "ThisOne", which overrides any later mode.
    void VideoRewardBtnCallBack();
    void Set_CurmodeToFree100Coins();
    void FreeCoinsFunc();
    // Doubles the run's coins, credits the doubled count and hides x2CoinsBtn.
    void Coins2X_Func();
    // Grants the reward numbered by rewardNumber (1 free coins, 2 revive, 3 double coins; others nothing).
    void RewardUser();
    // Shows the notice and hides it 1 s of game time later; a second call within that second does not
    // extend it.
    void ShowAdNotAvailablePanel();
    void DisableAdNotAvailablePanel();
    void ShowNativeAdsCallback();
    void HideNativeAd();
    // Waits `time` seconds of game time, then shows `go`. Nothing starts it.
    tr::Task Timer_To_Activate_Object(float time, tr::Ref<tr::GameObject> go);
    void LeaderBoardBtnCallBack();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(CURRMODE));
        v(TR_MEMBER(FREECOINS));
        v(TR_MEMBER(COINS2X));
        v(TR_MEMBER(CONTINIOUS));
        // The four screens and the player are required; every other reference is optional (a scene without
        // that panel or button simply has none to show).
        v.required(TR_MEMBER(_MainMenu));
        v.required(TR_MEMBER(_GameOver));
        v(TR_MEMBER(_RateUsPanel));
        v(TR_MEMBER(gameOverScorePanel));
        v(TR_MEMBER(gameOverCountDownPanel));
        v.required(TR_MEMBER(_PauseMenu));
        v.required(TR_MEMBER(_HudMenu));
        v(TR_MEMBER(_Store));
        v(TR_MEMBER(_UpgradeStore));
        v(TR_MEMBER(_ExitPanel));
        v(TR_MEMBER(_ShowObjPanel));
        v(TR_MEMBER(notEnoughCoinsPanel));
        v(TR_MEMBER(adNotAvailablePanel));
        v.required(TR_MEMBER(player));
        v(TR_MEMBER(x2CoinsBtn));
        v(TR_MEMBER(_CheckPoint));
        v(TR_MEMBER(mainCanvas));
        v(TR_MEMBER(isGirlSelected));
        v(TR_MEMBER(girl));
        v(TR_MEMBER(princess));
        v(TR_MEMBER(playerAnimations));
        v.animation(TR_MEMBER(girlAnimtorController));
        v.animation(TR_MEMBER(princessAnimtorController));
        v.animation(TR_MEMBER(fashionGirlAnimtorController));
        v(TR_MEMBER(girlAvatar));
        v(TR_MEMBER(princessAvatar));
        v(TR_MEMBER(fashionGirlAvatar));
        v(TR_MEMBER(isFirstPlay));
        v.sprite(TR_MEMBER(_SoundOnSprite));
        v.sprite(TR_MEMBER(_SoundOffSprite));
        v(TR_MEMBER(_SoundImage));
        v(TR_MEMBER(isPlayerDead));
        v(TR_MEMBER(isGamePaused));
        v(TR_MEMBER(isGamePlay));
        v(TR_MEMBER(isSaveCheck));
        v(TR_MEMBER(shieldPrefab));
        v(TR_MEMBER(magnetBar));
        v(TR_MEMBER(MagnetWall));
        v(TR_MEMBER(PlayerInput));
        v(TR_MEMBER(turn));
        v(TR_MEMBER(isMagnetPick));
        v(TR_MEMBER(magnetOn));
        v(TR_MEMBER(countDownTimer));
        v(TR_MEMBER(coinsToRetry));
        v(TR_MEMBER(rewardNumber));
        v(TR_MEMBER(saveMeBG));
        v(TR_MEMBER(gameOverBG));
        v(TR_MEMBER(playBtnClicked));
        v(TR_MEMBER(nativeAdObjHome));
        v(TR_MEMBER(NativeADGamePlay));
        v(TR_MEMBER(_soundOn));
        v(TR_MEMBER(isOn));
        v(TR_MEMBER(allAnimators));
        v(TR_MEMBER(rateUsUrl));
        v(TR_MEMBER(moreAppsUrl));
        v(TR_MEMBER(PlayGame));
        v(TR_MEMBER(PauseGame));
        v(TR_MEMBER(ResumeGame));
        v(TR_MEMBER(Resume));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(WaitGameOver));
        v(TR_MEMBER(CountDown));
        v(TR_MEMBER(ShowMissionCloseAd));
        v(TR_MEMBER(gameOverCountDownPanelCoinRetryBtnCallBack));
        v(TR_MEMBER(gameOverCountDownPanelAdRetryBtnCallBack));
        v(TR_MEMBER(gameOverScorePanel2xBtnCallBack));
        v(TR_MEMBER(ContinousSaveFunc));
        v(TR_MEMBER(Restart));
        v(TR_MEMBER(Retry));
        v(TR_MEMBER(ReturnToMainMenu));
        v(TR_MEMBER(ColliderReset));
        v(TR_MEMBER(WaitForGameExitPanel));
        v(TR_MEMBER(ActivePlayer));
        v(TR_MEMBER(PlayBtnCallBack));
        v(TR_MEMBER(ShowRateUsPopup));
        v(TR_MEMBER(LikeUsButton));
        v(TR_MEMBER(RateUsYesBtnCallBack));
        v(TR_MEMBER(RateUsNoBtnCallBack));
        v(TR_MEMBER(MoreAppsButton));
        v(TR_MEMBER(Sound));
        v(TR_MEMBER(SettingsButtonOnPress));
        v(TR_MEMBER(SetIDleButton));
        v(TR_MEMBER(GameExit));
        v(TR_MEMBER(VideoRewardBtnCallBack));
        v(TR_MEMBER(Set_CurmodeToFree100Coins));
        v(TR_MEMBER(FreeCoinsFunc));
        v(TR_MEMBER(Coins2X_Func));
        v(TR_MEMBER(RewardUser));
        v(TR_MEMBER(ShowAdNotAvailablePanel));
        v(TR_MEMBER(DisableAdNotAvailablePanel));
        v(TR_MEMBER(ShowNativeAdsCallback));
        v(TR_MEMBER(HideNativeAd));
        v(TR_MEMBER(LeaderBoardBtnCallBack));
    }

  private:
    // Plays every fold-out button's move forward (out) or in reverse (in), in array order.
    void foldSettings(bool out);
    // Hands a store page to the device; an empty setting opens nothing and says which field is empty.
    void openStorePage(const std::string& url, const char* field);
};
