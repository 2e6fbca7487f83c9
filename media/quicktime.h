#pragma once
// Reader of QuickTime (.mov) and ISO base media (MP4) files: finds the tracks, lists where each
// sample lies and when it plays, works out plain PCM sound, and applies the edit list's start.
// It never decodes a frame; the file stays open for reading samples afterwards.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

class MovReader {
public:
    struct Sample {
        uint64_t offset = 0;   // bytes from the start of the file
        uint32_t size = 0;     // bytes
        int64_t time = 0;      // start in track units; may be negative after the edit list
        uint32_t duration = 0; // track units
    };

    struct SoundChunk {
        uint64_t offset = 0;
        uint32_t frames = 0; // PCM frames that lie there back to back
    };

    struct Track {
        int32_t kind = 2; // 0 video, 1 sound, 2 other
        std::string codec;
        uint32_t timescale = 0;
        uint64_t duration = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t channels = 0;
        double sample_rate = 0;
        int32_t sample_bits = 0;
        std::vector<Sample> samples;
        bool pcm = false;
        int32_t pcm_bits = 0;
        bool pcm_float = false;
        bool big_endian = true;
        bool pcm_signed = true;
        int32_t bytes_per_frame = 0;
        std::vector<SoundChunk> chunks;
        uint64_t frames = 0;
        uint64_t lead_in = 0; // frames of silence the edit list puts before the sound
    };

    struct Tables {
        struct TimeEntry { uint32_t count; uint32_t delta; };
        struct ChunkEntry { uint32_t first_chunk; uint32_t samples_per_chunk; };
        struct Edit { int64_t segment_duration; int64_t media_time; };
        std::vector<TimeEntry> time_to_sample;
        std::vector<ChunkEntry> sample_to_chunk;
        uint32_t sample_size = 0;
        std::vector<uint32_t> sample_sizes;
        uint32_t sample_count = 0;
        std::vector<uint64_t> chunk_offsets;
        std::vector<Edit> edits;
    };

    // Limits on what one file may make the reader hold.
    static constexpr uint64_t kMaxLeafBytes = uint64_t{1} << 28;
    static constexpr uint64_t kMaxSamples = uint64_t{1} << 24;
    static constexpr int kMaxDepth = 8;
    // Totals over the whole file, so that many tracks cannot add up to unbounded memory.
    static constexpr uint64_t kMaxTableBytesPerFile = uint64_t{1} << 29;
    static constexpr uint64_t kMaxSamplesPerFile = uint64_t{1} << 24;
    static constexpr size_t kMaxTracks = 65536;

    MovReader() = default;
    ~MovReader();
    MovReader(const MovReader&) = delete;
    MovReader& operator=(const MovReader&) = delete;

    bool open(const std::filesystem::path& path, std::string& error);

    const Track* video_track() const;
    const Track* sound_track() const; // first sound track with playable PCM chunks

    bool read_sample(const Sample& sample, std::vector<uint8_t>& buffer);
    bool read_at(uint64_t offset, void* destination, uint64_t length);

    const std::vector<Track>& tracks() const { return tracks_; }
    uint32_t movie_timescale() const { return movie_timescale_; }
    int64_t file_size() const { return file_size_; }

private:
    bool parse_boxes(uint64_t parent_end, int depth, std::string& error);
    bool read_leaf(const char* type, uint64_t length, std::vector<uint8_t>& out, std::string& error);
    void read_table(const char* type, const std::vector<uint8_t>& c);
    bool finish_track(Track& track, Tables& tables, std::string& error);
    bool read_exact(uint64_t offset, void* dst, uint64_t length);
    void close();

    Tables* current_ = nullptr;
    uint32_t movie_timescale_ = 0;
    int fd_ = -1;
    int64_t file_size_ = -1;
    std::vector<Track> tracks_;
    uint64_t pos_ = 0;            // where the next box starts
    uint64_t table_bytes_ = 0;    // table bytes read during this open
    uint64_t samples_total_ = 0;  // samples and sound chunks over every track
};

// Whether a file's first bytes begin as a QuickTime or MP4 movie does: an atom's four bytes of
// size, then one of the four-letter types such a file starts with.
bool begins_like_a_movie(std::string_view head);

// PCM layout of a sound sample description (from its start); sets the track's PCM fields.
void read_pcm_layout(MovReader::Track& track, const uint8_t* desc, size_t length);

// Opens a media file for reading without ever blocking: FIFOs, devices and folders are refused.
// Returns the descriptor, or -1 with one sentence in error.
int open_regular_file(const std::filesystem::path& path, int64_t& size, std::string& error);

} // namespace vh
