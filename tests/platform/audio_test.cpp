// Audio sources: what reaches the device, how plays are counted, when a sound ends, clips by name, and a
// device that is slow to open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/audio.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {
namespace {

using Strings = std::vector<std::string>;

// Sources pass their calls to an audio backend, and most tests read those calls back as lines of
// text. The backend, the clip table and the record are shared by the whole process, so SetUp
// resets each of them before a test.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log::setEcho(false);
        // With no backend installed, the sources' calls land in recordedAudio(), where heard()
        // reads them.
        setAudioBackend(nullptr);
        audioClips().clear();
        // The last value is the length in seconds, which decides when a sound ends: a coin started
        // now is over after 0.2 s.
        audioClips().add({"coin", "coin.wav", 0.2});
        audioClips().add({"jump", "jump.wav", 0.5});
        audioClips().add({"music", "music.ogg", 30});
        recordedAudio().clear();
    }
    void TearDown() override {
        // Drops a backend the test installed, so the next test starts with the plain record again.
        setAudioBackend(nullptr);
        audioClips().clear();
        log::setEcho(true);
    }

    // The object is active from the start, so a field that matters at the moment of showing, such
    // as playOnAwake, cannot be set in time through this helper.
    AudioSource* makeSource(const std::string& name = "Effects") {
        GameObject* o = world.createObject(name);
        return o->add<AudioSource>();
    }
    // Filtering by source id keeps out the calls of sources made by earlier cases of the same
    // test.
    Strings heard(const AudioSource& s) const { return recordedAudio().lines(s.id()); }
    // Runs frames of `step` real seconds until `seconds` have passed.
    void run(double seconds, double step = 0.05) {
        for (double t = 0; t < seconds - 1e-9; t += step)
            world.frame(step);
    }

    World world{TILT_SOURCE_DIR "/tests/data"};
};

// A long headless run keeps only the newest calls, oldest first, whichever source made them.
TEST_F(AudioTest, TheRecordKeepsTheNewestCallsInOrder) {
    // A recorder of its own, called directly, so that source numbers and order are chosen here.
    RecordingAudioBackend record;
    const AudioClip coin{"coin", "coin.wav", 0.2};
    // With the two calls after the loop this makes capacity + 5 calls, so exactly the five oldest
    // are pushed out.
    const size_t total = RecordingAudioBackend::capacity + 3;
    for (size_t i = 0; i < total; ++i) {
        const auto source = static_cast<uint32_t>(i % 2);
        // Every third call is a one-shot and the rest set a volume; odd calls come from source 1
        // and are muted if they are one-shots. Call 5 sets (5 % 5) / 4 = 0, and call 6 is an
        // unmuted one-shot.
        if (i % 3 == 0)
            record.playOneShot(source, coin, 1, i % 2 == 1);
        else
            record.setVolume(source, static_cast<float>(i % 5) / 4);
    }
    record.play(7, coin, true, 1, false);
    record.setMute(7, true);
    const Strings all = record.lines();
    ASSERT_EQ(all.size(), RecordingAudioBackend::capacity);
    // Calls 0 to 4 are gone; call 5 (a volume of 0) is the oldest left.
    EXPECT_EQ(all.front(), "volume 0");
    EXPECT_EQ(all[1], "one-shot coin");
    // The last six entries are calls 4095 to 4098, the play and the mute. 4095 is odd and
    // divisible by 3, which makes it a muted one-shot.
    EXPECT_EQ(all[all.size() - 6], "one-shot coin muted"); // call 4095
    // The lines themselves do not say which source made them; the filter is what separates them.
    EXPECT_EQ(record.lines(7), (Strings{"play coin loop", "mute on"}));
    // The record has wrapped around by now, and clearing must forget that too: the next call has
    // to be the only line, not one among old entries.
    record.clear();
    record.stop(1);
    EXPECT_EQ(record.lines(), (Strings{"stop"}));
}

