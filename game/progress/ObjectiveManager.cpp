/*
 * Matches progress reports to missions and keeps their completion across launches. A mission is
 * found by its text id, and its position in _ObjectiveList picks its toggle and its flag in the
 * saved array, so the three orders must agree. Awake builds the list and switches on the toggles
 * of saved missions. From then on UpdateObjective changes the toggles and passes new completions
 * to UpdateShowObjective. Nothing reaches the store until GameOver collects the toggle states and
 * saves them.
 */
#include "game/progress/ObjectiveManager.h"

#include <algorithm>
#include <iterator>

#include "game/progress/keys.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"

TR_REGISTER(ObjectiveManager)

void ObjectiveManager::Awake() {
    // Set without a check, so the latest instance to awake takes over.
    Instance = this;
    Init();
    isObjectiveComplete = GetObjectives();
    // A single stored flag is not taken as a saved state.
    if (isObjectiveComplete.size() < 2) return;
    // With 24 flags and 20 toggles, 20 are restored. With fewer flags than toggles, the toggles
    // past the last flag keep the state they already had.
    const size_t restorable = std::min(isObjectiveComplete.size(), _ListOfObjectives.size());
    if (isObjectiveComplete.size() > _ListOfObjectives.size())
        tr::log::warning("ObjectiveManager: the stored mission array \"OBJ\" holds " +
                         std::to_string(isObjectiveComplete.size()) + " flags but _ListOfObjectives has " +
                         std::to_string(_ListOfObjectives.size()) +
                         " toggles; only those are restored, the rest are kept in the store.");
    for (size_t i = 0; i < restorable; ++i)
        if (tr::Toggle* toggle = _ListOfObjectives[i].get()) toggle->setIsOn(isObjectiveComplete[i]);
}

void ObjectiveManager::Init() {
    // The order is part of the saved data: entry 7, "2Magnets", belongs to toggle 7 and flag 7.
    // Inserting or moving an entry would give old saved flags to other missions; new ones belong
    // at the end.
    static constexpr struct {
        int threshold;
        const char* category;
    } missions[] = {
        {500, "Distance"},   {100, "Coins"},     {25000, "Points"},  {1000, "Distance"}, {500, "Coins"},
        {50000, "Points"},   {2000, "Distance"}, {2, "Magnets"},     {2, "RedDiamonds"}, {1000, "Coins"},
        {3000, "Distance"},  {100000, "Points"}, {5, "Magnets"},     {5, "RedDiamonds"}, {200000, "Points"},
        {7, "RedDiamonds"},  {1500, "Coins"},    {4000, "Distance"}, {7, "Magnets"},     {400000, "Points"},
        {10, "RedDiamonds"}, {2000, "Coins"},    {2500, "Coins"},    {10, "Magnets"},
    };
    // Counts what is already in the list, because the missions are appended, not put in place of
    // it. A second Init would add all 24 ids again.
    _ObjectiveList.reserve(_ObjectiveList.size() + std::size(missions));
    for (const auto& m : missions)
        _ObjectiveList.push_back(std::to_string(m.threshold) + m.category);
}

void ObjectiveManager::UpdateObjective(int key, const std::string& value) {
    // Only an exact threshold matches: 500 with "Distance" gives "500Distance" and is found, while
    // 501 gives an id that no mission has. Callers must report the threshold, not a running total.
    const std::string id = std::to_string(key) + value;
    const auto found = std::find(_ObjectiveList.begin(), _ObjectiveList.end(), id);
    if (found == _ObjectiveList.end()) return;
    const size_t i = static_cast<size_t>(found - _ObjectiveList.begin());
    tr::Toggle* toggle = i < _ListOfObjectives.size() ? _ListOfObjectives[i].get() : nullptr;
    if (!toggle) {
        tr::log::warning("ObjectiveManager: mission " + std::to_string(i) + " (" + id +
                         ") has no toggle in _ListOfObjectives (" + std::to_string(_ListOfObjectives.size()) +
                         " set); the report is ignored.");
        return;
    }
    // Stops repeated reports, so a mission is announced at most once while its toggle stays on.
    if (toggle->isOn) return;
    toggle->setIsOn(true);
    UpdateShowObjective(key, value);
    isObjectiveClear = true;
}

void ObjectiveManager::UpdateShowObjective(int key, const std::string& value) {
    // The mission that lands here goes unannounced but still counts, since UpdateObjective
    // switched its toggle on first.
    if (index >= 3) {
        index = 0;
        return;
    }
    // A negative index would become a huge slot number and fail the size check below instead of
    // reading out of bounds.
    const size_t slot = static_cast<size_t>(index);
    ++index;
    tr::Toggle* toggle = slot < showUpToggle.size() ? showUpToggle[slot].get() : nullptr;
    if (!toggle) {
        tr::log::warning("ObjectiveManager: show-up slot " + std::to_string(slot) +
                         " is missing from showUpToggle; \"" + std::to_string(key) + " " + value +
                         "\" is not announced.");
        return;
    }
    tr::GameObject& object = toggle->gameObject();
    object.setActive(true);
    // The count is checked first so that child(0) is asked for only when there is a child.
    tr::Text* label = object.childCount() > 0 ? object.child(0)->get<tr::Text>() : nullptr;
    if (label)
        label->text = std::to_string(key) + " " + value;
    else
        tr::log::warning("ObjectiveManager: show-up slot " + std::to_string(slot) + " (" + object.name() +
                         ") has no Text on its first child; the announcement text is not written.");
    toggle->setIsOn(true);
}

void ObjectiveManager::GameOver() {
    // Flags stored beyond the toggle list (or for a toggle that is gone) are written back as they were.
    std::vector<bool> previous = std::move(isObjectiveComplete);
    // A moved-from vector is valid but its content is unspecified, so it is emptied before the
    // flags are added.
    isObjectiveComplete.clear();
    for (size_t i = 0; i < _ListOfObjectives.size(); ++i) {
        const tr::Toggle* toggle = _ListOfObjectives[i].get();
        // Without a toggle the old flag is kept, or false when there was none at this position.
        isObjectiveComplete.push_back(toggle ? toggle->isOn : (i < previous.size() && previous[i]));
    }
    // With 20 toggles and 24 old flags, this adds flags 20 to 23, so the saved array keeps its
    // length of 24.
    for (size_t i = _ListOfObjectives.size(); i < previous.size(); ++i)
        isObjectiveComplete.push_back(previous[i]);
    SaveObjectives(isObjectiveComplete);
}

void ObjectiveManager::Reset() {
    // Clears only this flag; completed toggles and the next show-up slot stay as they are.
    isObjectiveClear = false;
}

std::vector<bool> ObjectiveManager::GetObjectives() {
    // Must use the same key as SaveObjectives, or saved missions would not come back.
    return tr::getBoolArray(tr::Prefs::current(), keys::Missions);
}

void ObjectiveManager::SaveObjectives(const std::vector<bool>& value) {
    tr::setBoolArray(tr::Prefs::current(), keys::Missions, value);
}
