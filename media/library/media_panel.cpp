/*
 * Draws the media panel with Dear ImGui: one page shows the library, the other the files the show
 * uses, with their states, importing, packaging and playback copies. Everything is redrawn from
 * the controller's current state, and buttons call back into the controller, which holds the
 * progress and results read here on a later draw. The list of rows, the counts and the unused
 * copies are cached in kept_; kept_rows() has to run before the other two are compared, because it
 * marks them stale when the show changes. The three typed folder fields share folder_text, and
 * folder_box says which one is open: 0 none, 1 find missing files, 2 package, 3 import.
 */
#include "media/library/media_panel.h"

#include "app/folders.h"
#include "app/size_text.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "media/image_decoder.h"
#include "media/library/media_payload.h"
#include "media/library/media_services.h"
#include "show/show.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace vh {

namespace {

constexpr std::uint32_t orange = ui::pal::accent;

std::string sz(std::uint64_t bytes) { return size_text(static_cast<double>(bytes)); }

// A total of 0 gives an empty bar instead of a division by zero. The division is done in double,
// as a float cannot hold large byte counts exactly: 50 of 200 gives 0.25.
float fraction_of(std::uint64_t done, std::uint64_t total) {
    return total ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : 0.0f;
}

// A progress bar 80 px narrower than the free width, then a small cancel button.
bool progress_with_cancel(float fraction, const std::string& overlay, const char* cancel) {
    // ImGui reads a width of 0 as the default and a negative one as a distance from the right
    // edge, so a panel narrower than the button's room falls back to 1 px.
    const float width = ImGui::GetContentRegionAvail().x - 80.0f * ui::ui_scale();
    ImGui::ProgressBar(fraction, ImVec2(width > 1.0f ? width : 1.0f, 0), overlay.c_str());
    ImGui::SameLine();
    // True in the frame of the click. Callers add a "##" suffix to the label: it is not shown, but
    // keeps the cancel buttons of copy, import and package apart, as ImGui identifies a button by
    // its label.
    return ImGui::SmallButton(cancel);
}

constexpr const char* drag_hint = "Onto a cue: adds it. Between cues: a new cue. Onto the Timeline: at that time.";

// The item drawn last becomes a drag source of one media file.
void media_drag_source(const std::string& path, const std::string& label) {
    // Refers to the item submitted just before, so the call has to follow its Selectable directly.
    // EndDragDropSource may be called only when this returned true.
    if (!ImGui::BeginDragDropSource()) return;
    const std::string payload = make_media_payload({path});
    // ImGui keeps its own copy of the bytes, so the local string may go at the end of the
    // function. The size leaves out the terminating zero: whoever takes the drop has to go by the
    // payload's size.
    ImGui::SetDragDropPayload(media_payload_type, payload.data(), payload.size());
    // Text drawn before EndDragDropSource goes into the small preview that follows the mouse, not
    // into the panel.
    ui::text(label);
    ImGui::TextDisabled("%s", drag_hint);
    ImGui::EndDragDropSource();
}

// A filled dot in front of a row, then the row's next item on the same line.
void status_dot(std::uint32_t colour) {
    const float radius = ui::scaled(4.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    // Drawing straight into the draw list takes no room in the layout and does not move the
    // cursor; the Dummy below reserves the space.
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + radius, at.y + line / 2), radius, ui::faded(colour));
    // The dot's width plus a gap: 2 * 4.5 + 4 = 13 px before scaling. The zero spacing in SameLine
    // keeps ImGui from adding its own gap to that.
    ImGui::Dummy(ImVec2(radius * 2 + ui::scaled(4), line));
    ImGui::SameLine(0, 0);
}

// The number wins over the name. Cues with neither share one label, so such neighbours appear as
// one entry in a row's list of cues.
std::string cue_short_label(const Cue& cue) {
    if (!cue.number.empty()) return cue.number;
    if (!cue.name.empty()) return cue.name;
    return "(unnumbered)";
}

// A row's state code: the media state's status for a video (reading while it has none), missing
// or ready for a sound.
struct RowState {
    MediaStatus code = MediaStatus::reading;
    const MediaState* state = nullptr;
};

// Whether a video row's file is getting a HAP copy or will get one: read before its copy is
// made, queued, being made, or waiting for FFmpeg. Without a state yet, any file the show does
// not know as HAP or a still picture.
bool copy_coming(const MediaState* state, const MediaPanel::FileRow& row) {
    // With no state to ask, the codec saved in the show and the file's path decide. Once there is
    // a state, its status alone decides, and a ready, missing or failed file gives false.
    if (!state) return !is_hap_codec_text(row.codec) && !is_still_image_path(row.file);
    switch (state->status) {
    case MediaStatus::reading:
    case MediaStatus::copy_queued:
    case MediaStatus::making_copy:
    case MediaStatus::needs_ffmpeg: return true;
    default: return false;
    }
}

}  // namespace

// The library is built from the parameter, not from controller_, so it does not matter which of
// the two members is initialised first.
MediaPanel::MediaPanel(ShowController& controller) : library(controller), controller_(controller) {}

MediaPanel::~MediaPanel() = default;

