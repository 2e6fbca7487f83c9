/*
 * Names the media states, builds the texts that identify playback copies and works out how small a
 * copy may be. Keys and recipes take their size part from the same suffix, so a full-size copy and
 * a reduced one never share either text. The size comes from placing the picture on each output
 * that counts, at each scale it can have, and keeping the largest result. Nothing is kept between
 * calls.
 */
#include "media/library/media_states.h"

#include "engine/placement/placement.h"
#include "show/cue.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vh {

std::string media_state_name(MediaStatus status) {
    switch (status) {
    case MediaStatus::no_file: return "No file";
    case MediaStatus::missing: return "Missing";
    case MediaStatus::reading: return "Reading";
    case MediaStatus::ready: return "Ready";
    case MediaStatus::copy_queued: return "Copy queued";
    case MediaStatus::making_copy: return "Making copy";
    case MediaStatus::needs_ffmpeg: return "Needs FFmpeg";
    case MediaStatus::copy_failed: return "Copy failed";
    }
    return {};
}

bool is_video_file(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The cast matters: tolower is undefined for negative values, which bytes beyond ASCII can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr const char* videos[] = {".mov", ".mp4", ".m4v", ".mkv",  ".avi",
                                             ".mxf", ".webm", ".wmv", ".mpg", ".mpeg"};
    return std::any_of(std::begin(videos), std::end(videos), [&](const char* v) { return ext == v; });
}

bool is_hap_codec_text(std::string_view codec) { return codec.size() >= 3 && codec.substr(0, 3) == "HAP"; }

std::string copy_size_suffix(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return {};
    return "@" + std::to_string(width) + "x" + std::to_string(height);
}

std::string copy_key_fingerprint(std::string_view key) { return std::string(key.substr(0, key.find(':'))); }

std::string playback_copy_key(std::string_view fingerprint, bool plain_hap, std::int32_t width, std::int32_t height) {
    // Fingerprint "ab" at 960 by 540 gives "ab:hapq@960x540", which copy_key_fingerprint cuts back
    // to "ab".
    return std::string(fingerprint) + (plain_hap ? ":hap" : ":hapq") + copy_size_suffix(width, height);
}

std::string copy_recipe(media::HapKind kind, std::int32_t width, std::int32_t height) {
    const char* base = kind == media::HapKind::hap ? "hap-1" : kind == media::HapKind::hap_alpha ? "hapalpha-1" : "hapq-1";
    return base + copy_size_suffix(width, height);
}

std::optional<std::pair<std::int32_t, std::int32_t>> playback_copy_size(const Video& video,
                                                                        const std::vector<OutputSize>& outputs) {
    const std::int32_t w = video.width;
    const std::int32_t h = video.height;
    if (w <= 0 || h <= 0) return std::nullopt;
    std::vector<OutputSize> counted;
    for (const OutputSize& o : outputs)
        if (video.outputs.empty() || std::find(video.outputs.begin(), video.outputs.end(), o.number) != video.outputs.end())
            counted.push_back(o);
    if (counted.empty()) return std::nullopt;
    // One counted output without a size rules out a reduced copy, since its need is unknown.
    for (const OutputSize& o : counted)
        if (o.width < 1 || o.height < 1) return std::nullopt;
    // Keyframed scales count too, so the copy is large enough for the layer's largest moment.
    std::vector<double> scales{video.scale};
    for (const VideoKey& key : video.keys)
        if (key.mask & value_scale) scales.push_back(key.values.scale);
    // Single precision throughout, as the renderer places the picture: a copy shown at exactly
    // 0.3 of 1000 pixels is 300 wide, not 304.
    float largest = 0;
    for (const OutputSize& o : counted) {
        for (double scale : scales) {
            LayerPlacement place;
            place.fit = video.fit;
            place.scale = std::max(scale, 0.001);
            place.crop_left = video.crop_left;
            place.crop_right = video.crop_right;
            place.crop_top = video.crop_top;
            place.crop_bottom = video.crop_bottom;
            const UvTransform t = layer_uv_transform(float(o.width), float(o.height), w, h, place);
            // Picture pixels per output pixel, inverted: output pixels per picture pixel.
            const float a = t.m00 * float(w), b = t.m01 * float(w);
            const float c = t.m10 * float(h), d = t.m11 * float(h);
            const float det = a * d - b * c;
            // Written as a negated comparison so that a NaN determinant is skipped as well.
            if (!(std::fabs(det) >= 1e-12f)) continue;
            // The lengths of the inverse matrix's columns, which stay right under rotation. With a
            // = d = 2 and b = c = 0, det is 4 and both lengths are 0.5.
            const float across = std::hypot(d / det, -c / det);
            const float down = std::hypot(-b / det, a / det);
            largest = std::max({largest, across, down});
        }
    }
    // An enlarged picture needs no more pixels than its source has.
    const float s_shown = std::min(largest, 1.0f);
    if (!(s_shown > 0)) return std::nullopt;
    // Keeps the shorter side at 16 pixels or more, unless the source itself is smaller.
    const float least = std::min(1.0f, std::max(16.0f / float(h), 16.0f / float(w)));
    const float s = std::max(least, s_shown);
    // Rounds up to a multiple of 4, as HAP's textures are compressed in blocks of 4 by 4 pixels.
    auto round4 = [](float x) { return static_cast<std::int32_t>(4.0f * std::ceil(x * 0.25f)); };
    const std::int32_t W = std::max(4, std::min(round4(float(w)), round4(s * float(w))));
    const std::int32_t H = std::max(4, std::min(round4(float(h)), round4(s * float(h))));
    // A copy must save at least 40% of the pixels. For 1920x1080 the limit is 1,244,160: scale
    // 0.75 gives 1440x812 (1,169,280) and is used, 0.8 gives 1536x864 (1,327,104) and is not.
    if (double(W) * double(H) > 0.6 * double(w) * double(h)) return std::nullopt;
    return std::make_pair(W, H);
}

}  // namespace vh