// No frame runs between an action and its checks, so the methods must reach the device and update
// the source's state before they return.
TEST_F(AudioTest, OperationsReachTheDeviceAndCountPlays) {
    struct Case {
        const char* name;
        std::function<void(AudioSource&)> act;
        Strings device;
        // Counts starts, one-shots included. Stopping does not lower it.
        int plays;
        bool playing;
        std::string clipAfter;
    };
    const std::vector<Case> cases = {
        {"play", [](AudioSource& s) { s.play(); }, {"play coin"}, 1, true, "coin"},
        {"set and play replaces the clip",
         [](AudioSource& s) { s.setAndPlay("jump"); },
         {"play jump"},
         1,
         true,
         "jump"},
        {"one-shot leaves the clip alone",
         [](AudioSource& s) { s.playOneShot("jump"); },
         {"one-shot jump"},
         1,
         true,
         "coin"},
        {"one-shot over a playing clip plays both",
         [](AudioSource& s) {
             // The main clip and a one-shot are separate voices: the second call neither ends the
             // first sound nor changes the clip field.
             s.play();
             s.playOneShot("jump");
         },
         {"play coin", "one-shot jump"},
         2,
         true,
         "coin"},
        {"looping",
         [](AudioSource& s) {
             // The loop flag is read when the clip starts, so it has to be set first.
             s.loop = true;
             s.setAndPlay("music");
         },
         {"play music loop"},
         1,
         true,
         "music"},
        {"a muted source still starts and counts",
         [](AudioSource& s) {
             // The mute travels with the play call, so the device gets no separate "mute on".
             s.setMute(true);
             s.play();
         },
         {"play coin muted"},
         1,
         true,
         "coin"},
        {"mute follows the flag",
         [](AudioSource& s) {
             // Only a change is sent: the second setMute(true) repeats the current state, so three
             // mute calls give two lines.
             s.play();
             s.setMute(true);
             s.setMute(true);
             s.setMute(false);
         },
         {"play coin", "mute on", "mute off"},
         1,
         true,
         "coin"},
        {"volume is clamped",
         [](AudioSource& s) {
             // The 3 is cut to 1, and 1 is sent because it differs from the starting 0.5.
             s.play();
             s.setVolume(3);
         },
         {"play coin", "volume 1"},
         1,
         true,
         "coin"},
        {"a silent source keeps its settings for its next play",
         [](AudioSource& s) {
             // While nothing sounds, mute and volume are only stored in the source. The one-shot
             // then carries the mute with it, and the unmute is sent because a sound is now
             // running.
             s.setMute(true);
             s.setVolume(0.25f);
             s.playOneShot("jump");
             s.setMute(false);
         },
         {"one-shot jump muted", "mute off"},
         1,
         true,
         "coin"},
        {"stop",
         [](AudioSource& s) {
             // One stop ends the clip and the one-shot together.
             s.play();
             s.playOneShot("jump");
             s.stop();
         },
         {"play coin", "one-shot jump", "stop"},
         2,
         false,
         "coin"},
        {"stop of a silent source tells the device nothing",
         [](AudioSource& s) { s.stop(); },
         {},
         0,
         false,
         "coin"},
        {"replaying restarts and counts again",
         [](AudioSource& s) {
             // The second play replaces the first without a "stop" in between.
             s.play();
             s.play();
         },
         {"play coin", "play coin"},
         2,
         true,
         "coin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source for each case, so plays starts at 0 and heard() returns this case's calls
        // alone.
        AudioSource* s = makeSource();
        s->clip = "coin";
        s->volume = 0.5f;
        c.act(*s);
        EXPECT_EQ(heard(*s), c.device);
        EXPECT_EQ(s->plays, c.plays);
        EXPECT_EQ(s->isPlaying, c.playing);
        EXPECT_EQ(s->clip, c.clipAfter);
    }
}

// A play that finds no clip leaves the source as it was: nothing reaches the device, plays is not
// raised and isPlaying stays false.
TEST_F(AudioTest, UnknownOrMissingClipPlaysNothingAndSaysWhy) {
    LogCapture log;
    AudioSource* s = makeSource();
    // The two calls take different paths but share the one report for this name.
    s->setAndPlay("fanfare");
    s->playOneShot("fanfare");
    s->clip = "";
    s->play();
    EXPECT_TRUE(heard(*s).empty());
    EXPECT_EQ(s->plays, 0);
    EXPECT_FALSE(s->isPlaying);
    size_t unknown = 0;
    for (auto& l : log.lines())
        if (l.level == LogLevel::Warning && l.text.find("unknown clip \"fanfare\"") != std::string::npos)
            ++unknown;
    EXPECT_EQ(unknown, 1u) << "an unknown clip is reported once, not on every play";
    EXPECT_TRUE(log.contains("'Effects' has no clip to play"));
}

TEST_F(AudioTest, SoundsEndAfterTheirDurationInRealTime) {
    struct Case {
        const char* name;
        std::function<void(AudioSource&)> act;
        double stillPlayingAt;
        double endedAt; // 0: never ends
    };
    const std::vector<Case> cases = {
        {"a 0.2 s clip", [](AudioSource& s) { s.setAndPlay("coin"); }, 0.15, 0.25},
        {"a one-shot keeps the source playing past its main clip",
         [](AudioSource& s) {
             // The coin is over at 0.2 s but the jump lasts until 0.5 s, so the source still plays
             // at 0.45 and has ended by 0.55.
             s.setAndPlay("coin");
             s.playOneShot("jump");
         },
         0.45, 0.55},
        {"a looping clip never ends",
         [](AudioSource& s) {
             // Five seconds is 25 times the coin's length.
             s.loop = true;
             s.setAndPlay("coin");
         },
         5.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w{TILT_SOURCE_DIR "/tests/data"};
        w.time.timeScale = 0; // audio follows real time: a paused game does not hold sounds
        AudioSource* s = w.createObject("Effects")->add<AudioSource>();
        // Runs before the sound starts, so it is not part of t.
        w.frame(0.05);
        c.act(*s);
        double t = 0;
        // t carries over between calls, so the second call goes on from where the first stopped.
        // The 1e-9 absorbs rounding in the repeated sum of 0.05, which could otherwise add one
        // frame too many.
        auto runTo = [&](double until) {
            while (t < until - 1e-9) {
                w.frame(0.05);
                t += 0.05;
            }
        };
        runTo(c.stillPlayingAt);
        EXPECT_TRUE(s->isPlaying);
        if (c.endedAt > 0) {
            runTo(c.endedAt);
            EXPECT_FALSE(s->isPlaying);
            // setAndPlay recorded at least one line, so back() has an element to return.
            EXPECT_EQ(recordedAudio().lines(s->id()).back().rfind("stop", 0), std::string::npos)
                << "a sound that ends by itself is not stopped";
        }
    }
}

TEST_F(AudioTest, FieldsWrittenDirectlyReachTheDeviceInTheNextFrame) {
    AudioSource* s = makeSource();
    world.frame(0.02);
    s->setAndPlay("music");
    // Writing the field bypasses setMute, so nothing is sent yet. The next frame compares the
    // fields with what the device was last told and sends the differences, mute before volume.
    s->mute = true;
    s->volume = 0.25f;
    EXPECT_EQ(heard(*s), (Strings{"play music"}));
    world.frame(0.02);
    EXPECT_EQ(heard(*s), (Strings{"play music", "mute on", "volume 0.25"}));
    world.frame(0.02);
    EXPECT_EQ(heard(*s).size(), 3u) << "an unchanged setting is not sent again";
}

TEST_F(AudioTest, ShowingPlaysOnAwakeAndHidingStops) {
    GameObject* o = world.createObject("Music");
    // Hidden before the component is added, so the clip, loop and playOnAwake are in place when
    // the source is first shown.
    o->setActive(false);
    auto* s = o->add<AudioSource>();
    s->clip = "music";
    s->loop = true;
    s->playOnAwake = true;
    EXPECT_EQ(s->plays, 0) << "a hidden source plays nothing";
    o->setActive(true);
    EXPECT_TRUE(s->isPlaying);
    o->setActive(false);
    EXPECT_FALSE(s->isPlaying);
    // Showing again is a new start, not a resume: the device gets a second play and plays rises to
    // 2.
    o->setActive(true);
    EXPECT_EQ(heard(*s), (Strings{"play music loop", "stop", "play music loop"}));
    EXPECT_EQ(s->plays, 2);
}

// ensureLoaded returns false when it has something to report, not only when nothing loaded: the
// third case fails and still knows "tick". A missing clips.json is no error and leaves the table
// empty.
TEST_F(AudioTest, ClipsComeFromTheAssetsFolder) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* file; // null: no clips.json
        Strings known;
        const char* error; // fragment, or null when it loads cleanly
    };
    const std::vector<Case> cases = {
        {"a good file",
         R"({"clips": {"coin": {"file": "coin.wav", "seconds": 0.2}, "tick": {"file": "t.wav", "seconds": 1}}})",
         {"coin", "tick"},
         nullptr},
        {"no file", nullptr, {}, nullptr},
        {"a bad entry is skipped, the rest loads",
         R"({"clips": {"coin": {"file": "coin.wav"}, "tick": {"file": "t.wav", "seconds": 1}}})",
         {"tick"},
         "clip \"coin\" has no positive \"seconds\", skipped"},
        {"zero seconds", R"({"clips": {"coin": {"file": "c.wav", "seconds": 0}}})", {}, "no positive"},
        {"no file name", R"({"clips": {"coin": {"seconds": 1}}})", {}, "has no \"file\" text"},
        {"not JSON", R"({"clips": {)", {}, "not valid JSON"},
        {"wrong shape", R"({"sounds": []})", {}, "expected {\"clips\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::path(::testing::TempDir()) / "audio_assets" / c.name;
        // The temporary folder can outlive a test run, so files from an earlier run are removed
        // before the case writes its own.
        fs::remove_all(dir);
        fs::create_directories(dir / "sounds");
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before it is loaded.
        if (c.file) std::ofstream(dir / "sounds" / "clips.json") << c.file;
        // A table of its own, so the clips added in SetUp do not count towards the size.
        AudioClips clips;
        std::string error;
        EXPECT_EQ(clips.ensureLoaded(dir.string(), error), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find("clips.json"), std::string::npos) << "the message names the file";
        }
        EXPECT_EQ(clips.size(), c.known.size());
        for (auto& name : c.known) {
            const AudioClip* clip = clips.find(name);
            // Stops the test before a null clip is dereferenced.
            ASSERT_NE(clip, nullptr) << name;
            // The "file" entry is taken relative to the sounds folder, not to the assets folder or
            // the working directory.
            EXPECT_EQ(fs::path(clip->path).parent_path(), dir / "sounds");
        }
    }
}

