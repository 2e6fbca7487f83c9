/*
 * Answers requests for merged pictures from movies already on disk where it can, and renders and
 * joins the rest on a worker thread. request() keys a job's blocks and looks for a finished run,
 * and otherwise queues the job; run() takes jobs one by one, renders the blocks without a marker
 * and joins them into a run. The mutex guards the queue, the folder and the per-name maps, and is
 * released while a block is rendered or a run joined. A generation number per name tells the
 * worker whether its job is still the wanted one, so a replaced job's results do not overwrite
 * newer ones. The atomic cancel, stop and pause flags reach the worker during its work without the
 * mutex.
 */
#include "media/flatten/flatten_service.h"

#include "app/log.h"
#include "media/flatten/flatten_join.h"
#include "media/flatten/flatten_keys.h"
#include "media/flatten/flatten_render.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace vh::media {

namespace {

// Equal text means the same job to request(). The fill is part of it because the same blocks with
// another fill can end in a different run.
std::string signature_of(const std::vector<ContentHash>& keys, uint8_t fill) {
    return key_list_text(keys) + flatten_fill_name(fill);
}

// Gives -1 when the size cannot be read, which keeps a failure apart from an empty file's 0;
// sweep() adds up sizes above 0 and so skips both.
int64_t file_size_or(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

// The error_code form turns a missing or unreadable path into false instead of an exception.
bool is_regular(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// "cue 3 (Intro) at 1920x1080: 5 blocks rendered in 55.9 s; HAP Q (every frame opaque)."
std::string flattened_line(const std::string& title, int32_t rendered, int32_t blocks, double seconds,
                                bool opaque) {
    auto blocks_text = [](int32_t n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); };
    std::string line = "Flattened " + title + ": ";
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    // Blocks found with a marker instead of rendered. With 5 blocks and 2 rendered in 12 s the
    // line reads "2 blocks rendered in 12.0 s, 3 already made".
    const int32_t there = blocks - rendered;
    if (rendered == 0)
        line += "all " + blocks_text(blocks) + " were already made, joined in " + time;
    else
        line += blocks_text(rendered) + " rendered in " + time +
                (there > 0 ? ", " + std::to_string(there) + " already made" : std::string());
    line += std::string("; ") + (opaque ? "HAP Q (every frame opaque)" : "HAP Q Alpha") + ".";
    return line;
}

// Pausing is polled rather than signalled, because the pause flag is a public atomic that its
// setter changes without waking anyone. A resume or cancel is noticed after about 50 ms at most.
void sleep_step() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The flatten folder must be "playback/flatten" of its show folder itself, reached through no
// link; a show unpacked from elsewhere could otherwise point the sweep at any folder.
bool folder_is_own(const std::filesystem::path& folder) {
    std::error_code ec;
    // Two steps up: for /shows/a/playback/flatten the show folder is /shows/a.
    const std::filesystem::path show = folder.parent_path().parent_path();
    if (show.empty()) return false;
    for (const std::filesystem::path& p : {folder, folder.parent_path()})
        if (std::filesystem::is_symlink(p, ec)) return false;
    // Links at the last two levels had to be looked for first, as canonical() resolves them away.
    // The show folder itself may be reached through a link, since both sides of the comparison are
    // resolved.
    const std::filesystem::path real = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    const std::filesystem::path real_show = std::filesystem::canonical(show, ec);
    if (ec) return false;
    return real == real_show / "playback" / "flatten";
}

}  // namespace

std::filesystem::path FlattenService::block_path(const std::filesystem::path& folder, const ContentHash& key) {
    return flatten_block_movie(folder, key);
}

std::filesystem::path FlattenService::run_path(const std::filesystem::path& folder, const ContentHash& key) {
    return flatten_run_movie(folder, key);
}

// The thread starts in the constructor's body, when the members run() uses already exist. An empty
// folder is accepted here; request() then answers with a failure until set_folder() gives one.
FlattenService::FlattenService(std::filesystem::path folder) : folder_(std::move(folder)) {
    worker_ = std::thread([this] { run(); });
}

FlattenService::~FlattenService() {
    {
        // The flags are set under the mutex so that the worker cannot test its wait condition,
        // miss the change and go to sleep after the notification. Setting the cancel flag as well
        // ends a pause inside a block and tells the renderer to stop.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        cancel_.store(true);
    }
    wake_.notify_all();
    // The worker uses the members up to its last step, so they must outlive it. A join already
    // under way is not handed the cancel flag and is waited for.
    if (worker_.joinable()) worker_.join();
}

// Share of the job from 0 to 1, counting the block in work by its fraction. With 4 blocks, 1 done
// and the next half rendered it is (1 + 0.5) / 4 = 0.375. While current is -1 the fraction may be
// left over from the last block, so it is ignored.
double FlattenService::progress(const Status& s) {
    if (s.state == done) return 1;
    if (s.blocks <= 0) return 0;
    return std::min(1.0, (double(s.done) + (s.current >= 0 ? s.fraction : 0)) / double(s.blocks));
}

// Returns a copy, so the caller can read it while the worker goes on. An unknown name gives the
// default status, state none.
FlattenService::Status FlattenService::status(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = statuses_.find(name);
    return it == statuses_.end() ? Status{} : it->second;
}

std::filesystem::path FlattenService::folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
}

