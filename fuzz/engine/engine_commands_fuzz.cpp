// Input: a show file's text, a zero byte, then commands: each four bytes one engine command
// (which, and three bytes choosing its cue, layer, output and values, the values from a table
// that holds numbers no show or message should carry: not numbers, infinities, the limits).
// The real engine thread plays them, one frame at a time, on the show compiled from the text;
// afterwards it must still run, take commands and publish a sound status.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "show/show_file.h"

namespace vh_fuzz_engine_commands {

namespace {

// Holds each frame at its start until the driver lets it run.
class HeldSink : public vh::OutputSink {
public:
    // Runs on the engine's thread. Each call takes the next number, wakes a waiting driver, then
    // blocks until that number is allowed. With entered_ 1 and allowed_ 0 the first frame waits;
    // step() raises allowed_ to 1 and it goes on.
    void service() override {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t mine = ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_ || allowed_ >= mine; });
    }
    void render(const vh::FrameInfo& info, std::vector<vh::OutputStatus>& statuses) override {
        // What the renderer relies on: its lists are there and whole.
        if (!info.layers || !info.kept_keys || !info.screens || !info.feeds || !info.stage_view) std::abort();
        // Output numbers must rise strictly, which rules out duplicates as well as disorder.
        for (std::size_t i = 1; i < statuses.size(); ++i)
            if (statuses[i - 1].number >= statuses[i].number) std::abort();
    }
    std::string timing_text() override { return {}; }

    // Frames that have already entered stay allowed and the next one stops. Called before the
    // engine starts, both counts are 0, so even the first frame is held.
    void hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        allowed_ = entered_;
    }
    // Returns once a frame stands blocked in service(), so the driver knows where the engine's
    // thread is.
    void wait_held() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_ > allowed_; });
    }
    // Lets one frame through and returns when the next has entered, so the released frame is
    // finished by then. It needs a frame already held; if the engine's thread ended, this wait
    // would not return.
    void step() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++allowed_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return entered_ > allowed_; });
    }
    // Opens the gate for good: the wait in service() passes whatever the counts are, until hold()
    // is called again.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    // Guards the flag and both counts, which the driver and the engine's thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    // entered_ counts calls of service(); allowed_ is the highest number that may pass. While
    // held, a waiting frame is the one numbered allowed_ + 1.
    std::uint64_t entered_ = 0, allowed_ = 0;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Both tables must keep 16 entries, since a byte's low four bits index them: byte 26 gives index
// 10, not a number.
const double reals[16] = {0, 1, -1, 0.5, 3, 1e-9, 1e308, -1e308, inf, -inf, nan, 60, 0.001, 5, 1e9, -0.0};
const std::int64_t wholes[16] = {0,
                                 1,
                                 -1,
                                 2,
                                 24,
                                 25,
                                 50,
                                 60,
                                 1000,
                                 1001,
                                 60000,
                                 100,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()};

double real(std::uint8_t b) { return reals[b & 15]; }
std::int64_t whole(std::uint8_t b) { return wholes[b & 15]; }
std::int32_t small(std::uint8_t b) { return static_cast<std::int32_t>(b % 6) - 1; }  // outputs -1..4

// The ids and keys come from the full list, while edited lacks the first cue, so a command can
// name a cue that the list in play no longer has.
struct Show {
    vh::CueSpecList full, edited;
    std::vector<std::string> ids, keys;
};

std::string cue_id(const Show& s, std::uint8_t b) {
    // Must come first: 255 % 8 is 7, so the next line would otherwise take this byte and the very
    // long id would never be tried.
    if (b == 255) return std::string(3000, 'x');
    // The empty test also keeps the modulo below from dividing by zero.
    if (s.ids.empty() || b % 8 == 7) return b % 2 ? std::string() : "not-a-cue";
    return s.ids[b % s.ids.size()];
}
std::string layer_key(const Show& s, std::uint8_t b) {
    // One byte value in five names no layer of the show: 4 gives the unknown name, 9 the empty
    // one. A show without layers always ends here, before the modulo by its size.
    if (s.keys.empty() || b % 5 == 4) return b % 2 ? std::string() : "no-layer";
    return s.keys[b % s.keys.size()];
}

