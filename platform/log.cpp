/*
 * Sends each log line to stderr and to the registered sinks. One shared state holds the sinks and
 * the echo switch; write prints first, then builds a LogLine and calls the sinks in the order they
 * were added. LogCapture is itself a sink: it registers on construction, stores what it receives,
 * and unregisters when destroyed.
 */
#include "platform/log.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace tr {
namespace {

struct SinkEntry {
    int id;
    log::Sink sink;
};

struct LogState {
    std::vector<SinkEntry> sinks;
    int nextId = 1;
    bool echo = true;
};

LogState& state() {
    static LogState s;
    return s;
}

const char* prefix(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "";
    case LogLevel::Info:
        return "info: ";
    case LogLevel::Warning:
        return "warning: ";
    case LogLevel::Error:
        return "error: ";
    }
    return "";
}

} // namespace

int log::addSink(Sink sink) {
    auto& s = state();
    s.sinks.push_back({s.nextId, std::move(sink)});
    return s.nextId++;
}

void log::removeSink(int id) {
    auto& sinks = state().sinks;
    std::erase_if(sinks, [id](const SinkEntry& e) { return e.id == id; });
}

void log::setEcho(bool on) {
    state().echo = on;
}

void log::write(LogLevel level, std::string_view text) {
    auto& s = state();
    // A string_view need not end in a null, so the length is passed along with the pointer.
    if (s.echo) std::fprintf(stderr, "%s%.*s\n", prefix(level), static_cast<int>(text.size()), text.data());
    if (s.sinks.empty()) return;
    LogLine line{level, std::string(text)};
    // A sink may add or remove sinks; walk by index over the entries present now.
    for (size_t i = 0, n = s.sinks.size(); i < n && i < s.sinks.size(); ++i)
        s.sinks[i].sink(line);
}

// The sink holds this, so the destructor must remove it before lines_ goes.
LogCapture::LogCapture() : id_(log::addSink([this](const LogLine& l) { lines_.push_back(l); })) {}
LogCapture::~LogCapture() {
    log::removeSink(id_);
}

bool LogCapture::contains(std::string_view fragment) const {
    for (const auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace tr
