/*
 * Carries the behaviour of the UI components and the queries about what is shown where. hitTest
 * and findPressable return only a button that passes isPressable, and Button::click makes the same
 * test again before running its bindings. Toggle and Slider store a change first and then report
 * it through notify. Bindings run inside the call and may destroy the control that started them,
 * so they run from a copy. Rectangles have their origin at the lower left with y upwards, which
 * the scroll arithmetic relies on.
 */
#include "platform/services/ui.h"

#include <algorithm>

#include <glm/common.hpp>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {

TR_REGISTER(RectTransform)
TR_REGISTER(Text)
TR_REGISTER(Image)
TR_REGISTER(CanvasGroup)
TR_REGISTER(Button)
TR_REGISTER(Toggle)
TR_REGISTER(Slider)
TR_REGISTER(ScrollView)
TR_REGISTER(MoveTransition)

namespace ui {

ClampedFloat& ClampedFloat::operator=(float v) {
    // std::clamp would let NaN through, because every comparison with it is false.
    if (std::isnan(v)) {
        log::warning("A clamped UI value was given NaN; it keeps " + formatNumber(value_) + ".");
        return *this;
    }
    value_ = std::clamp(v, low(), high());
    return *this;
}

float ClampedFloat::get() const {
    // Clamped again because the limits are asked for at each read and may differ from those at the
    // assignment. A stored 8 reads as 5 under a range of 0 to 5, and as 8 again once the range is
    // 0 to 10.
    return std::clamp(value_, low(), high());
}

bool ValueBinding::invoke(const Value& newValue) const {
    // Without passesValue the binding runs with its own arguments and newValue is ignored.
    // Otherwise the operation is called directly with newValue as its single argument.
    if (!passesValue) return binding.invoke();
    Component* target = binding.target.get();
    if (!target || !binding.op) {
        log::warning("A control's binding " + binding.describe() + " has no target any more.");
        return false;
    }
    std::string error;
    const Value args[] = {newValue};
    if (!binding.op->callWith(*target, args, error)) {
        log::error("Binding " + binding.describe() + " failed with the control's value " +
                   newValue.toString() + ": " + error);
        return false;
    }
    return true;
}

} // namespace ui

bool FieldTraits<ui::ClampedFloat>::set(ui::ClampedFloat& x, const Value& v, RefResolver*, std::string& e) {
    if (!v.isNumber()) return e = typeError("a number", v), false;
    if (std::isnan(v.number())) return e = "expected a number, got NaN", false;
    // The assignment clamps, so a number outside the range is accepted and moved to the nearest
    // limit. NaN is refused above, as an error to the caller instead of a logged warning.
    x = static_cast<float>(v.number());
    return true;
}

bool FieldTraits<ui::ValueBinding>::set(ui::ValueBinding& b, const Value& v, RefResolver* r, std::string& e) {
    // A one-argument operation bound without "args" receives the control's value: give the ordinary binding
    // parser a placeholder argument so that its arity check passes, then drop it.
    const Value* call = v.kind == Value::Kind::Map ? v.member("call") : nullptr;
    bool dynamic = false;
    // A "call" text without a dot, or with an unknown class or operation, leaves dynamic false and
    // goes to the ordinary parser unchanged.
    if (call && call->kind == Value::Kind::String && !v.member("args")) {
        std::string_view text = call->s;
        size_t dot = text.find('.');
        const ClassInfo* cls =
            dot == std::string_view::npos ? nullptr : reflection::find(text.substr(0, dot));
        const OpInfo* op = cls ? cls->op(text.substr(dot + 1)) : nullptr;
        dynamic = op && op->arity == 1;
    }
    // Parsed into a local, so b keeps its old binding when parsing fails.
    ui::ValueBinding parsed;
    if (dynamic) {
        Value withArg = v;
        withArg.map.emplace_back("args", Value::listOf({Value::none()}));
        if (!FieldTraits<Binding>::set(parsed.binding, withArg, r, e)) return false;
        parsed.binding.args.clear();
        parsed.passesValue = true;
    } else if (!FieldTraits<Binding>::set(parsed.binding, v, r, e)) {
        return false;
    }
    b = std::move(parsed);
    return true;
}

void FieldTraits<ui::ValueBinding>::copy(ui::ValueBinding& d, const ui::ValueBinding& s, const RefRemap& m) {
    FieldTraits<Binding>::copy(d.binding, s.binding, m);
    d.passesValue = s.passesValue;
}

// ---- buttons and value controls ----

bool Button::click() {
    if (!ui::isPressable(*this)) return false;
    // Set before the bindings run, since the button may be gone after them.
    pressedUntil = world().time.realTime + ui::kPressedSeconds;
    // A binding may destroy this button (a scene load replaces everything at once), so run from a copy and
    // touch nothing of `this` afterwards.
    const std::vector<Binding> bindings = onClick;
    for (const Binding& b : bindings)
        b.invoke();
    // True means that the press was accepted, even if a binding failed.
    return true;
}

bool Button::pressedNow() const {
    return world().time.realTime < pressedUntil;
}