// Takes a name's waiting jobs out and tells a running one to stop, without waiting for it. Callers
// raise the name's generation first, so whatever the stopping job still reports is ignored.
void FlattenService::drop_queued(const std::string& name) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const Queued& q) { return q.name == name; }),
                 queue_.end());
    if (running_ == name) cancel_.store(true);
}

FlattenService::Status FlattenService::request(const std::string& name, FlattenJob job) {
    // Keying happens before the mutex is taken, so status() and the worker are not held up by it.
    std::vector<ContentHash> keys = flatten_block_keys(job);
    const std::string signature = signature_of(keys, job.fill);
    std::unique_lock<std::mutex> lock(mutex_);
    // The refusal is stored like any other answer. set_folder() clears it, so the same request is
    // examined afresh once the show has a folder.
    if (folder_.empty()) {
        Status s;
        s.state = failed;
        s.message = "Save the show first: flattened cues are kept in its folder.";
        statuses_[name] = s;
        signatures_[name] = signature;
        keys_[name] = keys;
        return s;
    }
    const auto known = signatures_.find(name);
    const auto stored = statuses_.find(name);
    // The same job asked again gets its stored status whatever the state, failed included, so a
    // caller may ask repeatedly without restarting work. run() erases the signature after dropping
    // a damaged block, which lets that one failure be retried.
    if (known != signatures_.end() && known->second == signature && stored != statuses_.end()) return stored->second;

    signatures_[name] = signature;
    keys_[name] = keys;
    int32_t there = 0;
    bool all_opaque = true;
    for (const ContentHash& key : keys) {
        bool opaque = false;
        // A marker stands for a finished block and also tells whether its frames are opaque, so
        // the movie need not be opened here.
        if (!read_block_marker(folder_, key, opaque)) continue;
        ++there;
        all_opaque = all_opaque && opaque;
    }
    const bool all_there = there == int32_t(keys.size());
    // Which variants of the run could answer this request. A fixed fill allows one; the automatic
    // fill allows one once the markers of all blocks are known. With 3 of 4 markers the result is
    // still open, so both are looked for, the opaque one first.
    std::vector<bool> flags;
    if (job.fill == flatten_fill_black) flags = {true};
    else if (job.fill == flatten_fill_alpha) flags = {false};
    else if (all_there) flags = {all_opaque};
    else flags = {true, false};

    Status s;
    s.blocks = int32_t(keys.size());
    // Ends the request with a run already in the folder; the mutex must be held. The raised
    // generation and drop_queued() retire older work of the same name.
    auto done_with = [&](const std::filesystem::path& run, bool flag) {
        s.state = done;
        s.done = s.blocks;
        s.run = run;
        s.opaque = flag;
        s.size = file_size_or(run);
        statuses_[name] = s;
        ++generations_[name];
        drop_queued(name);
        return s;
    };
    for (bool flag : flags) {
        const std::filesystem::path run = run_path(folder_, flatten_run_key(keys, flag, job));
        if (is_regular(run)) return done_with(run, flag);
    }
    // Nothing of it rendered here: the run the other renderer made of the same pictures, when
    // the folder holds one (a show packaged on a computer that renders the other way).
    if (there == 0 && job.either_renderer) {
        const std::filesystem::path folder = folder_;
        // Keying for the other renderer and probing the disk are done unlocked. The folder was
        // copied first, and is compared again before the result is used.
        lock.unlock();
        const std::vector<ContentHash> other = flatten_block_keys(job, !bool(job.gpu));
        std::filesystem::path found;
        bool found_flag = false;
        for (bool flag : flags) {
            // The run found here is named after the other renderer's keys, while keys_ keeps this
            // renderer's. sweep() still spares it because it takes used runs from the stored
            // status.
            const std::filesystem::path run = run_path(folder, flatten_run_key(other, flag, job));
            if (!is_regular(run)) continue;
            found = run;
            found_flag = flag;
            break;
        }
        lock.lock();
        // Only the caller's thread asks and changes the folder; what the worker did meanwhile to
        // an older request of this name is overridden as any new request overrides it.
        if (!found.empty() && folder_ == folder) return done_with(found, found_flag);
    }
    // Progress starts at the blocks already on disk: with 3 of 5 marked, a queued job shows 0.6.
    s.state = queued;
    s.done = there;
    statuses_[name] = s;
    // The new number is stored before drop_queued(), and the queued item carries it. A job of this
    // name still running holds a lower number and fails the worker's comparisons.
    const uint64_t generation = ++generations_[name];
    drop_queued(name);
    queue_.push_back(Queued{name, std::move(job), std::move(keys), generation});
    lock.unlock();
    wake_.notify_all();
    return s;
}

