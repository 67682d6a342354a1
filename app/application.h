#pragma once
// The running application: the preference store, the world and the services that take part in its frames.
// One instance per process; restart() quits it normally and starts it again in the same process.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backend/headless/driver.h"
#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

namespace tr {

struct AppConfig {
    std::string assetsDir;
    std::string firstScene = "loading";
    std::string prefsPath; // empty: Prefs::defaultPath()
    std::optional<uint64_t> seed;
    // The simulated ads SDK: a window shows its ads and runs the simulated network; `ads` (the command
    // line's --ads) overrides the stored setting "ads.display". Headless, a script turns the display on.
    bool window = false;
    std::optional<bool> ads;
};

// Commits the preference writes of a frame at its end, as the store wants once per frame. While the store
// cannot save, it keeps a notice saying so across the top of the screen, above the scene's own UI (made again
// after every scene load).
class PrefsSystem : public System {
  public:
    void setNotice(std::string text) { notice_ = std::move(text); }
    void beginFrame(World& world) override;
    void endFrame(World&) override;
    void forget(Object& object) override;

  private:
    std::string notice_;
    GameObject* noticeObject_ = nullptr;
};

class Application : public scenario::Host {
  public:
    explicit Application(AppConfig config);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the preference store, seeds the shared generator, makes the world and loads the first scene.
    // False with a message naming the file or scene when that cannot be done.
    bool start(std::string& error);
    // Normal quit: every component's application-quit hook, the world taken down, preferences made durable.
    void shutdown();
    bool running() const { return world_ != nullptr; }
    // "Progress cannot be saved: <why>" while the store keeps its values in memory only; empty otherwise.
    const std::string& saveNotice() const { return saveNotice_; }

    World& world() override { return *world_; }
    Input& input() override { return *input_; }
    // One world frame; the device and the ads SDK take part in it as systems.
    void frame(double seconds) override;
    bool restart(std::string& error) override;
    bool screenshot(const std::string& file, std::string& error) override;

  private:
    bool startWorld(std::string& error);

    AppConfig config_;
    std::unique_ptr<Prefs> prefs_;
    std::string saveNotice_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<PhysicsSystem> physics_;
    std::unique_ptr<System> adScreen_;
    PrefsSystem prefsSystem_;
    DeviceSystem deviceSystem_;
    AdsSystem adsSystem_;
    std::unique_ptr<World> world_;
};

} // namespace tr
