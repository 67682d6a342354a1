/*
 * Turns scene and template JSON into trees of game objects held outside the world until the whole
 * load has succeeded. Loading takes two passes: the first creates the objects, their transforms
 * and components and notes which JSON belongs to which component, and the second sets the
 * component fields. The split lets a field refer to an object that appears later in the same text.
 * The first error recorded stops the load and is what the caller receives. Names of templates
 * under construction sit in one set shared by nested loads, which is how circular templates are
 * caught.
 */
#include "platform/core/scene_data.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <span>
#include <limits>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace tr {

using nlohmann::json;

Component* SceneBuilder::attachComponent(GameObject& object, std::unique_ptr<Component> component,
                                         bool enabled) {
    // Ownership moves into the object's component list below, so the plain pointer is taken first.
    // It stays valid when the list grows, because growth moves the owning pointers and not the
    // component.
    Component* raw = component.get();
    raw->owner_ = &object;
    raw->enabled_ = enabled;
    object.components_.push_back(std::move(component));
    // Any change to the component list made here has to be matched by a step of the version
    // number.
    ++object.componentVersion_;
    return raw;
}

GameObject* SceneBuilder::attachChild(GameObject& parent, std::unique_ptr<GameObject> child) {
    // Both directions of the link are set here: the child learns its parent, and the parent's list
    // takes ownership. The returned pointer is therefore only good while the parent keeps the
    // child.
    GameObject* raw = child.get();
    raw->parent_ = &parent;
    parent.children_.push_back(std::move(child));
    return raw;
}

void SceneBuilder::setActiveSelf(GameObject& object, bool on) {
    // Writes the object's own flag and nothing else; children and components are not visited.
    object.activeSelf_ = on;
}

