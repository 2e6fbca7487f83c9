// The sound layers.
//
// 1. GO-to-audible latency: from posting GO to the first non-silent sample in the recording of
//    SDL's "disk" driver, for a cue whose sound was opened ahead (it stands by) and for one
//    opened cold (a GO on a cue nothing stood by for). Peer, in the same run: one engine frame
//    plus one audio buffer, the floor for a GO that needs no file opened.
// 2. The tick's cost with 64 voices over four running cues, every sound with level keys and a
//    later running cue's keys on it, as a share of a 60 Hz frame (goal: under 1 %). Peer in the
//    same run: the sequencer's tick on the same cues.
//
//   bench_sound_layers [--reps N] [--frames N]
#include "app/frame_rate.h"
#include "app/platform/clock.h"
#include "bench/bench_peers.h"
#include "bench/bench_util.h"
#include "engine/engine.h"
#include "show/show.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_tone(const std::string& path, double seconds, double freq) {
    const std::uint32_t rate = 48000;
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(data));
}

// prefix + number (built without operator+ on a temporary, which GCC 12 warns about wrongly).
std::string named(const char* prefix, int k, const char* suffix = "") {
    std::string s(prefix);
    s += std::to_string(k);
    s += suffix;
    return s;
}

using vh::bench::median;

vh::Sound tone_sound(const std::string& id, const std::string& path, double seconds) {
    vh::Sound s;
    s.id = id;
    s.file = path;
    s.file_length = seconds;
    return s;
}

vh::Cue plain_cue(const std::string& id) {
    vh::Cue c;
    c.id = id;
    c.number = id.substr(1);
    return c;
}

