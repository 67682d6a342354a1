#pragma once
// UI widgets: components with reflected fields, so scenes, template copies and the scenario driver see them.
//
// Layout. Screen space is the 720 x 1280 reference screen, in pixels, origin at the bottom-left, y up; the
// renderer scales it to the window. An object takes part in layout and hit testing through its
// RectTransform: the object's world position (x, y) is where the rectangle's pivot sits on the reference
// screen, `width` x `height` (times the object's world scale) is its size, and `pivotX`/`pivotY` (0..1) say
// which point of the rectangle the position names (0.5, 0.5: the centre). Parent-relative placement is the
// ordinary local position. An object without a RectTransform has an empty rectangle at its position.
//
// Draw order is scene order: a depth-first walk of the roots in order, parents before children, later
// siblings on top.
//
// Clamped values. `Image::fillAmount`, `Slider::value`, `CanvasGroup::alpha` and the scroll positions are
// ClampedFloat: every write (assignment in code, the setter, a scene file, the driver's `set`, a template
// copy) clamps to the range, and a read clamps again in case the range (a slider's min/max) has narrowed
// since. Scene files set fields in key order (alphabetical), so a slider's "maxValue" and "minValue" arrive
// before its "value".
//
// Notifications. Writing `isOn` or `value` through reflection (scene load, template copy, driver `set`)
// changes the state without notifying, as a scene load must not fire callbacks; `Toggle::setIsOn` and
// `Slider::setValue` notify their onValueChanged bindings when the value actually changes.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace tr {

class World;

namespace ui {

inline constexpr float kReferenceWidth = 720.0f;
inline constexpr float kReferenceHeight = 1280.0f;
// How long a clicked button shows its pressed state, in real seconds.
inline constexpr double kPressedSeconds = 0.1;

// A float kept inside [lo, hi], where lo and hi live elsewhere (constants, or a slider's own min and max
// fields). An inverted range (hi < lo) is treated as [hi, lo]. NaN is refused with a warning and the value
// stays as it was.
class ClampedFloat {
  public:
    explicit ClampedFloat(float initial, const float* lo = &kZero, const float* hi = &kOne)
        : lo_(lo), hi_(hi) {
        *this = initial;
    }
    // Copies the value only: the range stays the one this field was made with.
    ClampedFloat(const ClampedFloat&) = delete;
    ClampedFloat& operator=(const ClampedFloat& other) { return *this = other.get(); }

    ClampedFloat& operator=(float v);
    ClampedFloat& operator+=(float d) { return *this = get() + d; }
    ClampedFloat& operator-=(float d) { return *this = get() - d; }
    float get() const;
    operator float() const { return get(); }
    float low() const { return std::fmin(*lo_, *hi_); }
    float high() const { return std::fmax(*lo_, *hi_); }

    static constexpr float kZero = 0.0f;
    static constexpr float kOne = 1.0f;

  private:
    float value_ = 0;
    const float* lo_;
    const float* hi_;
};

// A control's value-changed binding. In a scene it is a Binding ({"target", "call", "args"}); when "args" is
// left out and the operation takes exactly one argument, the control passes its new value (a toggle's bool,
// a slider's float) as that argument. Whether the operation accepts that kind of value is checked when the
// control notifies; a mismatch is logged as an error naming the binding.
struct ValueBinding {
    Binding binding;
    bool passesValue = false;
    // Calls the operation with the new value or with the binding's own arguments; false (logged) on failure.
    bool invoke(const Value& newValue) const;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0; // bottom-left corner and size, reference pixels
    // Edges count as inside.
    bool contains(float px, float py) const {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }
};

} // namespace ui

template <> struct FieldTraits<ui::ClampedFloat> {
    static std::string name() { return "float"; }
    static Value get(const ui::ClampedFloat& x) { return Value::of(x.get()); }
    static bool set(ui::ClampedFloat& x, const Value& v, RefResolver*, std::string& e);
    static void copy(ui::ClampedFloat& d, const ui::ClampedFloat& s, const RefRemap&) { d = s.get(); }
};