void FlattenService::set_folder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same folder again must not throw away finished statuses or stop the running job.
    if (folder == folder_) return;
    folder_ = folder;
    queue_.clear();
    statuses_.clear();
    signatures_.clear();
    keys_.clear();
    // The running job works with its own copy of the old folder, so it is told to stop. The
    // generations are kept, so that a later request cannot be given the number that job holds.
    if (!running_.empty()) cancel_.store(true);
}

// Forgets the names not listed and stops their work; the files stay until sweep(). The generations
// are left alone, because a forgotten name that starts again at 1 could match a job still running.
void FlattenService::keep_only(const std::vector<std::string>& names) {
    const std::set<std::string> keep(names.begin(), names.end());
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const Queued& q) { return !keep.count(q.name); }),
                 queue_.end());
    std::erase_if(signatures_, [&](const auto& e) { return !keep.count(e.first); });
    std::erase_if(statuses_, [&](const auto& e) { return !keep.count(e.first); });
    std::erase_if(keys_, [&](const auto& e) { return !keep.count(e.first); });
    if (!running_.empty() && !keep.count(running_)) cancel_.store(true);
}

std::vector<std::filesystem::path> FlattenService::finished_runs() const {
    std::vector<std::filesystem::path> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, s] : statuses_) {
        if (s.state != done || s.run.empty()) continue;
        // Two names with the same pictures can share one run, as runs are named by content; it is
        // listed once.
        if (std::find(out.begin(), out.end(), s.run) == out.end()) out.push_back(s.run);
    }
    return out;
}

