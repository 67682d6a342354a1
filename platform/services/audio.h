#pragma once
// Audio: sources that play clips by name, the registry of known clips, and the backend that makes the sound.
//
// An AudioSource is a component with one main voice (play, setAndPlay: replace the clip and start it from
// the beginning, looping if `loop` is set) and any number of one-shots laid over it (playOneShot: the clip
// plays once without changing `clip`). `isPlaying` is true while the main voice or a one-shot is sounding;
// a non-looping sound ends after its clip's duration in real time, as audio is not slowed by the game-time
// scale. Hiding the source or switching it off stops it. `plays` counts every play started, one-shots
// included; a play of an unknown clip starts nothing and is not counted.
//
// Clips are known by name from <assets>/sounds/clips.json:
//     {"clips": {"coin": {"file": "coin.wav", "seconds": 0.2}, ...}}
// loaded the first time a source of that assets folder plays. Headless, nothing is heard: durations are
// computed and every call reaches a recording backend that tests read.
//
// Everything here runs on the main thread and never waits for the sound device: a backend must return from
// every call at once, and DeferredAudioBackend opens a slow or failing device on a worker thread while the
// game goes on silent.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/reflect.h"

namespace tr {

struct AudioClip {
    std::string name;
    std::string path; // the sound file, resolved against <assets>/sounds/
    double seconds = 0;
};

// The clips the game can play, by name.
class AudioClips {
  public:
    // Loads <assetsDir>/sounds/clips.json unless that folder was the last one loaded. A missing file leaves
    // only the clips added by hand. An entry without a file or a positive duration is skipped with a warning
    // naming the file and the clip; a file that is not valid JSON loads nothing. False when anything was
    // wrong; `error` then says what.
    bool ensureLoaded(const std::string& assetsDir, std::string& error);
    // Adds or replaces a clip (tests, tools).
    void add(AudioClip clip);
    // Forgets every clip and the folder they came from.
    void clear();
    const AudioClip* find(std::string_view name) const;
    size_t size() const { return clips_.size(); }
    // True the first time it is asked about a name, so that an unknown clip is reported once, not on every
    // coin.
    bool firstComplaintAbout(std::string_view name);

  private:
    std::map<std::string, AudioClip, std::less<>> clips_;
    std::set<std::string, std::less<>> complainedAbout_;
    std::string loadedDir_;
    bool loaded_ = false;
};

AudioClips& audioClips();

// The sound device. Sources are told apart by AudioSource::id(). Calls come from the main thread and must
// return at once.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    // Starts the source's main voice, replacing what it was playing.
    virtual void play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute) = 0;
    // Plays the clip once on top of the source's main voice.
    virtual void playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) = 0;
    // Stops the main voice and the one-shots of the source.
    virtual void stop(uint32_t sourceId) = 0;
    // Mute and volume apply to the main voice and the one-shots of the source.
    virtual void setMute(uint32_t sourceId, bool mute) = 0;
    virtual void setVolume(uint32_t sourceId, float volume) = 0;
    // Once per frame, from the first source that updates in it.
    virtual void update() {}
    // Holds every voice where it is (the game is behind a full-screen ad) or lets them go on.
    virtual void setPaused(bool) {}
};

// The default backend: hears nothing, writes down every call.
class RecordingAudioBackend : public AudioBackend {
  public:
    // One call, kept as data and written out as text only when read, so that recording a sound allocates
    // nothing once the record is full (clip names are short enough to sit inside their string).
    struct Entry {
        enum class Call : uint8_t { Play, OneShot, Stop, Mute, Volume };
        uint32_t sourceId = 0;
        Call call = Call::Stop;
        std::string clip;
        bool loop = false;
        bool mute = false;
        float volume = 0;
        // "play coin", "play music loop", "play coin muted", "one-shot coin", "stop", "mute on", "mute off",
        // "volume 0.5".
        std::string text() const;
    };
    // The oldest entries are dropped beyond this many, so a long headless run stays small.
    static constexpr size_t capacity = 4096;

    RecordingAudioBackend();
    void play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute) override;
    void playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) override;
    void stop(uint32_t sourceId) override;
    void setMute(uint32_t sourceId, bool mute) override;
    void setVolume(uint32_t sourceId, float volume) override;

    // The texts of every entry, or of one source's entries, oldest first.
    std::vector<std::string> lines() const;
    std::vector<std::string> lines(uint32_t sourceId) const;
    void clear() {
        entries_.clear();
        oldest_ = 0;
    }

  private:
    Entry& record(uint32_t sourceId, Entry::Call call);
    template <class F> void forEach(F f) const;
    std::vector<Entry> entries_; // a ring once full: the oldest at oldest_
    size_t oldest_ = 0;
};

