/*
 * Runs the show on a thread of its own: each frame advances the sequencer by real time, applies
 * posted commands in order, lets the sound, video and Tavik parts follow the sequencer's status,
 * fires timed devamps and fades, renders through the sink and publishes a status copy. Other
 * threads reach it through post, which queues under command_mutex_, and status, which copies under
 * status_mutex_. Replaced cue lists travel from retiring_ to retired_ and are freed by the next
 * thread that posts. Stops that follow a fade wait in pending lists and are tied to one run by its
 * serial. The order of steps within a frame matters, because later steps read what earlier ones
 * wrote.
 */
#include "engine/engine.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <type_traits>
#include <utility>

#include "app/log.h"
#include "app/platform/clock.h"
#include "app/service_errors.h"

namespace vh {

namespace {

// Five seconds in nanoseconds. The dropped-frames line spells out "last 5 s", so the two change
// together.
constexpr std::int64_t report_window_ns = 5'000'000'000;

// Go, GoCue and Back: the commands that start cues (counted on both sides of the queue).
bool starts_cues(const EngineCommand& command) {
    // post and the frame loop both count with this one test, so the posted and taken totals can be
    // compared. A new command that starts cues has to be added here.
    return std::holds_alternative<cmd::Go>(command) || std::holds_alternative<cmd::GoCue>(command) ||
           std::holds_alternative<cmd::Back>(command);
}

// Real-time scheduling keeps the frame wait's wake-up on time on a busy machine; a plain sleep
// and yield lose the core to whatever else runs. The threads the engine thread starts (the
// renderer's worker, video readers) must not inherit it, hence the reset-on-fork flag set
// straight on this thread. Where the system does not allow it, the thread keeps its normal
// priority and nothing is said.
void raise_engine_priority() {
    // Clamped into the range the system reports for SCHED_FIFO, so the request stays valid where
    // that range is narrower.
    constexpr int wanted = 10;  // below the sound system's threads
    sched_param param{};
    param.sched_priority = std::clamp(wanted, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    // The kernel's thread id, not the process id, so the policy lands on the calling thread.
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) return;
    // Static, so a process logs this once even when the engine is stopped and started again.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        Log::get().info("Engine", "The engine thread runs at real-time priority (SCHED_FIFO " +
                                      std::to_string(param.sched_priority) + "); the threads it starts do not.");
}

std::string plural_s(long long n) { return n == 1 ? "" : "s"; }

// The part of a path after its last '/' or '\'.
std::string file_name_of(const std::string& path) {
    // With no separator the whole text is the name; "clips\a.mov" and "clips/a.mov" both give
    // "a.mov".
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Room made up front lets the hand-over of old cue lists on the engine thread normally go without
// an allocation.
Engine::Engine(OutputSink& sink) : sink_(sink) {
    retiring_.reserve(8);
    retired_.reserve(8);
}

// The thread uses the members, so it has to be joined before they are destroyed.
Engine::~Engine() { stop(); }

// Keeps the engine's pointer and the sound part's the same. With null, frames skip the sound tick
// and the audio status, and fades and Back count no sounds.
void Engine::attach_audio(AudioEngine* audio) {
    audio_ = audio;
    sound_.audio = audio;
}

void Engine::start(FrameRate rate) {
    // A second start is ignored, its rate included, until stop has joined the first thread.
    if (thread_.joinable()) return;
    // Cleared before the thread exists; a flag left over from the last stop would end the new loop
    // at once.
    stop_requested_.store(false);
    thread_ = std::thread([this, rate] { run(rate); });
}

void Engine::stop() {
    // Raised before the joinable test, and read by both the loop and its frame wait.
    stop_requested_.store(true);
    if (!thread_.joinable()) return;
    // A thread that joins itself would wait for ever, so a stop called from the engine thread
    // throws instead.
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    // Returns after the loop has silenced the parts and published its last status. After this
    // start can run again.
    thread_.join();
    thread_ = std::thread();
}

void Engine::post(EngineCommand command) {
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is released first and freeing a large list does not hold up the engine thread.
    std::vector<CueSpecList> released;  // freed after the lock, on the posting thread
    // Counted before the command can be seen in the queue, so the engine cannot report a start as
    // taken that is not yet counted as posted.
    if (starts_cues(command)) starts_posted_.fetch_add(1);
    std::lock_guard<std::mutex> lock(command_mutex_);
    pending_.push_back(std::move(command));
    if (!retired_.empty()) {
        released.reserve(retired_.size());
        // The lists are moved out one by one rather than swapped: clear then leaves retired_ its
        // storage, which the engine thread fills again while it holds this lock.
        for (CueSpecList& list : retired_) released.push_back(std::move(list));
        retired_.clear();
    }
}

// Copies into the caller's object, so a caller that keeps one object from call to call can reuse
// its storage. The copy is the last published frame, not the one in progress.
void Engine::status(EngineStatus& out) const {
    std::lock_guard<std::mutex> lock(status_mutex_);
    out = published_;
}

EngineStatus Engine::status() const {
    EngineStatus copy;
    status(copy);
    return copy;
}

// ---- the frame loop -------------------------------------------------------------------------

void Engine::run(FrameRate rate) {
    TimerPeriodGuard timer_period;
    FrameClock clock;
    // The zero point of time_: every pending stop and identify deadline is in seconds from here.
    start_ns_ = steady_now_ns();
    clock.start(rate, start_ns_);
    // A restart begins with a fresh status, outputs included. starts_taken_ lives outside it and
    // is written back in each frame.
    status_ = EngineStatus{};
    status_.running = true;
    status_.frame_rate = rate;
    // A restarted loop's first frame also advances nothing: the time between runs never passed
    // for the show.
    last_time_ = -1.0;
    thread_running_.store(true);
    Log::get().info("Engine", "Engine thread started; frame clock " + frame_rate_text(rate) + ".");
    raise_engine_priority();

    ReportWindow window;
    window.start = steady_now_ns();
    ServiceErrors errors("Engine", "engine's frame loop");

    while (!stop_requested_.load()) {
        // The stop flag also ends the wait, so stop returns promptly whatever the frame rate.
        if (!wait_until(clock.next_due(), stop_requested_) || stop_requested_.load()) break;
        // Taken after the wait, so it includes any late wake-up; the whole frame works with this
        // one moment.
        const std::int64_t frame_start = steady_now_ns();
        // An error costs at most the rest of this frame; the loop and the show go on.
        try {
            frame(clock, frame_start, window);
        } catch (...) {
            // applying_ holds the command's index while apply runs and -1 otherwise, which tells a
            // failed command from a failure anywhere else in the frame.
            if (applying_ >= 0) {
                // Only the command that failed is lost; the rest of its frame's commands come
                // first in the next frame.
                const std::string name(engine_command_name(static_cast<std::size_t>(applying_)));
                // Reset here because the throw skipped the reset in frame; otherwise a later
                // unrelated error would be blamed on this command.
                applying_ = -1;
                errors.report("the " + name + " command was dropped (" + exception_text(std::current_exception()) + ")");
            } else {
                errors.report_unknown();
            }
            // An error before frame reached its own tick would leave the clock on this frame, so
            // it is moved on here.
            clock.tick(steady_now_ns());
        }
    }

    sound_.stop_all();
    video_.clear();
    status_.running = false;
    {
        // A blocking lock, unlike the one in frame: no later frame would make up for a missed
        // publication, and readers would go on seeing running as true.
        std::lock_guard<std::mutex> lock(status_mutex_);
        published_ = status_;
    }
    thread_running_.store(false);
    Log::get().info("Engine", "Engine thread stopped at frame " + std::to_string(status_.frame) + ".");
}

void Engine::frame(FrameClock& clock, std::int64_t frame_start, ReportWindow& window) {
    time_ = static_cast<double>(frame_start - start_ns_) / 1e9;
    sink_.service();

    // The cues advance by the time that really passed, also after a late or dropped frame.
    const double dt = last_time_ < 0 ? 0.0 : time_ - last_time_;
    // Stored before anything that can throw further down, so time already given to the sequencer
    // is not counted again. With frames at 0.040 s and 0.120 s the second dt is 0.080.
    last_time_ = time_;
    sequencer_.tick(dt);

    // Stops that are due come before the new commands, so a GO taken in this frame finds those
    // cues already stopped.
    run_pending_stops();

    take_commands();
    while (next_command_ < taken_.size()) {
        // The index moves on before the command is applied: a command that throws is passed over
        // and not tried again in the next frame.
        EngineCommand& command = taken_[next_command_++];
        if (starts_cues(command)) status_.starts_taken = ++starts_taken_;  // also when applying it fails
        applying_ = static_cast<int>(command.index());
        apply(command, clock);
        applying_ = -1;
    }
    status_.starts_taken = starts_taken_;  // a status made anew at a restart counts on

    log_sequencer_messages();
    // Appended: the events of a frame abandoned by an error before its timed actions still reach
    // them, so a fade or devamp due then is not lost.
    if (events_.empty()) {
        events_ = sequencer_.take_cue_events();
    } else {
        for (CueEvent& e : sequencer_.take_cue_events()) events_.push_back(std::move(e));
    }

    // The parts below tick with this copy, so they see the stops and commands of this same frame.
    status_.playback = sequencer_.status();
    status_.fade_out_all_left = 0;
    // The longest wait counts: at time 10.0, stops at 12.0 and 14.5 leave 4.5 s. Without such
    // stops it stays 0.
    for (const PendingCueStop& stop : fade_out_stops_)
        status_.fade_out_all_left = std::max(status_.fade_out_all_left, stop.at - time_);

    if (audio_) {
        // Sound goes before video because the video tick is given the sound layer states filled in
        // here.
        sound_.tick(status_.playback, time_);
        log_part_messages(sound_.take_messages(), "Audio");
        sound_.statuses(status_.sound_layers);
        audio_->status(status_.audio);
    }

    // The video part gets a pointer to this member, which is refreshed from the shared directory
    // once a frame.
    TrackerDirectory::instance().copy_if_changed(known_trackers_);
    video_.known_trackers = &known_trackers_;
    video_.now_ns = frame_start;
    video_.screens = &screens_;

    video_.tick(status_.playback, time_, audio_ ? &status_.sound_layers : nullptr);
    log_part_messages(video_.take_messages(), "Video");
    video_.statuses(status_.video_layers);
    status_.preview_active = video_.preview_on();
    status_.preview_drawn = video_.preview_drawn();

    tavik_.tick(status_.playback, time_);
    log_part_messages(tavik_.take_messages(), "Tavik cues");
    if (after_parts_for_tests) after_parts_for_tests();

    // Timed actions run after the parts have ticked, so a fade or devamp finds layers that started
    // in this frame.
    if (cues_) {
        fire_timed_actions(action_keys_, *cues_, sequencer_.status(), events_, due_devamps_, due_fades_);
        // Cleared before the actions run: if one of them throws, the next frame does not handle
        // the same events again.
        events_.clear();
        for (const TimedDevamp& d : due_devamps_) devamp(d.cue, d.layer, d.source);
        for (const TimedFade& f : due_fades_) fade_cue(f);
    }

    // Comes after both posted and timed devamps, so a cue freed in this frame can get its end in
    // this frame.
    end_devamped();

    // Ticked with the moment the frame began, so the work done above does not count as lateness.
    const FrameTick tick = clock.tick(frame_start);
    status_.frame = static_cast<std::uint64_t>(tick.frame);
    status_.dropped_frames += tick.skipped;
    status_.lateness = tick.late_by;
    if (tick.late) status_.late_wakeups += 1;
    window.dropped += tick.skipped;
    window.worst_lateness = std::max(window.worst_lateness, tick.late_by);

    for (OutputStatus& output : status_.outputs) {
        const auto it = identify_until_.find(output.number);
        // The marker goes out by comparison with the time; an expired entry may stay in the map.
        output.identify = it != identify_until_.end() && it->second > time_;
    }

    const std::int64_t render_start = steady_now_ns();
    // The pointers below lead to the engine's own members, which later frames rewrite, so they
    // describe this one render call.
    FrameInfo info;
    info.frame = status_.frame;
    info.rate = status_.frame_rate;
    info.blackout_all = status_.blackout_all;
    info.panic = status_.panic;
    info.master = status_.master;
    info.time = time_;
    info.layers = &video_.frame_list();
    info.kept_keys = &video_.kept_keys();
    info.screens = &screens_;
    // Raised with each SetStage, so the sink can tell a changed stage without comparing the lists.
    info.screens_revision = screens_revision_;
    info.feeds = &feeds_;
    info.stage_view = &stage_view_;
    sink_.render(info, status_.outputs);

    const std::int64_t frame_end = steady_now_ns();
    status_.render_time = static_cast<double>(frame_end - render_start) / 1e6;
    window.longest_frame = std::max(window.longest_frame, static_cast<double>(frame_end - frame_start) / 1e6);

    if (frame_start - window.start >= report_window_ns) {
        // Asked every 5 s, dropped frames or not: it also starts the sink's next period.
        const std::string timing = sink_.timing_text();
        if (window.dropped != 0) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "Dropped %llu frames in the last 5 s (woke up to %.1f ms late; longest frame %.1f ms",
                          static_cast<unsigned long long>(window.dropped), window.worst_lateness,
                          window.longest_frame);
            std::string text = line;
            text += timing.empty() ? ")" : "; worst phases: " + timing + ")";
            Log::get().warn("Engine", text);
        }
        // This frame's figures were added above and belong to the window just closed. The next one
        // starts from zero at this frame's beginning.
        window = ReportWindow{};
        window.start = frame_start;
    }