namespace {

// Limits the recursion of both toValue and buildObject. The message in buildObject spells out 64
// itself, so change the two together.
constexpr int kMaxDepth = 64;

// Templates being loaded right now, to refuse a template that refers to itself through its own references.
std::set<std::string, std::less<>>& templatesInProgress() {
    // Each template load makes its own Build, so the names must live outside any one of them. The
    // transparent comparison allows lookup by string_view without building a string.
    static std::set<std::string, std::less<>> s;
    return s;
}

Value toValue(const json& j, int depth = 0) {
    Value v;
    // Content nested past the limit becomes a none value instead of an error here; whether that is
    // accepted is up to the field being set.
    if (depth > kMaxDepth) return v;
    switch (j.type()) {
    case json::value_t::boolean:
        return Value::of(j.get<bool>());
    case json::value_t::number_integer:
        return Value::of(j.get<int64_t>());
    // The JSON library stores non-negative whole numbers as unsigned, so an ordinary 7 comes
    // through here and becomes an Int. A number above INT64_MAX, such as 9223372036854775808, does
    // not fit and becomes a Float, at the cost of exact digits.
    case json::value_t::number_unsigned: {
        auto u = j.get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? Value::of(static_cast<double>(u))
                                                    : Value::of(static_cast<int64_t>(u));
    }
    case json::value_t::number_float:
        return Value::of(j.get<double>());
    case json::value_t::string:
        return Value::of(j.get<std::string>());
    case json::value_t::array:
        v.kind = Value::Kind::List;
        for (const auto& e : j)
            v.list.push_back(toValue(e, depth + 1));
        return v;
    case json::value_t::object:
        v.kind = Value::Kind::Map;
        for (auto it = j.begin(); it != j.end(); ++it)
            v.map.emplace_back(it.key(), toValue(it.value(), depth + 1));
        return v;
    // JSON null ends up here and gives a none value, which clears a reference field.
    default:
        return v;
    }
}

// A scene, template or sprite name: letters, digits, "_" and "-", so that it cannot reach out of its folder.
bool validName(std::string_view name) {
    // The length is counted in bytes. Dots and slashes fail the loop below, so "../x" is refused
    // before it is ever joined to a folder path.
    if (name.empty() || name.size() > 128) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// A component waiting for the second pass. The data pointer leads into the parsed document, so
// that document must outlive the Build and stay unmodified until applyFields has finished.
struct PendingComponent {
    Component* component;
    const json* data;
    std::string objectPath;
};

// The state of one load. Call buildObject for each root first and applyFields once afterwards; it
// hands itself to the field setters as the resolver, so their reference texts come back to
// resolve.
class Build final : public RefResolver {
  public:
    Build(World& world, std::string file, bool isTemplate)
        : world_(world), file_(std::move(file)), template_(isTemplate) {}

    // Doubles as the failure flag: empty means that all has gone well so far.
    std::string error;
    // Owns everything built, children through their parents. After a failed load the half-made
    // objects are destroyed together with the Build.
    std::vector<std::unique_ptr<GameObject>> roots;

    bool fail(const std::string& object, const std::string& component, const std::string& field,
              const std::string& message) {
        // The first error wins, so a later failure cannot hide the cause. The result is false in
        // every case, which lets callers write "return fail(...)". A full message reads: file:
        // object 'A/B', component 'C', field 'speed': reason.
        if (!error.empty()) return false;
        error = file_;
        if (!object.empty()) error += ": object '" + object + "'";
        if (!component.empty()) error += ", component '" + component + "'";
        if (!field.empty()) error += ", field '" + field + "'";
        error += ": " + message;
        return false;
    }

    bool buildObject(const json& j, GameObject* parent, const std::string& parentPath, int depth) {
        // A root has depth 0, so an object at depth 64 is still accepted and one at depth 65 is
        // refused.
        if (depth > kMaxDepth) return fail(parentPath, "", "", "objects nested deeper than 64 levels");
        if (!j.is_object())
            return fail(parentPath, "", "", "an object must be a JSON object, not " + kindOf(j));
        std::string name = "GameObject";
        if (auto it = j.find("name"); it != j.end()) {
            if (!it->is_string()) return fail(parentPath, "", "name", "must be a string");
            name = it->get<std::string>();
        }
        // The slash separates the parts of a path, so a name containing one would make references
        // ambiguous.
        if (name.empty() || name.size() > 256 || name.find('/') != std::string::npos)
            return fail(parentPath, "", "name",
                        shortQuoted(name) +
                            " is not a name: it must be non-empty, at most 256 characters, with no '/'");
        std::string path = parentPath.empty() ? name : parentPath + "/" + name;

        std::unique_ptr<GameObject> made;
        if (auto it = j.find("template"); it != j.end()) {
            if (!it->is_string()) return fail(path, "", "template", "must be a template name");
            const std::string templateName = it->get<std::string>();
            // Without this check, a template whose tree contains itself would keep asking for its
            // own load without end. It must come before templateNamed is called.
            if (templatesInProgress().count(templateName))
                return fail(path, "", "template",
                            "template " + shortQuoted(templateName) + " is made from itself");
            std::string why;
            GameObject* t = world_.templateNamed(templateName, why);
            if (!t) return fail(path, "", "template", why);
            // The shared template is left as it is; the keys of this entry are applied to a
            // detached copy, which then takes the entry's name.
            made = world_.copyDetached(*t);
            made->setName(name);
        } else {
            made = world_.makeDetached(name);
        }
        // Taken before ownership moves to the parent or to the roots, since the rest of the
        // function goes on working with the object.
        GameObject* obj = made.get();
        if (parent)
            SceneBuilder::attachChild(*parent, std::move(made));
        else
            roots.push_back(std::move(made));
        // The objects a template brings can be referred to by their paths in this file too.
        std::vector<std::pair<std::string, GameObject*>> walk{{path, obj}};
        while (!walk.empty()) {
            // Copied out rather than referenced, because pop_back destroys the entry. With path
            // "A/B" and a template child "Arm", the walk records "A/B" and then "A/B/Arm".
            // Children listed in this file are not attached yet; they record themselves in their
            // own buildObject call.
            auto [p, o] = walk.back();
            walk.pop_back();
            paths_.emplace_back(p, o);
            for (size_t i = 0; i < o->childCount(); ++i)
                walk.emplace_back(p + "/" + o->child(i)->name(), o->child(i));
        }

        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const json& v = it.value();
            if (key == "name" || key == "template" || key == "components" || key == "children") continue;
            if (key == "tag") {
                if (!v.is_string()) return fail(path, "", key, "must be a string");
                obj->setTag(v.get<std::string>());
            } else if (key == "active") {
                if (!v.is_boolean()) return fail(path, "", key, "must be true or false");
                SceneBuilder::setActiveSelf(*obj, v.get<bool>());
            } else if (key == "dontDestroyOnLoad") {
                if (!v.is_boolean()) return fail(path, "", key, "must be true or false");
                obj->dontDestroyOnLoad = v.get<bool>();
            } else if (key == "position" || key == "rotation" || key == "scale") {
                glm::vec3 vec;
                // One number scales all axes alike: 2 becomes (2, 2, 2). Position and rotation
                // accept only the three-number list.
                if (key == "scale" && v.is_number()) {
                    if (!finiteFloat(v.get<double>())) return fail(path, "", key, "must be a finite number");
                    vec = glm::vec3(static_cast<float>(v.get<double>()));
                } else if (!readVec3(v, vec)) {
                    return fail(path, "", key, "must be a list of three numbers, each finite");
                }
                if (key == "position")
                    obj->transform.localPosition = vec;
                else if (key == "rotation")
                    obj->transform.localRotation = glm::quat(glm::radians(vec));
                else
                    obj->transform.localScale = vec;
            } else {
                // Unknown keys are refused, so a misspelt key is reported instead of being
                // ignored. A new object key needs a branch above, or a place in the skip list if
                // it is handled elsewhere.
                return fail(path, "", key, "unknown key of an object");
            }
        }

        if (auto it = j.find("components"); it != j.end()) {
            if (!it->is_array()) return fail(path, "", "components", "must be a list");
            for (const json& c : *it) {
                if (!c.is_object())
                    return fail(path, "", "components", "each component must be a JSON object");
                auto type = c.find("type");
                if (type == c.end() || !type->is_string())
                    return fail(path, "", "type", "a component needs its class name under \"type\"");
                const std::string cls = type->get<std::string>();
                const ClassInfo* info = reflection::find(cls);
                if (!info) {
                    // fail prints the component name in full, so a very long one goes into the
                    // message through shortQuoted instead.
                    if (cls.size() > 64)
                        return fail(path, "", "type", "unknown component class " + shortQuoted(cls));
                    return fail(path, cls, "", "unknown component class");
                }
                bool enabled = true;
                if (auto e = c.find("enabled"); e != c.end()) {
                    if (!e->is_boolean()) return fail(path, cls, "enabled", "must be true or false");
                    enabled = e->get<bool>();
                }
                // A component of a template copy is configured in place rather than added a second time.
                Component* existing = j.contains("template") ? obj->component(*info) : nullptr;
                Component* comp =
                    existing ? existing : SceneBuilder::attachComponent(*obj, info->create(), enabled);
                // The flag comes from this entry, so an entry that leaves out "enabled" switches
                // the template's component on.
                if (existing) existing->setEnabled(enabled);
                // Fields wait until every object exists; setting them here would break references
                // to objects further down the file.
                pending_.push_back({comp, &c, path});
            }
        }

        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) return fail(path, "", "children", "must be a list");
            // The child's own call has already recorded the error, so passing false upwards is
            // enough.
            for (const json& c : *it)
                if (!buildObject(c, obj, path, depth + 1)) return false;
        }
        return true;
    }

    bool applyFields() {
        // Runs over components in the order they were met. Only components with an entry in this
        // file are listed, so those a template brought along unmentioned are neither set nor
        // checked again.
        for (const auto& p : pending_) {
            const ClassInfo& info = p.component->classInfo();
            for (auto it = p.data->begin(); it != p.data->end(); ++it) {
                if (it.key() == "type" || it.key() == "enabled") continue;
                const FieldInfo* f = info.field(it.key());
                if (!f) return fail(p.objectPath, info.name, it.key(), "unknown field");
                std::string why;
                // The name check reads the field back, so it has to follow the set. Both leave
                // their reason in the same text, and the "or" keeps the second from running when
                // the first fails.
                if (!f->set(*p.component, toValue(it.value()), this, why) ||
                    !namesExist(*f, *p.component, why))
                    return fail(p.objectPath, info.name, it.key(), why);
            }
            // Checked after all keys of the entry, so a value inherited from the template copy
            // also satisfies the requirement. Walking the class's fields instead of the JSON keys
            // is what catches a field that was left out.
            for (const FieldInfo& f : info.fields)
                if (f.required && isEmpty(f.get(*p.component)))
                    return fail(p.objectPath, info.name, f.name, "is required and was left empty");
        }
        return true;
    }

    // Numbers, booleans and vectors never count as empty, so marking such a field required does
    // not force the file to set it.
    static bool isEmpty(const Value& v) {
        return v.isNone() || (v.kind == Value::Kind::String && v.s.empty()) ||
               (v.kind == Value::Kind::List && v.list.empty());
    }

    // Returns null with the reason in why. For "@A/B:Cls" it finds the object at A/B and returns
    // its Cls component; without a class part, the class the field wants decides, and if there is
    // none, the object itself is returned.
    Object* resolve(std::string_view text, const ClassInfo* component, std::string& why) override {
        GameObject* target = nullptr;
        std::string_view cls;
        if (text.starts_with("template:")) {
            std::string name(text.substr(9));
            // During a template's load, a field pointing at the same template would request it
            // again before it is finished.
            if (templatesInProgress().count(name)) {
                why = "template '" + name + "' refers to itself";
                return nullptr;
            }
            target = world_.templateNamed(name, why);
            if (!target) return nullptr;
        } else if (text.starts_with("@")) {
            std::string_view path = text.substr(1);
            if (size_t colon = path.find(':'); colon != std::string_view::npos) {
                cls = path.substr(colon + 1);
                path = path.substr(0, colon);
            }
            target = findPath(path);
            if (!target) {
                why = "refers to '" + std::string(path) + "', which is not in this file";
                return nullptr;
            }
        } else {
            why = "a reference must start with '@' or 'template:', got \"" + std::string(text) + "\"";
            return nullptr;
        }
        if (!cls.empty()) {
            const ClassInfo* named = reflection::find(cls);
            if (!named) {
                why = "unknown component class '" + std::string(cls) + "'";
                return nullptr;
            }
            // The class written in the text replaces the one the field wants. The result can then
            // be of the wrong type, which the reference field's setter catches with its
            // dynamic_cast.
            component = named;
        }
        if (!component) return target;
        Component* c = target->component(*component);
        if (!c) why = "'" + target->name() + "' has no " + component->name + " component";
        return c;
    }

  private:
    static std::string kindOf(const json& j) { return j.type_name(); }

    // A field that names sprites, clips, animations or phrases names ones that are there, so that a misspelt
    // name is a load error rather than a plain rectangle, silence or a still figure (and nothing at all
    // headless).
    bool namesExist(const FieldInfo& f, const Component& c, std::string& why) {
        if (f.names == Names::Anything) return true;
        const Value v = f.get(c);
        // A single text is viewed as a list of one, so both shapes share the loop. The span points
        // into v, which must stay alive until the loop ends.
        const std::span<const Value> names =
            v.kind == Value::Kind::List ? std::span<const Value>(v.list) : std::span<const Value>(&v, 1);
        for (const Value& name : names) {
            // An empty text names nothing and passes here; refusing it is the job of the required
            // check in applyFields.
            if (name.kind != Value::Kind::String || name.s.empty()) continue;
            if (!nameExists(f.names, name.s, why)) return false;
        }
        return true;
    }

    bool nameExists(Names kind, const std::string& name, std::string& why) {
        const std::string& assets = world_.assetsDir();
        switch (kind) {
        case Names::Anything:
            return true;
        case Names::Sprite:
        case Names::Animation: {
            const bool sprite = kind == Names::Sprite;
            const std::string file =
                assets + (sprite ? "/sprites/" + name + ".png" : "/animations/" + name + ".json");
            // The name is tested first, so the file system is not asked about a path built from an
            // unsuitable name.
            if (validName(name) && std::filesystem::is_regular_file(file)) return true;
            why = std::string(sprite ? "no sprite " : "no animation ") + shortQuoted(name) + " (no " + file +
                  ")";
            return false;
        }
        case Names::Clip:
        case Names::Phrase: {
            const bool clip = kind == Names::Clip;
            const std::string file = assets + (clip ? "/sounds/clips.json" : "/phrases/English.json");
            const json& table = clip ? keysOf(clips_, file, "clips") : keysOf(phrases_, file, "phrases");
            if (table.is_object() && table.contains(name)) return true;
            why = std::string(clip ? "no sound clip " : "no phrase ") + shortQuoted(name) + " (not in " +
                  file + ")";
            return false;
        }
        }
        return false;
    }

    // The named table of a list file, read once per load; null when the file is missing or broken.
    static const json& keysOf(std::optional<json>& cache, const std::string& file, const char* key) {
        if (!cache) {
            // Filled with null before reading, so a missing or broken file is remembered too and
            // not opened again for each name. Parsing without exceptions yields a value that is
            // not an object, which leaves the null in place.
            cache.emplace();
            std::ifstream in(file, std::ios::binary);
            if (in) {
                std::ostringstream s;
                s << in.rdbuf();
                const json doc = json::parse(s.str(), nullptr, false);
                if (doc.is_object() && doc.contains(key)) *cache = doc[key];
            }
        }
        return *cache;
    }

    // On failure out may already hold some of the numbers, so callers must not use it then.
    static bool readVec3(const json& v, glm::vec3& out) {
        if (!v.is_array() || v.size() != 3) return false;
        for (int i = 0; i < 3; ++i) {
            if (!v[i].is_number() || !finiteFloat(v[i].get<double>())) return false;
            out[i] = static_cast<float>(v[i].get<double>());
        }
        return true;
    }
    static bool finiteFloat(double d) {
        // A value such as 1e39 is finite as a double but beyond the largest float, so testing
        // isfinite alone would let it through to the narrowing cast.
        return std::isfinite(d) && std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max());
    }

    GameObject* findPath(std::string_view path) {
        // A template sees only its own tree, so its references do not depend on which scene is
        // loaded. In "@:Cls" the path is empty, which means the root's own component.
        if (template_) {
            // Relative to the template root: "" is the root itself.
            if (roots.empty()) return nullptr;
            GameObject* root = roots.front().get();
            return path.empty() ? root : root->findChild(path);
        }
        // The first recorded match wins when several objects share a path, and objects of this
        // file come before those already in the world.
        for (auto& [p, o] : paths_)
            if (p == path) return o;
        // Objects that survived the previous scene can be referred to as well.
        return world_.find(path);
    }

    World& world_;
    std::string file_;
    bool template_;
    std::vector<std::pair<std::string, GameObject*>> paths_;
    std::vector<PendingComponent> pending_;
    std::optional<json> clips_, phrases_;
};

