// The pickers that add a sound or video layer to a cue or replace its file.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"

#include <cstdlib>
#include <system_error>

namespace vh {

namespace {

// The show's "media" folder when the show has a folder, else the home folder; its parent when
// that is not an existing folder.
std::string media_start_folder(const std::filesystem::path& show_folder) {
    std::filesystem::path start;
    if (!show_folder.empty()) {
        start = show_folder / "media";
    } else {
        const char* home = std::getenv("HOME");
        // getenv gives null when HOME is not set, and a string must not be built from null.
        start = path_from_utf8(home ? home : "");
    }
    std::error_code ec;
    // With no media folder in /shows/a yet, the picker starts in /shows/a. The error_code form
    // reports a folder that cannot be looked at as false instead of throwing.
    if (!start.empty() && !std::filesystem::is_directory(start, ec)) start = start.parent_path();
    std::string text = path_to_utf8(start);
    return text;
}

}  // namespace

void ShowController::choose_media_to_add(const std::string& cue_id, bool video) {
    // One picker at a time: the target fields below are shared, so changing them while one is open
    // would redirect its choice.
    if (!dialogs || dialogs->any_open()) return;
    if (history.show().main_list().index_of(cue_id) < 0) return;
    media_cue_id = cue_id;
    // An empty layer id means a new layer; the replacement pickers fill it in afterwards.
    media_layer_id.clear();
    media_is_video = video;
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    request.title = video ? "Choose a video file" : "Choose a sound file";
    if (video)
        request.filters = {{"Video files", "*.mov *.mp4 *.mxf *.m4v *.avi *.mkv *.png *.jpg *.jpeg *.bmp *.tga"},
                           all_files_filter()};
    else
        request.filters = {{"Sound files", "*.wav *.wave *.aif *.aiff *.flac *.mp3 *.mov"}, all_files_filter()};
    request.start = media_start_folder(history.path());
    open_picker(2, request);
}

void ShowController::choose_sound_to_add(const std::string& cue_id) { choose_media_to_add(cue_id, false); }

void ShowController::choose_video_to_add(const std::string& cue_id) { choose_media_to_add(cue_id, true); }

void ShowController::choose_sound_replacement(const std::string& cue_id, const std::string& sound_id) {
    // Checked here too, since with a picker already open the call below returns at once and
    // any_open() would still be true, giving that picker this sound's id.
    if (!dialogs || dialogs->any_open()) return;
    choose_sound_to_add(cue_id);
    // Set after the call, which clears the id, and only if a picker did open: a cue that is not in
    // the list opens none.
    if (dialogs->any_open()) media_layer_id = sound_id;
}

void ShowController::choose_video_replacement(const std::string& cue_id, const std::string& video_id) {
    // Keeps the same order as the sound replacement, for the same reasons.
    if (!dialogs || dialogs->any_open()) return;
    choose_video_to_add(cue_id);
    if (dialogs->any_open()) media_layer_id = video_id;
}

const VideoLayerStatus* ShowController::video_status(const std::string& cue_id, const std::string& video_id) const {
    // Both ids must match. The pointer leads into status.video_layers, so use it before that list
    // changes; null means the layer has no entry there.
    for (const VideoLayerStatus& v : status.video_layers)
        if (v.cue_id == cue_id && v.layer_id == video_id) return &v;
    return nullptr;
}

}  // namespace vh
