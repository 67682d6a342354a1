#pragma once
// The 24 missions. A mission is completed once and stays completed: the on state of its toggle in
// `_ListOfObjectives` is the live state, and GameOver() writes all of them as the bool array "OBJ".
//
// Lists that do not match. The scene is meant to hold one toggle per mission and at least three show-up
// slots, but nothing here indexes past what the scene holds:
// - a stored array longer than the toggle list restores only the toggles there are (with a warning) and
//   keeps the extra stored flags: GameOver() writes them back after the toggles' states, so a scene with
//   fewer toggles never wipes progress it cannot show;
// - a report for a mission whose toggle is missing (list too short, or the toggle destroyed) is ignored with
//   a warning naming the mission;
// - an announcement for a show-up slot that is missing, or that has no text in its first child, is skipped
//   with a warning (the slot still counts, so the slot order stays the same).
#include <string>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/services/ui.h"

// A list of bools reads and writes like any other list field; std::vector<bool> hands out proxies, which the
// generic list traits cannot bind.
template <> struct tr::FieldTraits<std::vector<bool>> {
    static std::string name() { return "list of bool"; }
    static Value get(const std::vector<bool>& x) {
        std::vector<Value> items;
        items.reserve(x.size());
        for (bool b : x)
            items.push_back(Value::of(b));
        return Value::listOf(std::move(items));
    }
    static bool set(std::vector<bool>& x, const Value& v, RefResolver* r, std::string& e) {
        if (v.kind != Value::Kind::List) return e = typeError("a list", v), false;
        std::vector<bool> items(v.list.size());
        for (size_t i = 0; i < v.list.size(); ++i) {
            bool b = false;
            if (!FieldTraits<bool>::set(b, v.list[i], r, e)) {
                e = "element " + std::to_string(i) + ": " + e;
                return false;
            }
            items[i] = b;
        }
        x = std::move(items);
        return true;
    }
    static void copy(std::vector<bool>& d, const std::vector<bool>& s, const RefRemap&) { d = s; }
};

class ObjectiveManager : public tr::Component {
    TR_COMPONENT(ObjectiveManager)

    static inline tr::Ref<ObjectiveManager> Instance;
    // The show-up slots; the first three are used. Each slot's first child holds the announcement text.
    std::vector<tr::Ref<tr::Toggle>> showUpToggle;
    std::vector<std::string> _ObjectiveList;
    // One toggle per mission, in the order of _ObjectiveList; on = completed.
    std::vector<tr::Ref<tr::Toggle>> _ListOfObjectives;
    // At least one mission was completed since the last Reset().
    bool isObjectiveClear = false;
    std::string Distance = "Distance";
    std::string Coins = "Coins";
    std::string Magnet = "Magnets";
    std::string Diamond = "RedDiamonds";
    std::string Points = "Points";
    // The completion flags as last loaded or saved.
    std::vector<bool> isObjectiveComplete;
    // The next show-up slot, 0 to 3; kept across runs, never across launches.
    int index = 0;

    // Publishes the instance, builds the mission list and restores the toggles from "OBJ".
    void Awake() override;

    // A progress report: `key` in decimal followed by `value` ("500" + "Distance") names the mission.
    // Unknown missions and completed ones are ignored.
    void UpdateObjective(int key, const std::string& value);
    // Announces a completed mission in the next show-up slot as "<key> <value>"; every fourth call shows
    // nothing and starts again at slot 0.
    void UpdateShowObjective(int key, const std::string& value);
    // Saves every toggle's state as "OBJ".
    void GameOver();
    void Reset();

    void Init();
    std::vector<bool> GetObjectives();
    void SaveObjectives(const std::vector<bool>& value);

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(showUpToggle));
        v(TR_MEMBER(_ObjectiveList));
        v(TR_MEMBER(_ListOfObjectives));
        v(TR_MEMBER(isObjectiveClear));
        v(TR_MEMBER(Distance));
        v(TR_MEMBER(Coins));
        v(TR_MEMBER(Magnet));
        v(TR_MEMBER(Diamond));
        v(TR_MEMBER(Points));
        v(TR_MEMBER(isObjectiveComplete));
        v(TR_MEMBER(index));
        v(TR_MEMBER(UpdateObjective));
        v(TR_MEMBER(UpdateShowObjective));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(Reset));
    }
};