void MediaPanel::draw_contents() {
    static const char* const pages[] = {"Library", "In this show"};
    // Writes the chosen page straight into page: 0 is the library, 1 the show's files.
    ui::segmented("mediaview", pages, 2, &page);
    if (ImGui::IsItemHovered())
        ui::tooltip("Library: folders of media to drag into cues. In this show: the files the show uses, their "
                    "playback copies, packaging.");
    ImGui::Spacing();
    // Files dropped while the mouse is over the panel come into the show's media folder.
    if (!controller_.dropped_files.empty() &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        // This comes before the page is chosen below, so a drop made on the files page already
        // shows the library in the same frame.
        controller_.copy_dropped_into_media(controller_.claim_dropped_files());
        page = 0;
    }
    // Leaving here also skips the work for the rows, counts and unused copies while the library is
    // open.
    if (page == 0) {
        library.draw();
        return;
    }
    draw_files();
    ui::divider();
    draw_import();
    ui::divider();
    draw_package();
    ui::divider();
    draw_cache();
}

// One row for each distinct file of a kind, in order of first use. The first use supplies the cue,
// layer and codec; later uses add only their label. With a.mov in cues 1 and 3, the result is one
// row with the cues "1" and "3", and a click on it goes to cue 1. Mesh rows are added after the
// others, and kept_counts() depends on that order.
std::vector<MediaPanel::FileRow> MediaPanel::file_rows() const {
    std::vector<FileRow> rows;
    std::map<std::string, std::size_t> by_key;
    auto add = [&](const Cue& cue, const std::string& file, bool video, const std::string& layer_id,
                   const std::string& codec) {
        // A layer with no file chosen yet gets no row.
        if (file.empty()) return;
        // The prefix keeps kinds apart: a file used both as a video and as a sound gets two rows,
        // since their states are looked up differently.
        const std::string key = (video ? "v:" : "s:") + file;
        const std::string label = cue_short_label(cue);
        // rows.size() is the index the new row will get. If the key is already known, emplace
        // changes nothing and the iterator leads to the earlier index. Indexes are kept rather
        // than pointers because rows moves its elements as it grows.
        auto [it, added] = by_key.emplace(key, rows.size());
        if (added) {
            rows.push_back(FileRow{file, video, {label}, cue.id, layer_id, video ? codec : std::string(), false, {}});
        } else {
            std::vector<std::string>& cues = rows[it->second].cues;
            // Comparing with the last label is enough to list a cue once: cues are visited one
            // after another, so repeated uses within a cue follow each other.
            if (cues.back() != label) cues.push_back(label);
        }
    };
    for (const Cue& cue : controller_.history.show().main_list().cues) {
        for (const Video& v : cue.videos) add(cue, v.file, true, v.id, v.codec);
        for (const Sound& s : cue.sounds) add(cue, s.file, false, s.id, {});
    }
    for (const Screen& screen : controller_.history.show().stage.screens) {
        // A mesh path left on a screen of another shape is not a file in use, so it is passed
        // over.
        if (screen.shape != ScreenShape::mesh || screen.mesh_path.empty()) continue;
        auto [it, added] = by_key.emplace("m:" + screen.mesh_path, rows.size());
        // Screens sharing a mesh share its row. The row keeps the first screen's id, which is the
        // one asked for its state and selected on a click.
        if (!added) {
            rows[it->second].cues.push_back(screen.name);
            continue;
        }
        // For a mesh, cues holds screen names, while the cue and layer ids stay unset. Code that
        // handles rows therefore tests is_mesh before it looks at those ids.
        FileRow& row = rows.emplace_back();
        row.file = screen.mesh_path;
        row.cues = {screen.name};
        row.is_mesh = true;
        row.screen_id = screen.id;
    }
    return rows;
}

// Fits a mesh into the statuses used for media, so that the counts and the table can treat the
// rows alike. The order matters: missing wins over a failed read, and a failed read wins over a
// mesh read earlier. The message may be null when the caller needs only the status.
MediaStatus MediaPanel::mesh_row_state(const FileRow& row, std::string* message) const {
    const ShowController::MeshStatus mesh = controller_.mesh_status(row.screen_id);
    if (message) *message = mesh.message;
    if (mesh.missing) return MediaStatus::missing;
    // A reason is a read that failed ("Can't read"), even while an older mesh stays on the screen.
    if (!mesh.message.empty()) return MediaStatus::copy_failed;
    return mesh.read ? MediaStatus::ready : MediaStatus::reading;
}

// Rebuilds the rows when the revision, the show or its number of cues differs from the last time.
// Media states are not part of this key, since the rows come from the show alone. The returned
// reference points into kept_, so its contents are replaced at the next rebuild.
const std::vector<MediaPanel::FileRow>& MediaPanel::kept_rows() {
    const Show& show = controller_.history.show();
    if (kept_.revision != controller_.history.revision() || kept_.show_id != show.id ||
        kept_.cues != show.main_list().cues.size()) {
        kept_.revision = controller_.history.revision();
        kept_.show_id = show.id;
        kept_.cues = show.main_list().cues.size();
        kept_.rows = file_rows();
        // Marks the counts and the unused copies as out of date, as both depend on the show. Their
        // next comparison with media_changes notices this as long as that counter is not 0 itself.
        kept_.counts_changes = 0;
        kept_.unused_changes = 0;
    }
    return kept_.rows;
}

