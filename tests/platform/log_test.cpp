/*
 * Checks the logger at its boundary: what text looks like once quoted or written, and whether
 * delivery holds up under threads. The first test calls the escaping functions directly, the
 * second reads written lines back through a LogCapture, and the third counts them in a sink of its
 * own. The echo switch is shared by the whole process, so the tests that turn it off turn it on
 * again.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tr {
namespace {

// No byte of `text` is a control character other than the tab, and it is well-formed UTF-8.
bool printableLine(const std::string& text) {
    // Unsigned matters here: where plain char is signed, bytes from 0x80 up would be negative,
    // count as below 0x20 and fail valid UTF-8.
    for (const unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return log::firstNonUtf8(text) == std::string::npos;
}

TEST(Log, QuotedValuesAreBoundedAndEscaped) {
    struct Case {
        const char* name;
        std::string value;
        std::string shown;
    };
    const std::string bigLanguage(10 << 20, 'L');
    const std::vector<Case> cases = {
        {"plain", "English", "\"English\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"NUL", std::string("a\0b", 3), "\"a\\x00b\""},
        {"line breaks and tab", "one\ntwo\r\tthree", "\"one\\ntwo\\r\\tthree\""},
        {"escape and delete", "\x1b[2J\x7f", "\"\\x1b[2J\\x7f\""},
        {"UTF-8 kept", "Espa\xc3\xb1ol \xe2\x9c\x93 \xf0\x9f\x8e\xae",
         "\"Espa\xc3\xb1ol \xe2\x9c\x93 \xf0\x9f\x8e\xae\""},
        {"a lone continuation byte", "a\x80z", "\"a\\x80z\""},
        {"an overlong slash", "\xc0\xaf", "\"\\xc0\\xaf\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},
        {"a character cut short at the end", "ok\xe2\x82", "\"ok\\xe2\\x82\""},
        {"gzip bytes", std::string("\x1f\x8b\x08\x00", 4), "\"\\x1f\\x8b\\x08\\x00\""},
        {"ten megabytes", bigLanguage,
         "\"" + std::string(log::kShownBytes, 'L') + "\" (cut, " + std::to_string(bigLanguage.size()) +
             " bytes in all)"},
        // The cut falls before a character that does not fit, never inside it.
        {"a cut before a two-byte character", std::string(log::kShownBytes - 1, 'x') + "\xc3\xa9",
         "\"" + std::string(log::kShownBytes - 1, 'x') + "\" (cut, 301 bytes in all)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = log::quoted(c.value);
        // Limits what a failed comparison prints. The expected texts all fit in 400 bytes, so an
        // uncut ten-megabyte value still fails here and on the size.
        EXPECT_EQ(shown.substr(0, 400), c.shown.substr(0, 400));
        EXPECT_EQ(shown.size(), c.shown.size());
        EXPECT_TRUE(printableLine(shown));
    }
    EXPECT_EQ(log::printable("a b\x01"), "a b\\x01") << "a word shown as written has no quotes";
}

TEST(Log, EveryLineIsBoundedAndPrintableWhateverItCarries) {
    LogCapture capture;
    log::setEcho(false);
    const std::string huge(3 << 20, 'w');
    const std::string longLine = "language " + huge + " is not known";
    log::warning(longLine);
    // The explicit length of 25 carries the text past its NUL; without it the string would end
    // after "a key with ".
    log::error(std::string("a key with \0 and \n inside", 25));
    log::debug("Achievement Activate\t\tRunner :\t10");
    // Restored before the ASSERT below, which leaves the test at once when it fails.
    log::setEcho(true);
    ASSERT_EQ(capture.lines().size(), 3u);
    const std::string& cut = capture.lines()[0].text;
    // The 64 spare bytes leave room for the note about the cut, which gives the length of the
    // whole line, here 3145750.
    EXPECT_LT(cut.size(), log::kMaxLineBytes + 64);
    EXPECT_NE(cut.find("(cut, " + std::to_string(longLine.size()) + " bytes in all)"), std::string::npos);
    EXPECT_EQ(capture.lines()[1].text, "a key with \\x00 and \\n inside");
    EXPECT_EQ(capture.lines()[2].text, "Achievement Activate\t\tRunner :\t10") << "tabs are kept";
    for (const auto& line : capture.lines())
        EXPECT_TRUE(printableLine(line.text));
}

TEST(Log, ManyThreadsWriteWhileSinksComeAndGo) {
    constexpr int kThreads = 6;
    constexpr int kLines = 3000;
    log::setEcho(false);
    std::atomic<int> seen = 0;
    std::atomic<int> torn = 0;
    const int counter = log::addSink([&](const LogLine& line) {
        ++seen;
        // An empty line fails the prefix test first, so back() is not reached on it.
        if (line.text.rfind("thread ", 0) != 0 || line.text.back() != '.') ++torn;
    });
    std::atomic<bool> writing = true;
    // Sinks added and removed while lines go out: the list must never be walked while it changes.
    std::thread churn([&] {
        while (writing) {
            const int id = log::addSink([](const LogLine&) {});
            log::removeSink(id);
        }
    });
    std::vector<std::thread> writers;
    // Each writer copies t, since the loop changes it while earlier threads run.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                log::info("thread " + std::to_string(t) + " line " + std::to_string(i) +
                          std::string(i % 50, '-') + ".");
        });
    for (auto& w : writers)
        w.join();
    // Cleared only after the writers are joined, so sinks keep changing until the last line is
    // out; churn would not end without it.
    writing = false;
    churn.join();
    // The sink refers to locals of this test, so it has to go before they do.
    log::removeSink(counter);
    log::setEcho(true);
    // 6 * 3000 = 18000 exactly: a lost line or one delivered twice would show.
    EXPECT_EQ(seen.load(), kThreads * kLines);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace tr
