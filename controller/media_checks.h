// The file-system side of the media states, done away from the interface frame: whether each
// video layer's file is there and how big, what the fingerprint index knows of it, which
// playback copies stand in the copy folder, and which files of the show's media folder nothing
// names. The frame hands the layers over and decides the states from the answer.
#pragma once

#include "controller/latest_job_worker.h"
#include "media/library/media_cache.h"
#include "media/library/media_index.h"
#include "media/library/media_states.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh {

// One video layer as the states are decided from it; a layer whose values differ from what was
// checked keeps its last state until a newer answer comes.
struct MediaCheckLayer {
    std::string id;
    std::filesystem::path path;  // its file resolved against the show folder; empty: no file
    bool own_file = false;       // HAP or a still: plays its file as it is
    std::string fingerprint;     // the show's text
    bool plain_hap = false;
    std::int32_t copy_width = 0;  // the reduced copy wanted; 0 and 0 for full size
    std::int32_t copy_height = 0;
    bool own_movie = false;             // a movie that plays its own file: read as its player opens it
    bool wants_sound_channels = false;  // of those, one whose channel count the show does not know
    friend bool operator==(const MediaCheckLayer&, const MediaCheckLayer&) = default;
};

struct MediaFileFacts {
    bool exists = false;
    std::int64_t bytes = -1;
    media::MediaIndex::Lookup lookup;
    std::string stored_fingerprint;  // the index's, when the show has none and the file is gone
    // A copy by the fingerprint the show knows: the source is gone, or it is being read again.
    std::optional<media::CacheEntry> stand_in;
    std::optional<media::CacheEntry> exact;  // the copy of the wanted size
    std::optional<media::CacheEntry> full;   // the full-size copy, when a reduced one is wanted
    std::int32_t sound_channels = -1;        // asked for: its first sound track's, 0 for none or unreadable
    std::string cannot_play;                 // a movie that plays its own file and did not open: why
    // A movie the show knows as HAP whose file is now a movie of this other codec: it needs a
    // playback copy, and the copies above are looked for as for any such movie.
    std::string other_codec;
    friend bool operator==(const MediaFileFacts&, const MediaFileFacts&) = default;
};

// The movies that play their own files, opened as their players open them. One that opened, or
// that is a movie of a codec other than HAP, is known by path, size and time and read once until
// it is replaced; one that did not open is read again each time, so a file put right plays. Used
// by the worker alone.
class OwnMovieReads {
public:
    struct Read {
        std::int32_t sound_channels = 0;  // its first sound track's; 0 for none or when it did not open
        std::string error;                // empty when it opened
        std::string other_codec;          // it did not open as it is a movie of this codec, not HAP
    };
    Read read(const std::filesystem::path& path);

private:
    std::map<std::string, Read> known_;
};

struct MediaCacheTouch {
    std::filesystem::path cache;
    ContentHash key;
    std::string recipe;
};

struct MediaCheckJob {
    std::uint64_t sequence = 0;
    std::uint64_t epoch = 0;  // rises whenever copies were made, removed or moved
    std::filesystem::path copy_folder;
    media::MediaIndex* index = nullptr;  // outlives the worker
    std::shared_ptr<const std::vector<MediaCheckLayer>> layers;
    std::vector<MediaCacheTouch> touches;  // copies used this run, touched once
    // The show's media folder is listed when set; the used texts resolve against show_folder.
    bool list_unused = false;
    std::filesystem::path show_folder;
    std::shared_ptr<const std::vector<std::string>> used_files;
    std::function<void()> hold;  // tests: runs on the worker before any file is looked at

    // A job replaced before it ran still has its touches done.
    void take_over(MediaCheckJob& older);
};

struct MediaCheckResult {
    std::uint64_t sequence = 0;
    std::uint64_t epoch = 0;
    std::filesystem::path copy_folder;
    std::shared_ptr<const std::vector<MediaCheckLayer>> layers;
    // One per layer, in order. The worker's answer before it, handed over again, when this one
    // found the same (same layers, copy folder and epoch): the frame tells them apart by pointer.
    std::shared_ptr<const std::vector<MediaFileFacts>> facts;
    bool listed_unused = false;
    std::vector<std::filesystem::path> unused;
};

// Without the reads kept, a movie that plays its own file is read every time.
MediaFileFacts check_media_file(const MediaCheckLayer& layer, const std::filesystem::path& copy_folder,
                                media::MediaIndex& index, OwnMovieReads* movies = nullptr);
MediaCheckResult check_media_files(const MediaCheckJob& job, OwnMovieReads* movies = nullptr);
// The regular media files directly in folder/"media" that no used file text names, sorted; at
// most 2000 files are looked at, and a link in place of the media folder is not followed.
std::vector<std::filesystem::path> list_unused_media(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& used_files);

struct Show;

// The video layers of the show's main list, in order, as the checks take them.
std::vector<MediaCheckLayer> media_check_layers(const Show& show, const std::filesystem::path& show_folder,
                                                const std::vector<OutputSize>& outputs);

// What the worker keeps between its jobs: the movies it has opened, and its last answer's facts
// and the ones before them (so that the frame, letting go of those, rarely frees them).
struct MediaCheckerMemory {
    OwnMovieReads movies;
    std::uint64_t epoch = 0;
    std::filesystem::path copy_folder;
    std::shared_ptr<const std::vector<MediaCheckLayer>> layers;
    std::shared_ptr<const std::vector<MediaFileFacts>> facts;
    std::shared_ptr<const std::vector<MediaFileFacts>> previous;
};

// Checks the job's files; an answer that found what the last one did hands over its facts.
MediaCheckResult check_media_files(const MediaCheckJob& job, MediaCheckerMemory& memory);

class MediaChecker : public LatestJobWorker<MediaCheckJob, MediaCheckResult> {
public:
    // The memory is held by the work itself, which outlives the worker's thread.
    MediaChecker()
        : LatestJobWorker([memory = std::make_shared<MediaCheckerMemory>()](MediaCheckJob& job) {
              if (job.hold) job.hold();
              return check_media_files(job, *memory);
          }) {}
};

// The controller's side of the checks: the worker, the layers last handed over (made again when
// the show, its folder or the outputs change), and what each answer is held against.
struct MediaChecks {
    MediaChecker worker;
    std::uint64_t sequence = 0;
    std::uint64_t epoch = 0;
    std::uint64_t dropped = 0;  // answers about copies that changed since
    std::shared_ptr<const std::vector<MediaCheckLayer>> layers;
    std::uint64_t layers_revision = 0;
    std::filesystem::path layers_folder;
    std::vector<OutputSize> layers_outputs;
    std::shared_ptr<const std::vector<std::string>> used_files;  // of the show at used_revision
    std::uint64_t used_revision = 0;
    std::uint64_t applied = 0;  // answers taken into the states
    std::uint64_t skipped = 0;  // of those, answers that found what the last one did and changed nothing
    std::uint64_t kept = 0;     // states kept from the last answer, their layer's facts unchanged
    // What the states were last worked out from.
    std::shared_ptr<const std::vector<MediaCheckLayer>> applied_layers;
    std::shared_ptr<const std::vector<MediaFileFacts>> applied_facts;
    std::uint64_t applied_revision = 0;
    bool applied_ffmpeg_found = false;
    bool applied_ffmpeg_looked = false;
    std::string applied_ffmpeg_message;
    bool applied_copying_in = false;
    std::vector<MediaCacheTouch> touches;
    std::function<void()> hold;
};

}  // namespace vh
