// Reading what ffmpeg prints and building what it is given. ffmpeg echoes a file's metadata in
// its description, so every reader here takes any text and is bounded by its length (plain
// scans, no regular-expression engine that could recurse on long input).
#include "app/folders.h"
#include "media/library/media_services.h"
#include "media/quicktime.h"

#include <charconv>
#include <cstdlib>

namespace vh::media {
namespace {

// A fixed set, independent of the locale. Bytes above 127, as in UTF-8 metadata, are simply not
// spaces.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits from at onwards. A position at or past the end gives 0, so callers need no
// bounds check first.
std::size_t digits_at(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && is_digit(text[at + n])) ++n;
    return n;
}

// from_chars ignores the locale, so the decimal point is a dot on any system. It stops at the
// first character that doesn't fit: "1.2.3" gives 1.2, and text with no number gives 0.
double number_of(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

std::int32_t int_of(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

// "Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?)" at a given start; false when it does not match there.
bool duration_at(std::string_view text, std::size_t at, double& seconds) {
    // The caller must have found "Duration:" at this position; its nine characters are skipped
    // unchecked.
    at += 9;  // "Duration:"
    while (at < text.size() && is_space(text[at])) ++at;
    double parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::size_t n = digits_at(text, at);
        if (n == 0) return false;
        std::size_t len = n;
        // Only the seconds may have a fraction, and a dot counts only with a digit after it.
        if (i == 2 && at + n + 1 < text.size() && text[at + n] == '.' && digits_at(text, at + n + 1) > 0)
            len = n + 1 + digits_at(text, at + n + 1);
        parts[i] = number_of(text.substr(at, len));
        at += len;
        if (i < 2) {
            if (at >= text.size() || text[at] != ':') return false;
            ++at;
        }
    }
    // "00:01:30.50" gives 0 * 3600 + 1 * 60 + 30.5 = 90.5. seconds is written only here, so
    // "Duration: N/A" leaves it untouched.
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

// ", (\d{2,5})x(\d{2,5})[ ,\[]": the first picture size in a stream line.
bool size_in(std::string_view rest, std::int32_t& width, std::int32_t& height) {
    // Each ", " is tried in turn until one is followed by a size. In ", yuv420p, 1920x1080 [" the
    // first fails for want of digits and the second gives 1920 and 1080. Without a match width and
    // height keep their values.
    for (std::size_t at = rest.find(", "); at != std::string_view::npos; at = rest.find(", ", at + 1)) {
        const std::size_t w_at = at + 2;
        const std::size_t w = digits_at(rest, w_at);
        if (w < 2 || w > 5 || w_at + w >= rest.size() || rest[w_at + w] != 'x') continue;
        const std::size_t h_at = w_at + w + 1;
        const std::size_t h = digits_at(rest, h_at);
        if (h < 2 || h > 5 || h_at + h >= rest.size()) continue;
        const char after = rest[h_at + h];
        if (after != ' ' && after != ',' && after != '[') continue;
        width = int_of(rest.substr(w_at, w));
        height = int_of(rest.substr(h_at, h));
        return true;
    }
    return false;
}

// "([\d.]+) fps": the frame rate in a stream line.
bool fps_in(std::string_view rest, double& fps) {
    // Finds the unit first, then walks back over the number: ", 23.98 fps" gives 23.98. A " fps"
    // with no number before it is passed over.
    for (std::size_t at = rest.find(" fps"); at != std::string_view::npos; at = rest.find(" fps", at + 1)) {
        std::size_t start = at;
        while (start > 0 && (is_digit(rest[start - 1]) || rest[start - 1] == '.')) --start;
        if (start == at) continue;
        fps = number_of(rest.substr(start, at - start));
        return true;
    }
    return false;
}

bool has_alpha_format(std::string_view format) {
    // Compared as prefixes, so "yuva" also covers "yuva444p10le". An opaque format such as "gbrp"
    // must not match, which is why "gbrap" is written out.
    static constexpr std::string_view prefixes[] = {"yuva", "rgba", "bgra", "argb", "abgr",
                                                    "gbrap", "ya8", "ya16", "rgba64", "bgra64"};
    for (std::string_view p : prefixes)
        if (format.substr(0, p.size()) == p) return true;
    return false;
}

// Takes the text after ": Video: ". From "h264 (High) (avc1 / 0x...), yuv420p(tv), 1920x1080" the
// codec becomes "h264 (High)", as the bracket with the tag is cut off, and the pixel format
// "yuv420p", cut at its bracket or comma.
void read_video_stream(std::string_view rest, FfmpegProbe& probe) {
    const std::size_t comma = rest.find(", ");
    std::string_view codec = rest.substr(0, comma);
    const std::size_t code = codec.find(" / 0x");
    if (code != std::string_view::npos) {
        const std::size_t bracket = codec.substr(0, code).rfind(" (");
        if (bracket != std::string_view::npos) codec = codec.substr(0, bracket);
    }
    probe.codec = trim_line(codec);
    if (comma != std::string_view::npos) {
        std::string_view format = rest.substr(comma + 2);
        format = format.substr(0, format.find_first_of(",("));
        probe.has_alpha = has_alpha_format(format);
    }
    size_in(rest, probe.width, probe.height);
    fps_in(rest, probe.fps);
}

}  // namespace

std::string hap_kind_name(HapKind kind) {
    switch (kind) {
        case HapKind::hap: return "HAP";
        case HapKind::hap_alpha: return "HAP Alpha";
        case HapKind::hap_q: return "HAP Q";
    }
    return "?";
}

// Line ends are trimmed only at the back. The result is a copy, so it may outlive the text it came
// from.
std::string trim_line(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

// Returns the word after "ffmpeg version ", up to the next white space, or an empty string when no
// such word is found.
std::string parse_ffmpeg_version(std::string_view text) {
    static constexpr std::string_view head = "ffmpeg version ";
    for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
        std::size_t end = at + head.size();
        while (end < text.size() && !is_space(text[end])) ++end;
        if (end > at + head.size()) return std::string(text.substr(at + head.size(), end - at - head.size()));
    }
    return {};
}

bool has_hap_encoder(std::string_view text) {
    // "\n\s*V\S*\s+hap\s" over the text with a line feed put in front: tried after the text's
    // start and after every line feed in it.
    std::size_t line = 0;
    for (;;) {
        std::size_t at = line;
        while (at < text.size() && is_space(text[at])) ++at;
        const std::size_t first = at;  // every line start up to here reaches the same word
        if (at < text.size() && text[at] == 'V') {
            ++at;
            while (at < text.size() && !is_space(text[at])) ++at;
            const std::size_t spaces = at;
            while (at < text.size() && is_space(text[at])) ++at;
            // The name must be a whole word: " V....D hap  ..." matches, while "hapx" or a "hap"
            // that ends the text does not.
            if (at > spaces && text.substr(at, 3) == "hap" && at + 3 < text.size() && is_space(text[at + 3]))
                return true;
        }
        // Searching from first and not from line skips the blank lines already passed, so a long
        // run of them is not scanned again from each line feed.
        const std::size_t nl = text.find('\n', first);
        if (nl == std::string_view::npos) return false;
        line = nl + 1;
    }
}

FfmpegProbe parse_ffmpeg_probe(std::string_view text) {
    FfmpegProbe probe;
    // Metadata can hold the word "Duration:" too, so the search goes on until one is followed by a
    // real time. If none is, the default stays.
    for (std::size_t at = text.find("Duration:"); at != std::string_view::npos; at = text.find("Duration:", at + 1))
        if (duration_at(text, at, probe.duration)) break;
    bool taken = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find("Stream #") == std::string_view::npos) continue;
        if (line.find(": Audio:") != std::string_view::npos) {
            probe.has_audio = true;
            continue;
        }
        const std::size_t video = line.find(": Video: ");
        // The first real video stream is the one described; cover art, which ffmpeg marks
        // "attached pic", is no movie and is skipped. Audio is looked for in the other stream
        // lines too.
        if (taken || video == std::string_view::npos || line.find("attached pic") != std::string_view::npos) continue;
        taken = true;
        probe.has_video = true;
        read_video_stream(line.substr(video + 9), probe);
    }
    return probe;
}

