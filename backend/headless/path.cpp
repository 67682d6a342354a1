/*
 * Turns path text such as `Score.position.x` into a value that can be read and, where a setter
 * exists, written. The work has two phases: parsePath splits the text into a root and steps and
 * checks them against declared types without needing a world, then resolvePath walks the same
 * steps over live objects. Both phases apply the same member rules in separate functions, so a
 * member added to one must be added to the other. The phases share a process-wide table of
 * per-class resolvers, which must hold a class's resolver before a path relying on it is parsed.
 */
#include "backend/headless/path.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"
#include "platform/services/ui.h"

namespace tr::scenario {
namespace {

// The table is built on first use, so a registration may run during another file's static
// initialisation. std::less<> allows lookup by string_view without building a string.
std::map<std::string, MemberResolver, std::less<>>& resolvers() {
    static std::map<std::string, MemberResolver, std::less<>> r;
    return r;
}

// Returns null when the class has no resolver. The pointer stays valid while further classes are
// registered, because inserting into a std::map does not move its entries; setters made in
// componentMember rely on that.
const MemberResolver* resolverFor(std::string_view className) {
    auto& r = resolvers();
    auto it = r.find(className);
    return it == r.end() ? nullptr : &it->second;
}

// ---- the declared types, for the check when the script is read ----

struct Type {
    // Unknown means the check gives up: every later step is accepted and a wrong member shows only
    // when the path is resolved.
    enum Kind { Unknown, Object, Component, Scalar, Vector3, Vector4, List } kind = Unknown;
    const ClassInfo* cls = nullptr; // Component
    std::string name;               // what messages call it; for a List, the element type's name
};

// Maps a reflected type name to a Type. "list of vector" becomes a List whose name is "vector",
// the 8 dropped characters being "list of "; checkIndex later passes that name back in to get the
// element type. Built-in names are tested before classes, so they win over a class with the same
// name.
Type typeNamed(const std::string& name) {
    if (name == "bool" || name == "int" || name == "enum" || name == "float" || name == "string" ||
        name == "binding")
        return {Type::Scalar, nullptr, name};
    if (name == "vector") return {Type::Vector3, nullptr, name};
    if (name == "colour") return {Type::Vector4, nullptr, name};
    if (name == "GameObject") return {Type::Object, nullptr, name};
    if (name.starts_with("list of ")) return {Type::List, nullptr, name.substr(8)};
    if (const ClassInfo* cls = reflection::find(name)) return {Type::Component, cls, name};
    return {Type::Unknown, nullptr, name}; // "Component", or a field type this check does not know
}

// The static counterpart of objectMember, with the same names in the same order. A component class
// name is itself a member, so `@Player.Score` steps from the object to its Score component.
std::optional<Type> objectMemberType(std::string_view member) {
    if (member == "activeSelf" || member == "activeInHierarchy") return Type{Type::Scalar, nullptr, "bool"};
    if (member == "name" || member == "tag") return Type{Type::Scalar, nullptr, "string"};
    if (member == "position" || member == "localPosition") return Type{Type::Vector3, nullptr, "vector"};
    if (member == "childCount") return Type{Type::Scalar, nullptr, "int"};
    if (member == "children") return Type{Type::List, nullptr, "GameObject"};
    if (member == "parent") return Type{Type::Object, nullptr, "GameObject"};
    if (const ClassInfo* cls = reflection::find(member)) return Type{Type::Component, cls, cls->name};
    return std::nullopt;
}

// Replaces `type` with the member's type on success and leaves it alone on failure. For
// `Score.position.x` it goes from Component to Vector3 to Scalar, and any further member fails
// there because a scalar has none.
bool checkMember(Type& type, const std::string& member, const std::string& sofar, std::string& error) {
    switch (type.kind) {
    case Type::Unknown:
        return true;
    case Type::Object:
        if (auto t = objectMemberType(member)) return type = *t, true;
        error = sofar + " is an object; \"" + member + "\" is neither an object member nor a component class";
        return false;
    case Type::Component: {
        // The order here must match componentMember: declared fields first, then enabled and
        // gameObject, then members of the owning object. Otherwise a name could be checked as one
        // thing and read as another.
        if (const FieldInfo* f = type.cls->field(member)) return type = typeNamed(f->typeName()), true;
        if (member == "enabled") return type = {Type::Scalar, nullptr, "bool"}, true;
        if (member == "gameObject") return type = {Type::Object, nullptr, "GameObject"}, true;
        if (auto t = objectMemberType(member)) return type = *t, true;
        // A resolver cannot be asked for its names without a live component, so any remaining name
        // passes as Unknown for a class that has one. A misspelt name is then reported at
        // resolution.
        if (resolverFor(type.cls->name)) return type = {}, true;
        error = type.cls->name + " has no member \"" + member + "\"";
        return false;
    }
    case Type::Vector3:
    case Type::Vector4:
        if (member == "x" || member == "y" || member == "z" || (type.kind == Type::Vector4 && member == "w"))
            return type = {Type::Scalar, nullptr, "float"}, true;
        error = sofar + " is a vector; it has x y z" + (type.kind == Type::Vector4 ? " w" : "") + ", not \"" +
                member + "\"";
        return false;
    case Type::List:
        if (member == "length") return type = {Type::Scalar, nullptr, "int"}, true;
        error = sofar + " is a list; it has length and [i], not \"" + member + "\"";
        return false;
    case Type::Scalar:
        error = sofar + " (" + type.name + ") has no member \"" + member + "\"";
        return false;
    }
    return false;
}

// Only the type is checked here; whether the index lies within the list is known only at
// resolution, where one past the end reads as none.
bool checkIndex(Type& type, const std::string& sofar, std::string& error) {
    if (type.kind == Type::Unknown) return true;
    if (type.kind != Type::List) return error = sofar + " is not a list", false;
    type = typeNamed(type.name);
    return true;
}

// Splits the tail of a path into steps, so `.items[2].x` gives member items, index 2 and member x.
// Empty text gives no steps and succeeds, which leaves the path naming its root.
bool parseSteps(std::string_view text, std::vector<PathStep>& steps, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            size_t end = text.find_first_of(".[", i + 1);
            if (end == std::string_view::npos) end = text.size();
            std::string_view name = text.substr(i + 1, end - i - 1);
            if (name.empty()) return error = "an empty member name", false;
            // A name ends at the next "." or "[", so a "]" found inside it has no opening bracket.
            if (name.find(']') != std::string_view::npos)
                return error = "\"]\" without \"[\" in \"" + std::string(name) + "\"", false;
            steps.push_back({false, std::string(name), 0});
            i = end;
        } else if (text[i] == '[') {
            size_t close = text.find(']', i);
            if (close == std::string_view::npos) return error = "\"[\" without \"]\"", false;
            std::string_view digits = text.substr(i + 1, close - i - 1);
            // At most nine digits keeps the value at or below 999999999, which fits even a 32-bit
            // unsigned long, so stoul cannot throw. The digit test also turns away signs and
            // blanks.
            if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != digits.npos)
                return error = "an index must be a whole number, got [" + std::string(digits) + "]", false;
            steps.push_back({true, {}, static_cast<size_t>(std::stoul(std::string(digits)))});
            i = close + 1;
        } else {
            // Reached when something else follows a closing bracket, as in `[0]x`.
            return error = "expected \".member\" or \"[index]\" at \"" + std::string(text.substr(i)) + "\"",
                   false;
        }
    }
    return true;
}

