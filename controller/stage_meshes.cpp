// Mesh screens: the files they take their shape from, read on a worker and read again when a file
// it is made of (the mesh file, and a ".gltf" file's buffers) changes on disk (looked at every
// 3 s) or the screen's units or up axis change. A screen keeps its last good mesh while its file
// is missing or being rewritten.
#include "controller/mesh_read_worker.h"
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "engine/cue_spec.h"
#include "stage/mesh_files.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>

namespace vh {

namespace {

// A file's size and write time, or "missing" when it is no regular file.
std::string file_stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "missing";
    const long long written = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return std::to_string(static_cast<long long>(info.st_size)) + "@" + std::to_string(written);
}

// The files a mesh is made of besides its own: the buffers a ".gltf" file names, where its
// reader looks for them.
std::vector<std::string> mesh_parts(const std::string& path) {
    std::vector<std::string> parts;
    const std::filesystem::path folder = path_from_utf8(path).parent_path();
    for (const std::string& name : gltf_external_files(path, nullptr))
        parts.push_back(path_to_utf8((folder / path_from_utf8(name)).lexically_normal()));
    return parts;
}

std::string part_stamps(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += ";" + file_stamp(part);
    return text;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// The worker

MeshReadWorker::~MeshReadWorker() { stop(); }

void MeshReadWorker::post(Job job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

std::vector<MeshReadWorker::Done> MeshReadWorker::take() {
    std::lock_guard lock(mutex_);
    std::vector<Done> out;
    out.swap(done_);
    return out;
}

bool MeshReadWorker::busy() const {
    std::lock_guard lock(mutex_);
    return !jobs_.empty() || reading_ > 0 || !done_.empty();
}

void MeshReadWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void MeshReadWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++reading_;
        lock.unlock();
        Done done{job.screen_id, job.key, {}, 0.0, {}, {}};
        // The buffers' sizes and times are taken before they are read: one that changes during
        // the read is seen changed at the next look.
        if (mesh_format_of(job.path) == MeshFormat::gltf) {
            done.parts = mesh_parts(job.path);
            done.part_stamps = part_stamps(done.parts);
        }
        const auto start = std::chrono::steady_clock::now();
        done.mesh = read_mesh_file(job.path, job.options);
        done.read_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        lock.lock();
        --reading_;
        done_.push_back(std::move(done));
        if (jobs_.empty() && reading_ == 0) idle_.notify_all();
    }
}

bool MeshReadWorker::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return stopping_ || (jobs_.empty() && reading_ == 0); });
}

// ----------------------------------------------------------------------------------------------
// The cache

namespace {

// The key without its size and write time: the file and how it is read.
std::string key_base(const std::string& key) {
    const std::size_t bar = key.rfind('|');
    return bar == std::string::npos ? key : key.substr(0, bar + 1);
}

// The key without its buffers' sizes and times: the file itself, how it is read, its size and
// write time.
std::string key_head(const std::string& key) {
    const std::size_t bar = key.rfind('|');
    return key.substr(0, key.find(';', bar == std::string::npos ? 0 : bar));
}

}  // namespace

std::filesystem::path ShowController::screen_mesh_path(const Screen& screen) const {
    if (screen.mesh_path.empty()) return {};
    return resolve_path(screen.mesh_path, history.path());
}

std::string ShowController::mesh_cache_key(const Screen& screen) const {
    if (screen.mesh_path.empty()) return {};
    std::string key = path_to_utf8(screen_mesh_path(screen));
    for (char& c : key)
        if (c == '\\') c = '/';
    char how[64];
    std::snprintf(how, sizeof how, "|%.9g|%c|", screen.mesh_units, screen.mesh_y_up ? 'y' : 'z');
    key += how;
    key += file_stamp(path_to_utf8(screen_mesh_path(screen)));
    // The buffers its last read found it made of, while the file is the one that named them: a
    // buffer that appears, changes or goes gives a new key as the file does.
    const auto entry = mesh_cache.find(screen.id);
    if (entry != mesh_cache.end() && !entry->second.parts_of.empty() && entry->second.parts_of == key)
        key += part_stamps(entry->second.parts);
    return key;
}

