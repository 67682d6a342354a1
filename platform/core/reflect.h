#pragma once
// Reflection: every component class declares its fields, operations and class-wide values once, by their
// exact names, in a static `reflect` function:
//
//     class PathManager : public tr::Component {
//         TR_COMPONENT(PathManager)
//         float speed = 0;
//         static inline tr::Ref<PathManager> get;
//         void StartGame();
//         template <class V> static void reflect(V& v) {
//             v(TR_MEMBER(speed));
//             v.instance(TR_MEMBER(get));
//             v(TR_MEMBER(StartGame));
//         }
//     };
//     TR_REGISTER(PathManager)   // in the .cpp
//
// TR_MEMBER(speed) is `"speed", &Self::speed`: the member under its own spelling, so a misspelt entry does
// not compile. An entry published under another name than its member's spells both out: `v("live", &live_)`.
//
// That one list serves the scene loader, template copies, UI bindings, delayed calls by name, the scenario
// driver and the application restart (class-wide values return to the values they had when the program
// started).
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/core/object.h"

namespace tr {

// A dynamically typed value: what the scene loader reads, the driver prints and compares, and operations
// take.
struct Value {
    enum class Kind { None, Bool, Int, Float, String, Vector, Object, List, Map };
    // Declared here, defined below the struct: the members hold Values, so Value must be complete first.
    Value();
    Kind kind = Kind::None;
    bool b = false;
    int64_t i = 0;
    double f = 0;
    std::string s;
    glm::vec4 v{0.0f};
    int vectorSize = 3;
    Ref<Object> object;
    std::vector<Value> list;
    std::vector<std::pair<std::string, Value>> map;

    static Value none() { return {}; }
    static Value of(bool x);
    static Value of(int64_t x);
    static Value of(int x) { return of(static_cast<int64_t>(x)); }
    static Value of(double x);
    static Value of(float x) { return of(static_cast<double>(x)); }
    static Value of(std::string x);
    static Value of(const char* x) { return of(std::string(x)); }
    static Value of(const glm::vec3& x);
    static Value of(const glm::vec4& x);
    static Value of(Object* x);
    static Value listOf(std::vector<Value> items);

    bool isNone() const { return kind == Kind::None || (kind == Kind::Object && !object); }
    bool isNumber() const { return kind == Kind::Int || kind == Kind::Float; }
    double number() const { return kind == Kind::Int ? static_cast<double>(i) : f; }
    const Value* member(std::string_view key) const; // for maps
    // The printed form: plain numbers (up to 6 significant digits), true/false, strings in double quotes,
    // vectors as (x, y, z), none, objects as their hierarchy path.
    std::string toString() const;
    // What a type error message calls this value ("a string", "a number", ...).
    std::string describeKind() const;
};

inline Value::Value() = default;

// Formats a number the way the driver prints it: integers plainly, others with up to 6 significant digits.
std::string formatNumber(double x);

// Turns reference texts of scene data ("@Path/To/Object", "template:name") into objects. `component` names
// the component class the field wants, or is null when it wants a GameObject.
class RefResolver {
  public:
    virtual ~RefResolver() = default;
    virtual Object* resolve(std::string_view text, const ClassInfo* component, std::string& error) = 0;
};

// Maps objects of a template to their copies while a template is instantiated.
class RefRemap {
  public:
    virtual ~RefRemap() = default;
    virtual Object* remap(Object* source) const = 0;
};

struct OpInfo;

// A UI binding: which operation a control calls on which component. Resolved when the scene loads.
struct Binding {
    Ref<Component> target;
    const OpInfo* op = nullptr;
    std::vector<Value> args;
    // Calls the operation; false (with a warning) when the target is gone.
    bool invoke() const;
    std::string describe() const; // "Class.Operation"
};

// What a text field names, when the scene loader can check that it exists.
enum class Names {
    Anything,
    Sprite,    // a picture <assets>/sprites/NAME.png; an empty text names none
    Clip,      // a sound clip of <assets>/sounds/clips.json
    Animation, // an animation controller <assets>/animations/NAME.json
    Phrase,    // a phrase key of <assets>/phrases/English.json
};

struct FieldInfo {
    std::string name;
    Names names = Names::Anything;       // of a text or a list of texts
    bool required = false;               // a scene or template that leaves it empty is refused at load
    std::string (*typeName)() = nullptr; // lazy: a field may refer to its own class
    std::function<Value(const Component&)> get;
    // Sets from a value; resolver may be null (the driver's own values carry resolved objects).
    std::function<bool(Component&, const Value&, RefResolver*, std::string& error)> set;
    std::function<void(Component& dst, const Component& src, const RefRemap&)> copy;
};

struct OpInfo {
    std::string name;
    const ClassInfo* owner = nullptr;
    size_t arity = 0;
    std::function<bool(Component&, std::span<const Value> args, Value& result, std::string& error)> call;
    bool callWith(Component& target, std::span<const Value> args, std::string& error) const;
};

struct StaticInfo {
    std::string name;
    std::function<Value()> get;
    std::function<bool(const Value&, std::string& error)> set;
    std::function<void()> reset;
};

class ClassInfo {
  public:
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    // Ends a component's life in its own room, and starts a fresh one there (World reuses copies).
    void (*destroyInPlace)(Component&) = nullptr;
    void (*constructInPlace)(Component& room) = nullptr;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    std::vector<StaticInfo> statics;
    int instanceStatic = -1; // index into statics of the class-wide live-instance reference, if any
    uint8_t frameHooks = 0;  // Component::Hook bits of the hooks the class overrides

