/*
 * Converts dynamically typed values to text and to typed fields, binds controls to component
 * operations, and keeps the registry of component classes. The field setters work on temporaries
 * and assign the destination only after the whole input has been accepted; on failure they fill an
 * error string and return false. Setting a Binding joins the parts: it finds the class and
 * operation in the registry, resolves arguments and target, and stores them for invoke() to use
 * later. Registrars queue factories, and the first find() or all() runs them to build the class
 * list.
 */
#include "platform/core/reflect.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {

Value Value::of(bool x) {
    Value v;
    v.kind = Kind::Bool;
    v.b = x;
    return v;
}
Value Value::of(int64_t x) {
    Value v;
    v.kind = Kind::Int;
    v.i = x;
    return v;
}
Value Value::of(double x) {
    Value v;
    v.kind = Kind::Float;
    v.f = x;
    return v;
}
Value Value::of(std::string x) {
    Value v;
    v.kind = Kind::String;
    v.s = std::move(x);
    return v;
}
// The fourth component is padding; vectorSize 3 keeps it out of toString() and stops the value
// being read as four numbers.
Value Value::of(const glm::vec3& x) {
    Value v;
    v.kind = Kind::Vector;
    v.v = glm::vec4(x, 0.0f);
    v.vectorSize = 3;
    return v;
}
Value Value::of(const glm::vec4& x) {
    Value v;
    v.kind = Kind::Vector;
    v.v = x;
    v.vectorSize = 4;
    return v;
}
// A null pointer still gives Kind::Object: toString() prints it as "none" and resolveRefValue()
// rejects it.
Value Value::of(Object* x) {
    Value v;
    v.kind = Kind::Object;
    v.object = x;
    return v;
}
Value Value::listOf(std::vector<Value> items) {
    Value v;
    v.kind = Kind::List;
    v.list = std::move(items);
    return v;
}

// With duplicate keys the first one wins. The pointer refers into this value's map, so it lasts
// only while that map is unchanged.
const Value* Value::member(std::string_view key) const {
    for (const auto& [k, val] : map)
        if (k == key) return &val;
    return nullptr;
}

std::string formatNumber(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    // Whole numbers below 1e15 are represented exactly by a double, so they print in full, without
    // the rounding to six digits used below.
    if (x == std::floor(x) && std::fabs(x) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", x);
        // Negative zero, and nothing else, prints as "-0" here.
        if (std::string(buf) == "-0") return "0";
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.6g", x);
    std::string s = buf;
    if (s.find('e') == std::string::npos) return s;
    // Keep numbers plain: six significant digits without an exponent.
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    // Picks enough decimals for six significant digits. For 0.0000123456 the exponent is -5,
    // giving 10 decimals and "0.0000123456"; for 1234567.8 it is 6, giving 0 decimals and
    // "1234568".
    int decimals = std::max(0, 5 - exponent);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    s = buf;
    // Zeros are trimmed only after a decimal point, so 0.0000200000 becomes 0.00002 while the
    // zeros of a whole number stay.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Produces text for people: strings are quoted without escaping and map keys are left bare, so the
// result is not meant to be parsed as JSON.
std::string Value::toString() const {
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Bool:
        return b ? "true" : "false";
    case Kind::Int:
        return std::to_string(i);
    case Kind::Float:
        return formatNumber(f);
    case Kind::String:
        return "\"" + s + "\"";
    case Kind::Vector: {
        std::string out = "(";
        for (int k = 0; k < vectorSize; ++k) {
            if (k) out += ", ";
            out += formatNumber(v[k]);
        }
        return out + ")";
    }
    case Kind::Object: {
        Object* o = object.get();
        if (!o) return "none";
        // An object shows as its path, such as Root/Child, and a component as that path plus its
        // class, such as Root/Child:Door.
        if (auto* go = dynamic_cast<GameObject*>(o)) return go->hierarchyPath();
        if (auto* c = dynamic_cast<Component*>(o))
            return c->gameObject().hierarchyPath() + ":" + c->classInfo().name;
        return "object";
    }
    case Kind::List: {
        std::string out = "[";
        for (size_t k = 0; k < list.size(); ++k) {
            if (k) out += ", ";
            out += list[k].toString();
        }
        return out + "]";
    }
    case Kind::Map: {
        std::string out = "{";
        for (size_t k = 0; k < map.size(); ++k) {
            if (k) out += ", ";
            out += map[k].first + ": " + map[k].second.toString();
        }
        return out + "}";
    }
    }
    return "none";
}

std::string Value::describeKind() const {
    switch (kind) {
    case Kind::None:
        return "nothing";
    case Kind::Bool:
        return "true/false";
    case Kind::Int:
    case Kind::Float:
        return "a number";
    case Kind::String:
        return "a string";
    case Kind::Vector:
        return "a vector";
    case Kind::Object:
        return "an object";
    case Kind::List:
        return "a list";
    case Kind::Map:
        return "a JSON object";
    }
    return "something";
}

// Text of up to 60 characters is quoted whole. A 75-character text shows its first 60, then "..."
// and "(75 characters)", so the reader knows how much was cut.
std::string shortQuoted(std::string_view text) {
    constexpr size_t kMax = 60;
    if (text.size() <= kMax) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, kMax)) + "...\" (" + std::to_string(text.size()) +
           " characters)";
}

