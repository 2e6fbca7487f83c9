// Locked cues: their jobs at the flatten service, the ready pictures and the cue list that
// plays them, frame times of files, and the removal of flattened files the show no longer uses.
#include "controller/flatten_state.h"
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/size_text.h"
#include "media/decoder_factory.h"
#include "media/library/media_services.h"
#include "media/quicktime.h"
#include "output/output_host.h"
#include "show/clipboard.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "show/show.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <set>

namespace vh {

namespace {

// A file's size and last-write time as text. During a pass each file is looked at once: a pass
// over many locked cues asks about the same files several times each (planning, frame times,
// the job).
using FileVersion = FlattenFileVersion;

// Outside a pass the disk is asked on each call, so the answer is current. Inside one, opened by
// refresh_flatten, the first answer for a path is kept in pass_files and reused until the pass
// ends, so the planning, the keys and the job of one pass agree on a file even if it changes
// meanwhile.
FileVersion file_version(FlattenState& f, const std::filesystem::path& file) {
    auto look = [&file] {
        FileVersion v;
        std::error_code e;
        const auto size = std::filesystem::file_size(file, e);
        // The result is taken before the same error code is reused below: a good read of the time
        // clears it and would hide a failed size. A value that cannot be read gets an extreme
        // number instead, so size and time are texts in any case, and ok tells whether both are
        // real.
        const bool size_ok = !e;
        v.size = std::to_string(size_ok ? uint64_t(size) : std::numeric_limits<uint64_t>::max());
        const auto time = std::filesystem::last_write_time(file, e);
        v.time = std::to_string(e ? std::numeric_limits<int64_t>::min() : int64_t(time.time_since_epoch().count()));
        v.ok = size_ok && !e;
        return v;
    };
    if (!f.in_pass) return look();
    // An empty entry is added first and filled only if it is new, so a failed look is remembered
    // for the pass as well.
    auto [it, added] = f.pass_files.try_emplace(path_to_utf8(file));
    if (added) it->second = look();
    return it->second;
}

// The same text as media_file_key: path, size and time, or empty when they cannot be read.
std::string file_key(FlattenState& f, const std::filesystem::path& file) {
    const FileVersion v = file_version(f, file);
    return v.ok ? path_to_utf8(file) + "|" + v.size + "|" + v.time : std::string();
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One soloed layer silences the rest: with any_solo set, a layer counts only if it is soloed
// itself, and a muted one does not count even then. The caller works out any_solo over the whole
// cue first.
bool video_plays(const Video& v, bool any_solo) { return !v.file.empty() && !v.mute && (!any_solo || v.solo); }

// A file's frame times from the cache, read on a miss; a pass asks for the same long files many
// times, so it gets them without a copy. A failure is never kept: the next pass reads again.
const std::vector<double>& cached_frame_times(ShowController& c, const std::filesystem::path& file) {
    // An empty list with static lifetime, so the failure returns below can hand out a reference
    // too. Callers read a size of 0 as "no frame times known".
    static const std::vector<double> none;
    FlattenState& f = *c.flatten_state;
    const FileVersion version = file_version(f, file);
    // Size and time are part of the key, so a file replaced under the same path misses its old
    // entry and is read again. The path comes first because forget_frame_times finds entries by
    // that beginning.
    const std::string key = path_to_utf8(file) + "|" + version.size + "|" + version.time;
    auto& cache = f.frame_times_cache;
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    ++f.frame_time_reads;
    MovReader mov;
    std::string error;
    if (!mov.open(file, error)) return none;
    const MovReader::Track* track = mov.video_track();
    // A timescale of 0 would be divided by below, so such a track counts as unreadable.
    if (!track || track->timescale == 0 || track->samples.empty()) return none;
    std::vector<double> times;
    times.reserve(track->samples.size());
    // Sample times are in ticks of the track's timescale and become seconds here: tick 1500 at a
    // timescale of 30000 is 0.05 s.
    for (const MovReader::Sample& s : track->samples) times.push_back(double(s.time) / double(track->timescale));
    // The reference points into the cache. refresh_flatten holds several of these while it adds
    // further files, so entries must neither move nor be erased until its job has been built.
    return cache.emplace(key, std::move(times)).first->second;
}

// The cue as clipboard text, part of each job's signature. Writing it is most of a pass's cost,
// so the text is kept per cue and written again only when the cue changed.
const std::string& cue_clip_text(FlattenState& f, const Cue& cue) {
    // The whole cue is compared with the copy kept beside its text, so an edit to any compared
    // field renews the text. The reference is good until the entry is rewritten or refresh_flatten
    // drops the texts of cues that are no longer locked.
    auto found = f.clip_texts.find(cue.id);
    if (found != f.clip_texts.end() && found->second.first == cue) return found->second.second;
    auto& entry = f.clip_texts[cue.id];
    entry.first = cue;
    entry.second = cues_to_clipboard_text({cue}, "");
    return entry.second;
}

}  // namespace

// The result has three levels: nothing when the layer has no media state, the recorded facts with
// a state other than ready when it cannot be used now, and a ready record with an identity.
// Callers must check the state before they rely on the identity or the facts.
std::optional<FlattenMedia> flatten_media(ShowController& c, const Video& video) {
    // The media states' record of the layer: what plays and its facts.
    const MediaState* state = c.media_state(video);
    if (!state) return std::nullopt;  // no media refresh has seen the layer yet
    FlattenMedia m;
    m.state = uint8_t(state->status);
    m.path = state->play_path;
    m.codec = state->codec;
    m.width = state->width;
    m.height = state->height;
    m.frame_rate = state->fps;
    m.file_length = state->duration;
    if (m.state != flatten_media_ready) return m;
    // The played file's name, size and last-write time identify it in the keys, not where it
    // lies: a show packaged and opened on another computer finds the runs made here (its copies
    // keep their times). The fingerprint is learned later and would change every key once.
    const std::string version_key = file_key(*c.flatten_state, m.path);
    // The file may have gone since the media state was recorded. It is then reported as missing
    // here at once, without waiting for that state to be renewed.
    if (version_key.empty()) {
        m.state = uint8_t(MediaStatus::missing);
        return m;
    }
    const FileVersion version = file_version(*c.flatten_state, m.path);
    m.identity = path_to_utf8(m.path.filename()) + "|" + version.size + "|" + version.time;
    if (m.width > 0 && m.height > 0 && m.frame_rate > 0 && m.file_length > 0 && !m.codec.empty()) return m;
    // A layer whose facts were never recorded (made without them): read once per file version.
    auto found = c.flatten_state->read_facts.find(version_key);
    // A failed or unplayable probe is stored as an empty record, so a bad file is not probed again
    // on each pass. A changed size or time makes a new key and with it a new attempt.
    if (found == c.flatten_state->read_facts.end()) {
        VideoInfo info;
        std::string error;
        if (!probe_video_file(path_to_utf8(m.path), info, error) || !info.playable) info = VideoInfo{};
        found = c.flatten_state->read_facts.emplace(version_key, info).first;
    }
    const VideoInfo& info = found->second;
    if (!info.playable) {
        m.state = uint8_t(MediaStatus::copy_failed);
        return m;
    }
    // Only gaps are filled; recorded facts win over probed ones. Width and height are replaced as
    // a pair, so a recorded width is never combined with a probed height.
    if (m.codec.empty()) m.codec = info.codec;
    if (m.width <= 0 || m.height <= 0) {
        m.width = info.width;
        m.height = info.height;
    }
    if (m.frame_rate <= 0) m.frame_rate = info.frame_rate;
    if (m.file_length <= 0) m.file_length = info.length;
    return m;
}

// Gathers what the four-argument overload needs to decide. The frame count stays 0 for stills, for
// layers that are not ready and for files whose times could not be read; the first two are not
// opened for it.
std::string flatten_why_not(ShowController& c, const Video& video) {
    const std::optional<FlattenMedia> media = flatten_media(c, video);
    size_t frames = 0;
    if (media && media->state == flatten_media_ready && !is_still(video)) frames = cached_frame_times(c, media->path).size();
    return flatten_why_not(video, media ? &*media : nullptr, flatten_uses_gpu(c), frames);
}

FlattenPlan plan_cue_flatten(ShowController& c, const Cue& cue) {
    return plan_flatten(cue, flatten_aimed_layers(c.history.show()),
                        [&c](const Video& v) { return flatten_why_not(c, v); });
}

// A size function set in the flatten state takes precedence over the controller's own outputs.
// Sizes below 1 are passed on as they are; refresh_flatten treats those as unknown.
std::vector<FlattenOutputSize> flatten_output_sizes(const ShowController& c) {
    if (c.flatten_state->output_sizes) return c.flatten_state->output_sizes();
    std::vector<FlattenOutputSize> sizes;
    for (const OutputSize& o : c.output_sizes()) sizes.push_back(FlattenOutputSize{o.number, o.width, o.height});
    return sizes;
}

// Only the cue's flag changes here. The next full pass of refresh_flatten plans a locked cue and
// asks for its pictures, or leaves an unlocked one out, which drops its jobs from the list the
// service keeps.
void ShowController::set_flatten(const std::string& cue_id, bool locked) {
    edit_cue(cue_id, locked ? "Lock and flatten" : "Unlock", [locked](Cue& cue) { cue.flatten = locked; }, "");
    Log::get().info("Flatten", locked ? "Cue locked: its mergeable layers are rendered into one picture in the "
                                        "background; they play live until it is ready."
                                      : "Cue unlocked: its layers play live. Rendered blocks are kept, so locking it "
                                        "again is quick.");
}

// The text is stored as given and parsed during the pass. It is also part of each job's signature,
// so a new choice leads to a new request.
void ShowController::set_flatten_picture(const std::string& cue_id, const std::string& picture) {
    edit_cue(cue_id, "Flattened picture", [&picture](Cue& cue) { cue.flatten_picture = picture; }, "");
}

// The pointer leads into the infos map, which each full pass of refresh_flatten replaces, so it
// must not be kept across one. Null means the last pass had no such locked cue.
const CueFlattenInfo* ShowController::flatten_info(const std::string& cue_id) const {
    auto found = flatten_state->infos.find(cue_id);
    return found == flatten_state->infos.end() ? nullptr : &found->second;
}

std::vector<double> ShowController::frame_times(const std::filesystem::path& file) {
    return cached_frame_times(*this, file);
}

// Drops all remembered versions of one file. Keys are sorted and start with the path and a bar, so
// they lie side by side: the prefix "a.mov|" matches "a.mov|100|5" and "a.mov|120|9" but not
// "a.mov2|100|5".
void ShowController::forget_frame_times(const std::filesystem::path& file) {
    const std::string prefix = path_to_utf8(file) + "|";
    auto& cache = flatten_state->frame_times_cache;
    for (auto it = cache.lower_bound(prefix); it != cache.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = cache.erase(it);
}

// Meant to be called often: the pause flags and the folder are set on each call, while the full
// pass below runs only when something changed or a second has gone by. A pass plans each locked
// cue, makes one job per merge group and picture size, asks the service for new or changed ones,
// and publishes the result in infos and flat_revision.
void ShowController::refresh_flatten() {
    if (!flatten) return;
    FlattenState& f = *flatten_state;
    const bool running = !status.playback.running.empty();
    flatten->paused.store(running || copying_into_media());
    no_cue_running.store(!running);
    const std::filesystem::path& show_folder = history.path();
    flatten->set_folder(show_folder.empty() ? std::filesystem::path() : show_folder / "playback" / "flatten");
    // With this flag set, no pass is made until a cue is seen running; the flag is then cleared
    // and passes go on as usual.
    if (f.find_after_first_run) {
        if (!running) return;
        f.find_after_first_run = false;
    }

    const FlattenSettings settings = flatten_settings(*this);
    // The renderer is part of each signature, so requests wait until the automatic choice has been
    // timed. remove_unused_flattened makes the same test, because no cue has named its pictures
    // before then.
    if (settings.choice == flatten_renderer_auto && settings.timing) return;
    const bool gpu = settings.use_gpu && f.compositor && f.compositor->ready();

    const double now = f.clock ? f.clock() : steady_seconds();
    // Read before the pass begins, so a change of the counter during the pass still differs from
    // seen_jobs on the next call and is not lost.
    const uint64_t jobs = flatten->job_counter.load();
    // The time limit catches what no revision reports, such as a file changed on disk or a display
    // connected. Setting last_pass to -100 gets past it, as remove_unused_flattened does.
    if (history.revision() == f.seen_revision && f.flat_revision == f.seen_flat_revision && jobs == f.seen_jobs &&
        now - f.last_pass < 1.0)
        return;
    f.seen_revision = history.revision();
    f.seen_flat_revision = f.flat_revision;
    f.seen_jobs = jobs;
    f.last_pass = now;
    ++f.full_passes;
    // Each file is looked at once in this pass.
    struct PassFiles {
        // The destructor ends the pass on each way out of the function. If pass_files outlived it,
        // later passes would go on seeing old sizes and times.
        FlattenState& f;
        explicit PassFiles(FlattenState& state) : f(state) { f.in_pass = true; }
        ~PassFiles() {
            f.in_pass = false;
            f.pass_files.clear();
        }
    } pass_files(f);

    const Show& show = history.show();
    const std::vector<FlattenOutputSize> sizes = flatten_output_sizes(*this);
    const std::set<std::string> aimed = flatten_aimed_layers(show);
    // A denominator of 0 or less would give no usable rate, so 60 is taken; 30000 over 1001 gives
    // about 29.97.
    const double show_rate =
        show.frame_rate.den <= 0 ? 60.0 : double(show.frame_rate.num) / double(show.frame_rate.den);
    const FlattenWhyNot why_not = [this](const Video& v) { return flatten_why_not(*this, v); };

    std::map<std::string, CueFlattenInfo> infos;
    std::vector<std::string> names;
    for (const Cue& cue : show.main_list().cues) {
        if (!cue.flatten) continue;
        CueFlattenInfo info;
        info.plan = plan_flatten(cue, aimed, why_not);
        uint8_t fill = flatten_fill_auto;
        parse_flatten_fill(cue.flatten_picture, fill);
        // A cue whose plan failed still gets an entry, without groups, so its plan can be read
        // through flatten_info and remove_unused_flattened can count it.
        if (info.plan.ok) {
            const std::string& clip = cue_clip_text(f, cue);
            for (size_t gi = 0; gi < info.plan.groups.size(); ++gi) {
                const FlattenPlan::Group& group = info.plan.groups[gi];
                FlattenGroupStatus gs;
                gs.group = int32_t(gi);
                bool unknown = false;
                // Outputs of equal size share one picture: outputs 1 and 3 at 1920x1080 and output
                // 2 at 1280x720 make two jobs, the first for both 1 and 3. An empty output list in
                // the group stands for all outputs.
                std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> by_size;
                for (const FlattenOutputSize& o : sizes) {
                    if (!group.outputs.empty() &&
                        std::find(group.outputs.begin(), group.outputs.end(), o.number) == group.outputs.end())
                        continue;
                    if (o.width < 1 || o.height < 1)
                        unknown = true;
                    else
                        by_size[{o.width, o.height}].push_back(o.number);
                }
                // One output of unknown size holds back the whole group. Its layers are replaced
                // for all outputs at once, so going on would leave that output without a picture.
                // The group keeps a message and no jobs, and its layers play live.
                if (unknown || by_size.empty()) {
                    gs.message = by_size.empty()
                                     ? "None of its outputs is set up on this computer."
                                     : "One of its outputs is on a display not connected here, so its size is not known.";
                    info.groups.push_back(std::move(gs));
                    continue;
                }
                const std::set<std::string> in_group(group.layer_ids.begin(), group.layer_ids.end());
                for (const auto& [size, outputs] : by_size) {
                    FlattenJob job;
                    std::vector<double> rates;
                    // Frame times are copied into the job only when it is sent to the service.
                    std::vector<const std::vector<double>*> times;
                    // Layers are taken in the cue's order. The lists times, rates and job.layers
                    // each grow by one per layer taken, so the same index means the same layer in
                    // the loops below; a skipped layer must be skipped in all three.
                    for (const Video& v : cue.videos) {
                        if (!in_group.count(v.id)) continue;
                        const std::optional<FlattenMedia> m = flatten_media(*this, v);
                        if (!m) continue;
                        FlattenLayer l;
                        l.id = v.id;
                        l.file = m->path;
                        const FileVersion version = file_version(f, m->path);
                        l.file_id = m->identity + ":" + path_to_utf8(m->path.filename()) + ":" + version.size +
                                    ":" + version.time;
                        times.push_back(&cached_frame_times(*this, m->path));
                        l.width = m->width;
                        l.height = m->height;
                        l.start = v.start;
                        l.in_point = v.in;
                        const double pl = play_length(v);
                        // Without a positive play length, the layer lasts for what is left of the
                        // file after its in point: 10 s of file with an in point of 4 gives 6 s.
                        // An in point past the end gives 0, not a negative length.
                        l.play_length = pl > 0 ? pl : std::max(0.0, m->file_length - v.in);
                        l.at_end = v.at_end;
                        l.speed = v.speed;
                        l.keys = v.keys;
                        l.opacity = v.opacity;
                        // A fade-in is handed over only when it was typed; otherwise both fields
                        // keep the defaults of FlattenLayer.
                        if (v.fade_keys.in_typed) {
                            l.fade_in = v.fade_in;
                            l.fade_in_start = v.fade_keys.in_at;
                        }
                        l.fade_out = v.fade_out;
                        l.fade_in_curve = uint8_t(v.fade_in_curve);
                        l.fit = v.fit;
                        l.x = v.x;
                        l.y = v.y;
                        l.scale = v.scale;
                        l.rotation = v.rotation;
                        l.crop_left = v.crop_left;
                        l.crop_right = v.crop_right;
                        l.crop_top = v.crop_top;
                        l.crop_bottom = v.crop_bottom;
                        rates.push_back(m->frame_rate);
                        job.layers.push_back(std::move(l));
                    }
                    job.width = size.first;
                    job.height = size.second;
                    job.frame_rate = flatten_render_rate(rates, show_rate);
                    job.length = cue_length(cue);
                    job.fill = fill;
                    if (gpu) job.gpu = f.compositor->hook();
                    job.title = cue_log_label(cue) + " at " + std::to_string(size.first) + "x" +
                                std::to_string(size.second);
                    job.either_renderer = settings.choice == flatten_renderer_auto;

                    FlattenOutputJob oj;
                    // The name stays the same from pass to pass, as in "c1/v3/1920x1080". It links
                    // the signature, the service's job and the id of the finished picture, so a
                    // changed cue updates its job instead of adding another. The group must have
                    // at least one layer.
                    oj.name = cue.id + "/" + group.layer_ids.front() + "/" + std::to_string(size.first) + "x" +
                              std::to_string(size.second);
                    oj.width = size.first;
                    oj.height = size.second;
                    oj.outputs = outputs;
                    oj.frame_rate = job.frame_rate;
                    // Counted here because the job is moved into the request further down and
                    // cannot be read after that.
                    oj.frames = flatten_total_frames(job);
                    char rate[64];
                    std::snprintf(rate, sizeof rate, "%f", job.frame_rate);
                    // Holds what the request depends on: the cue's text, size, rate, picture
                    // choice and renderer, then each layer's file version and number of frame
                    // times. That number matters when a file could not be read at first: going
                    // from 0 to 240 changes the signature, and the job is sent again with the
                    // times.
                    std::string signature = clip + "|" + std::to_string(size.first) + "x" +
                                            std::to_string(size.second) + "|" + rate + "|" + cue.flatten_picture +
                                            (gpu ? "|gpu" : "|cpu") + (job.either_renderer ? "|either" : "");
                    for (size_t li = 0; li < job.layers.size(); ++li)
                        signature += "|" + job.layers[li].file_id + "|" + std::to_string(times[li]->size());
                    auto known = f.signatures.find(oj.name);
                    media::FlattenService::Status st;
                    // An unchanged job is only asked for its status, which is stored by the
                    // condition itself. If the service answers none, it no longer knows the job,
                    // and the request is made again although the signature matches.
                    if (known != f.signatures.end() && known->second == signature &&
                        (st = flatten->status(oj.name)).state != media::FlattenService::none) {
                        oj.status = st;
                    } else {
                        f.signatures[oj.name] = signature;
                        ++f.requests;
                        // The pointers are followed only for jobs really sent, which spares
                        // copying long lists on passes where nothing changed.
                        for (size_t li = 0; li < job.layers.size(); ++li) job.layers[li].frame_times = *times[li];
                        oj.status = flatten->request(oj.name, std::move(job));
                    }
                    names.push_back(oj.name);
                    gs.jobs.push_back(std::move(oj));
                }
                info.groups.push_back(std::move(gs));
            }
        }
        infos[cue.id] = std::move(info);
    }
    // Called once, after the loop has named the jobs of all locked cues. An earlier call would
    // drop jobs that are still wanted.
    flatten->keep_only(names);
    const std::set<std::string> kept(names.begin(), names.end());
    // Signatures of dropped jobs go as well, so a cue that is locked again later makes a fresh
    // request.
    for (auto it = f.signatures.begin(); it != f.signatures.end();)
        it = kept.count(it->first) ? std::next(it) : f.signatures.erase(it);
    std::erase_if(f.clip_texts, [&infos](const auto& e) { return !infos.count(e.first); });

    // A text of the finished jobs and their files, compared with that of the last pass. The infos
    // are sorted by cue id, so the same pictures give the same text, and mere progress of a job
    // does not count as a change.
    std::string ready;
    for (const auto& [id, info] : infos)
        for (const FlattenGroupStatus& g : info.groups)
            for (const FlattenOutputJob& j : g.jobs)
                if (j.status.state == media::FlattenService::done)
                    ready += j.name + "=" + path_to_utf8(j.status.run) + "\n";
    f.infos = std::move(infos);
    if (ready != f.ready_text) {
        const bool longer = ready.size() > f.ready_text.size();
        f.ready_text = std::move(ready);
        // Tells users of the flat pictures that the set differs. The seen value is raised along
        // with it so that this pass's own change does not cause another full pass. The log line
        // appears only when the text grew; a picture dropping out is not announced.
        ++f.flat_revision;
        f.seen_flat_revision = f.flat_revision;
        if (longer) Log::get().info("Flatten", "A flattened picture is ready: it plays from the next GO of its cue.");
    }
}

// A group is used whole or not at all: with two sizes and one still rendering, it is left out and
// its layers keep playing live. Taking the finished size alone would remove the layers from the
// other outputs too.
std::vector<FlatPictureGroup> ready_flat_pictures(const CueFlattenInfo& info) {
    std::vector<FlatPictureGroup> ready;
    for (const FlattenGroupStatus& g : info.groups) {
        if (g.jobs.empty() || size_t(g.group) >= info.plan.groups.size()) continue;
        bool all_done = true;
        for (const FlattenOutputJob& j : g.jobs) all_done = all_done && j.status.state == media::FlattenService::done;
        if (!all_done) continue;
        FlatPictureGroup group;
        group.layer_ids = info.plan.groups[size_t(g.group)].layer_ids;
        for (const FlattenOutputJob& j : g.jobs) {
            Video flat;
            // Built from the job's name, so the id stays the same when the picture is rendered
            // again; the file then tells the versions apart.
            flat.id = "flat/" + j.name;
            flat.file = path_to_utf8(j.status.run);
            flat.codec = j.status.opaque ? "HAP Q" : "HAP Q Alpha";
            flat.width = j.width;
            flat.height = j.height;
            flat.fps = j.frame_rate;
            // A rate under one frame a second still divides: the picture lasts as long as the cue it
            // stands for (no rate at all gives no length).
            flat.file_length = j.frame_rate > 0 ? double(j.frames) / j.frame_rate : 0.0;
            // The picture was rendered at its output's size, with the layers' placement already in
            // it, so it just fills the output.
            flat.fit = fit_stretch;
            flat.outputs = j.outputs;
            flat.sound_on = false;
            flat.audio_channels = 0;
            group.pictures.push_back(std::move(flat));
        }
        ready.push_back(std::move(group));
    }
    return ready;
}

// With layers a, b, c, d and a group of b and d, the picture p gives a, p, c: it goes in at b, and
// d is dropped. Groups are applied one after another, each to the list the last one left. A group
// with none of its layers in the cue adds nothing.
void put_flat_pictures(Cue& cue, const std::vector<FlatPictureGroup>& groups) {
    for (const FlatPictureGroup& g : groups) {
        std::vector<Video> videos;
        bool replaced = false;
        for (Video& v : cue.videos) {
            if (std::find(g.layer_ids.begin(), g.layer_ids.end(), v.id) == g.layer_ids.end()) {
                videos.push_back(std::move(v));
                continue;
            }
            if (replaced) continue;
            replaced = true;
            videos.insert(videos.end(), g.pictures.begin(), g.pictures.end());
        }
        cue.videos = std::move(videos);
    }
}

// Puts in whatever is ready now, on a copy of the list, without regard to running cues.
// engine_flat_pictures is the one that holds changes back and records what was sent.
CueList show_with_flat_pictures(const ShowController& c) {
    CueList list = c.history.show().main_list();
    const FlattenState& f = *c.flatten_state;
    if (f.infos.empty()) return list;
    for (Cue& cue : list.cues) {
        auto found = f.infos.find(cue.id);
        if (found != f.infos.end()) put_flat_pictures(cue, ready_flat_pictures(found->second));
    }
    return list;
}

// Builds the list for the engine and remembers in sent_pictures what each cue was given. A cue
// that runs, or any cue while a start is on its way, keeps the pictures it was last sent, so its
// layers are not exchanged in the middle of playing. For a new show nothing is held back.
CueList engine_flat_pictures(ShowController& c, bool new_show) {
    FlattenState& f = *c.flatten_state;
    f.held_cues.clear();
    f.held_for_start = false;
    // Both must be empty for the short way out: a cue unlocked while running has no info any more
    // but must still keep the pictures it was sent.
    if (f.infos.empty() && f.sent_pictures.empty()) return c.history.show().main_list();
    const bool start_on_its_way = !new_show && c.start_in_flight();
    CueList list = c.history.show().main_list();
    std::map<std::string, std::vector<FlatPictureGroup>> sent;
    for (Cue& cue : list.cues) {
        auto found = f.infos.find(cue.id);
        std::vector<FlatPictureGroup> groups;
        if (found != f.infos.end()) groups = ready_flat_pictures(found->second);
        const bool running = !new_show && find_running_cue(c.status.playback, cue.id);
        // Kept is empty if the cue was sent with live layers, so a picture that becomes ready
        // during the run waits as well. Only a real difference is noted as held: by cue when it
        // runs, or by the one flag when just a start is pending.
        if (running || start_on_its_way) {
            auto was = f.sent_pictures.find(cue.id);
            std::vector<FlatPictureGroup> kept;
            if (was != f.sent_pictures.end()) kept = was->second;
            if (kept != groups) {
                if (running)
                    f.held_cues.push_back(cue.id);
                else
                    f.held_for_start = true;
                groups = std::move(kept);
            }
        }
        if (groups.empty()) continue;
        put_flat_pictures(cue, groups);
        sent.emplace(cue.id, std::move(groups));
    }
    // Replaces the record as a whole, so cues that are gone or play live leave no old pictures
    // behind.
    f.sent_pictures = std::move(sent);
    return list;
}

// Tells when a change held back by engine_flat_pictures can go out: the pending start is over, or
// at least one held cue has stopped. It clears nothing, so it stays true until
// engine_flat_pictures is called again and works out the held cues anew.
bool held_flat_cue_stopped(const ShowController& c) {
    if (c.flatten_state->held_for_start && !c.start_in_flight()) return true;
    for (const std::string& id : c.flatten_state->held_cues)
        if (!find_running_cue(c.status.playback, id)) return true;
    return false;
}

// Counts the layers that play once the ready pictures are in place: five playing layers, four of
// them merged into one picture, give 2. The answer is -1 for a cue that has no flatten info or is
// not in the main list, which differs from 0, a cue where nothing plays.
std::int32_t ShowController::live_picture_count(const std::string& cue_id) const {
    const CueFlattenInfo* info = flatten_info(cue_id);
    if (!info) return -1;
    // Only this cue is copied: the flatten section asks every interface frame.
    for (const Cue& listed : history.show().main_list().cues) {
        if (listed.id != cue_id) continue;
        Cue cue = listed;
        put_flat_pictures(cue, ready_flat_pictures(*info));
        // Solo is looked up after the exchange, because a soloed layer may have gone into a
        // picture.
        bool any_solo = false;
        for (const Video& v : cue.videos) any_solo = any_solo || v.solo;
        int32_t n = 0;
        for (const Video& v : cue.videos) n += video_plays(v, any_solo) ? 1 : 0;
        return n;
    }
    return -1;
}

// Each check refuses the removal while the service's list of wanted pictures may be incomplete or
// its files in use. Then the list is brought up to date and the sweep removes what it does not
// name.
void ShowController::remove_unused_flattened() {
    if (!flatten || history.path().empty()) return;
    FlattenState& f = *flatten_state;
    if (!status.playback.running.empty()) {
        Log::get().warn("Flatten", "Flattened pictures are not removed while cues run; stop them first.");
        return;
    }
    const FlattenSettings settings = flatten_settings(*this);
    if (settings.choice == flatten_renderer_auto && settings.timing) {
        Log::get().warn("Flatten", "Flattened pictures are not removed until the renderers are timed (a moment after "
                                   "start): until then no cue has asked for its pictures.");
        return;
    }
    if (copying_into_media()) {
        Log::get().warn("Flatten",
                        "Flattened pictures are not removed while files are being copied into the show folder.");
        return;
    }
    // Gets past the one-second limit, so that edits and file changes since the last pass are taken
    // in before anything is removed.
    f.last_pass = -100;
    refresh_flatten();
    int32_t not_asked = 0;
    for (const auto& [id, info] : f.infos) {
        // A failed plan counts once for the whole cue, otherwise each group with a message counts:
        // one failed cue and another with one of two groups held back make 2. None of these named
        // a job, so the sweep does not spare their pictures.
        if (!info.plan.ok) {
            ++not_asked;
            continue;
        }
        for (const FlattenGroupStatus& g : info.groups) not_asked += g.message.empty() ? 0 : 1;
    }
    const media::FlattenService::SweepResult r = flatten->sweep();
    if (r.busy) {
        Log::get().warn("Flatten",
                        "Flattened pictures are not removed while one is being rendered; try again when it is done.");
    } else {
        std::string line = "Removed " + std::to_string(r.blocks) + " flattened block" + (r.blocks == 1 ? "" : "s") +
                           " and " + std::to_string(r.runs) + " joined run" + (r.runs == 1 ? "" : "s") +
                           " this show does not use (" + size_text(double(r.bytes)) + ") from " +
                           path_to_utf8(flatten->folder()) + ".";
        if (not_asked > 0)
            line += " " + std::to_string(not_asked) +
                    " locked cue(s) or run(s) could not be rendered here right now, so their pictures were removed "
                    "too; they are rendered again when they can be.";
        Log::get().info("Flatten", line);
    }
    // Makes the next refresh run in full, so the statuses are read again after the sweep.
    f.last_pass = -100;
}

}  // namespace vh
