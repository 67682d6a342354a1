#pragma once
// A marker component of the run world's props; it has no behaviour of its own.
#include "platform/core/reflect.h"

class _Coin_Effects : public tr::Component {
    TR_COMPONENT(_Coin_Effects)

    template <class V> static void reflect(V&) {}
};
