#pragma once
// Staging a package into the slot that is not running; the state files themselves are in
// update/state/slot_state.h (shared with the launcher).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "update/state/slot_state.h"

namespace vh::update {

struct StageResult {
    bool ok = false;
    std::string error;  // empty when ok
    std::string slot;   // the slot written
};

// Unpacks a package into the slot that is not running and names it pending. With zip_package
// the package is a zip holding "vanehost.exe", else a gzip-compressed tar holding "vanehost".
// `running_slot` empty: the target is the one that is not active.
StageResult stage_into_slot(const std::filesystem::path& root, const std::filesystem::path& package,
                            const std::string& version, bool zip_package, const std::string& running_slot);
// The same from the package's bytes, so what was checked against the signed digest is what
// gets unpacked (a file can change between a check and a second read).
StageResult stage_into_slot(const std::filesystem::path& root, std::span<const std::uint8_t> package,
                            const std::string& version, bool zip_package, const std::string& running_slot);

}  // namespace vh::update
