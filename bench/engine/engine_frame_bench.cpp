// The engine thread, end to end with a sink that draws nothing.
//
// 1. Its own work per frame (everything but the sink's render) with a 1,000-cue list, 16
//    running cues holding tracked layers, and one stage-view command a frame (the interface
//    sends one every frame while the 3D view is open). The engine runs with no wait between
//    frames, so one frame's wall time is its work; peer: the sequencer's tick alone on the
//    same list and runs, measured in the same run.
// 2. How late the loop wakes after each frame's due time, p50/p99/max, at 60/1 and
//    60000/1001, beside a bare clock_nanosleep loop on the same deadlines in the same run (and
//    that loop at the engine thread's real-time priority, where the system allows it).
//
//   bench_engine_frame [--seconds S] [--load idle|busy|both] [--part work|wake|both]
#include "app/frame_rate.h"
#include "app/platform/clock.h"
#include "engine/engine.h"
#include "../show/show_builder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::int64_t;

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// 16 cues that run at once (an auto-continue chain near the middle of a 1,000-cue show), each
// with a looping sound tracked until stopped and a video tracked to a later cue.
vh::CueSpecList thousand_cues() {
    vh::CueList l = vh::bench::make_show(1000, 17u);
    vh::bench::chain_running(l, 500, 16, 900);
    for (int i = 500; i < 516; ++i)
        for (vh::FadeAction& f : l.cues[static_cast<std::size_t>(i)].fades)
            f.stop = false;  // their timed fades fire, but stop nothing
    return vh::compile_cue_specs(l, "/show", 3.0, nullptr, 1.0, nullptr, nullptr);
}

vh::cmd::SetStageView stage_view_request() {
    vh::cmd::SetStageView v;
    v.active = true;
    v.width = 1280;
    v.height = 720;
    v.points.resize(20000);
    v.items.resize(200);
    for (auto& item : v.items) item.id = "lu.canvas:0123456789abcdef";
    return v;
}

// Records when each frame passes the sink's service step and its render step.
class TimingSink : public vh::OutputSink {
public:
    vh::Engine* engine = nullptr;
    vh::cmd::SetStageView view = stage_view_request();
    bool post_each_frame = false;
    std::mutex mutex;
    std::vector<Clock> service_at, render_in, render_out;
    std::vector<double> times;
    std::vector<std::uint64_t> frames;
    std::atomic<std::int64_t> origin{0};  // the engine's start on the steady clock, measured

    void service() override {
        const Clock now = vh::steady_now_ns();
        std::lock_guard<std::mutex> lock(mutex);
        service_at.push_back(now);
    }
    void render(const vh::FrameInfo& info, std::vector<vh::OutputStatus>&) override {
        const Clock in = vh::steady_now_ns();
        if (origin.load() == 0) origin = in - static_cast<std::int64_t>(info.time * 1e9);
        if (post_each_frame && engine) engine->post(view);
        const Clock out = vh::steady_now_ns();
        std::lock_guard<std::mutex> lock(mutex);
        render_in.push_back(in);
        render_out.push_back(out);
        times.push_back(info.time);
        frames.push_back(info.frame);
    }
    std::string timing_text() override { return {}; }
};

void busy_threads(std::vector<std::thread>& threads, std::atomic<bool>& stop) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    const int n = CPU_COUNT(&set);
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
}

struct WorkRun {
    std::vector<double> work_us;
    std::size_t running = 0, layers = 0;
};

