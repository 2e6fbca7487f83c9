#pragma once
// This computer's sACN source identity, kept across runs in "sacn-cid.txt" in the settings
// folder, so that receivers keep telling our output apart from every other source.
#include <filesystem>
#include <string_view>

#include "io/sacn_packets.h"

namespace vh {

// Reads the CID from "sacn-cid.txt" (one line of 32 hexadecimal digits, either case); when the
// file is missing or does not hold one, makes a new version-4 CID and keeps it there, written
// crash-safely. A CID that cannot be kept lasts for this run only (with a warning).
SacnCid load_sacn_cid(const std::filesystem::path& settings_folder);

// 16 random bytes from the system with the version-4 and variant bits set.
SacnCid make_sacn_cid();

// A line of exactly 32 hexadecimal digits read as a CID; false for anything else.
bool read_cid_text(std::string_view line, SacnCid& cid);

}  // namespace vh
