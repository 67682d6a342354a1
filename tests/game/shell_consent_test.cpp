// The consent components: the game scene's popup buttons, its start check and settings path, and the
// stand-alone dialog with its stored answer and its policy text fetched from a loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/Consent.h"
#include "game/shell/GDPR_InitializeOnGameStart.h"
#include "game/shell/GDRPPopupCallbacks.h"
#include "shell_fixture.h"
#include "tests/support/loopback_server.h"

namespace {

using Calls = std::vector<std::string>;

using tilt_test::LoopbackServer;

// Checks how the stored "GDRPEnable" and "ConsentValue" decide which consent question appears and
// what the ads SDK is told. The popup tests pair GDRPPopupCallbacks with the start check, and the
// dialog tests build a Consent component whose text may come from a local server. Stored answers
// have to be set before the components start, because the start reads them. A new launch is played
// by freshWorld(), which keeps the prefs, and fetches are awaited by running frames until the
// controls appear.
class ShellConsentTest : public ShellFixture {
  protected:
    // The device settings are global and would leak into later tests. Restoring them here works
    // even when an ASSERT ends a test early.
    void TearDown() override {
        tr::device().setReachability(tr::Reachability::ViaLocalArea);
        tr::device().setTotalTimeout(10.0);
        ShellFixture::TearDown();
    }

    // Holds plain pointers into the current world, so a Popup must not be used after freshWorld().
    struct Popup {
        tr::GameObject* root;
        tr::GameObject *accept, *acceptDone, *ok, *afterOk;
    };
    // The game scene's consent popup in its first look.
    Popup popup(bool shown) {
        Popup p{object("GDPRPopup", nullptr, shown), nullptr, nullptr, nullptr, nullptr};
        p.accept = object("IAccept", p.root);
        p.acceptDone = object("IAcceptDone", p.root, false);
        p.ok = object("Ok", p.root);
        p.afterOk = object("AfterOk", p.root, false);
        return p;
    }
    static bool firstLook(const Popup& p) {
        return p.accept->activeSelf() && !p.acceptDone->activeSelf() && p.ok->activeSelf() &&
               !p.afterOk->activeSelf();
    }
    // The exact opposite of firstLook() on all four controls, so a half-switched popup matches
    // neither.
    static bool acceptedLook(const Popup& p) {
        return !p.accept->activeSelf() && p.acceptDone->activeSelf() && !p.ok->activeSelf() &&
               p.afterOk->activeSelf();
    }

    struct Dialog {
        Consent* consent;
        tr::Text *text, *heading;
        tr::GameObject *accept, *decline, *privacy;
        // All three controls must be visible. Tests wait on this as the sign that the text is
        // ready, because the dialog shows its controls together with the text.
        bool controlsShown() const {
            return accept->activeSelf() && decline->activeSelf() && privacy->activeSelf();
        }
    };
    // The stand-alone dialog with its controls hidden, as the scene leaves them until the text is ready.
    Dialog dialog(const std::string& textLink) {
        // Built hidden so that the links and controls are wired before the component starts;
        // activating the root is therefore the last step.
        tr::GameObject* root = object("ConsentDialog", nullptr, false);
        Dialog d{root->add<Consent>(),
                 object("Text", root)->add<tr::Text>(),
                 object("Heading", root)->add<tr::Text>(),
                 object("Accept", root, false),
                 object("Decline", root, false),
                 object("Privacy", root, false)};
        // A marker that differs from both the built-in and the fetched texts, so a test can tell
        // that the dialog left its text alone.
        d.text->text = "scene text";
        d.consent->privacyTextLink = textLink;
        d.consent->privacyLink = "https://tiltrun.example/privacy";
        d.consent->AcceptButton = d.accept;
        d.consent->DeclineButton = d.decline;
        d.consent->PrivacyPolicyButton = d.privacy;
        d.consent->mText = d.text;
        d.consent->Heading = d.heading;
        root->setActive(true);
        return d;
    }
    // A player who confirmed the ads consent popup and declined this dialog at an earlier launch: the one
    // the dialog asks at start.
    void declinedBefore() {
        // "GDRPEnable" 1 means the popup was confirmed; "ConsentValue" 1 means declined and 2
        // accepted. Call this before dialog().
        prefs->setInt("GDRPEnable", 1);
        prefs->setInt("ConsentValue", 1);
    }
    // Compared for exact equality with the text on screen, so a change to the dialog's built-in
    // wording has to be repeated here.
    static std::string builtInPolicy() {
        return "To make this game more fun to you we track how to play it. For example we track when you "
               "complete or Fail a specific level /tWe also want to show you some personalized "
               "Advertisements "
               "but we need yout consent for it. Please make a choice.";
    }
};

TEST_F(ShellConsentTest, FreshInstallPopupStoresZeroAndConfirmsOnceAcceptedAndOk) {
    Popup p = popup(true);
    auto* callbacks = p.root->add<GDRPPopupCallbacks>();
    callbacks->IAccetptedButton = p.accept;
    callbacks->IAcceptedDoneButton = p.acceptDone;
    callbacks->OkButton = p.ok;
    callbacks->AfterOkButton = p.afterOk;
    auto* check = object("Consent check")->add<GDPR_InitializeOnGameStart>();
    check->GDPRPopup = p.root;
    frames(3);
    EXPECT_TRUE(prefs->hasKey("GDRPEnable"));
    // The default of -1 tells a missing key from a stored 0: starting up writes 0, which still
    // counts as not confirmed.
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 0);
    EXPECT_TRUE(p.root->activeSelf());
    EXPECT_TRUE(adsCalls().empty()) << "the SDK was initialised before consent";

