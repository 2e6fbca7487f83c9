// Content keys of flatten blocks and runs, and the marker that says a block is complete. Every
// byte hashed here is part of the show folder's format: blocks written by one run of the
// program are found by the next.
#pragma once

#include "app/content_hash.h"
#include "media/flatten/flatten_job.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vh {

// The bytes hashed for block `index` of the job (exposed for tests).
std::string flatten_block_description(const FlattenJob& job, int32_t index);
ContentHash flatten_block_key(const FlattenJob& job, int32_t index);
std::vector<ContentHash> flatten_block_keys(const FlattenJob& job);
// The keys the job's blocks have when rendered on the GPU (`gpu`) or the CPU, whichever it is.
std::vector<ContentHash> flatten_block_keys(const FlattenJob& job, bool gpu);

// The frame rate as a default text stream writes a double (25, 29.97, 23.976).
std::string flatten_rate_text(double rate);
std::string flatten_run_key_text(const std::vector<ContentHash>& keys, bool opaque, const FlattenJob& job);
ContentHash flatten_run_key(const std::vector<ContentHash>& keys, bool opaque, const FlattenJob& job);
std::string key_list_text(const std::vector<ContentHash>& keys);

// A number as it enters a key: value / unit rounded half away from zero; NaN gives 0 and
// values beyond the 64-bit range the nearest end of it.
int64_t flatten_key_number(double value, double unit);

std::filesystem::path flatten_block_movie(const std::filesystem::path& folder, const ContentHash& key);
std::filesystem::path flatten_block_marker(const std::filesystem::path& folder, const ContentHash& key);
std::filesystem::path flatten_run_movie(const std::filesystem::path& folder, const ContentHash& key);

// Whether the block's movie and marker are both there; opaque from the marker's bytes.
bool read_block_marker(const std::filesystem::path& folder, const ContentHash& key, bool& opaque);
// The opaque verdict of a marker's bytes: they hold "opaque":true exactly.
bool block_marker_opaque(const void* bytes, size_t size);
// Writes the marker through "<marker>.tmp", flushed to the disk before and after the rename.
bool write_block_marker(const std::filesystem::path& marker, bool opaque);
// Deletes a block's marker so the block is rendered again.
void forget_block(const std::filesystem::path& folder, const ContentHash& key);

}  // namespace vh
