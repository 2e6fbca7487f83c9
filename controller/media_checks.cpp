/*
 * Looks at the disk and the fingerprint index on behalf of the video layers and reports plain
 * facts, leaving it to the caller to decide states from them. media_check_layers flattens the
 * show's cues into layer records; check_media_files then runs check_media_file over those records
 * in order, so facts and layers pair up by position. The overload that takes a MediaCheckerMemory
 * wraps the plain one: it lends it the movies already opened and swaps in the previous facts when
 * the new ones are equal. Unused media are listed in the same job, but only when it asks for that.
 */
#include "controller/media_checks.h"

#include "app/folders.h"
#include "engine/cue_spec.h"
#include "media/decoder_factory.h"
#include "media/library/media_services.h"
#include "show/lengths.h"
#include "show/show.h"

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

namespace vh {

namespace {

// The full-size copy of the wanted kind comes first. Failing that, whatever find_cached_copy has
// for this hash is taken, without regard to the plain flag.
std::optional<media::CacheEntry> copy_by_fingerprint(const std::filesystem::path& cache, const ContentHash& hash,
                                                     bool plain) {
    if (auto sized = media::find_sized_copy(cache, hash, plain, 0, 0)) return sized;
    return media::find_cached_copy(cache, hash);
}

}  // namespace

OwnMovieReads::Read OwnMovieReads::read(const std::filesystem::path& path) {
    const std::string key = media_file_key(path);
    // A file that gives no key is neither looked up nor stored, so it is opened on each call.
    if (auto found = known_.find(key); !key.empty() && found != known_.end()) return found->second;
    Read read;
    const std::string text = path_to_utf8(path);
    const std::unique_ptr<VideoDecoder> decoder = make_video_decoder(text);
    if (!decoder->open(text, read.error)) {
        // A movie the reader could describe, only not play: its codec is not HAP.
        read.other_codec = codec_to_convert(decoder->info());
        // Returning here skips the line that stores the read, which is why a movie that failed to
        // open is tried again.
        if (read.other_codec.empty()) return read;
    } else {
        const VideoInfo& info = decoder->info();
        // A negative count becomes 0, which leaves -1 in MediaFileFacts free to mean that the
        // channels were not asked for.
        read.sound_channels = info.has_sound ? std::max(info.sound_channels, 0) : 0;
    }
    if (!key.empty()) known_[key] = read;
    return read;
}

void MediaCheckJob::take_over(MediaCheckJob& older) {
    // The older touches go in front, so touches are still carried out in the order they were made.
    touches.insert(touches.begin(), std::make_move_iterator(older.touches.begin()),
                   std::make_move_iterator(older.touches.end()));
}

MediaFileFacts check_media_file(const MediaCheckLayer& layer, const std::filesystem::path& copy_folder,
                                media::MediaIndex& index, OwnMovieReads* movies) {
    MediaFileFacts f;
    if (layer.path.empty()) return f;
    std::error_code ec;
    f.exists = std::filesystem::is_regular_file(layer.path, ec) && !ec;
    ContentHash hash;
    if (!f.exists) {
        std::string fingerprint = layer.fingerprint;
        // The index is asked only when the show has no fingerprint of its own, and
        // stored_fingerprint is filled only in that case.
        if (fingerprint.empty() && index.stored(layer.path, hash)) fingerprint = f.stored_fingerprint = hash.hex();
        if (!layer.own_file && parse_content_hash(fingerprint, hash))
            f.stand_in = copy_by_fingerprint(copy_folder, hash, layer.plain_hap);
        return f;
    }
    if (layer.own_file) {
        const std::uintmax_t size = std::filesystem::file_size(layer.path, ec);
        // The error has to be checked before the cast; -1 stands for a size that could not be
        // read.
        f.bytes = ec ? -1 : static_cast<std::int64_t>(size);
    }
    if (layer.own_movie) {
        OwnMovieReads once;
        const OwnMovieReads::Read read = (movies ? *movies : once).read(layer.path);
        f.other_codec = read.other_codec;
        // A movie of another codec is not reported as unplayable, since a playback copy can serve
        // it; its error text is dropped here.
        if (f.other_codec.empty()) f.cannot_play = read.error;
        if (layer.wants_sound_channels) f.sound_channels = read.sound_channels;
    }
    f.lookup = index.request(layer.path);
    // Own files end here with just the lookup. A supposed HAP movie that turned out to be of
    // another codec goes on to the copy search.
    if (layer.own_file && f.other_codec.empty()) return f;
    // Until the index knows the file's present hash, the fingerprint text in the show is the only
    // way to find a copy.
    if (f.lookup.state != media::MediaIndex::State::known) {
        if (parse_content_hash(layer.fingerprint, hash))
            f.stand_in = copy_by_fingerprint(copy_folder, hash, layer.plain_hap);
        return f;
    }
    f.exact = media::find_sized_copy(copy_folder, f.lookup.hash, layer.plain_hap, layer.copy_width, layer.copy_height);
    // With a wanted width of 0 the search above was already for the full size, so a second one is
    // made only for a reduced copy that was not found.
    if (!f.exact && layer.copy_width > 0)
        f.full = media::find_sized_copy(copy_folder, f.lookup.hash, layer.plain_hap, 0, 0);
    return f;
}

std::vector<std::filesystem::path> list_unused_media(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& used_files) {
    std::vector<std::filesystem::path> unused;
    if (folder.empty()) return unused;
    std::set<std::filesystem::path> used;
    // Both sides are normalised the same way because the set compares path text:
    // "media/x/../a.mov" has to match "media/a.mov".
    for (const std::string& text : used_files)
        if (!text.empty()) used.insert(resolve_path(text, folder).lexically_normal());
    const std::filesystem::path media_folder = folder / "media";
    std::error_code ec;
    // A link to a folder does not count as the media folder.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(media_folder, ec))) return unused;
    int counted = 0;
    // An error while listing ends the loop, and the files found up to then are still returned.
    for (std::filesystem::directory_iterator it(media_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_regular_file(ec2) || !is_media_file(it->path())) continue;
        // Used files count towards the limit too, while folders and files that are not media do
        // not.
        if (++counted > 2000) break;
        const std::filesystem::path path = it->path().lexically_normal();
        if (!used.count(path)) unused.push_back(path);
    }
    std::sort(unused.begin(), unused.end());
    return unused;
}

std::vector<MediaCheckLayer> media_check_layers(const Show& show, const std::filesystem::path& show_folder,
                                                const std::vector<OutputSize>& outputs) {
    std::vector<MediaCheckLayer> layers;
    for (const Cue& cue : show.main_list().cues) {
        for (const Video& video : cue.videos) {
            MediaCheckLayer& layer = layers.emplace_back();
            layer.id = video.id;
            if (!video.file.empty()) layer.path = resolve_path(video.file, show_folder);
            layer.own_file = is_hap_codec_text(video.codec) || is_still(video);
            layer.fingerprint = video.fingerprint;
            layer.plain_hap = cue.copies;
            if (layer.own_file) {
                layer.own_movie = !is_still(video);
                layer.wants_sound_channels = layer.own_movie && video.audio_channels < 0;
                // A still leaves here with its copy size at 0 by 0.
                if (!layer.own_movie) continue;
            }
            // A HAP movie's too: its file may turn out to be another movie that needs a copy.
            if (const auto size = playback_copy_size(video, outputs)) {
                layer.copy_width = size->first;
                layer.copy_height = size->second;
            }
        }
    }
    return layers;
}

MediaCheckResult check_media_files(const MediaCheckJob& job, OwnMovieReads* movies) {
    // Touches come first and do not depend on there being layers to check.
    for (const MediaCacheTouch& touch : job.touches) media::touch_cache_entry(touch.cache, touch.key, touch.recipe);
    MediaCheckResult result;
    result.sequence = job.sequence;
    result.epoch = job.epoch;
    result.copy_folder = job.copy_folder;
    result.layers = job.layers;
    // The facts are made even when there are no layers or no index, so result.facts is never null
    // and can be dereferenced when answers are compared.
    auto facts = std::make_shared<std::vector<MediaFileFacts>>();
    if (job.layers && job.index) {
        facts->reserve(job.layers->size());
        for (const MediaCheckLayer& layer : *job.layers)
            facts->push_back(check_media_file(layer, job.copy_folder, *job.index, movies));
    }
    result.facts = std::move(facts);
    if (job.list_unused) {
        result.listed_unused = true;
        result.unused = job.used_files ? list_unused_media(job.show_folder, *job.used_files)
                                       : list_unused_media(job.show_folder, {});
    }
    return result;
}

MediaCheckResult check_media_files(const MediaCheckJob& job, MediaCheckerMemory& memory) {
    MediaCheckResult result = check_media_files(job, &memory.movies);
    // Layers are compared by pointer and facts by value, so a rebuilt layer list gives a new
    // answer even if its contents are the same.
    if (memory.facts && memory.epoch == result.epoch && memory.copy_folder == result.copy_folder &&
        memory.layers && memory.layers == result.layers && *memory.facts == *result.facts) {
        result.facts = memory.facts;
        return result;
    }
    memory.epoch = result.epoch;
    memory.copy_folder = result.copy_folder;
    memory.layers = result.layers;
    // The old facts must move to previous before they are overwritten; the ones from two answers
    // back are let go here, on the worker.
    memory.previous = std::move(memory.facts);
    memory.facts = result.facts;
    return result;
}

}  // namespace vh