// Deletes the block and run files that no known name uses. The mutex is held throughout, so the
// worker cannot take up a job while files are being removed.
FlattenService::SweepResult FlattenService::sweep() {
    SweepResult result;
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder_.empty()) return result;
    // A running job writes its files without the mutex, so nothing is removed while there is one;
    // the caller has to try again later.
    if (!running_.empty()) {
        result.busy = true;
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec)) return result;
    if (!folder_is_own(folder_)) {
        result.refused = true;
        Log::get().warn("Flatten", "Flattened pictures were not removed: the flatten folder is a link or lies outside the show's folder.");
        return result;
    }
    // Blocks count as used for each name with keys, also when its job is queued or failed, so
    // finished parts are kept for it. Runs count as used when their status is done.
    std::set<std::string> blocks, runs;
    for (const auto& [name, keys] : keys_)
        for (const ContentHash& k : keys) blocks.insert(k.hex());
    for (const auto& [name, s] : statuses_)
        if (s.state == done) runs.insert(s.run.stem().string());
    auto clear = [&](const char* sub, const std::set<std::string>& used, int32_t& count) {
        const std::filesystem::path dir = folder_ / sub;
        // Tested before is_directory(), which follows links. A linked subfolder is skipped while
        // the other one is still swept, so a refused result can come with removed files.
        if (std::filesystem::is_symlink(dir, ec)) {
            result.refused = true;
            return;
        }
        if (!std::filesystem::is_directory(dir, ec)) return;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            // Only plain files: a link is neither followed nor counted.
            std::error_code fe;
            if (!it->is_regular_file(fe) || it->is_symlink(fe)) continue;
            const std::filesystem::path& p = it->path();
            // Compared without the extension, so a file that shares a used movie's stem is kept
            // along with it.
            if (used.count(p.stem().string())) continue;
            const int64_t size = file_size_or(p);
            if (!std::filesystem::remove(p, fe) || fe) continue;
            if (size > 0) result.bytes += size;
            // The bytes cover all removed files, while the count covers movies, so a removed
            // marker does not count as a block.
            if (p.extension() == ".mov") ++count;
        }
    };
    clear("blocks", blocks, result.blocks);
    clear("runs", runs, result.runs);
    if (result.refused)
        Log::get().warn("Flatten", "Some flattened pictures were not removed: a flatten folder is a link.");
    return result;
}

bool FlattenService::wait_while_paused() const {
    while (paused.load() && !cancel_.load() && !stop_.load()) sleep_step();
    // The loop above also ends on cancel or stop, so the flags are read again to tell a resume
    // from an end.
    return !cancel_.load() && !stop_.load();
}

