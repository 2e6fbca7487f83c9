/*
 * Plays the HAP samples of a movie's video track in order, and describes movies for display. open
 * finds the track and refuses other codecs; read takes the sample at next_, unpacks it and hands
 * the textures to the caller, while seek only moves next_ and forgets the last good frame. A
 * sample that cannot be decoded is covered by decoding the last good one again.
 */
#include "media/hap_decoder.h"

#include "media/hap.h"
#include "media/video_log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <unordered_map>

namespace vh {

namespace {

// Shared by all HapDecoders. A held picture gets a fresh number too.
std::atomic<uint64_t> g_movie_serial{1};

class HapDecoder final : public VideoDecoder {
public:
    // Clears the state first, so the object can be opened again; when it fails, track_ is null and
    // read and seek return false. info_ stays filled for a codec that is refused.
    bool open(const std::string& path, std::string& error) override {
        next_ = 0;
        last_good_ = -1;
        warned_ = false;
        track_ = nullptr;
        info_ = VideoInfo{};
        const std::filesystem::path p(path);
        name_ = p.filename().string();
        if (!reader_.open(p, error)) return false;
        track_ = reader_.video_track();
        if (!track_) {
            error = "The file has no video.";
            return false;
        }
        info_ = movie_info(reader_, *track_);
        if (info_.playable) {
            if (track_->samples.empty()) {
                track_ = nullptr;
                error = "The file has no frames.";
                return false;
            }
            return true;
        }
        track_ = nullptr;
        error = info_.codec + " does not play directly: convert it to HAP.";
        return false;
    }

    const VideoInfo& info() const override { return info_; }

    bool read(VideoFrame& frame) override {
        if (!track_) return false;
        const auto& samples = track_->samples;
        for (;;) {
            const uint64_t i = next_;
            if (i >= samples.size()) return false;
            next_ = i + 1;
            if (decode(i)) {
                last_good_ = int64_t(i);
                fill(frame, i);
                return true;
            }
            note_damaged(i);
            // Decoded afresh because fill has swapped the last picture out to the caller. With
            // frame 1 damaged, reads give 0, then 0 with the time of 1, then 2; with no good frame
            // yet, damaged ones are skipped.
            if (last_good_ >= 0 && decode(uint64_t(last_good_))) {
                fill(frame, i); // the held picture carries the damaged frame's time
                return true;
            }
        }
    }

    bool seek(double seconds) override {
        if (!track_) return false;
        // Written this way round so that NaN becomes 0 too.
        if (!(seconds > 0)) seconds = 0;
        double t = std::nearbyint(double(track_->timescale) * seconds);
        const auto& samples = track_->samples;
        // Casting a double beyond the int64_t range is undefined, hence the cap below it.
        int64_t target = t >= 9.0e18 ? INT64_MAX : int64_t(t);
        // Finds the first sample later than target and steps back one, to the sample showing at
        // that time: with times 0, 100 and 200, target 150 gives index 1 and 500 gives index 2.
        // The samples must be in time order.
        auto it = std::upper_bound(samples.begin(), samples.end(), target,
                                   [](int64_t v, const MovReader::Sample& s) { return v < s.time; });
        next_ = it == samples.begin() ? 0 : uint64_t(it - samples.begin() - 1);
        // A damaged frame after the seek must not be replaced by a picture from before it.
        last_good_ = -1;
        return true;
    }

private:
    // The message is dropped, as note_damaged words its own. sample_ and textures_ may be
    // overwritten even when this fails.
    bool decode(uint64_t i) {
        std::string ignored;
        return reader_.read_sample(track_->samples[i], sample_) &&
               decode_hap_frame(sample_.data(), sample_.size(), info_.width, info_.height, textures_,
                                ignored, 0);
    }

    // Call once after a decode that worked: the swaps give the picture to frame and take its old
    // buffers for the next decode.
    void fill(VideoFrame& frame, uint64_t i) {
        const auto& s = track_->samples[i];
        frame.width = info_.width;
        frame.height = info_.height;
        frame.time = track_->timescale ? double(s.time) / track_->timescale : 0.0;
        frame.serial = g_movie_serial.fetch_add(1);
        const uint8_t code = textures_[0].format;
        frame.format = code <= 4 ? PixelFormat(code + 1) : PixelFormat::RGBA8;
        frame.bytes.swap(textures_[0].bytes);
        frame.has_alpha = textures_.size() == 2;
        if (frame.has_alpha) frame.alpha.swap(textures_[1].bytes);
        else frame.alpha.clear();
    }

