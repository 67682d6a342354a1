#pragma once
// What the game asks of the device it runs on: screen sleep, its application identifier, internet
// reachability, a quit request, opening a web address in the user's browser or store, fetching a small text
// document, and a screen capture. Everything here is called from the main thread; fetch results come back on
// it, from update().
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/core/world.h"

namespace tr {

enum class Reachability { NotReachable, ViaCarrier, ViaLocalArea };

struct FetchResult {
    bool ok = false;
    // The last HTTP status received; 0 when no response came at all.
    long status = 0;
    std::string body;
    // The Content-Type header of the last response; empty when it had none.
    std::string contentType;
    // Why the fetch failed; empty when ok.
    std::string error;
};

class Device {
  public:
    // Screen sleep timeouts other than a number of seconds.
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSleep = -2;

    // The runtime uses the one instance from device(); other instances exist for tests of the lifetime rules.
    Device();
    // Same as shutdown().
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Seconds of no input before the screen may dim, NeverSleep or SystemSleep (the default). Only stored
    // here; the window backend applies it.
    void setSleepTimeout(int seconds);
    int sleepTimeout() const { return sleepTimeout_; }

    void setApplicationId(std::string id);
    const std::string& applicationId() const { return applicationId_; }

    // Set by the backend from what the system reports, or by tests. Safe to call from any thread.
    void setReachability(Reachability reachability) { reachability_ = reachability; }
    Reachability reachability() const { return reachability_; }

    // The main loop ends after the frame in which a quit was requested. Safe to call from any thread.
    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Hands an http://, https:// or market:// address to the opener program, as the single argument after the
    // program's name (never through a shell), or to the url recorder when one is set. Anything else is
    // refused with a warning naming the address. Returns true when the address was handed on.
    bool openUrl(std::string_view url);
    // Every address that passed the checks of openUrl, in order, whether or not its opener could be started.
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    // The program that opens addresses, looked up on PATH. Default: $TILTRUN_OPENER, else "xdg-open".
    void setOpener(std::string program);
    const std::string& opener() const { return opener_; }
    // When set, accepted addresses go to the recorder instead of a new process (headless runs, tests). An
    // empty function removes it.
    void setUrlRecorder(std::function<void(const std::string&)> recorder) {
        urlRecorder_ = std::move(recorder);
    }
    // Opener processes started and not yet reaped by update().
    std::size_t runningOpeners() const { return openerPids_.size(); }

    // Fetches an http or https document on a worker thread. `done` runs exactly once, on the main thread,
    // from a later update(), unless the device shuts down first. Redirects are followed (up to 5, http and
    // https only); a status outside 200..299, a timeout or a body over the size cap is an error. So is a body
    // that is not plain text: a content type other than text/plain (none at all is fine), a charset other
    // than UTF-8 or US-ASCII, bytes that are not UTF-8, or control characters other than newline and tab.
    // Line ends of CR LF arrive as LF, and a leading byte-order mark is dropped.
    void fetchText(std::string url, std::function<void(FetchResult)> done);
    void setConnectTimeout(double seconds);
    void setTotalTimeout(double seconds);
    void setMaxBodyBytes(std::size_t bytes);
    double connectTimeout() const { return connectTimeout_; }
    double totalTimeout() const { return totalTimeout_; }
    std::size_t maxBodyBytes() const { return maxBodyBytes_; }

    // The window backend installs the hook that writes the current frame to a PNG file, `scale` times the
    // window's size along each side (the backend may give less, and logs why); without one a capture fails
    // with a warning. A scale below 1 is refused with a warning.
    using CaptureHook = std::function<bool(const std::string& path, int scale)>;
    void setCaptureHook(CaptureHook hook) { captureHook_ = std::move(hook); }
    // Whether there is a screen to capture at all (false in a run without a window).
    bool canCaptureScreen() const { return static_cast<bool>(captureHook_); }
    bool captureScreen(const std::string& path, int scale = 1);

    // Name lookups of later fetches go over DNS-over-HTTPS to this address instead of the system's resolver;
    // empty (the default) uses the system's. Tests point it at a loopback server, so that no test sends a
    // real name lookup.
    void setLookupServer(std::string dohUrl) { lookupServer_ = std::move(dohUrl); }

    // Once per frame: reaps finished opener processes and runs the callbacks of completed fetches.
    void update();
    // Abandons the fetches in flight: their callbacks never run, and their transfers are woken and told to
    // stop, wherever they wait; a name lookup is left to libcurl's resolver thread. It never waits for them:
    // a worker may outlive the device and finish on its own (it owns everything it touches). The destructor
    // gives stopped workers up to 0.1 s to end (they take milliseconds), so that none is inside libcurl when
    // the process exits. Later fetches are refused.
    void shutdown();
    // Fetch workers that have not ended yet, abandoned ones included.
    std::size_t runningFetches() const;

  private:
    struct Inbox;

    bool spawnOpener(const std::string& url);
    void reapOpeners(bool report);
    // Runs the transfer (desktop: libcurl on a worker thread; web: the browser's fetch) and hands its result
    // to completeFetch, from any thread.
    void startTransfer(std::uint64_t id, const std::string& url, long connectMs, long totalMs,
                       std::size_t cap);
    void completeFetch(std::uint64_t id, FetchResult result);
    void refuseFetch(std::uint64_t id, const std::string& url, const std::string& why);
    friend void deliverWebFetch(std::uint64_t id, FetchResult result);

    int sleepTimeout_ = SystemSleep;
    std::string applicationId_ = "com.tiltrun.game";
    std::atomic<Reachability> reachability_ = Reachability::ViaLocalArea;
    std::atomic<bool> quitRequested_ = false;

    std::string opener_;
    std::function<void(const std::string&)> urlRecorder_;
    std::vector<std::string> openedUrls_;
    // Opener process id -> the address it was given, for the message when it fails.
    std::map<pid_t, std::string> openerPids_;

    CaptureHook captureHook_;

    double connectTimeout_ = 5.0;
    double totalTimeout_ = 10.0;
    std::size_t maxBodyBytes_ = 256 * 1024;
    std::string lookupServer_;
    std::uint64_t nextFetchId_ = 1;
    bool shutDown_ = false;
    // Main thread only: callbacks by fetch id. Callbacks are never touched by a worker, so whatever they
    // capture is created and destroyed on the main thread.
    std::map<std::uint64_t, std::function<void(FetchResult)>> callbacks_;
    // Shared with the detached workers, which put their results into it; kept alive by the last of them.
    std::shared_ptr<Inbox> inbox_;
};

Device& device();

// Why a fetched document is not plain text, empty when it is: a content type other than text/plain in UTF-8
// (none at all counts as text), bytes that are not UTF-8, or a control character other than newline and tab.
// A text has its byte-order mark and the CR of its CR LF line ends taken out of `body`.
std::string plainTextRefusal(std::string_view contentType, std::string& body);

// The device's part in a world's frames: finished openers are reaped and fetch callbacks run after the frame.
class DeviceSystem : public System {
  public:
    void afterFrame(World&) override { device().update(); }
};

// An address as log lines show it: quoted, cut when long, control characters escaped.
std::string quotedAddress(std::string_view url);

} // namespace tr
