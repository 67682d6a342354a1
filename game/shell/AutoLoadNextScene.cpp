/*
 * Leads from the consent check to the next scene. Start either goes straight on or leaves the
 * popup open until OnOkButtonClicked; both ways initialise ads and then call LoadNextScene. That
 * checks the slider and starts Loading, which advances the bar once per frame, triggers the ads on
 * the way and requests the scene.
 */
#include "game/shell/AutoLoadNextScene.h"

#include <cmath>

#include "game/ads/OTAdsManager.h"
#include "game/progress/keys.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

TR_REGISTER(AutoLoadNextScene)

namespace {

// Skips an empty reference, so a scene may leave out some popup parts.
void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

} // namespace

void AutoLoadNextScene::Start() {
    if (tr::Prefs::current().getInt(keys::ConsentConfirmed, 0) != 0) {
        show(GDPR_PopUp, false);
        tr::ads().initialize(true);
        LoadNextScene();
        return;
    }
    show(GDPR_PopUp, true);
    tr::log::debug("GDPR popup shown; waiting for the player's consent");
}

void AutoLoadNextScene::OnDisable() {
    tr::log::debug("AutoLoadNextScene hidden: ads SDK banner hide skipped");
}

// Only swaps what the popup shows; consent is not stored until OnOkButtonClicked.
void AutoLoadNextScene::AcceptedButtonClicked() {
    show(AcceptButton, false);
    show(AfterAccept, true);
    show(OkButton, false);
    show(AfterOk, true);
}

void AutoLoadNextScene::OnOkButtonClicked() {
    show(GDPR_PopUp, false);
    // Without this entry the popup would return at the next start.
    tr::Prefs::current().setInt(keys::ConsentConfirmed, 1);
    tr::ads().initialize(true);
    LoadNextScene();
}

void AutoLoadNextScene::OnPrivacyButtonClicked() {
    tr::device().openUrl(URL_PrivacyPolicy);
}

void AutoLoadNextScene::ShowBannerAds() {
    if (OTAdsManager::Instance) OTAdsManager::Instance->ShowBigBanner(0);
    // Requested even when there is no OTAdsManager to show the banner.
    tr::ads().loadRewarded(11);
}

void AutoLoadNextScene::LoadNextScene() {
    if (!loaderSlider) {
        tr::log::warning("AutoLoadNextScene on '" + gameObject().name() +
                         "' has no loaderSlider; the next scene is not loaded");
        return;
    }
    if (loaderSlider->maxValue != 100.0f)
        tr::log::warning("AutoLoadNextScene on '" + gameObject().name() +
                         "': the loader slider's range ends at " + std::to_string(loaderSlider->maxValue) +
                         ", not 100; the next scene loads only when the bar reaches exactly 100");
    startSequence(Loading());
}

tr::Task AutoLoadNextScene::Loading() {
    while (loaderSlider) {
        if (loaderSlider->value > 100.0f) co_return;
        // At speed 10 a frame of 0.02 seconds adds 0.2, so a bar from 0 to 100 takes about 10
        // seconds.
        loaderSlider->value += speedToLoad * world().time.deltaTime;
        if (ProgressText)
            ProgressText->text = std::to_string(static_cast<int>(std::ceil(loaderSlider->value))) + " %";
        co_await tr::nextFrame();
        // The slider may have been destroyed during the wait, so it is tested again before it is
        // read.
        if (!loaderSlider) break;

        const float value = loaderSlider->value;
        // The flag keeps later frames, all above 50 too, from asking for the banner again.
        if (!isBannerShowed && value > 50.0f) {
            isBannerShowed = true;
            ShowBannerAds();
        }
        // Equality is reachable because the slider clamps: 99.9 plus 0.2 becomes 100 when the
        // range ends there.
        if (value == 100.0f) {
            tr::log::debug("Loading Game Play Scene");
            if (OTAdsManager::Instance) OTAdsManager::Instance->ShowIntertititalAds(2);
            tr::log::debug("Loading Game Play Scene and sceneName = " + sceneName);
            world().loadSceneAsync(sceneName);
            co_return;
        }
    }
    // Reached only when the slider reference is empty; the other ways out return inside the loop.
    tr::log::warning("AutoLoadNextScene on '" + gameObject().name() +
                     "': the loader slider is gone; the next scene is not loaded");
}