// Keeps the counts until the rows, the media states or a mesh's state change, so the rows are not
// all counted again in each frame.
const MediaPanel::Counts& MediaPanel::kept_counts() {
    // Has to come before the comparison below: a rebuild resets counts_changes, and that is what
    // forces the recount after an edit.
    const std::vector<FileRow>& rows = kept_rows();
    // Mesh reads end without a change of the media states: their states are part of the key.
    std::string meshes;
    // Mesh rows stand at the end, so walking backwards stops at the first other row and costs
    // nothing for a long list of media. Each mesh adds one character: when one goes from reading
    // to ready, the string differs and the counts are made again.
    for (auto row = rows.rbegin(); row != rows.rend() && row->is_mesh; ++row)
        meshes.push_back(static_cast<char>(mesh_row_state(*row)));
    if (kept_.counts_changes != controller_.media_changes || kept_.counts_meshes != meshes) {
        kept_.counts = count_rows(rows);
        kept_.counts_changes = controller_.media_changes;
        kept_.counts_meshes = std::move(meshes);
    }
    return kept_.counts;
}

const MediaPanel::UnusedCopies& MediaPanel::kept_unused() {
    // Called for its effect, not its result: if the show has changed, it clears unused_changes and
    // so makes the test below fail.
    kept_rows();
    if (kept_.unused_changes != controller_.media_changes) {
        kept_.unused = unused_copies();
        kept_.unused_changes = controller_.media_changes;
    }
    return kept_.unused;
}

// Draws the typed alternative to a folder picker and returns true when the action is pressed with
// some text entered. Close clears folder_box here; after the action, the caller decides whether
// the field stays open.
bool MediaPanel::folder_field(const char* hint, const char* field, const char* action, const char* close) {
    ui::text_coloured(ui::pal::muted, hint);
    const float width = ImGui::GetContentRegionAvail().x - 170.0f * ui::ui_scale();
    // Keeps at least 40 px to type in, as a negative width would be measured from the right edge
    // instead.
    ImGui::SetNextItemWidth(width > 40.0f ? width : 40.0f);
    // sizeof gives the whole buffer because folder_text is an array; as a pointer it would give
    // only the pointer's size. ImGui keeps the text within that size, terminating zero included.
    ImGui::InputText(field, folder_text, sizeof folder_text);
    ImGui::SameLine();
    // The button comes first in the condition on purpose: it is drawn by the call, so with the
    // text tested first it would vanish while the field is empty.
    const bool pressed = ImGui::SmallButton(action) && folder_text[0] != '\0';
    ImGui::SameLine();
    if (ImGui::SmallButton(close)) folder_box = 0;
    return pressed;
}

// A row adds to one of ready, on_the_way and attention, except a video with no state, which adds
// to none. missing is counted beside them, not as a fourth group: a sound that is not found adds 1
// to attention and 1 to missing.
MediaPanel::Counts MediaPanel::count_rows(const std::vector<FileRow>& rows) const {
    Counts out;
    int& ready = out.ready;
    int& on_the_way = out.on_the_way;
    int& attention = out.attention;
    int& missing = out.missing;
    for (const FileRow& row : rows) {
        if (row.is_mesh) {
            // Not among the files not found: the search for missing files looks for media only.
            const MediaStatus code = mesh_row_state(row);
            (code == MediaStatus::ready ? ready : code == MediaStatus::reading ? on_the_way : attention) += 1;
            continue;
        }
        if (!row.is_video) {
            // A sound is either there or missing, with no reading stage. The lookup uses the id of
            // the first sound that uses the file.
            const bool gone = controller_.missing_media.count(row.layer_id) != 0;
            (gone ? attention : ready) += 1;
            missing += gone ? 1 : 0;
            continue;
        }
        const auto it = controller_.media_states.find(row.layer_id);
        // The table shows such a video as reading, but it is not counted, so the pills can add up
        // to less than the number of rows.
        if (it == controller_.media_states.end()) continue;
        const MediaState& st = it->second;
        // A video can be ready and still lack its source, when its copy plays. Such a row counts
        // as missing and, through the test below, as needing attention instead of ready.
        if (st.status == MediaStatus::missing || st.source_missing) ++missing;
        if (st.status == MediaStatus::ready && !st.source_missing)
            ++ready;
        else if (st.status == MediaStatus::reading || st.status == MediaStatus::copy_queued ||
                 st.status == MediaStatus::making_copy)
            ++on_the_way;
        else
            ++attention;
    }
    return out;
}

