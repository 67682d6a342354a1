// crash_soak [--kills N] [--seed S] [--child PATH] [--keep FILE]: runs the real game in a child process
// (crash_child) that writes preferences every frame, kills it with SIGKILL at a random moment, N times over
// on the same store file, and checks after every kill that the store opens without a complaint, that nothing
// was set aside as unreadable, and that it holds exactly the state of the last frame the child reported as
// committed (or of the frame after it, whose commit may have finished just before the kill).
//
// Kills fall at random: some during start-up (scene loading, before any commit), the rest after a random
// number of committed frames plus a random wait of up to 2 ms, so that they land anywhere in a frame,
// including in the middle of a commit.
//
// Exit status: 0 when every kill left the store whole, 1 when one did not (the kill, its seed and the first
// difference are printed), 2 for a bad command line or a child that cannot be started.
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "tests/soak/store_file.h"

namespace {

using State = std::map<std::string, soak::StoredValue>;

std::string unhex(const std::string& text) {
    if (text == "-") return "";
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// What one child reported, parsed as it arrives.
struct Report {
    bool ready = false;
    int startFrame = 0;
    int committed = -1; // the last frame whose "C" line arrived
    int recordFrame = -1;
    State record; // the last complete record
    int previousFrame = -1;
    State previous; // the one before it
    std::optional<int> building;
    State partial;
    std::vector<std::string> errors;
    std::string pending; // an incomplete line

    void line(const std::string& l) {
        if (l.starts_with("ready ")) {
            ready = true;
            startFrame = std::stoi(l.substr(6));
        } else if (l.starts_with("S ")) {
            building = std::stoi(l.substr(2));
            partial.clear();
        } else if (l.starts_with("K ") && building) {
            char kind = 0;
            char key[4096], value[16384];
            if (std::sscanf(l.c_str(), "K %4095s %c %16383s", key, &kind, value) != 3) return;
            soak::StoredValue v;
            if (kind == 'i') {
                v.kind = soak::StoredValue::Kind::Int;
                v.i = std::stoi(value);
            } else if (kind == 'f') {
                v.kind = soak::StoredValue::Kind::Float;
                v.f = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
            } else {
                v.kind = soak::StoredValue::Kind::String;
                v.s = unhex(value);
            }
            partial[unhex(key)] = v;
        } else if (l.starts_with("E ") && building && std::stoi(l.substr(2)) == *building) {
            previousFrame = recordFrame;
            previous = std::move(record);
            recordFrame = *building;
            record = std::move(partial);
            partial.clear();
            building.reset();
        } else if (l.starts_with("C ")) {
            committed = std::stoi(l.substr(2));
        } else if (l.starts_with("log-error ")) {
            errors.push_back(l.substr(10));
        }
    }
    void feed(const char* data, size_t n) {
        pending.append(data, n);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            line(pending.substr(start, nl - start));
        pending.erase(0, start);
    }
};

struct Options {
    int kills = 200;
    uint64_t seed = 1;
    std::string child;
    std::string keep; // the store file to use and leave behind; empty: a temporary one, removed at the end
};

std::string describe(const State& s, const std::string& key) {
    auto it = s.find(key);
    return it == s.end() ? "missing" : it->second.describe();
}

// The first difference between the expected state and the store, over the expected state's keys and every
// key the store holds of those the child reports.
std::string difference(const State& expected, const tr::Prefs& store, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        soak::StoredValue v;
        const bool has = soak::readLive(store, key, v);
        auto it = expected.find(key);
        if (!has && it == expected.end()) continue;
        if (has != (it != expected.end()) || !(v == it->second) ||
            (v.kind == soak::StoredValue::Kind::Float &&
             std::bit_cast<uint32_t>(v.f) != std::bit_cast<uint32_t>(it->second.f)))
            return "\"" + key + "\": expected " + describe(expected, key) + ", the store holds " +
                   (has ? v.describe() : "nothing");
    }
    return "";
}

class CrashSoak {
  public:
    explicit CrashSoak(Options o) : o_(std::move(o)), rng_(o_.seed) {}

    int run() {
        std::error_code ec;
        path_ = o_.keep.empty() ? (std::filesystem::temp_directory_path() /
                                   ("tiltrun-crash-" + std::to_string(::getpid()) + ".sqlite"))
                                      .string()
                                : o_.keep;
        removeStore();
        keys_ = soak::gameKeys();
        for (int i = 0; i < 64; ++i)
            keys_.push_back("crash.slot" + std::to_string(i));
        for (const char* k : {"crash.frame", "crash.float", "crash.text"})
            keys_.emplace_back(k);
        tr::log::setEcho(false);

        const auto start = std::chrono::steady_clock::now();
        int failures = 0;
        for (int kill = 1; kill <= o_.kills && failures == 0; ++kill)
            if (!once(kill)) ++failures;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("crash: %d kills (%d during start-up, %d after frames), %ld frames committed in all, "
                    "last frame %d; %d failed; %.1f s\n",
                    kills_, startupKills_, kills_ - startupKills_, framesCommitted_, lastFrame_, failures,
                    wall);
        if (o_.keep.empty()) removeStore();
        return failures ? 1 : 0;
    }

  private:
    void removeStore() {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path_ + suffix, ec);
    }

