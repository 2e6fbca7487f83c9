// The controller's stage: screens and placed canvases (each change one undo step), the
// selection the 3D view and the cards share, and what this computer keeps about showing the
// stage (units.json, stage_view.json).
#include "controller/show_controller.h"

#include "app/log.h"
#include "controller/settings_files.h"
#include "output/output_host.h"
#include "show/new_id.h"
#include "stage/canvas_surface.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"

#include <cmath>
#include <cstdio>

namespace vh {

namespace {

// Changes to the stage go through history.apply, with a name lookup first so that an id naming
// nothing adds no undo step. Removing a screen also touches the outputs, whose feeds are not part
// of the show: remove_screen records them in taken_feeds, and follow_taken_feeds later compares
// those records with the stage to put feeds back or remove them again. The length units and the 3D
// view's settings bypass history and are written to the settings folder. The view's settings are
// held for one show at a time and reloaded when the show's id differs.
const char* kUnitsFile = "units.json";
const char* kStageViewFile = "stage_view.json";

// Accepts null, because a place can refer to a canvas that the lookup does not find; the result is
// always usable in a label or log line.
std::string canvas_name_or_default(const lu::Canvas* canvas) {
    return canvas && !canvas->name.empty() ? canvas->name : std::string("A canvas");
}

}  // namespace

// The caller's change runs on the stored screen and the limits are applied straight after, inside
// the same step, so a value out of range is corrected before the step ends. What the clamp had to
// say goes to the log. merge_key is handed on to history.apply untouched.
void ShowController::edit_screen(const std::string& screen_id, const std::string& label,
                                 const std::function<void(Screen&)>& change, const std::string& merge_key) {
    if (!history.show().stage.find_screen(screen_id)) return;  // no step for an id that names nothing
    history.apply(label,
                  [&](Show& show) {
                      for (Screen& screen : show.stage.screens) {
                          if (screen.id != screen_id) continue;
                          change(screen);
                          std::vector<std::string> messages;
                          clamp_screen(screen, &messages);
                          for (const std::string& m : messages) Log::get().warn("Stage", screen.name + ": " + m);
                      }
                  },
                  merge_key);
}

// Same pattern as edit_screen, keyed by the canvas id, since a place has no id of its own here.
// The clamp must stay inside the step, or undo and redo would bring back unclamped values.
void ShowController::edit_canvas_place(const std::string& canvas_id, const std::string& label,
                                       const std::function<void(CanvasPlace&)>& change, const std::string& merge_key) {
    if (!history.show().stage.find_canvas_place(canvas_id)) return;
    history.apply(label,
                  [&](Show& show) {
                      for (CanvasPlace& place : show.stage.canvas_places) {
                          if (place.canvas != canvas_id) continue;
                          change(place);
                          std::vector<std::string> messages;
                          clamp_canvas_place(place, &messages);
                          for (const std::string& m : messages) Log::get().warn("Stage", "Placed canvas: " + m);
                      }
                  },
                  merge_key);
}

// Builds the whole screen before the step, so that undo removes it in one go. Returns the new id,
// which set_screen_mesh uses to give the screen its file.
std::string ShowController::add_screen(ScreenShape shape) {
    const Show& show = history.show();
    const Stage& stage = show.stage;
    std::string name;
    // Takes the lowest free number, not the count plus one: with "Screen 1" and "Screen 3" present
    // the new one is "Screen 2".
    for (int n = 1;; ++n) {
        name = "Screen " + std::to_string(n);
        bool taken = false;
        for (const Screen& s : stage.screens) taken = taken || s.name == name;
        if (!taken) break;
    }
    Screen screen(shape, name);
    screen.id = new_id();
    if (!stage.screens.empty()) {
        // Beside the last screen of the list, not the right-most one.
        const Screen& last = stage.screens.back();
        std::array<double, 3> low{}, high{};
        // Without bounds the last screen's own x stands in for its right edge.
        const double right = screen_bounds(last, low, high) ? high[0] : last.x;
        // x is the screen's centre, so half its width is added to a gap of 0.5 m. With a right
        // edge at 2.0 and a width of 4, x becomes 4.5 and the new left edge lies at 2.5.
        screen.x = right + 0.5 + screen.width / 2.0;
        screen.y = last.y;
    } else {
        // With no screens the new one goes beside the right-most placed canvas, at that canvas's
        // depth. The flag is needed because right starts at 0: a lone canvas ending at -3 would
        // otherwise never be taken.
        bool found = false;
        double right = 0.0, depth = 0.0;
        for (const CanvasPlace& place : stage.canvas_places) {
            const lu::Canvas* canvas = show.lucimesh.find_canvas(place.canvas);
            if (!canvas) continue;
            std::array<double, 3> low{}, high{};
            canvas_place_bounds(*canvas, place, low, high);
            if (!found || high[0] > right) {
                right = high[0];
                depth = place.y;
                found = true;
            }
        }
        // On an empty stage the position set by the constructor is kept.
        if (found) {
            screen.x = right + 0.5 + screen.width / 2.0;
            screen.y = depth;
        }
    }
    clamp_screen(screen);
    history.apply(shape == ScreenShape::curved ? "Add curved screen" : "Add screen",
                  [&](Show& s) { s.stage.screens.push_back(screen); });
    const std::string label = screen_shape_label(shape);
    Log::get().info("Stage", shape == ScreenShape::mesh ? "Added " + name + " (" + label + ", 1920 x 1080)."
                                                        : "Added " + name + " (" + label + ", 4 x 2.25 m, 1920 x 1080).");
    // Selected only after the step, when the stage already holds the screen.
    select_screen(screen.id);
    return screen.id;
}

// Works in a fixed order: the show's step first, then a record of the outputs' feeds, then their
// removal. The feeds are outside the undo step, so undo alone does not restore them;
// follow_taken_feeds does.
void ShowController::remove_screen(const std::string& screen_id) {
    const Screen* found = history.show().stage.find_screen(screen_id);
    if (!found) return;
    // Copied now, because found points into the show and must not be used once the step has erased
    // the screen.
    const std::string name = found->name;
    int changed = 0;
    history.apply("Remove screen " + name, [&](Show& show) {
        auto& screens = show.stage.screens;
        screens.erase(std::remove_if(screens.begin(), screens.end(), [&](const Screen& s) { return s.id == screen_id; }),
                      screens.end());
        // Reset inside the change, so the count stays right if the change is run more than once.
        changed = 0;
        for (Cue& cue : show.ensure_main_list().cues)
            for (Video& video : cue.videos) {
                const auto end = std::remove(video.screens.begin(), video.screens.end(), screen_id);
                // A video that never named this screen is left alone, so one whose list was
                // already empty keeps its on_outputs as it was.
                if (end == video.screens.end()) continue;
                video.screens.erase(end, video.screens.end());
                // A video that loses its last screen is switched to the outputs instead of being
                // left with nowhere to be drawn.
                if (video.screens.empty()) video.on_outputs = true;
                ++changed;
            }
    });
    // given_back starts false: the screen is gone and its feeds are with this record.
    TakenFeeds taken{screen_id, name, {}, false};
    for (const OutputConfig& output : output_host.configs()) {
        std::vector<std::pair<std::size_t, OutputFeed>> feeds;
        // The index is kept with each feed so the order can be rebuilt. For feeds A, B, A with A's
        // screen removed, the record holds positions 0 and 2.
        for (std::size_t i = 0; i < output.feeds.size(); ++i)
            if (output.feeds[i].screen == screen_id) feeds.emplace_back(i, output.feeds[i]);
        if (feeds.empty()) continue;
        const std::size_t n = feeds.size();
        Log::get().info("Stage", "Output " + std::to_string(output.id) + " showed " + name +
                                     (n > 1 ? " (" + std::to_string(n) + " feeds)" : std::string()) +
                                     "; those feeds are removed" +
                                     (n < output.feeds.size() ? "." : "; it now shows its own layers."));
        taken.outputs.emplace_back(output.id, std::move(feeds));
    }
    // Must come after the loop above, which reads the feeds this call takes away.
    output_host.remove_screen_feeds(screen_id);
    if (!taken.outputs.empty()) taken_feeds.push_back(std::move(taken));
    if (screen_selected && selected_screen == screen_id) select_screen({});
    Log::get().info("Stage", changed == 0 ? "Removed " + name + "."
                                          : "Removed " + name + "; " + std::to_string(changed) +
                                                " video(s) no longer drawn on it.");
}

// Brings the outputs in line after undo or redo. A screen that is back while given_back is false
// gets its feeds again; one that is gone while given_back is true loses them again. When the two
// agree nothing is done, so repeated calls are harmless.
void ShowController::follow_taken_feeds() {
    const Stage& stage = history.show().stage;
    for (TakenFeeds& taken : taken_feeds) {
        const bool present = stage.find_screen(taken.screen_id) != nullptr;
        if (present == taken.given_back) continue;
        std::vector<OutputConfig> outputs = output_host.configs();
        std::string numbers;
        for (const auto& taken_output : taken.outputs) {
            const std::int32_t output_id = taken_output.first;
            const auto& feeds = taken_output.second;
            const auto it = std::find_if(outputs.begin(), outputs.end(),
                                         [&](const OutputConfig& o) { return o.id == output_id; });
            if (it == outputs.end()) continue;  // the output is gone: nothing to give back
            std::vector<OutputFeed> list = it->feeds;
            if (present) {
                // Feeds go in by rising index, so each lands where it was: B becomes A, B and then
                // A, B, A. The index is capped at the list's length, because the output may have
                // fewer feeds by now.
                for (const auto& [index, feed] : feeds)
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), feed);
            } else {
                // Goes by screen id and not by the recorded positions, which may have shifted
                // since.
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const OutputFeed& f) { return f.screen == taken.screen_id; }),
                           list.end());
            }
            output_host.set_feeds(output_id, std::move(list));
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(output_id);
        }
        // Set even when none of the outputs exists any more, so the record is not worked through
        // again on the next call.
        taken.given_back = present;
        if (numbers.empty()) continue;
        Log::get().info("Stage", present ? taken.name + " is shown again by its feeds on output(s) " + numbers + "."
                                         : taken.name + "'s feeds on output(s) " + numbers + " are removed again.");
    }
}

