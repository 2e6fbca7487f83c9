// A movie's PCM sound track read as an in-memory WAV stream, checked against ffmpeg's own
// decoding of the same movie; the sound probe; damaged and truncated sound files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/audio_engine.h"
#include "media/movie_sound.h"
#include "media/sound_decoder.h"
#include "tests/media/audio_test_util.h"

namespace vh {
namespace {

using namespace audio_test;

// The top byte is made unsigned before its shift, because 128 or more shifted by 24 does not fit a
// signed int. There is no bounds check: callers make sure of the length first.
uint32_t le32(const std::vector<uint8_t>& h, size_t at) {
  return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t>& h, size_t at) { return h[at] | h[at + 1] << 8; }

// Gives each test its own folder and the two sides of a comparison: movie makes the input with
// ffmpeg, ffmpeg_f32 has ffmpeg decode it, and decode runs the same file through MovieSound and
// SoundDecoder. A skip in SetUp also keeps the test body from running.
class MovieSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the test movies need it";
  }
  // A movie with one sound track: a tone on every channel (each channel its own pitch).
  std::string movie(const std::string& name, const std::string& codec, int channels,
                    std::vector<std::string> extra = {}, int rate = 48000) {
    std::string path = dir.file(name);
    std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "6c";
    std::string pan = "pan=" + layout;
    // Channel c gets the one source tone at a gain of 1/(c+1), so stereo becomes
    // "pan=stereo|c0=1.000000*c0|c1=0.500000*c0". The differing levels make swapped or repeated
    // channels show up in the comparison.
    for (int c = 0; c < channels; ++c)
      pan += "|c" + std::to_string(c) + "=" + std::to_string(1.0 / (c + 1)) + "*c0";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
    // The extra arguments stand before -i, so ffmpeg takes them as input options; -itsoffset works
    // only there.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                 ":duration=0.5",
                             "-af", pan, "-c:a", codec, path});
    EXPECT_TRUE(run(args)) << name;
    return path;
  }
  // No rate or channel count is given, so ffmpeg keeps the movie's own and the samples can be
  // compared one to one, interleaved.
  std::vector<float> ffmpeg_f32(const std::string& path) {
    std::string out = path + ".f32";
    EXPECT_TRUE(run({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", out}));
    return read_f32(out);
  }
  // Decodes to the end in steps of 1000 frames. The read count is in frames, so it is multiplied
  // by the channels to get samples. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  static std::vector<float> decode(MovieSound& s, const std::string& path, uint32_t& channels) {
    SoundDecoder d;
    std::string error;
    EXPECT_EQ(d.open(path, 0, &s, error), 0) << error;
    channels = d.channels();
    std::vector<float> out;
    // At least one channel is assumed, so the buffer is not empty when a failed open leaves the
    // channel count at 0.
    std::vector<float> buf(1000 * std::max<uint32_t>(channels, 1));
    for (;;) {
      uint64_t n = d.read(buf.data(), 1000);
      if (n == 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n * channels));
    }
    return out;
  }
  TempDir dir;
};

