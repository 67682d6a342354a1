/*
 * Reads a table of sound clips from JSON, plays them through a replaceable backend, and works out
 * from clip lengths and the world's clock whether a source is still sounding. An AudioSource looks
 * its clip up in the shared table, sets its own end times and then calls the installed backend,
 * which tells it nothing back. With no backend installed, the calls land in a bounded record in
 * memory. The deferred backend covers the time a worker thread needs to open a device: it holds
 * looping voices by source id and replays them once the device is adopted.
 */
#include "platform/services/audio.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {

using nlohmann::json;

// ---- clips ----

bool AudioClips::ensureLoaded(const std::string& assetsDir, std::string& error) {
    if (loaded_ && loadedDir_ == assetsDir) return true;
    // Marked as loaded before the file is read, so a bad file returns its error once; later calls
    // with the same directory return true at once.
    loaded_ = true;
    loadedDir_ = assetsDir;
    // Only the complaints are reset: clips put in by add() before the load stay, unless the file
    // has a clip of the same name.
    complainedAbout_.clear();

    const std::string soundsDir = assetsDir + "/sounds/";
    const std::string file = soundsDir + "clips.json";
    std::ifstream in(file);
    // No clips.json counts as success, with nothing added to the table.
    if (!in) return true;
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::exception& e) {
        error = file + ": not valid JSON (" + e.what() + "); no clip loaded";
        return false;
    }
    if (!doc.is_object() || !doc.contains("clips") || !doc["clips"].is_object()) {
        error = file + ": expected {\"clips\": {NAME: {\"file\": ..., \"seconds\": ...}}}; no clip loaded";
        return false;
    }
    std::string problems;
    for (auto& [name, entry] : doc["clips"].items()) {
        std::string why;
        // Each get() follows its type check because a wrong type would throw here, outside the try
        // above. Zero or negative seconds are refused, as end times are reckoned from them.
        if (!entry.is_object())
            why = "is not an object";
        else if (!entry.contains("file") || !entry["file"].is_string() ||
                 entry["file"].get<std::string>().empty())
            why = "has no \"file\" text";
        else if (!entry.contains("seconds") || !entry["seconds"].is_number() ||
                 !(entry["seconds"].get<double>() > 0))
            why = "has no positive \"seconds\"";
        if (!why.empty()) {
            problems +=
                (problems.empty() ? "" : "; ") + file + ": clip \"" + name + "\" " + why + ", skipped";
            continue;
        }
        add({name, soundsDir + entry["file"].get<std::string>(), entry["seconds"].get<double>()});
    }
    // False here means there is something to report, not that nothing loaded: the good clips are
    // already in the table.
    if (!problems.empty()) {
        error = problems;
        return false;
    }
    return true;
}

void AudioClips::add(AudioClip clip) {
    // The key is a separate copy because the clip, name included, is moved into the map in the
    // same call.
    std::string key = clip.name;
    clips_.insert_or_assign(std::move(key), std::move(clip));
}

void AudioClips::clear() {
    clips_.clear();
    complainedAbout_.clear();
    loadedDir_.clear();
    loaded_ = false;
}

// The pointer leads into the table itself, so it must not be kept across clear().
const AudioClip* AudioClips::find(std::string_view name) const {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : &it->second;
}

bool AudioClips::firstComplaintAbout(std::string_view name) {
    return complainedAbout_.emplace(name).second;
}

AudioClips& audioClips() {
    static AudioClips clips;
    return clips;
}

// ---- recording backend ----