// Frames of the disk recording so far (stereo float).
std::size_t recorded_frames(const std::string& raw) {
    struct stat st {};
    if (::stat(raw.c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.st_size) / 8;
}

// The first frame at or after `from` whose sample is not silent; SIZE_MAX when none yet.
std::size_t first_sound(const std::string& raw, std::size_t from) {
    std::ifstream f(raw, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(from * 8));
    std::vector<float> block(4096 * 2);
    std::size_t at = from;
    while (f) {
        f.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
        const std::size_t got = static_cast<std::size_t>(f.gcount()) / 8;
        for (std::size_t i = 0; i < got; ++i)
            if (std::fabs(block[i * 2]) > 1e-4f || std::fabs(block[i * 2 + 1]) > 1e-4f) return at + i;
        at += got;
    }
    return SIZE_MAX;
}

struct Latency {
    std::vector<double> warm, cold;
};

Latency go_latency(int reps, const fs::path& dir) {
    const std::string raw = (dir / "mix.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_AUDIO_CHANNELS", "2", 1);

    // Cues in pairs: an even cue stands by and is GO'd warm; an odd one far down the list
    // (no preload reaches it) is GO'd cold. Each has a file of its own.
    vh::CueList list;
    const int pairs = reps;
    for (int k = 0; k < 2 * pairs + 8; ++k) {
        vh::Cue c = plain_cue(named("c", k));
        const std::string file = (dir / named("t", k, ".wav")).string();
        write_tone(file, 2.0, 440);
        c.sounds = {tone_sound(named("s", k), file, 2.0)};
        list.cues.push_back(std::move(c));
    }
    vh::AudioEngine audio(vh::AudioSettings{true, "", 10.0, 1.0});
    audio.start();
    for (int i = 0; i < 500; ++i) {
        vh::AudioStatus st;
        audio.status(st);
        if (st.device_running) break;
        std::this_thread::sleep_for(10ms);
    }
    vh::bench::NullSink sink;
    vh::Engine engine(sink);
    engine.attach_audio(&audio);
    engine.start({60, 1});
    vh::cmd::SetCues set;
    set.cues = vh::compile_cue_specs(list, dir, 3.0, nullptr, 0.0, nullptr, nullptr);
    set.new_show = true;
    engine.post(std::move(set));
    std::this_thread::sleep_for(300ms);

    Latency out;
    auto measure = [&](vh::EngineCommand go) -> double {
        const std::size_t from = recorded_frames(raw);
        engine.post(std::move(go));
        const auto posted = std::chrono::steady_clock::now();
        std::size_t heard = SIZE_MAX;
        while (heard == SIZE_MAX && std::chrono::steady_clock::now() - posted < 3s) {
            std::this_thread::sleep_for(20ms);
            heard = first_sound(raw, from);
        }
        engine.post(vh::cmd::StopAll{});
        std::this_thread::sleep_for(300ms);  // the stop fade, then silence again
        return heard == SIZE_MAX ? -1.0 : static_cast<double>(heard - from) / 48.0;
    };
    for (int k = 0; k < pairs; ++k) {
        const std::string warm = named("c", 2 * k);
        engine.post(vh::cmd::StandBy{warm});
        std::this_thread::sleep_for(400ms);  // its sound opens ahead
        const double w = measure(vh::cmd::Go{});
        // A jump far down the list, beyond every preload: its file is opened only when its GO
        // comes. The file is in the page cache (the bench wrote it), so this is the open and
        // the first decode without the drive; a real drive adds its access time.
        const std::string cold = named("c", 2 * pairs + 7 - k % 2);
        const double c = measure(vh::cmd::GoCue{cold});
        if (w >= 0) out.warm.push_back(w);
        if (c >= 0) out.cold.push_back(c);
    }
    engine.stop();
    audio.stop();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_AUDIO_CHANNELS");
    return out;
}

// Four running cues with 16 sounds each (level keys, held until stopped), then a fifth whose
// keys move all 64 of them.
void tick_cost(int frames, const fs::path& dir) {
    const std::string file = (dir / "bed.wav").string();
    write_tone(file, 2.0, 220);
    vh::CueList list;
    for (int k = 0; k < 4; ++k) {
        vh::Cue c = plain_cue(named("c", k));
        c.follow = k < 3 ? vh::follow_auto_continue : vh::follow_none;
        for (int s = 0; s < 16; ++s) {
            vh::Sound snd = tone_sound(named("s", k * 100 + s), file, 2.0);
            snd.loop = true;
            snd.end.kind = vh::end_until_stopped;
            snd.keys = {{0.5, vh::curve_ease, -6.0}, {30.0, vh::curve_linear, -3.0}};
            c.sounds.push_back(snd);
        }
        list.cues.push_back(std::move(c));
    }
    vh::Cue keys = plain_cue("c4");
    keys.duration = 3600;
    keys.length_follows_files = false;
    for (const vh::Cue& c : list.cues)
        for (const vh::Sound& s : c.sounds) {
            vh::LayerKeys k;
            k.layer = s.id;
            k.level_keys = {{20.0, vh::curve_ease, -20.0}};
            keys.layer_keys.push_back(k);
        }
    list.cues.push_back(std::move(keys));
    list.cues.push_back(plain_cue("c5"));
    const vh::CueSpecList specs = vh::compile_cue_specs(list, dir, 3.0, nullptr, 0.0, nullptr, nullptr);

    vh::AudioEngine audio(vh::AudioSettings{false, "", 10.0, 0.2});
    audio.start();
    vh::CueSequencer seq;
    seq.reset(specs);
    vh::SoundLayers layers;
    layers.audio = &audio;
    layers.set_cues(specs);
    const double dt = 1.0 / 60;
    double now = 0;
    seq.go();
    for (int i = 0; i < 30; ++i) {
        seq.tick(dt);
        now += dt;
        layers.tick(seq.status(), now);
        std::this_thread::sleep_for(2ms);  // the service opens the voices
    }
    seq.go();  // c4's keys on all 64
    for (int i = 0; i < 30; ++i) {
        seq.tick(dt);
        now += dt;
        layers.tick(seq.status(), now);
        std::this_thread::sleep_for(2ms);
    }
    std::size_t voices = layers.voices().size(), tracks = 0;
    for (const auto& v : layers.voices()) tracks += v.tracks.size();

    std::vector<vh::VoiceStatus> statuses;
    std::int64_t sound_ns = 0, seq_ns = 0;
    for (int i = 0; i < frames; ++i) {
        const std::int64_t a = vh::steady_now_ns();
        seq.tick(dt);
        const std::int64_t b = vh::steady_now_ns();
        now += dt;
        layers.tick(seq.status(), now);
        layers.statuses(statuses);
        (void)layers.take_messages();
        const std::int64_t c = vh::steady_now_ns();
        seq_ns += b - a;
        sound_ns += c - b;
    }
    layers.stop_all();
    audio.stop();
    const double per_tick = static_cast<double>(sound_ns) / frames / 1000.0;
    const double per_seq = static_cast<double>(seq_ns) / frames / 1000.0;
    std::printf("tick cost: %zu voices, %zu tracks, %zu running cues\n", voices, tracks,
                seq.status().running.size());
    std::printf("  sound layers tick + statuses: %.2f us  = %.3f %% of a 60 Hz frame (goal < 1 %%)\n", per_tick,
                per_tick / (1e6 / 60) * 100);
    std::printf("  peer, the sequencer's tick:   %.2f us  (sound / sequencer = %.2f)\n", per_seq,
                per_tick / std::max(per_seq, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 8, frames = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(100, std::atoi(argv[i + 1]));
    }
    char tmpl[] = "/tmp/vh-sound-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = made;

    tick_cost(frames, dir);

    const Latency l = go_latency(reps, dir);
    const double floor_ms = 1000.0 / 60 + 10.0;  // one engine frame plus one 10 ms buffer
    std::printf("GO to audible (%d GOs each; median, the disk driver's file as the ear):\n", reps);
    std::printf("  floor, one frame + one buffer: %.1f ms\n", floor_ms);
    std::printf("  preloaded (stands by):         %.1f ms  = %.2f x the floor\n", median(l.warm),
                median(l.warm) / floor_ms);
    std::printf("  cold (opened at GO):           %.1f ms  = %.2f x the floor\n", median(l.cold),
                median(l.cold) / floor_ms);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
