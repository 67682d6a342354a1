#pragma once
// The character selection panel: the princess in several colour variants, and the girl, bought once for
// 5000 coins and free to choose from then on. A choice swaps the runner's model, animation controller and
// rig on the game flow controller and sets its `isGirlSelected` flag, with which every coin counts twice
// (_Player_PickUps). The girl's bought state is the saved text DataManager.IsGirlPurchased: "False" until
// she is bought, anything else counts as bought. The same component serves the two buttons of the shared
// not-enough-coins panel.
//
// Textures are names, as everywhere in the runtime: `Colors` lists texture names and the princess's
// material is the MeshRenderer of her model, whose `texture` is swapped.
//
// Choices and mended faults:
// - A princess variant number outside `Colors` (negative, or past its end) changes nothing -- model, flag,
//   material and animator stay as they were -- and logs a warning naming the number and the list's length.
// - Without DataManager.data or _GameManager.Instance (a set-up fault of the scene) the operation that needs
//   them logs an error and changes nothing; in particular no coins are taken for a girl who cannot be
//   selected.
#include <string>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/services/render.h"

class Character_Selection : public tr::Component {
    TR_COMPONENT(Character_Selection)

    static constexpr int girlNumber = 4;   // CurrentPlayerSelected's number for the girl
    static constexpr int girlPrice = 5000; // coins, paid once

    std::vector<std::string> Colors;               // the princess's colour variants, by variant number
    tr::Ref<tr::MeshRenderer> CurrentPlayerActive; // the princess's material
    tr::Ref<tr::Component> anim;            // the panel's opening animation, switched off 6 s after showing
    int _currentPlayerSelected = 0;         // the last princess variant chosen; not persisted
    tr::Ref<tr::GameObject> girlToPurchase; // the girl's card, locked and for sale
    tr::Ref<tr::GameObject> girlPurchased;  // the girl's card, unlocked

    // Shown: CheckForGirl, then EndAnim after 6 s of game time. Each showing schedules its own EndAnim; one
    // still pending from an earlier showing is kept, so the animation stops 6 s after the earliest of them.
    void OnEnable() override;

    // 4 chooses the girl (buying her first when she is still locked); any other number the princess in
    // that colour variant.
    void CurrentPlayerSelected(int number);
    void CheckForGirl();
    void EndAnim();
    void GoToStoreBtnCallBack();
    void BackBtnCallBack();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(Colors));
        v(TR_MEMBER(CurrentPlayerActive));
        v(TR_MEMBER(anim));
        v(TR_MEMBER(_currentPlayerSelected));
        v(TR_MEMBER(girlToPurchase));
        v(TR_MEMBER(girlPurchased));
        v(TR_MEMBER(CurrentPlayerSelected));
        v(TR_MEMBER(CheckForGirl));
        v(TR_MEMBER(EndAnim));
        v(TR_MEMBER(GoToStoreBtnCallBack));
        v(TR_MEMBER(BackBtnCallBack));
    }

  private:
    // The girl's steps shared by buying her and choosing her again.
    void selectGirl();
};