// Turns one group of four bytes into a command without checking any value, so the engine meets
// them raw. The driver keeps k from 250 up for running frames, so only 0 to 249 arrive here.
vh::EngineCommand decode(const Show& s, std::uint8_t k, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    using namespace vh::cmd;
    switch (k % 27) {
        case 0: return SetFrameRate{{whole(a), whole(b)}};
        case 1: return BlackoutAll{(a & 1) != 0};
        case 2: return AddOutput{small(a)};
        case 3: return RemoveOutput{small(a)};
        case 4: return SetTestPattern{small(a), b};
        case 5: return SetTestColour{small(a), static_cast<float>(real(b)), static_cast<float>(real(c)), 0.5f};
        // Narrowing to 32 bits keeps the low bits, so the largest 64-bit entry arrives as -1 and
        // the smallest as 0.
        case 6: return SetGridSquares{small(a), static_cast<std::int32_t>(whole(b))};
        case 7: return BlackoutOutput{small(a), (b & 1) != 0};
        case 8: return IdentifyOutput{small(a), real(b)};
        case 9: {
            SetCues set;
            // An a of 4 sends no list at all, 1 the edited one and 2 the full one. Switching
            // between them takes a cue away or brings it back while it may be playing.
            set.cues = a % 5 == 4 ? nullptr : a % 2 ? s.edited : s.full;
            set.new_show = (b & 1) != 0;
            set.jump_tracking = (b & 2) != 0;
            set.pause_keeps_fading = (b & 4) != 0;
            set.go_ends_previous = (b & 8) != 0;
            return set;
        }
        case 10: return Go{};
        case 11: return GoCue{cue_id(s, a)};
        case 12: return StandBy{cue_id(s, a)};
        case 13: return Back{(a & 1) != 0};
        case 14: return StopAll{};
        case 15: return StopCue{cue_id(s, a)};
        case 16: return PauseAll{};
        case 17: return Resume{};
        case 18: return Panic{};
        case 19: return FadeOutAll{};
        case 20: return SetShowMode{small(a), (b & 1) != 0};
        case 21: return Devamp{cue_id(s, a), b & 1 ? "fuzz" : "", layer_key(s, c)};
        case 22: return Preview{(a & 1) != 0, cue_id(s, b), real(c), {{cue_id(s, c), real(a), {layer_key(s, b)}}}, {}};
        case 23: {
            SetStage stage;
            // Zero, one or two screens, so the feed below may come with a stage that has none.
            stage.screens.resize(a % 3);
            for (auto& screen : stage.screens) screen.pixels_across = static_cast<std::int32_t>(whole(b));
            stage.feeds.push_back(vh::RenderFeed{small(c), "s", 0, 0, -1, -1, 0, 0, 0, 0});
            return stage;
        }
        case 24: {
            SetStageView view;
            view.active = (a & 1) != 0;
            view.width = static_cast<std::int32_t>(whole(b));
            view.height = static_cast<std::int32_t>(whole(c));
            view.options.glow = static_cast<float>(real(a));
            return view;
        }
        case 25: return SetMaster{static_cast<float>(real(a)), b & 1 ? "OSC" : ""};
        default: {
            SetTestHolds holds;
            holds.holds.push_back(vh::lu::TestHold{static_cast<std::int32_t>(whole(a)),
                                                   static_cast<std::int32_t>(whole(b)), (c & 1) != 0, {{1, 255}}, "", ""});
            return holds;
        }
    }
}

