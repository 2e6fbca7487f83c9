#pragma once
// Writes HAP Q and HAP Q Alpha QuickTime movies of one video track. The movie is written as
// "<name>.part" and renamed to its name only once it is complete.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vh {

class HapMovWriter {
public:
    HapMovWriter() = default;
    ~HapMovWriter();
    HapMovWriter(const HapMovWriter&) = delete;
    HapMovWriter& operator=(const HapMovWriter&) = delete;

    // The frame rate is numerator / denominator frames per second. A movie already open is
    // abandoned (its part file deleted) first.
    bool open(const std::filesystem::path& path, bool alpha, int32_t width, int32_t height,
              int32_t rate_num, int32_t rate_den, std::string& error);
    // Appends one whole HAP frame as the next sample.
    bool write_frame(const std::vector<uint8_t>& frame, std::string& error);
    // Writes the movie header, closes the file and gives it its final name.
    bool finish(std::string& error);
    // Closes and deletes the part file; harmless when nothing is open.
    void cancel();

    bool is_open() const { return open_; }
    uint32_t time_scale() const { return time_scale_; }
    uint32_t frame_duration() const { return frame_duration_; }
    const std::filesystem::path& part_path() const { return part_path_; }

private:
    void close_file();
    void build_moov(std::vector<uint8_t>& out) const;

    std::filesystem::path final_path_;
    std::filesystem::path part_path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    uint8_t alpha_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t time_scale_ = 0;
    uint32_t frame_duration_ = 0;
    uint64_t mdat_offset_ = 20;
    uint64_t position_ = 0;
    std::vector<uint32_t> sizes_;
    std::vector<uint64_t> offsets_;
    bool open_ = false;
};

} // namespace vh