    {
        // A reader holding the lock costs this frame its publication, never its time.
        std::unique_lock<std::mutex> lock(status_mutex_, std::try_to_lock);
        if (lock.owns_lock()) published_ = status_;
    }

    // Also empties events that no cue list was there to use; the append above would otherwise
    // carry them into the next frame.
    events_.clear();
    due_devamps_.clear();
    due_fades_.clear();
}

void Engine::take_commands() {
    // Covers the usual case, and also an error in the very last command, which leaves nothing to
    // carry over.
    if (next_command_ >= taken_.size()) {
        // Done before the lock is taken, so destroying the old commands does not hold up a posting
        // thread.
        taken_.clear();  // the last frame's commands; the buffer keeps its capacity
        next_command_ = 0;
        std::lock_guard<std::mutex> lock(command_mutex_);
        // A swap keeps the lock short however many commands wait, and hands the emptied buffer
        // back to post for reuse.
        taken_.swap(pending_);
        // The old lists are handed over under the lock that post takes to collect them.
        for (CueSpecList& list : retiring_) retired_.push_back(std::move(list));
        retiring_.clear();
        return;
    }
    // An error ended the last frame before all its commands were applied: the rest go first,
    // in order, then what was posted since.
    taken_.erase(taken_.begin(), taken_.begin() + static_cast<std::ptrdiff_t>(next_command_));
    // If the third of five commands failed, the index stood at 3: the first three are gone and the
    // remaining two now start at 0.
    next_command_ = 0;
    std::lock_guard<std::mutex> lock(command_mutex_);
    taken_.reserve(taken_.size() + pending_.size());  // the moves below cannot fail half way
    for (EngineCommand& command : pending_) taken_.push_back(std::move(command));
    pending_.clear();
    for (CueSpecList& list : retiring_) retired_.push_back(std::move(list));
    retiring_.clear();
}

