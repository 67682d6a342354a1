#pragma once
// Lets UI bindings show and hide scene objects: a control's binding calls `Activation.SetActive` (or
// Show, Hide, Toggle) on the object it wants to switch, the way a mainstream engine's button calls
// GameObject.SetActive.
#include "platform/core/reflect.h"

namespace tr {

class Activation : public Component {
    TR_COMPONENT(Activation)

    void SetActive(bool on) { gameObject().setActive(on); }
    void Show() { SetActive(true); }
    void Hide() { SetActive(false); }
    void Toggle() { SetActive(!gameObject().activeSelf()); }

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(SetActive));
        v(TR_MEMBER(Show));
        v(TR_MEMBER(Hide));
        v(TR_MEMBER(Toggle));
    }
};

} // namespace tr
