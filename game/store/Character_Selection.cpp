/*
 * Switches the player between the girl and the princess colour variants, selling the girl for
 * coins when she is first chosen. CurrentPlayerSelected makes the decision and writes it into the
 * shared _GameManager: the selection flag, the visible model and the animator settings.
 * DataManager holds the coins and the purchase text, from which CheckForGirl sets which of its two
 * objects shows.
 */
#include "game/store/Character_Selection.h"

#include <string>

#include "game/flow/_GameManager.h"
#include "game/progress/DataManager.h"
#include "platform/core/log.h"

TR_REGISTER(Character_Selection)

namespace {

constexpr double kEndAnimDelay = 6.0;
constexpr const char* kLocked = "False"; // the only stored text that means "not bought"

void show(const tr::Ref<tr::GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

// The live instance, or nullptr with an error naming the operation that cannot run (a set-up fault).
template <class T> T* need(const tr::Ref<T>& instance, const char* what, const char* operation) {
    if (T* live = instance.get()) return live;
    tr::log::error(std::string("Character_Selection.") + operation + ": the scene has no live " + what +
                   "; nothing changed.");
    return nullptr;
}

} // namespace

void Character_Selection::OnEnable() {
    CheckForGirl();
    // One switch-off per showing: an earlier showing's pending one still runs, as delayed calls do while
    // their owner is hidden.
    invoke("EndAnim", kEndAnimDelay);
}

void Character_Selection::CheckForGirl() {
    DataManager* data = need(DataManager::data, "DataManager", "CheckForGirl");
    if (!data) return;
    const bool locked = data->IsGirlPurchased() == kLocked;
    show(girlToPurchase, locked);
    show(girlPurchased, !locked);
}

void Character_Selection::EndAnim() {
    if (anim) anim->setEnabled(false);
}

void Character_Selection::selectGirl() {
    // Uses the instance without a test, so the caller must have checked it first, as
    // CurrentPlayerSelected does.
    _GameManager& flow = *_GameManager::Instance;
    flow.isGirlSelected = true;
    if (flow.playerAnimations) {
        flow.playerAnimations->controller = flow.girlAnimtorController;
        flow.playerAnimations->avatar = flow.girlAvatar;
    }
    show(flow.girl, true);
    show(flow.princess, false);
}

void Character_Selection::CurrentPlayerSelected(int number) {
    _GameManager* flow = need(_GameManager::Instance, "_GameManager", "CurrentPlayerSelected");
    if (!flow) return;

    // Tested before the colour range, so girlNumber need not be an index into Colors; a variant
    // with the same number could not be chosen.
    if (number == girlNumber) {
        DataManager* data = need(DataManager::data, "DataManager", "CurrentPlayerSelected");
        if (!data) return;
        if (data->IsGirlPurchased() == kLocked) {
            const int balance = data->TotalCoins();
            // A balance equal to the price is enough: with a price of 500, 500 coins buy and leave
            // 0, while 499 only open the panel.
            if (balance < girlPrice) {
                show(flow->notEnoughCoinsPanel, true);
                return;
            }
            data->setTotalCoins(balance - girlPrice);
            selectGirl();
            data->setIsGirlPurchased("True");
            // Must follow the store above, because it reads the purchase text again to swap the
            // locked object for the purchased one.
            CheckForGirl();
        } else {
            selectGirl();
        }
        return;
    }

    // Checked before anything changes, so a refused number keeps the earlier choice. With three
    // colours, 0 to 2 pass and 3 is refused; an empty list refuses every number.
    if (number < 0 || static_cast<size_t>(number) >= Colors.size()) {
        tr::log::warning("Character_Selection.CurrentPlayerSelected: princess variant " +
                         std::to_string(number) + " is outside the colour list (" +
                         std::to_string(Colors.size()) + " variants); nothing changed.");
        return;
    }
    show(flow->girl, false);
    show(flow->princess, true);
    flow->isGirlSelected = false;
    _currentPlayerSelected = number;
    if (CurrentPlayerActive) CurrentPlayerActive->texture = Colors[static_cast<size_t>(number)];
    if (flow->playerAnimations) {
        flow->playerAnimations->controller = flow->princessAnimtorController;
        flow->playerAnimations->avatar = flow->princessAvatar;
    }
}

void Character_Selection::GoToStoreBtnCallBack() {
    _GameManager* flow = need(_GameManager::Instance, "_GameManager", "GoToStoreBtnCallBack");
    if (!flow) return;
    if (flow->_GameOver && flow->_GameOver->activeInHierarchy()) {
        // The pending call belongs to the manager, not to the panel, so hiding the panel alone
        // would leave the countdown running.
        flow->cancelInvoke("CountDown");
        flow->_GameOver->setActive(false);
    }
    show(flow->_Store, true);
    show(flow->notEnoughCoinsPanel, false);
}

void Character_Selection::BackBtnCallBack() {
    if (_GameManager* flow = need(_GameManager::Instance, "_GameManager", "BackBtnCallBack"))
        show(flow->notEnoughCoinsPanel, false);
}
