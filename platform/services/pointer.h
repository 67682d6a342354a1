#pragma once
// A pointer (the mouse, or one finger) working the UI as a touch screen's event system does: a button is
// clicked when the finger lifts over the button it went down on; a toggle flips on a tap; a slider follows
// the finger; a drag that starts inside a scroll view scrolls it (and then presses nothing). Positions are
// reference pixels, y up. The game sees the same finger through Input as well; this only adds the widgets.
#include <glm/vec2.hpp>

#include "platform/core/object.h"
#include "platform/services/ui.h"

namespace tr {

class World;

class Pointer {
  public:
    // How far a finger may wander before a tap becomes a drag, in reference pixels.
    static constexpr float kDragSlop = 24;

    void down(World& world, glm::vec2 at);
    void move(World& world, glm::vec2 at);
    // The button it clicked, if any.
    Button* up(World& world, glm::vec2 at);
    // The system took the finger away: nothing is clicked.
    void cancel();
    // The button held down right now, if the finger is still over it.
    Button* heldButton() const;

  private:
    Ref<Button> button_;
    Ref<Toggle> toggle_;
    Ref<Slider> slider_;
    Ref<ScrollView> scroll_;
    glm::vec2 start_{0.0f};
    glm::vec2 last_{0.0f};
    bool down_ = false;
    bool dragging_ = false;
    bool over_ = false;
};

// Whether a touch can land on the object: an enabled Image with raycastTarget, or a Button, Toggle or Slider.
bool isTouchTarget(const GameObject& object);

// The topmost shown object under the point that a touch would land on (an enabled Image with raycastTarget,
// or a Button, Toggle or Slider), honouring canvas groups that do not block raycasts; nullptr when none.
GameObject* topmostTarget(World& world, float x, float y);

} // namespace tr