// A canvas has at most one place through this method: a second request for it does nothing, as
// does an unknown id.
void ShowController::place_canvas(const std::string& canvas_id) {
    const Show& show = history.show();
    const lu::Canvas* canvas = show.lucimesh.find_canvas(canvas_id);
    if (!canvas || show.stage.find_canvas_place(canvas_id)) return;
    const CanvasPlace place = default_canvas_place(*canvas, show.stage, show.lucimesh);
    // Name, size and scale text are all taken before the step, so the canvas pointer is not used
    // after the show has changed.
    const std::string name = canvas_name_or_default(canvas);
    const double width = canvas_width_m(*canvas), height = canvas_height_m(*canvas);
    char scale[64];
    if (canvas_has_mm_per_unit(*canvas))
        std::snprintf(scale, sizeof scale, "%g mm a unit", static_cast<double>(canvas->mm_per_unit));
    else
        std::snprintf(scale, sizeof scale, "no mm per unit set: 1 cm a unit");
    history.apply("Place " + name + " on the stage", [&](Show& s) { s.stage.canvas_places.push_back(place); });
    char line[256];
    std::snprintf(line, sizeof line, " placed on the stage: %.2f x %.2f m (%s), centre %.2f, %.2f, %.2f m.", width, height,
                  scale, place.x, place.y, place.z);
    Log::get().info("Stage", name + line);
    select_stage_item("lu.canvas:" + canvas_id);
}