    bool corruptFileExists() const {
        std::error_code ec;
        const std::filesystem::path p(path_);
        for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), ec))
            if (entry.path().filename().string().starts_with(p.filename().string() + ".corrupt-"))
                return true;
        return false;
    }

    bool fail(int kill, const std::string& what) {
        std::printf("FAIL kill %d (child seed %llu): %s\n", kill, static_cast<unsigned long long>(childSeed_),
                    what.c_str());
        std::printf("repeat with: crash_soak --seed %llu --kills %d\n",
                    static_cast<unsigned long long>(o_.seed), kill);
        return false;
    }

    bool once(int kill) {
        childSeed_ = o_.seed * 1000003ULL + static_cast<uint64_t>(kill);
        int out[2];
        if (pipe(out) != 0) return fail(kill, "pipe: " + std::string(std::strerror(errno)));
        const pid_t pid = fork();
        if (pid < 0) return fail(kill, "fork: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string seed = std::to_string(childSeed_);
            execl(o_.child.c_str(), o_.child.c_str(), path_.c_str(), seed.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        Report report;
        // A fifth of the kills land in start-up, at a random moment; the others after 1 to 240 committed
        // frames and a random wait within the frame.
        const bool duringStartup = std::uniform_int_distribution<int>(0, 4)(rng_) == 0;
        const auto startupDelay =
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(rng_));
        const int framesWanted = std::uniform_int_distribution<int>(1, 240)(rng_);
        const auto jitter = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(rng_));
        const auto spawned = std::chrono::steady_clock::now();
        const auto giveUp = spawned + std::chrono::seconds(120);
        bool eof = false;
        char buf[65536];
        while (!eof) {
            const auto now = std::chrono::steady_clock::now();
            if (duringStartup && now - spawned >= startupDelay) break;
            if (!duringStartup && report.ready && report.committed - report.startFrame >= framesWanted) {
                std::this_thread::sleep_for(jitter);
                break;
            }
            if (now > giveUp) break;
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                const ssize_t n = read(out[0], buf, sizeof buf);
                if (n <= 0)
                    eof = true;
                else
                    report.feed(buf, static_cast<size_t>(n));
            }
        }
        ::kill(pid, SIGKILL);
        // Everything the child wrote before it died is in the pipe.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            report.feed(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ++kills_;
        if (duringStartup) ++startupKills_;

        if (!report.errors.empty()) return fail(kill, "the child logged an error: " + report.errors.front());
        if (WIFEXITED(status))
            return fail(kill, "the child ended by itself with status " + std::to_string(WEXITSTATUS(status)) +
                                  (WEXITSTATUS(status) == 127 ? " (cannot run " + o_.child + ")" : ""));
        if (!duringStartup && !report.ready) return fail(kill, "the child never got ready");

        tr::LogCapture log;
        std::unique_ptr<tr::Prefs> store = tr::Prefs::open(path_);
        if (!store) return fail(kill, "the store does not open");
        for (const tr::LogLine& line : log.lines())
            if (line.level == tr::LogLevel::Error || line.level == tr::LogLevel::Warning)
                return fail(kill, "opening the store logged: " + line.text);
        if (corruptFileExists()) return fail(kill, "the store was set aside as unreadable");

        // The frame on disk: the last one reported committed, or the next if its commit beat the kill.
        const int onDisk = store->getInt("crash.frame", 0);
        const int committed = report.committed >= 0 ? report.committed : lastFrame_;
        const State* expected = nullptr;
        if (onDisk == report.recordFrame && (onDisk == committed || onDisk == committed + 1))
            expected = &report.record; // committed, or its commit beat the kill but its "C" line did not
        else if (onDisk == report.previousFrame && onDisk == committed)
            expected = &report.previous; // the next record was printed, its commit never happened
        else if (onDisk == lastFrame_ && committed == lastFrame_)
            expected = &verified_; // nothing committed since the last kill
        if (!expected)
            return fail(kill, "the store holds frame " + std::to_string(onDisk) +
                                  ", the child reported frame " + std::to_string(committed) + " committed");
        if (const std::string diff = difference(*expected, *store, keys_); !diff.empty())
            return fail(kill, "frame " + std::to_string(onDisk) + ": " + diff);
        framesCommitted_ += onDisk - lastFrame_;
        lastFrame_ = onDisk;
        if (expected != &verified_) verified_ = *expected;
        return true;
    }

    Options o_;
    std::mt19937_64 rng_;
    std::string path_;
    std::vector<std::string> keys_;
    State verified_; // what the store held after the last kill
    int lastFrame_ = 0;
    long framesCommitted_ = 0;
    int kills_ = 0;
    int startupKills_ = 0;
    uint64_t childSeed_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    o.child = (std::filesystem::path(argv[0]).parent_path() / "crash_child").string();
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "crash_soak: %s needs a value\n", flag.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (flag == "--kills") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.kills);
            ok = ec == std::errc() && end == value.data() + value.size() && o.kills > 0;
        } else if (flag == "--seed") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.seed);
            ok = ec == std::errc() && end == value.data() + value.size();
        } else if (flag == "--child") {
            o.child = value;
        } else if (flag == "--keep") {
            o.keep = value;
        } else {
            std::fprintf(stderr, "crash_soak: unknown flag \"%s\"\n", flag.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "crash_soak: %s: bad value \"%s\"\n", flag.c_str(), value.c_str());
            return 2;
        }
    }
    return CrashSoak(o).run();
}