    const FieldInfo* field(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
    const StaticInfo* classWide(std::string_view n) const;
    // The class-wide live instance, when the class publishes one.
    Component* publishedInstance() const;
};

namespace reflection {

// Every registered class by name, built on first use (after static initialisation is over).
const ClassInfo* find(std::string_view name);
const std::vector<const ClassInfo*>& all();
// Returns every class-wide value of every class to its value at program start.
void resetClassWideValues();

using ClassFactory = const ClassInfo& (*)();
struct Registrar {
    explicit Registrar(ClassFactory factory);
};

} // namespace reflection

// ---- field types
// ---------------------------------------------------------------------------------------------------

template <class F, class = void> struct FieldTraits;

template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using Target = T; };

std::string typeError(std::string_view want, const Value& got);
std::string rangeError(const Value& got, double lo, double hi);
// A text for a message: quoted, and cut short when long so that a message never echoes a huge input.
std::string shortQuoted(std::string_view text);
Object* resolveRefValue(const Value& v, const ClassInfo* component, RefResolver* resolver,
                        std::string& error);

template <> struct FieldTraits<bool> {
    static std::string name() { return "bool"; }
    static Value get(const bool& x) { return Value::of(x); }
    static bool set(bool& x, const Value& v, RefResolver*, std::string& e) {
        if (v.kind == Value::Kind::Bool) return x = v.b, true;
        if (v.kind == Value::Kind::Int && (v.i == 0 || v.i == 1)) return x = v.i == 1, true;
        return e = typeError("true or false", v), false;
    }
    static void copy(bool& d, const bool& s, const RefRemap&) { d = s; }
};

template <class F>
struct FieldTraits<F, std::enable_if_t<std::is_integral_v<F> && !std::is_same_v<F, bool>>> {
    static std::string name() { return "int"; }
    static Value get(const F& x) { return Value::of(static_cast<int64_t>(x)); }
    static bool set(F& x, const Value& v, RefResolver*, std::string& e) {
        constexpr double lo = static_cast<double>(std::numeric_limits<F>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<F>::max());
        if (v.kind == Value::Kind::Int) {
            if (!std::in_range<F>(v.i)) return e = rangeError(v, lo, hi), false;
            return x = static_cast<F>(v.i), true;
        }
        if (v.kind == Value::Kind::Float && std::isfinite(v.f) && v.f == std::floor(v.f)) {
            // Compared as doubles before any conversion: converting an out-of-range double is undefined.
            if (v.f < lo || v.f > hi) return e = rangeError(v, lo, hi), false;
            return x = static_cast<F>(v.f), true;
        }
        return e = typeError("a whole number", v), false;
    }
    static void copy(F& d, const F& s, const RefRemap&) { d = s; }
};

template <class F> struct FieldTraits<F, std::enable_if_t<std::is_enum_v<F>>> {
    using U = std::underlying_type_t<F>;
    static std::string name() { return "enum"; }
    static Value get(const F& x) { return Value::of(static_cast<int64_t>(x)); }
    static bool set(F& x, const Value& v, RefResolver* r, std::string& e) {
        U u{};
        if (!FieldTraits<U>::set(u, v, r, e)) return false;
        return x = static_cast<F>(u), true;
    }
    static void copy(F& d, const F& s, const RefRemap&) { d = s; }
};

template <class F> struct FieldTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static std::string name() { return "float"; }
    static Value get(const F& x) { return Value::of(static_cast<double>(x)); }
    static bool set(F& x, const Value& v, RefResolver*, std::string& e) {
        if (!v.isNumber()) return e = typeError("a number", v), false;
        const double d = v.number();
        constexpr double hi = static_cast<double>(std::numeric_limits<F>::max());
        if (!std::isfinite(d) || d < -hi || d > hi) return e = rangeError(v, -hi, hi), false;
        return x = static_cast<F>(d), true;
    }
    static void copy(F& d, const F& s, const RefRemap&) { d = s; }
};