// SetUp's table has no "chime", so the source can find it only by loading the folder its World was
// given.
TEST_F(AudioTest, ASourcePlaysClipsOfItsWorldsAssets) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "audio_world_assets";
    fs::create_directories(dir / "sounds");
    std::ofstream(dir / "sounds" / "clips.json")
        << R"({"clips": {"chime": {"file": "c.wav", "seconds": 0.1}}})";
    World w{dir.string()};
    AudioSource* s = w.createObject("Chimes")->add<AudioSource>();
    s->setAndPlay("chime");
    EXPECT_EQ(recordedAudio().lines(s->id()), (Strings{"play chime"}));
}

// ---- a device that is slow to open ----

// Holds an opener until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // The flag is set under the lock, so a waiter that has just found it false cannot miss the
    // notification. The gate never closes again.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        // Testing the flag covers a release that came before the wait as well as spurious
        // wake-ups.
        cv.wait(lock, [&] { return open; });
    }
};

// Calls update() on each turn because the opener's outcome is logged from there, on this thread.
// There is no time limit: a gated opener must be released first, and a backend that opens on
// request must have been asked.
void waitWhileOpening(DeferredAudioBackend& b) {
    while (b.state() == DeferredAudioBackend::State::Opening) {
        b.update();
        std::this_thread::yield();
    }
}

