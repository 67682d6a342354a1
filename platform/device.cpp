/*
 * Provides device services: stored settings, opening an address in another program, and fetching
 * small documents in the background. A fetch gets an id and a stored callback, then its address is
 * checked; a good one runs on its own thread, while a refused one gets an error result at once.
 * Both kinds of result go into one mutex-guarded queue, which update() empties on the main thread,
 * joining the worker and running the callback. Opener processes are likewise started without
 * waiting and collected by update(). shutdown() sets a flag that running transfers poll, then
 * joins their threads.
 */
#include "platform/device.h"

#include "platform/log.h"

#ifndef __EMSCRIPTEN__ // the web build fetches and opens through the browser: device_web.cpp
#include <curl/curl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#ifndef __EMSCRIPTEN__
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tr {
namespace {

// Addresses can be long or hostile; the log line shows a bounded, printable rendering of them.
std::string quoted(std::string_view text) {
    // The limit counts input bytes. An escape takes up to four characters, so the quoted part
    // stays within 1200 characters.
    constexpr std::size_t shown = 300;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    if (text.size() > shown) out += " (cut, " + std::to_string(text.size()) + " bytes in all)";
    return out;
}

// Folds ASCII letters alone, whatever the locale. The sizes are compared first because this form
// of std::equal takes no end for b and would read past it.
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

// Rounds up, so that a tiny timeout such as 0.0001 s becomes 1 ms; libcurl reads 0 as its default,
// not as no time at all. The cap of one day, 86400000 ms, fits a 32-bit long. The setters have
// already ruled out NaN, infinity, zero and negative values.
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
// What the two libcurl callbacks share with perform, which keeps it on its stack. They run on the
// thread inside curl_easy_perform, so only the flag behind stopping is touched by other threads.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
    const std::atomic<bool>* stopping = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The body never exceeds the cap, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a cap of 100 and 80 bytes stored, 20 more are accepted and 21 abort the
    // transfer.
    if (bytes > transfer.cap - transfer.body.size()) {
        transfer.overCap = true;
        return 0; // anything but `bytes` makes libcurl abort the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// A non-zero result aborts the transfer. libcurl calls this while no data arrives too, so a
// stalled server does not hold up shutdown until the timeout.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

FetchResult perform(const std::string& url, long connectMs, long totalMs, std::size_t cap,
                    const std::atomic<bool>& stopping) {
    FetchResult result;
    const std::string failed = "fetching " + quoted(url) + " failed: ";
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = failed + "libcurl could not make a transfer handle";
        return result;
    }
    Transfer transfer;
    transfer.cap = cap;
    transfer.stopping = &stopping;
    // libcurl writes here during the transfer, so it must live as long as the handle is in use. It
    // starts zeroed so that a missing text can be recognised below.
    char detail[CURL_ERROR_SIZE] = {};

    // The protocol lists are what keeps a redirect from reaching file: or any other scheme; a libcurl that
    // cannot take them must not run the transfer at all.
    CURLcode setup = CURLE_OK;
    // Keeps the first failure and skips the options after it. curl_easy_setopt is variadic, so
    // each value must already have the type its option expects: hence 1L rather than 1, and the
    // cast to curl_off_t.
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
    if (setup != CURLE_OK) {
        result.error = failed + "libcurl refused a transfer option: " + curl_easy_strerror(setup);
        curl_easy_cleanup(curl);
        return result;
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // After a redirect the effective address is where it led, even when that scheme was refused.
    const char* effective = nullptr;
    // The string belongs to the handle, so it is copied into redirectTarget before
    // curl_easy_cleanup frees it.
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string redirectTarget = effective && url != effective ? effective : "";
    curl_easy_cleanup(curl);

    // An announced length above the cap ends in CURLE_FILESIZE_EXCEEDED, while a body that
    // outgrows it on the way is stopped by onData and comes back as a write error. This test comes
    // first so that both give the same message.
    if (transfer.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = failed + "the response is larger than the limit of " + std::to_string(cap) + " bytes";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && !redirectTarget.empty()) {
        result.error =
            failed + "refused a redirect to " + quoted(redirectTarget) + ": only http and https are followed";
    } else if (code != CURLE_OK) {
        result.error =
            failed + curl_easy_strerror(code) + (detail[0] ? std::string(" (") + detail + ")" : "");
    } else if (result.status < 200 || result.status > 299) {
        // Redirects have been followed by now, so this is the final status. A 404, say, is an
        // error but keeps its body, which the other failures leave empty.
        result.error = failed + "HTTP status " + std::to_string(result.status);
        result.body = std::move(transfer.body);
    } else {
        result.ok = true;
        result.body = std::move(transfer.body);
    }
    return result;
}
#endif

} // namespace

std::string quotedAddress(std::string_view url) {
    return quoted(url);
}

Device::Device() {
#ifndef __EMSCRIPTEN__
    // curl_global_init is not thread-safe; the first Device is made on the main thread before any fetch.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
#endif
    const char* opener = std::getenv("TILTRUN_OPENER");
    opener_ = opener && *opener ? opener : "xdg-open";
}

// Destroying a std::thread that is still joinable would end the program, so the workers must be
// joined first.
Device::~Device() {
    shutdown();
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
    // Without these flags posix_spawnp ignores the mask and the signal set prepared above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The address is one argument of its own, so nothing in it is ever read as shell syntax; it starts with
    // its scheme, so it cannot be taken for an option either.
    std::string program = opener_;
    // argv wants writable, null-terminated strings, so both are copied; the copies only have to
    // last until posix_spawnp returns.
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
    // The child stays in the map until reapOpeners has waited for it; without that wait it would
    // remain a zombie after it exits.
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
// Polls each child with WNOHANG, so it does not hold up the frame. update() passes true to have
// failures logged; shutdown() passes false.
void Device::reapOpeners(bool report) {
    for (auto it = openerPids_.begin(); it != openerPids_.end();) {
        int status = 0;
        const pid_t reaped = waitpid(it->first, &status, WNOHANG);
        if (reaped == 0) {
            ++it;
            continue;
        }
        // Goes round again without advancing, which repeats the wait for the same child.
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
    // The callback is stored before the address is checked, so a refusal travels through the queue
    // like any result and done is not called from inside this function.
    const std::uint64_t id = nextFetchId_++;
    callbacks_.emplace(id, std::move(done));
    if (const auto why = refusal(url, {"http", "https"}, "http and https"); !why.empty()) {
        refuseFetch(id, url, why);
        return;
    }
    startTransfer(id, url, toMilliseconds(connectTimeout_), toMilliseconds(totalTimeout_), maxBodyBytes_);
}

// Stands in for a worker's result when the address is bad or no thread could be started. update()
// then finds no thread to join and goes straight to the callback.
void Device::refuseFetch(std::uint64_t id, const std::string& url, const std::string& why) {
    FetchResult result;
    result.error = "refused to fetch " + quoted(url) + ": " + why;
    log::warning(result.error);
    completeFetch(id, std::move(result));
}

void Device::completeFetch(std::uint64_t id, FetchResult result) {
    std::lock_guard lock(completedMutex_);
    completed_.push_back({id, std::move(result)});
}

#ifndef __EMSCRIPTEN__
void Device::startTransfer(std::uint64_t id, const std::string& url, long connectMs, long totalMs,
                           std::size_t cap) {
    try {
        // The thread works on its own copies of the address and limits. It also uses this, which
        // stays valid because shutdown() joins it before the device goes. A failed start throws
        // before the map gets an entry.
        workers_.emplace(id, std::thread([this, id, url, connectMs, totalMs, cap] {
                             completeFetch(id, perform(url, connectMs, totalMs, cap, stopping_));
                         }));
    } catch (const std::system_error& e) {
        refuseFetch(id, url, std::string("no thread could be started for it (") + e.what() + ")");
    }
}
#endif

void Device::setConnectTimeout(double seconds) {
    // Written as a negation so that NaN, which compares false with 0, is refused too.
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

bool Device::captureScreen(const std::string& path) {
    if (path.empty()) {
        log::warning("screen capture needs a file path");
        return false;
    }
    if (!captureHook_) {
        log::warning("screen capture to " + quoted(path) +
                     " is not available: no window backend installed a hook");
        return false;
    }
    if (!captureHook_(path)) {
        log::warning("screen capture to " + quoted(path) + " failed");
        return false;
    }
    return true;
}

void Device::update() {
    reapOpeners(true);
    std::vector<Completed> ready;
    {
        // Held for the swap alone. A callback may call fetchText with a refused address, which
        // locks this mutex again through completeFetch and would deadlock if it were still held.
        // Such a result waits in completed_ for the next update().
        std::lock_guard lock(completedMutex_);
        ready.swap(completed_);
    }
    for (auto& completed : ready) {
        // The worker's last act was to queue this result, so the join returns at once.
        if (auto worker = workers_.find(completed.id); worker != workers_.end()) {
            worker->second.join();
            workers_.erase(worker);
        }
        // A callback may fetch again or shut the device down; look each one up afresh.
        auto callback = callbacks_.find(completed.id);
        if (callback == callbacks_.end()) continue;
        // Taken out of the map before the call, because the callback may itself change the map:
        // fetchText adds to it and shutdown() clears it, which would destroy the function while it
        // runs.
        auto done = std::move(callback->second);
        callbacks_.erase(callback);
        if (done) done(std::move(completed.result));
    }
}

void Device::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Must come before the joins: onProgress sees it and aborts, where otherwise each join would
    // last until its transfer finished or timed out.
    stopping_ = true;
    for (auto& [id, worker] : workers_)
        worker.join();
    workers_.clear();
    callbacks_.clear();
    {
        std::lock_guard lock(completedMutex_);
        // Aborted workers still queue a result on their way out; with the callbacks gone these
        // have no receiver.
        completed_.clear();
    }
    // No logging here: at exit the log may already be gone.
    reapOpeners(false);
#ifndef __EMSCRIPTEN__
    if (!openerPids_.empty()) {
        // Openers still running (a browser that stays in front) are reaped by a thread that owns nothing of
        // ours.
        std::vector<pid_t> pids;
        // waitpid without WNOHANG blocks, so it gets a thread of its own. That thread receives
        // copies of the process ids, since it may outlive this device and its map.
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