namespace {

void notify(const std::vector<ui::ValueBinding>& bindings, const Value& newValue) {
    const std::vector<ui::ValueBinding> copy = bindings; // a binding may destroy the control
    for (const ui::ValueBinding& b : copy)
        b.invoke(newValue);
}

} // namespace

void Toggle::setIsOn(bool on) {
    // Ends the loop when a binding sets the same state again. isOn is stored before notify, so
    // bindings that read it see the new state.
    if (isOn == on) return;
    isOn = on;
    notify(onValueChanged, Value::of(on));
}

void Slider::setValue(float v) {
    const float old = value.get();
    value = v;
    // Compares the clamped values: on a slider from 0 to 1 that stands at 1, setValue(5) notifies
    // nobody.
    if (value.get() == old) return;
    notify(onValueChanged, Value::of(value.get()));
}

float Slider::normalizedValue() const {
    const float lo = value.low(), hi = value.high();
    // An empty range would divide by zero.
    if (hi <= lo) return 0.0f;
    return (value.get() - lo) / (hi - lo);
}

// ---- scroll view ----

void ScrollView::scrollBy(float dx, float dy) {
    GameObject* c = content.get();
    if (!c) return;
    const ui::Rect view = ui::screenRect(gameObject());
    const ui::Rect inner = ui::screenRect(*c);
    const float overflowX = inner.width - view.width;
    const float overflowY = inner.height - view.height;
    // Dragging the content right reveals its left part, dragging it up reveals its lower part.
    if (horizontal && overflowX > 0) horizontalNormalizedPosition -= dx / overflowX;
    // With a view 100 high and content 300 high, the overflow is 200, so a dy of 50 takes 0.25 off
    // the position. placeContent then puts the content 50 higher, matching the drag.
    if (vertical && overflowY > 0) verticalNormalizedPosition -= dy / overflowY;
    placeContent();
}

void ScrollView::placeContent() {
    GameObject* c = content.get();
    if (!c) return;
    const ui::Rect view = ui::screenRect(gameObject());
    const ui::Rect inner = ui::screenRect(*c);
    // Content smaller than the view has no overflow and is lined up with the view's left and top
    // edges.
    const float overflowX = std::max(0.0f, inner.width - view.width);
    const float overflowY = std::max(0.0f, inner.height - view.height);
    const float left = view.x - horizontalNormalizedPosition.get() * overflowX;
    // Vertical position 1 shows the top of the content and 0 its bottom, where the content's top
    // edge lies a full overflow above the view's.
    const float top = view.y + view.height + (1.0f - verticalNormalizedPosition.get()) * overflowY;
    glm::vec3 shift(0.0f);
    if (horizontal) shift.x = left - inner.x;
    // The shift is the wanted place minus the present one, so repeated calls do not add up. An
    // axis that does not scroll keeps a shift of 0.
    if (vertical) shift.y = (top - inner.height) - inner.y;
    if (shift != glm::vec3(0.0f)) c->setPosition(c->position() + shift);
}

// ---- move transition ----

void MoveTransition::PlayForward() {
    play(true);
}

void MoveTransition::PlayReverse() {
    play(false);
}

void MoveTransition::play(bool forward) {
    // progress_ is not reset, so a transition reversed at 0.4 runs from 0.4 back to 0.
    forward_ = forward;
    playing = true;
    // Written as a negation so that a NaN duration also finishes at once.
    if (!(duration > 0)) finish();
}

float MoveTransition::progress() const {
    return static_cast<float>(progress_);
}

void MoveTransition::Update() {
    if (!playing) return;
    // Tested again because duration may have changed since play, and the step below divides by it.
    if (!(duration > 0)) return finish();
    // Frame durations are summed; an end reached up to this much early counts as reached, so a 0.5 s
    // transition ends in the frame that brings it to 0.5 s despite rounding.
    constexpr double kEpsilon = 1e-6;
    // Unscaled time keeps the transition running whatever timeScale is. A frame of 0.1 s with a
    // duration of 0.5 s gives a step of 0.2.
    const double step = world().time.unscaledDeltaTime / static_cast<double>(duration);
    progress_ += forward_ ? step : -step;
    if (forward_ ? progress_ >= 1.0 - kEpsilon : progress_ <= kEpsilon) return finish();
    transform().localPosition = glm::mix(from, to, static_cast<float>(progress_));
}

void MoveTransition::finish() {
    // Sets the exact end, dropping any overshoot or rounding left in progress_.
    progress_ = forward_ ? 1.0 : 0.0;
    playing = false;
    transform().localPosition = forward_ ? to : from;
}

// ---- queries ----