TEST_F(AudioTest, ASlowDeviceLeavesTheGameRunningAndPicksUpTheMusic) {
    // Shared, so the worker's copy keeps the gate alive for as long as the opener may wait on it.
    auto gate = std::make_shared<Gate>();
    RecordingAudioBackend* device = nullptr;
    // The opener runs on a worker thread and writes the local device pointer. That pointer is read
    // only after the state is Open, and the test does not go on to its end before then.
    auto deferred = std::make_unique<DeferredAudioBackend>([gate, &device](std::vector<std::string>&) {
        gate->wait();
        auto d = std::make_unique<RecordingAudioBackend>();
        device = d.get();
        return d;
    });
    // Ownership passes to setAudioBackend on the next line; this pointer stays usable until
    // TearDown replaces the backend.
    DeferredAudioBackend* backend = deferred.get();
    setAudioBackend(std::move(deferred));

    // The opener is still held: every call returns at once.
    AudioSource* music = makeSource("Music");
    AudioSource* fx = makeSource("Effects");
    music->loop = true;
    music->setAndPlay("music");
    music->setMute(true);
    // A coin or jump from before the device opened would be heard late, so these two are counted
    // but not replayed.
    fx->setAndPlay("coin");
    fx->playOneShot("jump");
    world.frame(0.05);
    EXPECT_EQ(backend->state(), DeferredAudioBackend::State::Opening);
    EXPECT_EQ(music->plays, 1) << "the game counts plays whether or not the device is open";

    gate->release();
    waitWhileOpening(*backend);
    ASSERT_EQ(backend->state(), DeferredAudioBackend::State::Open);
    ASSERT_NE(device, nullptr);
    // The play and the later mute arrive as one muted play, not as two calls.
    EXPECT_EQ(device->lines(), (Strings{"play music loop muted"}))
        << "only the looping voice is replayed, with its latest mute";
    // With the device open, calls go straight through again.
    fx->setAndPlay("jump");
    EXPECT_EQ(device->lines(fx->id()), (Strings{"play jump"}));
}

