/*
 * Checks waveform summaries from the sound to the cache: sounds are reduced to fifty levels a
 * second, the levels are stored in a small file with a strict header, and that file is named after
 * the sound's path, size and write time. WaveformReader ties these steps together in the
 * background, so its tests ask again until a result or a failure appears. Each test works in its
 * own scratch folder. Inside the reader tests the order matters, because later steps use files and
 * failures left by earlier ones.
 */
#include "app/log.h"
#include "media/peaks.h"
#include "mov_builder.h"
#include "picture_util.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace vh::test;
namespace fs = std::filesystem;

// A 32-bit float WAVE file of `channels` interleaved channels.
void write_wav(const fs::path& path, uint32_t rate, uint16_t channels, const std::vector<float>& samples) {
    std::vector<uint8_t> b;
    auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto le16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    const uint32_t data = uint32_t(samples.size() * 4);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size covers the 36 header bytes after it plus the samples. The complete header is
    // 44 bytes.
    le32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le32(16);
    // Format 3 is floating-point PCM; 1 would have the samples read as integers.
    le16(3);
    le16(channels);
    le32(rate);
    le32(rate * channels * 4);
    le16(channels * 4);
    le16(32);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    le32(data);
    const size_t at = b.size();
    b.resize(at + data);
    // The samples are copied in the machine's own byte order, which matches WAVE on a
    // little-endian machine.
    std::memcpy(b.data() + at, samples.data(), data);
    write_bytes(path, b);
}

// Asks every 2 ms, since peaks returns at once and the first call only queues the file. A null
// result means a recorded failure or 20 seconds gone by; failure tells which.
std::shared_ptr<const vh::Peaks> wait_peaks(vh::WaveformReader& r, const fs::path& p) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (auto got = r.peaks(p)) return got;
        if (!r.failure(p).empty() || std::chrono::steady_clock::now() > end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(Peaks, LevelsFromSoundFiles) {
    TempDir dir;
    // A level spans rate / 50 frames, rounded down, and a part-filled last one counts too: 480480
    // / 960 gives 501, 11025 / 220 gives 51 and 4500 / 882 gives 6. Its value is the absolute
    // sample times 255, rounded: 0.5 gives 128 and -1.0 gives 255. In stereo.wav the channels
    // average to 0.5 first.
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        size_t frames;
        float left, right;
        size_t levels;
        uint8_t level;
    } cases[] = {
        {"long.wav", 48000, 1, 480480, 0.5f, 0, 501, 128},   // 500 whole levels and 0.01 s more
        {"low.wav", 11025, 1, 11025, -1.0f, 0, 51, 255},     // 220 frames a level
        {"stereo.wav", 44100, 2, 4500, 1.0f, 0.0f, 6, 128},  // mixed down to one channel; 882 a level
        {"quiet.wav", 48000, 1, 960, 0.0f, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> s;
        for (size_t i = 0; i < c.frames; ++i) {
            s.push_back(c.left);
            if (c.channels == 2) s.push_back(c.right);
        }
        write_wav(dir / c.name, c.rate, c.channels, s);
        vh::Peaks peaks;
        std::string reason;
        std::atomic<bool> stop{false};
        ASSERT_TRUE(vh::read_sound_peaks((dir / c.name).string(), peaks, reason, stop)) << reason;
        EXPECT_EQ(peaks.levels.size(), c.levels);
        // The duration comes from the frames, not from the number of levels: long.wav lasts 10.01
        // s, though 501 levels would span 10.02 s.
        EXPECT_NEAR(peaks.duration, double(c.frames) / c.rate, 1e-12);
        // The part-filled last level must have the same value, so it may not be scaled down for
        // the frames it lacks.
        for (uint8_t l : peaks.levels) ASSERT_EQ(l, c.level);
    }
    // A stop asked before the read: cancelled.
    vh::Peaks peaks;
    std::string reason;
    std::atomic<bool> stop{true};
    EXPECT_FALSE(vh::read_sound_peaks((dir / "low.wav").string(), peaks, reason, stop));
    EXPECT_EQ(reason, "cancelled");
    // The flag is cleared so that the next failure comes from the absent file and not from the
    // stop.
    stop = false;
    EXPECT_FALSE(vh::read_sound_peaks((dir / "none.wav").string(), peaks, reason, stop));
    EXPECT_FALSE(reason.empty());
}

TEST(Peaks, MovieSound) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const fs::path movie = dir / "tone.mov";
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=r=48000:f=50:d=0.5 -c:a pcm_s16le " + quoted(movie)));
    vh::Peaks peaks;
    std::string reason;
    std::atomic<bool> stop{false};
    ASSERT_TRUE(vh::read_sound_peaks(movie.string(), peaks, reason, stop)) << reason;
    // 24000 frames at 960 a level. One eighth of 255 is 31.9, which is why the levels below are
    // expected near 32.
    EXPECT_EQ(peaks.levels.size(), 25u);
    EXPECT_NEAR(peaks.duration, 0.5, 1e-9);
    // ffmpeg's sine is at 1/8 of full scale: every fiftieth holds one whole cycle of 50 Hz.
    for (uint8_t l : peaks.levels) EXPECT_NEAR(l, 32, 1);
}

