// Writes every sound clip the game names as a synthesised WAV file (22050 Hz, 16-bit mono), and the clip list
// <sounds>/clips.json that platform/services/audio.cpp reads. Nothing is sampled or downloaded: each clip is
// a few oscillators, noise and envelopes. The output is the same on every run (the noise has a fixed seed).
//
//     gen_sounds [SOUNDS_DIR]      (default: assets/sounds)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Turns seconds into sample counts and is also written to the WAV header; the two must agree, or
// clips would play at the wrong pitch and length.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<float>;

// An xorshift generator. The state must not be zero: zero maps to itself and the output would stay
// at -1. Each clip that uses noise starts a generator of its own, so adding or reordering clips
// leaves the noise in the others unchanged.
struct Noise {
    uint32_t state = 0x12345678u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 24 bits fit a float exactly; 0..16777215 becomes -1 up to just below 1.
        return static_cast<float>(state & 0xFFFFFFu) / static_cast<float>(0x800000) - 1.0f;
    }
};

// Equal temperament from note 69 at 440 Hz: 12 steps double the pitch, so 81 gives 880 and 57
// gives 220.
double noteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// The wave functions take phase in cycles, not radians, and expect it non-negative, since fmod
// keeps the sign of its input.
float square(double phase, double duty = 0.5) {
    return std::fmod(phase, 1.0) < duty ? 1.0f : -1.0f;
}
// Rises from -1 at phase 0 to 1 at 0.5, then falls back.
float triangle(double phase) {
    const double p = std::fmod(phase, 1.0);
    return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
}
float sine(double phase) {
    return static_cast<float>(std::sin(2 * kPi * phase));
}

// Attack and exponential decay, in seconds.
float envelope(double t, double attack, double decay) {
    if (t < 0) return 0;
    // With an attack of 0 this branch is never taken, so there is no division by zero.
    if (t < attack) return static_cast<float>(t / attack);
    // Falls to about 0.37 one `decay` after the attack ends and never quite reaches zero, which is
    // why tone adds a fade of its own.
    return static_cast<float>(std::exp(-(t - attack) / decay));
}

Samples make(double seconds) {
    // The count is truncated: 0.25 s is 5512.5 samples and gives 5512.
    return Samples(static_cast<size_t>(seconds * kRate), 0.0f);
}

// Adds a tone of `hz` at `start` for `length` seconds, shaped by attack/decay, with a 5 ms fade at the end so
// that nothing clicks.
void tone(Samples& s, double start, double length, double hz, float gain,
          const std::function<float(double)>& wave, double attack = 0.005, double decay = 0.2) {
    // `start` must not be negative, as it becomes an unsigned index. Samples are added to what is
    // already in the buffer, so overlapping notes mix.
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t n = static_cast<size_t>(length * kRate);
    // Whatever would run past the end of the buffer is dropped; the buffer never grows.
    for (size_t i = 0; i < n && from + i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Stays at 1 until the last 5 ms, then drops in a straight line: 2 ms before the end it is
        // 0.4.
        const double fade = std::min(1.0, (length - t) / 0.005);
        // Phase is hz * t from the note's own start, which is right only for a constant pitch.
        // Clips that sweep build their samples themselves.
        s[from + i] += gain * static_cast<float>(fade) * envelope(t, attack, decay) * wave(hz * t);
    }
}

// Mixes decaying noise into the buffer. Unlike tone it has no end fade, so the level at the cut
// depends on length against decay: 0.05 s with a decay of 0.02 stops at about 0.09 of full level.
void noiseBurst(Samples& s, double start, double length, float gain, double decay, Noise& rng,
                float smooth = 0) {
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t n = static_cast<size_t>(length * kRate);
    float last = 0;
    for (size_t i = 0; i < n && from + i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        last = smooth * last + (1 - smooth) * rng.next(); // one-pole low-pass: smooth near 1 is duller
        s[from + i] += gain * envelope(t, 0.002, decay) * last;
    }
}

