#include "media/library/media_panel.h"

#include "app/folders.h"
#include "app/size_text.h"
#include "controller/show_controller.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <cstdio>
#include <string>

namespace vh {

namespace {

constexpr std::uint32_t orange = ui::pal::accent;

std::string sz(std::uint64_t bytes) { return size_text(static_cast<double>(bytes)); }

float fraction_of(std::uint64_t done, std::uint64_t total) {
    return total ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : 0.0f;
}

// A progress bar 80 px narrower than the free width, then a small cancel button.
bool progress_with_cancel(float fraction, const std::string& overlay, const char* cancel) {
    const float width = ImGui::GetContentRegionAvail().x - 80.0f * ui::ui_scale();
    ImGui::ProgressBar(fraction, ImVec2(width > 1.0f ? width : 1.0f, 0), overlay.c_str());
    ImGui::SameLine();
    return ImGui::SmallButton(cancel);
}

}  // namespace

MediaPanel::MediaPanel(ShowController& controller) : controller_(controller) {}

void MediaPanel::draw_contents() {
    // Files dropped while the mouse is over the panel come into the show's media folder.
    if (!controller_.dropped_files.empty() &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        controller_.copy_dropped_into_media(controller_.claim_dropped_files());
        page = 0;
    }
    static const char* const pages[] = {"Library", "In this show"};
    ui::segmented("mediapage", pages, 2, &page);
    ImGui::Spacing();
    if (page == 0) {
        ui::stand_in_line("The media library comes here, with the show's file list and the playback copies.");
        return;
    }
    draw_files();
    ui::divider();
    draw_import();
    ui::divider();
    draw_package();
}

bool MediaPanel::folder_field(const char* hint, const char* field, const char* action, const char* close) {
    ui::text_coloured(ui::pal::muted, hint);
    const float width = ImGui::GetContentRegionAvail().x - 170.0f * ui::ui_scale();
    ImGui::SetNextItemWidth(width > 40.0f ? width : 40.0f);
    ImGui::InputText(field, folder_text, sizeof folder_text);
    ImGui::SameLine();
    const bool pressed = ImGui::SmallButton(action) && folder_text[0] != '\0';
    ImGui::SameLine();
    if (ImGui::SmallButton(close)) folder_box = 0;
    return pressed;
}

void MediaPanel::draw_files() {
    ui::section_caption("Files in this show");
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
    // Missing files: videos whose own file is gone, sounds the scan found missing.
    int missing = 0;
    for (const Cue& cue : controller_.history.show().main_list().cues) {
        for (const Video& video : cue.videos)
            if (const MediaState* s = controller_.media_state(video))
                if (s->status == MediaStatus::missing || s->source_missing) ++missing;
        for (const Sound& sound : cue.sounds)
            if (controller_.missing_media.count(sound.id)) ++missing;
    }
    if (missing > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "%d file%s not found where the show says.", missing,
                      missing == 1 ? " is" : "s are");
        ui::text_wrapped_colored(orange, line);
        if (ui::button("Find missing files\u2026", ui::button_primary)) {
            controller_.pick_missing_media_folder();
            folder_box = 1;
            folder_text[0] = '\0';
        }
        if (ImGui::IsItemHovered())
            ui::tooltip("Choose a folder to look in (and its folders). Videos are found by their content, even "
                        "renamed;\nanything else by its name.");
    }
    if (folder_box == 1 && folder_field("Or type the folder to look in:", "##find", "Look", "Close##find"))
        controller_.find_missing_in(path_from_utf8(folder_text));
}

void MediaPanel::draw_import() {
    ui::section_caption("Import a folder");
    ui::text_wrapped_colored(ui::pal::muted,
                             "Copies a folder of media (a designer's drive) into this show's media folder, checks every "
                             "copy against the original, then tells you the drive is safe to eject. Videos start "
                             "getting their playback copies at once.");
    const ImportStatus s = controller_.import_status();
    if (s.running) {
        const std::string overlay =
            "Copying " + s.current_file + " \u00b7 " + sz(s.done_bytes) + " of " + sz(s.total_bytes);
        if (progress_with_cancel(fraction_of(s.done_bytes, s.total_bytes), overlay, "Cancel##imp"))
            controller_.cancel_import();
        ui::text_wrapped_colored(orange, "Don't eject or unplug the drive yet.");
    } else {
        const bool no_folder = controller_.show_folder().empty();
        ImGui::BeginDisabled(no_folder);
        if (ui::button("Import a folder\u2026")) {
            controller_.pick_import_folder();
            folder_box = 3;
            folder_text[0] = '\0';
        }
        ImGui::EndDisabled();
        if (no_folder) ui::text_coloured(ui::pal::muted, "Save the show first: files are copied into its media folder.");
        if (folder_box == 3 && folder_field("Or type the folder to import:", "##imp", "Import", "Close##imp")) {
            controller_.import_folder_from(path_from_utf8(folder_text));
            folder_box = 0;
        }
    }
    if (!s.finished || s.running) return;
    const ImportResult& r = s.result;
    std::size_t copied = 0, there = 0;
    for (const ImportedFile& f : r.files) (f.already_there ? there : copied) += 1;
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
            controller_.pick_package_folder();
            folder_box = 2;
            folder_text[0] = '\0';
        }
        if (ImGui::IsItemHovered()) ui::tooltip("The show as it is now, saved or not. Your files are copied, never moved.");
        ImGui::SameLine();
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
    if (r.ok) {
        char line[1400];
        std::snprintf(line, sizeof line, "Packaged %d files (%s) into %s.", r.files, sz(r.bytes).c_str(),
                      path_to_utf8(r.folder).c_str());
        ui::text_wrapped_colored(ui::pal::green, line);
    } else {
        ui::text_wrapped_colored(ui::pal::red, "Package Show stopped: " + r.message + ".");
    }
    if (!r.missing.empty()) {
        char line[96];
        std::snprintf(line, sizeof line, "%zu file%s not found and not packaged:", r.missing.size(),
                      r.missing.size() == 1 ? " was" : "s were");
        ui::text_wrapped_colored(orange, line);
        for (const std::string& m : r.missing) ui::text_wrapped_colored(ui::pal::muted, m);
    }
    if (!r.originals.empty()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "%zu original%s converted before this version were left where they are (not needed to play).",
                      r.originals.size(), r.originals.size() == 1 ? "" : "s");
        ui::text_wrapped_colored(ui::pal::muted, line);
    }
}

}  // namespace vh
