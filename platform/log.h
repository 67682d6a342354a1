#pragma once
// Debug lines with fixed texts, plus info, warning and error. Every line goes to stderr (unless muted) and to
// every registered sink; tests and the scenario driver read the lines through a sink.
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