bool ShowController::mesh_reads_pending() const {
    for (const auto& [id, entry] : mesh_cache)
        if (entry.reading) return true;
    return false;
}

void ShowController::take_mesh_reads() {
    if (!mesh_worker) return;
    for (MeshReadWorker::Done& done : mesh_worker->take()) {
        const auto it = mesh_cache.find(done.screen_id);
        if (it == mesh_cache.end() || it->second.key != done.key) continue;  // overtaken by a newer key
        MeshEntry& entry = it->second;
        const Screen* screen = history.show().stage.find_screen(done.screen_id);
        const std::string name = screen ? screen->name : done.screen_id;
        const std::string file = file_name_of(screen ? screen->mesh_path : done.key);
        // From now on the key names the buffers the read found, as they were when it began.
        entry.parts = std::move(done.parts);
        entry.parts_of = key_head(done.key);
        entry.key = entry.parts_of + done.part_stamps;
        if (entry.key != done.key) ++mesh_files_changes;
        entry.reading = false;
        entry.read = done.mesh.ok;
        entry.read_time = done.read_ms;
        LoadedMesh& mesh = done.mesh;
        if (mesh.ok) {
            const bool own_uvs = mesh.has_uvs;
            if (!own_uvs) project_uvs_from_front(mesh);
            char line[256];
            std::snprintf(line, sizeof line, "%zu triangles, %.3g x %.3g x %.3g m, read in %.0f ms; %s",
                          mesh.indices.size() / 3, mesh.max[0] - mesh.min[0], mesh.max[1] - mesh.min[1],
                          mesh.max[2] - mesh.min[2], done.read_ms,
                          own_uvs ? "the file's picture coordinates are used."
                                  : "no picture coordinates in the file: the picture is projected onto it from the front.");
            const std::string text = name + ": " + file + ": " + line;
            if (own_uvs)
                Log::get().info("Stage", text);
            else
                Log::get().warn("Stage", text);
            entry.message.clear();
            entry.mesh = std::make_shared<const LoadedMesh>(std::move(mesh));
            entry.mesh_key = entry.key;
        } else {
            // The last good mesh of the same file and settings stays on the screen.
            entry.message = mesh.message;
            Log::get().error("Stage", name + ": " + file + " could not be read: " + mesh.message + ".");
        }
    }
}

void ShowController::load_screen_meshes(bool force) {
    take_mesh_reads();
    const double now = mesh_clock ? mesh_clock()
                                  : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const bool due = force || history.revision() != mesh_revision_seen || history.path() != mesh_folder_seen ||
                     now - mesh_last_check >= 3.0;
    const Stage& stage = history.show().stage;
    std::vector<std::pair<std::string, std::shared_ptr<const LoadedMesh>>> changes;
    std::set<std::string> mesh_screens;
    for (const Screen& screen : stage.screens) {
        if (screen.shape != ScreenShape::mesh) continue;
        mesh_screens.insert(screen.id);
        MeshEntry& entry = mesh_cache[screen.id];
        if (due) {
            const std::string key = mesh_cache_key(screen);
            if (key != entry.key) {
                ++mesh_files_changes;
                entry.key = key;
                entry.read = false;
                entry.reading = false;
                entry.message.clear();
                entry.read_time = 0.0;
                const std::string head = key_head(key);
                entry.missing = head.size() >= 7 && head.compare(head.size() - 7, 7, "missing") == 0;
                // Another file, units or axis: the old mesh goes. The same file changed or gone:
                // it stays until a read of it succeeds.
                if (key.empty() || key_base(key) != key_base(entry.mesh_key)) {
                    entry.mesh.reset();
                    entry.mesh_key.clear();
                }
                if (screen.mesh_path.empty()) {
                    entry.message = "no file chosen";
                } else if (entry.missing) {
                    entry.message = "the file is missing";
                    Log::get().warn("Stage", screen.name + ": mesh file missing: " + screen.mesh_path);
                } else {
                    if (!mesh_worker) mesh_worker = std::make_unique<MeshReadWorker>();
                    mesh_worker->post({screen.id, key, path_to_utf8(screen_mesh_path(screen)),
                                       MeshOptions{screen.mesh_units, screen.mesh_y_up}});
                    entry.reading = true;
                }
            }
        }
        if (entry.mesh != screen.loaded_mesh) changes.emplace_back(screen.id, entry.mesh);
    }
    if (!changes.empty())
        history.set_run_time([&](Show& show) {
            for (const auto& [id, mesh] : changes)
                for (Screen& s : show.stage.screens)
                    if (s.id == id && s.shape == ScreenShape::mesh) s.loaded_mesh = mesh;
        });
    for (auto it = mesh_cache.begin(); it != mesh_cache.end();) {
        if (mesh_screens.count(it->first)) {
            ++it;
        } else {
            it = mesh_cache.erase(it);
            ++mesh_files_changes;
        }
    }
    if (due) {
        mesh_revision_seen = history.revision();
        mesh_folder_seen = history.path();
        mesh_last_check = now;
    }
}

