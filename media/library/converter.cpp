// The converter service: finds and checks the operator's ffmpeg, and converts queued videos to
// HAP movies one at a time on its own thread. ffmpeg is always a separate program, given an
// argument list (never a shell command), and every run of it can be killed: the three checking
// runs and the description of a source are bounded by a watchdog, and stop ends whichever run
// is going, so a hung ffmpeg never holds the program's closing.
#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/safe_write.h"
#include "media/decoder_factory.h"
#include "media/library/media_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vh::media {
namespace fs = std::filesystem;

namespace {

// Limit for each of the three checking runs in probe_ffmpeg. The messages there spell out "10 s"
// as text, so both must change together.
constexpr double probe_seconds = 10;
// ffmpeg ends a description by itself; the limit is only for one that hangs (a stalled drive),
// generous because ffmpeg runs at a low priority and a busy machine may starve it for a while.
constexpr double describe_seconds = 60;
constexpr const char* convert_category = "Convert";

std::string name_of(const fs::path& path) { return path_to_utf8(path.filename()); }

std::string first_bytes(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    // A file shorter than count fails the stream, and gcount tells how many bytes came: a 5-byte
    // file asked for 16 gives 5 bytes, not 16 padded with zeros. A file that can't be opened gives
    // an empty string.
    head.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

}  // namespace

fs::path env_path(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    return path_from_utf8(value);
}

fs::path find_ffmpeg() {
    // The folders where ffmpeg is put by hand or by a package manager when PATH lacks them
    // (a desktop session started without the shell's PATH).
    std::string folders = "/usr/local/bin:/usr/bin:/snap/bin";
    const fs::path home = env_path("HOME");
    // A relative HOME is left out, as it would make the search depend on the folder the program
    // was started in.
    if (!home.empty() && home.is_absolute()) folders += ":" + path_to_utf8(home / ".local" / "bin");
    folders += ":/opt/ffmpeg/bin";
    return find_on_path_list("ffmpeg", folders);
}

// A short run the watchdog times: at the program's own priority, since a lowered one waits
// behind every busy program of a loaded computer and would be stopped though ffmpeg works.
bool run_with_timeout(const fs::path& program, const std::vector<std::string>& args, std::string& output,
                      int& exit_code, std::string& error, double seconds, bool& timed_out, const ProcessHook& hook) {
    // The return value is false only when the program could not be started. A run that was killed
    // or failed returns true, and the caller tells these apart by timed_out and exit_code.
    timed_out = false;
    Subprocess child;
    if (!child.start(program, args, error, false)) return false;
    // A false answer means a stop or cancel came before the child was registered, so it is killed
    // here. The code below still drains its output and waits for it.
    if (hook && !hook(&child)) child.kill();
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    bool killed = false;
    // read_line below can block for as long as the child keeps its output open, so the limit needs
    // its own thread; killing the child is what ends that loop. The predicate covers a run that
    // finishes before the wait begins.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished_cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished; })) {
            killed = true;
            child.kill();
        }
    });
    output.clear();
    std::string line;
    while (child.read_line(line)) {
        output += line;
        output += '\n';
    }
    exit_code = child.wait();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_cv.notify_all();
    watchdog.join();
    // Takes the pointer back before child is destroyed; stop or cancel could otherwise kill
    // through a dangling pointer.
    if (hook) hook(nullptr);
    // A child that ended with code 0 just as the limit passed has done its work and is not counted
    // as timed out.
    timed_out = killed && exit_code != 0;
    return true;
}

Converter::Converter(fs::path settings_folder) : settings_folder_(std::move(settings_folder)) {
    if (!settings_folder_.empty()) {
        std::ifstream in(settings_folder_ / "ffmpeg-path.txt", std::ios::binary);
        std::string line;
        if (in && std::getline(in, line)) {
            const std::string chosen = trim_line(line);
            if (!chosen.empty()) chosen_ = path_from_utf8(chosen);
        }
    }
    // Started last, because the worker reads chosen_ and must not run before it is set.
    worker_ = std::thread([this] { run(); });
}

Converter::~Converter() { stop(); }