TEST(Peaks, FileFormatChecks) {
    vh::Peaks good{12.5, {1, 2, 3}};
    TempDir dir;
    // The folder "sub" does not exist yet, so writing has to create it. No ".part" file may stay
    // behind once the write has succeeded.
    ASSERT_TRUE(vh::write_peaks_file(dir / "sub" / "a.peaks", good));
    EXPECT_FALSE(fs::exists(dir / "sub" / "a.peaks.part"));
    const auto bytes = read_bytes(dir / "sub" / "a.peaks");
    // A 24-byte header, which ends with the level count at offset 20, and one byte for each of the
    // three levels.
    ASSERT_EQ(bytes.size(), 27u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "CVPEAKS1");
    vh::Peaks back;
    ASSERT_TRUE(vh::read_peaks_file(dir / "sub" / "a.peaks", back));
    EXPECT_EQ(back.duration, 12.5);
    EXPECT_EQ(back.levels, good.levels);

    // Returns a copy of the good file with one little-endian 32-bit field replaced. The rest stays
    // valid, so a case can fail only because of that field.
    auto patched = [&](size_t at, uint32_t v) {
        auto b = bytes;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    auto magic = bytes;
    magic[7] = '2';
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"49 a second", patched(8, 49)},
        {"over 100,000,000 levels", patched(20, 100000001)},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"header cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23)},
        {"another magic", magic},
    };
    for (const Case& c : cases) {
        write_bytes(dir / "bad.peaks", c.file);
        EXPECT_FALSE(vh::read_peaks_file(dir / "bad.peaks", back)) << c.what;
        // The same bytes are refused from memory as well as from a file, so neither way in skips
        // the checks.
        EXPECT_FALSE(vh::parse_peaks(c.file.data(), c.file.size(), back)) << c.what;
    }
    EXPECT_FALSE(vh::read_peaks_file(dir / "missing.peaks", back));
}

TEST(Peaks, CacheNames) {
    TempDir dir;
    const fs::path sound = dir / "s.wav";
    write_wav(sound, 48000, 1, std::vector<float>(100, 0.1f));
    const std::string key = vh::peaks_cache_key(sound);
    // The file has a 44-byte header and 100 samples of 4 bytes, so the key starts with the path
    // and "|444|". The write time follows, and it is not compared here.
    EXPECT_EQ(key.rfind(sound.string() + "|" + std::to_string(fs::file_size(sound)) + "|", 0), 0u) << key;
    const fs::path name = vh::peaks_cache_path(dir / "cache", sound);
    EXPECT_EQ(name.parent_path(), dir / "cache" / "peaks");
    EXPECT_EQ(name.extension(), ".peaks");
    EXPECT_EQ(name.stem().string().size(), 32u);
    // A new write time is a new name.
    fs::last_write_time(sound, fs::last_write_time(sound) + std::chrono::seconds(5));
    EXPECT_NE(vh::peaks_cache_path(dir / "cache", sound), name);
    // A file that cannot be looked at gives 0 for both numbers.
    EXPECT_EQ(vh::peaks_cache_key(dir / "none.wav"), (dir / "none.wav").string() + "|0|0");
}