void ShowController::reload_mesh(const std::string& screen_id) {
    // The key is forgotten, the mesh is not: the screen keeps showing it while the file is read.
    if (const auto it = mesh_cache.find(screen_id); it != mesh_cache.end()) it->second.key = std::string(1, '\x01');
    load_screen_meshes(true);
}

ShowController::MeshStatus ShowController::mesh_status(const std::string& screen_id) const {
    const auto it = mesh_cache.find(screen_id);
    if (it == mesh_cache.end()) return {};
    return {it->second.read, it->second.message, it->second.missing, it->second.read_time};
}

void ShowController::choose_mesh_file(const std::string& screen_id) {
    if (!dialogs || dialogs->any_open()) return;
    const Screen* screen = history.show().stage.find_screen(screen_id);
    mesh_screen_id = screen ? screen_id : std::string();
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    request.title = screen ? "Choose a mesh file for " + screen->name : std::string("Choose a mesh file for a new screen");
    request.filters = {{"Mesh files (glTF, GLB, OBJ, STL)", "*.gltf *.glb *.obj *.stl"}, all_files_filter()};
    std::filesystem::path start;
    if (screen && !screen->mesh_path.empty())
        start = screen_mesh_path(*screen).parent_path();
    else if (!history.path().empty())
        start = history.path();
    else if (const char* home = std::getenv("HOME"))
        start = path_from_utf8(home);
    request.start = path_to_utf8(start);
    open_picker(6, request);
}

void ShowController::set_screen_mesh(const std::string& screen_id, const std::filesystem::path& file) {
    const std::string id = screen_id.empty() ? add_screen(ScreenShape::mesh) : screen_id;
    const Screen* screen = history.show().stage.find_screen(id);
    if (!screen) return;
    std::string stored = stored_path_text(file, history.path());
    for (char& c : stored)
        if (c == '\\') c = '/';
    const MeshFormat format = mesh_format_of(path_to_utf8(file));
    const MeshOptions options = mesh_defaults(format);
    const bool was_mesh = screen->shape == ScreenShape::mesh;
    const std::string name = screen->name;
    history.apply("Screen mesh file", [&](Show& show) {
        for (Screen& s : show.stage.screens) {
            if (s.id != id) continue;
            s.shape = ScreenShape::mesh;
            s.mesh_path = stored;
            s.mesh_units = options.units;
            s.mesh_y_up = options.y_up;
            s.loaded_mesh.reset();
        }
    });
    char units[64];
    std::snprintf(units, sizeof units, "%f", options.units);
    Log::get().info("Stage", name + (was_mesh ? ": mesh file " : ": now a mesh screen, from ") + file_name_of(stored) +
                                 " (" + mesh_format_name(format) + "; read as " + (options.y_up ? "Y up" : "Z up") +
                                 ", " + units + " m a unit).");
    load_screen_meshes(true);
}

}  // namespace vh