std::string stepText(const PathStep& s) {
    std::string out(1, s.isIndex ? '[' : '.');
    out += s.isIndex ? std::to_string(s.index) + "]" : s.name;
    return out;
}

// `type` and `sofar` are working copies. `sofar` grows only after a step has passed, so a message
// names the part of the path before the failing step.
bool checkSteps(Type type, std::string sofar, const std::vector<PathStep>& steps, size_t from,
                std::string& error) {
    for (size_t k = from; k < steps.size(); ++k) {
        const PathStep& s = steps[k];
        if (!(s.isIndex ? checkIndex(type, sofar, error) : checkMember(type, s.name, sofar, error)))
            return false;
        sofar += stepText(s);
    }
    return true;
}

// ---- resolution while running ----

using Setter = std::function<bool(const Value&, std::string&)>;

// The ints 0 and 1 count as false and true; any other int is an error, not true.
bool asBool(const Value& v, bool& out, std::string& error) {
    if (v.kind == Value::Kind::Bool) return out = v.b, true;
    if (v.kind == Value::Kind::Int && (v.i == 0 || v.i == 1)) return out = v.i == 1, true;
    return error = typeError("true or false", v), false;
}

bool asString(const Value& v, std::string& out, std::string& error) {
    if (v.kind == Value::Kind::String) return out = v.s, true;
    return error = typeError("a string", v), false;
}