std::string typeError(std::string_view want, const Value& got) {
    std::string shown = got.toString();
    // Cutting to 60 plus three dots leaves 63 characters, so the shown value stays within 64.
    if (shown.size() > 64) shown = shown.substr(0, 60) + "...";
    return "expected " + std::string(want) + ", got " + got.describeKind() + " (" + shown + ")";
}

// An integer is printed from its own field, keeping its digits exact. Values from 1e15 up use
// exponent form, because a limit such as the largest float would otherwise print as 39 digits.
std::string rangeError(const Value& got, double lo, double hi) {
    auto show = [](double x) {
        if (std::fabs(x) < 1e15) return formatNumber(x);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", x);
        return std::string(buf);
    };
    return "the number " + (got.kind == Value::Kind::Int ? std::to_string(got.i) : show(got.f)) +
           " is outside the range " + show(lo) + " .. " + show(hi);
}

// Accepts either a live object or, when a resolver is supplied, a reference text. If a component
// class is given, a GameObject stands for its component of that class; without one, the object
// itself is returned. The comma expressions set the error and return nullptr in a single
// statement.
Object* resolveRefValue(const Value& v, const ClassInfo* component, RefResolver* resolver,
                        std::string& error) {
    if (v.kind == Value::Kind::Object) {
        Object* o = v.object.get();
        if (!o) return error = "refers to an object that is gone", nullptr;
        if (component) {
            if (auto* go = dynamic_cast<GameObject*>(o)) {
                // Components already marked for destruction are skipped by this look-up, so they
                // count as missing.
                Component* c = go->component(*component);
                if (!c) error = "'" + go->name() + "' has no " + component->name + " component";
                return c;
            }
        }
        return o;
    }
    if (v.kind != Value::Kind::String) return error = typeError("a reference", v), nullptr;
    if (!resolver) return error = "references by text are only resolved while loading", nullptr;
    return resolver->resolve(v.s, component, error);
}

// A vector value may be wider than n, so a vec4 can supply its first three numbers, but a list
// must have exactly n entries. A failure partway leaves earlier entries of out written, which is
// why callers pass a temporary array.
bool glmFromList(const Value& v, float* out, int n, std::string& e) {
    if (v.kind == Value::Kind::Vector && v.vectorSize >= n) {
        for (int k = 0; k < n; ++k)
            out[k] = v.v[k];
        return true;
    }
    if (v.kind != Value::Kind::List || static_cast<int>(v.list.size()) != n) {
        e = typeError("a list of " + std::to_string(n) + " numbers", v);
        return false;
    }
    for (int k = 0; k < n; ++k) {
        if (!v.list[k].isNumber()) return e = typeError("a number", v.list[k]), false;
        const double d = v.list[k].number();
        constexpr double hi = std::numeric_limits<float>::max();
        // A double such as 1e39 is finite yet too large for a float, so it is reported instead of
        // converted; NaN and infinities are refused too.
        if (!std::isfinite(d) || std::fabs(d) > hi) return e = rangeError(v.list[k], -hi, hi), false;
        out[k] = static_cast<float>(d);
    }
    return true;
}

