#include "update/install_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "app/safe_write.h"
#include "update/archive.h"

namespace vh::update {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* state_file = "state.json";

bool is_slot_name(const std::string& s) { return s == "a" || s == "b"; }

std::string dumped(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

// Each reader gives false on a value of the wrong type; a missing key keeps the default.
bool read_text(const json& root, const char* key, std::string& out) {
    const auto it = root.find(key);
    if (it == root.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool read_int32(const json& root, const char* key, std::int32_t& out) {
    const auto it = root.find(key);
    if (it == root.end()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The slot's files reach the disk before "slot_info.json" calls the slot complete, so a
// power cut never leaves a pending slot with empty files in it.
void sync_folder_file_system(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace

InstallInfo find_install(const fs::path& program_folder) {
    fs::path folder = program_folder.lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();  // "…/a/"
    const std::string slot = folder.filename().string();
    const fs::path slots = folder.parent_path();
    if (!is_slot_name(slot) || slots.filename() != "slots") return {};
    const fs::path root = slots.parent_path();
    std::error_code ec;
    if (root.empty() || !fs::exists(fs::symlink_status(root / state_file, ec))) return {};
    return {true, root, slot};
}

SlotState read_slot_state(const fs::path& root) {
    SlotState state;
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(root / state_file, bytes)) return state;
    const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object()) return state;
    const auto schema = doc.find("schema");
    if (schema == doc.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return state;
    SlotState read;
    const bool typed = read_text(doc, "active_slot", read.active_slot) &&
                       read_text(doc, "pending_slot", read.pending_slot) &&
                       read_text(doc, "pending_version", read.pending_version) &&
                       read_int32(doc, "attempts", read.attempts) &&
                       read_int32(doc, "active_crash_count", read.active_crash_count) &&
                       read_text(doc, "failed_version", read.failed_version) &&
                       read_text(doc, "last_result", read.last_result);
    read.valid = typed && is_slot_name(read.active_slot) && (read.pending_slot.empty() || is_slot_name(read.pending_slot));
    return read;
}

std::string slot_state_json(const SlotState& s) {
    json j = json::object();
    j["schema"] = 1;
    j["active_slot"] = s.active_slot;
    j["pending_slot"] = s.pending_slot;
    j["pending_version"] = s.pending_version;
    j["attempts"] = s.attempts;
    j["active_crash_count"] = s.active_crash_count;
    j["failed_version"] = s.failed_version;
    j["last_result"] = s.last_result;
    return dumped(j);
}

bool save_slot_state(const fs::path& root, const SlotState& state, std::string& error) {
    return write_text_atomically(root / state_file, slot_state_json(state), error);
}

bool write_text_atomically(const fs::path& path, const std::string& text, std::string& error) {
    const WriteResult r = write_file_safely(path, text);
    if (!r.ok) {
        error = r.error;
        if (!error.empty() && error.back() == '.') error.pop_back();  // it goes inside a longer sentence
        return false;
    }
    error.clear();
    return true;
}

fs::path slot_folder(const fs::path& root, const std::string& slot) { return root / "slots" / slot; }

fs::path slot_info_path(const fs::path& root, const std::string& slot) {
    return slot_folder(root, slot) / "slot_info.json";
}

bool write_slot_info(const fs::path& root, const std::string& slot, const std::string& version, std::string& error) {
    json j = json::object();
    j["schema"] = 1;
    j["version"] = version;
    j["complete"] = true;
    return write_text_atomically(slot_info_path(root, slot), dumped(j), error);
}

bool record_good_run(const fs::path& root, const std::string& running_slot, std::string& note, std::string& error) {
    note.clear();
    SlotState state = read_slot_state(root);
    bool changed = false;
    if (!state.valid) {
        state = SlotState{};
        state.valid = true;
        state.active_slot = running_slot;
        state.last_result = "state.json rebuilt by running app (slot " + running_slot + ")";
        note = state.last_result;
        changed = true;
    }
    if (state.pending_slot == running_slot) {
        state.active_slot = running_slot;
        state.last_result = "Updated to " + state.pending_version + " (slot " + running_slot + ")";
        state.pending_slot.clear();
        state.pending_version.clear();
        state.attempts = 0;
        note = state.last_result;
        changed = true;
    }
    if (state.active_crash_count != 0) {
        state.active_crash_count = 0;
        changed = true;
    }
    if (!changed) {
        error.clear();
        return true;
    }
    return save_slot_state(root, state, error);
}

namespace {

// What both forms of staging share once the package's bytes are at hand (or could not be).
StageResult stage(const fs::path& root, const std::span<const std::uint8_t>* bytes, const fs::path* file,
                  const std::string& version, bool zip_package, const std::string& running_slot) {
    StageResult r;
    SlotState state = read_slot_state(root);
    if (!state.valid) {
        r.error = "state.json unreadable - not staging";
        return r;
    }
    std::string target;
    if (!running_slot.empty()) {
        if (running_slot == state.pending_slot) {
            r.error = "this version is still proving itself (its first 30 s) - try again in a moment";
            return r;
        }
        // A copy started from the slot that is neither active nor pending would stage over
        // the active slot: the proven version the launcher falls back to.
        if (running_slot != state.active_slot) {
            r.error = "this copy runs from slot " + running_slot + ", not from the active slot " + state.active_slot +
                      " - not staging over the proven version";
            return r;
        }
        target = running_slot == "a" ? "b" : "a";
    } else {
        target = state.active_slot == "a" ? "b" : "a";
    }

    const fs::path folder = slot_folder(root, target);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) {
        r.error = "could not clear slot " + target + ": " + ec.message();
        return r;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        r.error = "could not create slot " + target + ": " + ec.message();
        return r;
    }

    UnpackResult unpacked;
    if (bytes) {
        unpacked = zip_package ? unpack_zip_bytes(*bytes, folder, true) : unpack_tar_gz_bytes(*bytes, folder, true);
    } else {
        unpacked = zip_package ? unpack_zip(*file, folder, true) : unpack_tar_gz(*file, folder, true);
    }
    if (!unpacked.ok) {
        r.error = "unpack failed: " + unpacked.error;
        return r;
    }
    const std::string program = zip_package ? "vanehost.exe" : "vanehost";
    const fs::path program_path = folder / program;
    struct stat st {};
    if (::lstat(program_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "unpacked slot has no " + program + " - wrong archive?";
        return r;
    }
    // The launcher must be able to start it, whatever bits the package stored.
    if (::chmod(program_path.c_str(), 0755) != 0) {
        r.error = "could not make " + path_utf8(program_path) + " executable: " +
                  std::error_code(errno, std::generic_category()).message();
        return r;
    }
    sync_folder_file_system(folder);

    std::string why;
    if (!write_slot_info(root, target, version, why)) {
        r.error = "could not write slot_info.json: " + why;
        return r;
    }
    state.pending_slot = target;
    state.pending_version = version;
    state.attempts = 0;
    state.last_result = "Staged " + version + " into slot " + target;
    if (!save_slot_state(root, state, why)) {
        r.error = "could not update state.json: " + why;
        return r;
    }
    r.ok = true;
    r.slot = target;
    return r;
}

}  // namespace

StageResult stage_into_slot(const fs::path& root, const fs::path& package, const std::string& version,
                            bool zip_package, const std::string& running_slot) {
    return stage(root, nullptr, &package, version, zip_package, running_slot);
}

StageResult stage_into_slot(const fs::path& root, std::span<const std::uint8_t> package, const std::string& version,
                            bool zip_package, const std::string& running_slot) {
    return stage(root, &package, nullptr, version, zip_package, running_slot);
}

}  // namespace vh::update