void Converter::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // running_ is set and cleared under this same lock, so the process still exists here.
        // Without the kill, the join below could wait for a whole conversion.
        if (running_) running_->kill();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

std::uint64_t Converter::enqueue(const fs::path& source, const fs::path& output_folder, const std::string& key,
                                 bool plain_hap, std::int32_t width, std::int32_t height) {
    ConvertJob job;
    job.key = key;
    job.source = source;
    job.output_folder = output_folder;
    job.plain_hap = plain_hap;
    job.width = width;
    job.height = height;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        job.id = id = next_id_++;
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
    Log::get().info(convert_category, "Queued " + name_of(source) + " for converting to HAP.");
    return id;
}

// Marks the job and kills its process if one is registered. A job still waiting is then passed
// over, as run picks only queued ones. Finished jobs and unknown ids are left alone.
void Converter::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (ConvertJob& job : queue_) {
        if (job.id != id) continue;
        if (is_final(job.state)) return;
        if (running_ && running_id_ == id) running_->kill();
        job.state = ConvertState::cancelled;
        job.message = "Cancelled.";
        return;
    }
}

std::vector<ConvertJob> Converter::jobs() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

// Hands the finished jobs to the caller and drops them from the queue, keeping the order. From
// then on cancelled_locked treats their ids as cancelled.
std::vector<ConvertJob> Converter::take_finished() {
    std::lock_guard lock(mutex_);
    std::vector<ConvertJob> out;
    std::vector<ConvertJob> kept;
    for (ConvertJob& job : queue_) {
        // A cancelled job can still have a killed ffmpeg winding down; it stays in the queue until
        // that process is unregistered.
        if (is_final(job.state) && !(running_ && running_id_ == job.id))
            out.push_back(std::move(job));
        else
            kept.push_back(std::move(job));
    }
    queue_ = std::move(kept);
    return out;
}

FfmpegStatus Converter::ffmpeg_status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// An empty path goes back to searching: it is saved as a blank line, which the constructor reads
// as no choice.
void Converter::set_ffmpeg_path(const fs::path& path) {
    {
        std::lock_guard lock(mutex_);
        chosen_ = path;
        probe_requested_ = true;
        status_.looked = false;
    }
    if (!settings_folder_.empty())
        (void)write_file_safely(settings_folder_ / "ffmpeg-path.txt", path_to_utf8(path) + "\n");
    wake_.notify_all();
}

// Publishes the running child to stop and cancel, or clears it when given null. Job id 0 marks a
// run that belongs to no job, as in probe_ffmpeg. False tells the caller to kill the child itself.
bool Converter::register_process(Subprocess* process, std::uint64_t job_id) {
    std::lock_guard lock(mutex_);
    running_ = process;
    running_id_ = process ? job_id : 0;
    // A cancel that came while the child was starting found nothing to kill: it is seen here,
    // under the same lock, so the child never runs on for a job that is gone.
    return !stop_ && !(process && job_id != 0 && cancelled_locked(job_id));
}

// The caller must hold mutex_. A job no longer in the queue counts as cancelled, so work on it
// ends.
bool Converter::cancelled_locked(std::uint64_t job_id) const {
    for (const ConvertJob& job : queue_)
        if (job.id == job_id) return job.state == ConvertState::cancelled;
    return true;  // taken away
}

bool Converter::cancelled(std::uint64_t job_id) const {
    std::lock_guard lock(mutex_);
    return stop_ || cancelled_locked(job_id);
}

// Copies the worker's job over the stored one. A cancel made meanwhile beats progress and failure
// but not success: a job cancelled after convert's last check, with its file already in place,
// ends as done, so the file is still reported.
void Converter::update_job(const ConvertJob& job) {
    std::lock_guard lock(mutex_);
    for (ConvertJob& stored : queue_) {
        if (stored.id != job.id) continue;
        const bool was_cancelled = stored.state == ConvertState::cancelled;
        if (was_cancelled && !is_final(job.state)) return;
        stored = job;
        if (was_cancelled && job.state != ConvertState::done) {
            stored.state = ConvertState::cancelled;
            stored.message = "Cancelled.";
        }
        return;
    }
}

