// The file work of the three media jobs, run on their worker threads: the checked copy of a
// file into a show's media folder, the import of a designer's folder with every copy proven
// against its original, and the package of a show into a new folder. Nothing here touches the
// live show or the controller; the controller owns the jobs' records and applies the outcomes.
#pragma once

#include "app/content_hash.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vh {

struct Show;

// Copies are streamed through one buffer of this size; cancel flags are read between chunks.
inline constexpr std::size_t media_copy_chunk = 4u * 1024u * 1024u;
// Imports and packages leave this much room on the drive.
inline constexpr std::uint64_t media_space_margin = 67108864;

using FilePair = std::pair<std::filesystem::path, std::filesystem::path>;  // source, destination

// Test seams; empty in the program. `free_space` answers the bytes available on the drive of a
// path (nullopt: the drive cannot be asked); `before_check` runs on an import's written copy
// just before it is read back; `set_times` stands in for giving a copy (its open file) the
// source's access and last-write times, and answers whether the file system took them.
struct MediaJobSeams {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
    std::function<void(const std::filesystem::path&)> before_check;
    std::function<bool(int fd, const std::timespec* times)> set_times;
};
MediaJobSeams& media_job_seams();
// The bytes available to this user on the drive that holds the path (or its nearest existing
// parent); nullopt when the drive cannot be asked.
std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path);

// A copy written whole into its ".part" and not yet under its own name. `settle` waits until its
// data is on the drive and then renames it over the destination; dropped unsettled (`discard`,
// or destroyed), its ".part" is removed.
class PendingCopy {
public:
    PendingCopy() = default;
    PendingCopy(PendingCopy&& other) noexcept;
    PendingCopy& operator=(PendingCopy&& other) noexcept;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    ~PendingCopy();

    bool empty() const { return part_.empty(); }
    const std::filesystem::path& destination() const { return destination_; }
    // False with the reason; the ".part" is then gone and the destination untouched.
    bool settle(std::string& error);
    void discard();

private:
    friend bool copy_file_checked(const std::filesystem::path&, const std::filesystem::path&,
                                  const std::atomic<bool>*, std::uint64_t&, std::uint64_t,
                                  const std::function<void(std::uint64_t, std::uint64_t)>&, PendingCopy&,
                                  std::string&);
    int fd_ = -1;
    std::filesystem::path part_;
    std::filesystem::path destination_;
};

// Writes source into "<destination>.part" in 4 MiB chunks (copied inside the kernel where it can)
// and starts its write-back, without waiting; it copies across file systems. True: the whole
// copy is in the part, held by `written`, which must be settled before the file has its name. Bytes are added to `done` per chunk and
// `progress` gets (done, total). False with the reason in `error` ("cancelled" when the flag
// was set; the destination, not the ".part", is the file it names), and no ".part" left.
bool copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::atomic<bool>* cancel, std::uint64_t& done, std::uint64_t total,
                       const std::function<void(std::uint64_t, std::uint64_t)>& progress, PendingCopy& written,
                       std::string& error);

// Checked copies one after another, as a pipeline of one: each copy is settled only once the next
// one is written, so the drive writes one file while the next is read, and still no file has its
// name before its data is on the drive. `settled` hears of every copy once, in order: an empty
// reason means the file is under its name; any other reason ("cancelled" after a cancel) means no
// file and no ".part" of it. A cancel stops the copy being written; the one before it, already
// whole, is kept. A job of many copies ends with one `sync_file_system`, which flushes the
// drive's cache and the renames.
class CheckedCopies {
public:
    using Settled = std::function<void(const std::filesystem::path& destination, const std::string& reason)>;
    CheckedCopies(const std::atomic<bool>* cancel, std::uint64_t& done, std::uint64_t total,
                  std::function<void(std::uint64_t, std::uint64_t)> progress, Settled settled);