namespace {

std::string volumeText(float v) {
    return formatNumber(static_cast<double>(v));
}

float clampVolume(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

// Play and one-shot lines carry no volume, because record() leaves 0 there and those calls do not
// fill it in. A muted loop of clip "x" reads "play x loop muted".
std::string RecordingAudioBackend::Entry::text() const {
    switch (call) {
    case Call::Play:
        return "play " + clip + (loop ? " loop" : "") + (mute ? " muted" : "");
    case Call::OneShot:
        return "one-shot " + clip + (mute ? " muted" : "");
    case Call::Stop:
        return "stop";
    case Call::Mute:
        return mute ? "mute on" : "mute off";
    case Call::Volume:
        return "volume " + volumeText(volume);
    }
    return {};
}

RecordingAudioBackend::RecordingAudioBackend() {
    // The whole record is made, and its memory touched, now: filling it then never allocates, and a long
    // run's memory does not creep up for its first half hour as the record fills.
    entries_.resize(capacity);
    entries_.clear();
}

// Resets every field, since a reused entry still holds its old call; the caller then fills in what
// its call has. The reference is good only until later calls overwrite the entry.
RecordingAudioBackend::Entry& RecordingAudioBackend::record(uint32_t sourceId, Entry::Call call) {
    Entry* e = nullptr;
    if (entries_.size() < capacity) {
        e = &entries_.emplace_back();
    } else {
        // Full: the oldest entry is overwritten, its string's room reused.
        e = &entries_[oldest_];
        oldest_ = (oldest_ + 1) % entries_.size();
    }
    e->sourceId = sourceId;
    e->call = call;
    e->clip.clear();
    e->loop = false;
    e->mute = false;
    e->volume = 0;
    return *e;
}

// Visits entries oldest first. Until the record is full oldest_ is 0. If it held four, A B C D,
// then E would overwrite A and move oldest_ to 1, giving B C D E.
template <class F> void RecordingAudioBackend::forEach(F f) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        f(entries_[(oldest_ + i) % entries_.size()]);
}

void RecordingAudioBackend::play(uint32_t sourceId, const AudioClip& clip, bool loop, float, bool mute) {
    Entry& e = record(sourceId, Entry::Call::Play);
    e.clip = clip.name;
    e.loop = loop;
    e.mute = mute;
}

void RecordingAudioBackend::playOneShot(uint32_t sourceId, const AudioClip& clip, float, bool mute) {
    Entry& e = record(sourceId, Entry::Call::OneShot);
    e.clip = clip.name;
    e.mute = mute;
}

void RecordingAudioBackend::stop(uint32_t sourceId) {
    record(sourceId, Entry::Call::Stop);
}

void RecordingAudioBackend::setMute(uint32_t sourceId, bool mute) {
    record(sourceId, Entry::Call::Mute).mute = mute;
}

void RecordingAudioBackend::setVolume(uint32_t sourceId, float volume) {
    record(sourceId, Entry::Call::Volume).volume = volume;
}

std::vector<std::string> RecordingAudioBackend::lines() const {
    std::vector<std::string> out;
    forEach([&out](const Entry& e) { out.push_back(e.text()); });
    return out;
}

std::vector<std::string> RecordingAudioBackend::lines(uint32_t sourceId) const {
    std::vector<std::string> out;
    forEach([&out, sourceId](const Entry& e) {
        if (e.sourceId == sourceId) out.push_back(e.text());
    });
    return out;
}

// ---- deferred device ----

// Shared with the worker, which may outlive the backend when its opener stalls.
struct DeferredAudioBackend::Pending {
    // Guards the fields below, which the worker fills in and adopt() takes out once done is set.
    std::mutex mutex;
    bool done = false;
    std::unique_ptr<AudioBackend> device;
    std::string failure;
    std::vector<std::string> warnings;
};

namespace {

// Opens the device without holding the lock, so adopt() never waits for a slow opener. Everything
// thrown is turned into a failure text, because an exception leaving the worker thread would end
// the program.
void runOpener(const std::shared_ptr<DeferredAudioBackend::Pending>& pending,
               const DeferredAudioBackend::Opener& open) {
    std::unique_ptr<AudioBackend> device;
    std::string failure;
    std::vector<std::string> warnings;
    try {
        device = open(warnings);
        if (!device) failure = "the device could not be opened";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the device opener failed";
    }
    std::lock_guard lock(pending->mutex);
    pending->device = std::move(device);
    pending->failure = std::move(failure);
    pending->warnings = std::move(warnings);
    pending->done = true;
}

} // namespace

DeferredAudioBackend::DeferredAudioBackend(Opener open, Start start) : pending_(std::make_shared<Pending>()) {
    if (start == Start::OnRequest) {
        opener_ = std::move(open);
        return;
    }
    // The worker captures its own share of Pending and not the backend, so it can finish after the
    // backend is gone.
    std::thread([pending = pending_, open = std::move(open)] { runOpener(pending, open); }).detach();
}

// Runs the opener on the calling thread and adopts the result at once. Does nothing after
// Start::OnRequest has been served, or when a worker was started instead.
void DeferredAudioBackend::openNow() {
    if (!opener_) return;
    const Opener open = std::move(opener_);
    // Cleared by hand because a moved-from callable need not test as empty, and the opener must
    // run only once.
    opener_ = nullptr;
    runOpener(pending_, open);
    adopt();
}

DeferredAudioBackend::~DeferredAudioBackend() = default;

// Polled at the start of each call to the backend; true means device_ can be used. It leaves the
// waiting state once, to Open or Failed, and stays there.
bool DeferredAudioBackend::adopt() {
    if (state_ == State::Open) return true;
    if (state_ == State::Failed) return false;
    std::string failure;
    std::vector<std::string> warnings;
    {
        std::lock_guard lock(pending_->mutex);
        if (!pending_->done) return false;
        // Results are moved out under the lock so that the logging and replaying below run without
        // it.
        device_ = std::move(pending_->device);
        failure = std::move(pending_->failure);
        warnings = std::move(pending_->warnings);
    }
    for (const std::string& warning : warnings)
        log::warning(warning);
    if (!device_) {
        state_ = State::Failed;
        loops_.clear();
        log::warning("Audio is off: " + failure + "; the game goes on without sound");
        return false;
    }
    state_ = State::Open;
    // Held loops start with their latest volume and mute. This happens before the call that
    // triggered adoption is passed on, so a stop() arriving now still ends its replayed loop.
    for (auto& [id, voice] : loops_)
        device_->play(id, voice.clip, true, voice.volume, voice.mute);
    loops_.clear();
    if (paused_) device_->setPaused(true);
    return true;
}

void DeferredAudioBackend::play(uint32_t sourceId, const AudioClip& clip, bool loop, float volume,
                                bool mute) {
    if (adopt()) return device_->play(sourceId, clip, loop, volume, mute);
    // After a failure nothing is held, as no device will come to replay it.
    if (state_ == State::Failed) return;
    if (loop)
        loops_.insert_or_assign(sourceId, Voice{clip, volume, mute});
    else
        loops_.erase(sourceId); // the new voice replaced the looping one, and it is too short to replay
}

void DeferredAudioBackend::playOneShot(uint32_t sourceId, const AudioClip& clip, float volume, bool mute) {
    // A one-shot asked for before the device opens is dropped; unlike play(), it leaves the
    // source's held loop alone.
    if (adopt()) device_->playOneShot(sourceId, clip, volume, mute);
}

void DeferredAudioBackend::stop(uint32_t sourceId) {
    if (adopt()) return device_->stop(sourceId);
    loops_.erase(sourceId);
}

void DeferredAudioBackend::setMute(uint32_t sourceId, bool mute) {
    if (adopt()) return device_->setMute(sourceId, mute);
    if (auto it = loops_.find(sourceId); it != loops_.end()) it->second.mute = mute;
}

void DeferredAudioBackend::setVolume(uint32_t sourceId, float volume) {
    if (adopt()) return device_->setVolume(sourceId, volume);
    if (auto it = loops_.find(sourceId); it != loops_.end()) it->second.volume = volume;
}

void DeferredAudioBackend::update() {
    if (adopt()) device_->update();
}

void DeferredAudioBackend::setPaused(bool paused) {
    // Stored before adopt(), so a device opened by this very call gets the new setting.
    paused_ = paused;
    if (adopt()) device_->setPaused(paused);
}

// ---- the installed backend ----

namespace {

std::unique_ptr<AudioBackend>& installedBackend() {
    static std::unique_ptr<AudioBackend> backend;
    return backend;
}

} // namespace

RecordingAudioBackend& recordedAudio() {
    static RecordingAudioBackend recorder;
    return recorder;
}

// Looks the backend up afresh; do not keep the reference across setAudioBackend(), which destroys
// the backend it replaces.
AudioBackend& audioBackend() {
    auto& installed = installedBackend();
    return installed ? *installed : recordedAudio();
}

// Passing null brings back the recorder, with its earlier entries still in it.
void setAudioBackend(std::unique_ptr<AudioBackend> backend) {
    installedBackend() = std::move(backend);
}

// ---- sources ----

namespace {

uint32_t nextSourceId() {
    static uint32_t next = 0;
    return ++next;
}

// Some margin so that a sound of 0.2 s started at 0.1 s has ended at a frame stamped 0.3 s, whatever the
// rounding of the summed frame times.
constexpr double endSlack = 1e-9;

} // namespace

AudioSource::AudioSource() : id_(nextSourceId()) {}

double AudioSource::now() const {
    if (World* w = gameObject().world()) return w->time.realTime;
    return 0;
}

// A load error is logged but the search goes on, since other clips may be usable. An unknown name
// is warned about once for all sources together, an empty one every time.
const AudioClip* AudioSource::lookUp(std::string_view clipName) {
    AudioClips& clips = audioClips();
    if (World* w = gameObject().world()) {
        std::string error;
        if (!clips.ensureLoaded(w->assetsDir(), error)) log::warning("Audio clips: " + error);
    }
    if (clipName.empty()) {
        log::warning("AudioSource on '" + gameObject().hierarchyPath() + "' has no clip to play");
        return nullptr;
    }
    const AudioClip* found = clips.find(clipName);
    if (!found && clips.firstComplaintAbout(clipName))
        log::warning("AudioSource on '" + gameObject().hierarchyPath() + "': unknown clip \"" +
                     std::string(clipName) + "\"; it is not in sounds/clips.json, nothing is played");
    return found;
}

void AudioSource::play() {
    const AudioClip* c = lookUp(clip);
    if (!c) return;
    // A loop ends at infinity, so it counts as sounding until stop() or another play(). A 0.2 s
    // clip started at 10 s ends at 10.2.
    mainEnd_ = loop ? std::numeric_limits<double>::infinity() : now() + c->seconds;
    isPlaying = true;
    ++plays;
    sentMute_ = mute;
    // Keeps the unclamped volume, because syncDevice() compares it with the raw field; clamping
    // happens only on the way out.
    sentVolume_ = volume;
    audioBackend().play(id_, *c, loop, clampVolume(volume), mute);
}

void AudioSource::playOneShot(std::string_view clipName) {
    const AudioClip* c = lookUp(clipName);
    if (!c) return;
    syncDevice(); // a voice already playing takes the settings the one-shot is heard with
    // The later end wins: a 1 s one-shot at 5 s ends at 6, and a 0.2 s one at 5.5 leaves that
    // unchanged.
    oneShotEnd_ = std::max(oneShotEnd_, now() + c->seconds);
    isPlaying = true;
    ++plays;
    audioBackend().playOneShot(id_, *c, clampVolume(volume), mute);
}

bool AudioSource::sounding() const {
    // In doubles 0.1 + 0.2 comes out slightly above 0.3, so without the slack that sound would
    // still count as playing at 0.3.
    return now() + endSlack < std::max(mainEnd_, oneShotEnd_);
}

void AudioSource::stop() {
    // Asked before the end times are zeroed, which would make it false. A source already silent
    // sends the backend no stop.
    const bool wasSounding = sounding();
    isPlaying = false;
    mainEnd_ = oneShotEnd_ = 0;
    if (wasSounding) audioBackend().stop(id_);
}

void AudioSource::setAndPlay(std::string_view clipName) {
    // The name is kept even if the clip is unknown; play() then returns early and any earlier
    // sound goes on.
    clip = std::string(clipName);
    play();
}

void AudioSource::setMute(bool on) {
    mute = on;
    syncDevice();
}

void AudioSource::setVolume(float v) {
    volume = clampVolume(v);
    syncDevice();
}

// Sends only what differs from the last values sent, so fields written directly, without the
// setters, reach the device at the next Update().
void AudioSource::syncDevice() {
    if (!sounding()) {
        // The device hears of a silent source's settings with its next play.
        sentMute_ = mute;
        sentVolume_ = volume;
        return;
    }
    if (mute != sentMute_) {
        sentMute_ = mute;
        audioBackend().setMute(id_, mute);
    }
    if (volume != sentVolume_) {
        sentVolume_ = volume;
        audioBackend().setVolume(id_, clampVolume(volume));
    }
}

void AudioSource::OnEnable() {
    if (playOnAwake) play();
}

void AudioSource::Update() {
    World& w = world();
    // The backend is pumped once per frame by whichever source updates first in it.
    static const World* pumpedWorld = nullptr;
    static uint64_t pumpedFrame = 0;
    // Both world and frame number are compared, since another world can be at the same frame
    // number.
    if (pumpedWorld != &w || pumpedFrame != w.time.frameCount) {
        pumpedWorld = &w;
        pumpedFrame = w.time.frameCount;
        audioBackend().update();
    }
    syncDevice();
    // The field is refreshed here, so it can stay true after a sound's end until the next
    // Update(); sounding() has the current answer.
    isPlaying = sounding();
}

void AudioSource::OnDisable() {
    // Ends one-shots as well as the main voice, as stop() clears both end times.
    stop();
}

TR_REGISTER(AudioSource)

} // namespace tr
