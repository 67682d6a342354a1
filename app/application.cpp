#include "app/application.h"

#include "platform/services/device.h"
#include "platform/services/physics.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/services/translation.h"
#include "platform/core/reflect.h"
#include "platform/services/ui.h"
#include "platform/services/ad_screen.h"
#include "platform/services/ads.h"

namespace tr {

void PrefsSystem::beginFrame(World& world) {
    if (notice_.empty() || noticeObject_) return;
    noticeObject_ = world.createObject("SaveNotice");
    auto* rect = noticeObject_->add<RectTransform>();
    rect->width = ui::kReferenceWidth;
    rect->height = 64;
    rect->pivotY = 1;
    noticeObject_->setLocalPosition({ui::kReferenceWidth / 2, ui::kReferenceHeight, 0});
    auto* band = noticeObject_->add<Image>();
    band->color = {0.55f, 0.08f, 0.08f, 0.92f};
    band->raycastTarget = false; // the game below stays playable
    auto* text = noticeObject_->add<Text>();
    text->text = notice_;
    text->fontSize = 22;
}

void PrefsSystem::endFrame(World&) {
    Prefs::current().endFrame();
}

void PrefsSystem::forget(Object& object) {
    if (&object == noticeObject_) noticeObject_ = nullptr;
}

Application::Application(AppConfig config) : config_(std::move(config)) {
    // The driver's `spawn TAG [X Y Z]`: a small trigger body, by default at the runner's trigger volume.
    scenario::setSpawnHook(
        [](World& world, const std::string& tag, const std::optional<glm::vec3>& position, std::string&) {
            spawnProbe(world, tag, position ? *position : defaultSpawnPoint(world));
            return true;
        });
}

Application::~Application() {
    shutdown();
}

bool Application::start(std::string& error) {
    const std::string path = config_.prefsPath.empty() ? Prefs::defaultPath() : config_.prefsPath;
    prefs_ = Prefs::open(path);
    if (!prefs_) {
        error = "cannot keep preferences in " + path + " (the log line above says why)";
        return false;
    }
    Prefs::setCurrent(prefs_.get());
    if (!prefs_->cannotSave().empty()) saveNotice_ = "Progress cannot be saved: " + prefs_->cannotSave();
    prefsSystem_.setNotice(saveNotice_);
    // Whether the ads are displayed, once per process (a script may turn them on; a restart keeps that).
    AdsSdk& sdk = ads();
    sdk.setSimulatedNetwork(config_.window);
    sdk.setDisplay(config_.window && config_.ads.value_or(prefs_->getInt("ads.display", 1) != 0));
    return startWorld(error);
}

bool Application::startWorld(std::string& error) {
    if (config_.seed) random::seed(*config_.seed);
    // The simulated network's settings, read at every start.
    ads().setOffline(prefs_->getInt("ads.offline", 0) != 0);
    ads().setInterstitialCap(prefs_->getInt(
        "ads.interstitialCap",
        static_cast<int32_t>(prefs_->getFloat("ads.interstitialCap", AdsSdk::kDefaultInterstitialCap))));
    world_ = std::make_unique<World>(config_.assetsDir);
    input_ = std::make_unique<Input>();
    physics_ = std::make_unique<PhysicsSystem>();
    // First, the device and then the ads SDK: the SDK's clock moves on before the ad screen looks at what is
    // due, and after the frame the device's results come before the SDK's events.
    world_->addSystem(&deviceSystem_);
    world_->addSystem(&adsSystem_);
    world_->addSystem(input_.get());
    // Right after the input: it decides which touches the game sees.
    adScreen_ = std::make_unique<AdScreen>();
    world_->addSystem(adScreen_.get());
    world_->addSystem(physics_.get());
    world_->addSystem(&prefsSystem_);
    if (!world_->loadScene(config_.firstScene, error)) {
        world_.reset();
        input_.reset();
        physics_.reset();
        adScreen_.reset();
        return false;
    }
    return true;
}

void Application::shutdown() {
    if (!world_) return;
    world_->quit();
    // A normal quit makes every stored value durable.
    if (prefs_) prefs_->flush();
    world_.reset();
    input_.reset();
    physics_.reset();
    adScreen_.reset();
}

void Application::frame(double seconds) {
    world_->frame(seconds);
}

bool Application::restart(std::string& error) {
    shutdown();
    ads().reset();
    // After the old world is gone, so that its quit and destroy hooks still saw the values of their run.
    reflection::resetClassWideValues();
    translation().reset();
    if (startWorld(error)) return true;
    error = "restart: " + error;
    return false;
}

bool Application::screenshot(const std::string&, std::string& error) {
    error = "screenshot needs a window";
    return false;
}

} // namespace tr
