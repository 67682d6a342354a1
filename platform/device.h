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
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tr {

enum class Reachability { NotReachable, ViaCarrier, ViaLocalArea };

struct FetchResult {
    bool ok = false;
    // The last HTTP status received; 0 when no response came at all.
    long status = 0;
    std::string body;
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
    // https only); a status outside 200..299, a timeout or a body over the size cap is an error.
    void fetchText(std::string url, std::function<void(FetchResult)> done);
    void setConnectTimeout(double seconds);
    void setTotalTimeout(double seconds);
    void setMaxBodyBytes(std::size_t bytes);
    double connectTimeout() const { return connectTimeout_; }
    double totalTimeout() const { return totalTimeout_; }
    std::size_t maxBodyBytes() const { return maxBodyBytes_; }

    // The window backend installs the hook that writes the current frame to a PNG file; without one a capture
    // fails with a warning.
    void setCaptureHook(std::function<bool(const std::string& path)> hook) { captureHook_ = std::move(hook); }
    bool captureScreen(const std::string& path);

    // Once per frame: reaps finished opener processes and runs the callbacks of completed fetches.
    void update();
    // Aborts fetches in flight and joins their threads; their callbacks never run. Later fetches are refused.
    void shutdown();

  private:
    struct Completed {
        std::uint64_t id;
        FetchResult result;
    };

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

    std::function<bool(const std::string&)> captureHook_;

    double connectTimeout_ = 5.0;
    double totalTimeout_ = 10.0;
    std::size_t maxBodyBytes_ = 256 * 1024;
    std::uint64_t nextFetchId_ = 1;
    bool shutDown_ = false;
    // Read by the workers' progress callbacks, which abort their transfers once it is set.
    std::atomic<bool> stopping_ = false;
    // Main thread only: callbacks and worker threads by fetch id. Callbacks are never touched by a worker, so
    // whatever they capture is created and destroyed on the main thread.
    std::map<std::uint64_t, std::function<void(FetchResult)>> callbacks_;
    std::map<std::uint64_t, std::thread> workers_;
    // Filled by workers, emptied by update().
    std::mutex completedMutex_;
    std::vector<Completed> completed_;
};

Device& device();

// An address as log lines show it: quoted, cut when long, control characters escaped.
std::string quotedAddress(std::string_view url);

} // namespace tr