TEST_F(MovieSoundTest, TracksDecodeSampleForSampleAsFfmpegDecodesThem) {
  struct Case {
    const char* codec;
    int channels;
    // A plain header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data
    // chunk's head. The extensible format chunk is 24 bytes longer, which makes 68.
    size_t header;
    // 0xFFFE marks an extensible header, whose real format is in sub_format: 1 for integer PCM, 3
    // for float.
    uint32_t tag;
    uint32_t sub_format;  // for extensible headers
    bool retag = false;   // ffmpeg labels signed 8-bit "sowt"; the standard label is "twos"
  };
  const std::vector<Case> cases = {
      {"pcm_s16le", 2, 44, 1, 0},       {"pcm_s16be", 1, 44, 1, 0},
      {"pcm_s24le", 6, 68, 0xFFFE, 1},  {"pcm_s32be", 2, 68, 0xFFFE, 1},
      {"pcm_f32le", 2, 68, 0xFFFE, 3},  {"pcm_f64be", 1, 68, 0xFFFE, 3},
      {"pcm_s8", 1, 44, 1, 0, true},    {"pcm_u8", 2, 44, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    std::string path = movie(std::string(c.codec) + ".mov", c.codec, c.channels);
    // Both labels have four characters, so the swap leaves the file's length and its chunk offsets
    // as they were. With one byte a sample, the byte order they stand for changes nothing in the
    // sound.
    if (c.retag) {
      auto bytes = read_file(path);
      const char* from = "sowt";
      auto at = std::search(bytes.begin(), bytes.end(), from, from + 4);
      ASSERT_NE(at, bytes.end());
      std::memcpy(&*at, "twos", 4);
      // The stream is a temporary, closed at the end of this statement, so the bytes are on file
      // before the movie is opened below.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    MovieSound s;
    std::string error;
    ASSERT_TRUE(open_movie_sound(s, path, error)) << error;
    const auto& h = s.header;
    // This must stop the test on a mismatch, since the reads below rely on the header's length.
    ASSERT_EQ(h.size(), c.header);
    EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: with a 44-byte header it is the data size
    // plus 36.
    EXPECT_EQ(le32(h, 4), s.data_bytes + c.header - 8);
    EXPECT_EQ(le16(h, 20), c.tag);
    EXPECT_EQ(le16(h, 22), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(le32(h, 24), 48000u);
    if (c.header == 68) {
      // The format chunk's body starts at 20, and the sub-format comes 24 bytes into it. In a
      // plain header offset 44 is already past the end.
      EXPECT_EQ(le32(h, 44), c.sub_format);
    }
    // The data chunk's size is the last field of both header kinds, directly before the samples.
    EXPECT_EQ(le32(h, c.header - 4), s.data_bytes);

    uint32_t channels = 0;
    std::vector<float> ours = decode(s, path, channels);
    std::vector<float> theirs = ffmpeg_f32(path);
    EXPECT_EQ(channels, static_cast<uint32_t>(c.channels));
    ASSERT_EQ(ours.size(), theirs.size());
    // Half a second at 48000 Hz is 24000 frames, so this keeps two empty or very short results
    // from passing as equal.
    ASSERT_GT(ours.size(), 20000u);
    // Differences are counted, not asserted one by one, so a wrong conversion gives one failure
    // with its extent instead of thousands. The comparison is exact, with no tolerance.
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) differ += ours[i] != theirs[i];
    EXPECT_EQ(differ, 0u);
  }
}

// An offset of 0.1 s at 48000 Hz is 4800 frames. The movie stream must put these in as silence,
// while ffmpeg's own decoding starts at the first real sample.
TEST_F(MovieSoundTest, EditListLeadInIsSilence) {
  for (const char* codec : {"pcm_s16le", "pcm_u8"}) {
    SCOPED_TRACE(codec);
    std::string path = movie(std::string("lead_") + codec + ".mov", codec, 1, {"-itsoffset", "0.1"});
    MovieSound s;
    std::string error;
    ASSERT_TRUE(open_movie_sound(s, path, error)) << error;
    EXPECT_EQ(s.lead_in_frames, 4800u);
    // The raw stream: 128 is silence in unsigned 8-bit samples.
    std::vector<uint8_t> raw(s.stream_size());
    ASSERT_EQ(s.read(raw.data(), raw.size()), raw.size());
    // Bytes per sample, which for this mono track is also bytes per frame: the lead-in takes 4800
    // bytes for pcm_u8 and 9600 for pcm_s16le.
    const size_t bps = std::string(codec) == "pcm_u8" ? 1 : 2;
    for (size_t i = 0; i < 4800 * bps; ++i)
      ASSERT_EQ(raw[s.header.size() + i], bps == 1 ? 128 : 0) << i;
    EXPECT_EQ(s.read(raw.data(), 10), 0u);  // at the end

    uint32_t channels = 0;
    // The stream stands at its end after the raw read, so the full length expected below also
    // requires that opening a decoder on it starts again from the front.
    std::vector<float> ours = decode(s, path, channels);
    std::vector<float> theirs = ffmpeg_f32(path);
    ASSERT_EQ(ours.size(), theirs.size() + 4800);
    EXPECT_EQ(peak(ours, 0, 4800), 0.0);
    // Behind the lead-in the sound must line up exactly: our sample 4800 is ffmpeg's sample 0.
    for (size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(ours[4800 + i], theirs[i]) << i;
  }
}

// The second argument works like the origin of fseek: 0 from the start, 1 from the current place,
// 2 from the end. The end itself is a valid position; one byte beyond it, or one before the start,
// is refused.
TEST_F(MovieSoundTest, SeeksStayInsideTheStream) {
  std::string path = movie("seek.mov", "pcm_s16le", 2);
  MovieSound s;
  std::string error;
  ASSERT_TRUE(open_movie_sound(s, path, error)) << error;
  const int64_t size = static_cast<int64_t>(s.stream_size());
  EXPECT_TRUE(s.seek(0, 2));
  EXPECT_EQ(s.tell(), s.stream_size());
  EXPECT_FALSE(s.seek(1, 2));
  EXPECT_FALSE(s.seek(-size - 1, 2));
  // The extreme offsets check that the range test still holds when the target lies far outside the
  // stream.
  EXPECT_FALSE(s.seek(INT64_MIN, 1));
  EXPECT_FALSE(s.seek(INT64_MAX, 0));
  EXPECT_EQ(s.tell(), s.stream_size());  // a refused seek moves nothing
  // Reading across the header's end and in odd pieces gives the same bytes as one read.
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  ASSERT_TRUE(s.seek(0, 0));
  ASSERT_EQ(s.read(whole.data(), whole.size()), whole.size());
  std::vector<uint8_t> pieces;
  ASSERT_TRUE(s.seek(0, 0));
  // Seven does not divide the 44-byte header: the seventh read takes its last 2 bytes and the
  // first 5 of the sound, so one read has to join both parts.
  std::vector<uint8_t> buf(7);
  for (uint64_t n; (n = s.read(buf.data(), buf.size())) > 0;)
    pieces.insert(pieces.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  EXPECT_EQ(pieces, whole);
}

// Runs the whole path from a file name, here with a capital extension, through the engine to mixed
// output. The result must equal ffmpeg's samples from the very first one, so a late start, a fade
// or a gain other than 1 would fail.
TEST_F(MovieSoundTest, PlaysAsAVoice) {
  std::string path = movie("clip.MOV", "pcm_s16le", 2);
  AudioEngine engine(AudioSettings{false, "", 10.0, 1.0});
  VoiceRequest rq;
  rq.path = path;
  uint64_t h = engine.start_voice(rq);
  engine.play_voice(h);
  std::vector<float> out, buf(480 * 2);
  // 60 blocks of 480 frames are 28800 frames, while the clip has 24000. The spare 10 blocks let
  // the voice reach its end, which is state 4.
  for (int i = 0; i < 60; ++i) {
    engine.service_voices();
    engine.mix(buf.data(), 480, 2);
    out.insert(out.end(), buf.begin(), buf.end());
  }
  EXPECT_EQ(engine.voice_state(h), 4);
  EXPECT_EQ(engine.voice_error(h), "");
  EXPECT_DOUBLE_EQ(engine.voice_length(h), 0.5);
  std::vector<float> theirs = ffmpeg_f32(path);
  // 24000 frames of two channels. Checked before the loop, this also keeps the index inside the
  // 57600 samples collected in `out`.
  ASSERT_EQ(theirs.size(), 48000u);
  for (size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(out[i], theirs[i]) << i;
}

TEST_F(MovieSoundTest, MoviesWithoutPlayableSound) {
  std::string aac = movie("aac.mov", "aac", 2);
  std::string video = dir.file("silent.mov");
  ASSERT_TRUE(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "color=c=black:s=16x16:r=25:d=0.2", "-c:v", "mjpeg", video}));
  std::string cut = movie("cut.mov", "pcm_s16le", 2, {}, 48000);
  {
    // moov first, then the sound cut off half-way.
    std::string fast = dir.file("fast.mov");
    // Moving the track tables to the front lets them survive the cut: they still describe the full
    // sound, whose second half is then gone. Without this the cut would take the tables, and the
    // error would be another one.
    ASSERT_TRUE(run({"ffmpeg", "-v", "error", "-y", "-i", cut, "-c", "copy", "-movflags",
                     "faststart", fast}));
    auto bytes = read_file(fast);
    bytes.resize(bytes.size() / 2);
    // The shortened bytes go back under the name cut.mov, which the messages below expect.
    std::ofstream(cut, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  // The same reason texts must appear in two frames: the probe puts them in a sentence of its own,
  // and a voice puts them in brackets after the file's name.
  const std::string not_pcm = "its sound is not plain PCM (convert it to HAP to keep the sound)";
  const std::string cut_short =
      "The file is cut short (its sound lies past its end). Was the copy or the export "
      "finished?";
  EXPECT_EQ(probe_sound_file(aac).message, "The movie's sound cannot be played: " + not_pcm + ".");
  EXPECT_EQ(probe_sound_file(video).message, "The movie's sound cannot be played: it has no sound.");
  EXPECT_EQ(probe_sound_file(cut).message,
            "The movie's sound cannot be played: " + cut_short + ".");

  AudioEngine engine(AudioSettings{false, "", 10.0, 1.0});
  VoiceRequest rq;
  rq.path = aac;
  uint64_t a = engine.start_voice(rq);
  rq.path = video;
  uint64_t b = engine.start_voice(rq);
  rq.path = cut;
  uint64_t c = engine.start_voice(rq);
  // A single service pass has to bring out all three errors, though none of the voices was told to
  // play.
  engine.service_voices();
  EXPECT_EQ(engine.voice_error(a), "Can't open aac.mov (" + not_pcm + ")");
  EXPECT_EQ(engine.voice_error(b), "Can't open silent.mov (it has no sound)");
  EXPECT_EQ(engine.voice_error(c), "Can't open cut.mov (" + cut_short + ")");
}

// Only the last extension of the last path part counts, in any letter case, and a name that is
// nothing but ".mov" has none. A suffix after a colon, as in "clip.mov:stream", does not stop the
// file from being a movie.
TEST(MoviePaths, Names) {
  struct Case {
    const char* path;
    bool movie;
  };
  for (const Case& c : std::vector<Case>{{"show/clip.mov", true},
                                         {"CLIP.MOV", true},
                                         {"a.Mp4", true},
                                         {"a.m4v", true},
                                         {"/x/y.qt", true},
                                         {"clip.mov:stream", true},
                                         {"dir.mov/sound.wav", false},
                                         {".mov", false},
                                         {"/media/.mov", false},
                                         {"sound.wav", false},
                                         {"clip.mov.wav", false},
                                         {"clip", false},
                                         {"", false}}) {
    EXPECT_EQ(is_movie_path(c.path), c.movie) << c.path;
  }
}

TEST(SoundProbe, FilesAndTheirFaults) {
  TempDir dir;
  std::string wav = dir.file("tone.wav");
  // 1.5 s at 44100 Hz is exactly 66150 frames, so the length can be checked to within 1e-9.
  write_float_wav(wav, 44100, 2, sine(44100, 2, 1.5, 440, 0.5));
  SoundProbe ok = probe_sound_file(wav);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.channels, 2u);
  EXPECT_EQ(ok.sample_rate, 44100);
  EXPECT_NEAR(ok.length, 1.5, 1e-9);
  EXPECT_EQ(ok.message, "");

  EXPECT_EQ(probe_sound_file(dir.file("gone.wav")).message, "The file was not found.");
  std::string text = dir.file("notes.wav");
  { std::ofstream(text) << "not a sound at all, just some words in a file\n"; }
  SoundProbe bad = probe_sound_file(text);
  EXPECT_FALSE(bad.ok);
  const std::string lead =
      "Not a sound file this version can play (WAV, AIFF, FLAC, MP3 or a movie's PCM sound): ";
  // rfind with position 0 matches only at the start, so this is a "begins with" test.
  ASSERT_EQ(bad.message.rfind(lead, 0), 0u) << bad.message;
  EXPECT_GT(bad.message.size(), lead.size() + 2);  // the library's reason follows
  EXPECT_EQ(bad.message.back(), '.');
  // A reason that already ends in a full stop must not get a second one.
  EXPECT_NE(bad.message.substr(bad.message.size() - 2), "..");
  // A FIFO would block an open for ever; it is refused at once.
  std::string fifo = dir.file("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(probe_sound_file(fifo).message, lead + "not a regular file.");
}

// Damaged and truncated files of every format: each either plays what it has and ends, or
// ends with "Can't open" and a reason; none crashes or hangs the service.
TEST(DamagedSoundFiles, EndCleanly) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the test files need it";
  TempDir dir;
  struct Source {
    const char* name;
    std::vector<std::string> encode;
  };
  const std::vector<Source> sources = {{"s.wav", {"-c:a", "pcm_s16le"}},
                                       {"s.aiff", {"-c:a", "pcm_s16be"}},
                                       {"s.flac", {"-c:a", "flac"}},
                                       {"s.mp3", {"-c:a", "libmp3lame"}}};
  std::vector<std::string> files;
  for (const Source& s : sources) {
    std::string path = dir.file(s.name);
    std::vector<std::string> args = {"ffmpeg", "-v",    "error", "-y", "-f", "lavfi",
                                     "-i",     "sine=frequency=440:sample_rate=44100:duration=1"};
    args.insert(args.end(), s.encode.begin(), s.encode.end());
    args.push_back(path);
    ASSERT_TRUE(run(args));
    auto bytes = read_file(path);
    // Stores one variant and puts it on the list. The undamaged source is never listed, so only
    // damaged files reach the engine.
    auto write = [&](const std::string& name, const std::vector<uint8_t>& b) {
      std::string p = dir.file(name);
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                               static_cast<long>(b.size()));
      files.push_back(p);
    };
    write(std::string("half_") + s.name, {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)});
    write(std::string("head_") + s.name, {bytes.begin(), bytes.begin() + 60});
    write(std::string("empty_") + s.name, {});
    std::vector<uint8_t> scrambled = bytes;
    // Bytes 0 to 11 stay as they are, so a WAV or AIFF file still looks like one from outside.
    // After that every seventh byte is changed, in headers and sound alike; XOR with a non-zero
    // value cannot leave a byte as it was.
    for (size_t i = 12; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
    write(std::string("scrambled_") + s.name, scrambled);
    std::vector<uint8_t> zeroed = bytes;
    // Leaves the first 4 bytes and clears the next 36, which hold sizes and format fields.
    std::fill(zeroed.begin() + 4, zeroed.begin() + 40, 0);
    write(std::string("zeroed_") + s.name, zeroed);
  }
  AudioEngine engine(AudioSettings{false, "", 10.0, 1.0});
  std::vector<uint64_t> handles;
  for (const std::string& f : files) {
    VoiceRequest rq;
    rq.path = f;
    rq.loop = f.find("half_") != std::string::npos;  // a loop over a cut file wraps
    handles.push_back(engine.start_voice(rq));
    engine.play_voice(handles.back());
    SoundProbe p = probe_sound_file(f);
    // Whether a damaged file still opens is left to the decoder; what is fixed is that a refusal
    // carries the standard message.
    EXPECT_TRUE(p.ok || p.message.rfind("Not a sound file this version can play", 0) == 0)
        << f << ": " << p.message;
  }
  std::vector<float> buf(480 * 2);
  // 150 blocks of 480 frames are 1.5 s at 48 kHz, longer than the one-second sources. A voice that
  // does not loop has time to end, and a half file has to wrap around.
  for (int i = 0; i < 150; ++i) {
    engine.service_voices();
    engine.mix(buf.data(), 480, 2);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const uint8_t state = engine.voice_state(handles[i]);
    const std::string error = engine.voice_error(handles[i]);
    const std::string name = fs::path(files[i]).filename().string();
    // Half an MP3 is not held to these figures and falls to the looser check below.
    if (files[i].find("half_") != std::string::npos && files[i].find(".mp3") == std::string::npos) {
      EXPECT_EQ(state, 3) << error;  // still looping over what is there
      EXPECT_GT(engine.voice_length(handles[i]), 0.05);  // at least its first block
      // Half of one second is about 0.5 s. The limit of 0.7 shows that the length comes from the
      // sound that is there, not from the full second the header may still promise.
      EXPECT_LT(engine.voice_length(handles[i]), 0.7);
    } else if (state == 4 && !error.empty()) {
      EXPECT_EQ(error.rfind("Can't open " + name + " (", 0), 0u) << error;
      EXPECT_EQ(error.back(), ')');
    }
    engine.stop_voice(handles[i]);
  }
}

}  // namespace
}  // namespace vh
