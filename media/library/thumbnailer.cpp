/*
 * Makes 96 x 54 RGBA thumbnails for media paths on a single worker thread and keeps the results in
 * memory. get() answers from cache_ or queues the path; run() takes a path, tries direct_picture()
 * and, when a video gives nothing that way, ffmpeg_still(). Both routes end in fit_rows(), which
 * averages a sample of the source pixels into a centred picture on black. mutex_ guards the queue,
 * maps, paths and child_, and run() lets go of it while it decodes, so get() does not wait for a
 * picture being made. Failures are cached too, as thumbnails with empty pixels.
 */
#include "media/library/thumbnailer.h"

#include "app/content_hash.h"
#include "app/folders.h"
#include "app/paths.h"
#include "app/subprocess.h"
#include "media/block_decoder.h"
#include "media/decoder_factory.h"
#include "media/hap.h"
#include "media/library/media_cache.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <map>
#include <system_error>

namespace vh {

namespace fs = std::filesystem;

double track_seconds(const MovReader::Track& track) {
    if (track.timescale == 0) return 0.0;
    return static_cast<double>(track.duration) / static_cast<double>(track.timescale);
}

// The thread starts in the body, after all members are built, because run() uses the mutex and the
// queue at once.
Thumbnailer::Thumbnailer() { worker_ = std::thread([this] { run(); }); }

Thumbnailer::~Thumbnailer() {
    {
        // child_ points at a local of run(), which clears it under this same lock, so the process
        // still exists when kill() is called. Killing it ends a wait for ffmpeg that could
        // otherwise hold up the join until the watchdog's limit.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stop_ = true;
        if (child_) child_->kill();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void Thumbnailer::set_paths(const fs::path& thumbs_folder, const fs::path& ffmpeg) {
    std::lock_guard<std::mutex> lock(mutex_);
    thumbs_folder_ = thumbs_folder;
    // An unchanged program returns here, so setting the same paths again does not retry anything.
    if (ffmpeg == ffmpeg_) return;
    ffmpeg_ = ffmpeg;
    if (ffmpeg_.empty()) return;
    // Both entries have to go: with only cache_ erased, get() would find the path still in
    // requested_ and return null without queueing it. The paths are not queued here; the next
    // get() does that.
    for (const std::string& path : awaiting_ffmpeg_) {
        cache_.erase(path);
        requested_.erase(path);
    }
    awaiting_ffmpeg_.clear();
}

std::shared_ptr<const Thumbnail> Thumbnailer::get(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
        // requested_ keeps its entry after the picture is done, so a path enters the queue once
        // however often get() is called, until set_paths() erases it.
        if (!requested_.emplace(path, true).second) return nullptr;
        queue_.push_back(path);
    }
    wake_.notify_one();
    return nullptr;
}

// Pausing only keeps the worker from taking another path; a picture already in work is finished
// and cached.
void Thumbnailer::set_paused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
    }
    wake_.notify_all();
}

std::vector<std::string> Thumbnailer::taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

void Thumbnailer::set_watchdog_seconds(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    watchdog_seconds_ = seconds;
}

