#pragma once
// Shows one phrase of the phrase tables (tr::translation()) in the Text on its own object, in the current
// language, for the scene texts that LocalizationScript does not write: button captions, panel titles and
// labels. It writes when its object is shown and again in the first frame after any change of language, so
// a panel opened after the change shows the new language too, and no screen mixes two. A phrase without a
// translation in the current language leaves the text as it is.
#include <cstdint>
#include <string>

#include "platform/core/reflect.h"
#include "platform/services/ui.h"

class LocalizedText : public tr::Component {
    TR_COMPONENT(LocalizedText)

    std::string phrase; // the phrase name, as the tables know it

    // Checks the set-up: a phrase to show and a Text to show it in.
    void Awake() override;
    void OnEnable() override;
    void Update() override;

    template <class V> static void reflect(V& v) { v.required(TR_MEMBER(phrase)).names = tr::Names::Phrase; }

  private:
    void write();
    tr::Ref<tr::Text> text_;
    // The translation service's revision when the text was last written.
    std::uint64_t written_ = 0;
    bool everWritten_ = false;
};