// Scales the loudest sample to `peak`. The gains inside a clip therefore set only the balance
// between its parts, while this value sets its loudness.
void normalise(Samples& s, float peak) {
    float m = 0;
    for (float x : s)
        m = std::max(m, std::abs(x));
    // A silent buffer has no peak to divide by and is left as it is.
    if (m > 0)
        for (float& x : s)
            x *= peak / m;
}

bool writeWav(const std::filesystem::path& path, const Samples& s) {
    std::ofstream out(path, std::ios::binary);
    // Both helpers copy the integer's bytes in host order. WAV fields are little-endian, so the
    // host must be too.
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    out.write("RIFF", 4);
    // Size of what follows this field: 4 for WAVE, 24 for the format chunk and 8 for the data
    // header make 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    // Bytes per second: 22050 samples of 2 bytes make 44100. The next two fields are bytes per
    // sample frame and bits per sample.
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // The clamp comes before the conversion because a float outside the 16-bit range has no
    // defined integer result. Full scale is 32767 on either side.
    for (float x : s)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f)));
    // A failed open leaves the stream in a failed state through the writes above, so this one test
    // reports it as well.
    return static_cast<bool>(out);
}

// A loop of `bars` bars of four beats: bass on every beat, a chord arpeggio in eighths, a lead melody and a
// hat. Every note ends inside the loop, so it repeats without a seam.
Samples music(int bpm, const std::vector<int>& roots, const std::vector<int>& melody, bool lively) {
    const double beat = 60.0 / bpm;
    const int bars = static_cast<int>(roots.size());
    Samples s = make(bars * 4 * beat);
    Noise rng;
    for (int bar = 0; bar < bars; ++bar) {
        const int root = roots[static_cast<size_t>(bar)];
        // Third and fifth above the root. The third is 4 semitones in even bars and 3 in odd ones,
        // by the bar's position and not by its root: 60 in bar 0 gives 60, 64, 67.
        const int chord[3] = {root, root + (bar % 2 ? 3 : 4), root + 7};
        for (int b = 0; b < 4; ++b) {
            const double t = (bar * 4 + b) * beat;
            tone(
                s, t, beat * 0.9, noteHz(root - 12), 0.5f, [](double p) { return triangle(p); }, 0.01,
                beat * 0.6);
            for (int e = 0; e < 2; ++e) {
                // The eight eighths of a bar pick chord notes 0 1 2 0 1 2 0 1, an octave up; the
                // pattern restarts with each bar.
                const int note = chord[(b * 2 + e) % 3] + 12;
                tone(
                    s, t + e * beat / 2, beat * 0.45, noteHz(note), lively ? 0.16f : 0.12f,
                    [](double p) { return square(p, 0.25); }, 0.005, beat * 0.25);
            }
            if (lively) {
                noiseBurst(s, t + beat / 2, 0.05, 0.12f, 0.02, rng);
                // Falls on the second and fourth beats; longer and duller than the hat, which sits
                // between beats.
                if (b % 2 == 1) noiseBurst(s, t, 0.12, 0.25f, 0.05, rng, 0.5f); // snare
            } else {
                noiseBurst(s, t + beat / 2, 0.03, 0.05f, 0.015, rng);
            }
        }
    }
    const double step = beat / 2;
    for (size_t i = 0; i < melody.size(); ++i) {
        if (melody[i] < 0) continue; // a rest
        // The decay is longer than the note, so the lead is still at a little over half its level
        // when tone's end fade closes it.
        tone(
            s, static_cast<double>(i) * step, step * 0.95, noteHz(melody[i]), 0.3f,
            [](double p) { return 0.7f * sine(p) + 0.3f * triangle(2 * p); }, 0.01, step * 1.5);
    }
    normalise(s, 0.7f);
    return s;
}

// `name` becomes both the WAV file name and the key in clips.json. It is put into the JSON
// unescaped, so keep to plain letters, digits and underscores.
struct Clip {
    std::string name;
    std::function<Samples()> make;
};

