/*
 * Serves a movie's PCM sound track as the bytes of a WAV file without writing one.
 * open_movie_sound() checks the track, computes the sizes and builds the header; it must succeed
 * before read() and seek() are used, which treat header and samples as one run of bytes.
 * read_pcm() turns a byte offset into a frame, finds the chunk holding it and converts the samples
 * to WAV's form. probe_sound_file() opens movies the same way and other files with libsndfile.
 * Reads move read_position and reuse scratch without a lock, so a stream serves one thread at a
 * time.
 */
#include "media/movie_sound.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "media/quicktime.h"
#include "media/sound_decoder.h"

namespace vh {

namespace {

// The largest data size a RIFF header can state with its other fields.
constexpr uint64_t kMaxDataBytes = 4'294'967'216ull;

// Writes the header little-endian into a fixed buffer.
struct HeaderWriter {
  // Exactly the longest header built below: 12 bytes of RIFF and WAVE, 8 + 40 of fmt and 8 before
  // the data. The writers do not check the end, so a longer header needs a larger array.
  uint8_t bytes[68] = {};
  size_t size = 0;
  void u16(uint32_t v) {
    bytes[size++] = static_cast<uint8_t>(v);
    bytes[size++] = static_cast<uint8_t>(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  }
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) bytes[size++] = static_cast<uint8_t>(t[i]);
  }
};

// Changes only A to Z, whatever the locale; bytes of UTF-8 characters pass through as they are.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

MovieSound::MovieSound() = default;
MovieSound::~MovieSound() = default;

bool is_movie_path(const std::string& path) {
  // The file name ends at its first ':' (a stream name behind it is ignored).
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searched after the last slash, so the colon of "C:\a\clip.MOV:x" that counts is the second
  // one, and the extension is ".mov".
  size_t colon = name.find(':');
  if (colon != std::string::npos) name.resize(colon);
  const std::string ext = lower_ascii(std::filesystem::path(name).extension().string());
  return ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".qt";
}

bool open_movie_sound(MovieSound& s, const std::string& path, std::string& error) {
  // read_pcm() refuses to work while this is -1, as it stays when no usable sound track is found.
  s.track = -1;
  s.reader = std::make_unique<MovReader>();
  if (!s.reader->open(std::filesystem::path(path), error)) return false;
  const MovReader::Track* t = s.reader->sound_track();
  if (!t) {
    bool any_sound = false;
    for (const auto& tr : s.reader->tracks()) any_sound = any_sound || tr.kind == 1;
    error = any_sound ? "its sound is not plain PCM (convert it to HAP to keep the sound)"
                      : "it has no sound";
    return false;
  }
  // Kept as an index into tracks(); read_pcm() looks the track up again on each call.
  s.track = static_cast<int>(t - s.reader->tracks().data());
  s.channels = t->channels;
  s.rate = t->sample_rate;
  s.bytes_per_sample = t->pcm_bits / 8;
  s.lead_in_frames = t->lead_in;
  // The reader only marks 1..64 channels of 8..64 bits as PCM; guard the products anyway.
  if (s.channels <= 0 || s.bytes_per_sample <= 0 || !(s.rate > 0) ||
      t->frames > kMaxDataBytes || s.lead_in_frames > kMaxDataBytes) {
    error = "its sound is longer than a WAV stream can hold (4 GB)";
    if (s.channels <= 0 || s.bytes_per_sample <= 0 || !(s.rate > 0))
      error = "its sound track's description is damaged";
    return false;
  }
  // Both terms were limited above, so this sum cannot wrap.
  s.total_frames = s.lead_in_frames + t->frames;
  const uint64_t frame_bytes = static_cast<uint64_t>(s.channels) * s.bytes_per_sample;
  // Checked before multiplying, so a huge frame count cannot wrap past the limit.
  if (s.total_frames > kMaxDataBytes / frame_bytes) {
    error = "its sound is longer than a WAV stream can hold (4 GB)";
    return false;
  }
  s.data_bytes = s.total_frames * frame_bytes;
  if (s.data_bytes >= kMaxDataBytes) {
    error = "its sound is longer than a WAV stream can hold (4 GB)";
    return false;
  }
  s.chunk_starts.clear();
  s.chunk_starts.reserve(t->chunks.size());
  // Starts are counted in frames of the finished stream, after the lead-in: a lead-in of 100 and
  // chunks of 50 and 30 frames give 100 and 150. They never decrease, which the binary search in
  // read_pcm() relies on.
  uint64_t start = s.lead_in_frames;
  for (const auto& c : t->chunks) {
    s.chunk_starts.push_back(start);
    start += c.frames;
  }

  const bool extensible = s.channels > 2 || t->pcm_bits > 16;
  const uint32_t bits = static_cast<uint32_t>(s.bytes_per_sample) * 8;
  // The cap keeps the rate within the header's 32-bit field.
  const uint32_t rounded_rate = static_cast<uint32_t>(std::llround(std::min(s.rate, 4.0e9)));
  HeaderWriter h;
  h.tag("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 for the short header, 68 - 8 = 60
  // for the extensible one. data_bytes is below 2^32 - 80 here, so the sum still fits in 32 bits.
  h.u32(static_cast<uint32_t>(s.data_bytes + 36 + (extensible ? 24 : 0)));
  h.tag("WAVE");
  h.tag("fmt ");
  h.u32(extensible ? 40 : 16);
  h.u16(extensible ? 0xFFFE : (t->pcm_float ? 3 : 1));
  h.u16(static_cast<uint32_t>(s.channels));
  h.u32(rounded_rate);
  h.u32(static_cast<uint32_t>(static_cast<uint64_t>(s.bytes_per_sample) * rounded_rate *
                              static_cast<uint64_t>(s.channels)));
  h.u16(static_cast<uint32_t>(frame_bytes));
  h.u16(bits);
  if (extensible) {
    // The extension's 22 bytes: 2 for the valid bits, 4 for the channel mask, left 0 to assign no
    // speakers, and 16 for the sub-format.
    h.u16(22);
    h.u16(bits);
    h.u32(0);
    // The real sample format, 3 for float and 1 for integer, goes here because the main format
    // field holds 0xFFFE.
    h.u32(t->pcm_float ? 3 : 1);
    h.u16(0x0000);
    h.u16(0x0010);
    for (uint8_t b : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) h.bytes[h.size++] = b;
  }
  h.tag("data");
  h.u32(static_cast<uint32_t>(s.data_bytes));
  s.header.assign(h.bytes, h.bytes + h.size);
  s.read_position = 0;
  return true;
}

uint64_t MovieSound::read(void* dest, uint64_t n) {
  auto* out = static_cast<uint8_t*>(dest);
  const uint64_t total = stream_size();
  uint64_t copied = 0;
  while (copied < n && read_position < total) {
    // A single call may cross from header to samples: reading 100 bytes from position 0 of a
    // stream with a 44-byte header copies 44 here, then 56 from sample offset 0.
    if (read_position < header.size()) {
      const uint64_t k = std::min<uint64_t>(n - copied, header.size() - read_position);
      std::memcpy(out + copied, header.data() + read_position, k);
      copied += k;
      read_position += k;
      continue;
    }
    const uint64_t a = read_position - header.size();
    const uint64_t k = std::min<uint64_t>(n - copied, data_bytes - a);
    // On failure the position stays before this part and its bytes are not counted, though some of
    // dest may have been written.
    if (!read_pcm(a, out + copied, k)) break;
    copied += k;
    read_position += k;
  }
  return copied;
}

// Offset a counts from the first sample byte, not from the header. A request may begin or end
// inside a frame, and each pass handles the lead-in or one chunk.
bool MovieSound::read_pcm(uint64_t a, uint8_t* dest, uint64_t b) {
  if (!reader || track < 0) return false;
  const MovReader::Track& t = reader->tracks()[static_cast<size_t>(track)];
  const uint64_t f = static_cast<uint64_t>(bytes_per_sample) * static_cast<uint64_t>(channels);
  if (f == 0) return false;
  while (b > 0) {
    const uint64_t frame = a / f;
    const uint64_t within = a % f;
    if (frame < lead_in_frames) {
      const uint64_t k = std::min<uint64_t>((lead_in_frames - frame) * f - within, b);
      // 8-bit WAV samples are unsigned, so silence is 128; for the wider formats it is 0.
      std::memset(dest, bytes_per_sample == 1 ? 128 : 0, k);
      dest += k;
      a += k;
      b -= k;
      continue;
    }
    // Finds the last chunk starting at or before the frame: with starts 100 and 150, frame 149 is
    // in chunk 0. An empty chunk shares its start with the next one and is passed over.
    auto it = std::upper_bound(chunk_starts.begin(), chunk_starts.end(), frame);
    if (it == chunk_starts.begin()) return false;
    const size_t ci = static_cast<size_t>(it - chunk_starts.begin()) - 1;
    const uint64_t cstart = chunk_starts[ci];
    const uint64_t cframes = t.chunks[ci].frames;
    if (frame - cstart >= cframes) return false;
    // Reads whole frames, since the conversion below needs complete samples. With 4-byte frames,
    // within 3 and b 10, this is (3 + 10 + 3) / 4 = 4 frames; 10 of the 16 bytes are then given
    // out from byte 3.
    const uint64_t k = std::min<uint64_t>((within + b + f - 1) / f, cframes - (frame - cstart));
    scratch.resize(static_cast<size_t>(k * f));
    if (!reader->read_at(t.chunks[ci].offset + (frame - cstart) * f, scratch.data(), k * f))
      return false;
    if (t.big_endian && bytes_per_sample > 1) {
      const size_t bs = static_cast<size_t>(bytes_per_sample);
      for (size_t i = 0; i + bs <= scratch.size(); i += bs)
        std::reverse(scratch.begin() + static_cast<std::ptrdiff_t>(i),
                     scratch.begin() + static_cast<std::ptrdiff_t>(i + bs));
    } else if (bytes_per_sample == 1 && t.pcm_signed) {
      // Signed 8-bit becomes unsigned: -128 turns into 0 and 0 into 128.
      for (uint8_t& byte : scratch) byte = static_cast<uint8_t>(byte + 128);
    }
    const uint64_t give = std::min<uint64_t>(k * f - within, b);
    std::memcpy(dest, scratch.data() + within, give);
    dest += give;
    a += give;
    b -= give;
  }
  return true;
}

bool MovieSound::seek(int64_t offset, int origin) {
  const uint64_t total = stream_size();
  // Values other than 0 and 1 count from the end.
  int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(read_position)
                                               : static_cast<int64_t>(total);
  // No wrap-around: offsets are bounded by the stream's size (under 4 GB).
  if (offset > static_cast<int64_t>(total) || offset < -static_cast<int64_t>(total)) return false;
  const int64_t target = base + offset;
  // The end itself is a valid position; read() then returns 0.
  if (target < 0 || static_cast<uint64_t>(target) > total) return false;
  read_position = static_cast<uint64_t>(target);
  return true;
}

SoundProbe probe_sound_file(const std::string& path) {
  SoundProbe p;
  std::error_code ec;
  const auto st = std::filesystem::status(std::filesystem::path(path), ec);
  if (ec || !std::filesystem::exists(st)) {
    p.message = "The file was not found.";
    return p;
  }
  if (is_movie_path(path)) {
    MovieSound s;
    std::string error;
    if (!open_movie_sound(s, path, error)) {
      p.message = "The movie's sound cannot be played: " + error + ".";
      return p;
    }
    p.ok = true;
    p.channels = static_cast<uint32_t>(s.channels);
    // The cap keeps the conversion within int32_t.
    p.sample_rate = static_cast<int32_t>(std::min(s.rate, 2.0e9));
    // The lead-in counts as length: 48000 frames of it and 96000 of sound at 48000 Hz give 3
    // seconds.
    p.length = s.rate > 0 ? static_cast<double>(s.total_frames) / s.rate : 0;
    return p;
  }
  std::string reason;
  if (!is_regular_file(path, reason)) {
    p.message = "Not a sound file this version can play (WAV, AIFF, FLAC, MP3 or a movie's PCM "
                "sound): " + reason + ".";
    return p;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    // With no handle from the failed open, a null argument makes libsndfile report its last open
    // error.
    p.message = std::string("Not a sound file this version can play (WAV, AIFF, FLAC, MP3 or a "
                            "movie's PCM sound): ") + sound_error_text(sf_strerror(nullptr)) + ".";
    return p;
  }
  p.ok = true;
  p.channels = info.channels > 0 ? static_cast<uint32_t>(info.channels) : 0;
  p.sample_rate = info.samplerate;
  // A frame count that is not positive, or is 2^47 or more, is taken as unknown, and the length is
  // then 0 while the probe still succeeds.
  const double frames = info.frames > 0 && info.frames < (sf_count_t{1} << 47)
                            ? static_cast<double>(info.frames) : 0.0;
  p.length = info.samplerate > 0 ? frames / info.samplerate : 0;
  sf_close(f);
  return p;
}

}  // namespace vh
