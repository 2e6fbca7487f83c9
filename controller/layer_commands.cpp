// What one cue holds: Tavik items, sounds and videos added or removed, its length following its
// files again; the show's library folders; and the steps that put a media file on a layer.
#include "controller/media_steps.h"
#include "controller/show_controller.h"

#include "app/log.h"
#include "show/cue_times.h"
#include "show/new_id.h"

#include <algorithm>

namespace vh {

namespace {

// An id that is not in the list leaves it unchanged.
template <class T>
void erase_id(std::vector<T>& layers, const std::string& id) {
    layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const T& layer) { return layer.id == id; }),
                 layers.end());
}

// Null when the cue is unknown. The pointer is for changing the show in place and holds only while
// the cue list is not resized.
Cue* cue_in(Show& show, const std::string& cue_id) {
    CueList& list = show.ensure_main_list();
    const int i = list.index_of(cue_id);
    return i < 0 ? nullptr : &list.cues[static_cast<std::size_t>(i)];
}

// A new file may be shorter than the span the layer plays.
template <class Layer>
void limit_in_out(Layer& layer, double length) {
    // An `out` beyond the new file is reset to 0, as is an `in` at or past its end: with 8 s of
    // file, an out of 12 and an in of 8 both become 0. A length of 0, as for a file that could not
    // be read, changes neither.
    if (layer.out > 0 && length > 0 && length < layer.out) layer.out = 0;
    if (length > 0 && length <= layer.in) layer.in = 0;
}

// With an id, finds that layer or gives null and never adds one. Without an id, adds a layer and
// reports its new id in `made`.
template <class Layer>
Layer* find_or_add(std::vector<Layer>& layers, const std::string& id, double start, std::string& made) {
    if (!id.empty()) {
        // Searched from the end, so the last added wins should an id occur twice.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    Layer& layer = layers.emplace_back();
    layer.id = new_id();
    // A negative start means none was given, and the new layer keeps its default.
    if (start >= 0) layer.start = start;
    made = layer.id;
    return &layer;
}

}  // namespace

// Returns the id of a layer made here. An empty answer is not a failure by itself: it also comes
// when an existing sound was given the file.
std::string put_sound_file(Show& show, const std::string& cue_id, const std::string& sound_id, const std::string& path,
                           const SoundFileFacts& facts, double start) {
    Cue* cue = cue_in(show, cue_id);
    if (!cue) return {};
    std::string made;
    Sound* sound = find_or_add(cue->sounds, sound_id, start, made);
    if (!sound) return {};
    sound->file = path;
    // Facts that could not be read store 0 rather than the previous file's numbers, and the in and
    // out points are then left alone.
    sound->file_length = facts.ok ? facts.length : 0;
    sound->file_channels = facts.ok ? facts.channels : 0;
    limit_in_out(*sound, sound->file_length);
    return made;
}

// Answers like put_sound_file: an id only when a video was added.
std::string put_video_file(Show& show, const std::string& cue_id, const std::string& video_id, const std::string& path,
                           const VideoFileFacts& facts, double start) {
    Cue* cue = cue_in(show, cue_id);
    if (!cue) return {};
    std::string made;
    Video* video = find_or_add(cue->videos, video_id, start, made);
    if (!video) return {};
    video->file = path;
    // These describe the file that was on the layer before and must not outlive it.
    video->source.clear();
    video->source_codec.clear();
    video->fingerprint.clear();
    video->file_length = facts.ok ? facts.length : 0;
    video->width = facts.ok ? facts.width : 0;
    video->height = facts.ok ? facts.height : 0;
    video->fps = facts.ok ? facts.fps : 0;
    video->codec = facts.ok ? facts.codec : std::string();
    // Unknown rather than silent: the compile asks the file again once it reads.
    video->audio_channels = !facts.ok ? -1 : facts.has_sound ? facts.channels : 0;
    limit_in_out(*video, video->file_length);
    return made;
}

void ShowController::add_tavik(const std::string& cue_id) {
    const CueList& list = history.show().main_list();
    // Checked before anything else, as selecting the item below would otherwise move the playhead
    // to a cue that does not exist.
    if (list.index_of(cue_id) < 0) return;
    TavikItem item;
    // The id is made before the edit, so the item in the show and the layer selected afterwards
    // are the same.
    item.id = new_id();
    const lu::Project& project = history.show().lucimesh;
    if (!project.taviks.empty())
        item.fixture = "tavik:" + project.taviks.front().id;
    else if (!project.canvases.empty())
        item.fixture = "canvas:" + project.canvases.front().id;
    // The fixture must be set by now, since is_canvas below is asked once it is known. An item
    // with no fixture at all is still added.
    item.set_level(1, 255);
    if (item.is_canvas()) {
        // Cleared first, or a canvas would keep channel 1 at 255 beside its own channel 73.
        item.levels.clear();
        item.set_level(73, 255);
    }
    edit_cue(cue_id, "Add Tavik item", [&](Cue& cue) { cue.taviks.push_back(item); });
    select_layer(cue_id, item.id, false);
    Log::get().info("Tavik cues", "Tavik item added to " + cue_label_by_id(history.show().main_list(), cue_id) +
                                      (item.fixture.empty() ? " (no Tavik or canvas in the show's Lucimesh project "
                                                              "yet: choose one on its card once there is)."
                                                            : "."));
}

void ShowController::remove_tavik(const std::string& cue_id, const std::string& item_id) {
    edit_cue(cue_id, "Remove Tavik item", [&](Cue& cue) { erase_id(cue.taviks, item_id); });
}

void ShowController::remove_sound(const std::string& cue_id, const std::string& sound_id) {
    edit_cue(cue_id, "Remove sound", [&](Cue& cue) { erase_id(cue.sounds, sound_id); });
}

void ShowController::remove_video(const std::string& cue_id, const std::string& video_id) {
    edit_cue(cue_id, "Remove video", [&](Cue& cue) { erase_id(cue.videos, video_id); });
}

void ShowController::fit_length_to_sounds(const std::string& cue_id) {
    // Only sets the flag; no length is worked out here.
    edit_cue(cue_id, "Length follows files", [](Cue& cue) { cue.length_follows_files = true; });
}

void ShowController::remove_library_folder(const std::string& folder) {
    history.apply("Remove library folder", [&](Show& show) {
        auto& folders = show.library_folders;
        // Removes each entry with exactly this text, so "media" does not remove "media/".
        folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
    });
}

}  // namespace vh
