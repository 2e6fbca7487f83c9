#pragma once
// Install slots: an installed copy lives in "slots/a" or "slots/b" under an install root that
// holds "state.json", shared with the launcher. A new version is unpacked into the other slot
// and named pending; the launcher starts it and rolls it back when it does not start; after
// 30 s of running it records itself as good. The running slot is never touched.
//
// This is the state-file half, which the launcher links alone; staging is in install_slots.h.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vh::update {

struct InstallInfo {
    bool installed = false;
    std::filesystem::path root;
    std::string slot;  // "a" or "b"; empty when not installed
};

// "state.json"; the defaults are those of a missing key.
struct SlotState {
    std::string active_slot = "a";
    std::string pending_slot;
    std::string pending_version;
    std::int32_t attempts = 0;
    std::int32_t active_crash_count = 0;
    std::string failed_version;
    std::string last_result;
    bool valid = false;  // read, and the slot names are usable
};

inline constexpr const char* state_file_name = "state.json";

bool is_slot_name(const std::string& s);

// The folder of a program named exactly ".../slots/a" or ".../slots/b" beside a root that
// holds "state.json" is installed; anything else (a build folder) is not.
InstallInfo find_install(const std::filesystem::path& program_folder);

// Never throws. Fields read before a fault stay in the result (the launcher's notes are shown
// whatever the verdict); `valid` says whether the file can be relied on.
SlotState read_slot_state(const std::filesystem::path& root);
// All eight keys, sorted, two-space indent, no line feed at the end.
std::string slot_state_json(const SlotState& state);
bool save_slot_state(const std::filesystem::path& root, const SlotState& state, std::string& error);

// Crash-safe whole-file write: a reader sees the old file or the new one, never a part, and
// the new one has reached the disk when this returns true.
bool write_text_atomically(const std::filesystem::path& path, const std::string& text, std::string& error);

std::filesystem::path slot_folder(const std::filesystem::path& root, const std::string& slot);
std::filesystem::path slot_info_path(const std::filesystem::path& root, const std::string& slot);
bool write_slot_info(const std::filesystem::path& root, const std::string& slot, const std::string& version,
                     std::string& error);
// The version a slot's "slot_info.json" names when it calls the slot complete; empty when the
// file is missing, unreadable or not complete.
std::string complete_slot_version(const std::filesystem::path& root, const std::string& slot);

// Called once a run has lasted 30 s: makes this slot the active one when it was pending,
// clears the crash count, rebuilds an unusable file. `note` says what changed (may be empty).
bool record_good_run(const std::filesystem::path& root, const std::string& running_slot, std::string& note,
                     std::string& error);

// One writer of "state.json" at a time within this process: staging (the updater's worker) and
// recording the good run (the main thread) both read, change and write the whole file, so one
// running inside the other would lose the other's change. Held for the read-change-write.
class StateFileWriter {
public:
    StateFileWriter();
    ~StateFileWriter();
    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;
};
// Writers inside a StateFileWriter right now (0 or 1); for tests.
int state_file_writers();

}  // namespace vh::update