void check(const vh::EngineStatus& st) {
    if (!st.running) std::abort();
    // Written as a negated range because every comparison with not-a-number is false: a plain test
    // for below 0 or above 1 would let it through.
    if (!(st.master >= 0.0f && st.master <= 1.0f)) std::abort();
    if (st.frame_rate.num <= 0 || st.frame_rate.den <= 0) std::abort();
    if (!(st.fade_out_all_left >= 0)) std::abort();
    // Holds whatever SetGridSquares asked for, negative and huge counts included.
    for (const vh::OutputStatus& o : st.outputs)
        if (o.grid_divisions < 2 || o.grid_divisions > 64) std::abort();
}

}  // namespace

VH_FUZZ_TARGET(engine_commands)(const uint8_t* data, size_t size) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!zero) return 0;
    const std::size_t text_size = static_cast<std::size_t>(zero - data);
    vh::OpenShowResult read = vh::show_from_json_text(std::string(reinterpret_cast<const char*>(data), text_size));
    if (!read.ok) return 0;
    const vh::CueList& list = read.show.main_list();
    Show show;
    show.full = vh::compile_cue_specs(list, "/show", read.show.fade_out_all, nullptr, read.show.crossfade, nullptr,
                                      &read.show.lucimesh);
    vh::CueList fewer = list;
    // An empty list has no first cue to erase, so both compiled lists are then empty.
    if (!fewer.cues.empty()) fewer.cues.erase(fewer.cues.begin());
    show.edited = vh::compile_cue_specs(fewer, "/show", read.show.fade_out_all, nullptr, read.show.crossfade,
                                        nullptr, &read.show.lucimesh);
    // Sound and video keys go into one list, so a command may pair a cue with a layer of another
    // cue.
    for (const vh::CueSpec& c : *show.full) {
        show.ids.push_back(c.id);
        for (const vh::SoundSpec& s : c.sounds) show.keys.push_back(s.key);
        for (const vh::VideoSpec& v : c.videos) show.keys.push_back(v.key);
    }

    // Declared before the engine, so it is destroyed after it and outlives the engine's use of it.
    HeldSink sink;
    vh::Engine engine(sink);
    sink.hold();
    // No wait between frames: the driver decides when each one runs.
    engine.start(vh::FrameRate{1'000'000, 1});
    // From here on commands are posted only while a frame is held, which fixes the frames they
    // fall between.
    sink.wait_held();
    vh::cmd::SetCues set;
    set.cues = show.full;
    set.new_show = true;
    engine.post(set);
    sink.step();

    const uint8_t* ops = zero + 1;
    const std::size_t n = size - text_size - 1;
    vh::EngineStatus st;
    int since_frame = 0;
    // Stops after 300 groups to bound the run; one to three bytes left at the end are ignored.
    for (std::size_t i = 0; i + 4 <= n && i < 4 * 300; i += 4) {
        const std::uint8_t k = ops[i];
        // These values run a frame and check the status instead of posting; the group's other
        // three bytes go unused.
        if (k >= 250) {
            // Lets real time pass, so that the next frame does not follow at once.
            if (k == 255) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sink.step();
            engine.status(st);
            check(st);
            since_frame = 0;
            continue;
        }
        engine.post(decode(show, k, ops[i + 1], ops[i + 2], ops[i + 3]));
        // A show's rate would make each held frame wait its period: back to the fastest one.
        if (k % 27 == 0) engine.post(vh::cmd::SetFrameRate{{1000, 1}});
        // At most six script commands pile up before a frame runs, even if the script never asks
        // for one.
        if (++since_frame == 6) {
            sink.step();
            since_frame = 0;
        }
    }
    // The script's outputs run from -1 to 4, so none of its commands can have added or removed 77;
    // finding it shows that commands still get through.
    engine.post(vh::cmd::AddOutput{77});
    sink.step();
    engine.status(st);
    check(st);
    bool added = false;
    for (const vh::OutputStatus& o : st.outputs) added = added || o.number == 77;
    if (!added) std::abort();
    // Must precede stop(): the engine's thread is held in service() and could not end from there.
    sink.release();
    engine.stop();
    engine.status(st);
    if (st.running) std::abort();
    return 0;
}

}  // namespace vh_fuzz_engine_commands
