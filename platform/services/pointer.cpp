/*
 * Turns one finger's press, movement and release into widget actions. A press finds the topmost
 * touch target, then searches upwards from it for a slider, a toggle and a scroll view, with the
 * button hit test as the fallback. Later calls act on the widgets remembered from that press, so
 * moves and releases do nothing without one. A release ends in cancel, which clears this shared
 * state.
 */
#include "platform/services/pointer.h"

#include <glm/geometric.hpp>

#include "platform/core/world.h"

namespace tr {
namespace {

// Walks in draw order; the last hit is the topmost.
void walk(const GameObject& o, float x, float y, bool blocked, GameObject*& hit) {
    if (!o.activeInHierarchy()) return;
    // The flag is passed by value, so it reaches this object and its descendants but not its
    // siblings, and no nested group can lift it.
    if (const auto* g = o.get<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts) blocked = true;
    if (!blocked && isTouchTarget(o) && ui::screenRect(o).contains(x, y)) hit = const_cast<GameObject*>(&o);
    for (size_t i = 0; i < o.childCount(); ++i)
        walk(*o.child(i), x, y, blocked, hit);
}

bool interactable(const GameObject& o) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (const auto* g = p->get<CanvasGroup>(); g && g->enabled() && !g->interactable) return false;
    return true;
}

template <class T> T* upwards(GameObject* o) {
    for (; o; o = o->parent())
        if (T* t = o->get<T>(); t && t->enabled()) return t;
    return nullptr;
}

} // namespace

bool isTouchTarget(const GameObject& o) {
    if (const auto* image = o.get<Image>(); image && image->enabled() && image->raycastTarget) return true;
    for (const ClassInfo* cls : {&Button::staticClass(), &Toggle::staticClass(), &Slider::staticClass()})
        if (const Component* c = o.component(*cls); c && c->enabled()) return true;
    return false;
}

GameObject* topmostTarget(World& world, float x, float y) {
    GameObject* hit = nullptr;
    for (size_t i = 0; i < world.rootCount(); ++i)
        walk(*world.root(i), x, y, false, hit);
    return hit;
}

void Pointer::down(World& world, glm::vec2 at) {
    cancel();
    down_ = true;
    start_ = last_ = at;
    GameObject* hit = topmostTarget(world, at.x, at.y);
    if (Slider* s = upwards<Slider>(hit); s && interactable(s->gameObject())) {
        slider_ = s;
        // Sets the value at the press itself; move reads down_ and slider_, so both must be set by
        // now.
        move(world, at);
    } else if (Toggle* t = upwards<Toggle>(hit); t && interactable(t->gameObject())) {
        toggle_ = t;
    } else {
        button_ = ui::hitTest(world, at.x, at.y);
    }
    scroll_ = upwards<ScrollView>(hit);
    over_ = true;
}

void Pointer::move(World& world, glm::vec2 at) {
    if (!down_) return;
    if (Slider* s = slider_.get()) {
        const ui::Rect r = ui::screenRect(s->gameObject());
        // A finger at x 150 on a track starting at 100 and 200 wide gives t = 0.25, so a range of
        // 0 to 10 yields 2.5.
        const float t = r.width > 0 ? (at.x - r.x) / r.width : 0;
        s->setValue(s->minValue + (s->maxValue - s->minValue) * t);
        return;
    }
    // dragging_ stays on until cancel, so returning near the start makes no tap. last_ also
    // advances below the slop, so the first scroll covers only the latest step.
    if (!dragging_ && glm::length(at - start_) > kDragSlop && scroll_) {
        dragging_ = true; // from here on the finger scrolls and presses nothing
        button_ = nullptr;
        toggle_ = nullptr;
    }
    if (dragging_) {
        if (ScrollView* v = scroll_.get()) v->scrollBy(at.x - last_.x, at.y - last_.y);
    } else if (Button* b = button_.get()) {
        over_ = ui::hitTest(world, at.x, at.y) == b;
    } else if (Toggle* t = toggle_.get()) {
        over_ = ui::screenRect(t->gameObject()).contains(at.x, at.y);
    }
    last_ = at;
}

Button* Pointer::up(World& world, glm::vec2 at) {
    if (!down_) return nullptr;
    // Runs first so that a final jump beyond the slop in a scroll view counts as a drag, not a
    // click.
    move(world, at);
    Button* clicked = nullptr;
    if (!dragging_) {
        if (Button* b = button_.get(); b && ui::hitTest(world, at.x, at.y) == b && b->click()) clicked = b;
        if (Toggle* t = toggle_.get(); t && ui::screenRect(t->gameObject()).contains(at.x, at.y))
            t->setIsOn(!t->isOn);
    }
    cancel();
    return clicked;
}

void Pointer::cancel() {
    button_ = nullptr;
    toggle_ = nullptr;
    slider_ = nullptr;
    scroll_ = nullptr;
    down_ = dragging_ = over_ = false;
}

Button* Pointer::heldButton() const {
    return down_ && over_ && !dragging_ ? button_.get() : nullptr;
}

} // namespace tr