// Frame k's work: from its service step to the next one's, less its render.
WorkRun measure_work(const vh::CueSpecList& cues, double seconds, bool command_each_frame) {
    TimingSink sink;
    vh::Engine engine(sink);
    sink.engine = &engine;
    vh::cmd::SetCues set;
    set.cues = cues;
    set.new_show = true;
    engine.post(set);
    engine.post(vh::cmd::GoCue{(*cues)[500].id});
    for (int n = 1; n <= 4; ++n) engine.post(vh::cmd::AddOutput{n});
    // A rate no frame can keep up with: the loop never waits, so a frame's wall time is its work.
    engine.start(vh::FrameRate{1'000'000, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t first = 0;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        first = sink.render_in.size() + 1;
        sink.post_each_frame = command_each_frame;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    engine.stop();

    WorkRun run;
    vh::EngineStatus st;
    engine.status(st);
    run.running = st.playback.running.size();
    for (const vh::RunningCue& r : st.playback.running) run.layers += r.layers.size();
    std::lock_guard<std::mutex> lock(sink.mutex);
    const std::size_t n = std::min(sink.service_at.size(), sink.render_in.size());
    for (std::size_t k = first; k + 1 < n; ++k) {
        const double whole = static_cast<double>(sink.service_at[k + 1] - sink.service_at[k]);
        const double render = static_cast<double>(sink.render_out[k] - sink.render_in[k]);
        run.work_us.push_back((whole - render) / 1e3);
    }
    return run;
}

void part_work(double seconds) {
    std::printf("-- engine work per frame: 1,000 cues, 16 running with tracked layers, one command a frame\n");
    const vh::CueSpecList cues = thousand_cues();
    const WorkRun with = measure_work(cues, seconds, true);
    const WorkRun without = measure_work(cues, seconds, false);

    // Peer: the sequencer's tick alone over the same list and runs.
    vh::CueSequencer seq;
    seq.reset(cues);
    seq.go_cue((*cues)[500].id);
    seq.tick(1.0 / 60);
    seq.take_messages();
    seq.take_cue_events();
    std::vector<double> tick_us;
    for (int i = 0; i < 20000; ++i) {
        const Clock t0 = vh::steady_now_ns();
        seq.tick(1e-6);
        tick_us.push_back(static_cast<double>(vh::steady_now_ns() - t0) / 1e3);
    }

    // What freeing a replaced list would have cost inside a frame.
    std::vector<double> free_ms;
    for (int i = 0; i < 5; ++i) {
        vh::CueSpecList doomed = thousand_cues();
        const Clock t0 = vh::steady_now_ns();
        doomed.reset();
        free_ms.push_back(static_cast<double>(vh::steady_now_ns() - t0) / 1e6);
    }

    const double frame_us = 1e6 / 60.0;
    const double tick50 = percentile(tick_us, 0.5);
    std::printf("running cues %zu, tracked layers %zu\n", with.running, with.layers);
    auto row = [&](const char* name, const WorkRun& r) {
        const double p50 = percentile(r.work_us, 0.5), p99 = percentile(r.work_us, 0.99);
        std::printf("  %-44s p50 %7.1f us = %.3f%% of a 60 Hz frame, p99 %7.1f us = %.3f%%, max %9.1f us (%zu frames); "
                    "/ tick %.0f\n",
                    name, p50, 100 * p50 / frame_us, p99, 100 * p99 / frame_us, percentile(r.work_us, 1.0),
                    r.work_us.size(), p50 / tick50);
    };
    row("with a 20,000-point stage view each frame", with);
    row("with no command", without);
    std::printf("  goal: p50 under 2%% of the frame. Peer, the sequencer's tick alone: p50 %.2f us\n", tick50);
    std::printf("freeing a replaced 1,000-cue list (left to the next posting thread): median %.2f ms = %.1f%% of a frame\n",
                percentile(free_ms, 0.5), 100 * percentile(free_ms, 0.5) * 1e3 / frame_us);
}

void nanosleep_until(Clock deadline) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

struct Lateness {
    double p50 = 0, p99 = 0, max = 0;
    std::uint64_t dropped = 0;
    std::size_t n = 0;
};

Lateness summarise(const std::vector<double>& late_us, std::uint64_t dropped) {
    return {percentile(late_us, 0.5), percentile(late_us, 0.99), percentile(late_us, 1.0), dropped, late_us.size()};
}

// A bare loop on the engine's deadlines: the same clock, the same origin.
Lateness bare_loop(vh::FrameRate rate, Clock origin, Clock until, bool realtime, bool* got_realtime) {
    if (realtime) {
        sched_param p{};
        p.sched_priority = 10;
        *got_realtime = ::sched_setscheduler(static_cast<pid_t>(::syscall(SYS_gettid)), SCHED_FIFO, &p) == 0;
    }
    vh::FrameClock clock;
    clock.start(rate, origin);
    std::vector<double> late;
    std::uint64_t dropped = 0;
    while (vh::steady_now_ns() < until) {
        const Clock due = clock.next_due();
        nanosleep_until(due);
        const Clock now = vh::steady_now_ns();
        late.push_back(static_cast<double>(now - due) / 1e3);
        dropped += clock.tick(now).skipped;
    }
    late.erase(late.begin());  // the origin itself
    return summarise(late, dropped);
}

void part_wake(vh::FrameRate rate, double seconds, bool busy) {
    std::vector<std::thread> load;
    std::atomic<bool> stop_load{false};
    if (busy) busy_threads(load, stop_load);

    TimingSink sink;
    vh::Engine engine(sink);
    engine.start(rate);
    while (sink.origin.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock origin = sink.origin.load();
    const Clock until = vh::steady_now_ns() + static_cast<Clock>(seconds * 1e9);
    Lateness bare, bare_rt;
    bool rt = false;
    std::thread a([&] { bare = bare_loop(rate, origin, until, false, nullptr); });
    std::thread b([&] { bare_rt = bare_loop(rate, origin, until, true, &rt); });
    a.join();
    b.join();
    engine.stop();
    stop_load = true;
    for (std::thread& t : load) t.join();

    // The engine's lateness against the deadline it waited for: the frame after the last one.
    std::vector<double> late;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        const double period = static_cast<double>(rate.den) / static_cast<double>(rate.num);
        for (std::size_t k = 1; k < sink.frames.size(); ++k) {
            const double due = static_cast<double>(sink.frames[k - 1] + 1) * period;
            late.push_back((sink.times[k] - due) * 1e6);
        }
    }
    vh::EngineStatus st;
    engine.status(st);
    const Lateness eng = summarise(late, st.dropped_frames);
    std::printf("%s, %s:\n", vh::frame_rate_text(rate).c_str(), busy ? "every core busy" : "no added load");
    auto row = [](const char* name, const Lateness& l) {
        std::printf("  %-34s p50 %9.1f us  p99 %9.1f us  max %9.1f us  dropped %4llu of %zu\n", name, l.p50, l.p99,
                    l.max, static_cast<unsigned long long>(l.dropped), l.n);
    };
    row("engine loop", eng);
    row("bare clock_nanosleep", bare);
    row(rt ? "bare clock_nanosleep, SCHED_FIFO 10" : "bare clock_nanosleep (no RT allowed)", bare_rt);
    std::printf("  engine / bare: p50 %.2f, p99 %.2f (goal p99 <= 1);  engine / bare at RT: p50 %.2f, p99 %.2f\n",
                eng.p50 / bare.p50, eng.p99 / bare.p99, eng.p50 / bare_rt.p50, eng.p99 / bare_rt.p99);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::string load = "both", part = "both";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--load")) load = argv[i + 1];
        if (!std::strcmp(argv[i], "--part")) part = argv[i + 1];
    }
    std::printf("load average at start: ");
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, f)) std::printf("%s", text);
        std::fclose(f);
    }
    if (part != "wake") part_work(std::min(seconds, 3.0));
    if (part != "work") {
        std::printf("-- wake-up lateness, %.0f s per rate\n", seconds);
        for (const vh::FrameRate rate : {vh::FrameRate{60, 1}, vh::FrameRate{60000, 1001}}) {
            if (load != "busy") part_wake(rate, seconds, false);
            if (load != "idle") part_wake(rate, seconds, true);
        }
    }
    return 0;
}