// The lock is held while looking for work and released for the slow parts. After each piece of
// work the loop starts over, so a stop is seen first, then a requested probe, then the oldest
// queued job.
void Converter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (probe_requested_) {
            probe_requested_ = false;
            lock.unlock();
            probe_ffmpeg();
            lock.lock();
            continue;
        }
        ConvertJob* next = nullptr;
        for (ConvertJob& job : queue_)
            if (job.state == ConvertState::queued) {
                next = &job;
                break;
            }
        if (next) {
            next->state = ConvertState::probing;
            // convert gets a copy because next points into queue_, which enqueue may reallocate
            // and take_finished replaces once the lock is released.
            ConvertJob job = *next;
            lock.unlock();
            convert(job);
            update_job(job);
            lock.lock();
            continue;
        }
        // No wake-up is lost without a predicate: the flags and the queue change under the lock,
        // which is held from the checks above until the wait begins.
        wake_.wait(lock);
    }
}

// Takes the chosen program, else one on PATH, else one from the usual folders. A chosen program
// that fails is reported, not replaced by another.
void Converter::probe_ffmpeg() {
    fs::path chosen;
    {
        std::lock_guard lock(mutex_);
        chosen = chosen_;
    }
    FfmpegStatus result;
    result.chosen = !chosen.empty();
    fs::path program = chosen;
    if (program.empty()) program = find_on_path("ffmpeg");
    if (program.empty()) program = find_ffmpeg();
    const std::string shown = path_to_utf8(program);
    const ProcessHook hook = [this](Subprocess* process) { return register_process(process, 0); };
    auto stopping = [this] {
        std::lock_guard lock(mutex_);
        return stop_;
    };
    if (program.empty()) {
        result.message = "FFmpeg was not found. Install it (https://ffmpeg.org) or choose the ffmpeg program you have.";
    } else {
        std::string output, error;
        int code = 0;
        bool timed_out = false;
        const bool started =
            run_with_timeout(program, {"-hide_banner", "-version"}, output, code, error, probe_seconds, timed_out, hook);
        // stop kills the run, which looks just like a failing program; returning here keeps that
        // out of the log and the status.
        if (stopping()) return;
        if (!started || (!timed_out && code != 0)) {
            result.message = shown + " did not run as FFmpeg.";
            if (!started && !error.empty()) result.message += " " + error;
        } else if (timed_out) {
            result.message = "FFmpeg did not answer: " + shown + " was stopped after 10 s without printing its version.";
        } else {
            bool late = false;
            // Each run resets timed_out, so late gathers the outcome of the second and third runs.
            // Text from a run that was cut off must not count as an answer.
            run_with_timeout(program, {"-version"}, output, code, error, probe_seconds, timed_out, hook);
            if (stopping()) return;
            late = timed_out;
            result.version = parse_ffmpeg_version(output);
            result.gpl = output.find("--enable-gpl") != std::string::npos;
            std::string encoders;
            run_with_timeout(program, {"-hide_banner", "-encoders"}, encoders, code, error, probe_seconds, timed_out,
                             hook);
            if (stopping()) return;
            late = late || timed_out;
            if (late)
                result.message = "FFmpeg did not answer: " + shown + " was stopped after 10 s.";
            else if (has_hap_encoder(encoders))
                result.found = true;
            else
                result.message = "This FFmpeg has no HAP encoder (it needs Snappy). Most full builds have it.";
        }
    }
    if (result.found)
        Log::get().info(convert_category, "FFmpeg " + result.version + " at " + shown +
                                      (result.chosen ? " (chosen)" : " (found by itself)") +
                                      (result.gpl ? ", a GPL build" : "") +
                                      ". Used as a separate program to convert to HAP.");
    else
        Log::get().warn(convert_category, result.message);
    result.looked = true;
    result.path = program;
    std::lock_guard lock(mutex_);
    // A newer choice made while this probe ran is probed next; this result is not its answer.
    if (probe_requested_) return;
    status_ = std::move(result);
}

