#pragma once
// Debug lines with fixed texts, plus info, warning and error. Every line goes to stderr (unless muted) and to
// every registered sink; tests and the scenario driver read the lines through a sink.
//
// Lines are bounded and printable whatever they carry: write() cuts a line after kMaxLineBytes and escapes
// control characters and bytes that are not UTF-8. Values that come from a file, a script, a stored key or
// the network are shown through quoted(), which cuts them much shorter and shows their length. Any thread may
// write; sinks run on the writing thread, one line at a time.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tr {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

namespace log {

using Sink = std::function<void(const LogLine&)>;

// Returns an id for removeSink. Sinks are called in the order they were added, on the calling thread.
int addSink(Sink sink);
void removeSink(int id);
// Echo to stderr: on by default; the headless driver turns it off so that only its own output is printed.
void setEcho(bool on);

// A line longer than this is cut, with its full length shown.
inline constexpr std::size_t kMaxLineBytes = 4096;
// Bytes of a value that quoted() shows.
inline constexpr std::size_t kShownBytes = 300;

// `value` in double quotes, for a log line or a message: at most `limit` bytes of it (never splitting a
// character), then " (cut, N bytes in all)"; control characters as \n, \r, \t or \xNN, bytes that are not
// UTF-8 as \xNN, and the quote and backslash escaped, so the value cannot break the line or fake another one.
std::string quoted(std::string_view value, std::size_t limit = kShownBytes);
// The same rendering without the quotes, for a word shown as it was written.
std::string printable(std::string_view value, std::size_t limit = kShownBytes);

// A whole line as write() passes it on: cut after kMaxLineBytes with its length shown, control characters
// but the tab and bytes that are not UTF-8 escaped. For output that does not go through the log.
std::string line(std::string_view text);

// The offset of the first byte of `text` that does not belong to a well-formed UTF-8 character; npos when
// there is none.
std::size_t firstNonUtf8(std::string_view text);

void write(LogLevel level, std::string_view text);
inline void debug(std::string_view text) {
    write(LogLevel::Debug, text);
}
inline void info(std::string_view text) {
    write(LogLevel::Info, text);
}
inline void warning(std::string_view text) {
    write(LogLevel::Warning, text);
}
inline void error(std::string_view text) {
    write(LogLevel::Error, text);
}

} // namespace log

// Keeps every line written while it lives; handy in tests.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    bool contains(std::string_view fragment) const;
    void clear() { lines_.clear(); }

  private:
    int id_;
    std::vector<LogLine> lines_;
};

} // namespace tr
