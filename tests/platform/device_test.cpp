/*
 * Exercises opening addresses, fetching text, screen capture and settings on Device objects,
 * judging them by return values, captured log lines and callbacks. The opener is replaced by a
 * helper program that writes its arguments to a file named in the environment, and documents come
 * from a server on loopback. Fetch results and opener exits are picked up in update(), so tests
 * start the work first and then pump until a condition holds. The object behind device() outlives
 * each test, so the fixture puts its settings and hooks back afterwards, and its list of opened
 * addresses is compared by growth, not by total. Shutdown and destruction are tried on local
 * devices whose servers stay silent.
 */
#include "platform/services/device.h"

#include "platform/core/log.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: only a hung fetch or opener ever gets near it.
constexpr auto patience = 60s;

// Pumps the device as the main loop would, until `done` holds or patience runs out.
template <class Done> bool pumpUntil(Device& d, Done done) {
    // The steady clock keeps the deadline right even when the system time is set during a run.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        // The deadline is looked at only after `done` has said no, so a condition that already
        // holds returns true without a single update(), and one that becomes true in the last
        // round still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        d.update();
        // The pause leaves the processor to the fetch workers and child processes that the loop is
        // waiting for.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// An explicit path in the environment wins. Otherwise the helper is looked for in the folder of
// the running test binary, found through /proc, so the working directory of the test run does not
// matter.
fs::path recordOpenerPath() {
    // A variable that is set but empty counts as unset; it would otherwise give an empty path.
    if (const char* env = std::getenv("TILT_RECORD_OPENER"); env && *env) return env;
    return fs::read_symlink("/proc/self/exe").parent_path() / "record_opener";
}

using tilt_test::LoopbackServer;

// Replies of /typed/N: documents that are text, and ones that only pretend to be.
const std::vector<LoopbackServer::Typed>& typedBodies() {
    // The position in this list is the N of /typed/N, and AFetchedDocumentMustBePlainText pairs
    // its expectations by the same index, so an entry added here needs one there at the same
    // place. Bodies with zero bytes carry an explicit length, because a plain literal would end at
    // the first zero. The byte-order mark is a literal of its own since the "a" after it would be
    // read as another digit of the hex escape.
    static const std::vector<LoopbackServer::Typed> bodies = {
        {"text/plain; charset=utf-8", "Privacy\n\tWe keep nothing. \xc3\x89t\xc3\xa9 \xe2\x9c\x93\n"},
        {"", "no content type at all\n"},
        {"TEXT/PLAIN; Charset=\"UTF-8\"", "upper case\n"},
        {"text/plain; charset=us-ascii", "ascii\n"},
        {"text/plain", "windows line ends\r\nsecond line\r\n"},
        {"text/plain", "\xef\xbb\xbf"
                       "a byte-order mark first\n"},
        {"text/html; charset=utf-8", "<html><body>policy</body></html>"},
        {"application/octet-stream", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03UUU", 13)},
        {"text/plain; charset=iso-8859-1", "caf\xe9\n"},
        {"text/plain", std::string("a NUL \0 inside\n", 16)},
        {"text/plain", "an escape \x1b[2J inside\n"},
        {"text/plain", "a lone \r inside\n"},
        {"", "not UTF-8 \xff\xfe\n"},
        {"", "cut short \xe2\x82"},
    };
    return bodies;
}

// Shares the one device() between tests. SetUp prepares the record file and the environment the
// opener inherits; TearDown undoes whatever a test may have changed, so tests can run in any
// order.
class DeviceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A proxy from the environment must not stand between the fetches and the loopback server.
        setenv("NO_PROXY", "127.0.0.1", 1);
        // Both spellings are set because programs differ in which one they read.
        setenv("no_proxy", "127.0.0.1", 1);
    }

    void SetUp() override {
        // The process ID keeps test processes that run at the same time from reading each other's
        // record.
        recordFile_ = fs::path(testing::TempDir()) / ("tilt_opener_record_" + std::to_string(getpid()));
        // Several tests take the absence of this file as proof that no opener ran, so a leftover
        // from an earlier run has to go first.
        fs::remove(recordFile_);
        // A child process gets its environment when it starts, so this has to be in place before
        // the first openUrl().
        setenv("TILT_RECORD_FILE", recordFile_.c_str(), 1);
        // MissingOrFailingOpenerIsReported sets this one; left in place it would make the openers
        // of later tests fail too.
        unsetenv("TILT_RECORD_EXIT");
        savedOpener_ = device().opener();
    }

    void TearDown() override {
        Device& d = device();
        // Openers still running are waited for before the record file is removed below; one that
        // finished late could write the file again and mislead the next test.
        pumpUntil(d, [&] { return d.runningOpeners() == 0; });
        d.setOpener(savedOpener_);
        // Recorders and hooks set by the tests capture local variables by reference. Those are
        // gone once the test body has returned, so the shared device must not keep the functions.
        d.setUrlRecorder({});
        d.setCaptureHook({});
        // These three values equal the defaults that InvalidSettingsAreRefusedAndTheOldValueKept
        // expects of a new Device: 5 and 10 seconds and 262144 bytes. A changed default has to be
        // changed here as well.
        d.setConnectTimeout(5);
        d.setTotalTimeout(10);
        d.setMaxBodyBytes(256 * 1024);
        fs::remove(recordFile_);
    }

    // Points the device at the recording stand-in; false (with a failure) when it was not built.
    bool useRecordOpener() {
        // ADD_FAILURE marks the test as failed but does not leave it, so the result is returned
        // for the caller to assert on. Without that the test would go on with the real opener.
        const auto program = recordOpenerPath();
        if (!fs::exists(program)) {
            ADD_FAILURE() << "the record_opener helper is missing at " << program
                          << "; build it or point TILT_RECORD_OPENER at it";
            return false;
        }
        device().setOpener(program.string());
        return true;
    }

    // The arguments the stand-in received, in order.
    std::vector<std::string> recordedArguments() const {
        // A missing file reads as no bytes and gives an empty list, which then fails the caller's
        // comparison instead of stopping here.
        std::ifstream in(recordFile_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        size_t start = 0;
        // Each argument ends with a NUL, so spaces, quotes and line breaks inside one survive, and
        // an empty argument is kept as an empty string. For the five bytes "op\0x\0" the NULs are
        // found at 2 and 4, giving "op" and "x", and `start` ends at 5, the size.
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        // Bytes after the last NUL would leave `start` short of the end, which shows a record that
        // was cut off while being written.
        EXPECT_EQ(start, bytes.size()) << "the record ends without its NUL terminator";
        return arguments;
    }

    // What one callback delivered. `result` stays empty until it runs, `thread` shows where it
    // ran, and `calls` exposes a result delivered twice, which the other two fields would hide.
    struct Outcome {
        std::optional<FetchResult> result;
        std::thread::id thread;
        int calls = 0;
    };

    // Starts a fetch whose callback fills `outcome`.
    static void startFetch(Device& d, const std::string& url, Outcome& outcome) {
        // The callback keeps a reference to `outcome`, so the caller has to keep that object alive
        // and at the same address until the result has arrived.
        d.fetchText(url, [&outcome](FetchResult result) {
            outcome.result = std::move(result);
            outcome.thread = std::this_thread::get_id();
            ++outcome.calls;
        });
    }

    static FetchResult fetchAndWait(const std::string& url) {
        Outcome outcome;
        startFetch(device(), url, outcome);
        // EXPECT is used because ASSERT works only in functions returning void. With no result,
        // the value_or below hands back a default FetchResult, so the caller's own checks still
        // run.
        EXPECT_TRUE(pumpUntil(device(), [&] { return outcome.result.has_value(); }))
            << "no result for " << url;
        // The worker may run elsewhere, but the result must arrive inside an update() made by this
        // thread; callers could otherwise not touch their state without locks.
        EXPECT_EQ(outcome.thread, std::this_thread::get_id())
            << "the callback for " << url << " ran off the main thread";
        return outcome.result.value_or(FetchResult{});
    }

    fs::path recordFile_;
    std::string savedOpener_;
};

// Lines of other levels are ignored. An empty fragment is found in any text, so
// hasWarning(capture, "") asks whether there was a warning at all.
bool hasWarning(const LogCapture& capture, std::string_view fragment) {
    for (const auto& line : capture.lines())
        if (line.level == LogLevel::Warning && line.text.find(fragment) != std::string::npos) return true;
    return false;
}

TEST_F(DeviceTest, OpenerGetsShellMetacharactersVerbatimAsOneArgument) {
    ASSERT_TRUE(useRecordOpener());
    // If any of these went through a shell, it would create its marker file.
    const fs::path marker = fs::path(testing::TempDir()) / ("tilt_shell_ran_" + std::to_string(getpid()));
    // A marker left by an earlier process with the same ID would look like a shell having run.
    fs::remove(marker);
    const std::string m = marker.string();
    const std::vector<std::string> addresses = {
        "https://example.com/search?q=run&level=2;touch " + m,
        "http://example.com/$(touch " + m + ")",
        "http://example.com/`touch " + m + "`",
        "https://example.com/it's \"quoted\" and spaced",
        "https://example.com/'; touch " + m + "; echo '",
        "market://details?id=com.tiltrun.game&referrer=a b",
        "HTTPS://Example.COM/Upper-Case-Scheme",
        "http://example.com/ | touch " + m + " > /dev/null &",
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        LogCapture capture;
        // Each round starts without a record, so the arguments of the previous address cannot pass
        // for those of this one.
        fs::remove(recordFile_);
        // The history on the shared device still holds addresses from other tests, so only its
        // growth by one is checked.
        const size_t before = device().openedUrls().size();
        EXPECT_TRUE(device().openUrl(address));
        // openUrl() returns while the opener may still be running; the record is complete only
        // after the process has ended.
        ASSERT_TRUE(pumpUntil(device(), [] { return device().runningOpeners() == 0; }));
        // The record includes argument zero, the program's own path, so exactly two entries are
        // right. A third would mean the address was split, for instance at the space before the
        // marker path.
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{device().opener(), address}));
        ASSERT_EQ(device().openedUrls().size(), before + 1);
        EXPECT_EQ(device().openedUrls().back(), address);
        EXPECT_FALSE(hasWarning(capture, "")) << "an accepted address logged a warning";
    }
    EXPECT_FALSE(fs::exists(marker)) << "an address was interpreted by a shell";
}