// On Linux the nice value belongs to a single thread, so passing the thread id lowers this worker
// and leaves the rest of the program at its priority.
void FlattenService::run() {
    // Below normal priority: a running show comes first.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
        if (stop_.load()) return;
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        // A higher number means that a newer request or a run found on disk has replaced this
        // item.
        if (generations_[item.name] != item.generation) continue;
        running_ = item.name;
        // A copy for the whole job, so that a folder change meanwhile cannot spread its blocks
        // over two folders.
        const std::filesystem::path folder = folder_;
        // Reset under the same lock that sets running_: a cancel meant for the previous job does
        // not hit this one, and one asked from now on does.
        cancel_.store(false);
        statuses_[item.name].state = rendering;
        lock.unlock();

        std::error_code ec;
        std::filesystem::create_directories(folder / "blocks", ec);
        std::filesystem::create_directories(folder / "runs", ec);
        const auto started = std::chrono::steady_clock::now();
        bool all_opaque = true;
        int32_t rendered = 0;
        std::string error;
        const int32_t count = int32_t(item.keys.size());
        for (int32_t b = 0; b < count && error.empty(); ++b) {
            const ContentHash& key = item.keys[size_t(b)];
            {
                std::lock_guard<std::mutex> g(mutex_);
                bool opaque = false;
                // Blocks marked at request time are already in the done count, so it is not raised
                // here.
                if (read_block_marker(folder, key, opaque)) {
                    all_opaque = all_opaque && opaque;
                    continue;
                }
                if (generations_[item.name] == item.generation) {
                    Status& s = statuses_[item.name];
                    s.current = b;
                    s.fraction = 0;
                }
            }
            if (!wait_while_paused()) {
                error = "cancelled";
                break;
            }
            // Made while it waited: the show's flattened pictures copied in (Save As, a copy of
            // the playback folder), or another job of the same pictures.
            {
                std::lock_guard<std::mutex> g(mutex_);
                bool opaque = false;
                if (read_block_marker(folder, key, opaque)) {
                    all_opaque = all_opaque && opaque;
                    if (generations_[item.name] == item.generation) {
                        Status& s = statuses_[item.name];
                        // Raised here, unlike at the first look, because this block had no marker
                        // a moment ago.
                        ++s.done;
                        s.current = -1;
                    }
                    continue;
                }
            }
            bool opaque = true;
            // Reports frames and is also where a pause takes hold inside a block: the renderer
            // stands still until this returns. Testing the cancel flag suffices, since the
            // destructor sets it together with the stop flag.
            const auto progress = [&](int32_t frames_done, int32_t frames) {
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    if (generations_[item.name] == item.generation)
                        statuses_[item.name].fraction = double(frames_done) / double(std::max(1, frames));
                }
                while (paused.load() && !cancel_.load()) sleep_step();
            };
            if (!render_flatten_block(item.job, b, block_path(folder, key), opaque, error, &cancel_, progress)) break;
            // Written after the movie is complete. A block cut short by a cancel or an error has
            // no marker, so the next job renders it again instead of joining a partial movie.
            if (!write_block_marker(flatten_block_marker(folder, key), opaque)) {
                error = "the block's marker could not be written (is the drive full?)";
                break;
            }
            all_opaque = all_opaque && opaque;
            ++rendered;
            std::lock_guard<std::mutex> g(mutex_);
            if (generations_[item.name] == item.generation) {
                Status& s = statuses_[item.name];
                ++s.done;
                s.current = -1;
            }
        }
        bool run_opaque = false;
        std::filesystem::path run;
        bool forget_signature = false;
        if (error.empty()) {
            // With the automatic fill a single block that is not opaque makes the whole run HAP Q
            // Alpha, whether the block was rendered now or earlier.
            run_opaque = item.job.fill == flatten_fill_black || (item.job.fill == flatten_fill_auto && all_opaque);
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (generations_[item.name] == item.generation) statuses_[item.name].state = joining;
            }
            // The opacity is part of the run's key, so the name can be worked out only after the
            // last block is known.
            run = run_path(folder, flatten_run_key(item.keys, run_opaque, item.job));
            if (!wait_while_paused()) {
                error = "cancelled";
            } else if (!is_regular(run)) {
                std::vector<std::filesystem::path> paths;
                for (const ContentHash& key : item.keys) paths.push_back(block_path(folder, key));
                // Index of the block the join could not use, or -1 when the failure lies
                // elsewhere, in which case the markers are kept.
                int32_t bad = -1;
                if (!join_flatten_run(paths, run_opaque, item.job.width, item.job.height, item.job.frame_rate, run,
                                      error, &bad) &&
                    bad >= 0) {
                    // A damaged block behind a marker: drop the marker so the block is rendered again.
                    forget_block(folder, item.keys[size_t(bad)]);
                    forget_signature = true;
                }
            }
        }

        lock.lock();
        // From here sweep() may remove files again and drop_queued() no longer cancels for this
        // name. The result is stored under the same lock.
        running_.clear();
        // A replaced job reports nothing, but its finished blocks stay on disk for later requests
        // to find.
        if (generations_[item.name] == item.generation) {
            Status& s = statuses_[item.name];
            s.current = -1;
            if (error.empty()) {
                s.state = done;
                s.done = s.blocks;
                s.run = run;
                s.opaque = run_opaque;
                s.size = file_size_or(run);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                Log::get().info("Flatten", flattened_line(item.job.title.empty() ? item.name : item.job.title, rendered,
                                                        count, seconds, run_opaque));
            } else if (error != "cancelled") {
                s.state = failed;
                s.message = error;
                // The next request of the same job tries again once a damaged block was dropped.
                if (forget_signature) signatures_.erase(item.name);
                Log::get().warn("Flatten", "Flattening " + (item.job.title.empty() ? item.name : item.job.title) +
                                               " failed: " + error + ". Its layers play live.");
            }
            // Raised under the mutex after the status is stored, so whoever sees a new number and
            // calls status() gets the new result.
            job_counter.fetch_add(1);
        }
    }
}

}  // namespace vh::media