// False means the file could not be opened. An empty file is read successfully and is left for the
// JSON parser to refuse.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool parse(std::string_view text, const std::string& file, json& out, std::string& error) {
    try {
        out = json::parse(text.begin(), text.end());
        return true;
    } catch (const json::exception& e) {
        // The library's message ends with the last token read, which may be huge: keep the message short.
        std::string what = e.what();
        if (what.size() > 200) what = what.substr(0, 200) + "...";
        error = file + ": not valid JSON: " + what;
        return false;
    }
}

} // namespace

bool SceneLoader::loadSceneText(std::string_view text, std::string_view file,
                                std::vector<std::unique_ptr<GameObject>>& out, std::string& error) {
    json doc;
    if (!parse(text, std::string(file), doc, error)) return false;
    // Declared after doc, and so destroyed before it, because the Build keeps pointers into the
    // document.
    Build build(world_, std::string(file), false);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        error = std::string(file) + ": a scene must be a JSON object with a list under \"objects\"";
        return false;
    }
    for (const json& o : doc["objects"])
        if (!build.buildObject(o, nullptr, "", 0)) break;
    // The result can be ignored, since every failure also sets build.error, which is tested next.
    if (build.error.empty()) build.applyFields();
    if (!build.error.empty()) {
        error = build.error;
        return false;
    }
    // Reached only on success, so a failed load leaves the caller's list untouched.
    out = std::move(build.roots);
    return true;
}

