#pragma once
// Scene data: scenes (assets/scenes/NAME.json) and templates (assets/templates/NAME.json).
//
// A scene file is {"objects": [OBJECT...]}; a template file is one OBJECT. An OBJECT is
//   {"name": "Runner", "tag": "Player", "active": true, "dontDestroyOnLoad": false,
//    "position": [x, y, z], "rotation": [x, y, z] (Euler degrees), "scale": [x, y, z] or s,
//    "template": "coin",                        (optional: start as a copy of that template, then apply the
//    rest) "components": [{"type": "Class", "enabled": true, "field": value, ...}], "children": [OBJECT...]}
// Field values: numbers, booleans, strings, lists, [x, y, z] vectors; references are texts: "@Root/Child" (an
// object of this file by hierarchy path; in a template the path is relative to the template's root and "@" is
// the root),
// "@Root/Child:Class" (a component of that object when the field does not say which class), "template:NAME".
// Bindings: {"target": "@Path", "call": "Class.Operation", "args": [...]}.
//
// A bad file loads nothing: the error names the file, the object, the component and the field.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

namespace tr {

class World;

// Low-level construction of detached trees, for the loader and for template copies.
struct SceneBuilder {
    static Component* attachComponent(GameObject& object, std::unique_ptr<Component> component, bool enabled);
    static GameObject* attachChild(GameObject& parent, std::unique_ptr<GameObject> child);
    static void setActiveSelf(GameObject& object, bool on);
};

class SceneLoader {
  public:
    explicit SceneLoader(World& world) : world_(world) {}
    bool loadScene(std::string_view name, std::vector<std::unique_ptr<GameObject>>& out, std::string& error);
    std::unique_ptr<GameObject> loadTemplate(std::string_view name, std::string& error);
    // For tests and tools: loads scene data from text; `file` names it in messages.
    bool loadSceneText(std::string_view text, std::string_view file,
                       std::vector<std::unique_ptr<GameObject>>& out, std::string& error);

  private:
    World& world_;
};

} // namespace tr
