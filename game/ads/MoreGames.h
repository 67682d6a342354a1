#pragma once
// The more-games panel: opens other games' store pages and shows an interstitial when it is closed.
#include <string>

#include "platform/core/reflect.h"

class MoreGames : public tr::Component {
    TR_COMPONENT(MoreGames)

    // Opens "market://details?id=" + id; an empty id opens nothing (with a warning).
    void GameClicked(const std::string& id);
    // Shows interstitial 3, then hides the panel.
    void OnMoreGamesCross();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(GameClicked));
        v(TR_MEMBER(OnMoreGamesCross));
    }
};
