#include "platform/services/device.h"

#include "platform/core/log.h"

#ifndef __EMSCRIPTEN__ // the web build fetches and opens through the browser: device_web.cpp
#include <curl/curl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#ifndef __EMSCRIPTEN__
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tr {
namespace {

// Addresses can be long or hostile; the log line shows a bounded, printable rendering of them.
std::string quoted(std::string_view text) {
    return log::quoted(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Empty when `url` is `scheme://something` with one of the given schemes and no control characters; otherwise
// the reason it is refused.
std::string refusal(std::string_view url, std::initializer_list<std::string_view> schemes,
                    std::string_view allowed) {
    if (url.empty()) return "the address is empty";
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return "the address contains control characters";
    }
    const auto separator = url.find("://");
    const bool known = separator != std::string_view::npos &&
                       std::any_of(schemes.begin(), schemes.end(), [&](std::string_view scheme) {
                           return equalsIgnoringCase(url.substr(0, separator), scheme);
                       });
    if (!known) return "only " + std::string(allowed) + " addresses are allowed";
    const auto rest = url.substr(separator + 3);
    if (rest.find_first_not_of(' ') == std::string_view::npos) return "there is nothing after the scheme";
    return {};
}

long toMilliseconds(double seconds) {
    constexpr double day = 24 * 3600;
    return static_cast<long>(std::ceil(std::min(seconds, day) * 1000.0));
}

std::string inSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

#ifndef __EMSCRIPTEN__
// How a device tells its workers to stop: a flag, and the transfers to wake, which may be waiting for their
// sockets (an idle transfer looks at its progress only about once a second).
struct Stop {
    std::atomic<bool> requested = false;
    std::mutex mutex;
    std::vector<CURLM*> waiting; // guarded by mutex

    // Registers a transfer to wake; false when a stop was already requested.
    bool enter(CURLM* multi) {
        std::lock_guard lock(mutex);
        if (requested) return false;
        waiting.push_back(multi);
        return true;
    }
    // Before the transfer's handle goes away.
    void leave(CURLM* multi) {
        std::lock_guard lock(mutex);
        waiting.erase(std::find(waiting.begin(), waiting.end(), multi));
    }
    void request() {
        std::lock_guard lock(mutex);
        requested = true;
        for (CURLM* multi : waiting)
            curl_multi_wakeup(multi);
    }
};

struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
    const std::atomic<bool>* stopping = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer.cap - transfer.body.size()) {
        transfer.overCap = true;
        return 0; // anything but `bytes` makes libcurl abort the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

// Runs one transfer on the calling worker thread until it ends or a stop is requested, whichever comes first.
FetchResult perform(const std::string& url, const std::string& lookupServer, long connectMs, long totalMs,
                    std::size_t cap, Stop& stop) {
    FetchResult result;
    const std::string failed = "fetching " + quoted(url) + " failed: ";
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = failed + "libcurl could not make a transfer handle";
        return result;
    }
    Transfer transfer;
    transfer.cap = cap;
    transfer.stopping = &stop.requested;
    char detail[CURL_ERROR_SIZE] = {};

    // The protocol lists are what keeps a redirect from reaching file: or any other scheme; a libcurl that
    // cannot take them must not run the transfer at all.
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK) setup = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    set(CURLOPT_TIMEOUT_MS, totalMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    set(CURLOPT_NOSIGNAL, 1L); // signals cannot be used for timeouts off the main thread
    set(CURLOPT_WRITEFUNCTION, &onData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(detail));
    set(CURLOPT_USERAGENT, "tiltrun");
    if (!lookupServer.empty()) set(CURLOPT_DOH_URL, lookupServer.c_str());
    if (setup != CURLE_OK) {
        result.error = failed + "libcurl refused a transfer option: " + curl_easy_strerror(setup);
        curl_easy_cleanup(curl);
        return result;
    }

    // A transfer stopped while its name is being looked up ends at once, leaving the lookup to libcurl's
    // resolver thread, instead of waiting for the name server. Only an older libcurl refuses it, and then a
    // stopped transfer merely ends later.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // The multi interface, so that a stop wakes the transfer wherever it waits.
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    CURLM* multi = curl_multi_init();
    if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) {
        code = CURLE_OUT_OF_MEMORY;
    } else {
        if (stop.enter(multi)) {
            int running = 1;
            while (running > 0 && !stop.requested) {
                if (curl_multi_perform(multi, &running) != CURLM_OK) break;
                if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
            int left = 0;
            for (CURLMsg* message; (message = curl_multi_info_read(multi, &left));)
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            stop.leave(multi);
        }
        curl_multi_remove_handle(multi, curl);
    }
    if (multi) curl_multi_cleanup(multi);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // After a redirect the effective address is where it led, even when that scheme was refused.
    const char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string redirectTarget = effective && url != effective ? effective : "";
    const char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType) result.contentType = contentType;
    curl_easy_cleanup(curl);

    if (transfer.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = failed + "the response is larger than the limit of " + std::to_string(cap) + " bytes";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && !redirectTarget.empty()) {
        result.error =
            failed + "refused a redirect to " + quoted(redirectTarget) + ": only http and https are followed";
    } else if (code != CURLE_OK) {
        result.error =
            failed + curl_easy_strerror(code) + (detail[0] ? std::string(" (") + detail + ")" : "");
    } else if (result.status < 200 || result.status > 299) {
        result.error = failed + "HTTP status " + std::to_string(result.status);
        result.body = std::move(transfer.body);
    } else if (auto why = plainTextRefusal(result.contentType, transfer.body); !why.empty()) {
        result.error = failed + "the response is not plain text: " + why;
    } else {
        result.ok = true;
        result.body = std::move(transfer.body);
    }
    return result;
}
#endif

} // namespace