// job is the worker's own copy: its fields are set without the lock and are seen by others only
// through update_job. Each way out leaves it done, failed or cancelled, and run publishes that
// last state.
void Converter::convert(ConvertJob& job) {
    const std::string name = name_of(job.source);
    auto fail = [&](const std::string& message) {
        job.state = ConvertState::failed;
        job.message = message;
        Log::get().error(convert_category, name + ": " + message);
    };
    auto cancel_now = [&](const fs::path& part) {
        std::error_code ec;
        if (!part.empty()) fs::remove(part, ec);
        job.state = ConvertState::cancelled;
        job.message = "Cancelled.";
        Log::get().info(convert_category, name + ": conversion cancelled.");
    };
    const FfmpegStatus status = ffmpeg_status();
    if (!status.found) return fail(status.message.empty() ? "FFmpeg is not available." : status.message);
    std::error_code ec;
    if (!fs::is_regular_file(job.source, ec)) return fail("The file is not there.");
    // A file that is no movie at all says so in words, and is not tried again.
    auto not_a_movie = [&](const std::string& reason) {
        job.unplayable = true;
        fail(reason);
    };
    const std::string head = first_bytes(job.source, 16);
    const std::uintmax_t source_bytes = fs::file_size(job.source, ec);
    if (!ec) {
        if (const std::string reason = unplayable_by_content(source_bytes, head, job.source); !reason.empty())
            return not_a_movie(reason);
    }

    // The description of the source; ffmpeg ends it by itself (it has no output file), but a
    // stalled drive could hold it, so it is bounded and can be cancelled like a conversion.
    const ProcessHook hook = [this, id = job.id](Subprocess* process) { return register_process(process, id); };
    std::string text, error;
    int code = 0;
    bool timed_out = false;
    // The exit code is not looked at: with no output file, ffmpeg ends with an error even for a
    // good source. Only the printed text matters.
    if (!run_with_timeout(status.path, {"-hide_banner", "-nostdin", "-i", path_to_utf8(job.source)}, text, code, error,
                          describe_seconds, timed_out, hook))
        return fail("FFmpeg could not be started: " + error);
    // Checked before the text is judged, since a killed ffmpeg may have printed half a description
    // and the source would be called unplayable.
    if (cancelled(job.id)) return cancel_now({});
    if (timed_out)
        return fail("FFmpeg did not answer: " + path_to_utf8(status.path) +
                    " was stopped after 60 s while describing the file.");
    const FfmpegProbe probe = parse_ffmpeg_probe(text);
    if (const std::string reason = unplayable_by_description(head, text, job.source); !reason.empty())
        return not_a_movie(reason);
    job.duration = probe.duration;
    job.codec = probe.codec;
    // Alpha in the source wins over a request for plain HAP, which would lose it.
    job.kind = probe.has_alpha ? HapKind::hap_alpha : job.plain_hap ? HapKind::hap : HapKind::hap_q;
    update_job(job);

    const fs::path first = job.output_folder / converted_file_name(job.source, job.kind, job.width, job.height);
    {
        // An earlier conversion is reused only if it is no smaller than the source, plays, and is
        // within 0.1 s of its length: for a 12.00 s source, a 12.05 s file passes and a 12.20 s
        // one is converted again. A missing file sets ec and ends the test before the probe.
        const auto size = fs::file_size(first, ec);
        const auto source_size = ec ? 0 : fs::file_size(job.source, ec);
        VideoInfo info;
        std::string reason;
        if (!ec && size >= source_size && probe_video_file(path_to_utf8(first), info, reason) && info.playable &&
            std::fabs(info.length - probe.duration) < 0.1) {
            job.state = ConvertState::done;
            job.output_file = first;
            job.reused = true;
            job.progress = 1;
            Log::get().info(convert_category, name + ": using the earlier conversion " + name_of(first) + ".");
            return;
        }
    }
    fs::path output = first;
    // Looks for a free name: if clip-hapq.mov is taken, "clip-hapq 2.mov" is tried next. An error
    // from exists also ends the loop.
    for (int n = 2; fs::exists(output, ec) && !ec; ++n)
        output = job.output_folder / (path_to_utf8(first.stem()) + " " + std::to_string(n) + ".mov");
    // ffmpeg writes under this name and the file is renamed at the end, so a half-written movie
    // never carries the .mov name.
    const fs::path part = output.string() + ".part";
    fs::create_directories(job.output_folder, ec);

    // Room for the copy: a warning only, as the estimate is generous.
    {
        const double w = job.width > 0 ? job.width : probe.width;
        const double h = job.height > 0 ? job.height : probe.height;
        const double b = job.kind == HapKind::hap ? 0.5 : 1.0;
        const double f = probe.fps > 0 ? probe.fps : 30.0;
        const double d = std::max(probe.duration, 1.0);
        // Sides rounded up to whole 4-pixel blocks, times bytes per pixel, frames per second and
        // seconds, ignoring any gain from Snappy. HAP Q at 1920x1080, 30 fps and 60 s needs 1920 *
        // 1080 * 1 * 30 * 60 bytes, about 3.7 GB; plain HAP needs half.
        const double need = std::ceil(w / 4) * 4 * std::ceil(h / 4) * 4 * b * f * d;
        const fs::space_info space = fs::space(job.output_folder, ec);
        if (!ec && need > static_cast<double>(space.available)) {
            char text_buf[160];
            std::snprintf(text_buf, sizeof text_buf,
                          "The disk may be too small: up to %.1f GB is needed and %.1f GB is free.", need / 1e9,
                          static_cast<double>(space.available) / 1e9);
            job.message = text_buf;
            Log::get().warn(convert_category, name + ": " + job.message);
        }
    }

    job.state = ConvertState::converting;
    update_job(job);
    Log::get().info(convert_category, name + " (" + job.codec + ") -> " + name_of(output) + " (" + hap_kind_name(job.kind) +
                                  ").");
    Subprocess ffmpeg;
    if (!ffmpeg.start(status.path,
                      ffmpeg_arguments(job.source, part, job.kind, probe.has_audio, job.width, job.height), error))
        return fail(error);
    // A cancel may have come during the start. The loop below then only drains what the killed
    // ffmpeg left behind.
    if (!register_process(&ffmpeg, job.id)) ffmpeg.kill();

    std::vector<std::string> kept;
    double published = -1;
    std::string line;
    while (ffmpeg.read_line(line)) {
        double seconds = 0;
        if (parse_ffmpeg_progress(line, seconds)) {
            if (job.duration > 0) job.progress = std::clamp(seconds / job.duration, 0.0, 1.0);
            // published starts at -1 so the first progress line gets through; later ones must add
            // half a percent, which limits how often the lock is taken.
            if (job.progress >= published + 0.005) {
                update_job(job);
                published = job.progress;
            }
        } else if (!line.empty() && !(line.find('=') != std::string::npos && line.find(' ') == std::string::npos)) {
            // Held for the error message. Progress lines such as speed=1.5x are dropped by the
            // test above, or they would push the real error out of these eight.
            kept.push_back(line);
            if (kept.size() > 8) kept.erase(kept.begin());
        }
    }
    code = ffmpeg.wait();
    register_process(nullptr, 0);

    // Checked before the exit code, because a killed ffmpeg also ends with an error and would be
    // shown as failed.
    if (cancelled(job.id)) return cancel_now(part);
    if (code != 0) {
        fs::remove(part, ec);
        return fail("FFmpeg stopped with an error:\n" + last_lines(kept, 4));
    }
    fs::rename(part, output, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(part, ec);
        return fail("The finished file could not be renamed: " + reason);
    }
    VideoInfo info;
    std::string reason;
    // Exit code 0 is not enough: the job is done only when the program's own probe finds the
    // result playable.
    if (!probe_video_file(path_to_utf8(output), info, reason) || !info.playable)
        return fail("The converted file does not read back as HAP: " + (reason.empty() ? info.codec : reason));
    job.state = ConvertState::done;
    job.output_file = output;
    job.progress = 1;
    const auto bytes = fs::file_size(output, ec);
    char text_buf[96];
    std::snprintf(text_buf, sizeof text_buf, " (%dx%d, %.1f MB).", info.width, info.height,
                  ec ? 0.0 : static_cast<double>(bytes) / 1e6);
    Log::get().info(convert_category, name + ": converted to " + name_of(output) + text_buf);
}

}  // namespace vh::media
