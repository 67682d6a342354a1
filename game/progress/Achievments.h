#pragma once
// A position in a fixed ladder of achievements and the achievement type that goes with it, both stored in
// the preference store and advanced one step at a time by UpdateAchievement. The ladder position rises from
// 0 to the ladder's length (every achievement reached) and stops there; the type position cycles through the
// type names.
//
// Lists the scene leaves empty, and stored positions outside the lists (a scene whose lists were shortened
// since they were stored), never index past a list's end:
// - the start-up log line names the achievement only when both positions are inside their lists; otherwise
//   it says that the ladder is complete or which list is empty or too short;
// - with no type names, an update still climbs the ladder and leaves the type position as it is;
// - the type position wraps into the list (a stored negative one too), so it is inside after any update.
// Stored positions are never rewritten except by an update, so nothing stored is lost by a shorter list.
#include <string>
#include <vector>

#include "game/progress/keys.h"
#include "platform/core/reflect.h"

class Achievments : public tr::Component {
    TR_COMPONENT(Achievments)

    std::vector<int> ListOfAchievements;
    std::vector<std::string> CurrentAchievement; // the type names, used in rotation
    std::string ListOfAcheivementsPRefsKey{keys::AchievementIndex};
    std::string currentAchie_type{keys::AchievementType};
    int currentAchievement = 0;    // position in ListOfAchievements, 0 to its length
    int currentAchivementType = 0; // position in CurrentAchievement

    // Reads both positions and logs the current achievement.
    void Awake() override;

    int GetCurrentAchievement() const;
    void setGetCurrentAchievement(int value);
    int GetCurrentAchievementType() const;
    void setGetCurrentAchievementType(int value);

    // One step up the ladder (nothing once it is complete); both positions are stored either way.
    void UpdateAchievement();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(ListOfAchievements));
        v(TR_MEMBER(CurrentAchievement));
        v(TR_MEMBER(ListOfAcheivementsPRefsKey));
        v(TR_MEMBER(currentAchie_type));
        v(TR_MEMBER(currentAchievement));
        v(TR_MEMBER(currentAchivementType));
        v.property(TR_MEMBER(GetCurrentAchievement), &Achievments::setGetCurrentAchievement);
        v.property(TR_MEMBER(GetCurrentAchievementType), &Achievments::setGetCurrentAchievementType);
        v(TR_MEMBER(UpdateAchievement));
    }
};
