/*
 * Moves and stretches child objects by short clips described in JSON. The parse functions check
 * the text strictly and build a controller, which loadAnimController() caches by path and shares
 * between animators. Game code sets parameters on an Animator; once per frame LateUpdate() ages
 * the running clips, starts those whose parameter was signalled and then writes the pose. A pose
 * is computed anew from each child's remembered rest transform, so overlapping clips combine
 * without drift and a child returns exactly to rest when no clip moves it.
 */
#include "platform/services/animation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {

using nlohmann::json;

// Turns a clip's progress from 0 to 1 into the weight of its offset and stretch; progress outside
// that range takes the nearest end. At 0.25 Arc gives about 0.71, Triangle 0.5, Linear 0.25 and
// Hold 1. Arc and Triangle are back at 0 by the end, while Linear and Hold end at 1, so the child
// jumps back to rest when the clip is removed.
float curveAt(AnimCurve curve, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (curve) {
    case AnimCurve::Arc:
        return std::sin(std::numbers::pi_v<float> * t);
    case AnimCurve::Hold:
        return 1.0f;
    case AnimCurve::Linear:
        return t;
    case AnimCurve::Triangle:
        return 1.0f - std::abs(2.0f * t - 1.0f);
    }
    return 0.0f;
}

// ---- controller data ----

namespace {

// Writes out only on a match. The returns in these parsers use the comma operator: the assignment
// runs first, then the value after the comma is returned.
bool curveNamed(const std::string& name, AnimCurve& out) {
    static const std::pair<const char*, AnimCurve> names[] = {
        {"arc", AnimCurve::Arc},
        {"hold", AnimCurve::Hold},
        {"linear", AnimCurve::Linear},
        {"triangle", AnimCurve::Triangle},
    };
    for (auto& [n, c] : names)
        if (name == n) return out = c, true;
    return false;
}

const char* kindName(AnimParameterKind k) {
    return k == AnimParameterKind::Bool ? "bool" : "trigger";
}

// Every key of `object` must be one of `allowed`; otherwise names the first that is not.
bool onlyKeys(const json& object, std::initializer_list<const char*> allowed, std::string& unknown) {
    // Objects iterate in sorted key order in this JSON library, so the unknown key reported is the
    // alphabetically first one, not the first in the text.
    for (auto& [key, value] : object.items()) {
        (void)value;
        if (std::none_of(allowed.begin(), allowed.end(), [&k = key](const char* a) { return k == a; }))
            return unknown = key, false;
    }
    return true;
}

// Gives only the reason; each caller puts its own place in front, so a message reads like: file:
// clip "hop": track 0: unknown key "size". Optional keys that are absent keep the defaults of
// AnimTrack.
bool parseTrack(const json& j, AnimTrack& track, std::string& why) {
    if (!j.is_object()) return why = "is not an object", false;
    std::string unknown;
    if (!onlyKeys(j, {"child", "offset", "scaleY", "curve"}, unknown))
        return why = "unknown key \"" + unknown + "\"", false;
    // contains() has to come first: operator[] on a const object must not be given a missing key.
    if (!j.contains("child") || !j["child"].is_string() || j["child"].get<std::string>().empty())
        return why = "\"child\" must name a child object", false;
    track.child = j["child"].get<std::string>();
    if (j.contains("offset")) {
        const json& o = j["offset"];
        // Size and types are checked together so that the three conversions below cannot throw.
        if (!o.is_array() || o.size() != 3 ||
            !std::all_of(o.begin(), o.end(), [](auto& x) { return x.is_number(); }))
            return why = "\"offset\" must be [x, y, z]", false;
        track.offset = {o[0].get<float>(), o[1].get<float>(), o[2].get<float>()};
    }
    if (j.contains("scaleY")) {
        // Zero and negative factors are refused, since they would flatten or flip the child at
        // full weight.
        if (!j["scaleY"].is_number() || !(j["scaleY"].get<double>() > 0))
            return why = "\"scaleY\" must be a number above 0", false;
        track.scaleY = j["scaleY"].get<float>();
    }
    if (j.contains("curve")) {
        if (!j["curve"].is_string() || !curveNamed(j["curve"].get<std::string>(), track.curve))
            return why = "\"curve\" must be one of arc, hold, linear, triangle", false;
    }
    return true;
}

bool parseClip(const std::string& name, const json& j, AnimClip& clip, std::string& why) {
    clip.name = name;
    if (!j.is_object()) return why = "is not an object", false;
    std::string unknown;
    if (!onlyKeys(j, {"bool", "trigger", "seconds", "tracks"}, unknown))
        return why = "unknown key \"" + unknown + "\"", false;
    const bool byBool = j.contains("bool"), byTrigger = j.contains("trigger");
    // Equal flags mean that both keys are present or both are missing, and either is an error.
    if (byBool == byTrigger) return why = "needs exactly one of \"bool\" and \"trigger\"", false;
    const json& p = byBool ? j["bool"] : j["trigger"];
    if (!p.is_string() || p.get<std::string>().empty())
        return why = std::string("\"") + (byBool ? "bool" : "trigger") + "\" must name a parameter", false;
    clip.kind = byBool ? AnimParameterKind::Bool : AnimParameterKind::Trigger;
    clip.parameter = p.get<std::string>();
    // LateUpdate() divides by this length, so zero must not get through.
    if (!j.contains("seconds") || !j["seconds"].is_number() || !(j["seconds"].get<double>() > 0))
        return why = "\"seconds\" must be a number above 0", false;
    clip.seconds = j["seconds"].get<double>();
    // A clip without tracks is valid: it moves nothing, but it runs for its time and isPlaying()
    // reports it.
    if (j.contains("tracks")) {
        if (!j["tracks"].is_array()) return why = "\"tracks\" must be a list", false;
        for (size_t i = 0; i < j["tracks"].size(); ++i) {
            AnimTrack track;
            if (!parseTrack(j["tracks"][i], track, why))
                return why = "track " + std::to_string(i) + ": " + why, false;
            clip.tracks.push_back(std::move(track));
        }
    }
    return true;
}

} // namespace