void Thumbnailer::run() {
    for (;;) {
        std::string path;
        fs::path folder, ffmpeg;
        double limit = watchdog_seconds;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // stopping_ is tested apart from paused_, so a paused worker still wakes and leaves
            // when the destructor runs.
            wake_.wait(lock, [&] { return stopping_ || (!paused_ && !queue_.empty()); });
            if (stopping_) return;
            // Taken from the back: after requests A, B, C the order is C, B, A, unless newer ones
            // arrive in between.
            path = std::move(queue_.back());
            queue_.pop_back();
            taken_.push_back(path);
            // The paths and the limit are copied under the lock, so a set_paths() call during the
            // work affects the next path, not this one.
            folder = thumbs_folder_;
            ffmpeg = ffmpeg_;
            limit = watchdog_seconds_;
        }
        std::vector<std::uint8_t> pixels = direct_picture(path);
        bool waits = false;
        if (pixels.empty() && media_kind_of(path) == MediaKind::video) {
            if (!ffmpeg.empty()) {
                Subprocess process;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Checked under the lock that publishes child_: the destructor either sees the
                    // process and can kill it, or has already set stopping_ and no process is
                    // started.
                    if (stopping_) return;
                    child_ = &process;
                }
                pixels = ffmpeg_still(path, ffmpeg, folder, nullptr, &process, &stop_, limit);
                // This lock is released before `process` is destroyed, so child_ is null by the
                // time the object it pointed to is gone.
                std::lock_guard<std::mutex> lock(mutex_);
                child_ = nullptr;
                if (stopping_) return;
            } else {
                // With no ffmpeg set, the video gets an empty thumbnail for now and is noted, so
                // that set_paths() can drop that result later.
                waits = true;
            }
        }
        auto thumbnail = std::make_shared<Thumbnail>();
        thumbnail->pixels = std::move(pixels);
        std::lock_guard<std::mutex> lock(mutex_);
        if (waits) awaiting_ffmpeg_.push_back(path);
        cache_[path] = std::move(thumbnail);
    }
}

namespace {

// The picture's fitted size inside the thumbnail.
void fitted_size(int W, int H, int& w, int& h) {
    // The smaller ratio makes both sides fit. A 640 x 480 picture gives min(54/480, 96/640) =
    // 0.1125, so 72 x 54. A very flat picture, say 10000 x 10, would get height 0, hence the
    // minimum of 1.
    const double s = std::min(static_cast<double>(Thumbnail::height) / H, static_cast<double>(Thumbnail::width) / W);
    w = std::max(1, static_cast<int>(W * s));
    h = std::max(1, static_cast<int>(H * s));
}

// Output pixel i of `fitted` along a source side of `size` covers [from, to) in steps of `step`.
struct Span {
    std::int64_t from, to, step;
};
Span span_of(int i, int fitted, std::int64_t size) {
    // The span is at least one line long, even when the source is smaller than the thumbnail, and
    // it ends within the source. Going from 2160 rows to 54, output row 1 covers [40, 80) with
    // step 40 / 8 = 5, so 8 rows are read. Spans of 8 lines or more take between 8 and 15 samples.
    const std::int64_t from = i * size / fitted, to = std::max(from + 1, (i + 1) * size / fitted);
    return {from, to, std::max<std::int64_t>(1, (to - from) / 8)};
}

// The fitting rule over a source of rows: `rows.row(sy)` gives source row sy (W RGBA pixels);
// `rows.begin(span)` comes before the rows of each output row.
template <class Rows>
std::vector<std::uint8_t> fit_rows(int W, int H, Rows& rows) {
    constexpr int TW = Thumbnail::width;
    std::vector<std::uint8_t> out(Thumbnail::bytes, 0);
    // Opaque black everywhere first; the loop below writes only the fitted area, so the bars keep
    // this colour.
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    int w = 1, h = 1;
    fitted_size(W, H, w, h);
    const int left = (TW - w) / 2, top = (Thumbnail::height - h) / 2;
    for (int y = 0; y < h; ++y) {
        const Span ys = span_of(y, h, H);
        rows.begin(ys);
        for (int x = 0; x < w; ++x) {
            const Span xs = span_of(x, w, W);
            std::uint64_t sum[3] = {0, 0, 0}, count = 0;
            for (std::int64_t sy = ys.from; sy < ys.to; sy += ys.step) {
                const std::uint8_t* row = rows.row(sy);
                for (std::int64_t sx = xs.from; sx < xs.to; sx += xs.step) {
                    const std::uint8_t* p = row + sx * 4;
                    // Blends the pixel over black by its alpha: red 200 at alpha 128 adds 200 *
                    // 128 / 255 = 100. Transparent pixels add 0 but still count in the average.
                    for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(p[c]) * p[3] / 255;
                    ++count;
                }
            }
            std::uint8_t* o = &out[(static_cast<std::size_t>(top + y) * TW + static_cast<std::size_t>(left + x)) * 4];
            // count cannot be 0, since a span holds at least one line in each direction.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / count);
            o[3] = 255;
        }
    }
    return out;
}

// The whole picture is already in memory, so begin() has nothing to prepare. width is 64-bit to
// keep sy * width from overflowing an int.
struct PictureRows {
    const std::uint8_t* rgba;
    std::int64_t width;
    void begin(const Span&) {}
    const std::uint8_t* row(std::int64_t sy) const { return rgba + static_cast<std::size_t>(sy * width) * 4; }
};

// The source lines (columns or rows) the fitting visits along a side.
std::vector<bool> sampled_lines(int fitted, int size) {
    // Must use the same span_of() steps as fit_rows(): TextureRows asks for only the marked lines
    // to be decoded, so a line missed here would be read without having been requested.
    std::vector<bool> lines(static_cast<std::size_t>(size), false);
    for (int i = 0; i < fitted; ++i) {
        const Span s = span_of(i, fitted, size);
        for (std::int64_t at = s.from; at < s.to; at += s.step) lines[static_cast<std::size_t>(at)] = true;
    }
    return lines;
}

// Rows of a HAP texture decoded a band of four at a time, only the pixels the fitting reads:
// a 4K frame's thumbnail decodes about one pixel in 25, into a few bands, instead of the whole
// frame into 33 MB.
struct TextureRows {
    const HapTexture& texture;
    const HapTexture* alpha;
    std::uint32_t width, height;
    std::vector<bool> columns, rows;  // the source columns and rows the fitting visits
    std::map<std::int64_t, std::vector<std::uint8_t>> bands;  // by block row
    std::vector<const std::uint8_t*> current;  // the rows of the output row being made
    Span at{0, 0, 1};