// Fills `node` with the member's current value and, for writable members, a setter. Setters hold a
// Ref instead of the reference `o`, because the object may be gone by the time of the write; a
// write through an empty Ref does nothing and still reports success. Returns false for an unknown
// name, with the setter cleared.
bool objectMember(GameObject& o, std::string_view member, Resolved& node) {
    Ref<GameObject> ref(&o);
    node.set = nullptr;
    if (member == "activeSelf") {
        node.value = Value::of(o.activeSelf());
        node.set = [ref](const Value& v, std::string& e) {
            bool on = false;
            if (!asBool(v, on, e)) return false;
            if (ref) ref->setActive(on);
            return true;
        };
    } else if (member == "activeInHierarchy") {
        node.value = Value::of(o.activeInHierarchy());
    } else if (member == "name") {
        node.value = Value::of(o.name());
        node.set = [ref](const Value& v, std::string& e) {
            std::string s;
            if (!asString(v, s, e)) return false;
            if (ref) ref->setName(s);
            return true;
        };
    } else if (member == "tag") {
        node.value = Value::of(o.tag());
        node.set = [ref](const Value& v, std::string& e) {
            std::string s;
            if (!asString(v, s, e)) return false;
            if (ref) ref->setTag(s);
            return true;
        };
    } else if (member == "position" || member == "localPosition") {
        const bool local = member == "localPosition";
        node.value = Value::of(local ? o.localPosition() : o.position());
        node.set = [ref, local](const Value& v, std::string& e) {
            glm::vec3 p{0.0f};
            // Uses the same conversion as reflected vec3 fields, so position accepts the same
            // kinds of value as they do.
            if (!FieldTraits<glm::vec3>::set(p, v, nullptr, e)) return false;
            if (!ref) return true;
            if (local)
                ref->setLocalPosition(p);
            else
                ref->setPosition(p);
            return true;
        };
    } else if (member == "childCount") {
        // This member and the ones below get no setter and are read-only. The `children` list is a
        // snapshot taken now, so later changes to the hierarchy do not appear in it.
        node.value = Value::of(static_cast<int64_t>(o.childCount()));
    } else if (member == "children") {
        std::vector<Value> items;
        for (size_t i = 0; i < o.childCount(); ++i)
            items.push_back(Value::of(static_cast<Object*>(o.child(i))));
        node.value = Value::listOf(std::move(items));
    } else if (member == "parent") {
        node.value = Value::of(static_cast<Object*>(o.parent()));
    } else if (const ClassInfo* cls = reflection::find(member)) {
        node.value = Value::of(static_cast<Object*>(o.component(*cls)));
    } else {
        return false;
    }
    return true;
}