void ShowController::unplace_canvas(const std::string& canvas_id) {
    const Show& show = history.show();
    if (!show.stage.find_canvas_place(canvas_id)) return;
    // Only the place is erased and the canvas stays in the show. The name may be the default one,
    // as a place can outlive its canvas.
    const std::string name = canvas_name_or_default(show.lucimesh.find_canvas(canvas_id));
    history.apply("Unplace " + name, [&](Show& s) {
        auto& places = s.stage.canvas_places;
        places.erase(std::remove_if(places.begin(), places.end(),
                                    [&](const CanvasPlace& p) { return p.canvas == canvas_id; }),
                     places.end());
    });
    Log::get().info("Stage", name + " taken off the stage (its Taviks are not drawn; nothing else changes).");
}

// Counts videos, not mentions: one that lists the screen twice counts once. Only the main list is
// looked at, the same list remove_screen changes.
int ShowController::count_videos_on_screen(const std::string& screen_id) const {
    int count = 0;
    for (const Cue& cue : history.show().main_list().cues)
        for (const Video& video : cue.videos)
            if (std::find(video.screens.begin(), video.screens.end(), screen_id) != video.screens.end()) ++count;
    return count;
}

// ----------------------------------------------------------------------------------------------
// Lengths

void ShowController::load_units() {
    const std::optional<std::string> text = read_settings_file(settings_folder, kUnitsFile);
    // With no file to read, length_units keeps the value it has.
    if (!text) return;
    std::string warning;
    parse_units_text(*text, length_units, warning);
    if (!warning.empty()) Log::get().warn("UI", warning);
}

