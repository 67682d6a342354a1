#pragma once
// Holds a scroll view and a range for it; it has no behaviour of its own.
#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class AutoScrollView : public tr::Component {
    TR_COMPONENT(AutoScrollView)

    tr::Ref<tr::ScrollView> _bar;
    float startValue = 0;
    float endValue = 1;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(_bar));
        v(TR_MEMBER(startValue));
        v(TR_MEMBER(endValue));
    }
};
