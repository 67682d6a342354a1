// The sound device's start-up: SDL's audio starts on the main thread, the device opens on a worker, and
// everything the worker has to say reaches the log from the main thread. Runs with SDL_AUDIODRIVER=dummy.
#include "backend/sdl/mixer_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/audio.h"
#include "platform/core/log.h"

namespace {

namespace fs = std::filesystem;

TEST(MixerAudio, StartsSdlAudioOnTheMainThreadAndReportsTheOpeningThere) {
    std::string pattern = (fs::temp_directory_path() / "mixer_audio_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path sounds = pattern;
    std::ofstream(sounds / "broken.wav") << "RIFF, but not a sound";

    std::vector<std::pair<std::thread::id, std::string>> lines;
    std::mutex linesMutex;
    const int sink = tr::log::addSink([&](const tr::LogLine& line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(std::this_thread::get_id(), line.text);
    });
    std::unique_ptr<tr::AudioBackend> backend = tr::sdl::MixerAudio::start(sounds.string());
    ASSERT_NE(backend, nullptr) << "the dummy driver always starts";
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "SDL's audio is started by start(), on this thread";
    auto* deferred = dynamic_cast<tr::DeferredAudioBackend*>(backend.get());
    ASSERT_NE(deferred, nullptr);
    for (int i = 0; i < 2000 && deferred->state() == tr::DeferredAudioBackend::State::Opening; ++i) {
        deferred->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(deferred->state(), tr::DeferredAudioBackend::State::Open);
    backend.reset();
    // As the window does when the game quits: SDL frees its own state (hints, driver lists) only there.
    SDL_Quit();
    tr::log::removeSink(sink);
    fs::remove_all(sounds);

    bool decodeWarning = false;
    for (const auto& [thread, text] : lines) {
        EXPECT_EQ(thread, std::this_thread::get_id()) << "logged off the main thread: " << text;
        decodeWarning = decodeWarning || text.find("broken.wav\" cannot be decoded") != std::string::npos;
    }
    EXPECT_TRUE(decodeWarning) << "the clip that does not decode is reported";
}

} // namespace