TEST(Peaks, ReaderMakesTheFileOnceAndReadsItBack) {
    TempDir dir;
    const fs::path sound = dir / "s.wav", cache = dir / "cache";
    write_wav(sound, 48000, 1, std::vector<float>(48000, 1.0f));
    fs::path made;
    {
        // Each block below stands for one run of the program. The reader is gone at the end of its
        // block, so what the next one knows can come only from the cache folder.
        vh::WaveformReader reader;
        reader.set_cache_folder(cache);
        EXPECT_EQ(reader.peaks(sound), nullptr); // never waits
        // Asked again: still queued or being read, or already done by a quick reader.
        const auto again = reader.peaks(sound);
        const auto p = wait_peaks(reader, sound);
        ASSERT_NE(p, nullptr);
        if (again) {
            // Shared pointers compare by address, so this asks for the very same summary and not
            // merely equal levels.
            EXPECT_EQ(again, p) << "the file was summed up a second time";
        }
        EXPECT_EQ(p->levels, std::vector<uint8_t>(50, 255));
        EXPECT_EQ(reader.peaks(sound), p); // kept for the run
        made = vh::peaks_cache_path(cache, sound);
        // Looked for as soon as the peaks arrive, so the reader must have written the file before
        // handing them out.
        ASSERT_TRUE(fs::exists(made));
    }
    // The next run reads the peaks file, not the sound: mark the file to tell them apart.
    ASSERT_TRUE(vh::write_peaks_file(made, vh::Peaks{1.0, std::vector<uint8_t>(50, 7)}));
    {
        vh::WaveformReader reader;
        reader.set_cache_folder(cache);
        const auto p = wait_peaks(reader, sound);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->levels, std::vector<uint8_t>(50, 7));
    }
    // A damaged peaks file is read past: the sound is decoded again and the file replaced.
    write_bytes(made, {'C', 'V', 'P'});
    {
        vh::WaveformReader reader;
        reader.set_cache_folder(cache);
        const auto p = wait_peaks(reader, sound);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->levels, std::vector<uint8_t>(50, 255));
        vh::Peaks again;
        ASSERT_TRUE(vh::read_peaks_file(made, again));
        EXPECT_EQ(again.levels, p->levels);
    }
}

TEST(Peaks, FailuresAndUnwritableCache) {
    TempDir dir;
    const fs::path sound = dir / "s.wav";
    write_wav(sound, 48000, 1, std::vector<float>(4800, 0.25f));
    write_bytes(dir / "cache", {'x'}); // a file where the cache folder should be
    vh::WaveformReader reader;
    reader.set_cache_folder(dir / "cache");
    // Taken before the reader starts, so that only entries logged from here on are searched.
    const uint64_t before = vh::latest_log_sequence();
    const auto p = wait_peaks(reader, sound);
    ASSERT_NE(p, nullptr); // the summary is used even though it could not be kept
    EXPECT_EQ(p->levels.size(), 5u);
    std::vector<vh::LogEntry> entries;
    vh::Log::get().snapshot_after(before, entries);
    bool warned = false;
    // Other entries may be logged in between, so one match is enough. The warning must be in the
    // log before the peaks are handed out, since the search follows at once.
    for (const auto& e : entries)
        warned |= e.category == "Peaks" && e.level == 1 &&
                  e.message == "The waveform of s.wav could not be kept in the media cache.";
    EXPECT_TRUE(warned);

    const fs::path broken = dir / "broken.wav";
    // The file ends inside the RIFF size field, so there is no format to read.
    write_bytes(broken, {'R', 'I', 'F', 'F', 1, 2, 3});
    EXPECT_EQ(wait_peaks(reader, broken), nullptr);
    const std::string reason = reader.failure(broken);
    EXPECT_FALSE(reason.empty());
    // A failed file is not tried again.
    write_wav(broken, 48000, 1, std::vector<float>(480, 0.5f));
    // Gives a mistaken retry in the background some time to finish before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reader.peaks(broken), nullptr);
    EXPECT_EQ(reader.failure(broken), reason);
}

} // namespace
