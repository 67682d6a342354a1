/*
 * Plays clips through SDL_mixer on behalf of numbered sources. The static start() initialises SDL
 * audio and wraps open(), which opens the device and preloads the sounds folder, in a
 * DeferredAudioBackend. Afterwards play() and playOneShot() share the private start(), which
 * records each sound as a channel and chunk pair in its source. Channels are a common pool that
 * SDL_mixer reuses, so a recorded voice is checked with sounding() before its channel is touched.
 */
#include "backend/sdl/mixer_audio.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/core/log.h"

namespace tr::sdl {
namespace {

constexpr int kChannels = 32;

int mixVolume(float volume, bool mute) {
    // Adding 0.5 rounds to the nearest step: with MIX_MAX_VOLUME at 128, a volume of 0.7 gives
    // 89.6 and becomes 90. Clamping matters because Mix_Volume() treats a negative value as a
    // query.
    return mute ? 0 : static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

} // namespace

std::unique_ptr<DeferredAudioBackend> MixerAudio::start(const std::string& soundsDir,
                                                        DeferredAudioBackend::Start start) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::warning(std::string("sound: no audio device (") + SDL_GetError() +
                     "); playing silent. Set SDL_AUDIODRIVER=dummy where there is no sound card.");
        return nullptr;
    }
    const bool onWorker = start == DeferredAudioBackend::Start::Worker;
    return std::make_unique<DeferredAudioBackend>(
        [soundsDir, onWorker](std::vector<std::string>& warnings) {
            // SDL keeps an error buffer for every thread that sets an error (a clip that does not decode
            // does); a thread SDL did not make has to free it itself before it ends.
            struct ThreadCleanup {
                bool on;
                ~ThreadCleanup() {
                    if (on) SDL_TLSCleanup();
                }
            } cleanup{onWorker};
            // `cleanup` is destroyed after open() has returned or thrown, so an error text is
            // copied before its thread's buffer is freed.
            return open(soundsDir, warnings);
        },
        start);
}

std::unique_ptr<AudioBackend> MixerAudio::open(const std::string& soundsDir,
                                               std::vector<std::string>& warnings) {
    // The device has to be open before any clip is loaded, because Mix_LoadWAV() converts to the
    // device's format. 1024 frames at 44100 Hz is a buffer of about 23 ms.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0)
        throw std::runtime_error(std::string("the audio device did not open (") + Mix_GetError() + ")");
    Mix_AllocateChannels(kChannels);
    std::unique_ptr<MixerAudio> audio(new MixerAudio);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(soundsDir, ec)) {
        if (entry.path().extension() != ".wav") continue;
        const std::string path = entry.path().string();
        if (Mix_Chunk* chunk = Mix_LoadWAV(path.c_str()))
            audio->chunks_[path] = chunk;
        else
            warnings.push_back("sound: " + log::quoted(path) + " cannot be decoded (" + Mix_GetError() + ")");
    }
    return audio;
}

// Channels are halted before their chunks are freed, and chunks are freed before the device
// closes. Null entries left by failed loads are harmless to Mix_FreeChunk(). The last call pairs
// with the SDL_InitSubSystem() in the static start().
MixerAudio::~MixerAudio() {
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : chunks_)
        Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudio::chunkFor(const AudioClip& clip) {
    auto it = chunks_.find(clip.path);
    if (it != chunks_.end()) return it->second;
    // A clip outside the sounds folder, or one added after the device opened.
    Mix_Chunk* chunk = Mix_LoadWAV(clip.path.c_str());
    if (!chunk) log::warning("sound: clip \"" + clip.name + "\" (" + clip.path + ") cannot be decoded");
    chunks_[clip.path] = chunk; // a failure is remembered, so it is reported once
    return chunk;
}

// A channel that is playing may have gone to another sound since, so the chunk is compared too. A
// paused channel still counts as playing.
bool MixerAudio::sounding(const Voice& v) {
    return Mix_Playing(v.channel) && Mix_GetChunk(v.channel) == v.chunk;
}

void MixerAudio::prune(Source& s) {
    // Read before erasing: if the main voice has ended while a one-shot still sounds, the one-shot
    // moves to the front and would be mistaken for the main voice.
    const bool mainAlive = s.hasMain && !s.voices.empty() && sounding(s.voices.front());
    std::erase_if(s.voices, [](const Voice& v) { return !sounding(v); });
    s.hasMain = mainAlive;
}

void MixerAudio::apply(const Source& s) {
    for (const Voice& v : s.voices)
        if (sounding(v)) Mix_Volume(v.channel, mixVolume(s.volume, s.mute));
}

void MixerAudio::start(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute,
                       bool main) {
    Source& s = sources_[sourceId];
    prune(s);
    s.volume = volume;
    s.mute = mute;
    // A source has at most one main voice, so the old one stops first, which also frees its
    // channel for the new one. It stays stopped even if the new clip then cannot be loaded or
    // finds no channel.
    if (main && s.hasMain) {
        Mix_HaltChannel(s.voices.front().channel);
        s.voices.erase(s.voices.begin());
        s.hasMain = false;
    }
    Mix_Chunk* chunk = chunkFor(clip);
    if (!chunk) return;
    const int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) return; // every channel busy: this sound is dropped, as a phone's mixer would
    // A channel keeps the volume of its previous use, so it is set for every new sound.
    Mix_Volume(channel, mixVolume(volume, mute));
    if (main) {
        // While hasMain is set, the main voice is the first in the list; prune() and the
        // replacement above depend on that.
        s.voices.insert(s.voices.begin(), {channel, chunk});
        s.hasMain = true;
    } else {
        s.voices.push_back({channel, chunk});
    }
}

void MixerAudio::play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute) {
    start(sourceId, clip, loop, volume, mute, true);
}

void MixerAudio::playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) {
    start(sourceId, clip, false, volume, mute, false);
}

void MixerAudio::stop(uint32_t sourceId) {
    auto it = sources_.find(sourceId);
    if (it == sources_.end()) return;
    for (const Voice& v : it->second.voices)
        if (sounding(v)) Mix_HaltChannel(v.channel);
    it->second.voices.clear();
    it->second.hasMain = false;
}

void MixerAudio::setMute(uint32_t sourceId, bool mute) {
    Source& s = sources_[sourceId];
    // Muting only sets the channels to volume 0 and keeps s.volume, so the sounds run on and
    // unmuting restores their level.
    s.mute = mute;
    apply(s);
}

void MixerAudio::setVolume(uint32_t sourceId, float volume) {
    Source& s = sources_[sourceId];
    s.volume = volume;
    apply(s);
}

void MixerAudio::setPaused(bool paused) {
    // Channel -1 addresses all channels, so this affects every source at once.
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

} // namespace tr::sdl