bool SceneLoader::loadScene(std::string_view name, std::vector<std::unique_ptr<GameObject>>& out,
                            std::string& error) {
    // Must come before the path is put together, as the name goes into it unchanged.
    if (!validName(name)) {
        error = "scene name " + shortQuoted(name) + " is not a plain name";
        return false;
    }
    const std::string file = world_.assetsDir() + "/scenes/" + std::string(name) + ".json";
    std::string text;
    if (!readFile(file, text)) {
        error = file + ": no such scene";
        return false;
    }
    return loadSceneText(text, file, out, error);
}

std::unique_ptr<GameObject> SceneLoader::loadTemplate(std::string_view name, std::string& error) {
    if (!validName(name)) {
        error = "template name " + shortQuoted(name) + " is not a plain name";
        return nullptr;
    }
    const std::string file = world_.assetsDir() + "/templates/" + std::string(name) + ".json";
    std::string text;
    if (!readFile(file, text)) {
        error = file + ": no such template";
        return nullptr;
    }
    json doc;
    if (!parse(text, file, doc, error)) return nullptr;
    auto& busy = templatesInProgress();
    // Added only once the text has parsed, so the early returns above have nothing to undo. From
    // here to the erase no return may be inserted, or the name would stay marked and later loads
    // of this template would be refused.
    busy.emplace(name);
    Build build(world_, file, true);
    if (build.buildObject(doc, nullptr, "", 0)) build.applyFields();
    busy.erase(busy.find(name));
    if (!build.error.empty()) {
        error = build.error;
        return nullptr;
    }
    // With no error there is exactly one root: the only call without a parent is the one above,
    // and nested children attach to their parents.
    return std::move(build.roots.front());
}

} // namespace tr