void Engine::run_pending_stops() {
    const PlaybackStatus& playback = sequencer_.status();
    // Both lists follow the same rule. They are kept apart because a repeated fade out all and a
    // repeated timed fade treat an existing deadline differently.
    for (std::vector<PendingCueStop>* list : {&fade_out_stops_, &fade_stops_}) {
        for (std::size_t i = 0; i < list->size();) {
            PendingCueStop& stop = (*list)[i];
            const RunningCue* run = find_running_cue(playback, stop.cue_id);
            // The same cue may have been started again since. The serial ties a stop to the run
            // that was faded, so it cannot end the newer one.
            if (!run || run->run_serial != stop.run_serial) {
                // Erasing moves the next entry into place i, so the index stays where it is.
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            } else if (time_ >= stop.at) {
                sequencer_.stop_cue(stop.cue_id);
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (std::size_t i = 0; i < layer_stops_.size();) {
        PendingLayerStop& stop = layer_stops_[i];
        const RunningCue* run = find_running_cue(playback, stop.cue_id);
        if (!run || run->run_serial != stop.run_serial) {
            layer_stops_.erase(layer_stops_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (time_ >= stop.at) {
            // The deadline was set to the end of the fade, so by now the layer has faded and is
            // stopped with 0.0. The GO serial goes along so the stop stays tied to its GO.
            sequencer_.stop_layer(stop.cue_id, stop.layer, 0.0, stop.go_serial);
            layer_stops_.erase(layer_stops_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// ---- commands -------------------------------------------------------------------------------

void Engine::apply(EngineCommand& command, FrameClock& clock) {
    // Each command type has its own branch. The assertion in the last one turns a new type without
    // a handler into a compile error.
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::SetFrameRate>) {
                set_frame_rate(c, clock);
            } else if constexpr (std::is_same_v<T, cmd::BlackoutAll>) {
                blackout_all(c);
            } else if constexpr (std::is_same_v<T, cmd::AddOutput>) {
                add_output(c.number);
            } else if constexpr (std::is_same_v<T, cmd::RemoveOutput>) {
                std::erase_if(status_.outputs, [&](const OutputStatus& o) { return o.number == c.number; });
            } else if constexpr (std::is_same_v<T, cmd::SetTestPattern>) {
                // As in the other output commands, a number that is not in the list is ignored.
                if (OutputStatus* o = find_output(c.number)) o->pattern = c.pattern;
            } else if constexpr (std::is_same_v<T, cmd::SetTestColour>) {
                if (OutputStatus* o = find_output(c.number)) {
                    o->solid[0] = c.red;
                    o->solid[1] = c.green;
                    o->solid[2] = c.blue;
                }
            } else if constexpr (std::is_same_v<T, cmd::SetGridSquares>) {
                // Keeps the count between 2 and 64: 1 becomes 2, and 100 becomes 64.
                if (OutputStatus* o = find_output(c.number)) o->grid_divisions = std::clamp(c.squares, 2, 64);
            } else if constexpr (std::is_same_v<T, cmd::BlackoutOutput>) {
                blackout_output(c);
            } else if constexpr (std::is_same_v<T, cmd::IdentifyOutput>) {
                // Counted from this frame's time; a repeated request replaces the old deadline
                // instead of adding to it.
                if (find_output(c.number)) identify_until_[c.number] = time_ + c.seconds;
            } else if constexpr (std::is_same_v<T, cmd::SetCues>) {
                set_cues(c);
            } else if constexpr (std::is_same_v<T, cmd::Go>) {
                // Transport commands change the sequencer; the layers follow when the parts tick
                // with its status later in the same frame.
                sequencer_.go();
            } else if constexpr (std::is_same_v<T, cmd::GoCue>) {
                sequencer_.go_cue(c.cue_id);
            } else if constexpr (std::is_same_v<T, cmd::StandBy>) {
                sequencer_.stand_by(c.cue_id);
            } else if constexpr (std::is_same_v<T, cmd::Back>) {
                back(c);
            } else if constexpr (std::is_same_v<T, cmd::StopAll>) {
                sequencer_.stop_all();
            } else if constexpr (std::is_same_v<T, cmd::StopCue>) {
                sequencer_.stop_cue(c.cue_id);
            } else if constexpr (std::is_same_v<T, cmd::PauseAll>) {
                sequencer_.pause_all();
            } else if constexpr (std::is_same_v<T, cmd::Resume>) {
                sequencer_.resume();
            } else if constexpr (std::is_same_v<T, cmd::Panic>) {
                panic();
            } else if constexpr (std::is_same_v<T, cmd::FadeOutAll>) {
                fade_out_all();
            } else if constexpr (std::is_same_v<T, cmd::SetShowMode>) {
                set_show_mode(c);
            } else if constexpr (std::is_same_v<T, cmd::Devamp>) {
                devamp(c.cue_id, c.layer, c.source);
            } else if constexpr (std::is_same_v<T, cmd::Preview>) {
                // A preview only shows while nothing runs; clearing one always goes through.
                if (!c.only_when_idle || sequencer_.status().running.empty()) video_.set_preview(std::move(c));
            } else if constexpr (std::is_same_v<T, cmd::SetStage>) {
                // The record is ours until the next frame drops it: its lists move, not copy.
                screens_ = std::move(c.screens);
                feeds_ = std::move(c.feeds);
                ++screens_revision_;
            } else if constexpr (std::is_same_v<T, cmd::SetStageView>) {
                // Every interface frame while the view is open: copied into the kept block's
                // storage, which stops allocating once it has grown.
                stage_view_ = c;
            } else if constexpr (std::is_same_v<T, cmd::SetMaster>) {
                set_master(c);
            } else {
                static_assert(std::is_same_v<T, cmd::SetTestHolds>, "a command without a handler");
                tavik_.holds = std::move(c.holds);
            }
        },
        command);
}

void Engine::set_frame_rate(const cmd::SetFrameRate& command, FrameClock& clock) {
    const FrameRate& rate = command.rate;
    // The clock divides by both; a rate of 0 or less, or one the loop cannot run at (a frame
    // an hour down to a thousand a second), keeps the old one.
    const bool runnable = rate.num > 0 && rate.den > 0 &&
                          static_cast<__int128>(rate.num) * 3600 >= rate.den &&
                          static_cast<__int128>(rate.num) <= static_cast<__int128>(rate.den) * 1000;
    // A bad rate leaves both the clock and status_.frame_rate untouched.
    if (!runnable) {
        say(1, "Engine",
            "Frame clock: " + std::to_string(rate.num) + "/" + std::to_string(rate.den) +
                " is not a frame rate; the clock stays at " + frame_rate_text(clock.rate) + ".");
        return;
    }
    // Compares the fractions by cross-multiplying in 128 bits, so nothing overflows or is rounded.
    // With the clock at 25/1, a request for 50/2 gives 1 * 50 == 2 * 25 and leaves the running
    // clock alone.
    if (static_cast<__int128>(clock.rate.den) * rate.num == static_cast<__int128>(rate.den) * clock.rate.num) return;
    clock.set_rate(rate, steady_now_ns());
    status_.frame_rate = rate;
    say(0, "Engine", "Frame clock set to " + frame_rate_text(rate) + ".");
}

// The pointer leads into status_.outputs and holds until an output is added or removed.
OutputStatus* Engine::find_output(std::int32_t number) {
    for (OutputStatus& o : status_.outputs)
        if (o.number == number) return &o;
    return nullptr;
}

void Engine::add_output(std::int32_t number) {
    // Adding a number twice keeps the existing output with its pattern, blackout and other
    // settings.
    if (find_output(number)) return;
    OutputStatus output;
    output.number = number;
    status_.outputs.push_back(std::move(output));
    // Keeps the outputs in ascending number order, whatever order they were added in.
    std::sort(status_.outputs.begin(), status_.outputs.end(),
              [](const OutputStatus& a, const OutputStatus& b) { return a.number < b.number; });
}

void Engine::blackout_output(const cmd::BlackoutOutput& command) {
    OutputStatus* o = find_output(command.number);
    if (!o) return;
    // Tested before the assignment below, so a repeated command sets the same value without
    // another log line.
    if (o->blackout != command.on)
        say(0, "Engine", output_label(command.number) + (command.on ? " blackout." : " blackout released."));
    o->blackout = command.on;
}

void Engine::set_show_mode(const cmd::SetShowMode& command) {
    OutputStatus* o = find_output(command.number);
    if (!o) return;
    if (o->shows_show != command.shows_show)
        say(0, "Engine", output_label(command.number) + (command.shows_show ? ": Show mode." : ": test pattern."));
    o->shows_show = command.shows_show;
}

// ---- transport ------------------------------------------------------------------------------

void Engine::set_cues(cmd::SetCues& command) {
    // Room for the old list first: once the parts have the new one, nothing here may fail.
    retiring_.reserve(retiring_.size() + 1);
    // The settings go in before the list, so the reset or set_cues below already works under the
    // new ones.
    sequencer_.jump_tracking = command.jump_tracking;
    sequencer_.go_ends_previous = command.go_ends_previous;
    sound_.pause_keeps_fading = command.pause_keeps_fading;
    video_.pause_keeps_fading = command.pause_keeps_fading;
    tavik_.pause_keeps_fading = command.pause_keeps_fading;
    // A new show resets the sequencer and the Tavik part; an edit of the same show hands the
    // sequencer the new list through set_cues instead.
    if (command.new_show) {
        sequencer_.reset(command.cues, command.serial);
        tavik_.reset();
    } else {
        sequencer_.set_cues(command.cues, command.serial);
    }
    // All parts change over within this one command, so no tick sees two different lists.
    sound_.set_cues(command.cues);
    video_.set_cues(command.cues);
    tavik_.set_cues(command.cues);
    tavik_.set_project_fixtures(std::move(command.fixtures));
    // The old list outlives every other holder here, so it is never freed inside the frame.
    if (cues_) retiring_.push_back(std::move(cues_));
    // Last of all, since the old list had to be moved out of cues_ first. The timed actions of
    // this frame already use the new one.
    cues_ = command.cues;
}

void Engine::back(const cmd::Back& command) {
    if (!command.undo_go) {
        sequencer_.back();
        return;
    }
    // Undoing works by serial: the sequencer names the GOs it took back, and each part then eases
    // back the fades that carry that serial.
    sequencer_.undo_go();
    for (const std::int32_t serial : sequencer_.take_undone()) {
        const int n = (audio_ ? sound_.ease_back(serial, time_) : 0) + video_.undo_go(serial, time_);
        if (n > 0)
            say(0, "Cue",
                "Back: " + std::to_string(n) + " fade" + plural_s(n) + " or cue key" + plural_s(n) +
                    " of that GO ease back to where they were.");
        // The faded layer is easing back up, so the stop that was to follow its fade must go too,
        // or it would cut the layer off at the old deadline.
        std::erase_if(layer_stops_, [&](const PendingLayerStop& s) { return s.go_serial == serial; });
    }
}

void Engine::fade_out_all() {
    const std::vector<RunningCue>& running = sequencer_.status().running;
    if (running.empty()) return;
    double longest = 0;
    for (const RunningCue& run : running) {
        // Used when the running cue is no longer in the current list and has no spec to ask.
        double fade = 3.0;
        if (const CueSpec* spec = find_spec(run.cue_id)) {
            fade = spec->fade_out_all;
            // The stop has to wait for the slowest fade: a cue at 3.0 s with a video at 5.0 s is
            // stopped after 5.0 s.
            for (const SoundSpec& s : spec->sounds) fade = std::max(fade, s.fade_out_all);
            for (const VideoSpec& v : spec->videos) fade = std::max(fade, v.fade_out_all);
        }
        const double at = time_ + fade;
        bool found = false;
        for (PendingCueStop& stop : fade_out_stops_)
            if (stop.cue_id == run.cue_id && stop.run_serial == run.run_serial) {
                // A second fade out all can bring a stop nearer, never push it later.
                stop.at = std::min(stop.at, at);
                // With a 5 s fade, a request at 10 s sets the stop to 15 s. One more at 12 s would
                // give 17 s, so 15 s stays.
                found = true;
            }
        if (!found) fade_out_stops_.push_back({run.cue_id, run.run_serial, at});
        longest = std::max(longest, fade);
    }
    // The parts begin their fades now; the runs stay in the sequencer until run_pending_stops
    // reaches the deadlines.
    sound_.fade_out_all();
    video_.fade_out_all(time_);
    tavik_.fade_out_all(time_);
    char line[96];
    std::snprintf(line, sizeof line, "Fade out all: %zu cue(s), longest fade %.1f s.", running.size(), longest);
    say(0, "Cue", line);
}

void Engine::panic() {
    // Stops the cues at once, without the pending stops a fade out all uses. The two flags below
    // reach the sink with this frame's render.
    sequencer_.stop_all();
    status_.blackout_all = true;
    status_.panic = true;
    say(1, "Engine",
        "PANIC: every cue stopped and every output blacked out. Release with Release panic on the transport, or "
        "Release blackout.");
}

void Engine::blackout_all(const cmd::BlackoutAll& command) {
    // Comes before the early return, so any release clears the panic mark, even when the blackout
    // itself is already off.
    if (!command.on) status_.panic = false;
    if (command.on == status_.blackout_all) return;
    status_.blackout_all = command.on;
    say(0, "Engine", command.on ? "Blackout all: on." : "Blackout all: released.");
}

void Engine::set_master(const cmd::SetMaster& command) {
    auto from = [&] { return command.source.empty() ? std::string() : " (" + command.source + ")"; };
    // Tested before the clamp: NaN compares false with both limits and would pass through it, and
    // infinity would jump to full.
    if (!std::isfinite(command.level)) {
        // A malformed message must not light a dark stage: the master stays. Said once while
        // the same source keeps sending such levels.
        if (!bad_master_told_ || bad_master_source_ != command.source) {
            say(1, "Engine",
                "Master: a level that is not a number was ignored" + from() + "; the master stays at " +
                    std::to_string(std::lround(status_.master * 100.0f)) + "%.");
            bad_master_told_ = true;
            // Remembering the source lets a different one be reported once as well.
            bad_master_source_ = command.source;
        }
        return;
    }
    // One good level, from any source, re-arms the warning.
    bad_master_told_ = false;
    const float level = std::clamp(command.level, 0.0f, 1.0f);
    const float old = status_.master;
    // An exact comparison is enough here, since status_.master holds a value that has already been
    // clamped.
    if (level == old) return;
    // Only a move into another tenth, or to either end, is worth a line: a fader sends many.
    const bool tenth = static_cast<int>(level * 10.0f + 0.0001f) != static_cast<int>(old * 10.0f + 0.0001f);
    // From 0.42 to 0.47 both stay in tenth 4 and nothing is logged; from 0.47 to 0.51 the tenth
    // goes from 4 to 5 and "Master 51%" is. The small addition keeps a level such as 0.7 from
    // falling just short of its tenth.
    if (tenth || level == 0.0f || level == 1.0f)
        say(0, "Engine", "Master " + std::to_string(std::lround(level * 100.0f)) + "%" + from() + ".");
    status_.master = level;
}

// ---- devamps and timed fades ----------------------------------------------------------------

const CueSpec* Engine::find_spec(std::string_view cue_id) const {
    const int k = sequencer_.index_of(cue_id);
    // Null when the current list has no such cue, which can happen to a run whose cue was deleted.
    // The pointer leads into the sequencer's list, so it is not to be kept beyond a change of
    // cues.
    return k < 0 ? nullptr : &(*sequencer_.cues())[static_cast<std::size_t>(k)];
}

std::string Engine::layer_file_name(std::string_view cue_id, std::string_view layer) const {
    const CueSpec* spec = find_spec(cue_id);
    if (!spec) return {};
    // Stays null when neither a sound nor a video has the key, as for a device item; the caller
    // then gets an empty name.
    const std::string* path = nullptr;
    for (const SoundSpec& s : spec->sounds)
        if (s.key == layer) {
            path = &s.path;
            break;
        }
    // Searched after the sounds, so on equal keys the video's path is the one returned.
    for (const VideoSpec& v : spec->videos)
        if (v.key == layer) {
            path = &v.path;
            break;
        }
    return path ? file_name_of(*path) : std::string();
}

void Engine::devamp(const std::string& cue_id, const std::string& layer, const std::string& source) {
    const std::string from = source.empty() ? std::string() : " (" + source + ")";
    if (!layer.empty()) {
        const RunningCue* run = find_running_cue(sequencer_.status(), cue_id);
        // Both the missing run and the one already devamped end here, so the sequencer is not told
        // twice.
        if (!run || !run->vamping || run->devamped) {
            say(0, "Cue", "Devamp" + from + ": that cue is not vamping.");
            return;
        }
        const std::int32_t serial = run->run_serial;
        // The vamps left are counted before and after, and the difference is the only sign that
        // the layer was vamping at all.
        const int before = video_.remaining_devamps(*run, serial) + sound_.remaining_devamps(*run, serial);
        // A video's own sound ("<key>/sound") goes on with it.
        sound_.devamp(*run, serial, layer);
        video_.devamp(*run, serial, layer);
        const int after = video_.remaining_devamps(*run, serial) + sound_.remaining_devamps(*run, serial);
        std::string name = layer_file_name(cue_id, layer);
        if (name.empty()) name = "a file";
        if (after == before) {
            say(0, "Cue", "Devamp" + from + ": " + name + " is not vamping.");
            return;
        }
        say(0, "Cue",
            "Devamp" + from + ": " + name + " goes on from its vamp; " + std::to_string(after) + " vamp" +
                plural_s(after) + " left in that cue.");
        // The cue as a whole is free once its last vamp is gone. Going from 2 to 1 leaves it
        // vamping; going from 1 to 0 lets end_devamped give it an end.
        if (after == 0) sequencer_.devamp(cue_id);
        return;
    }

    // The sequencer picks the run here, so an empty cue id can still lead to a vamping cue.
    const std::string id = sequencer_.vamping_cue(cue_id);
    if (id.empty()) {
        say(0, "Cue", "Devamp" + from + (cue_id.empty() ? ": no cue is vamping." : ": that cue is not vamping."));
        return;
    }
    const RunningCue* run = find_running_cue(sequencer_.status(), id);
    if (!run) return;
    const std::int32_t serial = run->run_serial;
    // An empty layer name addresses the cue as a whole.
    sound_.devamp(*run, serial, std::string());
    video_.devamp(*run, serial, std::string());
    const int left = video_.remaining_devamps(*run, serial) + sound_.remaining_devamps(*run, serial);
    // A cue with several vamps in a row moves on by one step for each request and stays vamping
    // until the last.
    if (left > 0) {
        say(0, "Cue",
            "Devamp" + from + ": on to the next vamp; " + std::to_string(left) + " vamp" + plural_s(left) +
                " left in that cue.");
        return;
    }
    sequencer_.devamp(id);
    if (!source.empty()) say(0, "Cue", "Devamp from " + source + ".");
}

void Engine::fade_cue(const TimedFade& due) {
    const FadeSpec& f = due.fade;
    const std::string place = " (" + due.source + ")";
    const CueSpec* spec = find_spec(due.cue);
    const std::string label =
        !spec ? "that cue" : spec->number.empty() ? "an unnumbered cue" : "cue " + spec->number;
    const std::string name = layer_file_name(due.cue, f.layer);
    const RunningCue* run = find_running_cue(sequencer_.status(), due.cue);
    // A fade aimed at a cue that is not running schedules no stop, so a later run of that cue is
    // not affected.
    if (!run) {
        say(0, "Cue", "Fade" + place + ": " + label + " is not running; nothing faded.");
        return;
    }
    const std::int32_t serial = run->run_serial;
    // The GO serial goes with the fade, so Back can find it and ease it back.
    const int sounds =
        audio_ ? sound_.fade(*run, serial, f.layer, f.level_db, f.duration, f.curve, time_, due.go_serial) : 0;
    const int videos = video_.fade(*run, serial, f.layer, f.opacity, f.duration, f.curve, time_, due.go_serial);
    const std::string name_part = name.empty() ? std::string() : " (" + name + ")";
    if (sounds + videos > 0) {
        char level[32];
        // The floor of -120 dB reads as silence in the log.
        if (f.level_db <= -120.0)
            std::snprintf(level, sizeof level, "silence");
        else
            std::snprintf(level, sizeof level, "%+.1f dB", f.level_db);
        char detail[192];
        std::snprintf(detail, sizeof detail, " over %.1f s (%d sound%s to %s, %d video%s to %.0f%%)", f.duration,
                      sounds, sounds == 1 ? "" : "s", level, videos, videos == 1 ? "" : "s", f.opacity * 100.0);
        const char* ending = !f.stop ? "." : f.layer.empty() ? ", then it stops." : ", then that layer stops.";
        say(0, "Cue", "Fade" + place + ": " + label + name_part + detail + ending);
    } else {
        say(0, "Cue", "Fade" + place + ": " + label + name_part + " has nothing playing to fade.");
    }

    const double at = time_ + f.duration;
    // A layer stop needs at least one sound or video that really began to fade.
    if (f.stop && !f.layer.empty() && sounds + videos >= 1) {
        bool found = false;
        for (PendingLayerStop& stop : layer_stops_)
            if (stop.cue_id == due.cue && stop.run_serial == serial && stop.layer == f.layer) {
                // The newest fade decides, unlike in fade_out_all: a 3 s fade at 20 s sets 23 s,
                // and a 5 s fade at 22 s moves it to 27 s. The serial changes with it, so undoing
                // the newer GO drops the stop.
                stop.at = at;
                stop.go_serial = due.go_serial;
                found = true;
            }
        if (!found) layer_stops_.push_back({due.cue, serial, f.layer, at, due.go_serial});
    }
    // For a whole cue the stop is set even when nothing was found to fade, so the cue still ends
    // after the typed duration.
    if (f.stop && f.layer.empty()) {
        bool found = false;
        for (PendingCueStop& stop : fade_stops_)
            if (stop.cue_id == due.cue && stop.run_serial == serial) {
                stop.at = at;
                found = true;
            }
        if (!found) fade_stops_.push_back({due.cue, serial, at});
    }
}

void Engine::end_devamped() {
    const RunningCue* chosen = nullptr;
    double remaining = 0;
    for (const RunningCue& run : sequencer_.status().running) {
        // Wanted are runs that have started, whose end was waiting for a devamp and that have been
        // devamped.
        if (!run.end_pending || !run.devamped || run.state != run_running) continue;
        // Both parts add to this value, so what an earlier, passed-over run left in it must not
        // count here.
        remaining = 0;
        // If either part answers false the run is passed over and asked again in the next frame.
        if (audio_ && !sound_.play_out_time(run, remaining)) continue;
        if (!video_.devamped_time_left(run, remaining)) continue;
        chosen = &run;
        // At most one run gets its end in a frame; others that qualify are looked at in later
        // frames.
        break;
    }
    if (!chosen) {
        // The copy made earlier in the frame predates the timed devamps and fades, so it is
        // refreshed before it is published.
        status_.playback = sequencer_.status();
        return;
    }
    // Copied out because chosen points into the sequencer's own records, which the call below may
    // change.
    const std::string cue_id = chosen->cue_id;
    const std::int32_t serial = chosen->run_serial;
    const double elapsed = chosen->elapsed;
    const CueSpec* spec = find_spec(cue_id);
    if (spec) {
        // The parts answered for the layers with vamps; those without are worked out here. A sound
        // that starts at 2 s and plays for 10 s has 5 s left when the run is at 7 s.
        for (const SoundSpec& s : spec->sounds)
            if (s.vamps.empty()) remaining = std::max(remaining, s.start + s.play_length - elapsed);
        for (const VideoSpec& v : spec->videos)
            if (v.vamps.empty()) {
                // Play length is media time, so 10 s at speed 2 take 5 s. A speed of 0 or less
                // counts as 1, which avoids the division by zero.
                const double speed = v.speed > 0 ? v.speed : 1.0;
                remaining = std::max(remaining, v.start + v.play_length / speed - elapsed);
            }
    }
    // Layers that are already over give negative times; the end must not lie before the present
    // moment.
    remaining = std::max(remaining, 0.0);
    // The end is handed over on the run's own elapsed clock, and the line is logged if the
    // sequencer accepts it.
    if (sequencer_.set_devamped_end(cue_id, serial, elapsed + remaining)) {
        std::string label = "Cue";
        if (spec) {
            label = spec->number.empty() ? "Unnumbered cue" : "Cue " + spec->number;
            if (!spec->name.empty()) label += " (" + spec->name + ")";
        }
        char line[96];
        std::snprintf(line, sizeof line, " is devamped: its files play out and it ends in %.1f s.", remaining);
        say(0, "Cue", label + line);
    }
    status_.playback = sequencer_.status();
}

// ---- the log ----------------------------------------------------------------------------------

void Engine::log_sequencer_messages() {
    if (sequencer_.messages().empty()) return;
    // Takes the messages as well as logging them, so each one appears once.
    for (const std::string& text : sequencer_.take_messages()) Log::get().info("Cue", text);
}

void Engine::say(std::uint8_t level, std::string_view category, std::string_view text) {
    // Whatever the sequencer has said so far goes first, so the log keeps cause before effect when
    // a command makes both of them speak.
    log_sequencer_messages();
    Log::get().add(level, category, text);
}

void Engine::log_part_messages(std::vector<EngineMessage> messages, std::string_view category) {
    // Parts know just two levels: a warning becomes 1 and anything else 0, the same numbers say
    // takes.
    for (const EngineMessage& m : messages) Log::get().add(m.warning ? 1 : 0, category, m.text);
}

}  // namespace vh
