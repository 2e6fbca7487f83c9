// Our own tar reader: 512-byte ustar headers, GNU long names, pax path records. Every size is
// checked against what is left of the archive before it is used, in 64 bits.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "update/archive.h"

namespace vh::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t block = 512;

// A numeric header field: base-256 when the top bit of its first byte is set (the low 7 bits
// of that byte and the rest for 8-byte fields, the last 8 bytes for longer ones), else octal
// text after leading NULs and spaces.
std::uint64_t header_number(const std::uint8_t* field, std::size_t width) {
    std::uint64_t value = 0;
    if (field[0] & 0x80) {
        if (width <= 8) {
            value = field[0] & 0x7F;
            for (std::size_t i = 1; i < width; ++i) value = value << 8 | field[i];
        } else {
            for (std::size_t i = width - 8; i < width; ++i) value = value << 8 | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < width && (field[i] == 0 || field[i] == ' ')) ++i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) value = value << 3 | (field[i] - '0');
    return value;
}

std::string header_text(const std::uint8_t* field, std::size_t width) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : width);
}

bool all_zero(const std::uint8_t* p) {
    return std::all_of(p, p + block, [](std::uint8_t b) { return b == 0; });
}

std::uint64_t header_sum(const std::uint8_t* h) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block; ++i) sum += (i >= 148 && i < 156) ? 0x20 : h[i];
    return sum;
}

// The records of a pax extended header ("<length> <key>=<value>\n" each). Only "path" is
// taken; records that change how the next entry's data is read cannot be honoured, so they
// fail the archive rather than unpack it wrong. False with the error set.
bool read_pax(const std::uint8_t* data, std::size_t size, std::size_t offset, const UnpackLimits& limits,
              std::string& path, bool& has_path, std::string& error) {
    const std::string at = " at offset " + std::to_string(offset);
    std::size_t pos = 0;
    while (pos < size) {
        if (data[pos] == 0) break;  // padding some writers leave after the last record
        std::size_t digits = pos;
        std::uint64_t length = 0;
        while (digits < size && data[digits] >= '0' && data[digits] <= '9' && length <= size) {
            length = length * 10 + (data[digits] - '0');
            ++digits;
        }
        if (digits == pos || digits >= size || data[digits] != ' ' || length > size - pos ||
            length < digits - pos + 3 || data[pos + length - 1] != '\n') {
            error = "tar: malformed pax header" + at;
            return false;
        }
        const char* record = reinterpret_cast<const char*>(data + digits + 1);
        const std::size_t record_size = pos + length - 1 - (digits + 1);
        const void* eq = std::memchr(record, '=', record_size);
        if (!eq) {
            error = "tar: malformed pax header" + at;
            return false;
        }
        const std::string key(record, static_cast<const char*>(eq));
        const std::string value(static_cast<const char*>(eq) + 1, record + record_size);
        if (key == "path") {
            if (value.size() > limits.max_long_name) {
                error = "tar: pax path of " + std::to_string(value.size()) + " bytes" + at + " is over the limit of " +
                        std::to_string(limits.max_long_name) + " bytes";
                return false;
            }
            path = value;
            has_path = true;
        } else if (key == "size" || key.rfind("GNU.sparse.", 0) == 0) {
            error = "tar: pax record \"" + key + "\"" + at + " changes how the next entry is read; not supported";
            return false;
        }
        pos += length;
    }
    return true;
}

}  // namespace

UnpackResult untar(std::span<const std::uint8_t> tar, const fs::path& target, bool strip_top_folder,
                   const UnpackLimits& limits) {
    UnpackResult r;
    const std::string missing_end = "tar: truncated (missing end-of-archive marker)";
    const std::size_t total = tar.size();
    std::string pending;  // the name a GNU "L" entry or a pax "path" gives the next entry
    std::size_t p = 0;
    while (true) {
        if (total - p < block) {
            r.error = missing_end;
            return r;
        }
        const std::uint8_t* h = tar.data() + p;
        if (all_zero(h)) break;
        if (header_sum(h) != header_number(h + 148, 8)) {
            r.error = "tar: header checksum failed at offset " + std::to_string(p);
            return r;
        }
        const char type = static_cast<char>(h[156]);
        // Headers that describe the next entry leave its pending name for it.
        const bool describes_next = type == 'L' || type == 'K' || type == 'x' || type == 'g';
        std::string name = header_text(h, 100);
        const std::string prefix = header_text(h + 345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
        if (!describes_next && !pending.empty()) {
            name = pending;
            pending.clear();
        }
        const std::uint64_t size = header_number(h + 124, 12);
        const std::uint64_t mode = header_number(h + 100, 8);
        const std::size_t data_at = p + block;
        const std::size_t left = total - data_at;
        if (size > left || size + (block - size % block) % block > left) {
            r.error = "tar: truncated data for entry " + name;
            return r;
        }
        const auto data_size = static_cast<std::size_t>(size);
        const std::size_t padded = data_size + (block - data_size % block) % block;
        const std::uint8_t* data = tar.data() + data_at;

        if (type == '0' || type == '\0' || type == '5') {
            fs::path relative;
            if (!is_safe_entry_path(name, strip_top_folder, relative)) {
                r.error = "tar entry rejected (unsafe path): " + name;
                return r;
            }
            if (!relative.empty()) {
                if (type == '5') {
                    const fs::path folder = target / relative;
                    std::error_code ec;
                    fs::create_directories(folder, ec);
                    if (ec) {
                        r.error = "mkdir " + path_utf8(folder) + ": " + ec.message();
                        return r;
                    }
                } else {
                    if (!write_file_in_folder(target / relative, data, data_size, r.error,
                                              file_mode_from_archive(static_cast<std::uint32_t>(mode))))
                        return r;
                    ++r.files;
                }
            }
        } else if (type == 'L') {
            if (size > limits.max_long_name) {
                r.error = "tar: long name of " + std::to_string(size) + " bytes at offset " + std::to_string(p) +
                          " is over the limit of " + std::to_string(limits.max_long_name) + " bytes";
                return r;
            }
            std::size_t n = data_size;
            while (n > 0 && data[n - 1] == 0) --n;
            pending.assign(reinterpret_cast<const char*>(data), n);
        } else if (type == 'x') {
            std::string path;
            bool has_path = false;
            if (!read_pax(data, data_size, p, limits, path, has_path, r.error)) return r;
            if (has_path) pending = path;
        } else {
            ++r.skipped;  // links, pax globals, devices, fifos, GNU long link names
        }
        p = data_at + padded;
    }
    r.ok = true;
    r.error.clear();
    return r;
}

}  // namespace vh::update
