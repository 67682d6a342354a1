#pragma once
// The sound device through SDL2_mixer. Made by the DeferredAudioBackend's opener on a worker thread (it opens
// the device and decodes every clip of <assets>/sounds there), then used from the main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

struct Mix_Chunk;

namespace tr::sdl {

class MixerAudio : public AudioBackend {
  public:
    // Opens the device and loads the WAV files of soundsDir; null with a warning when the device cannot be
    // opened (no sound card: set SDL_AUDIODRIVER=dummy).
    static std::unique_ptr<AudioBackend> open(const std::string& soundsDir);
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