template <> struct FieldTraits<std::string> {
    static std::string name() { return "string"; }
    static Value get(const std::string& x) { return Value::of(x); }
    static bool set(std::string& x, const Value& v, RefResolver*, std::string& e) {
        if (v.kind != Value::Kind::String) return e = typeError("a string", v), false;
        return x = v.s, true;
    }
    static void copy(std::string& d, const std::string& s, const RefRemap&) { d = s; }
};

template <> struct FieldTraits<glm::vec3> {
    static std::string name() { return "vector"; }
    static Value get(const glm::vec3& x) { return Value::of(x); }
    static bool set(glm::vec3& x, const Value& v, RefResolver*, std::string& e);
    static void copy(glm::vec3& d, const glm::vec3& s, const RefRemap&) { d = s; }
};

template <> struct FieldTraits<glm::vec4> {
    static std::string name() { return "colour"; }
    static Value get(const glm::vec4& x) { return Value::of(x); }
    static bool set(glm::vec4& x, const Value& v, RefResolver*, std::string& e);
    static void copy(glm::vec4& d, const glm::vec4& s, const RefRemap&) { d = s; }
};

template <class T> struct FieldTraits<Ref<T>> {
    static std::string name() {
        if constexpr (std::is_same_v<T, GameObject>)
            return "GameObject";
        else if constexpr (std::is_same_v<T, Component>)
            return "Component";
        else
            return T::staticClass().name;
    }
    static const ClassInfo* wanted() {
        if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Component> ||
                      std::is_same_v<T, Object>)
            return nullptr;
        else
            return &T::staticClass();
    }
    static Value get(const Ref<T>& x) { return Value::of(static_cast<Object*>(x.get())); }
    static bool set(Ref<T>& x, const Value& v, RefResolver* r, std::string& e) {
        if (v.isNone()) return x = nullptr, true;
        Object* o = resolveRefValue(v, wanted(), r, e);
        if (!o) return false;
        T* t = dynamic_cast<T*>(o);
        if (!t) return e = "refers to something that is not a " + name(), false;
        return x = t, true;
    }
    static void copy(Ref<T>& d, const Ref<T>& s, const RefRemap& m) {
        d = s ? static_cast<T*>(m.remap(s.get())) : nullptr;
    }
};