    // Spans move down the picture, so bands above the new span are not needed again and are
    // dropped. Bands that neighbouring output rows share stay and are not decoded twice. For the
    // span [40, 80) with step 5, rows 40, 45 ... 75 lie in bands 10, 11, 12, 13, 15, 16, 17 and
    // 18; band 14 is skipped.
    void begin(const Span& span) {
        while (!bands.empty() && bands.begin()->first < span.from / 4) bands.erase(bands.begin());
        at = span;
        current.clear();
        for (std::int64_t sy = span.from; sy < span.to; sy += span.step) {
            const std::int64_t band = sy / 4;
            auto [it, added] = bands.try_emplace(band);
            if (added) {
                // Bit r stands for source row band * 4 + r. It covers all rows that any output row
                // will read, not just this span's, because the band may be reused. The height test
                // matters for a last band with fewer than four rows.
                std::uint32_t wanted = 0;
                for (std::int64_t r = 0; r < 4 && band * 4 + r < height; ++r)
                    if (rows[static_cast<std::size_t>(band * 4 + r)]) wanted |= 1u << r;
                // Four rows of width pixels at 4 bytes each.
                it->second.resize(static_cast<std::size_t>(width) * 16);
                decode_block_row_rgba8(texture, alpha, width, height, static_cast<std::uint32_t>(band), &columns, wanted,
                                       it->second.data());
            }
            // These pointers stay valid while further bands are added, since std::map does not
            // move its elements.
            current.push_back(it->second.data() + static_cast<std::size_t>(sy % 4) * width * 4);
        }
    }
    // Only rows on the current span's steps may be asked for, after begin(): with from 40 and step
    // 5, row 55 is entry 3.
    const std::uint8_t* row(std::int64_t sy) const { return current[static_cast<std::size_t>((sy - at.from) / at.step)]; }
};

}  // namespace

std::vector<std::uint8_t> Thumbnailer::fit_picture(const std::uint8_t* rgba, std::size_t size, int W, int H) {
    if (W < 1 || H < 1 || !rgba) return {};
    // Divides instead of multiplying, so large sides cannot overflow the test. For 2 x 2, 16 bytes
    // give 16 / 4 / 2 = 2 rows and pass; 15 bytes give 1 and are refused.
    if (size / 4 / static_cast<std::size_t>(W) < static_cast<std::size_t>(H)) return {};
    PictureRows rows{rgba, W};
    return fit_rows(W, H, rows);
}