    // Accepting changes the look of the popup but stores nothing; the confirmation is saved by the
    // second button.
    callbacks->IAcceptedButtonClicked();
    EXPECT_TRUE(acceptedLook(p));
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 0);
    tr::LogCapture log;
    callbacks->AfterOkButtonClicked();
    EXPECT_FALSE(p.root->activeSelf());
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 1);
    // Both calls are made inside the click, since no frame runs between it and this check.
    EXPECT_EQ(adsCalls(), (Calls{"init true", "loadRewarded 4"}));
    EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, "placement 4"));
}

TEST_F(ShellConsentTest, PopupKeepsAStoredConfirmation) {
    // Stored before the component is added: its start may fill in a missing value but must not put
    // 0 over a confirmation.
    prefs->setInt("GDRPEnable", 1);
    object("Popup")->add<GDRPPopupCallbacks>();
    frames(2);
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 1);
}

TEST_F(ShellConsentTest, GameStartCheckFollowsTheStoredFlag) {
    struct Case {
        int stored; // -1: missing
        bool popupShown;
        Calls calls;
    };
    const Case cases[] = {
        {-1, true, {}},
        {0, true, {}},
        {1, false, {"init true", "loadRewarded 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("GDRPEnable " + std::to_string(c.stored));
        // The prefs outlive the world, so each row also clears the SDK record and the key by hand.
        freshWorld();
        tr::ads().clearCalls();
        prefs->deleteKey("GDRPEnable");
        if (c.stored >= 0) prefs->setInt("GDRPEnable", c.stored);
        // The popup begins in the opposite state, so the check has to act in each row: with 1
        // stored it starts shown and must be hidden.
        Popup p = popup(!c.popupShown);
        auto* check = object("Consent check")->add<GDPR_InitializeOnGameStart>();
        check->GDPRPopup = p.root;
        frames(2);
        EXPECT_EQ(p.root->activeSelf(), c.popupShown);
        EXPECT_EQ(adsCalls(), c.calls);
        EXPECT_EQ(GDPR_InitializeOnGameStart::Instance(), check);
    }
}

TEST_F(ShellConsentTest, WithdrawReopensThePopupButKeepsTheStoredConfirmation) {
    prefs->setInt("GDRPEnable", 1);
    Popup p = popup(false);
    tr::GameObject* settings = object("Settings", nullptr, false);
    auto* check = object("Consent check")->add<GDPR_InitializeOnGameStart>();
    check->GDPRPopup = p.root;
    check->GDRPSettingPopup = settings;
    check->IAccetptedButton = p.accept;
    check->IAcceptedDone = p.acceptDone;
    check->OkButton = p.ok;
    check->AfterOkButton = p.afterOk;
    auto* callbacks = p.root->add<GDRPPopupCallbacks>();
    callbacks->IAccetptedButton = p.accept;
    callbacks->IAcceptedDoneButton = p.acceptDone;
    callbacks->OkButton = p.ok;
    callbacks->AfterOkButton = p.afterOk;
    frames(2);

    check->OnGDRPClicked();
    EXPECT_TRUE(settings->activeSelf());
    // Answering no closes the settings panel and leaves the popup hidden.
    check->OnGDRPSettingsNoClicked();
    EXPECT_FALSE(settings->activeSelf());
    EXPECT_FALSE(p.root->activeSelf());

    // A popup left in its accepted look comes back in its first look.
    callbacks->IAcceptedButtonClicked();
    // Drops the calls made at start, so the list below holds what the withdrawal caused.
    tr::ads().clearCalls();
    check->OnGDRPClicked();
    check->OnGDRPSettingsYesClicked();
    EXPECT_FALSE(settings->activeSelf());
    EXPECT_TRUE(p.root->activeSelf());
    EXPECT_TRUE(firstLook(p));
    // Withdrawing re-initialises the SDK without consent for this session and leaves the stored 1
    // alone, which is why the next launch below starts with consent again.
    EXPECT_EQ(adsCalls(), (Calls{"init false"}));
    EXPECT_EQ(prefs->getInt("GDRPEnable", -1), 1) << "withdrawing stored over the confirmation";

    // Closing the application now: the next launch still finds the confirmation.
    world->quit();
    freshWorld();
    // The SDK forgets its state as it would in a new process, while the stored flag stays.
    tr::ads().reset();
    tr::ads().clearCalls();
    Popup again = popup(true);
    object("Consent check")->add<GDPR_InitializeOnGameStart>()->GDPRPopup = again.root;
    frames(2);
    EXPECT_FALSE(again.root->activeSelf());
    EXPECT_EQ(adsCalls(), (Calls{"init true", "loadRewarded 4"}));
}

TEST_F(ShellConsentTest, DialogAnswersAreStoredAndDecideTheNextStart) {
    // Without a connection the dialog fills in its built-in text at once, so a few frames are
    // enough and no fetch has to be awaited.
    tr::device().setReachability(tr::Reachability::NotReachable);
    declinedBefore();
    Dialog d = dialog("");
    frames(2);
    EXPECT_EQ(d.heading->text, "Consent Required!");
    EXPECT_EQ(d.consent->appPackage, tr::device().applicationId());
    EXPECT_EQ(d.text->text, builtInPolicy()) << "no internet: the built-in text at once";
    EXPECT_TRUE(d.controlsShown());
    // Cleared by the dialog having asked. It is static, so freshWorld() does not bring it back.
    EXPECT_FALSE(Consent::firstRunOnly);

    tr::LogCapture log;
    d.consent->ConsentDeclined();
    EXPECT_EQ(prefs->getInt("ConsentValue", -1), 1);
    EXPECT_FALSE(d.consent->gameObject().activeSelf());
    // Declining still initialises the SDK, but without consent and with no rewarded ad loaded.
    EXPECT_EQ(adsCalls(), (Calls{"init false"}));
    for (const char* line : {"Consent Set to Status.", "InitEveryThingAfterConsent", "Status is False",
                             "Init with Value: 1", "Consent Declined."})
        EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, line)) << line;

    // A declined player is asked again, even with firstRunOnly already cleared.
    freshWorld();
    Dialog again = dialog("");
    frames(2);
    EXPECT_TRUE(again.consent->gameObject().activeSelf());
    EXPECT_EQ(again.text->text, builtInPolicy());
    EXPECT_TRUE(again.controlsShown());

    tr::ads().clearCalls();
    again.consent->ConsentAccepted();
    EXPECT_EQ(prefs->getInt("ConsentValue", -1), 2);
    // Just the initialisation happens in the click itself. The rewarded ad is loaded when the
    // success event arrives in a later frame, unlike the popup path, where both calls come at
    // once.
    EXPECT_EQ(adsCalls(), (Calls{"init true"}));
    frames(2); // the SDK's initialisation-succeeded event reaches onAdsInitialized
    EXPECT_EQ(adsCalls(), (Calls{"init true", "loadRewarded 4"}));

    // An accepted player never sees the dialog again; the SDK is initialised with consent.
    freshWorld();
    tr::ads().reset();
    tr::ads().clearCalls();
    Dialog accepted = dialog("");
    frames(2);
    EXPECT_FALSE(accepted.consent->gameObject().activeSelf());
    EXPECT_EQ(adsCalls(), (Calls{"init true", "loadRewarded 4"}));
}