namespace {
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Empty when the content type names plain text in UTF-8 (or in its ASCII subset), or is missing; otherwise
// why it does not.
std::string contentTypeRefusal(std::string_view type) {
    if (trimmed(type).empty()) return {};
    const std::string lower = lowered(type);
    const std::string_view all(lower);
    std::size_t at = all.find(';');
    if (trimmed(all.substr(0, at)) != "text/plain")
        return "its content type is " + quoted(type) + ", not text/plain";
    while (at != std::string_view::npos) {
        const std::size_t next = all.find(';', at + 1);
        const auto parameter =
            trimmed(all.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        if (parameter.starts_with("charset=")) {
            std::string_view charset = parameter.substr(8);
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            if (charset != "utf-8" && charset != "us-ascii")
                return "its content type " + quoted(type) + " names another character set than UTF-8";
        }
        at = next;
    }
    return {};
}

// Makes `body` the text it holds (LF line ends, no byte-order mark), or returns why it is not text.
std::string textRefusal(std::string& body) {
    if (body.starts_with("\xef\xbb\xbf")) body.erase(0, 3);
    std::string text;
    text.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", c);
            return std::string("it holds the control character ") + hex + " at byte " + std::to_string(i);
        }
        text += static_cast<char>(c);
    }
    if (const auto bad = log::firstNonUtf8(text); bad != std::string::npos)
        return "it is not UTF-8 text (at byte " + std::to_string(bad) + " of the text)";
    body = std::move(text);
    return {};
}

} // namespace

std::string plainTextRefusal(std::string_view contentType, std::string& body) {
    if (auto why = contentTypeRefusal(contentType); !why.empty()) return why;
    return textRefusal(body);
}

std::string quotedAddress(std::string_view url) {
    return quoted(url);
}

struct Device::Inbox {
#ifndef __EMSCRIPTEN__
    Stop stop;
#endif
    std::atomic<std::size_t> running = 0;
    std::mutex mutex;
    struct Completed {
        std::uint64_t id;
        FetchResult result;
    };
    // Filled by workers, emptied by update().
    std::vector<Completed> completed;
};

