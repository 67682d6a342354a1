#pragma once
// Input as the game sees it: touches, device acceleration, keys and mouse buttons, sampled once per frame in
// the input phase (the System's beginFrame).
//
// A backend feeds events between frames; the game sees them from the next frame on, and they stay as they
// are for the whole frame. Phases advance the way a touch screen reports them:
//   - a finger put down reports Began in the first frame;
//   - in every later frame it reports Moved when it moved since the previous frame, otherwise Stationary
//     (deltaPosition 0);
//   - a lifted finger reports Ended (Canceled when the system took it away) for one frame, at the point
//     where it left the screen, and is gone from the next frame on.
// Every fed event is seen: a finger reports at most one Began, Stationary, Ended or Canceled per frame, so an
// event that would hide the previous one (a finger put down and lifted between two frames) waits for the
// next frame. Several moves between two frames add up to one Moved. Keys and mouse buttons likewise change at
// most once a frame: a press and a release fed together give "down" in one frame and "up" in the next.
//
// Screen points are pixels, origin at the bottom-left, y up; the screen is 720 x 1280 unless the backend
// says otherwise. Acceleration is in units of g in the device's axes (x to the right of the screen, y to its
// top, z out of it); a device lying flat on its back reads (0, 0, -1).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/core/world.h"

namespace tr {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    glm::vec2 position{0.0f};
    // Movement since the previous frame; 0 in the Began frame.
    glm::vec2 deltaPosition{0.0f};
};

// The back key of a phone is Escape.
enum class Key { Escape, LeftArrow, RightArrow, UpArrow, DownArrow, A, D, W, S, Space, Backspace, Return };
inline constexpr int kKeyCount = static_cast<int>(Key::Return) + 1;
// Lower-case names: "escape" (also "back"), "left", "right", "up", "down", "a", "d", "w", "s", "space",
// "backspace", "return" (also "enter").
std::optional<Key> keyByName(std::string_view name);
std::string_view keyName(Key key);

// Mouse buttons by number, as the mainstream engines count them.
inline constexpr int kMouseLeft = 0;
inline constexpr int kMouseRight = 1;
inline constexpr int kMouseMiddle = 2;
inline constexpr int kMouseButtonCount = 3;

class Input : public System {
  public:
    // The newest Input is the one input() returns, until it is destroyed.
    Input();
    ~Input() override;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // ---- what the game reads (stable for the whole frame) ----
    int touchCount() const { return static_cast<int>(visible_.size()); }
    // Touches in the order their fingers went down. An index out of range is logged and gives an empty
    // Canceled touch with finger id -1.
    const Touch& touch(int index) const;
    glm::vec3 acceleration() const { return acceleration_; }

    bool getKeyDown(Key key) const { return keys_[index(key)].down; } // went down in this frame
    bool getKey(Key key) const { return keys_[index(key)].held; }     // held in this frame
    bool getKeyUp(Key key) const { return keys_[index(key)].up; }     // went up in this frame
    // Out-of-range buttons read as never pressed.
    bool getMouseButtonDown(int button) const { return validButton(button) && buttons_[button].down; }
    bool getMouseButton(int button) const { return validButton(button) && buttons_[button].held; }
    bool getMouseButtonUp(int button) const { return validButton(button) && buttons_[button].up; }
    glm::vec2 mousePosition() const { return mousePosition_; }

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }

    // ---- what backends feed (seen from the next frame on) ----
    // A Began for a finger that is already down, or any other phase for a finger that is not, is refused
    // with a warning naming the finger; fingerDown() tells a backend which fingers are down once everything
    // fed so far has been seen.
    void feedTouch(int fingerId, TouchPhase phase, float x, float y);
    bool fingerDown(int fingerId) const;
    void setAcceleration(const glm::vec3& acceleration);
    void feedKey(Key key, bool down);
    // A button number outside 0..2 is refused with a warning.
    void feedMouseButton(int button, bool down);
    void feedMousePosition(float x, float y);
    void setScreenSize(int width, int height);
    // Drops every touch, held key and button, and everything fed but not yet seen.
    void clear();
    // Something above the game (an ad on screen) took this finger: from this frame until the finger is
    // lifted the game sees none of its touch. fingerDown() still counts it, so a backend lifts it as usual.
    void claimTouch(int fingerId);

    // The input phase: applies what was fed since the previous frame.
    void beginFrame(World&) override { advance(); }
    // The same without a world, for tests and tools.
    void advance();

  private:
    struct TouchEvent {
        int fingerId;
        TouchPhase phase;
        glm::vec2 position;
    };
    struct ButtonState {
        bool held = false;
        bool down = false;
        bool up = false;
    };
    struct ButtonEvent {
        int button; // key index or mouse button
        bool down;
    };

    static size_t index(Key key) { return static_cast<size_t>(key); }
    static bool validButton(int button) { return button >= 0 && button < kMouseButtonCount; }
    Touch* find(int fingerId);
    // Applies the touch event unless the finger already reported a phase this frame that it would hide;
    // false leaves it for the next frame.
    bool applyTouch(const TouchEvent& event, std::vector<int>& reported);
    template <size_t N>
    static void applyButtons(std::array<ButtonState, N>& states, std::vector<ButtonEvent>& pending,
                             std::vector<ButtonEvent>& scratch);

    void showUnclaimed();

    std::vector<Touch> touches_; // every finger on the screen
    std::vector<Touch> visible_; // those the game sees: touches_ without the claimed fingers
    std::vector<int> claimed_;
    std::vector<TouchEvent> pendingTouches_;
    std::vector<TouchEvent> touchScratch_;
    std::vector<int> reportedScratch_;
    std::array<ButtonState, kKeyCount> keys_{};
    std::vector<ButtonEvent> pendingKeys_;
    std::array<ButtonState, kMouseButtonCount> buttons_{};
    std::vector<ButtonEvent> pendingButtons_;
    std::vector<ButtonEvent> buttonScratch_;
    glm::vec3 acceleration_{0.0f, 0.0f, -1.0f};
    std::optional<glm::vec3> pendingAcceleration_;
    glm::vec2 mousePosition_{0.0f};
    std::optional<glm::vec2> pendingMousePosition_;
    int screenWidth_ = 720;
    int screenHeight_ = 1280;
};

// The input of the running application, for game code. Aborts with a message when no Input exists.
Input& input();
Input* inputOrNull();

} // namespace tr
