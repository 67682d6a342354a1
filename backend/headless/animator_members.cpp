// Animator parameters as scenario PATH members: `...Animator.Jump` reads a bool parameter's value and a
// trigger's number of firings; `set` writes a bool parameter.
#include "backend/headless/path.h"
#include "platform/services/animation.h"

namespace tr::scenario {
namespace {

// A parameter that was never set reads as the animator reads it: a bool that is false.
bool readParameter(Component& c, std::string_view name, Value& out) {
    auto& a = static_cast<Animator&>(c);
    if (a.parameterKind(name) == AnimParameterKind::Trigger)
        out = Value::of(a.triggerCount(name));
    else
        out = Value::of(a.getBool(name));
    return true;
}

bool writeParameter(Component& c, std::string_view name, const Value& v, std::string& error) {
    auto& a = static_cast<Animator&>(c);
    if (a.parameterKind(name) == AnimParameterKind::Trigger) {
        error = std::string(name);
        error += " is a trigger; it counts firings and cannot be set";
        return false;
    }
    bool on = false;
    if (!FieldTraits<bool>::set(on, v, nullptr, error)) return false;
    a.setBool(name, on);
    return true;
}

const MemberResolverRegistrar animatorMembers("Animator", {readParameter, writeParameter});

} // namespace
} // namespace tr::scenario
