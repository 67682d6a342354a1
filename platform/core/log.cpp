#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tr {
namespace {

// Length of the UTF-8 character at the start of `s`, or 0 when it does not start with a well-formed one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8Length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) low = 0xa0;
        if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return n;
}

void appendHex(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Appends the printable rendering of at most `limit` bytes of `text`; `marks` also escapes the quote and the
// backslash (a value inside quotes). Returns the number of bytes of `text` rendered.
std::size_t appendPrintable(std::string& out, std::string_view text, std::size_t limit, bool marks) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = utf8Length(text.substr(i));
        if (i + std::max<std::size_t>(n, 1) > limit) break;
        if (n == 0) {
            appendHex(out, c);
            n = 1;
        } else if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            // A tab cannot break a line; the game's fixed debug texts use it.
            out += marks ? "\\t" : "\t";
        } else if (c < 0x20 || c == 0x7f) {
            appendHex(out, c);
        } else if (marks && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    return i;
}

std::string rendered(std::string_view value, std::size_t limit, bool quotes) {
    std::string out;
    out.reserve(std::min(value.size(), limit) + 2);
    if (quotes) out += '"';
    const std::size_t shown = appendPrintable(out, value, limit, true);
    if (quotes) out += '"';
    if (shown < value.size()) out += " (cut, " + std::to_string(value.size()) + " bytes in all)";
    return out;
}

struct SinkEntry {
    int id;
    log::Sink sink;
};

struct LogState {
    // Recursive: a sink may write a line of its own, or add and remove sinks.
    std::recursive_mutex mutex;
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

std::string log::quoted(std::string_view value, std::size_t limit) {
    return rendered(value, limit, true);
}

std::string log::printable(std::string_view value, std::size_t limit) {
    return rendered(value, limit, false);
}

std::string log::line(std::string_view text) {
    std::string out;
    const std::size_t shown = appendPrintable(out, text, kMaxLineBytes, false);
    if (shown < text.size()) out += " (cut, " + std::to_string(text.size()) + " bytes in all)";
    return out;
}

std::size_t log::firstNonUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text.substr(i));
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

int log::addSink(Sink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back({s.nextId, std::move(sink)});
    return s.nextId++;
}

void log::removeSink(int id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto& sinks = s.sinks;
    std::erase_if(sinks, [id](const SinkEntry& e) { return e.id == id; });
}

void log::setEcho(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.echo = on;
}

void log::write(LogLevel level, std::string_view text) {
    const LogLine line{level, log::line(text)};
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.echo) std::fprintf(stderr, "%s%s\n", prefix(level), line.text.c_str());
    // A sink may add or remove sinks; walk by index over the entries present now.
    for (size_t i = 0, n = s.sinks.size(); i < n && i < s.sinks.size(); ++i)
        s.sinks[i].sink(line);
}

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
