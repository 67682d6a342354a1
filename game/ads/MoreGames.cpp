/*
 * Builds a market link from an application id for the device to open, and closes the panel.
 */
#include "game/ads/MoreGames.h"

#include "game/ads/OTAdsManager.h"
#include "platform/services/device.h"
#include "platform/core/log.h"

TR_REGISTER(MoreGames)

void MoreGames::GameClicked(const std::string& id) {
    // Without this test the link would end at "id=" and name no application.
    if (id.empty()) {
        tr::log::warning("MoreGames.GameClicked: the application id is empty; no store page is opened.");
        return;
    }
    tr::device().openUrl("market://details?id=" + id);
}

void MoreGames::OnMoreGamesCross() {
    OTAdsManager::Instance->ShowIntertititalAds(3);
    gameObject().setActive(false);
}