TEST_F(DeviceTest, RefusedAddressesAreLoggedAndNeverSpawned) {
    ASSERT_TRUE(useRecordOpener());
    struct Case {
        std::string address;
        std::string logged; // how the address appears in the warning
    };
    // The second column is the escaped form: a line break appears as a backslash and "n", other
    // control bytes as \x and two digits. The last two addresses have explicit lengths, 19 bytes
    // of prefix plus 2 and plus 5, so that the NUL and the text behind it belong to the address.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", "\"file:///etc/passwd\""},
        {"javascript:alert(1)", "\"javascript:alert(1)\""},
        {"ftp://example.com/file", "\"ftp://example.com/file\""},
        {"example.com/no-scheme", "\"example.com/no-scheme\""},
        {"", "\"\""},
        {"http://", "\"http://\""},
        {"https://   ", "\"https://   \""},
        {"market:details?id=x", "\"market:details?id=x\""},
        {" http://example.com/leading-blank", "\" http://example.com/leading-blank\""},
        {"httpx://example.com", "\"httpx://example.com\""},
        {"http://example.com/\nX-Injected: 1", "\"http://example.com/\\nX-Injected: 1\""},
        {"http://example.com/\r", "\"http://example.com/\\r\""},
        {std::string("http://example.com/\x01\x7f", 21), "\"http://example.com/\\x01\\x7f\""},
        {std::string("http://example.com/\0tail", 24), "\"http://example.com/\\x00tail\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        LogCapture capture;
        const size_t before = device().openedUrls().size();
        EXPECT_FALSE(device().openUrl(c.address));
        // Checked without an update() in between, so an opener that was started and ended quickly
        // would still be counted.
        EXPECT_EQ(device().runningOpeners(), 0u) << "a refused address started the opener";
        EXPECT_EQ(device().openedUrls().size(), before);
        EXPECT_TRUE(hasWarning(capture, "refusing to open address " + c.logged));
        // A raw line break in the log would let an address forge a log line of its own. The cast
        // matters where char is signed: bytes from 0x80 up would be negative there and count as
        // below 0x20.
        for (const auto& line : capture.lines())
            for (char ch : line.text)
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << "raw control in log";
    }
    // One look after all the rounds is enough, since nothing in the loop removes the file.
    EXPECT_FALSE(fs::exists(recordFile_));
}