// Opens the real device on a worker thread. Until it is open, calls are not heard; the looping voices
// started meanwhile (music) are replayed once it is, with their latest mute and volume. A device that fails
// to open (the opener returns null or throws) leaves the game silent, with a warning. Destroying this
// backend never waits for an opener that stalls.
//
// The opener never logs: it adds its warnings (a clip that cannot be decoded, ...) to the list it is given,
// and the main thread logs them, with the outcome, from the first call after the opener is done.
//
// A page in a browser may start sound only after the player has touched it, and has no worker threads: there
// the backend is made with Start::OnRequest and openNow() opens the device on the calling thread, once.
class DeferredAudioBackend : public AudioBackend {
  public:
    using Opener = std::function<std::unique_ptr<AudioBackend>(std::vector<std::string>& warnings)>;
    enum class Start { Worker, OnRequest };
    explicit DeferredAudioBackend(Opener open, Start start = Start::Worker);
    // Start::OnRequest: runs the opener now (later calls do nothing). Start::Worker: does nothing.
    void openNow();
    ~DeferredAudioBackend() override;

    void play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume, bool mute) override;
    void playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) override;
    void stop(uint32_t sourceId) override;
    void setMute(uint32_t sourceId, bool mute) override;
    void setVolume(uint32_t sourceId, float volume) override;
    void update() override;
    void setPaused(bool paused) override;

    enum class State { Opening, Open, Failed };
    State state() const { return state_; }

    struct Pending;

  private:
    struct Voice {
        AudioClip clip;
        float volume;
        bool mute;
    };
    // Takes the device over once the worker is done; true when it is open.
    bool adopt();

    std::shared_ptr<Pending> pending_;
    Opener opener_; // Start::OnRequest, until openNow()
    std::unique_ptr<AudioBackend> device_;
    bool paused_ = false;
    State state_ = State::Opening;
    std::map<uint32_t, Voice> loops_;
};

// The backend every source talks to: the recording one unless another was set.
AudioBackend& audioBackend();
// Installs a backend; null puts the recording one back.
void setAudioBackend(std::unique_ptr<AudioBackend> backend);
// The default recording backend (it records only while it is the one installed).
RecordingAudioBackend& recordedAudio();

class AudioSource : public Component {
    TR_COMPONENT(AudioSource)
  public:
    AudioSource();

    std::string clip;
    bool mute = false;
    bool loop = false;
    float volume = 1; // 0..1; values outside are clamped when sent to the device
    // Plays `clip` each time the source is shown. Off unless the scene says so.
    bool playOnAwake = false;
    // Kept by the source; writing it changes nothing.
    bool isPlaying = false;
    int plays = 0;

    // Starts `clip` from the beginning on the main voice.
    void play();
    void playOneShot(std::string_view clipName);
    void stop();
    void setAndPlay(std::string_view clipName);
    // Mute and volume may also be written directly; the device then hears of it in the next frame.
    void setMute(bool on);
    void setVolume(float v);

    uint32_t id() const { return id_; }

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

    template <class V> static void reflect(V& v) {
        v.clip(TR_MEMBER(clip)); // optional: a source may only play one-shots
        v(TR_MEMBER(mute));
        v(TR_MEMBER(loop));
        v(TR_MEMBER(volume));
        v(TR_MEMBER(playOnAwake));
        v(TR_MEMBER(isPlaying));
        v(TR_MEMBER(plays));
        v(TR_MEMBER(play));
        v(TR_MEMBER(playOneShot));
        v(TR_MEMBER(stop));
        v(TR_MEMBER(setAndPlay));
        v(TR_MEMBER(setMute));
        v(TR_MEMBER(setVolume));
    }

  private:
    // The clip by name, or null with a warning (once per name) when there is none.
    const AudioClip* lookUp(std::string_view clipName);
    double now() const;
    bool sounding() const;
    void syncDevice();

    uint32_t id_;
    double mainEnd_ = 0;    // real time at which the main voice ends
    double oneShotEnd_ = 0; // real time at which the last one-shot ends
    bool sentMute_ = false;
    float sentVolume_ = 1;
};

} // namespace tr
