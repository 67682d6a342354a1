/*
 * Handles the consent popup in two steps: accepting only swaps controls, and nothing is stored
 * until the confirming click, which writes the flag that GDPR_InitializeOnGameStart reads at its
 * start.
 */
#include "game/shell/GDRPPopupCallbacks.h"

#include "game/progress/keys.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"

TR_REGISTER(GDRPPopupCallbacks)

namespace {

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

} // namespace

void GDRPPopupCallbacks::Start() {
    tr::Prefs& prefs = tr::Prefs::current();
    // The key test keeps a stored 1 from being reset at each start.
    if (!prefs.hasKey(keys::ConsentConfirmed)) prefs.setInt(keys::ConsentConfirmed, 0);
}

void GDRPPopupCallbacks::IAcceptedButtonClicked() {
    show(IAccetptedButton, false);
    show(IAcceptedDoneButton, true);
    show(OkButton, false);
    show(AfterOkButton, true);
}

void GDRPPopupCallbacks::AfterOkButtonClicked() {
    gameObject().setActive(false);
    // This 1 also lets Consent ask, at a later start, a player who declined there.
    tr::Prefs::current().setInt(keys::ConsentConfirmed, 1);
    tr::ads().initialize(true);
    tr::ads().loadRewarded(4);
    tr::log::debug("Consent confirmed; rewarded video load requested for placement 4");
}

void GDRPPopupCallbacks::OnPrivacyButtonClicked() {
    tr::device().openUrl(URL_PrivacyPolicy);
}