TEST_F(DeviceTest, RecorderTakesAcceptedAddressesInsteadOfAProcess) {
    ASSERT_TRUE(useRecordOpener());
    std::vector<std::string> recorded;
    // With a recorder set, an accepted address goes to this function and no process starts. The
    // record opener stays configured, so a process started all the same would leave its file
    // behind.
    device().setUrlRecorder([&](const std::string& url) { recorded.push_back(url); });
    EXPECT_TRUE(device().openUrl("https://example.com/a&b"));
    // The address check comes before the recorder: this one returns false and must be missing from
    // `recorded`.
    EXPECT_FALSE(device().openUrl("file:///etc/passwd"));
    EXPECT_TRUE(device().openUrl("market://details?id=com.tiltrun.game"));
    EXPECT_EQ(recorded,
              (std::vector<std::string>{"https://example.com/a&b", "market://details?id=com.tiltrun.game"}));
    EXPECT_EQ(device().runningOpeners(), 0u);
    device().update();
    EXPECT_FALSE(fs::exists(recordFile_));
}

TEST_F(DeviceTest, MissingOrFailingOpenerIsReported) {
    {
        LogCapture capture;
        // A program that cannot be started is known at once, so openUrl() itself returns false and
        // logs the reason.
        device().setOpener("/nonexistent/tilt-opener");
        const size_t before = device().openedUrls().size();
        EXPECT_FALSE(device().openUrl("https://example.com/missing-opener"));
        EXPECT_TRUE(hasWarning(capture, "could not start the opener \"/nonexistent/tilt-opener\""));
        EXPECT_TRUE(hasWarning(capture, "https://example.com/missing-opener"));
        // The game did ask for it, and the address was a good one.
        EXPECT_EQ(device().openedUrls().size(), before + 1);
    }
    {
        ASSERT_TRUE(useRecordOpener());
        // The helper inherits this and ends with status 3. It did start, so openUrl() still
        // returns true, and the failure can only be reported later, when update() collects the
        // exit.
        setenv("TILT_RECORD_EXIT", "3", 1);
        LogCapture capture;
        EXPECT_TRUE(device().openUrl("https://example.com/failing-opener"));
        ASSERT_TRUE(pumpUntil(device(), [] { return device().runningOpeners() == 0; }));
        EXPECT_TRUE(
            hasWarning(capture, "exited with status 3 for address \"https://example.com/failing-opener\""));
    }
}