// A browser page: no worker threads, and sound may start only after the player's first touch.
TEST_F(AudioTest, ADeviceOpenedOnRequestStaysClosedUntilAskedAndPicksUpTheMusic) {
    // A plain int is enough: in this mode the opener runs inside openNow(), on the test's own
    // thread.
    int opened = 0;
    RecordingAudioBackend* device = nullptr;
    auto deferred = std::make_unique<DeferredAudioBackend>(
        [&](std::vector<std::string>&) -> std::unique_ptr<AudioBackend> {
            ++opened;
            auto d = std::make_unique<RecordingAudioBackend>();
            device = d.get();
            return d;
        },
        DeferredAudioBackend::Start::OnRequest);
    DeferredAudioBackend* backend = deferred.get();
    setAudioBackend(std::move(deferred));

    AudioSource* music = makeSource("Music");
    music->loop = true;
    music->setAndPlay("music");
    // Frames alone must not open the device, however many pass.
    for (int i = 0; i < 5; ++i)
        world.frame(0.05);
    EXPECT_EQ(opened, 0) << "nothing opens the device before the request";
    // Opening also covers a backend that is still waiting to be asked.
    EXPECT_EQ(backend->state(), DeferredAudioBackend::State::Opening);

    backend->openNow();
    EXPECT_EQ(opened, 1);
    // No waitWhileOpening here: openNow() returns with the device open and the looping music
    // already started on it.
    ASSERT_EQ(backend->state(), DeferredAudioBackend::State::Open) << "open at once, on the calling thread";
    EXPECT_EQ(device->lines(), (Strings{"play music loop"}));
    backend->openNow();
    EXPECT_EQ(opened, 1) << "a second request opens nothing";
}