bool parseAnimController(std::string_view text, std::string_view file, AnimController& out,
                         std::string& error) {
    const std::string where(file);
    // The last argument turns exceptions off; bad text gives a discarded value instead, tested
    // next.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return error = where + ": not valid JSON", false;
    if (!doc.is_object()) return error = where + ": expected an object with \"clips\"", false;
    std::string unknown;
    if (!onlyKeys(doc, {"parameters", "clips"}, unknown))
        return error = where + ": unknown key \"" + unknown + "\"", false;

    // Filled on the side and moved into out only at the end, so a failed parse leaves the caller's
    // controller as it was.
    AnimController result;
    if (doc.contains("parameters")) {
        if (!doc["parameters"].is_object())
            return error = where + ": \"parameters\" must map names to \"bool\" or \"trigger\"", false;
        for (auto& [name, kind] : doc["parameters"].items()) {
            if (kind == "bool")
                result.parameters[name] = AnimParameterKind::Bool;
            else if (kind == "trigger")
                result.parameters[name] = AnimParameterKind::Trigger;
            else
                return error = where + ": parameter \"" + name + "\" must be \"bool\" or \"trigger\"", false;
        }
    }
    if (!doc.contains("clips") || !doc["clips"].is_object())
        return error = where + ": \"clips\" must map clip names to clips", false;
    for (auto& [name, j] : doc["clips"].items()) {
        AnimClip clip;
        std::string why;
        if (!parseClip(name, j, clip, why)) return error = where + ": clip \"" + name + "\": " + why, false;
        // Adds a parameter that only the clip mentions and leaves a declared one alone. Several
        // clips may share a parameter if they agree on its kind: with "jump" declared as a bool, a
        // clip that uses it as a trigger is rejected.
        auto [it, added] = result.parameters.emplace(clip.parameter, clip.kind);
        if (!added && it->second != clip.kind)
            return error = where + ": clip \"" + name + "\" listens to \"" + clip.parameter + "\" as a " +
                           kindName(clip.kind) + ", but it is a " + kindName(it->second),
                   false;
        result.clips.push_back(std::move(clip));
    }
    out = std::move(result);
    return true;
}