TEST_F(DeviceTest, FetchOutcomesAgainstLoopbackServer) {
    LoopbackServer server;
    // Both limits are set before any fetch starts. A limit of 1000 bytes makes 1000 and 1001 the
    // two sides of the boundary, and one second for the whole transfer lets the stalled case end
    // soon.
    device().setMaxBodyBytes(1000);
    device().setTotalTimeout(1);
    struct Case {
        std::string path;
        bool ok;
        long status;
        std::string body;          // expected body when ok
        std::string errorFragment; // expected in the error when not ok
    };
    const std::string ok(LoopbackServer::okBody);
    // /bytes/N and /stream/N both send N bytes, but only the first announces the size, so the
    // limit is tried on the header and on the bytes counted while reading. From /hop/5 it takes
    // five redirects to reach /hop/0, which is allowed; /hop/6 would need a sixth and ends with
    // the 302 it was given. The stalled reply has status 200 because its headers arrive before the
    // timeout.
    const std::vector<Case> cases = {
        {"/ok", true, 200, ok, ""},
        {"/missing", false, 404, "", "HTTP status 404"},
        {"/hop/1", true, 200, ok, ""},
        {"/hop/5", true, 200, ok, ""},
        {"/hop/6", false, 302, "", "redirects"},
        {"/to-file", false, 302, "", "refused a redirect to \"file:///etc/passwd\""},
        {"/bytes/1000", true, 200, std::string(1000, 'x'), ""},
        {"/bytes/1001", false, 200, "", "larger than the limit of 1000 bytes"},
        {"/stream/1000", true, 200, std::string(1000, 's'), ""},
        {"/stream/1001", false, 200, "", "larger than the limit of 1000 bytes"},
        {"/stall", false, 200, "", "Timeout"},
    };
    // All at once: they run side by side, and each result still comes back once, on this thread.
    std::vector<Outcome> outcomes(cases.size());
    // The outcomes were created at full size beforehand: each callback refers to its element, and
    // a vector that grew would move them.
    for (size_t i = 0; i < cases.size(); ++i)
        startFetch(device(), server.url(cases[i].path), outcomes[i]);
    ASSERT_TRUE(pumpUntil(device(), [&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.calls > 0; });
    }));
    // One more round gives a result that was queued twice the chance to show up in `calls`.
    device().update();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& o = outcomes[i];
        SCOPED_TRACE(c.path);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.thread, std::this_thread::get_id());
        // Having a value is certain here, since the pump above ended only once each callback had
        // run.
        const FetchResult& r = *o.result;
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.ok) {
            EXPECT_EQ(r.body, c.body);
            EXPECT_TRUE(r.error.empty()) << r.error;
        } else {
            EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
            EXPECT_NE(r.error.find(server.url(c.path)), std::string::npos)
                << "the error does not name the address";
            // "root:" is how the passwd file usually begins, so its text in a body would show that
            // the redirect to a local file was followed.
            EXPECT_EQ(r.body.find("root:"), std::string::npos);
        }
    }
    // The redirect chain was walked on the server, and the one to file: went nowhere.
    const auto seen = server.requests();
    // /hop/0 is reached from /hop/1 and from /hop/5 but not from /hop/6, hence 2. It answers with
    // the ok body itself, so /ok is requested only by its own case.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "/hop/0"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "/ok"), 1);
}

