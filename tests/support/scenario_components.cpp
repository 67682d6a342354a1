// Components that the scenario scripts of tests/scenarios drive: they expose what the game would see (input,
// time, preferences) as fields that PATHs can read. Built into the scenario test executable only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/ads.h"
#include "platform/services/device.h"
#include "platform/services/input.h"
#include "platform/core/log.h"
#include "platform/services/physics.h"
#include "platform/services/prefs.h"
#include "platform/core/random.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {

// A manager-like component with a class-wide instance, published when it is created.
class ScenarioProbe : public Component {
    TR_COMPONENT(ScenarioProbe)
    int count = 0;
    float speed = 1.5f;
    std::string label = "start";
    bool flag = false;
    glm::vec3 where{1.0f, 2.0f, 3.0f};
    std::vector<int> numbers{10, 20, 30};
    Ref<GameObject> target;
    Ref<ScenarioProbe> peer;
    double elapsed = 0; // game seconds of Update since Start
    int rewards = 0;    // rewarded videos the SDK reported watched

    static inline int MODE = -1;
    static inline int FREECOINS = 1;
    static inline Ref<ScenarioProbe> Instance;

    void Awake() override {
        if (!Instance) Instance = this;
    }
    void Start() override {
        ads().addListener(AdEvent::RewardedCompleted, *this, [this] { ++rewards; });
    }
    void Update() override { elapsed += world().time.deltaTime; }
    void OnApplicationQuit() override {
        Prefs::current().setInt("quits", Prefs::current().getInt("quits") + 1);
    }
    void Bump() {
        ++count;
        log::debug("Probe bumped");
    }
    void Add(int n) { count += n; }
    void Rename(std::string_view text) { label = text; }
    void Configure(float s, bool f) {
        speed = s;
        flag = f;
    }
    void Remember() { Prefs::current().setInt("remembered", count); }
    void Quit() { device().requestQuit(); }
    void LoadOther() { world().loadSceneAsync("scenario_other"); }
    void ReadInt(std::string_view key) { count = Prefs::current().getInt(key, -7); }
    void ReadFloat(std::string_view key) { speed = Prefs::current().getFloat(key, -7.0f); }
    void ShowBanner(int placement) { ads().showBanner(placement, ads().createBanner()); }
    void ShowRewarded(int placement) {
        if (ads().isRewardedVideoAvailable(placement)) ads().showRewardedVideo(placement);
    }
    // The first roll of the shared generator is stored; a later one sets `flag` when it is the same.
    void Roll() {
        count = random::range(0, 1000000);
        Prefs& p = Prefs::current();
        if (p.hasKey("roll"))
            flag = p.getInt("roll") == count;
        else
            p.setInt("roll", count);
    }

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(count));
        v(TR_MEMBER(speed));
        v(TR_MEMBER(label));
        v(TR_MEMBER(flag));
        v(TR_MEMBER(where));
        v(TR_MEMBER(numbers));
        v(TR_MEMBER(target));
        v(TR_MEMBER(peer));
        v(TR_MEMBER(elapsed));
        v(TR_MEMBER(rewards));
        v(TR_MEMBER(MODE));
        v(TR_MEMBER(FREECOINS));
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(Bump));
        v(TR_MEMBER(Add));
        v(TR_MEMBER(Rename));
        v(TR_MEMBER(Configure));
        v(TR_MEMBER(Remember));
        v(TR_MEMBER(Quit));
        v(TR_MEMBER(LoadOther));
        v(TR_MEMBER(ReadInt));
        v(TR_MEMBER(ReadFloat));
        v(TR_MEMBER(ShowBanner));
        v(TR_MEMBER(ShowRewarded));
        v(TR_MEMBER(Roll));
    }
};
TR_REGISTER(ScenarioProbe)

// Counts its frames; has no class-wide instance, so a PATH reads the first live one.
class ScenarioCounter : public Component {
    TR_COMPONENT(ScenarioCounter)
    int ticks = 0;
    void Update() override { ++ticks; }
    template <class V> static void reflect(V& v) { v(TR_MEMBER(ticks)); }
};
TR_REGISTER(ScenarioCounter)

// What the game sees of the input, frame by frame.
class InputProbe : public Component {
    TR_COMPONENT(InputProbe)
    int touches = 0;
    int phase = -1; // of touch 0, as its number; -1 without a touch
    glm::vec3 position{0.0f};
    glm::vec3 acceleration{0.0f};
    int began = 0;
    int moved = 0;
    int ended = 0;
    float travelled = 0; // y distance of every Moved of touch 0
    int backs = 0;       // frames in which Escape went down
    int rightClicks = 0;

    void Update() override {
        Input& in = input();
        touches = in.touchCount();
        phase = -1;
        if (touches > 0) {
            const Touch& t = in.touch(0);
            phase = static_cast<int>(t.phase);
            position = glm::vec3(t.position, 0.0f);
            began += t.phase == TouchPhase::Began;
            ended += t.phase == TouchPhase::Ended;
            if (t.phase == TouchPhase::Moved) {
                ++moved;
                travelled += t.deltaPosition.y;
            }
        }
        acceleration = in.acceleration();
        backs += in.getKeyDown(Key::Escape);
        rightClicks += in.getMouseButtonDown(kMouseRight);
    }

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(touches));
        v(TR_MEMBER(phase));
        v(TR_MEMBER(position));
        v(TR_MEMBER(acceleration));
        v(TR_MEMBER(began));
        v(TR_MEMBER(moved));
        v(TR_MEMBER(ended));
        v(TR_MEMBER(travelled));
        v(TR_MEMBER(backs));
        v(TR_MEMBER(rightClicks));
    }
};
TR_REGISTER(InputProbe)

} // namespace tr

namespace tr {

// Counts the trigger bodies that enter its own collider, by tag: what `spawn` must deliver.
class TriggerProbe : public Component {
    TR_COMPONENT(TriggerProbe)
    int enters = 0;
    std::string lastTag;
    void OnTriggerEnter(Collider& other) override {
        ++enters;
        lastTag = other.gameObject().tag();
    }
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(enters));
        v(TR_MEMBER(lastTag));
    }
};
TR_REGISTER(TriggerProbe)

} // namespace tr
