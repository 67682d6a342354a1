// crash_child STORE-FILE SEED: the real game on the store file, played by the random player as fast as the
// machine allows, until it is killed (or after 60 s). The crash test kills it at random moments.
//
// Every frame, just before the store commits the frame's writes, it writes its own keys ("crash.frame" = the
// frame number, numbered on from the one in the store, "crash.slot<n % 64>" = n, "crash.float" = n / 4,
// "crash.text" = a text naming n) and prints the whole state that the commit is about to make durable:
//
//   S <n>
//   K <key in hex> i|f|s <value: decimal int, float bits in hex, or text in hex>     (one per key held)
//   E <n>
//
// and once the commit is done, "C <n>". A record is complete when its E line has arrived; the commit of frame
// n can only be on disk if its record is. The keys are every key the game keeps plus the child's own. Before
// the first frame it prints "ready <last frame in the store>". Any error in the log is printed as
// "log-error <text>", which the test treats as a failure.
#include <bit>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/application.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "tests/soak/agent.h"
#include "tests/soak/store_file.h"

namespace {

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// Runs in every frame's end phase ahead of the store's commit.
class Recorder : public tr::System {
  public:
    explicit Recorder(int frame) : frame_(frame), keys_(soak::gameKeys()) {
        for (int i = 0; i < 64; ++i)
            keys_.push_back("crash.slot" + std::to_string(i));
        for (const char* k : {"crash.frame", "crash.float", "crash.text"})
            keys_.emplace_back(k);
    }

    void endFrame(tr::World&) override {
        tr::Prefs& prefs = tr::Prefs::current();
        ++frame_;
        prefs.setInt("crash.frame", frame_);
        prefs.setInt("crash.slot" + std::to_string(frame_ % 64), frame_);
        prefs.setFloat("crash.float", static_cast<float>(frame_) / 4.0f);
        prefs.setString("crash.text", "frame " + std::to_string(frame_) + std::string(frame_ % 7, '.'));
        std::string out = "S " + std::to_string(frame_) + "\n";
        for (const std::string& key : keys_) {
            soak::StoredValue v;
            if (!soak::readLive(prefs, key, v)) continue;
            out += "K " + hex(key) + " ";
            switch (v.kind) {
            case soak::StoredValue::Kind::Int:
                out += "i " + std::to_string(v.i);
                break;
            case soak::StoredValue::Kind::Float: {
                char bits[16];
                std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<uint32_t>(v.f));
                out += std::string("f ") + bits;
                break;
            }
            case soak::StoredValue::Kind::String:
                out += "s " + hex(v.s);
                break;
            }
            out += "\n";
        }
        out += "E " + std::to_string(frame_) + "\n";
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }

    int frame() const { return frame_; }

  private:
    int frame_;
    std::vector<std::string> keys_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STORE-FILE SEED\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const uint64_t seed = std::stoull(argv[2]);
    tr::log::setEcho(false);
    tr::log::addSink([](const tr::LogLine& line) {
        if (line.level != tr::LogLevel::Error) return;
        std::printf("log-error %s\n", line.text.c_str());
        std::fflush(stdout);
    });
    tr::device().setUrlRecorder([](const std::string&) {});
    tr::device().setReachability(tr::Reachability::NotReachable); // no test sends a real name lookup

    tr::AppConfig config;
    config.assetsDir = TILT_SOURCE_DIR "/assets";
    config.prefsPath = path;
    config.seed = seed;
    config.firstScene = "game";
    tr::Application app(config);
    std::string error;
    if (!app.start(error)) {
        std::printf("log-error cannot start: %s\n", error.c_str());
        return 3;
    }
    tr::World& world = app.world();
    Recorder recorder(tr::Prefs::current().getInt("crash.frame", 0));
    // Ahead of the store's commit, which the application's systems make in their end phase.
    tr::System* commit = world.system<tr::PrefsSystem>();
    world.removeSystem(commit);
    world.addSystem(&recorder);
    world.addSystem(commit);
    std::printf("ready %d\n", recorder.frame());
    std::fflush(stdout);

    soak::Agent agent(seed);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < stop) {
        if (tr::Button* button = agent.choosePress(world)) button->click();
        agent.feedInput(world, app.input());
        agent.spawnPickups(world);
        if (!soak::Agent::running(world)) agent.driveAds();
        app.frame(agent.frameSeconds(world));
        std::printf("C %d\n", recorder.frame());
        std::fflush(stdout);
    }
    world.removeSystem(&recorder);
    return 0;
}