void MediaPanel::draw_files() {
    const std::vector<FileRow>& rows = kept_rows();
    const Counts counts = kept_counts();
    const int ready = counts.ready, on_the_way = counts.on_the_way, attention = counts.attention,
              missing = counts.missing;
    ui::section_caption("Files in this show");
    if (rows.empty()) {
        ui::text_wrapped_colored(ui::pal::muted, "No files yet. Videos and sounds added to cues are listed here.");
    } else {
        // The ready pill is shown even at 0; the other two appear only when there is something to
        // tell.
        ui::pill(std::to_string(ready) + " ready", ui::pill_green, true);
        if (on_the_way > 0) {
            ImGui::SameLine();
            ui::pill(std::to_string(on_the_way) + " on the way", ui::pill_orange, true);
        }
        if (attention > 0) {
            ImGui::SameLine();
            ui::pill(std::to_string(attention) + (attention == 1 ? " needs attention" : " need attention"),
                     ui::pill_red, true);
        }
    }
    // The FFmpeg line.
    const media::FfmpegStatus ff = controller_.converter ? controller_.converter->ffmpeg_status() : media::FfmpegStatus{};
    std::string ff_line;
    if (!ff.looked)
        ff_line = "Looking for FFmpeg\u2026";
    else if (ff.found)
        ff_line = "Copies are made with your FFmpeg " + ff.version + ".";
    else
        ff_line = "No usable FFmpeg: HAP files play, other files wait for one. " + ff.message;
    // Limits the line to 511 bytes, counted in bytes and not in characters, since the converter's
    // message can be of any length.
    ff_line = ff_line.substr(0, 511);
    ui::text_wrapped_colored(ff.looked && !ff.found ? orange : ui::pal::muted, ff_line);
    // The button is drawn only once the search has ended without a result, because && skips the
    // call otherwise.
    if (ff.looked && !ff.found && ui::button("Choose FFmpeg\u2026", ui::button_primary)) controller_.choose_ffmpeg();
    if (!rows.empty()) draw_file_table(rows);
    draw_kept_and_unused();
    // While a copy runs, its progress takes the place of the line and button below, so a second
    // copy cannot be started from here. The files outside are counted only when no copy runs and
    // the show has a folder.
    const ShowController::CopyProgress copy = controller_.copy_into_media_progress();
    if (copy.running) {
        const std::string overlay = copy.label + ": " + copy.current_file + " \u00b7 " + sz(copy.bytes_done) + " of " +
                                    sz(copy.bytes_total);
        if (progress_with_cancel(fraction_of(copy.bytes_done, copy.bytes_total), overlay, "Cancel##copy"))
            controller_.cancel_copy_into_media();
    } else if (!controller_.show_folder().empty()) {
        const int outside = controller_.count_media_outside_folder();
        if (outside > 0) {
            char line[512];
            // The later arguments fill the sentence in order. For 1 it reads "1 file is outside",
            // "points at it" and "where it was chosen"; for 3 it reads "3 files are outside",
            // "points at them" and "where they were chosen".
            std::snprintf(line, sizeof line,
                          "%d file%s outside the show folder: the show points at %s in another folder (the one it was "
                          "saved from, or where %s chosen). The show folder does not hold everything it needs until "
                          "they are copied in.",
                          outside, outside == 1 ? " is" : "s are", outside == 1 ? "it" : "them",
                          outside == 1 ? "it was" : "they were");
            ui::text_wrapped_colored(orange, line);
            if (ui::button("Copy all into show")) controller_.copy_media_into_show();
            if (ImGui::IsItemHovered())
                ui::tooltip("Copies each file into the show's media folder, in the background, and points the cues at "
                            "the copies.\nYour files are never moved.");
        }
    }
    if (missing > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "%d file%s not found where the show says.", missing,
                      missing == 1 ? " is" : "s are");
        ui::text_wrapped_colored(orange, line);
        if (ui::button("Find missing files\u2026", ui::button_primary)) {
            // Opens the picker and the typed field together. Setting folder_box also closes a
            // field left open for packaging or importing, and the text is emptied so that a path
            // typed there is not taken for this one.
            controller_.pick_missing_media_folder();
            folder_box = 1;
            folder_text[0] = '\0';
        }
        if (ImGui::IsItemHovered())
            ui::tooltip("Choose a folder to look in (and its folders). Videos are found by their content, even "
                        "renamed;\nanything else by its name.");
    }
    // Stands outside the test for missing files, so the field stays until Close is pressed, even
    // when nothing is missing any more. Look leaves it open, which lets several folders be tried
    // in turn.
    if (folder_box == 1 && folder_field("Or type the folder to look in:", "##find", "Look", "Close##find"))
        controller_.find_missing_in(path_from_utf8(folder_text));
}

