#include "update/state/slot_state.h"

#include <atomic>
#include <cassert>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/paths.h"
#include "app/safe_write.h"

namespace vh::update {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::atomic<int> g_state_writers{0};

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

}  // namespace

bool is_slot_name(const std::string& s) { return s == "a" || s == "b"; }

InstallInfo find_install(const fs::path& program_folder) {
    fs::path folder = program_folder.lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();  // "…/a/"
    const std::string slot = folder.filename().string();
    const fs::path slots = folder.parent_path();
    if (!is_slot_name(slot) || slots.filename() != "slots") return {};
    const fs::path root = slots.parent_path();
    std::error_code ec;
    if (root.empty() || !fs::exists(fs::symlink_status(root / state_file_name, ec))) return {};
    return {true, root, slot};
}

SlotState read_slot_state(const fs::path& root) {
    SlotState state;
    std::string bytes;
    if (!read_file_text(root / state_file_name, bytes)) return state;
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
    return write_text_atomically(root / state_file_name, slot_state_json(state), error);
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

std::string complete_slot_version(const fs::path& root, const std::string& slot) {
    std::string bytes;
    if (!read_file_text(slot_info_path(root, slot), bytes)) return {};
    const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const auto schema = doc.find("schema");
    const auto complete = doc.find("complete");
    const auto version = doc.find("version");
    if (schema == doc.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return {};
    if (complete == doc.end() || !complete->is_boolean() || !complete->get<bool>()) return {};
    if (version == doc.end() || !version->is_string()) return {};
    return version->get<std::string>();
}

bool record_good_run(const fs::path& root, const std::string& running_slot, std::string& note, std::string& error) {
    StateFileWriter writer;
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

StateFileWriter::StateFileWriter() {
    const int before = g_state_writers.fetch_add(1);
    assert(before == 0 && "two writers of state.json at once");
    (void)before;
}

StateFileWriter::~StateFileWriter() { g_state_writers.fetch_sub(1); }

int state_file_writers() { return g_state_writers.load(); }

}  // namespace vh::update