    // Copies one file and settles the one before it. False when cancelled.
    bool copy(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Settles the last copy.
    void finish();
    // Drops the copy still waiting, unheard: a job stopping on a failure.
    void discard();

private:
    void settle_waiting();

    const std::atomic<bool>* cancel_;
    std::uint64_t& done_;
    std::uint64_t total_;
    std::function<void(std::uint64_t, std::uint64_t)> progress_;
    Settled settled_;
    PendingCopy waiting_;
};

// Flushes everything written to the file system that holds `folder` to its drive (syncfs).
bool sync_file_system(const std::filesystem::path& folder);

// Every regular file below `from` (any depth, links to folders not entered, unreadable folders
// passed over), paired with the same place below `to`; ".part" and ".tmp" files left out.
std::vector<FilePair> list_playback_files(const std::filesystem::path& from, const std::filesystem::path& to);
// Stable: pairs whose source ends in ".json" go after all others.
void put_json_last(std::vector<FilePair>& pairs);

// Walks a folder down to `depth` folder levels below it (folder/S1/S2/S3/S4/file at 4) in the
// order the file system lists it, never through a link to a folder, passing over folders that
// deny access and stopping at the first other listing error. `take` gets each entry that is
// not a folder and answers whether it counts; the walk stops once `limit` entries counted.
void walk_folder(const std::filesystem::path& folder, int depth, std::size_t limit,
                 const std::function<bool(const std::filesystem::directory_entry&)>& take);

// The media files of a folder by file name (exact bytes), each list in listing order: down to
// `depth` levels, at most `limit` files.
std::map<std::string, std::vector<std::filesystem::path>> media_name_index(const std::filesystem::path& folder,
                                                                           int depth, std::size_t limit);

// --- importing a folder -----------------------------------------------------------------------

struct ImportedFile {
    std::filesystem::path source;
    std::filesystem::path destination;
    ContentHash hash;
    std::uint64_t bytes = 0;
    bool already_there = false;
};

struct ImportResult {
    bool ok = false;
    bool cancelled = false;
    std::string message;
    std::filesystem::path destination;
    std::vector<ImportedFile> files;
    std::vector<std::string> problems;
    std::uint64_t copied_bytes = 0;
};

struct ImportStatus {
    bool running = false;
    std::uint64_t done_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::string current_file;
    bool finished = false;
    ImportResult result;
};

using ImportProgress = std::function<void(std::uint64_t, std::uint64_t, const std::string&)>;

// The folder inside the media folder that an import of `folder` fills: named after the folder
// (a text ending in "." or ".." is normalised first), "Imported" for a root.
std::filesystem::path import_destination(const std::filesystem::path& folder, const std::filesystem::path& media);

// Copies source into target (a ".part" the caller names), fingerprinting the bytes as they
// pass; the target is synced to the disk. False with the reason; the caller removes the target.
bool copy_and_fingerprint(const std::filesystem::path& source, const std::filesystem::path& target, ContentHash& hash,
                          const std::atomic<bool>* cancel, std::uint64_t& done, std::uint64_t total,
                          const ImportProgress& progress, std::string& message);

ImportResult import_folder_worker(const std::filesystem::path& folder, const std::filesystem::path& media_folder,
                                  const std::atomic<bool>* cancel, const ImportProgress& progress,
                                  const std::atomic<bool>* paused);

// --- packaging a show -------------------------------------------------------------------------

struct PackageContents {
    std::map<std::filesystem::path, std::filesystem::path> copy_map;  // normalised source to destination
    std::map<std::string, std::filesystem::path> screen_map;           // screen id to its mesh's destination
    // A buffer file that two ".gltf" meshes name: copied again beside each later one, which
    // looks for it in its own folder.
    std::vector<FilePair> shared_buffers;
    std::vector<FilePair> playback;
    std::vector<FilePair> runs;
    std::uint64_t needed_bytes = 0;
    std::vector<std::string> missing;
    // The entries of `missing` that a ".gltf" names outside its own folder: left out for where
    // they lie, whether or not they are there.
    std::vector<std::string> named_outside;
    std::vector<std::string> originals;
};

// Every distinct media file of the show's layers (relative texts joined to the folder,
// normalised), in the order first met: each cue list, each cue, sounds then videos.
std::vector<std::filesystem::path> media_paths_in_show(const Show& show, const std::filesystem::path& folder);

// A screen's mesh file and the buffer files a ".gltf" names, which travel with it wherever the
// mesh is copied.
struct MeshFiles {
    std::filesystem::path mesh;      // the mesh path joined to the show folder when relative, normalised
    std::vector<std::string> names;  // the buffer files, relative to the mesh's folder
    bool names_inside = true;        // no name leads out of that folder
};
MeshFiles mesh_files_of(const std::string& mesh_path, const std::filesystem::path& show_folder);

// A name no earlier one took, compared with ASCII capitals folded ("intro.mov", "intro 2.mov").
std::string unique_package_names(const std::string& name, std::set<std::string>& used);

PackageContents collect_package_contents(const Show& show, const std::filesystem::path& show_folder,
                                         const std::filesystem::path& package,
                                         const std::vector<std::filesystem::path>& copy_folders,
                                         const std::vector<std::filesystem::path>& runs);

// True when the package folder is the show folder or lies inside it.
bool package_target_inside(const std::filesystem::path& package, const std::filesystem::path& show_folder);

struct PackageResult {
    bool ok = false;
    std::string message;
    std::filesystem::path folder;
    std::int32_t files = 0;
    std::int32_t playback_copies = 0;
    std::int32_t flattened_runs = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> missing;
    std::vector<std::string> named_outside;  // the entries of `missing` left out for where they lie
    std::vector<std::string> originals;
};

// The whole package on the calling thread. A package that fails or is cancelled removes what
// it made and nothing else: the package folder only when it is then empty.
PackageResult package_worker(const Show& show, const std::filesystem::path& show_folder,
                             const std::filesystem::path& package, const std::atomic<bool>* cancel,
                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                             const std::vector<std::filesystem::path>& copy_folders,
                             const std::vector<std::filesystem::path>& runs);

// The outcome's log line ("Show packaged: …" or "Package Show stopped: …").
std::string package_log_line(const PackageResult& result);

}  // namespace vh