template <> struct FieldTraits<ui::ValueBinding> {
    static std::string name() { return "binding"; }
    static Value get(const ui::ValueBinding& b) { return Value::of(b.binding.describe()); }
    static bool set(ui::ValueBinding& b, const Value& v, RefResolver* r, std::string& e);
    static void copy(ui::ValueBinding& d, const ui::ValueBinding& s, const RefRemap& m);
};

// The rectangle of a UI object; see the header comment.
class RectTransform : public Component {
    TR_COMPONENT(RectTransform)
    float width = 100;
    float height = 100;
    float pivotX = 0.5f;
    float pivotY = 0.5f;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(width));
        v(TR_MEMBER(height));
        v(TR_MEMBER(pivotX));
        v(TR_MEMBER(pivotY));
    }
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Text : public Component {
    TR_COMPONENT(Text)
    std::string text;
    int fontSize = 32;     // reference pixels
    glm::vec4 color{1.0f}; // RGBA, 0..1
    TextAlignment alignment =
        TextAlignment::Center; // horizontal, inside the rectangle; 0 left, 1 centre, 2 right

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(text));
        v(TR_MEMBER(fontSize));
        v(TR_MEMBER(color));
        v(TR_MEMBER(alignment));
    }
};

class Image : public Component {
    TR_COMPONENT(Image)
    std::string sprite; // a picture <assets>/sprites/NAME.png; empty draws a plain rectangle of `color`
    glm::vec4 color{1.0f};
    // How much of the image is drawn, from the left edge: 0 nothing, 1 all.
    ui::ClampedFloat fillAmount{1.0f};
    // Takes part in hit testing: a touch on it goes to it (and the button it belongs to) rather than to
    // whatever is drawn beneath.
    bool raycastTarget = true;

    void setFillAmount(float amount) { fillAmount = amount; }

    template <class V> static void reflect(V& v) {
        v.sprite(TR_MEMBER(sprite));
        v(TR_MEMBER(color));
        v(TR_MEMBER(fillAmount));
        v(TR_MEMBER(raycastTarget));
    }
};

// Groups the widgets of an object and its descendants. Only enabled groups have an effect.
class CanvasGroup : public Component {
    TR_COMPONENT(CanvasGroup)
    bool interactable = true;     // false: no button below can be pressed
    ui::ClampedFloat alpha{1.0f}; // multiplies the opacity of everything below
    bool blocksRaycasts = true;   // false: touches pass through everything below

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(interactable));
        v(TR_MEMBER(alpha));
        v(TR_MEMBER(blocksRaycasts));
    }
};

class Button : public Component {
    TR_COMPONENT(Button)
    std::vector<Binding> onClick;
    bool interactable = true;
    // Real time until which the button shows its pressed state.
    double pressedUntil = -1;

    // When pressable (ui::isPressable): shows the pressed state, invokes every onClick binding in order and
    // returns true. Otherwise returns false and nothing runs. The bindings run even if an earlier one hides
    // or destroys the button.
    bool click();
    bool pressedNow() const;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(onClick));
        v(TR_MEMBER(interactable));
        v(TR_MEMBER(pressedUntil));
    }
};

class Toggle : public Component {
    TR_COMPONENT(Toggle)
    bool isOn = false;
    std::vector<ui::ValueBinding> onValueChanged;

    // Changes the state; when it changed, invokes every onValueChanged binding in order (a binding without
    // arguments on a one-argument operation receives the new state).
    void setIsOn(bool on);

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(isOn));
        v(TR_MEMBER(onValueChanged));
    }
};

class Slider : public Component {
    TR_COMPONENT(Slider)
    float minValue = 0;
    float maxValue = 1;
    ui::ClampedFloat value{0.0f, &minValue, &maxValue};
    std::vector<ui::ValueBinding> onValueChanged;