std::vector<std::uint8_t> Thumbnailer::fit_texture(const HapTexture& texture, const HapTexture* alpha, int W, int H) {
    if (W < 1 || H < 1) return {};
    const auto w = static_cast<std::uint32_t>(W), h = static_cast<std::uint32_t>(H);
    if (!texture_decodable(texture, w, h)) return {};
    int fw = 1, fh = 1;
    // The same fitted size that fit_rows() computes from W and H, so the marked lines match the
    // ones it reads.
    fitted_size(W, H, fw, fh);
    TextureRows rows{texture, usable_alpha(alpha, w, h), w, h, sampled_lines(fw, W), sampled_lines(fh, H), {}, {}, {}};
    return fit_rows(W, H, rows);
}

namespace {

std::vector<std::uint8_t> decoded_still(const std::string& text) {
    std::unique_ptr<VideoDecoder> decoder = make_video_decoder(text);
    std::string error;
    VideoFrame frame;
    // One frame is enough for a still; a frame in another pixel format counts as no picture.
    if (!decoder->open(text, error) || !decoder->read(frame) || frame.format != PixelFormat::RGBA8) return {};
    return Thumbnailer::fit_picture(frame.bytes.data(), frame.bytes.size(), frame.width, frame.height);
}

}  // namespace

std::vector<std::uint8_t> Thumbnailer::read_picture_file(const fs::path& path) {
    return decoded_still(path_to_utf8(path));
}

std::vector<std::uint8_t> Thumbnailer::direct_picture(const std::string& path) {
    const MediaKind kind = media_kind_of(path);
    if (kind == MediaKind::still) return decoded_still(path);
    if (kind != MediaKind::video) return {};
    MovReader reader;
    std::string error;
    // An empty result for a video, here or below, is what sends run() on to ffmpeg.
    if (!reader.open(path_from_utf8(path), error)) return {};
    const MovReader::Track* track = reader.video_track();
    if (!track || track->samples.empty() || track->width <= 0 || track->height <= 0) return {};
    std::vector<std::uint8_t> sample;
    // A quarter of the way in: sample 25 of 100, or sample 0 when there are fewer than 4. The
    // index is in range because an empty list was refused above.
    if (!reader.read_sample(track->samples[track->samples.size() / 4], sample)) return {};
    std::vector<HapTexture> textures;
    if (!decode_hap_frame(sample.data(), sample.size(), track->width, track->height, textures, error, 1) ||
        textures.empty())
        return {};
    // The frame's pixels as decode_texture_rgba8 gives them, only those the fitting reads.
    return fit_texture(textures[0], textures.size() > 1 ? &textures[1] : nullptr, track->width, track->height);
}

std::string Thumbnailer::still_name(const std::string& path) {
    const fs::path file = path_from_utf8(path);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    std::int64_t ticks = std::numeric_limits<std::int64_t>::min();
    // Set again on failure, so the key does not depend on what the call left in ticks.
    if (!media::file_time_ticks(file, ticks, true)) ticks = std::numeric_limits<std::int64_t>::min();
    // Size and write time are part of the key, so a file changed in place gets a new name and its
    // old still is not taken for it.
    const std::string key =
        path + "|" + std::to_string(ec ? std::uintmax_t{0} : size) + "|" + std::to_string(ticks);
    return content_hash(key.data(), key.size()).hex() + ".png";
}

