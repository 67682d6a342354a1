#pragma once
// Animation: an Animator holds bool and trigger parameters by name and plays the clips of its controller,
// which move child transforms by name over time.
//
// A controller is data, <assets>/animations/<controller>.json:
//     {"parameters": {"Jump": "bool", "Die": "trigger"},          (optional; clips declare their own)
//      "clips": {"Jump": {"bool": "Jump", "seconds": 0.6,
//                         "tracks": [{"child": "Model", "offset": [0, 1.6, 0], "curve": "arc"}]},
//                "Slide": {"bool": "Slide", "seconds": 0.6,
//                          "tracks": [{"child": "Model", "offset": [0, -0.6, 0], "scaleY": 0.5,
//                                      "curve": "hold"}]},
//                "Die": {"trigger": "Die", "seconds": 1, "tracks": [...]}}}
// A track names a child by its path below the animator's object. While its clip runs, at clip time t (0 at
// the start, 1 at the end) the child sits at its rest local position + offset * curve(t), and its local y
// scale is its rest y scale * mix(1, scaleY, curve(t)). Curves: "arc" sin(pi t), "hold" 1 throughout,
// "linear" t, "triangle" up to 1 at the middle and back. The rest pose is the child's pose when the first
// clip that moves it starts; when the last one ends the child returns to it exactly. Several clips moving
// one child add their offsets and multiply their scales.
//
// When a bool parameter goes from false to true, the clips listening to it start unless they are already
// running. Each firing of a trigger starts (or restarts) its clips. Clips start and advance in LateUpdate, at
// `speed` x game time, so a game-time scale of 0 freezes them. Parameters keep their values while the
// object is hidden, but hiding it (or switching the animator off) ends its clips and puts every moved child
// back at rest; a parameter set meanwhile starts nothing.
//
// A missing or bad controller file is reported once with a warning; the parameters still work without
// clips. Assigning another controller ends the running clips and loads the new one in the next LateUpdate.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/core/reflect.h"

namespace tr {

enum class AnimCurve { Arc, Hold, Linear, Triangle };
// The curve's value at clip time t in 0..1.
float curveAt(AnimCurve curve, float t);

struct AnimTrack {
    std::string child;
    glm::vec3 offset{0.0f};
    float scaleY = 1;
    AnimCurve curve = AnimCurve::Arc;
};

enum class AnimParameterKind { Bool, Trigger };

struct AnimClip {
    std::string name;
    AnimParameterKind kind = AnimParameterKind::Bool;
    std::string parameter; // the bool or trigger that starts it
    double seconds = 1;    // duration at speed 1
    std::vector<AnimTrack> tracks;
};

struct AnimController {
    std::string name;
    std::vector<AnimClip> clips;
    // Every parameter the file declares or a clip listens to.
    std::map<std::string, AnimParameterKind, std::less<>> parameters;
};

// Parses controller data; `file` names it in messages. A bad controller is refused whole, with an error
// naming the file, the clip, the track and the key.
bool parseAnimController(std::string_view text, std::string_view file, AnimController& out,
                         std::string& error);

// Controllers by file, loaded once and shared by every animator that uses them. A file that is missing or
// bad is remembered as such: the error comes back once, then an empty controller.
std::shared_ptr<const AnimController> loadAnimController(const std::string& assetsDir, std::string_view name,
                                                         std::string& error);
// Forgets the loaded controllers, so the next animator to need one reads its file again.
void clearAnimControllers();

class Animator : public Component {
    TR_COMPONENT(Animator)
  public:
    float speed = 1;
    std::string controller;
    std::string avatar; // the rig the controller's clips are meant for; a name only

    void setBool(std::string_view name, bool value);
    // False for a parameter never set.
    bool getBool(std::string_view name) const;
    void setTrigger(std::string_view name);
    // Withdraws firings of the trigger that have not started their clips yet; the count stays.
    void resetTrigger(std::string_view name);
    // How many times the trigger has been fired since the animator was created.
    int triggerCount(std::string_view name) const;
    // Set at least once, or declared by the loaded controller.
    bool hasParameter(std::string_view name) const;
    // How the driver reads a parameter: its controller's declared kind, else a trigger once it has been
    // fired, else a bool.
    std::optional<AnimParameterKind> parameterKind(std::string_view name) const;
    bool isPlaying(std::string_view clipName) const;

    void OnEnable() override;
    void LateUpdate() override;
    void OnDisable() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(speed));
        v.animation(TR_MEMBER(controller)); // optional: parameters work without clips
        v(TR_MEMBER(avatar));
        v(TR_MEMBER(setBool));
        v(TR_MEMBER(getBool));
        v(TR_MEMBER(setTrigger));
        v(TR_MEMBER(resetTrigger));
        v(TR_MEMBER(triggerCount));
    }

  private:
    struct Parameter {
        bool value = false;
        bool rose = false; // went from false to true since the last LateUpdate
        int firings = 0;
        int pending = 0; // firings that have not started their clips yet
    };
    struct Running {
        size_t clip; // index into the controller's clips
        double t;    // 0..1
    };
    struct Driven {
        Ref<GameObject> child;
        glm::vec3 restPosition;
        glm::vec3 restScale;
        bool touched; // moved by a running clip in this pose
    };

    void useController();
    void startClip(size_t clip, double t); // from t (0..1), or again from t when running
    void applyPose();
    void stopAll();
    Driven* driven(GameObject& child);
    Parameter& parameter(std::string_view name);
    const Parameter* findParameter(std::string_view name) const;

    std::map<std::string, Parameter, std::less<>> parameters_;
    std::shared_ptr<const AnimController> loaded_;
    std::string loadedName_;
    bool loadAttempted_ = false;
    // Per clip, per track: the child it moves, looked up again when empty.
    std::vector<std::vector<Ref<GameObject>>> targets_;
    std::vector<Running> running_;
    std::vector<Driven> driven_;
};

// The scenario driver's view of an animator: speed, controller, avatar, a bool's value, a trigger's number of
// firings; nothing for a name that is neither a field nor a known parameter.
std::optional<Value> animatorMember(const Animator& animator, std::string_view name);

} // namespace tr