    // Clamps to [minValue, maxValue]; when the clamped value differs from the old one, invokes every
    // onValueChanged binding in order (a binding without arguments on a one-argument operation receives the
    // new value).
    void setValue(float v);
    // Where the value sits in the range, 0..1 (0 when the range is empty); what the renderer fills.
    float normalizedValue() const;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(minValue));
        v(TR_MEMBER(maxValue));
        v(TR_MEMBER(value));
        v(TR_MEMBER(onValueChanged));
    }
};

// A viewport that shows part of a larger `content` object (a child with its own RectTransform) and is clipped
// to its own rectangle. The normalized positions place the content after every frame's updates: vertical 1
// shows the top of the content, 0 its bottom; horizontal 0 shows its left edge, 1 its right edge. Content
// smaller than the viewport sits at the top (left) edge.
class ScrollView : public Component {
    TR_COMPONENT(ScrollView)
    Ref<GameObject> content;
    bool horizontal = false;
    bool vertical = true;
    ui::ClampedFloat horizontalNormalizedPosition{0.0f};
    ui::ClampedFloat verticalNormalizedPosition{1.0f};

    // A drag by (dx, dy) reference pixels moves the content along, on the axes that scroll.
    void scrollBy(float dx, float dy);
    // Places the content now for the current normalized positions.
    void placeContent();
    void LateUpdate() override { placeContent(); }

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(content));
        v(TR_MEMBER(horizontal));
        v(TR_MEMBER(vertical));
        v(TR_MEMBER(horizontalNormalizedPosition));
        v(TR_MEMBER(verticalNormalizedPosition));
    }
};

// Moves its object between two local positions over `duration` seconds of REAL time, because UI
// transitions play while the game is paused (time scale 0). PlayForward heads for `to`, PlayReverse for
// `from`, each from wherever the transition is now (a reversal mid-way turns back at once). The motion is
// linear, runs in Update while the object is shown (hidden, it waits), and ends exactly on the end
// position with `playing` false. A duration of 0 or less jumps at once.
class MoveTransition : public Component {
    TR_COMPONENT(MoveTransition)
    glm::vec3 from{0.0f};
    glm::vec3 to{0.0f};
    float duration = 0.3f;
    bool playing = false;

    void PlayForward();
    void PlayReverse();
    // 0 at `from`, 1 at `to`.
    float progress() const;
    void Update() override;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(from));
        v(TR_MEMBER(to));
        v(TR_MEMBER(duration));
        v(TR_MEMBER(playing));
        v(TR_MEMBER(PlayForward));
        v(TR_MEMBER(PlayReverse));
    }

  private:
    void play(bool forward);
    void finish();
    double progress_ = 0; // 0 at `from`, 1 at `to`
    bool forward_ = true;
};

namespace ui {

// The object's rectangle on the reference screen.
Rect screenRect(const GameObject& object);

// Shown in the hierarchy and not being destroyed; the Button component enabled with `interactable` set; and
// every enabled CanvasGroup on its object or an ancestor interactable.
bool isPressable(const Button& button);

// The first pressable button in scene order with an onClick binding that calls `classDotOperation`
// ("Class.Operation", as Binding::describe() spells it); nullptr when there is none.
Button* findPressable(World& world, std::string_view classDotOperation);

// The button a touch at (x, y) reference pixels would press: the topmost shown target under the point (an
// enabled Button, or an enabled Image with raycastTarget, whose rays no enabled CanvasGroup above blocks)
// decides; the touch goes to the first enabled Button on that object or its ancestors. nullptr when nothing
// is hit, when the hit target belongs to no button, or when that button is not pressable (a greyed-out
// button on top still takes the touch).
Button* hitTest(World& world, float x, float y);

// The product of the alphas of the enabled CanvasGroups on the object and its ancestors.
float effectiveAlpha(const GameObject& object);

} // namespace ui

} // namespace tr