Device::Device() : inbox_(std::make_shared<Inbox>()) {
#ifndef __EMSCRIPTEN__
    // curl_global_init is not thread-safe; the first Device is made on the main thread before any fetch.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
#endif
    const char* opener = std::getenv("TILTRUN_OPENER");
    opener_ = opener && *opener ? opener : "xdg-open";
}

Device::~Device() {
    shutdown();
    // Stopped workers end within milliseconds; give them that long, so that none is still inside libcurl when
    // the process's exit handlers tear down what it uses. One that takes longer is left behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (inbox_->running > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Device::setSleepTimeout(int seconds) {
    if (seconds < SystemSleep) {
        log::warning("screen sleep timeout " + std::to_string(seconds) +
                     " is not valid: use a number of seconds, NeverSleep (-1) or SystemSleep (-2)");
        return;
    }
    sleepTimeout_ = seconds;
}

void Device::setApplicationId(std::string id) {
    if (id.empty()) {
        log::warning("the application identifier cannot be empty; keeping " + quoted(applicationId_));
        return;
    }
    applicationId_ = std::move(id);
}

bool Device::openUrl(std::string_view url) {
    if (const auto why = refusal(url, {"http", "https", "market"}, "http, https and market"); !why.empty()) {
        log::warning("refusing to open address " + quoted(url) + ": " + why);
        return false;
    }
    std::string address(url);
    openedUrls_.push_back(address);
    if (urlRecorder_) {
        urlRecorder_(address);
        return true;
    }
    return spawnOpener(address);
}

#ifndef __EMSCRIPTEN__
bool Device::spawnOpener(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener has no business reading the game's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Backends may block or catch signals; the opener starts with the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The address is one argument of its own, so nothing in it is ever read as shell syntax; it starts with
    // its scheme, so it cannot be taken for an option either.
    std::string program = opener_;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        log::warning("could not start the opener " + quoted(opener_) + " for address " + quoted(url) + ": " +
                     std::strerror(failure));
        return false;
    }
    openerPids_.emplace(pid, url);
    return true;
}
#endif

void Device::setOpener(std::string program) {
    if (program.empty()) {
        log::warning("the opener program cannot be empty; keeping " + quoted(opener_));
        return;
    }
    opener_ = std::move(program);
}

#ifndef __EMSCRIPTEN__
void Device::reapOpeners(bool report) {
    for (auto it = openerPids_.begin(); it != openerPids_.end();) {
        int status = 0;
        const pid_t reaped = waitpid(it->first, &status, WNOHANG);
        if (reaped == 0) {
            ++it;
            continue;
        }
        if (reaped < 0 && errno == EINTR) continue;
        // ECHILD: someone else reaped it (or SIGCHLD is ignored); there is nothing left to wait for.
        if (report && reaped > 0) {
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                log::warning("the opener " + quoted(opener_) + " exited with status " +
                             std::to_string(WEXITSTATUS(status)) + " for address " + quoted(it->second));
            else if (WIFSIGNALED(status))
                log::warning("the opener " + quoted(opener_) + " was killed by signal " +
                             std::to_string(WTERMSIG(status)) + " for address " + quoted(it->second));
        }
        it = openerPids_.erase(it);
    }
}
#endif

void Device::fetchText(std::string url, std::function<void(FetchResult)> done) {
    if (shutDown_) {
        log::warning("fetch of " + quoted(url) + " dropped: the device has shut down");
        return;
    }
    const std::uint64_t id = nextFetchId_++;
    callbacks_.emplace(id, std::move(done));
    if (const auto why = refusal(url, {"http", "https"}, "http and https"); !why.empty()) {
        refuseFetch(id, url, why);
        return;
    }
    startTransfer(id, url, toMilliseconds(connectTimeout_), toMilliseconds(totalTimeout_), maxBodyBytes_);
}

