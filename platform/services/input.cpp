/*
 * Queues what the backend feeds between frames and turns it into a fixed picture of touches, keys,
 * mouse and acceleration, which the game then reads. The feed methods check an event and append it
 * to a pending list, or overwrite a pending value; advance() applies these once per frame. An
 * event that would hide an earlier one of the same finger or button stays queued, in order, for
 * the next frame. The touches the game reads are a filtered copy of the full list, rebuilt
 * whenever touches or claims change.
 */
#include "platform/services/input.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/core/log.h"

namespace tr {
namespace {

// Set by each constructor and reset by the destructor of the instance it points to. An older Input
// does not take over again when the newest one goes.
Input* currentInput = nullptr;

struct KeyNameEntry {
    std::string_view name;
    Key key;
};

// The first name of each key is the one keyName gives.
constexpr KeyNameEntry kKeyNames[] = {
    {"escape", Key::Escape},
    {"back", Key::Escape},
    {"left", Key::LeftArrow},
    {"right", Key::RightArrow},
    {"up", Key::UpArrow},
    {"down", Key::DownArrow},
    {"a", Key::A},
    {"d", Key::D},
    {"w", Key::W},
    {"s", Key::S},
    {"space", Key::Space},
    {"backspace", Key::Backspace},
    {"return", Key::Return},
    {"enter", Key::Return},
};

const char* phaseName(TouchPhase phase) {
    switch (phase) {
    case TouchPhase::Began:
        return "begin";
    case TouchPhase::Moved:
        return "move";
    case TouchPhase::Stationary:
        return "hold";
    case TouchPhase::Ended:
        return "end";
    case TouchPhase::Canceled:
        return "cancel";
    }
    return "?";
}

bool isOver(TouchPhase phase) {
    return phase == TouchPhase::Ended || phase == TouchPhase::Canceled;
}

} // namespace

std::optional<Key> keyByName(std::string_view name) {
    for (const auto& e : kKeyNames)
        if (e.name == name) return e.key;
    return std::nullopt;
}

std::string_view keyName(Key key) {
    for (const auto& e : kKeyNames)
        if (e.key == key) return e.name;
    return "?";
}

Input::Input() {
    touches_.reserve(10);
    visible_.reserve(10);
    claimed_.reserve(10);
    pendingTouches_.reserve(16);
    touchScratch_.reserve(16);
    reportedScratch_.reserve(10);
    pendingKeys_.reserve(8);
    pendingButtons_.reserve(8);
    buttonScratch_.reserve(8);
    currentInput = this;
}

Input::~Input() {
    // An older instance destroyed after a newer one was made must leave the newer one in place.
    if (currentInput == this) currentInput = nullptr;
}

Input& input() {
    if (!currentInput) {
        log::error("No input service is running: input() was called before the application started.");
        std::abort();
    }
    return *currentInput;
}

Input* inputOrNull() {
    return currentInput;
}

const Touch& Input::touch(int i) const {
    if (i >= 0 && i < touchCount()) return visible_[static_cast<size_t>(i)];
    // Static, because the caller gets a reference that has to outlive this call.
    static const Touch none{-1, TouchPhase::Canceled, glm::vec2(0.0f), glm::vec2(0.0f)};
    log::error("Touch " + std::to_string(i) + " asked for, but " + std::to_string(touchCount()) +
               " touch(es) are on the screen.");
    return none;
}

Touch* Input::find(int fingerId) {
    for (auto& t : touches_)
        if (t.fingerId == fingerId) return &t;
    return nullptr;
}

// Starts from the finger's applied touch and replays the queued events over it, so the last one
// decides. For a finger on the screen with Ended and then Began queued, the answer goes true,
// false, true.
bool Input::fingerDown(int fingerId) const {
    bool down = false;
    for (const auto& t : touches_)
        if (t.fingerId == fingerId) down = !isOver(t.phase);
    for (const auto& e : pendingTouches_) {
        if (e.fingerId != fingerId) continue;
        if (e.phase == TouchPhase::Began) down = true;
        if (isOver(e.phase)) down = false;
    }
    return down;
}

void Input::feedTouch(int fingerId, TouchPhase phase, float x, float y) {
    const bool down = fingerDown(fingerId);
    if (phase == TouchPhase::Began && down) {
        log::warning("Touch begin for finger " + std::to_string(fingerId) +
                     " refused: that finger is already down.");
        return;
    }
    if (phase != TouchPhase::Began && !down) {
        log::warning(std::string("Touch ") + phaseName(phase) + " for finger " + std::to_string(fingerId) +
                     " refused: that finger is not down.");
        return;
    }
    pendingTouches_.push_back({fingerId, phase, glm::vec2(x, y)});
}

void Input::setAcceleration(const glm::vec3& acceleration) {
    // Only the latest reading before a frame counts; earlier ones are overwritten.
    pendingAcceleration_ = acceleration;
}

void Input::feedKey(Key key, bool down) {
    pendingKeys_.push_back({static_cast<int>(key), down});
}

void Input::feedMouseButton(int button, bool down) {
    if (!validButton(button)) {
        log::warning("Mouse button " + std::to_string(button) + " refused: buttons are 0 (left), 1 (right) " +
                     "and 2 (middle).");
        return;
    }
    pendingButtons_.push_back({button, down});
}

void Input::feedMousePosition(float x, float y) {
    pendingMousePosition_ = glm::vec2(x, y);
}

void Input::setScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        log::warning("Screen size " + std::to_string(width) + " x " + std::to_string(height) +
                     " refused: both must be positive.");
        return;
    }
    // Unlike the fed events, the size is not queued: readers see it at once, even within a frame.
    screenWidth_ = width;
    screenHeight_ = height;
}