TEST_F(ShellConsentTest, StartAsksOnlyADeclinedPlayerOnceTheAdsPopupIsConfirmed) {
    LoopbackServer server(LoopbackServer::Routes{{"/plain", "Fetched."}});
    struct Case {
        int confirmed; // "GDRPEnable"; -1: missing
        int answer;    // "ConsentValue"; -1: missing
        bool asks;
        Calls calls;
    };
    // The dialog asks in one combination, confirmed 1 with answer 1. Answer 2 initialises the SDK
    // with consent whatever the popup flag says: {0, 2} and {1, 2} give the same calls.
    const Case cases[] = {
        {-1, -1, false, {}},                            // a fresh install: the ads popup asks first
        {0, 1, false, {}},                              // the popup is asking: one question at a time
        {0, 2, false, {"init true", "loadRewarded 4"}}, // accepted: never asked
        {1, -1, false, {}},                             // confirmed the popup: answered the same question
        {1, 0, false, {}},
        {1, 1, true, {}}, // declined before: asked again
        {1, 2, false, {"init true", "loadRewarded 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("GDRPEnable " + std::to_string(c.confirmed) + ", ConsentValue " +
                     std::to_string(c.answer));
        freshWorld();
        tr::ads().reset();
        tr::ads().clearCalls();
        // A static flag that an asking dialog clears; without this, a row would depend on the ones
        // before it.
        Consent::firstRunOnly = true;
        prefs->deleteKey("GDRPEnable");
        prefs->deleteKey("ConsentValue");
        if (c.confirmed >= 0) prefs->setInt("GDRPEnable", c.confirmed);
        if (c.answer >= 0) prefs->setInt("ConsentValue", c.answer);
        // One server serves all rows and its count keeps growing, so a row compares against its
        // own starting value.
        const size_t requestsBefore = server.requestCount();
        Dialog d = dialog(server.url("/plain"));
        frames(2);
        EXPECT_EQ(d.consent->gameObject().activeSelf(), c.asks);
        if (c.asks) {
            ASSERT_TRUE(frameUntilFetched([&] { return d.controlsShown(); })) << "the fetch never finished";
            EXPECT_EQ(d.text->text, "Fetched.");
        } else {
            // Extra frames give a wrongly started fetch time to reach the server or change the
            // text.
            frames(20);
            EXPECT_EQ(d.text->text, "scene text") << "a dialog that does not ask filled its text";
            EXPECT_EQ(server.requestCount(), requestsBefore) << "a dialog that does not ask fetched its text";
        }
        // In the row that asks, the list is empty as well: the SDK is left alone until the player
        // answers.
        EXPECT_EQ(adsCalls(), c.calls);
    }

    tr::LogCapture log;
    world->quit();
    // The flag has to be true again after quitting, ready for the next run in the same process.
    EXPECT_TRUE(Consent::firstRunOnly) << "quitting re-arms the first-run flag";
    EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, "Consent Destroyed."));
}

