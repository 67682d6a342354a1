#pragma once
// What the web build asks of the page it runs in (backend/web/shell.html sets the page side up): the device's
// tilt, whether the player has touched the page yet, the size of the browser's viewport, the persistent
// storage, screenshots handed to whoever drives the page, and the frame loop. Main thread only. Every
// function here exists in the web build only.
#include <functional>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tr::web {

// The folder kept in the browser's persistent storage (IndexedDB, mounted by the page before main runs).
inline constexpr const char* kSaveFolder = "/save";

// The device's acceleration in units of g, in the game's axes (flat, screen up: (0, 0, -1); tilted right: x
// above 0), from the page's devicemotion or deviceorientation events; empty while the page has none.
std::optional<glm::vec3> deviceAcceleration();
// True once the player has touched, clicked or typed in the page: the browser lets sound start from then on.
bool userActivated();
// The browser viewport in CSS pixels.
glm::ivec2 viewportSize();
// Writes the save folder to IndexedDB, after the writes made so far. Asynchronous: a call made while a write
// is in flight is folded into one more write after it.
void persistStorage();
// Hands the PNG file at `path` (in the module's file system) to the page, which offers it to its driver under
// `name`, then removes the file.
void publishScreenshot(const std::string& name, const std::string& path);
// Lets the browser run (draw, deliver events) before the caller goes on: how a scenario script, which runs
// frame after frame in one call, keeps the page alive. With the address parameter pace=frame it waits for
// the next animation frame, as the game's own loop does; otherwise only for the browser's other work.
void yieldToBrowser();
// Milliseconds on the page's clock.
double now();
// Counts a frame drawn, begun at `startedAt` (now()), for the benchmark.
void frameDone(double startedAt);
// Runs `frame(seconds)` from every animation frame of the browser, for ever; never returns (the caller's
// locals stay alive).
void runFrameLoop(std::function<void(double seconds)> frame);

} // namespace tr::web