    void note_damaged(uint64_t i) {
        if (warned_) return;
        warned_ = true;
        video_log(1, name_ + ": frame " + std::to_string(i + 1) +
                         " is damaged and cannot be shown; the frame before it is held. Re-export the file.");
    }

    MovReader reader_;
    // Comes from reader_; null means nothing is open.
    const MovReader::Track* track_ = nullptr;
    uint64_t next_ = 0;
    int64_t last_good_ = -1;
    bool warned_ = false;
    std::string name_;
    VideoInfo info_;
    std::vector<uint8_t> sample_;
    std::vector<HapTexture> textures_;
};

} // namespace

std::unique_ptr<VideoDecoder> make_hap_decoder() { return std::make_unique<HapDecoder>(); }

VideoInfo movie_info(const MovReader& reader, const MovReader::Track& track) {
    VideoInfo info;
    info.width = track.width;
    info.height = track.height;
    info.length = track.timescale ? double(track.duration) / track.timescale : 0.0;
    if (!track.samples.empty() && track.timescale > 0) {
        std::unordered_map<uint32_t, uint64_t> counts;
        for (const auto& s : track.samples) ++counts[s.duration];
        uint32_t best = 0;
        uint64_t best_count = 0;
        // A tie goes to the shorter duration, so the answer does not hang on the map's order. With
        // timescale 600 and durations 20, 20 and 25, 20 wins and the rate is 30.
        for (const auto& [d, c] : counts) {
            if (c > best_count || (c == best_count && d < best)) {
                best = d;
                best_count = c;
            }
        }
        if (best != 0) info.frame_rate = double(track.timescale) / best;
    }
    info.codec = codec_text(track.codec);
    info.playable = is_hap_codec(track.codec);
    if (info.playable) {
        const uint64_t w = track.width > 0 ? uint64_t(track.width) : 0;
        const uint64_t h = track.height > 0 ? uint64_t(track.height) : 0;
        const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        const bool eight = track.codec == "Hap1" || track.codec == "HapA";
        // Unpacked size: HapM at 1920 by 1080 has 129600 blocks, 16 bytes each for colour and 8
        // for alpha, 3110400 in all.
        info.frame_bytes = blocks * (eight ? 8 : 16);
        if (track.codec == "HapM") info.frame_bytes += blocks * 8;
    }
    // Only the first track of kind 1 sets the sound fields.
    for (const auto& t : reader.tracks()) {
        if (t.kind == 1) {
            info.has_sound = true;
            info.sound_channels = t.channels;
            break;
        }
    }
    return info;
}

std::string codec_text(const std::string& fourcc) {
    if (is_hap_codec(fourcc)) return hap_codec_name(fourcc);
    static const std::unordered_map<std::string, std::string> table = {
        {"apco", "ProRes 422 Proxy"}, {"apcs", "ProRes 422 LT"}, {"apcn", "ProRes 422"},
        {"apch", "ProRes 422 HQ"},    {"ap4h", "ProRes 4444"},   {"ap4x", "ProRes 4444 XQ"},
        {"aprn", "ProRes RAW"},       {"aprh", "ProRes RAW HQ"}, {"avc1", "H.264"},
        {"avc3", "H.264"},            {"hvc1", "HEVC"},          {"hev1", "HEVC"},
        {"av01", "AV1"},              {"vp09", "VP9"},           {"AVdh", "DNxHD"},
        {"AVdn", "DNxHD/HR"},         {"mp4v", "MPEG-4"},        {"png ", "PNG"},
        {"jpeg", "Motion JPEG"},      {"dvh1", "Dolby Vision"},  {"DXDI", "DXV"},
        {"DXD3", "DXV"},
    };
    auto it = table.find(fourcc);
    if (it != table.end()) return it->second;
    return "codec '" + fourcc + "'";
}

} // namespace vh