TEST_F(DeviceTest, AFetchedDocumentMustBePlainText) {
    LoopbackServer server({{"/ok", std::string(LoopbackServer::okBody)}}, typedBodies());
    struct Case {
        std::string body;  // what the callback gets when the document is text
        std::string error; // a fragment of the error otherwise
    };
    // Same order as typedBodies(). Accepted text is tidied: CR LF becomes LF and a leading
    // byte-order mark is dropped. Positions count from 0, so in "a NUL \0" the zero is byte 6. For
    // the sequence cut off at the end, the position is that of its first byte, 10, not the end of
    // the text.
    const std::vector<Case> cases = {
        {typedBodies()[0].body, ""},
        {typedBodies()[1].body, ""},
        {typedBodies()[2].body, ""},
        {typedBodies()[3].body, ""},
        {"windows line ends\nsecond line\n", ""},
        {"a byte-order mark first\n", ""},
        {"", "its content type is \"text/html; charset=utf-8\", not text/plain"},
        {"", "its content type is \"application/octet-stream\", not text/plain"},
        {"", "names another character set than UTF-8"},
        {"", "control character 0x00 at byte 6"},
        {"", "control character 0x1b at byte 10"},
        {"", "control character 0x0d at byte 7"},
        {"", "not UTF-8 text (at byte 10"},
        {"", "not UTF-8 text (at byte 10"},
    };
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // here.
    ASSERT_EQ(cases.size(), typedBodies().size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(typedBodies()[i].contentType + " / " + typedBodies()[i].body);
        const FetchResult r = fetchAndWait(server.url("/typed/" + std::to_string(i)));
        // The content type is passed on as the server sent it, upper case or empty included, and
        // also when the document is refused.
        EXPECT_EQ(r.contentType, typedBodies()[i].contentType);
        if (cases[i].error.empty()) {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.body, cases[i].body);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.body.empty()) << "bytes that are not text are never handed on";
            EXPECT_NE(r.error.find("the response is not plain text: "), std::string::npos) << r.error;
            EXPECT_NE(r.error.find(cases[i].error), std::string::npos) << r.error;
        }
    }
}

