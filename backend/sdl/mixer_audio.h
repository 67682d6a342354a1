#pragma once
// The sound device through SDL2_mixer. start() runs SDL's audio start-up on the main thread and hands the
// slow part, opening the device and decoding every clip of <assets>/sounds, to a DeferredAudioBackend's
// worker; the worker reports back and never logs. The device is then used from the main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/audio.h"

struct Mix_Chunk;

namespace tr::sdl {

class MixerAudio : public AudioBackend {
  public:
    // On the main thread: starts SDL's audio and returns the backend that opens the device in the
    // background. Null, with a warning, when SDL has no audio (no sound card: set SDL_AUDIODRIVER=dummy);
    // the game then plays silent.
    static std::unique_ptr<DeferredAudioBackend>
    start(const std::string& soundsDir,
          DeferredAudioBackend::Start start = DeferredAudioBackend::Start::Worker);
    // On the worker, after start(): opens the device and loads the WAV files of soundsDir. Throws with the
    // reason when the device does not open; a clip that does not decode adds to `warnings`.
    static std::unique_ptr<AudioBackend> open(const std::string& soundsDir,
                                              std::vector<std::string>& warnings);
    ~MixerAudio() override;

    void play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute) override;
    void playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) override;
    void stop(uint32_t sourceId) override;
    void setMute(uint32_t sourceId, bool mute) override;
    void setVolume(uint32_t sourceId, float volume) override;
    void setPaused(bool paused) override;

  private:
    MixerAudio() = default;
    struct Voice {
        int channel;
        Mix_Chunk* chunk;
    };
    struct Source {
        std::vector<Voice> voices; // the main voice first when `hasMain`
        bool hasMain = false;
        float volume = 1;
        bool mute = false;
    };
    Mix_Chunk* chunkFor(const AudioClip& clip);
    // Whether the voice still sounds on its channel (a finished channel may have been given to another).
    static bool sounding(const Voice& v);
    void apply(const Source& s);
    void prune(Source& s);
    void start(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute, bool main);

    std::map<std::string, Mix_Chunk*> chunks_; // by file path
    std::map<uint32_t, Source> sources_;
};

} // namespace tr::sdl