template <class E> struct FieldTraits<std::vector<E>> {
    static std::string name() { return "list of " + FieldTraits<E>::name(); }
    static Value get(const std::vector<E>& x) {
        Value out;
        out.kind = Value::Kind::List;
        out.list.reserve(x.size());
        for (const auto& e : x)
            out.list.push_back(FieldTraits<E>::get(e));
        return out;
    }
    static bool set(std::vector<E>& x, const Value& v, RefResolver* r, std::string& e) {
        if (v.kind != Value::Kind::List) return e = typeError("a list", v), false;
        std::vector<E> items(v.list.size());
        for (size_t i = 0; i < v.list.size(); ++i) {
            if (!FieldTraits<E>::set(items[i], v.list[i], r, e)) {
                e = "element " + std::to_string(i) + ": " + e;
                return false;
            }
        }
        x = std::move(items);
        return true;
    }
    static void copy(std::vector<E>& d, const std::vector<E>& s, const RefRemap& m) {
        d.resize(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            FieldTraits<E>::copy(d[i], s[i], m);
    }
};

template <> struct FieldTraits<Binding> {
    static std::string name() { return "binding"; }
    static Value get(const Binding& b);
    static bool set(Binding& b, const Value& v, RefResolver* r, std::string& e);
    static void copy(Binding& d, const Binding& s, const RefRemap& m);
};

// Operation arguments convert from values like fields do; component pointers are accepted too.
template <class A> struct ArgTraits {
    using Stored = std::remove_cvref_t<A>;
    static bool from(const Value& v, Stored& out, std::string& e) {
        return FieldTraits<Stored>::set(out, v, nullptr, e);
    }
    static Stored pass(Stored& s) { return s; }
};
template <> struct ArgTraits<std::string_view> {
    using Stored = std::string;
    static bool from(const Value& v, Stored& out, std::string& e) {
        return FieldTraits<Stored>::set(out, v, nullptr, e);
    }
    static std::string_view pass(Stored& s) { return s; }
};
template <class T> struct ArgTraits<T*> {
    using Stored = Ref<T>;
    static bool from(const Value& v, Stored& out, std::string& e) {
        return FieldTraits<Stored>::set(out, v, nullptr, e);
    }
    static T* pass(Stored& s) { return s.get(); }
};

// ---- the builder that reflect() talks to
// ------------------------------------------------------------------------

template <class T> class ClassBuilder {
  public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    template <class F, class C>
    requires(!std::is_function_v<F> && std::is_base_of_v<C, T>) void operator()(const char* name,
                                                                                F C::*member) {
        FieldInfo f;
        f.name = name;
        f.typeName = &FieldTraits<F>::name;
        f.get = [member](const Component& c) {
            return FieldTraits<F>::get(static_cast<const T&>(c).*member);
        };
        f.set = [member](Component& c, const Value& v, RefResolver* r, std::string& e) {
            return FieldTraits<F>::set(static_cast<T&>(c).*member, v, r, e);
        };
        f.copy = [member](Component& d, const Component& s, const RefRemap& m) {
            FieldTraits<F>::copy(static_cast<T&>(d).*member, static_cast<const T&>(s).*member, m);
        };
        info_.fields.push_back(std::move(f));
    }

    template <class F>
    requires(!std::is_function_v<F>) void operator()(const char* name, F* classWide) {
        StaticInfo s;
        s.name = name;
        s.get = [classWide] { return FieldTraits<F>::get(*classWide); };
        s.set = [classWide](const Value& v, std::string& e) {
            return FieldTraits<F>::set(*classWide, v, nullptr, e);
        };
        s.reset = [classWide, initial = *classWide] { *classWide = initial; };
        info_.statics.push_back(std::move(s));
    }

    template <class R, class C, class... A>
    requires std::is_base_of_v<C, T>
    void operator()(const char* name, R (C::*op)(A...)) {
        addOp<R, A...>(name, [op](T& t, auto&&... a) { return (t.*op)(std::forward<decltype(a)>(a)...); });
    }
    template <class R, class C, class... A>
    requires std::is_base_of_v<C, T>
    void operator()(const char* name, R (C::*op)(A...) const) {
        addOp<R, A...>(name, [op](T& t, auto&&... a) { return (t.*op)(std::forward<decltype(a)>(a)...); });
    }

    // A text (or list of texts) that names a sprite, clip, animation or phrase: the scene loader refuses a
    // name that is not there.
    template <class F, class C>
    requires std::is_base_of_v<C, T>
    void sprite(const char* name, F C::*member) { named(Names::Sprite, name, member); }
    template <class F, class C>
    requires std::is_base_of_v<C, T>
    void clip(const char* name, F C::*member) { named(Names::Clip, name, member); }
    template <class F, class C>
    requires std::is_base_of_v<C, T>
    void animation(const char* name, F C::*member) { named(Names::Animation, name, member); }
    template <class F, class C>
    requires std::is_base_of_v<C, T>
    void phrase(const char* name, F C::*member) { named(Names::Phrase, name, member); }

    // A field the component cannot work without: a scene or template that leaves it empty (missing, null, an
    // empty text or list) is refused at load, naming the field. The call returns the field so that a required
    // name can be marked as well: `v.required(TR_MEMBER(clip)).names = Names::Clip`.
    template <class F, class C>
    requires std::is_base_of_v<C, T> FieldInfo& required(const char* name, F C::*member) {
        (*this)(name, member);
        info_.fields.back().required = true;
        return info_.fields.back();
    }

    // A value read and written through accessors (a stored preference, say) rather than held in a field. The
    // driver reads and sets it like a field; template copies skip it.
    template <class G, class C, class S>
    requires std::is_base_of_v<C, T>
    void property(const char* name, G (C::*getter)() const, void (C::*setter)(S)) {
        using F = std::remove_cvref_t<G>;
        FieldInfo f;
        f.name = name;
        f.typeName = &FieldTraits<F>::name;
        f.get = [getter](const Component& c) {
            return FieldTraits<F>::get((static_cast<const T&>(c).*getter)());
        };
        f.set = [setter](Component& c, const Value& v, RefResolver* r, std::string& e) {
            F value{};
            if (!FieldTraits<F>::set(value, v, r, e)) return false;
            (static_cast<T&>(c).*setter)(value);
            return true;
        };
        f.copy = [](Component&, const Component&, const RefRemap&) {};
        info_.fields.push_back(std::move(f));
    }

    // The class-wide reference to the live instance (`Instance`, `get`, `data`...). The driver reads the
    // class through it.
    template <class F> void instance(const char* name, F* ref) {
        (*this)(name, ref);
        info_.instanceStatic = static_cast<int>(info_.statics.size()) - 1;
    }

  private:
    template <class F, class C> void named(Names kind, const char* name, F C::*member) {
        (*this)(name, member);
        info_.fields.back().names = kind;
    }

    template <class R, class... A, class Fn> void addOp(const char* name, Fn fn) {
        OpInfo o;
        o.name = name;
        o.owner = &info_;
        o.arity = sizeof...(A);
        o.call = [fn](Component& c, std::span<const Value> args, Value& result, std::string& e) {
            if (args.size() != sizeof...(A)) {
                e = "takes " + std::to_string(sizeof...(A)) + " argument(s), got " +
                    std::to_string(args.size());
                return false;
            }
            return callWith<R, A...>(fn, static_cast<T&>(c), args, result, e,
                                     std::index_sequence_for<A...>{});
        };
        info_.ops.push_back(std::move(o));
    }

    template <class R, class... A, class Fn, size_t... I>
    static bool callWith(Fn& fn, T& t, [[maybe_unused]] std::span<const Value> args, Value& result,
                         std::string& e, std::index_sequence<I...>) {
        std::tuple<typename ArgTraits<A>::Stored...> stored;
        bool ok = true;
        ((ok = ok && ArgTraits<A>::from(args[I], std::get<I>(stored), e)), ...);
        if (!ok) return false;
        if constexpr (std::is_void_v<R>) {
            fn(t, ArgTraits<A>::pass(std::get<I>(stored))...);
            result = Value::none();
        } else {
            result =
                FieldTraits<std::remove_cvref_t<R>>::get(fn(t, ArgTraits<A>::pass(std::get<I>(stored))...));
        }
        return true;
    }

    ClassInfo& info_;
};

template <class T> ClassInfo& makeClassInfo(const char* name) {
    static ClassInfo info;
    info.name = name;
    info.create = [] { return std::unique_ptr<Component>(new T()); };
    info.destroyInPlace = [](Component& c) { static_cast<T&>(c).~T(); };
    info.constructInPlace = [](Component& room) { new (&static_cast<T&>(room)) T(); };
    // &T::Update names Component::Update unless T or a base between overrides it.
    using Hook = void (Component::*)();
    info.frameHooks =
        static_cast<uint8_t>((std::is_same_v<decltype(&T::FixedUpdate), Hook> ? 0 : Component::kFixedUpdate) |
                             (std::is_same_v<decltype(&T::Update), Hook> ? 0 : Component::kUpdate) |
                             (std::is_same_v<decltype(&T::LateUpdate), Hook> ? 0 : Component::kLateUpdate));
    ClassBuilder<T> builder(info);
    T::reflect(builder);
    return info;
}

} // namespace tr

// Inside a reflect function: the member `name` published under its own spelling (see the top of this file).
#define TR_MEMBER(name) #name, &Self::name

// Inside the class body: declares the class's reflection entry points, and Self, the class TR_MEMBER names.
#define TR_COMPONENT(Class)                                                                                  \
  public:                                                                                                    \
    using Self = Class;                                                                                      \
    static const ::tr::ClassInfo& staticClass();                                                             \
    const ::tr::ClassInfo& classInfo() const override {                                                      \
        return staticClass();                                                                                \
    }

// In one source file: registers the class under its own name.
#define TR_REGISTER(Class)                                                                                   \
    const ::tr::ClassInfo& Class::staticClass() {                                                            \
        static const ::tr::ClassInfo& info = ::tr::makeClassInfo<Class>(#Class);                             \
        return info;                                                                                         \
    }                                                                                                        \
    static const ::tr::reflection::Registrar trRegistrar_##Class(&Class::staticClass);