TEST_F(DeviceTest, DefaultSizeLimitIs256KiB) {
    LoopbackServer server;
    const size_t limit = 256 * 1024;
    // /stream does not announce its length, so here the limit works purely on the bytes that
    // arrive; exactly 262144 still pass.
    const FetchResult atLimit = fetchAndWait(server.url("/stream/" + std::to_string(limit)));
    EXPECT_TRUE(atLimit.ok) << atLimit.error;
    EXPECT_EQ(atLimit.body.size(), limit);
    // One byte more turns the whole result into a failure. The part already received is dropped,
    // so a caller never takes half a document for a whole one.
    const FetchResult streamedOver = fetchAndWait(server.url("/stream/" + std::to_string(limit + 1)));
    EXPECT_FALSE(streamedOver.ok);
    EXPECT_TRUE(streamedOver.body.empty()) << "a cut-off body was handed on";
    const FetchResult announcedOver = fetchAndWait(server.url("/bytes/" + std::to_string(limit + 1)));
    EXPECT_FALSE(announcedOver.ok);
    EXPECT_NE(announcedOver.error.find("larger than the limit"), std::string::npos) << announcedOver.error;
}

TEST_F(DeviceTest, FetchRefusesOtherSchemesWithoutTouchingTheNetwork) {
    // The last address holds a line break that would add a header line to the request if it were
    // sent as it stands.
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "",
                                  "http://", "127.0.0.1/ok", "http://127.0.0.1/\r\nHost: evil"}) {
        SCOPED_TRACE(url);
        LogCapture capture;
        const FetchResult r = fetchAndWait(url);
        EXPECT_FALSE(r.ok);
        // Status 0 means that no HTTP answer was involved.
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.body.empty());
        EXPECT_NE(r.error.find("refused to fetch"), std::string::npos) << r.error;
        EXPECT_TRUE(hasWarning(capture, "refused to fetch"));
    }
}

TEST_F(DeviceTest, CallbackMayStartTheNextFetch) {
    LoopbackServer server;
    // Declared outside the callback because it is filled after the first callback has returned.
    Outcome second;
    bool firstRan = false;
    // This runs inside update(), so the device has to accept a new fetch while it is still handing
    // out results.
    device().fetchText(server.url("/ok"), [&](FetchResult first) {
        firstRan = first.ok;
        startFetch(device(), server.url("/missing"), second);
    });
    // Waiting for the second result is enough: only the first callback starts that fetch.
    ASSERT_TRUE(pumpUntil(device(), [&] { return second.calls > 0; }));
    EXPECT_TRUE(firstRan);
    EXPECT_EQ(second.result->status, 404);
    EXPECT_EQ(second.thread, std::this_thread::get_id());
}