namespace ui {

namespace {

// One enabled group with the flag off, on the object or on an ancestor, is enough to refuse; with
// no groups the answer is true.
bool groupsAllow(const GameObject& object, bool CanvasGroup::*flag) {
    for (const GameObject* o = &object; o; o = o->parent()) {
        for (size_t i = 0; i < o->componentCount(); ++i) {
            auto* g = dynamic_cast<const CanvasGroup*>(o->componentAt(i));
            if (g && g->enabled() && !(g->*flag)) return false;
        }
    }
    return true;
}

bool callsOperation(const Binding& b, std::string_view cls, std::string_view op) {
    // The class name is compared with the operation's owner, not with the type of the bound
    // target.
    return b.op && b.op->owner && b.op->owner->name == cls && b.op->name == op;
}

template <class Fn> void walkShown(GameObject& object, Fn& fn) {
    if (!object.activeInHierarchy() || object.destroyPending()) return;
    // False from fn skips this object's children only; its siblings are still visited. Parents
    // come before their children.
    if (!fn(object)) return;
    for (size_t i = 0; i < object.childCount(); ++i)
        walkShown(*object.child(i), fn);
}

template <class Fn> void walkShown(World& world, Fn fn) {
    for (size_t i = 0; i < world.rootCount(); ++i)
        walkShown(*world.root(i), fn);
}

Button* enabledButtonOn(const GameObject& o) {
    for (size_t i = 0; i < o.componentCount(); ++i) {
        auto* b = dynamic_cast<Button*>(o.componentAt(i));
        // interactable is not looked at here, so hitTest also stops at a button that is switched
        // off.
        if (b && b->enabled() && !b->destroyPending()) return b;
    }
    return nullptr;
}

bool isRayTarget(const GameObject& o) {
    for (size_t i = 0; i < o.componentCount(); ++i) {
        const Component* c = o.componentAt(i);
        if (!c->enabled() || c->destroyPending()) continue;
        if (dynamic_cast<const Button*>(c)) return true;
        if (auto* img = dynamic_cast<const Image*>(c); img && img->raycastTarget) return true;
    }
    return false;
}

} // namespace

Rect screenRect(const GameObject& object) {
    const glm::vec3 p = object.position();
    const auto* rt = object.get<RectTransform>();
    if (!rt) return {p.x, p.y, 0.0f, 0.0f};
    const glm::vec3 scale = object.lossyScale();
    const float w = rt->width * std::abs(scale.x);
    const float h = rt->height * std::abs(scale.y);
    // The object's position is the pivot point. At x 100 with width 40, scale 2 and pivotX 0.5, w
    // is 80 and the left edge is 60. The absolute scale keeps the size positive for mirrored
    // objects.
    return {p.x - rt->pivotX * w, p.y - rt->pivotY * h, w, h};
}

bool isPressable(const Button& button) {
    const GameObject& o = button.gameObject();
    if (!o.activeInHierarchy() || o.destroyPending() || button.destroyPending()) return false;
    if (!button.enabled() || !button.interactable) return false;
    return groupsAllow(o, &CanvasGroup::interactable);
}

Button* findPressable(World& world, std::string_view classDotOperation) {
    const size_t dot = classDotOperation.find('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view cls = classDotOperation.substr(0, dot);
    const std::string_view op = classDotOperation.substr(dot + 1);
    Button* found = nullptr;
    walkShown(world, [&](GameObject& o) {
        for (size_t i = 0; i < o.componentCount() && !found; ++i) {
            auto* b = dynamic_cast<Button*>(o.componentAt(i));
            if (!b || !isPressable(*b)) continue;
            for (const Binding& binding : b->onClick)
                if (callsOperation(binding, cls, op)) {
                    found = b;
                    break;
                }
        }
        // This prunes only the subtree. Later siblings are still visited, but the loop condition
        // on found makes them do nothing, so the first match stays.
        return !found;
    });
    return found;
}

Button* hitTest(World& world, float x, float y) {
    GameObject* top = nullptr;
    walkShown(world, [&](GameObject& o) {
        // Rays blocked here are blocked for the whole subtree.
        for (size_t i = 0; i < o.componentCount(); ++i) {
            auto* g = dynamic_cast<const CanvasGroup*>(o.componentAt(i));
            if (g && g->enabled() && !g->blocksRaycasts) return false;
        }
        // Each later match replaces the earlier one, so the last object in walk order counts as
        // the topmost.
        if (isRayTarget(o) && screenRect(o).contains(x, y)) top = &o;
        return true;
    });
    // The nearest enabled button at or above the hit object decides. If it cannot be pressed the
    // result is null, and neither a button further up nor one behind gets the press.
    for (GameObject* o = top; o; o = o->parent())
        if (Button* b = enabledButtonOn(*o)) return isPressable(*b) ? b : nullptr;
    return nullptr;
}

// Group alphas multiply up the parent chain: 0.5 inside 0.5 gives 0.25. Disabled groups are passed
// over, and without groups the result is 1.
float effectiveAlpha(const GameObject& object) {
    float alpha = 1.0f;
    for (const GameObject* o = &object; o; o = o->parent())
        for (size_t i = 0; i < o->componentCount(); ++i)
            if (auto* g = dynamic_cast<const CanvasGroup*>(o->componentAt(i)); g && g->enabled())
                alpha *= g->alpha.get();
    return alpha;
}

} // namespace ui

} // namespace tr