bool FieldTraits<glm::vec3>::set(glm::vec3& x, const Value& v, RefResolver*, std::string& e) {
    float tmp[3];
    if (!glmFromList(v, tmp, 3, e)) return false;
    x = glm::vec3(tmp[0], tmp[1], tmp[2]);
    return true;
}

bool FieldTraits<glm::vec4>::set(glm::vec4& x, const Value& v, RefResolver*, std::string& e) {
    // The preset 1 survives when a list has three numbers: [0.5, 0, 0] becomes (0.5, 0, 0, 1). A
    // vector value must have all four components.
    float tmp[4] = {0, 0, 0, 1};
    if (v.kind == Value::Kind::List && v.list.size() == 3) {
        if (!glmFromList(v, tmp, 3, e)) return false;
    } else if (!glmFromList(v, tmp, 4, e)) {
        return false;
    }
    x = glm::vec4(tmp[0], tmp[1], tmp[2], tmp[3]);
    return true;
}

// ---- bindings ----

bool Binding::invoke() const {
    // Looked up at each call, because the target may have been destroyed since the binding was
    // made. That case and an unbound operation give a warning; an operation that fails is logged
    // as an error.
    Component* t = target.get();
    if (!t || !op) {
        log::warning("A control's binding " + describe() + " has no target any more.");
        return false;
    }
    std::string error;
    if (!op->callWith(*t, args, error)) {
        log::error("Binding " + describe() + " failed: " + error);
        return false;
    }
    return true;
}

std::string Binding::describe() const {
    return op ? op->owner->name + "." + op->name : "(unbound)";
}

// Yields the descriptive text "Class.Operation", whereas set() takes a map.
Value FieldTraits<Binding>::get(const Binding& b) {
    return Value::of(b.describe());
}

// Checks shape, keys, class, operation, arguments and finally target, and writes b only once all
// have passed. With "call": "Door.Open", the dot at index 4 splits the text into class "Door" and
// operation "Open", and the number of arguments must equal that operation's arity.
bool FieldTraits<Binding>::set(Binding& b, const Value& v, RefResolver* r, std::string& e) {
    if (v.kind != Value::Kind::Map)
        return e = typeError("{\"target\": ..., \"call\": \"Class.Operation\"}", v), false;
    const Value* target = v.member("target");
    const Value* call = v.member("call");
    if (!target || !call || call->kind != Value::Kind::String)
        return e = "a binding needs \"target\" and \"call\": \"Class.Operation\"", false;
    // Unknown keys are refused, so a misspelling such as "arg" is reported and not silently
    // ignored.
    for (const auto& [k, _] : v.map)
        if (k != "target" && k != "call" && k != "args")
            return e = "unknown key \"" + k + "\" in a binding", false;
    size_t dot = call->s.find('.');
    if (dot == std::string::npos)
        return e = "\"call\" must be Class.Operation, got \"" + call->s + "\"", false;
    const ClassInfo* cls = reflection::find(std::string_view(call->s).substr(0, dot));
    if (!cls) return e = "unknown class in \"" + call->s + "\"", false;
    const OpInfo* op = cls->op(std::string_view(call->s).substr(dot + 1));
    if (!op) return e = "unknown operation \"" + call->s + "\"", false;
    std::vector<Value> args;
    if (const Value* a = v.member("args")) {
        if (a->kind != Value::Kind::List) return e = "\"args\" must be a list", false;
        args = a->list;
        // Reference texts among the arguments are resolved now, like every other reference of the file.
        for (size_t i = 0; i < args.size(); ++i) {
            Value& arg = args[i];
            // Without a resolver, reference texts stay plain strings. With one, only the two
            // prefixes below mark a reference; other strings pass through unchanged.
            if (!r || arg.kind != Value::Kind::String) continue;
            if (!arg.s.starts_with("@") && !arg.s.starts_with("template:")) continue;
            Object* o = r->resolve(arg.s, nullptr, e);
            if (!o) return e = "argument " + std::to_string(i) + ": " + e, false;
            arg = Value::of(o);
        }
    }
    // A missing "args" counts as zero arguments, which suits an operation of arity 0.
    if (args.size() != op->arity)
        return e = call->s + " takes " + std::to_string(op->arity) + " argument(s), the binding gives " +
                   std::to_string(args.size()),
               false;
    // Passing cls lets the target be given as a GameObject, from which the component owning the
    // operation is taken.
    Object* o = resolveRefValue(*target, cls, r, e);
    if (!o) return false;
    b.target = static_cast<Component*>(o);
    b.op = op;
    b.args = std::move(args);
    return true;
}