TEST_F(DeviceTest, ShutdownAbortsFetchesAndDropsTheirCallbacks) {
    LoopbackServer server;
    auto token = std::make_shared<int>(0);
    {
        Device local;
        // Longer than the stalled request needs to reach the server, so the transfer is still open
        // when shutdown() is called.
        local.setTotalTimeout(30);
        local.fetchText(server.url("/stall"),
                        [token](FetchResult) { ADD_FAILURE() << "a callback ran after shutdown"; });
        local.fetchText(server.url("/ok"),
                        [token](FetchResult) { ADD_FAILURE() << "a callback ran after shutdown"; });
        // Let both reach the server, so that the fast one has likely queued its result; queued or not, it
        // must be dropped. No update() here: that would deliver it.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // Only the server's count of requests is watched, up to the deadline; if one never
        // arrives, the test goes on with what there is.
        while (server.requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        local.shutdown();
        local.update();
        // Each callback holds a copy of `token`, so a count of 1 proves that both functions were
        // destroyed and not merely left uncalled. This matters to callers whose callbacks own
        // objects.
        EXPECT_EQ(token.use_count(), 1) << "shutdown kept the callbacks alive";

        LogCapture capture;
        // A fetch after shutdown is dropped with a warning and without a call to its callback; the
        // count after the block shows that this function was released as well.
        local.fetchText(server.url("/ok"),
                        [token](FetchResult) { ADD_FAILURE() << "a fetch after shutdown ran"; });
        EXPECT_TRUE(hasWarning(capture, "the device has shut down"));
        local.update();
    }
    // The stalled transfer was aborted rather than waited out, and the destructor after shutdown did no harm.
    EXPECT_EQ(token.use_count(), 1);
    {
        // Destroyed with a fetch in flight and no explicit shutdown.
        Device local;
        local.fetchText(server.url("/stall"),
                        [token](FetchResult) { ADD_FAILURE() << "ran after destruction"; });
    }
    EXPECT_EQ(token.use_count(), 1);
}

// A name server that takes connections and never answers, as an unreachable one does. The fetches below send
// their name lookups to it (DNS over HTTPS on loopback), so nothing leaves the machine.
class SilentLookupServer {
  public:
    SilentLookupServer() {
        // Close-on-exec keeps the socket out of child processes; an inherited copy would hold the
        // port open after hangUp().
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in `address` is still 0, so the system picks a free one and getsockname()
        // writes it back. The calls depend on one another, and the first failure skips the rest.
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "could not listen on 127.0.0.1";
        port_ = ntohs(address.sin_port);
    }
    ~SilentLookupServer() { hangUp(); }
    // Closes the lookup's connection and stops listening, which resets any connection still queued: the
    // client's lookups fail at once.
    void hangUp() {
        // The exchange leaves -1 behind, so a second hangUp(), such as the one from the
        // destructor, closes nothing twice.
        for (int* fd : {&connection_, &listener_})
            if (*fd >= 0) close(std::exchange(*fd, -1));
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/dns-query"; }
    // Waits for the lookup's connection; false when none came.
    bool accept() {
        pollfd ready{listener_, POLLIN, 0};
        // Zero is a timeout and a negative value an error; both count as no connection. Patience
        // of 60 seconds becomes 60000 for poll().
        if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) <= 0) return false;
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }
    // Whether the client still holds the connection open, that is, is still waiting for its answer.
    bool clientWaiting() const {
        // With a timeout of 0 this only looks. No event means the client is quietly waiting.
        // POLLRDHUP is requested because request bytes still unread would otherwise hide that the
        // client has closed its end: recv() would go on finding data.
        pollfd state{connection_, POLLIN | POLLRDHUP, 0};
        if (poll(&state, 1, 0) == 0) return true;
        // The byte is only peeked at, so the request stays in the socket and a later call gets the
        // same answer.
        char byte;
        // Bytes of the request are fine; an end of stream or an error means the client gave up.
        return (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0 &&
               recv(connection_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

  private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

// Waits (with patience) until the client of `lookup` has hung up; false when it still waits.
bool clientHangsUp(const SilentLookupServer& lookup) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (lookup.clientWaiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // Asked once more, so a hang-up that came just as the deadline passed still counts.
    return !lookup.clientWaiting();
}

TEST_F(DeviceTest, ShutdownAbandonsAFetchStuckInItsNameLookup) {
    // The lookups' own timeouts lie far beyond the test's patience: a worker that waited for its name server
    // instead of giving up would never end within it.
    auto token = std::make_shared<int>(0);
    {
        // Declared before the device and so destroyed after it. The other way round, the closing
        // server would end the lookup, and the device would never have to give up by itself.
        SilentLookupServer lookup;
        Device local;
        local.setLookupServer(lookup.url());
        local.setConnectTimeout(600);
        local.setTotalTimeout(900);
        local.fetchText("http://policy.tiltrun.test/privacy.txt",
                        [token](FetchResult) { ADD_FAILURE() << "a callback ran after shutdown"; });
        // Once the connection is here the worker is known to be inside its lookup, so shutdown()
        // meets exactly that state.
        ASSERT_TRUE(lookup.accept()) << "the fetch never asked its name server";
        ASSERT_TRUE(lookup.clientWaiting());
        local.shutdown();
        // The callback is released by shutdown() itself, whether or not the worker has ended yet.
        EXPECT_EQ(token.use_count(), 1) << "shutdown kept the callback alive";
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // No update() is made here: a stopped worker has to leave the count without help from the
        // main loop.
        while (local.runningFetches() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(local.runningFetches(), 0u) << "the stopped worker waited for its name lookup";
        EXPECT_TRUE(clientHangsUp(lookup));
        local.update();
    }
    {
        // Destroyed, without a shutdown first, while the lookup hangs: the worker gives up on its own and
        // touches nothing of the device (the sanitizer build checks that).
        SilentLookupServer lookup;
        {
            Device local;
            local.setLookupServer(lookup.url());
            local.setConnectTimeout(600);
            local.setTotalTimeout(900);
            local.fetchText("http://policy.tiltrun.test/privacy.txt",
                            [token](FetchResult) { ADD_FAILURE() << "a callback ran after destruction"; });
            ASSERT_TRUE(lookup.accept());
        }
        // The device is gone while the server still lives and stays silent, so only the worker's
        // own decision can close the connection.
        EXPECT_TRUE(clientHangsUp(lookup)) << "the worker of a destroyed device kept waiting for its lookup";
    }
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(DeviceTest, ScreenCaptureGoesThroughTheHook) {
    {
        LogCapture capture;
        EXPECT_FALSE(device().captureScreen("/tmp/shot.png"));
        EXPECT_TRUE(hasWarning(capture, "screen capture to \"/tmp/shot.png\" is not available"));
    }
    EXPECT_FALSE(device().canCaptureScreen());
    std::vector<std::string> calls;
    bool succeed = true;
    // `succeed` is captured by reference, so changing it below changes what the hook returns.
    // captureScreen() passes that result on to its caller.
    device().setCaptureHook([&](const std::string& path, int scale) {
        calls.push_back(path + " x" + std::to_string(scale));
        return succeed;
    });
    EXPECT_TRUE(device().canCaptureScreen());
    EXPECT_TRUE(device().captureScreen("/tmp/a.png"));
    EXPECT_TRUE(device().captureScreen("/tmp/six.png", 6));
    succeed = false;
    LogCapture capture;
    EXPECT_FALSE(device().captureScreen("/tmp/b.png"));
    EXPECT_TRUE(hasWarning(capture, "screen capture to \"/tmp/b.png\" failed"));
    // A scale below 1 never reaches the backend.
    EXPECT_FALSE(device().captureScreen("/tmp/c.png", 0));
    EXPECT_TRUE(hasWarning(capture, "the scale must be 1 or more, not 0"));
    // The failed capture is listed because the hook did run; the one with scale 0 is missing
    // because it was refused earlier. A call without a scale arrives as 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"/tmp/a.png x1", "/tmp/six.png x6", "/tmp/b.png x1"}));
}

TEST_F(DeviceTest, InvalidSettingsAreRefusedAndTheOldValueKept) {
    // A new device, so the values compared below are its defaults, untouched by other tests.
    Device local;
    LogCapture capture;
    // NeverSleep is a valid setting and must not warn; it also gives the refused -7 a known value
    // to leave in place.
    local.setSleepTimeout(Device::NeverSleep);
    local.setSleepTimeout(-7);
    EXPECT_EQ(local.sleepTimeout(), Device::NeverSleep);
    EXPECT_TRUE(hasWarning(capture, "screen sleep timeout -7 is not valid"));
    local.setApplicationId("");
    EXPECT_EQ(local.applicationId(), "com.tiltrun.game");
    local.setOpener("");
    EXPECT_FALSE(local.opener().empty());
    local.setTotalTimeout(0);
    local.setConnectTimeout(-1);
    local.setMaxBodyBytes(0);
    EXPECT_EQ(local.totalTimeout(), 10.0);
    EXPECT_EQ(local.connectTimeout(), 5.0);
    EXPECT_EQ(local.maxBodyBytes(), 256u * 1024u);
    // One warning for each refused call: the sleep timeout, the application ID, the opener, the
    // two timeouts and the size limit. A setter that refused silently would leave fewer than six.
    EXPECT_EQ(std::count_if(capture.lines().begin(), capture.lines().end(),
                            [](const LogLine& l) { return l.level == LogLevel::Warning; }),
              6);
}

} // namespace
} // namespace tr