bool parse_ffmpeg_progress(std::string_view line, double& seconds) {
    std::string_view value;
    // Both keys are read as microseconds, because ffmpeg's out_time_ms holds microseconds despite
    // its name. out_time_us=2500000 gives 2.5 s.
    if (line.substr(0, 12) == "out_time_us=")
        value = line.substr(12);
    else if (line.substr(0, 12) == "out_time_ms=")
        value = line.substr(12);
    else
        return false;
    if (value.empty() || value == "N/A") return false;
    long long micros = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), micros);
    // The whole value must be a number; trailing characters or an overflow reject the line and
    // leave seconds unchanged.
    if (ec != std::errc() || end != value.data() + value.size()) return false;
    // ffmpeg can report a time below zero at the start, which is shown as 0.
    seconds = micros > 0 ? static_cast<double>(micros) / 1e6 : 0.0;
    return true;
}

std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& source, const std::filesystem::path& part,
                                          HapKind kind, bool has_audio, std::int32_t width, std::int32_t height) {
    std::string filter;
    if (width > 0 && height > 0)
        filter = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=lanczos,";
    // HAP stores pixels in 4x4 blocks, so each side is padded up to a multiple of 4 with the
    // picture in the middle: 1921x1080 becomes 1924x1080. A side that already fits is unchanged.
    filter += "pad=ceil(iw/4)*4:ceil(ih/4)*4:(ow-iw)/2:(oh-ih)/2";
    // The padding must be transparent here, or an opaque edge would show around the picture.
    if (kind == HapKind::hap_alpha) filter += ":color=black@0,format=rgba";
    const char* format = kind == HapKind::hap ? "hap" : kind == HapKind::hap_alpha ? "hap_alpha" : "hap_q";
    // Each item is one argument, so spaces in a path need no quoting. -y lets ffmpeg replace a
    // .part file left from before, as -nostdin leaves it no way to ask.
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y", "-i", path_to_utf8(source), "-map", "0:v:0"};
    // Mapped only when there is sound, since ffmpeg stops with an error on a map that matches no
    // stream.
    if (has_audio) {
        args.push_back("-map");
        args.push_back("0:a");
    }
    for (const char* a : {"-vf"}) args.push_back(a);
    args.push_back(filter);
    for (const char* a : {"-c:v", "hap", "-format"}) args.push_back(a);
    args.push_back(format);
    args.push_back("-chunks");
    args.push_back("4");
    if (has_audio) {
        args.push_back("-c:a");
        args.push_back("pcm_s24le");
    }
    // -f mov is needed because the .part ending tells ffmpeg no format. -progress prints the
    // key=value lines that parse_ffmpeg_progress reads. The output path must come last, as options
    // apply to the file after them.
    for (const char* a : {"-f", "mov", "-progress", "pipe:1", "-nostats"}) args.push_back(a);
    args.push_back(path_to_utf8(part));
    return args;
}

