#pragma once
// Unpacking of update packages (zip, and gzip-compressed tar) into a folder. Every entry name
// is checked before anything is written, so nothing lands outside the target folder; links
// are never made; files get 0755 or 0644 from the archive's mode bits, never more.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vh::update {

struct UnpackResult {
    bool ok = false;
    std::string error;  // the first failure; empty when ok
    int files = 0;      // regular files written
    int skipped = 0;    // tar entries of a kind that is not unpacked (links, devices, ...)
};

// What a package may unpack to at most. A package is a program and its assets; anything far
// bigger is damage or a bomb, and must not fill the memory or the disk of a show computer.
struct UnpackLimits {
    std::uint64_t max_bytes = std::uint64_t{2} << 30;  // inflated tar; one zip entry; all zip entries
    std::uint64_t max_long_name = 4096;                 // a GNU long name or a pax path (PATH_MAX)
};

// Reads a whole file. False when it cannot be opened or read (an empty file gives true).
bool read_file_bytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out);
// A path as UTF-8 text for messages (paths are bytes here; no conversion).
std::string path_utf8(const std::filesystem::path& path);

// False when the name must not be unpacked (empty, absolute, a drive letter, a ".." element,
// or nothing left to strip); otherwise true with the relative path to write (may be empty:
// nothing to write). With strip_top_folder the first element is dropped.
bool is_safe_entry_path(const std::string& name, bool strip_top_folder, std::filesystem::path& relative);

// Makes the file's folders and writes it whole with the given permission bits. A link in the
// file's place is never followed.
bool write_file_in_folder(const std::filesystem::path& file, const std::uint8_t* data, std::size_t length,
                          std::string& error, unsigned mode = 0644);

// One gzip member (RFC 1952): header read by hand, raw deflate through zlib, CRC-32 and length
// checked against the trailer.
bool gunzip(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error,
            const UnpackLimits& limits = {});

// ustar with GNU long names ("L") and pax path records; other entry kinds are counted in
// skipped and not written.
UnpackResult untar(std::span<const std::uint8_t> tar, const std::filesystem::path& target, bool strip_top_folder,
                   const UnpackLimits& limits = {});

UnpackResult unpack_tar_gz_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
                                 bool strip_top_folder, const UnpackLimits& limits = {});
// Zip entries in central-directory order, read from memory.
UnpackResult unpack_zip_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
                              bool strip_top_folder, const UnpackLimits& limits = {});

// The same, reading the archive file first ("could not read " + the path when it cannot).
UnpackResult unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target,
                           bool strip_top_folder);
UnpackResult unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                        bool strip_top_folder);

// The permission bits an entry's stored mode gives its file: 0755 when any execute bit is
// set, else 0644. Set-id, sticky and write-for-others bits never come through.
unsigned file_mode_from_archive(std::uint32_t stored_mode);

}  // namespace vh::update