std::vector<Clip> clips() {
    return {
        {"menu_music",
         [] {
             // Eight roots at 96 beats a minute make 32 beats of 0.625 s, a loop of 20 s; the
             // melody has the matching 64 entries.
             return music(96, {60, 57, 65, 67, 60, 57, 65, 67},
                          {72, -1, 76, 79, 77, -1, 76, 74, 72, -1, 69, 72, 74, -1, -1, -1,
                           72, -1, 76, 79, 81, -1, 79, 77, 76, -1, 74, 76, 72, -1, -1, -1,
                           69, -1, 72, 76, 77, -1, 76, 74, 72, -1, 74, 76, 79, -1, -1, -1,
                           77, 76, 74, 72, 74, -1, 76, -1, 72, -1, -1, -1, -1, -1, -1, -1},
                          false);
         }},
        {"gameplay_music",
         [] {
             return music(140, {57, 53, 55, 52, 57, 53, 55, 52},
                          {69, 72, 76, 72, 69, 72, 76, 79, 77, 76, 72, 69, 72, -1, 67, -1,
                           67, 71, 74, 71, 67, 71, 74, 76, 76, 74, 72, 71, 72, -1, 69, -1,
                           69, 72, 76, 72, 69, 72, 76, 79, 81, 79, 77, 76, 77, -1, 74, -1,
                           74, 76, 77, 76, 74, 72, 71, 68, 69, -1, -1, -1, 64, -1, -1, -1},
                          true);
         }},
        {"button_click",
         [] {
             Samples s = make(0.06);
             Noise rng;
             tone(
                 s, 0, 0.06, 1800, 0.6f, [](double p) { return sine(p); }, 0.001, 0.012);
             noiseBurst(s, 0, 0.02, 0.3f, 0.004, rng);
             normalise(s, 0.8f);
             return s;
         }},
        {"coin_pickup",
         [] {
             Samples s = make(0.25);
             // Two notes back to back: the second starts at 0.07 s, where the first ends, and 0.07
             // + 0.18 fills the 0.25 s clip.
             tone(
                 s, 0, 0.07, noteHz(83), 0.5f, [](double p) { return square(p); }, 0.002, 0.1);
             tone(
                 s, 0.07, 0.18, noteHz(88), 0.5f, [](double p) { return square(p); }, 0.002, 0.08);
             normalise(s, 0.6f);
             return s;
         }},
        {"object_pickup",
         [] {
             Samples s = make(0.5);
             const int notes[] = {72, 76, 79, 84, 88};
             // Notes start 0.08 s apart but last 0.18 s, so neighbours overlap. The last runs from
             // 0.32 to 0.5 s, the end of the buffer.
             for (int i = 0; i < 5; ++i)
                 tone(
                     s, i * 0.08, 0.18, noteHz(notes[i]), 0.4f,
                     [](double p) { return triangle(p) + 0.3f * square(p, 0.125); }, 0.003, 0.08);
             normalise(s, 0.7f);
             return s;
         }},
        {"death",
         [] {
             Samples s = make(0.9);
             Noise rng;
             for (size_t i = 0; i < s.size(); ++i) {
                 const double t = static_cast<double>(i) / kRate;
                 // Used below as hz * t, not summed, so the pitch heard is the slope of that
                 // product and drops faster than hz: at 0.2 s hz is about 206 while the slope is
                 // about 115.
                 const double hz = 320 * std::exp(-t * 2.2);
                 s[i] = static_cast<float>(std::exp(-t * 2.5)) *
                        (0.6f * square(hz * t + 0.02 * std::sin(t * 40)) + 0.25f * rng.next());
             }
             normalise(s, 0.7f);
             return s;
         }},
        {"jump",
         [] {
             Samples s = make(0.3);
             double phase = 0;
             for (size_t i = 0; i < s.size(); ++i) {
                 const double t = static_cast<double>(i) / kRate;
                 // The sweep from 300 to 1200 Hz is summed sample by sample. Multiplying the
                 // current frequency by t instead would end at a pitch of 2100 Hz.
                 phase += (300 + 900 * t / 0.3) / kRate;
                 s[i] = envelope(t, 0.005, 0.12) * (0.7f * sine(phase) + 0.3f * square(phase, 0.3));
             }
             normalise(s, 0.6f);
             return s;
         }},
        {"slide",
         [] {
             Samples s = make(0.35);
             Noise rng;
             float low = 0;
             for (size_t i = 0; i < s.size(); ++i) {
                 const double t = static_cast<double>(i) / kRate;
                 // The share of each new noise sample let through. It grows from 0.05 to 0.55, and
                 // a larger share keeps more of the high frequencies.
                 const float k = static_cast<float>(0.05 + 0.5 * t / 0.35); // the swoosh darkens as it slows
                 low = low + k * (rng.next() - low);
                 // Half a sine period, zero at both ends and 1 in the middle, so the clip needs no
                 // separate fade.
                 s[i] = static_cast<float>(std::sin(kPi * t / 0.35)) * low;
             }
             normalise(s, 0.6f);
             return s;
         }},
        {"water_fall",
         [] {
             Samples s = make(1.0);
             Noise rng;
             noiseBurst(s, 0, 1.0, 0.9f, 0.35, rng, 0.6f);
             // Pitches cycle through 500, 670 and 840 Hz; the last bubble ends at 0.78 s, inside
             // the clip.
             for (int i = 0; i < 6; ++i) // bubbles
                 tone(
                     s, 0.15 + i * 0.11, 0.08, 500 + 170 * (i % 3), 0.25f, [](double p) { return sine(p); },
                     0.002, 0.03);
             normalise(s, 0.7f);
             return s;
         }},
        {"running",
         [] {
             Samples s = make(0.5);
             Noise rng;
             // Two steps a quarter second apart in a half-second clip keep an even pace when it
             // repeats.
             noiseBurst(s, 0, 0.08, 0.8f, 0.02, rng, 0.7f);
             noiseBurst(s, 0.25, 0.08, 0.7f, 0.02, rng, 0.7f);
             normalise(s, 0.5f);
             return s;
         }},
        {"fall_scream",
         [] {
             Samples s = make(1.0);
             double phase = 0;
             for (size_t i = 0; i < s.size(); ++i) {
                 const double t = static_cast<double>(i) / kRate;
                 // Falls from 900 to 400 Hz in one second, with a 6 Hz vibrato of 3 percent either
                 // way.
                 const double hz = (900 - 500 * t) * (1 + 0.03 * std::sin(2 * kPi * 6 * t));
                 phase += hz / kRate;
                 // A vowel-like mix of the first harmonics.
                 const float v = 0.6f * sine(phase) + 0.3f * sine(2 * phase) + 0.2f * sine(3 * phase) +
                                 0.1f * sine(5 * phase);
                 s[i] = envelope(t, 0.05, 0.6) * v;
             }
             normalise(s, 0.6f);
             return s;
         }},
        {"tick",
         [] {
             Samples s = make(0.08);
             // The second partial, at 2.7 times the base or 3240 Hz, is not a harmonic, which
             // gives a struck sound and not a clear note.
             tone(
                 s, 0, 0.08, 1200, 0.7f, [](double p) { return sine(p) + 0.3f * sine(2.7 * p); }, 0.001,
                 0.02);
             normalise(s, 0.7f);
             return s;
         }},
    };
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "assets/sounds";
    std::error_code ec;
    // An existing directory is not an error; with `ec` passed, failures come back here and do not
    // throw.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "gen_sounds: cannot make " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    std::string json = "{\n  \"clips\": {\n";
    const auto list = clips();
    for (size_t i = 0; i < list.size(); ++i) {
        const Samples s = list[i].make();
        const std::string file = list[i].name + ".wav";
        // Stops at the first failure, before clips.json is touched, so an earlier list stays as it
        // was.
        if (!writeWav(dir / file, s)) {
            std::cerr << "gen_sounds: cannot write " << (dir / file) << "\n";
            return 1;
        }
        char seconds[32];
        // Taken from the samples really written, not from the requested length.
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(s.size()) / kRate);
        json += "    \"" + list[i].name + "\": {\"file\": \"" + file + "\", \"seconds\": " + seconds + "}" +
                (i + 1 < list.size() ? ",\n" : "\n");
    }
    json += "  }\n}\n";
    std::ofstream(dir / "clips.json") << json;
    std::cout << "gen_sounds: wrote " << list.size() << " clips and clips.json to " << dir << "\n";
    return 0;
}