// clip.mp4 as HAP Q at 1280x720 becomes clip-hapq-1280x720.mov. convert finds earlier conversions
// by this name, so changing the pattern makes it convert them again.
std::string converted_file_name(const std::filesystem::path& source, HapKind kind, std::int32_t width,
                                std::int32_t height) {
    const char* word = kind == HapKind::hap ? "hap" : kind == HapKind::hap_alpha ? "hapalpha" : "hapq";
    std::string name = path_to_utf8(source.filename().stem()) + "-" + word;
    if (width > 0 && height > 0) name += "-" + std::to_string(width) + "x" + std::to_string(height);
    return name + ".mov";
}

std::string last_lines(const std::vector<std::string>& lines, std::size_t n) {
    // With six lines and n = 4 this starts at index 2; with fewer lines than n it starts at 0.
    const std::size_t from = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace vh::media

namespace vh::media {
namespace {

// The picture kinds the still reader shows, by their first bytes: the name and extension a
// picture of that kind plays under.
struct PictureKind {
    std::string_view magic;
    const char* name;
    const char* extension;
};
// Lengths come from the literals' terminating zero, so a signature containing a zero byte would be
// cut short here. TGA has no signature at its start and so no entry.
constexpr PictureKind picture_kinds[] = {
    {"\x89PNG\r\n\x1a\n", "PNG", ".png"},
    {"\xFF\xD8\xFF", "JPEG", ".jpg"},
    {"BM", "BMP", ".bmp"},
};

// ffmpeg's last line without the file's own path in front ("x.mov: Invalid data found…").
std::string last_said(std::string_view description, const std::filesystem::path& source) {
    std::string_view last;
    std::size_t start = 0;
    while (start < description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos) end = description.size();
        const std::string_view line = description.substr(start, end - start);
        if (!trim_line(line).empty()) last = line;
        start = end + 1;
    }
    std::string line = trim_line(last);
    // The full path is tried before the bare name. The size test keeps a line that is nothing but
    // the prefix, so a stripped result is never empty.
    for (const std::string& prefix : {path_to_utf8(source) + ": ", path_to_utf8(source.filename()) + ": "})
        if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return line;
}

}  // namespace

// Judges by size and first bytes alone, before ffmpeg is run. An empty result means no objection;
// otherwise it is the sentence shown to the operator.
std::string unplayable_by_content(std::uint64_t size, std::string_view head, const std::filesystem::path& source) {
    if (size == 0) return "The file is empty (0 bytes), so there is no movie in it.";
    // A movie's first atom can be as long as its bytes make "BM" or FF D8 FF: its type says.
    if (begins_like_a_movie(head)) return {};
    for (const PictureKind& kind : picture_kinds) {
        // A head shorter than the signature gives a shorter piece, which compares unequal, so tiny
        // files need no extra check.
        if (head.substr(0, kind.magic.size()) != kind.magic) continue;
        std::string extension = path_to_utf8(source.extension());
        return std::string("It is a ") + kind.name + " picture with a movie's name" +
               (extension.empty() ? std::string() : " (" + extension + ")") + ": rename it to end in " +
               kind.extension + " to use it as a still picture.";
    }
    return {};
}

// An empty result means the source can be converted. The picture test comes first because ffmpeg
// describes a still picture with a video stream too, which would pass the has_video test below.
std::string unplayable_by_description(std::string_view head, std::string_view description,
                                      const std::filesystem::path& source) {
    const FfmpegProbe probe = parse_ffmpeg_probe(description);
    // A picture of a kind the still reader does not show ("Input #0, webp_pipe, from …").
    if (const std::size_t input = description.find("Input #0, "); input != std::string_view::npos) {
        const std::size_t from = input + 10;
        const std::size_t comma = description.find(',', from);
        const std::string_view format =
            comma == std::string_view::npos ? std::string_view() : description.substr(from, comma - from);
        // The name ends at the first comma: "mov,mp4,..." gives "mov" and passes, while
        // "webp_pipe" is caught.
        if (format.size() > 5 && format.substr(format.size() - 5) == "_pipe")
            return "It is a still picture (FFmpeg reads it as " + std::string(format) +
                   "), not a movie: still pictures play from PNG, JPEG, BMP and TGA files.";
    }
    if (probe.has_video) return {};
    // Both signs are needed: the first bytes show that it began as a movie, and ffmpeg's message
    // that its index is missing.
    if (begins_like_a_movie(head) && description.find("moov atom not found") != std::string_view::npos)
        return "It ends before its movie's index, so it was cut short (a copy or download that did not finish): "
               "copy it again from where it came from.";
    if (probe.has_audio) return "FFmpeg found no video in the file: it holds only sound.";
    // With no stream listed at all, ffmpeg's own last words are the best reason to give; a full
    // stop is added if they lack one.
    if (description.find("Stream #") == std::string_view::npos) {
        const std::string said = last_said(description, source);
        if (said.empty()) return "It is not a movie FFmpeg can read.";
        return "It is not a movie FFmpeg can read. FFmpeg says: " + said + (said.back() == '.' ? "" : ".");
    }
    return "FFmpeg found no video in the file.";
}

}  // namespace vh::media
