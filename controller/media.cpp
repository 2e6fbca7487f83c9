// Putting media files on cues: one file as a new sound or video layer of a cue or as the new
// file of an existing layer, several files onto one cue, and a new cue made from files. Each
// file is probed where it is; a movie that is not HAP gets its playback copy from the media
// refresh that follows.
#include "controller/media_steps.h"
#include "controller/show_controller.h"

#include "app/cue_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "media/decoder_factory.h"
#include "media/library/media_services.h"
#include "media/movie_sound.h"
#include "show/cue_edits.h"
#include "show/cue_times.h"

#include <cmath>
#include <cstdio>

namespace vh {

namespace {

std::string outside_show_folder_line(const std::string& name) {
    return name + " is outside the show folder; the Inspector can copy it in.";
}

// At most 159 characters, however long the codec's text.
std::string video_description(const VideoFileFacts& facts, bool still) {
    char text[160];
    // A still shows no frame rate or length. For a movie, %.3g keeps three significant digits, so
    // 29.97 fps reads 30 and 59.94 reads 59.9.
    if (still)
        std::snprintf(text, sizeof text, " (%s still image, %dx%d).", facts.codec.c_str(), facts.width, facts.height);
    else
        std::snprintf(text, sizeof text, " (%s, %dx%d, %.3g fps, %s).", facts.codec.c_str(), facts.width,
                      facts.height, facts.fps, time_text(facts.length).c_str());
    return text;
}

}  // namespace

// Makes the log line and the notice from the same facts. With a probed file both name its codec;
// otherwise the log gives the probe's reason and the notice says it is not a HAP file.
ConvertWarning needs_converting_texts(const std::string& name, bool probed, const std::string& codec,
                                      const std::string& reason, const std::string& ffmpeg_message) {
    ConvertWarning out;
    out.warning = name + ": " + (probed ? codec + " needs converting to HAP. " : reason + " ") + ffmpeg_message;
    out.notice = name + " is " + (probed ? codec : std::string("not a HAP file")) +
                 ". Shows play HAP; Cuevane converts other files with your own copy of FFmpeg, which it could "
                 "not find.\n" +
                 ffmpeg_message + "\nThe Inspector has Choose FFmpeg.";
    return out;
}

void ShowController::use_sound_file(const std::filesystem::path& path) {
    // The target cue, layer and start time are members set beforehand. The cue may have been
    // deleted since, and then nothing is added.
    if (history.show().main_list().index_of(media_cue_id) < 0) return;
    const SoundProbe probe = probe_sound_file(path_to_utf8(path));
    const std::string stored = stored_path_text(path, show_folder());
    const std::string name = file_name_of(stored);
    if (probe.ok && !is_inside_folder(stored, show_folder())) Log::get().info("Audio", outside_show_folder_line(name));
    // A file that cannot be read is reported but still put on the cue. The facts then carry ok as
    // false, and the closing log line leaves out length and channels.
    if (!probe.ok) {
        Log::get().warn("Audio", name + ": " + probe.message);
        notify("This file may not play",
               name + ": " + probe.message + "\nIt has been added anyway; choose another file from the Inspector.");
    }
    SoundFileFacts facts;
    facts.ok = probe.ok;
    facts.channels = static_cast<std::int32_t>(probe.channels);
    facts.length = probe.length;
    // An empty layer id means a new layer, any other id the layer whose file is replaced. This is
    // read before the edit because the log line needs it too.
    const bool replacing = !media_layer_id.empty();
    history.apply(replacing ? "Replace sound file" : "Add sound", [&](Show& show) {
        put_sound_file(show, media_cue_id, media_layer_id, stored, facts, media_start);
    });
    scan_missing_media(true);
    std::string line = (replacing ? "Sound file now " : "Added sound ") + name;
    if (probe.ok)
        line += " (" + time_text(probe.length) + ", " + std::to_string(probe.channels) +
                (probe.channels == 1 ? " channel)." : " channels).");
    else
        line += ".";
    Log::get().info("Audio", line);
}

void ShowController::use_video_file(const std::filesystem::path& path) {
    if (history.show().main_list().index_of(media_cue_id) < 0) return;
    VideoInfo info;
    std::string reason;
    const bool probed = probe_video_file(path_to_utf8(path), info, reason);
    const std::string stored = stored_path_text(path, show_folder());
    const std::string name = file_name_of(stored);
    // A still plays as it is, so only a movie that is not playable, or a file that could not be
    // probed, leads to the FFmpeg check.
    const bool plays = probed && (info.playable || info.still);
    const media::FfmpegStatus ffmpeg = converter ? converter->ffmpeg_status() : media::FfmpegStatus{};
    // The notice waits until the search for FFmpeg has ended without finding it. While the search
    // is still going on, the file is added without one.
    if (!plays && ffmpeg.looked && !ffmpeg.found) {
        const ConvertWarning texts = needs_converting_texts(name, probed, info.codec, reason, ffmpeg.message);
        Log::get().warn("Video", texts.warning);
        notify("This video needs converting", texts.notice);
    }
    if (plays && !is_inside_folder(stored, show_folder())) Log::get().info("Video", outside_show_folder_line(name));

    VideoFileFacts facts;
    // This says that the file could be read, not that it plays. A movie that still needs
    // converting therefore gives its size, rate and length to the layer.
    facts.ok = probed;
    facts.width = info.width;
    facts.height = info.height;
    facts.fps = info.frame_rate;
    // A still has no length of its own, so 0 is passed whatever the probe gave.
    facts.length = info.still ? 0 : info.length;
    facts.codec = info.codec;
    facts.has_sound = info.has_sound;
    facts.channels = info.sound_channels;
    const bool replacing = !media_layer_id.empty();
    history.apply(replacing ? "Replace video file" : "Add video", [&](Show& show) {
        put_video_file(show, media_cue_id, media_layer_id, stored, facts, media_start);
    });
    scan_missing_media(true);
    if (probed)
        Log::get().info("Video",
                        (replacing ? "Video file now " : "Added video ") + name + video_description(facts, info.still));
    refresh_media(true);
}

// Each file goes through the same path as a single pick, so the members that path reads are set
// anew for each one. Files are added in the order given, and each is its own history entry.
void ShowController::add_media_to_cue(const std::vector<std::string>& files, const std::string& cue_id, double time) {
    if (history.show().main_list().index_of(cue_id) < 0) return;
    // Only a real time past the cue's start moves the layers; an infinite one would not save.
    const double start = std::isfinite(time) && time > 0 ? time : 0.0;
    for (const std::string& file : files) {
        media_cue_id = cue_id;
        // Without this a layer id left from an earlier pick would make the file replace that layer
        // instead of adding one.
        media_layer_id.clear();
        media_start = start;
        const std::filesystem::path path = path_from_utf8(file);
        // Whatever is not recognised as sound is tried as video, whose probe then reports files it
        // cannot read.
        if (media_kind_of(file) == MediaKind::sound)
            use_sound_file(path);
        else
            use_video_file(path);
        // The start time is put back to -1 after each file, so a later pick does not take over the
        // time of this drop.
        media_start = -1.0;
        Log::get().info("Show", file_name_of(file) + " added to " +
                                    cue_label_by_id(history.show().main_list(), cue_id) +
                                    (start > 0 ? " at " + time_text(start) : std::string()) + ".");
    }
    select_cue(cue_id);
}

std::string ShowController::add_cue_with_media(const std::vector<std::string>& files, int after) {
    if (files.empty()) return {};
    // The cue is named after the first file without its last extension: "Intro.v2.mov" gives
    // "Intro.v2".
    const std::string name = path_to_utf8(path_from_utf8(files.front()).stem());
    std::string id;
    // The cue is made in an edit of its own, before the files. Its id is needed by
    // add_media_to_cue, which ignores a cue that is not in the list.
    history.apply("Add cue", [&](Show& show) { id = insert_new_cue(show.ensure_main_list(), after, name); });
    add_media_to_cue(files, id, 0.0);
    return id;
}

}  // namespace vh