void MediaPanel::draw_import() {
    ui::section_caption("Import a folder");
    ui::text_wrapped_colored(ui::pal::muted,
                             "Copies a folder of media (a designer's drive) into this show's media folder, checks every "
                             "copy against the original, then tells you the drive is safe to eject. Videos start "
                             "getting their playback copies at once.");
    // A copy of the status taken once, so the whole section shows one moment. What a button below
    // starts or cancels is seen at the next draw.
    const ImportStatus s = controller_.import_status();
    if (s.running) {
        const std::string overlay =
            "Copying " + s.current_file + " \u00b7 " + sz(s.done_bytes) + " of " + sz(s.total_bytes);
        if (progress_with_cancel(fraction_of(s.done_bytes, s.total_bytes), overlay, "Cancel##imp"))
            controller_.cancel_import();
        ui::text_wrapped_colored(orange, "Don't eject or unplug the drive yet.");
    } else {
        const bool no_folder = controller_.show_folder().empty();
        // The button stays visible but cannot be pressed without a show folder, as there is no
        // media folder to copy into. BeginDisabled needs its EndDisabled on either path.
        ImGui::BeginDisabled(no_folder);
        if (ui::button("Import a folder\u2026")) {
            controller_.pick_import_folder();
            folder_box = 3;
            folder_text[0] = '\0';
        }
        ImGui::EndDisabled();
        if (no_folder) ui::text_coloured(ui::pal::muted, "Save the show first: files are copied into its media folder.");
        if (folder_box == 3 && folder_field("Or type the folder to import:", "##imp", "Import", "Close##imp")) {
            // Unlike the search for missing files, an import closes the field once it is started.
            controller_.import_folder_from(path_from_utf8(folder_text));
            folder_box = 0;
        }
    }
    // The result of an earlier import stays on view until another one runs; meanwhile only the
    // progress is shown.
    if (!s.finished || s.running) return;
    const ImportResult& r = s.result;
    std::size_t copied = 0, there = 0;
    // The condition picks which counter goes up. Of 5 files with 2 marked as already there, copied
    // becomes 3 and there becomes 2.
    for (const ImportedFile& f : r.files) (f.already_there ? there : copied) += 1;
    // Cancelled is tested first, so a stopped import is not reported as done whatever ok says.
    // After that, the message about ejecting needs both ok and an empty list of problems: a single
    // problem leads to the red line that says to keep the drive.
    if (r.cancelled) {
        const std::size_t n = r.files.size();
        ui::text_wrapped_colored(orange, "Stopped. " + std::to_string(n) + (n == 1 ? " file was" : " files were") +
                                             " copied and checked before it stopped; the rest were not copied.");
    } else if (r.ok && r.problems.empty()) {
        std::string line = "Done: " + std::to_string(copied) + (copied == 1 ? " file (" : " files (") +
                           sz(r.copied_bytes) + ") copied and checked into " + path_to_utf8(r.destination);
        if (there > 0) line += ", " + std::to_string(there) + " already there";
        line += ". Safe to eject the drive.";
        ImGui::PushFont(ui::fonts().semibold);
        ui::text_wrapped_colored(ui::pal::green, line);
        ImGui::PopFont();
        ui::text_wrapped_colored(ui::pal::muted, "Eject or unmount it in the file manager first, then unplug it.");
    } else if (r.ok) {
        const std::size_t n = r.problems.size();
        ui::text_wrapped_colored(ui::pal::red, std::to_string(n) + (n == 1 ? " file" : " files") +
                                                   " could not be copied: keep the drive.");
        for (const std::string& problem : r.problems) ui::text_wrapped_colored(ui::pal::muted, problem);
    } else {
        ui::text_wrapped_colored(ui::pal::red, "Not imported: " + r.message + ".");
    }
}

void MediaPanel::draw_package() {
    ui::section_caption("Package Show");
    ui::text_wrapped_colored(ui::pal::muted,
                             "Copies the show and every file it uses into one new folder, to take to another computer. "
                             "Playback copies can go with it, so the show machine has them ready.");
    const ShowController::PackageStatus s = controller_.package_status();
    if (s.running) {
        const std::string overlay = "Copying \u00b7 " + sz(s.bytes_done) + " of " + sz(s.bytes_total);
        if (progress_with_cancel(fraction_of(s.bytes_done, s.bytes_total), overlay, "Cancel##pkg"))
            controller_.stop_package();
    } else {
        if (ui::button("Package Show\u2026")) {
            // The same pattern as the search for missing files: picker and typed field open
            // together, with the shared text emptied.
            controller_.pick_package_folder();
            folder_box = 2;
            folder_text[0] = '\0';
        }
        if (ImGui::IsItemHovered()) ui::tooltip("The show as it is now, saved or not. Your files are copied, never moved.");
        ImGui::SameLine();
        // The box writes directly into the controller, so the choice is in place before either way
        // of starting a package.
        ImGui::Checkbox("Include playback copies", &controller_.include_playback_copies);
        if (ImGui::IsItemHovered())
            ui::tooltip("On: the show machine has its copies ready when it opens the package (a bigger package).\nOff: "
                        "smaller; the show machine makes its own copies, which takes a while for long videos.");
        if (folder_box == 2 && folder_field("Or type the new folder to make (it must not exist yet, or be empty):",
                                            "##pkg", "Package", "Close##pkg")) {
            controller_.package_show_to(path_from_utf8(folder_text));
            folder_box = 0;
        }
    }
    if (!s.finished || s.running) return;
    const PackageResult& r = s.result;
    // Only the headline depends on ok. The lists of missing, left out and original files below are
    // shown after a failure as well.
    if (r.ok) {
        char line[1400];
        // snprintf cuts a long folder path to fit the buffer. The temporary strings behind c_str()
        // live until the call ends, so they may be created in the argument list.
        std::snprintf(line, sizeof line, "Packaged %d file%s (%s) into %s.", r.files, r.files == 1 ? "" : "s",
                      sz(r.bytes).c_str(), path_to_utf8(r.folder.lexically_normal()).c_str());
        ui::text_wrapped_colored(ui::pal::green, line);
    } else {
        ui::text_wrapped_colored(ui::pal::red, "Package Show stopped: " + r.message + ".");
    }
    // A buffer a ".gltf" names outside its own folder is there: it is said why it was left out.
    const std::set<std::string> outside(r.named_outside.begin(), r.named_outside.end());
    std::vector<std::string> not_found, left_out;
    // Splits the missing files by reason and keeps their order. With a.mov and b.bin missing and
    // b.bin also in named_outside, not_found gets a.mov and left_out gets b.bin.
    for (const std::string& m : r.missing) (outside.count(m) ? left_out : not_found).push_back(m);
    if (!not_found.empty()) {
        char line[96];
        std::snprintf(line, sizeof line, "%zu file%s not found and not packaged:", not_found.size(),
                      not_found.size() == 1 ? " was" : "s were");
        ui::text_wrapped_colored(orange, line);
        for (const std::string& m : not_found) ui::text_wrapped_colored(ui::pal::muted, m);
    }
    if (!left_out.empty()) {
        ui::text_wrapped_colored(orange, left_out.size() == 1
                                             ? std::string("1 file was left out, as its .gltf names it outside its "
                                                           "own folder (the .gltf went alone):")
                                             : std::to_string(left_out.size()) +
                                                   " files were left out, as their .gltf names them outside its own "
                                                   "folder (the .gltf went alone):");
        for (const std::string& m : left_out) ui::text_wrapped_colored(ui::pal::muted, m);
    }
    if (!r.originals.empty()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "%zu original%s converted before this version were left where they are (not needed to play).",
                      r.originals.size(), r.originals.size() == 1 ? "" : "s");
        ui::text_wrapped_colored(ui::pal::muted, line);
    }
}