void Device::refuseFetch(std::uint64_t id, const std::string& url, const std::string& why) {
    FetchResult result;
    result.error = "refused to fetch " + quoted(url) + ": " + why;
    log::warning(result.error);
    completeFetch(id, std::move(result));
}

void Device::completeFetch(std::uint64_t id, FetchResult result) {
    std::lock_guard lock(inbox_->mutex);
    inbox_->completed.push_back({id, std::move(result)});
}

#ifndef __EMSCRIPTEN__
void Device::startTransfer(std::uint64_t id, const std::string& url, long connectMs, long totalMs,
                           std::size_t cap) {
    try {
        // Detached, and holding nothing of the device's but the shared inbox: shutdown never waits for it.
        ++inbox_->running;
        std::thread([inbox = inbox_, id, url, lookup = lookupServer_, connectMs, totalMs, cap] {
            FetchResult result = perform(url, lookup, connectMs, totalMs, cap, inbox->stop);
            std::lock_guard lock(inbox->mutex);
            if (!inbox->stop.requested) inbox->completed.push_back({id, std::move(result)});
            --inbox->running;
        }).detach();
    } catch (const std::system_error& e) {
        --inbox_->running;
        refuseFetch(id, url, std::string("no thread could be started for it (") + e.what() + ")");
    }
}
#endif

void Device::setConnectTimeout(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        log::warning("connect timeout " + inSeconds(seconds) + " is not valid: it must be above 0 s");
        return;
    }
    connectTimeout_ = seconds;
}

void Device::setTotalTimeout(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        log::warning("fetch timeout " + inSeconds(seconds) + " is not valid: it must be above 0 s");
        return;
    }
    totalTimeout_ = seconds;
}

void Device::setMaxBodyBytes(std::size_t bytes) {
    if (bytes == 0) {
        log::warning("the fetch size limit must be at least 1 byte; keeping " +
                     std::to_string(maxBodyBytes_));
        return;
    }
    maxBodyBytes_ = bytes;
}

bool Device::captureScreen(const std::string& path, int scale) {
    if (path.empty()) {
        log::warning("screen capture needs a file path");
        return false;
    }
    if (scale < 1) {
        log::warning("screen capture to " + quoted(path) + " refused: the scale must be 1 or more, not " +
                     std::to_string(scale));
        return false;
    }
    if (!captureHook_) {
        log::warning("screen capture to " + quoted(path) +
                     " is not available: no window backend installed a hook");
        return false;
    }
    if (!captureHook_(path, scale)) {
        log::warning("screen capture to " + quoted(path) + " failed");
        return false;
    }
    return true;
}

void Device::update() {
    reapOpeners(true);
    std::vector<Inbox::Completed> ready;
    {
        std::lock_guard lock(inbox_->mutex);
        ready.swap(inbox_->completed);
    }
    for (auto& completed : ready) {
        // A callback may fetch again or shut the device down; look each one up afresh.
        auto callback = callbacks_.find(completed.id);
        if (callback == callbacks_.end()) continue;
        auto done = std::move(callback->second);
        callbacks_.erase(callback);
        if (done) done(std::move(completed.result));
    }
}

std::size_t Device::runningFetches() const {
    return inbox_->running;
}

void Device::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    callbacks_.clear();
    {
        std::lock_guard lock(inbox_->mutex);
#ifndef __EMSCRIPTEN__
        inbox_->stop.request();
#endif
        inbox_->completed.clear();
    }
    // No logging here: at exit the log may already be gone.
    reapOpeners(false);
#ifndef __EMSCRIPTEN__
    if (!openerPids_.empty()) {
        // Openers still running (a browser that stays in front) are reaped by a thread that owns nothing of
        // ours.
        std::vector<pid_t> pids;
        for (const auto& [pid, url] : openerPids_)
            pids.push_back(pid);
        openerPids_.clear();
        std::thread([pids = std::move(pids)] {
            for (pid_t pid : pids)
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
        }).detach();
    }
#endif
}

Device& device() {
    static Device instance;
    return instance;
}

} // namespace tr