// Looks a name up on the component itself, then on its game object, then in the class's resolver.
// The first match wins, so a declared field called `name` hides the object's name.
bool componentMember(Component& c, std::string_view member, Resolved& node) {
    Ref<Component> ref(&c);
    node.set = nullptr;
    if (const FieldInfo* f = c.classInfo().field(member)) {
        node.value = f->get(c);
        node.set = [ref, f](const Value& v, std::string& e) {
            if (!ref) return true;
            return f->set(*ref, v, nullptr, e);
        };
        return true;
    }
    if (member == "enabled") {
        node.value = Value::of(c.enabled());
        node.set = [ref](const Value& v, std::string& e) {
            bool on = false;
            if (!asBool(v, on, e)) return false;
            if (ref) ref->setEnabled(on);
            return true;
        };
        return true;
    }
    if (member == "gameObject") {
        node.value = Value::of(static_cast<Object*>(&c.gameObject()));
        return true;
    }
    // Lets a path skip `.gameObject`: `Score.position` reads the position of the object that
    // carries the Score component.
    if (objectMember(c.gameObject(), member, node)) return true;
    if (const MemberResolver* r = resolverFor(c.classInfo().name)) {
        std::string name(member);
        // A false result from `get` means the name is not a member, and the path fails. Without a
        // `set` function the member can be read but not written.
        if (r->get && r->get(c, name, node.value)) {
            if (r->set)
                node.set = [ref, r, name](const Value& v, std::string& e) {
                    if (!ref) return true;
                    return r->set(*ref, name, v, e);
                };
            return true;
        }
    }
    return false;
}

// A single component is written by changing a copy of the whole vector and handing that to the
// parent's setter. With a position of (1, 2, 3), writing 5 to `y` passes on (1, 5, 3). The other
// components are those captured at resolution. If the parent has no setter, the component is
// read-only too.
bool vectorMember(const Value& vec, std::string_view member, Setter parentSet, Resolved& node) {
    int k = member == "x" ? 0 : member == "y" ? 1 : member == "z" ? 2 : member == "w" ? 3 : -1;
    // The size test refuses `w`, index 3, on a vector of three components.
    if (k < 0 || k >= vec.vectorSize) return false;
    node.value = Value::of(static_cast<double>(vec.v[k]));
    node.set = nullptr;
    if (parentSet)
        node.set = [vec, k, parentSet](const Value& v, std::string& e) {
            if (!v.isNumber()) return e = typeError("a number", v), false;
            Value changed = vec;
            changed.v[k] = static_cast<float>(v.number());
            return parentSet(changed, e);
        };
    return true;
}

bool readPref(const std::string& key, Resolved& out) {
    Prefs& p = Prefs::current();
    // The setter is installed before the key is looked up, so a missing preference can still be
    // written. It asks for the current store again at the time of the write instead of keeping the
    // one used for reading.
    out.set = [key](const Value& v, std::string& e) {
        Prefs& prefs = Prefs::current();
        switch (v.kind) {
        case Value::Kind::Int:
            // Without the range test the cast below would silently store a different number.
            if (v.i < std::numeric_limits<int32_t>::min() || v.i > std::numeric_limits<int32_t>::max())
                return e = "preferences hold 32-bit ints; " + std::to_string(v.i) + " is out of range", false;
            prefs.setInt(key, static_cast<int32_t>(v.i));
            return true;
        // A bool is stored as an int, so true reads back as 1.
        case Value::Kind::Bool:
            prefs.setInt(key, v.b ? 1 : 0);
            return true;
        case Value::Kind::Float:
            prefs.setFloat(key, static_cast<float>(v.f));
            return true;
        case Value::Kind::String:
            prefs.setString(key, v.s);
            return true;
        default:
            return e = "a preference holds an int, a float or a string, not " + v.describeKind(), false;
        }
    };
    // This test has to come before the kind probes: for an absent key both numeric probes would
    // return their own differing defaults, and the value would be taken for a string. With 2.5
    // stored, the int probes give 0 and 1, the float probes both give 2.5, and the kind is float.
    if (!p.hasKey(key)) {
        out.value = Value::none();
        out.missing = true;
        return true;
    }
    // The store reads a value of another kind as the default, so a kind shows by two different defaults
    // both coming back unchanged.
    if (p.getInt(key, 0) == p.getInt(key, 1))
        out.value = Value::of(static_cast<int64_t>(p.getInt(key)));
    else if (p.getFloat(key, 0.0f) == p.getFloat(key, 1.0f))
        out.value = Value::of(p.getFloat(key));
    else
        out.value = Value::of(p.getString(key));
    return true;
}

} // namespace