// Dropped touches and held keys vanish without an Ended or an "up". The last applied acceleration
// and mouse position stay, as does the screen size.
void Input::clear() {
    touches_.clear();
    visible_.clear();
    claimed_.clear();
    pendingTouches_.clear();
    keys_ = {};
    pendingKeys_.clear();
    buttons_ = {};
    pendingButtons_.clear();
    pendingAcceleration_.reset();
    pendingMousePosition_.reset();
}

void Input::claimTouch(int fingerId) {
    // A finger whose Began is still queued is not in touches_ yet, so claiming it does nothing.
    if (!find(fingerId)) return;
    if (std::find(claimed_.begin(), claimed_.end(), fingerId) == claimed_.end()) claimed_.push_back(fingerId);
    // Rebuilt at once, so touchCount() and the indexes of later touches can change in the middle
    // of a frame.
    showUnclaimed();
}

void Input::showUnclaimed() {
    visible_.clear();
    for (const Touch& t : touches_)
        if (std::find(claimed_.begin(), claimed_.end(), t.fingerId) == claimed_.end()) visible_.push_back(t);
}

bool Input::applyTouch(const TouchEvent& e, std::vector<int>& reported) {
    // A listed finger is finished for this frame, whatever the new event is.
    if (std::find(reported.begin(), reported.end(), e.fingerId) != reported.end()) return false;
    Touch* t = find(e.fingerId);
    if (e.phase == TouchPhase::Began) {
        // The finger's previous touch ended last frame and was dropped already (feedTouch refuses any other
        // Began), so this is a new touch.
        touches_.push_back({e.fingerId, TouchPhase::Began, e.position, glm::vec2(0.0f)});
        reported.push_back(e.fingerId);
        return true;
    }
    if (!t) return true; // cannot happen: feedTouch only queues events for fingers that are down
    // advance() set every surviving touch to Stationary before applying events, so Moved here can
    // only come from this frame.
    const bool movedThisFrame = t->phase == TouchPhase::Moved;
    if (e.phase == TouchPhase::Moved) {
        // Moves since the previous frame add up to one Moved.
        if (!movedThisFrame) t->deltaPosition = glm::vec2(0.0f);
        // Measured from the last applied point: with x at 10, moves to 14 and 19 add 4 and 5,
        // giving 9.
        t->deltaPosition += e.position - t->position;
        t->position = e.position;
        t->phase = TouchPhase::Moved;
        return true;
    }
    // Stationary, Ended and Canceled each need a frame of their own; after a move in this frame they wait.
    if (movedThisFrame) {
        // Listed although nothing was applied, so that later events of this finger cannot overtake
        // the waiting one.
        reported.push_back(e.fingerId);
        return false;
    }
    t->deltaPosition = e.phase == TouchPhase::Stationary ? glm::vec2(0.0f) : e.position - t->position;
    t->position = e.position;
    t->phase = e.phase;
    reported.push_back(e.fingerId);
    return true;
}

// Lets each button change once per call and keeps the rest in order. Press, release and press fed
// together give down, up and down over three frames.
template <size_t N>
void Input::applyButtons(std::array<ButtonState, N>& states, std::vector<ButtonEvent>& pending,
                         std::vector<ButtonEvent>& scratch) {
    for (auto& s : states)
        s.down = s.up = false;
    scratch.clear();
    for (const ButtonEvent& e : pending) {
        ButtonState& s = states[static_cast<size_t>(e.button)];
        if (s.down || s.up) {
            scratch.push_back(e); // this button changed already in this frame
            continue;
        }
        if (e.down && !s.held) s.held = s.down = true;
        if (!e.down && s.held) {
            s.held = false;
            s.up = true;
        }
        // A press of a held button or a release of a free one changes nothing (key repeat, lost events).
    }
    // The waiting events become the new queue. The handled ones end up in scratch, which is
    // cleared on entry, so keys and mouse buttons can share one scratch list.
    pending.swap(scratch);
}

void Input::advance() {
    // Touches that ended last frame are gone (and so are their claims); the others hold still until an event
    // says otherwise.
    for (const Touch& t : touches_)
        if (isOver(t.phase)) std::erase(claimed_, t.fingerId);
    // Must follow the loop above, which finds the claims to drop through the ended touches. A
    // finger id used again then starts unclaimed.
    std::erase_if(touches_, [](const Touch& t) { return isOver(t.phase); });
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = glm::vec2(0.0f);
    }
    // Events of a finger keep their order: once one has to wait, every later one of that finger waits too.
    reportedScratch_.clear();
    touchScratch_.clear();
    for (const TouchEvent& e : pendingTouches_)
        if (!applyTouch(e, reportedScratch_)) touchScratch_.push_back(e);
    // Swapping instead of copying keeps the storage of both lists for later frames.
    pendingTouches_.swap(touchScratch_);
    showUnclaimed();

    applyButtons(keys_, pendingKeys_, buttonScratch_);
    applyButtons(buttons_, pendingButtons_, buttonScratch_);

    // With nothing fed since the last frame, the previous reading stays.
    if (pendingAcceleration_) acceleration_ = *pendingAcceleration_;
    pendingAcceleration_.reset();
    if (pendingMousePosition_) mousePosition_ = *pendingMousePosition_;
    pendingMousePosition_.reset();
}

} // namespace tr
