/*
 * Keeps two positions, one in a ladder of achievements and one in a rotating list of type names,
 * and mirrors them in the preference store. Awake copies the stored values into the fields and
 * logs where they stand. UpdateAchievement then works on those fields and writes both back, so it
 * relies on Awake having run.
 */
#include "game/progress/Achievments.h"

#include "platform/core/log.h"
#include "platform/services/prefs.h"

TR_REGISTER(Achievments)

namespace {

// An empty list has length 0 and so contains no position. Negative values are rejected before the
// cast to an unsigned type.
bool inside(int position, size_t length) {
    return position >= 0 && static_cast<size_t>(position) < length;
}

} // namespace

void Achievments::Awake() {
    currentAchievement = GetCurrentAchievement();
    currentAchivementType = GetCurrentAchievementType();

    const std::string head = "Achievement Activate\t\t";
    const size_t ladder = ListOfAchievements.size();
    const size_t types = CurrentAchievement.size();
    if (ladder == 0) {
        tr::log::debug(head + "none: the achievement ladder (ListOfAchievements) is empty");
    } else if (currentAchievement >= 0 && static_cast<size_t>(currentAchievement) >= ladder) {
        tr::log::debug(head + "all " + std::to_string(ladder) + " achievements reached");
        if (static_cast<size_t>(currentAchievement) > ladder)
            tr::log::warning("Achievments: the stored position " + std::to_string(currentAchievement) +
                             " lies past the ladder of " + std::to_string(ladder) +
                             " achievements; it is kept as it is");
    } else if (!inside(currentAchievement, ladder)) {
        tr::log::warning("Achievments: the stored position " + std::to_string(currentAchievement) +
                         " is negative; the next update moves it up by one");
    } else if (types == 0) {
        tr::log::debug(head + "(no type names in CurrentAchievement) :\t" +
                       std::to_string(ListOfAchievements[static_cast<size_t>(currentAchievement)]));
    } else if (!inside(currentAchivementType, types)) {
        tr::log::debug(head + "(type position " + std::to_string(currentAchivementType) + " outside the " +
                       std::to_string(types) + " type names) :\t" +
                       std::to_string(ListOfAchievements[static_cast<size_t>(currentAchievement)]));
    } else {
        tr::log::debug(head + CurrentAchievement[static_cast<size_t>(currentAchivementType)] + " :\t" +
                       std::to_string(ListOfAchievements[static_cast<size_t>(currentAchievement)]));
    }
}

int Achievments::GetCurrentAchievement() const {
    return tr::Prefs::current().getInt(ListOfAcheivementsPRefsKey, 0);
}

// Writes the store but not the currentAchievement field, and the next UpdateAchievement overwrites
// the store from that field.
void Achievments::setGetCurrentAchievement(int value) {
    tr::Prefs::current().setInt(ListOfAcheivementsPRefsKey, value);
}

int Achievments::GetCurrentAchievementType() const {
    return tr::Prefs::current().getInt(currentAchie_type, 0);
}

void Achievments::setGetCurrentAchievementType(int value) {
    tr::Prefs::current().setInt(currentAchie_type, value);
}

void Achievments::UpdateAchievement() {
    const size_t ladder = ListOfAchievements.size();
    // A negative position counts as unfinished and climbs towards 0, while one at or past the end
    // stays put.
    if (currentAchievement < 0 || static_cast<size_t>(currentAchievement) < ladder) {
        ++currentAchievement;
        // No type names: the ladder still climbs, the type position stays (an empty list is no modulus).
        if (!CurrentAchievement.empty()) {
            const int types = static_cast<int>(CurrentAchievement.size());
            // The remainder of a negative number is negative in C++, hence the added length and
            // second modulo. With 3 types, position 2 wraps to 0, and -5 gives -4 % 3 = -1, then
            // 2.
            currentAchivementType = ((currentAchivementType + 1) % types + types) % types;
        }
    }
    setGetCurrentAchievement(currentAchievement);
    setGetCurrentAchievementType(currentAchivementType);
}
