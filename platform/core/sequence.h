#pragma once
// Timed sequences: C++20 coroutines owned by the component that started them.
//
//     tr::Task Countdown(int from) {            // inputs as parameters, never captured by a lambda
//         for (int i = from; i > 0; --i) co_await tr::waitFor(1.0, tr::Clock::Game);
//     }
//     startSequence(Countdown(3));
//
// Every wait names its clock. Each clock is sampled once per frame, in the frame phase after Update, so
// everything due at the same moment resumes together. Hiding the owner's object cancels its sequences without
// running their remaining steps (locals are destroyed).
#include "platform/core/compat.h" // <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace tr {

enum class Clock { Game, Real };

class Task {
  public:
    struct promise_type {
        enum class Wait { None, Seconds, Frame, Until };
        Wait wait = Wait::None;
        Clock clock = Clock::Game;
        double until = 0;
        uint64_t frame = 0;
        std::function<bool()> condition;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        // Frames come from a per-thread pool of freed frames of the same size class, so that a sequence
        // started again (a power-up's countdown, a tween) allocates only when more of its size are alive
        // than ever before.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    Handle release() { return std::exchange(handle_, {}); }

  private:
    Handle handle_;
};

// The coroutine frames this thread has taken from the heap so far; freed frames are reused before that.
std::size_t sequenceFramesFromHeap();

// Samples the clocks of the current world; defined with the world.
double clockNow(Clock clock);
uint64_t frameNow();

struct WaitSeconds {
    double seconds;
    Clock clock;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const {
        auto& p = h.promise();
        p.wait = Task::promise_type::Wait::Seconds;
        p.clock = clock;
        p.until = clockNow(clock) + seconds;
    }
    void await_resume() const noexcept {}
};

struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const {
        h.promise().wait = Task::promise_type::Wait::Frame;
        h.promise().frame = frameNow();
    }
    void await_resume() const noexcept {}
};

// The condition of a waitUntil waits here between waitUntil() and the co_await that takes it, so that the
// awaiter holds nothing that needs destroying (see waitUntil). Sequences run on the main thread only.
std::function<bool()>& pendingWaitCondition();

struct WaitUntil {
    bool await_ready() const {
        auto& c = pendingWaitCondition();
        if (c && !c()) return false;
        c = nullptr;
        return true;
    }
    void await_suspend(Task::Handle h) const {
        h.promise().wait = Task::promise_type::Wait::Until;
        h.promise().condition = std::move(pendingWaitCondition());
        pendingWaitCondition() = nullptr;
    }
    void await_resume() const noexcept {}
};

inline WaitSeconds waitFor(double seconds, Clock clock) {
    return {seconds, clock};
}
inline WaitFrame nextFrame() {
    return {};
}
// Pass a named condition: `std::function<bool()> ready = [f] { return *f; }; co_await waitUntil(ready);`.
// GCC 12 destroys the temporaries of a co_await expression twice, so a lambda or std::function made inside
// the co_await would be released twice; taking the condition by reference keeps the expression free of them.
inline WaitUntil waitUntil(const std::function<bool()>& condition) {
    pendingWaitCondition() = condition;
    return {};
}

} // namespace tr