std::vector<std::string> Thumbnailer::still_arguments(const std::string& path, double seconds, const fs::path& part) {
    // The seek time takes a point whatever the locale.
    char seek[64];
    auto [end, ec] = std::to_chars(seek, seek + sizeof seek, seconds, std::chars_format::fixed, 3);
    // 12.5 becomes "12.500". A number too long for the buffer falls back to the start of the
    // movie.
    const std::string seek_text = ec == std::errc() ? std::string(seek, end) : std::string("0.000");
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding up to that point. The
    // still is up to twice the thumbnail's size on each side; fit_picture() does the final
    // reduction.
    return {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", seek_text, "-i", path, "-frames:v", "1", "-an",
            "-vf", "scale=192:108:force_original_aspect_ratio=decrease", "-f", "image2", "-c:v", "png", "-y",
            path_to_utf8(part)};
}

void Thumbnailer::watchdog(const std::atomic<bool>& done, Subprocess& process, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done) {
        // Polls every 50 ms, so a finished run is noticed up to about that much later, and the
        // caller's join waits as long.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!done) process.kill();
}

std::vector<std::uint8_t> Thumbnailer::ffmpeg_still(const std::string& path, const fs::path& ffmpeg,
                                                    const fs::path& thumbs_folder, std::string* error,
                                                    Subprocess* process, const std::atomic<bool>* stop, double limit) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    const fs::path file = path_from_utf8(path);
    std::error_code ec;
    (void)fs::file_size(file, ec);
    if (ec) {
        why = "The file could not be read.";
        return {};
    }
    const std::string name = still_name(path);
    const fs::path still = thumbs_folder / name;
    // A kept still that can no longer be read is not trusted as a result: the code goes on and
    // makes it again.
    if (fs::is_regular_file(still, ec)) {
        std::vector<std::uint8_t> kept = read_picture_file(still);
        if (!kept.empty()) return kept;
    }
    fs::create_directories(thumbs_folder, ec);
    // One second in, for files whose length MovReader cannot give.
    double first = 1.0;
    {
        MovReader reader;
        std::string open_error;
        if (reader.open(file, open_error))
            if (const MovReader::Track* track = reader.video_track(); track && track_seconds(*track) > 0)
                first = track_seconds(*track) / 4.0;
    }
    // ffmpeg writes to "<hash>.part.png" and the file is renamed only after success, so a killed
    // run leaves no half-written picture under the kept name.
    const fs::path part = thumbs_folder / (name.substr(0, name.size() - 4) + ".part.png");
    Subprocess own;
    Subprocess& child = process ? *process : own;
    // The second attempt, from the start, covers movies where the first position gave no picture.
    for (const double t : {first, 0.0}) {
        if (stop && *stop) break;
        std::string start_error;
        // A program that does not start ends the whole call, without the attempt at 0.
        if (!child.start(ffmpeg, still_arguments(path, t, part), start_error)) {
            why = start_error;
            return {};
        }
        // A stop that came while it started finds no process to kill: end it here.
        if (stop && *stop) child.kill();
        std::atomic<bool> done{false};
        std::thread guard;
        try {
            guard = std::thread([&] { watchdog(done, child, limit); });
        } catch (const std::system_error&) {
            // Without its watchdog a run could hang for good.
            child.kill();
        }
        std::string kept;
        std::string line;
        // Lines are read to the end even when kept is full; leaving them unread could block ffmpeg
        // on a full pipe.
        while (child.read_line(line))
            if (kept.size() < 400) kept += line + " ";
        const int code = child.wait();
        done = true;
        // The guard refers to done and child, so it must have ended before done goes out of scope
        // or child is started again.
        if (guard.joinable()) guard.join();
        // The exit code alone is not enough, as ffmpeg can succeed without writing a frame.
        // file_size() returns a nonzero value on error, which is why ec is tested after it.
        if (code == 0 && fs::is_regular_file(part, ec) && fs::file_size(part, ec) != 0 && !ec) {
            fs::rename(part, still, ec);
            if (!ec) {
                std::vector<std::uint8_t> picture = read_picture_file(still);
                if (!picture.empty()) return picture;
            }
        }
        fs::remove(part, ec);
        // Each failed attempt replaces the reason, so after two failures the caller sees the last
        // one.
        why = kept.empty() ? std::string("FFmpeg made no picture.") : kept;
    }
    return {};
}

}  // namespace vh