TEST_F(ShellConsentTest, FetchedPolicyIsUsedOnlyWhenItIsPlainText) {
    const std::string plain = "We keep your scores on this phone.\nAds may use an advertising id.";
    LoopbackServer server(LoopbackServer::Routes{
        {"/plain", plain},
        {"/element", "Every element of your data stays here."},
        {"/page", "<html><head><title>Policy</title></head><body>Policy</body></html>"},
        {"/div", "<div>Policy</div>"},
        {"/script", "<script>alert(1)</script>"},
        {"/empty", ""},
    });
    tr::device().setTotalTimeout(1.0); // the stalled transfer gives up after a second
    struct Case {
        const char* name;
        std::string link;
        bool used;
        const char* logged; // a debug line of the failure path, when there is one
    };
    // Failures come in two kinds. A document that arrives but is unusable is replaced without a
    // message, while a transfer that fails also logs a "There was" line. The "/element" text is
    // ordinary prose and is still rejected, because it contains the word "element".
    const Case cases[] = {
        {"plain text", server.url("/plain"), true, nullptr},
        {"contains element", server.url("/element"), false, nullptr},
        {"a web page", server.url("/page"), false, nullptr},
        {"a div", server.url("/div"), false, nullptr},
        {"a script", server.url("/script"), false, nullptr},
        {"an empty document", server.url("/empty"), false, nullptr},
        {"404", server.url("/missing"), false, "There was"},
        {"a stall", server.url("/stall"), false, "There was"},
        {"not http", "file:///etc/passwd", false, "There was"},
        {"no address", "", false, "There was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        declinedBefore();
        tr::LogCapture log;
        Dialog d = dialog(c.link);
        frame();
        // After one frame the controls are still hidden, even for the empty link, so the player
        // can't answer before there is a text to read.
        EXPECT_FALSE(d.controlsShown()) << "the controls came before the text";
        ASSERT_TRUE(frameUntilFetched([&] { return d.controlsShown(); })) << "the fetch never finished";
        const std::string expected = c.used ? plain : builtInPolicy();
        EXPECT_EQ(d.text->text, expected);
        // The dialog keeps the chosen text in PolicyText too, and the two must agree.
        EXPECT_EQ(d.consent->PolicyText, expected);
        if (c.logged) {
            EXPECT_TRUE(hasLine(log, tr::LogLevel::Debug, c.logged));
        } else {
            EXPECT_FALSE(hasLine(log, tr::LogLevel::Debug, "There was"));
        }
    }
}

TEST_F(ShellConsentTest, FetchedTextReplacesTheEarlierOneOnlyWhenUsable) {
    LoopbackServer server(LoopbackServer::Routes{{"/one", "First policy."}, {"/page", "<head></head>"}});
    declinedBefore();
    Dialog d = dialog(server.url("/one"));
    ASSERT_TRUE(frameUntilFetched([&] { return d.controlsShown(); }));
    EXPECT_EQ(d.text->text, "First policy.");

    // The same dialog refetching a web page keeps the text it fetched before, not the built-in one.
    d.consent->privacyTextLink = server.url("/page");
    // Hiding one control makes controlsShown() false again. Otherwise the wait below would succeed
    // at once, before the second fetch had finished.
    d.accept->setActive(false);
    d.consent->getTextFromWeb();
    ASSERT_TRUE(frameUntilFetched([&] { return d.controlsShown(); }));
    EXPECT_EQ(d.text->text, "First policy.");
    // Two requests prove that the page was really fetched and rejected, not that the refetch was
    // skipped.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ShellConsentTest, NoInternetMakesNoRequest) {
    LoopbackServer server(LoopbackServer::Routes{{"/plain", "Fetched."}});
    // Set before the dialog starts, because reachability decides between fetching and the built-in
    // text. The link itself works, so the missing connection is the reason no request is made.
    tr::device().setReachability(tr::Reachability::NotReachable);
    declinedBefore();
    Dialog d = dialog(server.url("/plain"));
    frames(20);
    EXPECT_EQ(d.text->text, builtInPolicy());
    EXPECT_TRUE(d.controlsShown());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ShellConsentTest, PrivacyControlsOpenTheirConfiguredAddresses) {
    std::vector<std::string> opened;
    // The recorder writes to a local vector by reference, so it is removed below before the vector
    // goes away; TearDown does not clear it.
    tr::device().setUrlRecorder([&](const std::string& url) { opened.push_back(url); });
    tr::device().setReachability(tr::Reachability::NotReachable);
    Dialog d = dialog("");
    auto* callbacks = object("Popup")->add<GDRPPopupCallbacks>();
    callbacks->URL_PrivacyPolicy = "https://tiltrun.example/consent";
    frames(2);
    // No answer is stored, so this dialog does not ask; the handlers are called directly and need
    // no visible button.
    d.consent->PrivacyPolicy();
    callbacks->OnPrivacyButtonClicked();
    tr::device().setUrlRecorder({});
    EXPECT_EQ(opened, (Calls{"https://tiltrun.example/privacy", "https://tiltrun.example/consent"}));
}

// A plain TEST without the fixture: looksLikePlainText() is static and needs neither world nor
// prefs.
TEST(ShellConsentMarkers, PageMarkersAreMatchedCaseSensitivelyAnywhere) {
    struct Case {
        const char* text;
        bool plain;
    };
    // The markers seen here are "head", "div", "element" and "script", found anywhere in lower
    // case: "individual" fails on "div" and "postscript" on "script", while the upper-case row
    // passes. Empty text passes too, so the dialog's rejection of an empty document does not come
    // from this function.
    const Case cases[] = {
        {"Plain words only.", true},  {"", true},
        {"ahead of time", false}, // "head" inside a word still counts
        {"movement elements", false}, {"HEAD DIV ELEMENT SCRIPT", true},
        {"individual", false},        {"postscript", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Consent::looksLikePlainText(c.text), c.plain) << c.text;
}

} // namespace