// Draws one line for each row with its file, cues, what plays and its state. A click selects the
// row's first cue or screen, and media rows can be dragged.
void MediaPanel::draw_file_table(const std::vector<FileRow>& rows) {
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // When this returns false nothing was opened, and EndTable must not be called.
    if (!ImGui::BeginTable("##media", 4, flags)) return;
    // The last number is a share of the width, not pixels. The shares add up to 8.2, so 820 px are
    // split into about 300, 120, 200 and 200.
    ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("Cues", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Plays here", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableHeadersRow();
    const std::filesystem::path& folder = controller_.show_folder();
    // Only the rows in view are drawn: a show of thousands of files lists them all.
    ImGuiListClipper clipper;
    // The clipper works out the rows in view from the height of one row, so all rows need the same
    // height. Wrapped text in a cell would make the scrolling jump.
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            const FileRow& row = rows[i];
            // Stays null for meshes, sounds and videos without a state, which is why each use
            // below tests it first.
            const MediaState* st = nullptr;
            // The value that remains for a sound that is not listed as missing; the other cases
            // replace it.
            MediaStatus code = MediaStatus::ready;
            std::string mesh_message;
            if (row.is_mesh) {
                code = mesh_row_state(row, &mesh_message);
            } else if (row.is_video) {
                const auto it = controller_.media_states.find(row.layer_id);
                st = it == controller_.media_states.end() ? nullptr : &it->second;
                code = st ? st->status : MediaStatus::reading;
            } else if (controller_.missing_media.count(row.layer_id)) {
                code = MediaStatus::missing;
            }
            const bool copy_plays = st && st->source_missing;
            std::uint32_t dot = ui::pal::muted, text_colour = ui::pal::muted;
            // no_file keeps the muted colours set above. The default takes in missing files,
            // failed copies and files waiting for FFmpeg, and a status added later would show red
            // too until it gets its own case.
            switch (code) {
            case MediaStatus::no_file: break;
            case MediaStatus::ready:
                dot = copy_plays ? orange : ui::pal::green;
                text_colour = copy_plays ? orange : ui::pal::dim;
                break;
            case MediaStatus::reading:
            case MediaStatus::copy_queued:
            case MediaStatus::making_copy: dot = text_colour = orange; break;
            default: dot = text_colour = ui::pal::red; break;
            }
            // Files in different folders can have the same name, which is the Selectable's label.
            // The row's index keeps their ImGui ids apart, and it does not change as the list
            // scrolls.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            status_dot(dot);
            const std::string name = file_name_of(path_to_utf8(path_from_utf8(row.file)));
            // Spans all the columns, so the whole row can be clicked, dragged and hovered; the
            // other cells are drawn over it. A path without a last part shows the stored text, as
            // an empty label would leave nothing to see.
            if (ImGui::Selectable(name.empty() ? row.file.c_str() : name.c_str(), false,
                                  ImGuiSelectableFlags_SpanAllColumns)) {
                if (row.is_mesh)
                    controller_.select_screen(row.screen_id);
                else
                    controller_.select_cue(row.cue_id);
            }
            // A mesh goes on a screen, not on a cue: it is no drag source.
            if (!row.is_mesh) media_drag_source(path_to_utf8(resolve_path(row.file, folder)), name);
            // Refers to the Selectable, so no other item may come between them. During a drag the
            // preview is already at the mouse, and the tooltip is held back.
            if (ImGui::IsItemHovered() && !ImGui::GetDragDropPayload()) {
                std::string tip = row.file;
                if (st && st->from_copy) tip += "\n\nPlays from this computer's copy:\n" + path_to_utf8(st->play_path);
                if (st && !st->fingerprint.empty()) tip += "\n\nFingerprint " + st->fingerprint.substr(0, 12) + "\u2026";
                // The row spans every column: the state's reason goes in its one tooltip.
                const std::string& reason = st ? st->message : mesh_message;
                if (!reason.empty()) tip += "\n\n" + reason;
                ui::tooltip(tip);
            }
            ImGui::TableSetColumnIndex(1);
            std::string cues;
            // The comma goes in front of each label but the first: "1" and "3" become "1, 3".
            for (const std::string& c : row.cues) cues += (cues.empty() ? "" : ", ") + c;
            ui::text(cues);
            ImGui::TableSetColumnIndex(2);
            if (row.is_mesh) {
                ui::text("Mesh");
            } else if (!row.is_video) {
                ui::text("Sound, as it is");
            } else if (st && st->status == MediaStatus::ready) {
                // A size below 0 is shown as 0, since casting it to unsigned would turn it into a
                // huge number.
                ui::text(st->codec + (st->from_copy ? " copy" : "") + ", " +
                         sz(st->bytes > 0 ? static_cast<std::uint64_t>(st->bytes) : 0));
            } else if (const std::string from = st && !st->source_codec.empty() ? st->source_codec : row.codec;
                       copy_coming(st, row)) {
                // from is the codec found in the file if there is one, otherwise the one saved in
                // the show, and "?" when both are empty. Being declared in the condition, it can
                // still be used in the last branch.
                ImGui::TextDisabled("%s \u2192 HAP", from.empty() ? "?" : from.c_str());
            } else {
                // Nothing plays, and no copy is being made or waits to be.
                ImGui::TextDisabled("%s", st ? "Nothing" : from.empty() ? "?" : from.c_str());
            }
            ImGui::TableSetColumnIndex(3);
            // Starts with the status's plain name; each test below may replace it, so the later
            // ones win. A failed copy of an unplayable file therefore ends as "Can't play" even
            // when its source is missing.
            std::string state = media_state_name(code);
            if (st && (st->status == MediaStatus::reading || st->status == MediaStatus::making_copy)) {
                char line[96];
                // progress is a fraction: 0.42 adds "42%" after the name. The doubled percent sign
                // prints one.
                std::snprintf(line, sizeof line, "%s %.0f%%", state.c_str(), st->progress * 100.0);
                state = line;
            }
            if (copy_plays) state = "File missing; copy plays";
            if (st && st->status == MediaStatus::copy_failed && st->unplayable) state = "Can't play";
            // mesh_row_state() borrows copy_failed for a mesh that could not be read, and the name
            // of that status would speak of a copy.
            if (row.is_mesh && code == MediaStatus::copy_failed) state = "Can't read";
            ui::text_coloured(text_colour, state);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// Two lists below the table: media kept in the show without a cue, which can be removed from its
// list, and files lying in the media folder that no cue uses.
void MediaPanel::draw_kept_and_unused() {
    const std::filesystem::path& folder = controller_.show_folder();
    const std::vector<std::string> kept = controller_.history.show().media;
    if (!kept.empty()) {
        char caption[96];
        std::snprintf(caption, sizeof caption, "In this show, not in any cue now (%zu)", kept.size());
        ui::section_caption(caption);
        // Remembers the entry whose bin was pressed. The removal waits until the loop has ended,
        // so the list is drawn whole and each PushID meets its PopID.
        std::string remove;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            ImGui::PushID(("kept" + std::to_string(i)).c_str());
            const std::filesystem::path path = resolve_path(kept[i], folder);
            std::error_code ec;
            // With an error code, a path that cannot be read gives red instead of an exception.
            // The entry itself is looked at, without following a link. The call has to stand
            // before the test of ec, which it fills in.
            const bool there = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
                               !ec;
            status_dot(there ? ui::pal::muted : ui::pal::red);
            const std::string name = file_name_of(path_to_utf8(path));
            // Leaves room for the bin button, one frame height wide, and a gap of 12. A width of 0
            // would make the Selectable fill the line, hence the lower limit of 1.
            const float width = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - ui::scaled(12);
            ImGui::Selectable(name.c_str(), false, ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(width > 1 ? width : 1, 0));
            media_drag_source(path_to_utf8(path), name);
            if (ImGui::IsItemHovered() && !ImGui::GetDragDropPayload())
                ui::tooltip(kept[i] + "\n\n" +
                            (there ? "Not in any cue now. Drag it onto a cue, between cues, or onto the Timeline."
                                   : "Not in any cue now, and not found where the show says."));
            ImGui::SameLine();
            // The label is the same in each row; the id pushed at the start of the row keeps the
            // buttons apart.
            if (ui::icon_button("##rm", ui::icon_bin, false)) remove = kept[i];
            if (ImGui::IsItemHovered()) ui::tooltip("Remove from this show's list. The file itself is not deleted.");
            ImGui::PopID();
        }
        if (!remove.empty()) controller_.remove_kept_media(remove);
    }
    const std::vector<std::filesystem::path>& unused = controller_.unused_media;
    if (unused.empty()) return;
    char node[128];
    // ImGui takes the id from "###" onwards, so the node stays open when the number in front of it
    // changes.
    std::snprintf(node, sizeof node, "In the show's media folder, not in any cue yet (%zu)###unused", unused.size());
    // A closed node returns here without TreePop, which belongs only to a node that is open.
    if (!ImGui::TreeNode(node)) return;
    for (const std::filesystem::path& file : unused) {
        const std::string text = path_to_utf8(file);
        // Compares the paths as text, without touching the disk: in /shows/a, the file
        // /shows/a/media/x.mov becomes media/x.mov. The result is empty when no relative path can
        // be formed, and then the full path is shown.
        std::string label = path_to_utf8(file.lexically_relative(folder));
        if (label.empty()) label = text;
        ImGui::PushID(text.c_str());
        ImGui::Selectable(label.c_str(), false);
        media_drag_source(text, file_name_of(text));
        ImGui::PopID();
    }
    ui::text_wrapped_colored(ui::pal::muted, "Drag them onto a cue, between cues, or onto the Timeline.");
    ImGui::TreePop();
}

// Counts the copies whose key matches no video in the main list. Videos are matched by fingerprint
// and not by path, so one copy serves all the videos with the same content. This is only for the
// button's text; the removal itself is left to the controller.
MediaPanel::UnusedCopies MediaPanel::unused_copies() const {
    std::set<std::string> in_use;
    for (const Cue& cue : controller_.history.show().main_list().cues)
        for (const Video& v : cue.videos)
            if (const MediaState* st = controller_.media_state(v)) in_use.insert(st->fingerprint);
    UnusedCopies out;
    for (const media::CacheEntry& e : controller_.copy_list)
        if (!in_use.count(e.key.hex())) {
            ++out.count;
            out.bytes += e.bytes;
        }
    return out;
}

// The stem "cop" takes "y" or "ies": 1 gives "Remove 1 copy", and 0 or 3 give "copies".
std::string MediaPanel::remove_copies_label(const UnusedCopies& unused) {
    char label[160];
    std::snprintf(label, sizeof label, "Remove %d cop%s no longer used (%s)", unused.count,
                  unused.count == 1 ? "y" : "ies", sz(unused.bytes).c_str());
    return label;
}

void MediaPanel::draw_cache() {
    ui::section_caption("Playback copies");
    const std::size_t count = controller_.copy_list.size();
    char line[640];
    // Without a show folder the copies lie elsewhere on this computer, so no folder is named.
    if (!controller_.show_folder().empty())
        std::snprintf(line, sizeof line, "%zu %s, %s, in the show's playback folder (%s).", count,
                      count == 1 ? "copy" : "copies", sz(controller_.copy_list_bytes).c_str(),
                      path_to_utf8(controller_.playback_folder()).c_str());
    else
        std::snprintf(line, sizeof line,
                      "%zu %s, %s, kept on this computer until the show is saved; then they move into its folder.",
                      count, count == 1 ? "copy" : "copies", sz(controller_.copy_list_bytes).c_str());
    ui::text_wrapped_colored(ui::pal::dim, line);
    if (ImGui::IsItemHovered())
        ui::tooltip("Made from the show's files when needed and found again by their content.\nThey travel with the "
                    "show folder; delete the playback folder to save room and they are made again.\nFor several 4K "
                    "layers, keep the show on a fast drive (NVMe).");
    if (ui::button("Look again")) controller_.rescan_copies();
    // Taken from the cache, as comparing all copies with all videos in each frame would be wasted
    // work.
    const UnusedCopies u = kept_unused();
    const int unused = u.count;
    const std::uint64_t unused_bytes = u.bytes;
    // Any running cue blocks both removals below, since it may be playing from the files they
    // would delete.
    const bool running = !controller_.status.playback.running.empty();
    const std::string label = remove_copies_label(u);
    ImGui::BeginDisabled(unused == 0 || running);
    if (ui::button(label.c_str(), ui::button_danger)) {
        // The callback holds the controller's pointer and not this, so it does not need the panel
        // when it runs, only the controller.
        ShowController* c = &controller_;
        controller_.ask_delete(std::to_string(unused) + " playback cop" + (unused == 1 ? "y" : "ies") +
                                   " no longer used (" + sz(unused_bytes) +
                                   "; your own files are never touched, and a copy is made again if a cue needs it)",
                               [c] { c->remove_unused_copies(0); }, false, "");
    }
    ImGui::EndDisabled();
    // A disabled item normally does not count as hovered. The flag lets the tooltip appear then
    // too, which is when the reason is wanted.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(running ? "Not while cues run."
                            : "Copies of files the show no longer uses (replaced or removed videos).\nYour own files are "
                              "never touched.");
    ImGui::SameLine();
    const bool no_folder = controller_.show_folder().empty();
    // There is no count for these pictures, so the button can be pressed even when there is
    // nothing to remove. It needs a show folder because that is where they are kept.
    ImGui::BeginDisabled(running || no_folder);
    if (ui::button("Remove flattened pictures this show doesn't use", ui::button_danger)) {
        ShowController* c = &controller_;
        controller_.ask_delete("the flattened pictures this show's locked cues no longer use (rendered again if a cue is "
                               "locked again)",
                               [c] { c->remove_unused_flattened(); }, false, "");
    }
    ImGui::EndDisabled();
    // Running cues are named first, so with cues running in an unsaved show the tooltip speaks of
    // the cues and not of saving.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(running ? "Not while cues run."
                    : no_folder
                        ? "Save the show first: flattened pictures are kept in its folder."
                        : "Removes rendered blocks and joined runs in the show's playback/flatten folder that no locked "
                          "cue's\ncurrent pictures are made of (edits since, unlocked or deleted cues). What a locked "
                          "cue uses now stays.\nNothing is removed by itself; the Log says what went.");
}

}  // namespace vh
