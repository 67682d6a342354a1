#pragma once
// PATHs of the scenario language: what `print`, `expect`, `until` and `set` read and write.
//
//   Class.member(.member)*     the class's live instance: its class-wide instance reference when it has one
//   and
//                              it is set, otherwise the first live component of the class (shown objects
//                              first)
//   Class.CLASSWIDE(.member)*  a class-wide value of the class
//   @Some/Object/Path(.member)*  an object by its hierarchy path (the path ends at the first '.' after its
//                              last '/')
//   pref:KEY                   a stored preference; `missing` when absent
//   pressable:Class.Operation  true when `press Class.Operation` would click something
// Any member may be followed by [i] for an element of a list.
//
// Members: objects have activeSelf activeInHierarchy name tag position localPosition childCount children
// parent, and their components by class name; components have their reflected fields, enabled, gameObject
// and their object's members; vectors x y z (and w for colours); lists length.
//
// Names are checked twice. When the script is read, a path is followed through the declared types of the
// fields as far as they are known, so a misspelt class, member or operation is a script error before
// anything runs, even for a class with no live instance yet. While running, a path that reaches an empty
// reference reads as none from there on, and a member that the value at hand does not have is a script
// error.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/reflect.h"

namespace tr {

class World;

namespace scenario {

struct PathStep {
    bool isIndex = false;
    std::string name; // a member
    size_t index = 0; // an element
};

struct Path {
    enum class Root { Class, Object, Pref, Pressable };
    Root root = Root::Class;
    std::string text; // as the script wrote it
    const ClassInfo* cls = nullptr;
    const StaticInfo* classWide = nullptr; // Class.CLASSWIDE
    const OpInfo* op = nullptr;            // pressable:Class.Operation
    std::string objectPath;                // @ form, without the '@'
    std::string prefKey;
    std::vector<PathStep> steps; // after the class (or class-wide value) or the object
};

// Parses and checks a path against the declared types; false with a message naming what is unknown.
bool parsePath(std::string_view text, Path& out, std::string& error);

// What a path reads now, and how to write it when it can be written.
struct Resolved {
    Value value;
    bool missing = false; // a pref: key that is not stored
    std::function<bool(const Value&, std::string& error)> set;

    // The printed form (`missing` for an absent preference).
    std::string text() const;
};

// Resolves a path in the world. False with a message when the value at hand has no such member; a path
// through an empty reference or a class without a live instance reads as none and returns true.
bool resolvePath(World& world, const Path& path, Resolved& out, std::string& error);

// The live instance of a class as a path reads it; nullptr when there is none.
Component* liveInstance(World& world, const ClassInfo& cls);

// Members that a component class offers beyond its reflected fields (an Animator's parameters by name).
struct MemberResolver {
    // Reads member `name` of `component` into `out`; false when the component has no such member.
    std::function<bool(Component& component, std::string_view name, Value& out)> get;
    // Writes it; may be empty when the members are read-only.
    std::function<bool(Component& component, std::string_view name, const Value& value, std::string& error)>
        set;
};

// Registers the extra members of a class by its name. Member names of such a class cannot be checked when the
// script is read; they are checked when they are first read.
void registerMemberResolver(std::string className, MemberResolver resolver);

// For registration from a static initialiser in the file that knows the class.
struct MemberResolverRegistrar {
    MemberResolverRegistrar(std::string className, MemberResolver resolver) {
        registerMemberResolver(std::move(className), std::move(resolver));
    }
};

} // namespace scenario
} // namespace tr
