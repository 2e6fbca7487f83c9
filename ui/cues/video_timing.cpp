// The video card's "Timing and fades" fold: the shared start and end rows, then the rows only
// videos have (a still's Plays for; a movie's in and out points, At the end and Plays for),
// the hold and loop notes, and On Fade out all.
#include "ui/cues/video_section.h"

#include "app/cue_texts.h"
#include "controller/show_controller.h"
#include "show/cue.h"
#include "show/lengths.h"
#include "show/named_values.h"
#include "show/show.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/layer_card.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

namespace vh {

namespace {

// The position of each entry is the at_end value itself: the chosen index is cast straight into
// at_end, and the same index picks from words and texts below. Reordering one list without the
// other two would make the button, the summary and the description disagree.
const char* const video_timing_end_names[] = {"Stop", "Loop", "Ping-pong", "Hold"};
const char* const video_timing_curve_names[] = {"Linear", "Ease"};

// Keeps every lookup inside the four-entry tables: a stored 7 becomes 3 (Hold) and a negative
// value becomes 0 (Stop).
int video_timing_end_of(int at_end) { return std::clamp(at_end, 0, 3); }

// Compares the raw value rather than the clamped one, so a value above 3 is not taken for a loop;
// the hold tests use >= at_end_hold to catch it instead.
bool video_timing_loops(const Video& v) { return v.at_end == at_end_loop || v.at_end == at_end_ping_pong; }

}  // namespace

const char* video_end_word(int at_end) {
    static const char* const words[] = {"stops", "loops", "ping-pongs", "holds"};
    return words[video_timing_end_of(at_end)];
}

const char* video_end_description(int at_end) {
    static const char* const texts[] = {
        "The picture goes when the clip ends (after its fade out).",
        "Plays from the in point again, until the cue stops.",
        "Plays forwards to the out point, then backwards to the in point, until the cue stops.",
        "The last frame stays up, unfaded, until the cue stops.",
    };
    return texts[video_timing_end_of(at_end)];
}

// The order of the tests matters. A typed Plays for wins even over looping, so a looping movie
// with length 12 gives 12; the same movie with length 0 gives -1.
double video_own_length(const Video& video) {
    if (video.length > 0) return video.length;
    if (video.at_end != at_end_stop || video_has_vamps(video)) return -1;
    const double length = cue_length(video);
    return length > 0 ? length : -1;
}

// The first two tests drop the cases where no typed cue length can cut the hold: another end rule,
// vamps, a cue that follows its files or runs until stopped, or a movie whose play length is not
// known.
bool hold_cut_by_typed_length(const Cue& cue, const Video& video) {
    if (video.at_end < at_end_hold || video.end.kind != end_with_cue || video_has_vamps(video)) return false;
    if (cue.length_follows_files || cue.until_stopped || !(play_length(video) > 0)) return false;
    // With start 2 and a clock length of 5 the movie ends at 7: a cue of 7 gives true, a cue of 8
    // gives false. The 0.001 makes a cue of 7.0005 count as ending with the movie.
    return !(cue_length(cue) > video.start + cue_length(video) + 0.001);
}

void VideoSection::draw_timing(const Cue& cue, const Video& video, float width) {
    const float s = ui::ui_scale();
    const float half = (width - 10 * s) / 2;
    const std::string cue_id = cue.id, id = video.id;
    // Every edit made here goes through the controller by cue and video id, with a label. The
    // change is applied to the Video the controller passes in, never to the const one being drawn.
    // The ids are captured as copies.
    auto edit = [this, cue_id, id](const std::string& label, std::function<void(Video&)> change) {
        controller_.edit_video(cue_id, id, label, std::move(change));
    };
    const Show& show = controller_.history.show();
    const CueList& list = show.main_list();
    const bool still = is_still(video);
    std::string summary =
        "starts " + time_text(video.start) + " \u00B7 until " + layer_end_when_text(list, list.index_of(cue_id), video.end);
    if (!still) summary += std::string(" \u00B7 ") + video_end_word(video.at_end);
    // Returning here skips end_section, which is reached only when begin_section returned true.
    if (!ui::begin_section("timing", "Timing and fades", summary, &fold_open(folds, "timing", true))) return;

    LayerEndView view;
    view.is_video = true;
    view.length = video_own_length(video);
    // Any curve other than ease is shown as Linear.
    view.curve = video.fade_in_curve == curve_ease ? 1 : 0;
    view.curve_names = video_timing_curve_names;
    view.curve_count = 2;
    view.out_curve = -1;
    view.kind_word = "video";
    LayerInEdit in;
    // Captures the local edit by reference, so this callback is valid only while draw_timing is
    // running.
    in.on_curve = [&](int k) {
        edit("Video fade curve", [k](Video& x) {
            x.fade_in_curve = k == 1 ? curve_ease : curve_linear;
            // One choice sets both curves, so picking a curve also overwrites a fade-out curve
            // that differed.
            x.fade_out_curve = x.fade_in_curve;
        });
    };
    // The last two callbacks write the same at_end field as the At the end buttons below, so
    // either route changes what those buttons show.
    draw_layer_timing<Video>(controller_, cue, video, view, in, "Video", width, times, edit,
                             [&] { edit("Video loops", [](Video& x) { x.at_end = at_end_loop; }); },
                             [&] { edit("Video holds last frame", [](Video& x) { x.at_end = at_end_hold; }); });

    // Shared by all the time fields below; each edit copies it into its lambda at once, before
    // another field can write to it.
    double value = 0;
    if (still) {
        ui::section_caption("Shows");
        ui::text_wrapped_colored(ui::pal::muted,
                                 video.length > 0
                                     ? "A still image: it shows for its Plays for time, then fades out over its fade out."
                                     : "A still image: it stays up until its cue ends.");
        ui::section_caption("Plays for");
        // Clearing stores 0, which the length tests here and in video_own_length read as no typed
        // time.
        if (ui::time_field((id + "/length").c_str(), video.length, "Until its cue ends", half, times, &value))
            edit("Still plays for", [value](Video& x) { x.length = value > 0 ? value : 0; });
        ui::place_last_item("video/length");
        if (ImGui::IsItemHovered())
            ui::tooltip("Seconds from its start; it fades out over its fade out to end there. Clear it to stay up "
                        "until its cue ends.");
        // The still is open-ended and the cue takes its length from its files, so nothing gives
        // the cue an end. A typed cue length removes this note.
        if (!(video.length > 0) && video.end.kind == end_with_cue && cue.length_follows_files && !cue.until_stopped) {
            ui::text_wrapped_colored(ui::pal::muted, "So its cue runs until stopped; the next GO fades it out.");
            if (cue.follow == follow_auto_follow)
                ui::text_wrapped_colored(ui::pal::accent, "So the cue never auto-follows. Give the still a Plays for "
                                                          "time, or type a cue length.");
        }
    } else {
        side_by_side(
            [&] {
                ui::section_caption("In point");
                if (ui::time_field((id + "/in").c_str(), video.in, "0:00", half, times, &value))
                    edit("Video in point", [value](Video& x) { x.in = value; });
                ui::place_last_item("video/in");
            },
            [&] {
                ui::section_caption("Out point");
                if (ui::time_field((id + "/out").c_str(), video.out, "End", half, times, &value))
                    edit("Video out point", [value](Video& x) { x.out = value; });
                ui::place_last_item("video/out");
            });
        // An out point of 0 means the end of the file, so it is exempt. In 5 with out 3 or out 5
        // warns; in 5 with out 0 does not.
        if (video.out > 0 && !(video.out > video.in)) {
            // The player finds no frame to show there and reports that it can't play.
            ui::text_wrapped_colored(ui::pal::accent, "The out point is not after the in point, so nothing of it plays: "
                                                      "no frame is shown, and it reads Can't play while its cue runs.");
            ui::place_last_item("video/out_warning");
        }

        ui::section_caption("At the end");
        int chosen = video_timing_end_of(video.at_end);
        // Compared with the clamped value, so pressing Hold on a stored 7 makes no edit.
        if (ui::segmented("end", video_timing_end_names, 4, &chosen) && chosen != video_timing_end_of(video.at_end))
            edit("Video at the end", [chosen](Video& x) { x.at_end = static_cast<std::uint8_t>(chosen); });
        ui::place_last_item("video/at_end");
        ui::text_wrapped_colored(ui::pal::muted, video_end_description(video.at_end));

        ui::section_caption("Plays for");
        // A looping or holding movie has no fixed length to offer as the placeholder; for the
        // others it shows the length on the cue's clock.
        const std::string fallback = video_timing_loops(video) || video.at_end >= at_end_hold
                                         ? std::string("Until its end")
                                         : "Its own (" + time_text(cue_length(video)) + ")";
        if (ui::time_field((id + "/length").c_str(), video.length, fallback, half, times, &value))
            edit("Video plays for", [value](Video& x) { x.length = value > 0 ? value : 0; });
        ui::place_last_item("video/length");
        if (ImGui::IsItemHovered())
            ui::tooltip("Seconds from its start; it fades out over its fade out to end there. Clear it for its own "
                        "length.");

        if (video.at_end >= at_end_hold) {
            if (video.end.kind == end_at_cue) {
                ui::text_wrapped_colored(ui::pal::muted, "Its last frame is held until its end cue.");
            } else if (video.end.kind == end_until_stopped) {
                ui::text_wrapped_colored(ui::pal::muted, "Its last frame is held until stopped.");
            } else if (video.end.kind == end_with_cue && !video_has_vamps(video)) {
                // True only for a cue with a typed length, so it never overlaps the next branch. A
                // typed length that outlasts the movie gets neither note, since the hold is then
                // seen and still ends.
                if (hold_cut_by_typed_length(cue, video)) {
                    ui::text_wrapped_colored(ui::pal::accent,
                                             "The cue's typed length ends at or before this video's end, so nothing "
                                             "is held. Lengthen the cue, or let its length follow its files.");
                } else if (cue.length_follows_files && !cue.until_stopped) {
                    ui::text_wrapped_colored(ui::pal::muted, "Holding keeps its cue running until stopped.");
                    if (cue.follow == follow_auto_follow)
                        ui::text_wrapped_colored(ui::pal::accent, "So the cue never auto-follows. Track it to a later "
                                                                  "cue, or type a cue length, to move on.");
                }
            }
        }
        // The last test leaves the note out when the cue has a vamp that waits for a devamp and
        // follows its files; with a typed cue length the note still appears.
        if (video_timing_loops(video) && video.end.kind == end_with_cue && !cue.until_stopped &&
            !(has_vamp_until_devamp(cue) && cue.length_follows_files))
            ui::text_wrapped_colored(ui::pal::muted, "It repeats until the cue's length ends. Let it play on into the "
                                                     "next cue, or set the cue to run until stopped.");
    }

    // Drawn for stills and movies alike, through the same edit helper.
    draw_fade_out_all<Video>(controller_, cue, video, "Video fade out time", "video/fade_all", half, times, edit);
    ui::end_section();
}

}  // namespace vh
