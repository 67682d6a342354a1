#include "game/shell/Consent.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "game/progress/keys.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"

TR_REGISTER(Consent)

namespace {

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

} // namespace

bool Consent::looksLikePlainText(const std::string& text) {
    for (const char* marker : {"head", "div", "element", "script"})
        if (text.find(marker) != std::string::npos) return false;
    return true;
}

void Consent::Start() {
    if (Heading) Heading->text = "Consent Required!";
    configureConsent();

    const int answer = getConsentValue();
    if (answer == 2) {
        gameObject().setActive(false);
        InitEveryThingAfterConsent(2);
        return;
    }
    // One consent question at a time, and at most one a launch: while the ads consent popup asks (not yet
    // confirmed) it goes first, and a player who confirmed it has answered this dialog's question too.
    const bool popupAsks = tr::Prefs::current().getInt(keys::ConsentConfirmed, 0) == 0;
    if (answer != 1 || popupAsks) {
        gameObject().setActive(false);
        tr::log::debug("Consent: not asked at this start");
        return;
    }
    firstRunOnly = false;
    if (tr::device().reachability() != tr::Reachability::NotReachable)
        getTextFromWeb();
    else
        showPolicy();
}

void Consent::OnApplicationQuit() {
    firstRunOnly = true;
    tr::log::debug("Consent Destroyed.");
}

void Consent::configureConsent() {
    appPackage = tr::device().applicationId();
}

int Consent::getConsentValue() {
    const int value = tr::Prefs::current().getInt(keys::ConsentValue, 0);
    tr::log::debug("Consent Value is " + std::to_string(value));
    return value;
}

void Consent::setContentValue(int status) {
    tr::Prefs::current().setInt(keys::ConsentValue, status);
    tr::log::debug("Consent Set to Status.");
}

void Consent::InitEveryThingAfterConsent(int ConsentValue) {
    tr::log::debug("InitEveryThingAfterConsent");
    if (ConsentValue == 2) {
        tr::ads().initialize(true);
        tr::log::debug("Status is True");
    } else if (ConsentValue == 1) {
        tr::ads().initialize(false);
        tr::log::debug("Status is False");
    }
    tr::ads().addListener(tr::AdEvent::InitializationSucceeded, *this, [this] { onAdsInitialized(); });
    tr::log::debug("Init with Value: " + std::to_string(ConsentValue));
}

void Consent::onAdsInitialized() {
    tr::ads().loadRewarded(4);
}

void Consent::ConsentAccepted() {
    setContentValue(2);
    gameObject().setActive(false);
    InitEveryThingAfterConsent(2);
    tr::log::debug("Consent Accepted.");
}

void Consent::ConsentDeclined() {
    setContentValue(1);
    gameObject().setActive(false);
    InitEveryThingAfterConsent(1);
    tr::log::debug("Consent Declined.");
}

void Consent::PrivacyPolicy() {
    tr::device().openUrl(privacyLink);
}

void Consent::getTextFromWeb() {
    startSequence(FetchPolicy());
}

tr::Task Consent::FetchPolicy() {
    auto fetch = std::make_shared<Fetch>();
    tr::device().fetchText(privacyTextLink, [fetch](tr::FetchResult result) {
        fetch->ok = result.ok;
        fetch->body = std::move(result.body);
        fetch->error = std::move(result.error);
        fetch->done = true;
    });
    // A frame loop rather than waitUntil: GCC 12 releases what a lambda inside a co_await expression captured
    // one time too many, which would free `fetch` while this sequence still reads it.
    while (!fetch->done)
        co_await tr::nextFrame();

    if (!fetch->ok) {
        tr::log::debug("There was");
        tr::log::info("The policy text stays built in: " + fetch->error);
    } else if (!looksLikePlainText(fetch->body)) {
        tr::log::info("The fetched policy from " + privacyTextLink + " looks like a web page; not used");
    } else if (std::all_of(fetch->body.begin(), fetch->body.end(),
                           [](unsigned char c) { return std::isspace(c) != 0; })) {
        // An empty document would blank the dialog; the text it replaces is the better one to show.
        tr::log::info("The fetched policy from " + privacyTextLink + " is empty; not used");
    } else {
        PolicyText = fetch->body;
    }
    showPolicy();
}

void Consent::showPolicy() {
    if (mText) mText->text = PolicyText;
    show(AcceptButton, true);
    show(DeclineButton, true);
    show(PrivacyPolicyButton, true);
}