void ShowController::set_imperial_lengths(LengthUnits units) {
    if (units == length_units) return;
    length_units = units;
    Log::get().info("UI", std::string("Lengths are shown in ") +
                              (units == LengthUnits::imperial ? "feet and inches" : "metres") +
                              " on this computer (either can be typed).");
    // A failed save only warns; the new units stay in force until the program ends.
    const std::string warning = settings_save_warning(write_settings_file(settings_folder, kUnitsFile, units_text(units)),
                                                      "The units could not be saved.");
    if (!warning.empty()) Log::get().warn("UI", warning);
}

// ----------------------------------------------------------------------------------------------
// What the 3D view hides

const StageViewSettings& ShowController::stage_view_settings() {
    // The one way to reach settings that belong to the current show. Methods that change
    // stage_view call this first, or the change could land on another show's values.
    if (!stage_view_read || stage_view_show_id != history.show().id) load_stage_view_settings();
    return stage_view;
}

void ShowController::load_stage_view_settings() {
    stage_view = StageViewSettings{};
    // The id and the flag are set before the file is read, so a missing file gives the defaults
    // once and is not looked for at every call.
    stage_view_show_id = history.show().id;
    stage_view_read = true;
    const std::optional<std::string> text = read_settings_file(settings_folder, kStageViewFile);
    if (!text) return;
    std::string warning;
    stage_view = parse_stage_view_text(*text, stage_view_show_id, warning);
    if (!warning.empty()) Log::get().warn("Stage", warning);
}

void ShowController::save_stage_view_settings() {
    if (settings_folder.empty()) return;
    // The file's present text is read again and passed on with this show's id, so the new text is
    // built from what is on disk now.
    const std::string previous = read_settings_file(settings_folder, kStageViewFile).value_or("");
    const std::string warning = settings_save_warning(
        write_settings_file(settings_folder, kStageViewFile, stage_view_text(previous, stage_view_show_id, stage_view)),
        "What the 3D view hides could not be saved.");
    if (!warning.empty()) Log::get().warn("Stage", warning);
}

// The flag means shown, despite the method's name: false hides the item.
void ShowController::set_item_hidden(const std::string& stage_id, const std::string& label, bool shown) {
    stage_view_settings();
    if (stage_view.item_shown(stage_id) == shown) return;
    stage_view.set_item_shown(stage_id, shown);
    if (!shown) {
        // A hidden item does not stay selected. Screens have a selection of their own, matched
        // through the "screen:" prefix: hiding "screen:7" clears the selection of screen 7.
        if (stage_item_selected && selected_stage_item == stage_id) select_stage_item({});
        if (screen_selected && stage_id == "screen:" + selected_screen) select_screen({});
    }
    Log::get().info("Stage", label + (shown ? " shown" : " hidden") + " in the 3D view (on this computer).");
    save_stage_view_settings();
}

void ShowController::set_type_hidden(int element_type, bool shown) {
    stage_view_settings();
    // A type without a key is ignored.
    if (std::string(stage_element_key(element_type)).empty() || stage_view.type_shown(element_type) == shown) return;
    stage_view.set_type_shown(element_type, shown);
    Log::get().info("Stage", std::string(stage_element_label(element_type)) + (shown ? " shown" : " hidden") +
                                 " in the 3D view (on this computer).");
    save_stage_view_settings();
}

void ShowController::show_all_in_view() {
    stage_view_settings();
    if (stage_view.hidden_types.empty() && stage_view.hidden_items.empty()) return;
    stage_view.hidden_types.clear();
    stage_view.hidden_items.clear();
    Log::get().info("Stage", "Everything shown in the 3D view.");
    save_stage_view_settings();
}

void ShowController::set_stage_glow(int percent) {
    stage_view_settings();
    // Clamped before the comparison: 140 becomes 100, and if the glow is already 100 nothing is
    // written.
    percent = std::clamp(percent, 0, 100);
    if (percent == stage_view.glow) return;
    stage_view.glow = percent;
    save_stage_view_settings();
}

// Kept apart from set_stage_glow, which logs nothing, so the value can change many times and be
// reported once.
void ShowController::report_stage_glow() {
    Log::get().info("Stage", "Glow in the 3D view: " + std::to_string(stage_view.glow) + " %" +
                                 (stage_view.glow == 0 ? " (off)" : "") +
                                 " (on this computer). Only what gives light glows: a screen showing a picture, a "
                                 "Tavik pixel being sent a colour, a beam.");
}

}  // namespace vh