// An opener can fail by returning null or by throwing. Both end in the Failed state with one
// warning, and the text of an exception is passed on into the log.
TEST_F(AudioTest, ADeviceThatFailsToOpenLeavesTheGameSilent) {
    struct Case {
        const char* name;
        DeferredAudioBackend::Opener open;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"no device", [](std::vector<std::string>&) { return std::unique_ptr<AudioBackend>(); },
         "could not be opened"},
        {"the opener throws",
         [](std::vector<std::string>&) -> std::unique_ptr<AudioBackend> {
             throw std::runtime_error("no audio driver 'pulse'");
         },
         "no audio driver 'pulse'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the backend, so it captures whatever the backend logs during its whole
        // life.
        LogCapture log;
        DeferredAudioBackend backend(c.open);
        waitWhileOpening(backend);
        EXPECT_EQ(backend.state(), DeferredAudioBackend::State::Failed);
        EXPECT_TRUE(log.contains(c.why));
        EXPECT_TRUE(log.contains("without sound"));
        AudioClip clip{"coin", "coin.wav", 0.2};
        // A looping play is what a backend that is still opening would keep for later; after a
        // failure there is no device to keep it for.
        backend.play(1, clip, true, 1, false); // dropped, without a second warning
        backend.update();
        size_t warnings = 0;
        for (auto& l : log.lines())
            warnings += l.level == LogLevel::Warning;
        // Taken over the whole case, so a warning from the late play or the update would raise it
        // to 2.
        EXPECT_EQ(warnings, 1u);
    }
}

// The opener only fills a list of warnings. The main thread logs that list first and the failure,
// if there is one, after it; a successful opening adds no line of its own.
TEST_F(AudioTest, TheOpenerReportsItsWarningsAndOutcomeToTheMainThreadWhichAloneLogs) {
    struct Case {
        const char* name;
        DeferredAudioBackend::Opener open;
        std::vector<std::string> expected; // fragments of the lines, in order
    };
    const std::vector<Case> cases = {
        {"a device and two clips that do not decode",
         [](std::vector<std::string>& warnings) {
             warnings.push_back("sound: bad.wav cannot be decoded");
             warnings.push_back("sound: short.wav cannot be decoded");
             return std::make_unique<RecordingAudioBackend>();
         },
         {"bad.wav", "short.wav"}},
        {"a warning, then no device",
         [](std::vector<std::string>& warnings) -> std::unique_ptr<AudioBackend> {
             // The list belongs to the caller, so what was added before the throw is still there
             // to be logged.
             warnings.push_back("sound: the mixer fell back to mono");
             throw std::runtime_error("the audio device did not open (busy)");
         },
         {"mono", "did not open (busy)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::thread::id, std::string>> lines;
        // The sink runs on whichever thread logs. The lock keeps the list intact even if the
        // worker does log, so that the test can report it.
        std::mutex linesMutex;
        const int sink = log::addSink([&](const LogLine& line) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(std::this_thread::get_id(), line.text);
        });
        {
            // The inner scope destroys the backend while the sink is still installed, so lines
            // logged during destruction are caught too.
            DeferredAudioBackend backend(c.open);
            // The worker is done once the state changes; until update() runs on this thread, nothing is
            // logged.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            {
                std::lock_guard lock(linesMutex);
                // The message after << is evaluated only when the check fails, so front() is never
                // called on an empty list.
                EXPECT_TRUE(lines.empty()) << "the worker wrote to the log: " << lines.front().second;
            }
            waitWhileOpening(backend);
        }
        // The sink refers to locals of this loop pass, so it has to go before they do.
        log::removeSink(sink);
        // Asserted because the loop below uses the same index for both lists.
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, std::this_thread::get_id()) << lines[i].second;
            EXPECT_NE(lines[i].second.find(c.expected[i]), std::string::npos) << lines[i].second;
        }
    }
}

TEST_F(AudioTest, DroppingTheBackendNeverWaitsForAStalledOpener) {
    auto gate = std::make_shared<Gate>();
    // Both gates are captured by value: the worker outlives the backend and still needs them after
    // the block has ended.
    auto finished = std::make_shared<Gate>();
    {
        DeferredAudioBackend backend([gate, finished](std::vector<std::string>&) {
            gate->wait();
            finished->release();
            return std::make_unique<RecordingAudioBackend>();
        });
        AudioClip clip{"music", "music.ogg", 30};
        // Leaves a looping voice waiting for the device, so the backend is dropped with work
        // pending.
        backend.play(1, clip, true, 1, false);
    } // the opener is still held here; a destructor that joined it would never return
    // Must come after the block. Released earlier, the opener could finish on its own, and a
    // destructor that joins it would pass unnoticed.
    gate->release();
    finished->wait(); // let the worker end before the test does
}

} // namespace
} // namespace tr
