#pragma once
// A stand-alone consent dialog with its own stored answer, "ConsentValue" (0 not answered, 1 declined,
// 2 accepted), and a policy text that may be replaced by a plain-text document fetched from
// `privacyTextLink`. A declined player is asked again at every start; an accepted one never sees the dialog
// again and the ads SDK is initialised with consent at each start.
//
// The game asks one consent question at a time and at most one a launch. So at start the dialog asks only a
// player who declined it before, and only once the ads consent popup ("GDRPEnable") is confirmed: while that
// popup asks, it goes first, and a player who has not answered this dialog (0) has confirmed that popup,
// which covers the same question. Otherwise the dialog hides itself before its first frame, leaving its text
// and controls as the scene set them, for the privacy settings to show it again. The policy text is filled
// (and fetched) only when the dialog asks at start.
//
// The fetch goes through tr::device().fetchText (http and https only, with its connect and total timeouts and
// its size cap) and never blocks a frame. A failed fetch, or a document that looks like a web page (it holds
// "head", "div", "element" or "script", compared case-sensitively), leaves the built-in or earlier text; so
// does an empty (or blank) document, which would otherwise leave the dialog without a policy. What was
// fetched is only ever put into `mText` as text. Both addresses are scene settings.
#include <memory>
#include <string>

#include "platform/core/reflect.h"
#include "platform/core/sequence.h"
#include "platform/services/ui.h"

class Consent : public tr::Component {
    TR_COMPONENT(Consent)

    std::string appPackage; // the application identifier, set at start; nothing reads it
    bool enableRemoteValues = false;
    std::string privacyLink;     // the privacy-policy page, opened by PrivacyPolicy
    std::string privacyTextLink; // the plain-text policy document
    // True when the application starts and again when it quits; cleared once the dialog has filled its text.
    // The start check does not read it: the text is filled for a declined player only.
    static inline bool firstRunOnly = true;
    tr::Ref<tr::GameObject> AcceptButton;
    tr::Ref<tr::GameObject> DeclineButton;
    tr::Ref<tr::GameObject> PrivacyPolicyButton;
    std::string PolicyText =
        "To make this game more fun to you we track how to play it. For example we track when you complete "
        "or "
        "Fail a specific level /tWe also want to show you some personalized Advertisements but we need yout "
        "consent for it. Please make a choice.";
    tr::Ref<tr::Text> mText;
    tr::Ref<tr::Text> Heading;

    void Start() override;
    void OnApplicationQuit() override;

    void ConsentAccepted();
    void ConsentDeclined();
    void PrivacyPolicy();
    int getConsentValue();
    void setContentValue(int status);
    void InitEveryThingAfterConsent(int ConsentValue);
    // Starts the policy fetch (a timed sequence on this component).
    void getTextFromWeb();
    void configureConsent();
    // Handler of the SDK's initialisation-succeeded event.
    void onAdsInitialized();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(appPackage));
        v(TR_MEMBER(enableRemoteValues));
        v(TR_MEMBER(privacyLink));
        v(TR_MEMBER(privacyTextLink));
        v(TR_MEMBER(firstRunOnly));
        v(TR_MEMBER(AcceptButton));
        v(TR_MEMBER(DeclineButton));
        v(TR_MEMBER(PrivacyPolicyButton));
        v(TR_MEMBER(PolicyText));
        v(TR_MEMBER(mText));
        v(TR_MEMBER(Heading));
        v(TR_MEMBER(ConsentAccepted));
        v(TR_MEMBER(ConsentDeclined));
        v(TR_MEMBER(PrivacyPolicy));
        v(TR_MEMBER(getConsentValue));
        v(TR_MEMBER(setContentValue));
        v(TR_MEMBER(InitEveryThingAfterConsent));
        v(TR_MEMBER(getTextFromWeb));
        v(TR_MEMBER(configureConsent));
        v(TR_MEMBER(onAdsInitialized));
    }

    // True when a fetched document may stand as the policy: it holds none of the page markers above.
    static bool looksLikePlainText(const std::string& text);

  private:
    struct Fetch {
        bool done = false;
        bool ok = false;
        std::string body;
        std::string error;
    };
    // The fetch's result arrives through a shared record, so a callback that outlives this component (the
    // device delivers it on a later frame) never touches it.
    tr::Task FetchPolicy();
    void showPolicy();
};