namespace {

struct ControllerCache {
    std::map<std::string, std::shared_ptr<const AnimController>, std::less<>> byPath;
};

ControllerCache& controllerCache() {
    static ControllerCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const AnimController> loadAnimController(const std::string& assetsDir, std::string_view name,
                                                         std::string& error) {
    const std::string path = assetsDir + "/animations/" + std::string(name) + ".json";
    auto& byPath = controllerCache().byPath;
    // A hit may be a null pointer left by an earlier failure. error is then not written, so a
    // broken controller is reported once per path and not by every animator that uses it.
    if (auto it = byPath.find(path); it != byPath.end()) return it->second;

    std::shared_ptr<const AnimController> loaded;
    std::ifstream in(path);
    if (!in) {
        error = "no controller file " + path;
    } else {
        std::stringstream text;
        text << in.rdbuf();
        auto controller = std::make_shared<AnimController>();
        if (parseAnimController(text.str(), path, *controller, error)) {
            // The name is set while the object can still be changed; the cached pointer is to
            // const.
            controller->name = std::string(name);
            loaded = std::move(controller);
        }
    }
    // Failures are stored as well, so a missing file is not looked for again until
    // clearAnimControllers().
    byPath.emplace(path, loaded);
    return loaded;
}

void clearAnimControllers() {
    // Animators that hold a controller keep it alive through their shared pointer; only later
    // loads read the files again.
    controllerCache().byPath.clear();
}

// ---- the animator ----

namespace {

// Summed frame times land a hair short of a clip's end; this much counts as the end.
constexpr double endSlack = 1e-6;

} // namespace

// Creates the parameter on first use, so game code can set names that no controller declares and
// read them back.
Animator::Parameter& Animator::parameter(std::string_view name) {
    auto it = parameters_.find(name);
    if (it == parameters_.end()) it = parameters_.emplace(std::string(name), Parameter{}).first;
    return it->second;
}

const Animator::Parameter* Animator::findParameter(std::string_view name) const {
    auto it = parameters_.find(name);
    return it == parameters_.end() ? nullptr : &it->second;
}

void Animator::setBool(std::string_view name, bool value) {
    Parameter& p = parameter(name);
    // The rise is remembered apart from the value, so true followed by false in one frame still
    // starts the clip. Setting true again is no rise, and a rise while disabled is not kept for
    // later.
    if (value && !p.value && isActiveAndEnabled()) p.rose = true;
    p.value = value;
}

bool Animator::getBool(std::string_view name) const {
    const Parameter* p = findParameter(name);
    return p && p->value;
}

void Animator::setTrigger(std::string_view name) {
    Parameter& p = parameter(name);
    // firings is the running total that triggerCount() reports; pending holds only what the next
    // LateUpdate() will act on, and does not grow while the component is disabled.
    ++p.firings;
    if (isActiveAndEnabled()) ++p.pending;
}

void Animator::resetTrigger(std::string_view name) {
    // Withdraws firings not yet acted on. The total stays, and an unknown name is not created.
    if (auto it = parameters_.find(name); it != parameters_.end()) it->second.pending = 0;
}

int Animator::triggerCount(std::string_view name) const {
    const Parameter* p = findParameter(name);
    return p ? p->firings : 0;
}

std::optional<AnimParameterKind> Animator::parameterKind(std::string_view name) const {
    // The names are compared because controller may have been changed since the last load; the old
    // controller's declarations then no longer apply.
    if (loaded_ && loadedName_ == controller) {
        if (auto it = loaded_->parameters.find(name); it != loaded_->parameters.end()) return it->second;
    }
    const Parameter* p = findParameter(name);
    if (!p) return std::nullopt;
    // With no declaration the kind follows from use: a parameter fired at least once is a trigger,
    // otherwise a bool.
    return p->firings > 0 ? AnimParameterKind::Trigger : AnimParameterKind::Bool;
}

bool Animator::hasParameter(std::string_view name) const {
    return parameterKind(name).has_value();
}

bool Animator::isPlaying(std::string_view clipName) const {
    // Running entries hold indexes into the loaded controller's clips, so without one there is
    // nothing to look up.
    if (!loaded_) return false;
    return std::any_of(running_.begin(), running_.end(),
                       [&](const Running& r) { return loaded_->clips[r.clip].name == clipName; });
}

void Animator::useController() {
    // LateUpdate() calls this every frame. loadAttempted_ makes a failed or empty load count as
    // done, so it is not repeated until the name changes.
    if (loadAttempted_ && loadedName_ == controller) return;
    // Must come before the new controller is loaded: running clips are indexes into the old one,
    // and the children they moved have to go back to rest.
    stopAll();
    loaded_.reset();
    targets_.clear();
    loadedName_ = controller;
    loadAttempted_ = true;
    if (controller.empty()) return;
    std::string error;
    loaded_ = loadAnimController(world().assetsDir(), controller, error);
    // After a failure already in the cache, loaded_ is null while error is empty, so both are
    // tested separately.
    if (!error.empty())
        log::warning("Animator on '" + gameObject().hierarchyPath() + "': " + error +
                     "; its parameters work, no clip plays");
    if (!loaded_) return;
    // One slot per clip and track, left empty here and filled by startClip() when a clip first
    // needs its children.
    targets_.resize(loaded_->clips.size());
    for (size_t i = 0; i < loaded_->clips.size(); ++i)
        targets_[i].resize(loaded_->clips[i].tracks.size());
    running_.reserve(loaded_->clips.size());
}

void Animator::startClip(size_t clip, double t) {
    const AnimClip& c = loaded_->clips[clip];
    for (size_t k = 0; k < c.tracks.size(); ++k) {
        Ref<GameObject>& target = targets_[clip][k];
        // A child found once is kept. One that is missing or destroyed is searched for again at
        // each start, and the warning repeats if it is still absent.
        if (target) continue;
        target = gameObject().findChild(c.tracks[k].child);
        if (!target)
            log::warning("Animator on '" + gameObject().hierarchyPath() + "': clip \"" + c.name +
                         "\" of controller \"" + loadedName_ + "\" moves child \"" + c.tracks[k].child +
                         "\", which it does not have");
    }
    // A clip has at most one running entry: starting it again moves that entry to the new progress
    // instead of adding a second, which would apply its offset twice.
    for (auto& r : running_)
        if (r.clip == clip) return void(r.t = t);
    running_.push_back({clip, t});
}

// Remembers the child's rest transform the first time a clip moves it. The pointer leads into a
// vector that may grow, so it is good only until the next call.
Animator::Driven* Animator::driven(GameObject& child) {
    for (auto& d : driven_)
        if (d.child.get() == &child) return &d;
    driven_.push_back({&child, child.transform.localPosition, child.transform.localScale, false});
    return &driven_.back();
}

void Animator::applyPose() {
    for (auto& d : driven_)
        d.touched = false;
    for (const Running& r : running_) {
        const AnimClip& c = loaded_->clips[r.clip];
        for (size_t k = 0; k < c.tracks.size(); ++k) {
            GameObject* child = targets_[r.clip][k].get();
            if (!child) continue;
            Driven* d = driven(*child);
            Transform& tf = child->transform;
            // The first track to reach a child in this pass puts it back to rest, and later ones
            // add to that. Two clips with offsets 1 and 2, both at weight 0.5, move it by 1.5 from
            // rest. Position or scale written by other code while the child is driven is
            // overwritten here.
            if (!d->touched) {
                d->touched = true;
                tf.localPosition = d->restPosition;
                tf.localScale = d->restScale;
            }
            const AnimTrack& track = c.tracks[k];
            const float w = curveAt(track.curve, static_cast<float>(r.t));
            tf.localPosition += track.offset * w;
            // Weight 0 gives factor 1 and weight 1 the full scaleY. With scaleY 0.8 at weight 0.5
            // the factor is 0.9, and two such clips multiply to 0.81.
            tf.localScale.y *= 1.0f + (track.scaleY - 1.0f) * w;
        }
    }
    // Children no running clip moves any more go back to rest and are let go.
    std::erase_if(driven_, [](const Driven& d) {
        // Dropping the entry means the next clip records the rest transform afresh, so a child
        // moved by other code in between starts from its new place.
        if (d.touched) return false;
        if (GameObject* child = d.child.get()) {
            child->transform.localPosition = d.restPosition;
            child->transform.localScale = d.restScale;
        }
        return true;
    });
}

void Animator::stopAll() {
    // With no clip running, applyPose() touches no child and therefore returns all of them to
    // rest.
    running_.clear();
    applyPose();
    // Signals not yet acted on are dropped, while bool values and firing totals survive.
    for (auto& [name, p] : parameters_) {
        p.rose = false;
        p.pending = 0;
    }
}

void Animator::LateUpdate() {
    useController();
    if (!loaded_) {
        // Signals are discarded even without a controller, so one assigned later does not start
        // clips for old ones.
        for (auto& [name, p] : parameters_) {
            p.rose = false;
            p.pending = 0;
        }
        return;
    }
    // A negative speed counts as 0: clips then stand still rather than run backwards.
    const double dt = static_cast<double>(world().time.deltaTime) * std::max(0.0f, speed);
    // Progress is a fraction of the clip: a 0.1 s frame adds 0.2 to a clip of 0.5 s.
    for (auto& r : running_)
        r.t += dt / loaded_->clips[r.clip].seconds;
    // Runs before the start checks, so a bool clip that ends in this frame can start again in it.
    // Ten steps of 0.1 add up to slightly less than 1.0 and still count as finished.
    std::erase_if(running_, [](const Running& r) { return r.t + endSlack >= 1.0; });

    for (size_t i = 0; i < loaded_->clips.size(); ++i) {
        const AnimClip& c = loaded_->clips[i];
        auto it = parameters_.find(c.parameter);
        if (it == parameters_.end()) continue;
        const Parameter& p = it->second;
        const bool running =
            std::any_of(running_.begin(), running_.end(), [i](const Running& r) { return r.clip == i; });
        // A clip started in this frame has already played this frame's time when the frame is shown, so
        // the pose answers the parameter in the frame that set it.
        const double first = std::min(dt / c.seconds, 1.0);
        // A rise while the clip is still running is ignored, whereas a trigger restarts it from
        // the beginning. Several firings within one frame start it once. A clip shorter than the
        // frame starts at progress 1 and is removed in the next one.
        if (c.kind == AnimParameterKind::Bool && p.rose && !running) startClip(i, first);
        if (c.kind == AnimParameterKind::Trigger && p.pending > 0) startClip(i, first);
    }
    // Cleared only after the whole loop, because several clips may listen to the same parameter.
    for (auto& [name, p] : parameters_) {
        p.rose = false;
        p.pending = 0;
    }
    // The second condition covers the frame in which the last clip ended: its children still have
    // to be returned to rest.
    if (!running_.empty() || !driven_.empty()) applyPose();
}

void Animator::OnEnable() {
    // Loading here lets parameterKind() know the declared parameters before the first
    // LateUpdate().
    useController();
}

void Animator::OnDisable() {
    stopAll();
}

TR_REGISTER(Animator)

std::optional<Value> animatorMember(const Animator& animator, std::string_view name) {
    // The component's own fields come first, so a parameter named "speed", "controller" or
    // "avatar" cannot be read through this function.
    if (name == "speed") return Value::of(animator.speed);
    if (name == "controller") return Value::of(animator.controller);
    if (name == "avatar") return Value::of(animator.avatar);
    auto kind = animator.parameterKind(name);
    // An empty result means the name is neither a field nor a known parameter. A trigger reads as
    // its total number of firings.
    if (!kind) return std::nullopt;
    if (*kind == AnimParameterKind::Bool) return Value::of(animator.getBool(name));
    return Value::of(animator.triggerCount(name));
}

} // namespace tr
