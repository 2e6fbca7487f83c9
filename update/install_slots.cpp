#include "update/install_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "update/archive.h"

namespace vh::update {

namespace fs = std::filesystem;

namespace {

// The slot's files reach the disk before "slot_info.json" calls the slot complete, so a
// power cut never leaves a pending slot with empty files in it.
void sync_folder_file_system(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// What both forms of staging share once the package's bytes are at hand (or could not be).
StageResult stage(const fs::path& root, const std::span<const std::uint8_t>* bytes, const fs::path* file,
                  const std::string& version, bool zip_package, const std::string& running_slot) {
    StageResult r;
    StateFileWriter writer;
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
