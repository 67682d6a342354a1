/*
 * Decides at the first frame whether the consent popup has to ask, or whether the ads SDK can
 * start with consent and request a rewarded video. The click handlers then move between the
 * settings popup and the consent popup. The stored flag is read here but never written.
 */
#include "game/shell/GDPR_InitializeOnGameStart.h"

#include "game/progress/keys.h"
#include "platform/services/ads.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

TR_REGISTER(GDPR_InitializeOnGameStart)

namespace {

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

} // namespace

GDPR_InitializeOnGameStart* GDPR_InitializeOnGameStart::Instance() {
    if (!instance) {
        if (tr::World* world = tr::World::currentOrNull())
            instance = world->findObjectOfType<GDPR_InitializeOnGameStart>();
    }
    return instance.get();
}

void GDPR_InitializeOnGameStart::Start() {
    // A missing key reads as 0, so a fresh install and an unconfirmed popup take the same path.
    if (tr::Prefs::current().getInt(keys::ConsentConfirmed, 0) == 0) {
        show(GDPRPopup, true);
        return;
    }
    show(GDPRPopup, false);
    tr::ads().initialize(true);
    tr::ads().loadRewarded(4);
    tr::log::debug("GDPR_InitializeOnGameStart: ads SDK initialised with consent");
}

void GDPR_InitializeOnGameStart::OnGDRPClicked() {
    show(GDRPSettingPopup, true);
}

void GDPR_InitializeOnGameStart::OnGDRPSettingsYesClicked() {
    show(GDRPSettingPopup, false);
    show(GDPRPopup, true);
    // Undoes the button swap of an earlier accept click; otherwise the popup would reopen in its
    // accepted look.
    show(IAccetptedButton, true);
    show(IAcceptedDone, false);
    show(OkButton, true);
    show(AfterOkButton, false);
    tr::ads().initialize(false);
}

void GDPR_InitializeOnGameStart::OnGDRPSettingsNoClicked() {
    show(GDRPSettingPopup, false);
}