// Prefers the instance the class publishes, unless it is about to be destroyed. The search with
// `true` runs last, so whatever the plain search finds takes precedence. The result can be null.
Component* liveInstance(World& world, const ClassInfo& cls) {
    if (Component* c = cls.publishedInstance(); c && !c->destroyPending()) return c;
    if (Component* c = world.findComponent(cls)) return c;
    return world.findComponent(cls, true);
}

// Registering a class again replaces its earlier resolver.
void registerMemberResolver(std::string className, MemberResolver resolver) {
    resolvers()[std::move(className)] = std::move(resolver);
}

std::string Resolved::text() const {
    return missing ? "missing" : value.toString();
}

// Parses and checks one path, overwriting `out` from the start. After a failure `out` may be
// partly filled and must not be resolved. The prefixes are tested before the class root, which
// takes whatever text is left.
bool parsePath(std::string_view text, Path& out, std::string& error) {
    out = Path{};
    out.text = std::string(text);
    if (text.starts_with("pref:")) {
        out.root = Path::Root::Pref;
        // The whole remainder is the key, so dots and brackets belong to it and a preference path
        // has no steps.
        out.prefKey = std::string(text.substr(5));
        if (out.prefKey.empty()) return error = "\"pref:\" needs a key", false;
        return true;
    }
    if (text.starts_with("pressable:")) {
        out.root = Path::Root::Pressable;
        std::string_view rest = text.substr(10);
        // The class ends at the first dot and everything after it is the operation's name; no
        // steps can follow.
        size_t dot = rest.find('.');
        if (dot == std::string_view::npos)
            return error = "pressable: needs Class.Operation, got \"" + std::string(rest) + "\"", false;
        out.cls = reflection::find(rest.substr(0, dot));
        if (!out.cls) return error = "unknown class " + log::quoted(rest.substr(0, dot)), false;
        out.op = out.cls->op(rest.substr(dot + 1));
        if (!out.op)
            return error = out.cls->name + " has no operation \"" + std::string(rest.substr(dot + 1)) + "\"",
                   false;
        return true;
    }
    if (text.starts_with("@")) {
        out.root = Path::Root::Object;
        size_t lastSlash = text.rfind('/');
        // The search for the first step begins at the last slash, so dots in parent names stay in
        // the object path. `@UI/v1.2/Label.text` gives the object path `UI/v1.2/Label` and the
        // step `text`. A dot in the last name, however, always starts a step.
        size_t end = text.find_first_of(".[", lastSlash == std::string_view::npos ? 1 : lastSlash);
        if (end == std::string_view::npos) end = text.size();
        out.objectPath = std::string(text.substr(1, end - 1));
        if (out.objectPath.empty()) return error = "\"@\" needs an object path", false;
        if (!parseSteps(text.substr(end), out.steps, error)) return false;
        return checkSteps({Type::Object, nullptr, "GameObject"}, "@" + out.objectPath, out.steps, 0, error);
    }
    out.root = Path::Root::Class;
    size_t end = text.find_first_of(".[");
    std::string_view className = text.substr(0, end);
    if (className.empty())
        return error = "a path starts with a class name, \"@\", pref: or pressable:", false;
    out.cls = reflection::find(className);
    if (!out.cls) return error = "unknown class " + log::quoted(className), false;
    if (end != std::string_view::npos && !parseSteps(text.substr(end), out.steps, error)) return false;
    // A class-wide value is tried before instance members and wins over one of the same name. It
    // needs no live instance when it is resolved.
    if (!out.steps.empty() && !out.steps[0].isIndex) {
        if (const StaticInfo* s = out.cls->classWide(out.steps[0].name)) {
            out.classWide = s;
            // The declared type of a class-wide value is not recorded; its members are checked when read.
            return true;
        }
    }
    return checkSteps({Type::Component, out.cls, out.cls->name}, out.cls->name, out.steps, 0, error);
}