// The operation describes a class, so source and copy can share it. The target is an instance and
// goes through the remap; an empty target stays empty.
void FieldTraits<Binding>::copy(Binding& d, const Binding& s, const RefRemap& m) {
    d.op = s.op;
    d.args = s.args;
    d.target = s.target ? static_cast<Component*>(m.remap(s.target.get())) : nullptr;
}

// For callers that need only success or failure; the operation's result is discarded.
bool OpInfo::callWith(Component& target, std::span<const Value> args, std::string& error) const {
    Value ignored;
    return call(target, args, ignored, error);
}

// ---- class descriptions ----

const FieldInfo* ClassInfo::field(std::string_view n) const {
    for (const auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const OpInfo* ClassInfo::op(std::string_view n) const {
    for (const auto& o : ops)
        if (o.name == n) return &o;
    return nullptr;
}

const StaticInfo* ClassInfo::classWide(std::string_view n) const {
    for (const auto& s : statics)
        if (s.name == n) return &s;
    return nullptr;
}

// A negative index means the class publishes no instance. The cast also yields nullptr when the
// static holds nothing or something other than a component.
Component* ClassInfo::publishedInstance() const {
    if (instanceStatic < 0) return nullptr;
    Value v = statics[static_cast<size_t>(instanceStatic)].get();
    return dynamic_cast<Component*>(v.object.get());
}

namespace reflection {
namespace {

struct Registry {
    std::vector<ClassFactory> factories;
    std::vector<const ClassInfo*> classes;
    // The transparent comparator lets find() search by string_view without building a string.
    std::map<std::string, const ClassInfo*, std::less<>> byName;
    bool built = false;
};

// A function-local static is constructed on first use, so a Registrar at namespace scope in
// another source file can use it whatever the initialization order.
Registry& registry() {
    static Registry r;
    return r;
}

void build() {
    auto& r = registry();
    if (r.built) return;
    // Set before the factories run, so a factory that calls find() does not start a second build.
    r.built = true;
    for (ClassFactory f : r.factories) {
        // Only the address is kept, so a factory must return a description that outlives the
        // registry's use of it.
        const ClassInfo& info = f();
        // For a repeated name, emplace() keeps the first entry, and that is the one find()
        // returns.
        if (!r.byName.emplace(info.name, &info).second)
            log::error("Component class " + info.name + " is registered twice.");
        r.classes.push_back(&info);
    }
}

} // namespace

Registrar::Registrar(ClassFactory factory) {
    auto& r = registry();
    r.factories.push_back(factory);
    // After the build the factory queue is not read again, so a late registration has to enter the
    // class list and name map itself.
    if (r.built) {
        const ClassInfo& info = factory();
        r.byName.emplace(info.name, &info);
        r.classes.push_back(&info);
    }
}

const ClassInfo* find(std::string_view name) {
    build();
    auto& r = registry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

// A later registration can grow this vector, so iterators into it should not be held across one.
const std::vector<const ClassInfo*>& all() {
    build();
    return registry().classes;
}

// Goes through all(), so it builds the registry if nothing has done so yet.
void resetClassWideValues() {
    for (const ClassInfo* c : all())
        for (const StaticInfo& s : c->statics)
            s.reset();
}

} // namespace reflection

} // namespace tr
