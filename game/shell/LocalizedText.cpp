/*
 * Keeps one widget in step with the current language by comparing revision numbers each frame.
 * Awake caches the Text, and OnEnable and Update both go through write, which records the revision
 * it wrote.
 */
#include "game/shell/LocalizedText.h"

#include "platform/core/log.h"
#include "platform/services/translation.h"

TR_REGISTER(LocalizedText)

void LocalizedText::Awake() {
    text_ = gameObject().get<tr::Text>();
    if (!text_)
        tr::log::error("LocalizedText on \"" + gameObject().name() + "\": the object has no Text to show \"" +
                       phrase + "\" in.");
    else if (phrase.empty())
        tr::log::error("LocalizedText on \"" + gameObject().name() + "\": no phrase is set.");
}

void LocalizedText::OnEnable() {
    write();
}

void LocalizedText::Update() {
    if (!everWritten_ || tr::translation().revision() != written_) write();
}

void LocalizedText::write() {
    // Returning here leaves everWritten_ false, so Update calls again each frame and nothing is
    // written.
    if (!text_ || phrase.empty()) return;
    tr::translation().translate(phrase, text_->text);
    // After the lookup, which may have loaded the tables (a new revision).
    written_ = tr::translation().revision();
    everWritten_ = true;
}