// Walks the steps with `out` as the running state: its value is what the path so far denotes, and
// its setter writes there or is empty when that place is read-only. A missing object, component or
// element is a success that reads as none; false is kept for a member that does not exist or an
// index on something that is not a list.
bool resolvePath(World& world, const Path& path, Resolved& out, std::string& error) {
    out = Resolved{};
    size_t first = 0;
    switch (path.root) {
    case Path::Root::Pref:
        return readPref(path.prefKey, out);
    case Path::Root::Pressable:
        out.value = Value::of(ui::findPressable(world, path.cls->name + "." + path.op->name) != nullptr);
        return true;
    case Path::Root::Object:
        // The root gets no setter, since an object or instance itself cannot be assigned.
        out.value = Value::of(static_cast<Object*>(world.find(path.objectPath)));
        break;
    case Path::Root::Class:
        if (path.classWide) {
            out.value = path.classWide->get();
            const StaticInfo* s = path.classWide;
            out.set = [s](const Value& v, std::string& e) { return s->set(v, e); };
            // The first step named the class-wide value and is already used up.
            first = 1;
        } else {
            out.value = Value::of(static_cast<Object*>(liveInstance(world, *path.cls)));
        }
        break;
    }

    std::string sofar = path.root == Path::Root::Object ? "@" + path.objectPath : path.cls->name;
    if (first == 1) sofar += stepText(path.steps[0]);
    for (size_t k = first; k < path.steps.size(); ++k) {
        const PathStep& step = path.steps[k];
        if (out.value.isNone()) {
            // Everything beyond an empty reference reads as none.
            out.value = Value::none();
            out.set = nullptr;
            return true;
        }
        // The parent's setter and value are taken out before the step overwrites `out`, because
        // writing a vector component or list element goes back through them. The explicit resets
        // matter, since a moved-from std::function is not guaranteed to be empty.
        Setter parentSet = std::move(out.set);
        out.set = nullptr;
        const Value current = std::move(out.value);
        out.value = Value::none();
        if (step.isIndex) {
            if (current.kind != Value::Kind::List) return error = sofar + " is not a list", false;
            if (step.index < current.list.size()) {
                out.value = current.list[step.index];
                if (parentSet)
                    out.set = [current, i = step.index, parentSet](const Value& v, std::string& e) {
                        Value changed = current;
                        changed.list[i] = v;
                        return parentSet(changed, e);
                    };
            }
            // An element beyond the end reads as none: the list may still grow.
        } else {
            bool found = false;
            if (current.kind == Value::Kind::Object) {
                Object* o = current.object.get();
                if (auto* go = dynamic_cast<GameObject*>(o))
                    found = objectMember(*go, step.name, out);
                else if (auto* c = dynamic_cast<Component*>(o))
                    found = componentMember(*c, step.name, out);
            } else if (current.kind == Value::Kind::Vector) {
                found = vectorMember(current, step.name, parentSet, out);
            } else if (current.kind == Value::Kind::List && step.name == "length") {
                out.value = Value::of(static_cast<int64_t>(current.list.size()));
                found = true;
            }
            // A path that passed the check at parsing can still fail here, when its type was
            // Unknown from some step on, as with class-wide values and resolver members.
            if (!found) {
                std::string what = current.kind == Value::Kind::Object ? "it" : current.describeKind();
                error =
                    sofar + " = " + current.toString() + ": " + what + " has no member \"" + step.name + "\"";
                return false;
            }
        }
        sofar += stepText(step);
    }
    return true;
}

} // namespace tr::scenario
