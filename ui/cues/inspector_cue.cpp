// The one-cue view's own settings: GO type, colour, Timing, Number and name, Notes.
#include "app/cue_texts.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/cue_edits.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/inspector_panel.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {


// The longest crossfade a cue stores.
constexpr double longest_cue_crossfade = 600.0;

// Inside a section card the fields stop this far from its right edge.
float card_margin() { return ui::scaled(16); }

// With a fixed left column only the right field reaches the card's edge, so it gives up the whole
// margin. With left_width 0 both fields give up half of it, so a margin of 16 costs each one 8.
// The floor of 1 keeps the widths positive in a very narrow panel.
ui::RowWidths card_row(float left_width) {
    ui::RowWidths row = ui::split_row(left_width);
    if (left_width > 0) {
        row.right = std::max(1.0f, row.right - card_margin());
    } else {
        row.left = std::max(1.0f, row.left - card_margin() / 2);
        row.right = std::max(1.0f, row.right - card_margin() / 2);
    }
    return row;
}

}  // namespace

// Draws the GO type and the colour, then hands over to draw_timing. The cue has to be in the main
// list, because its index there finds the cue before it, whose number the labels and hints quote.
void InspectorPanel::draw_cue_settings(const Cue& cue) {
    const CueList& list = controller_.history.show().main_list();
    const int index = controller_.list_facts.facts().index_of(cue.id);
    ui::section_caption("GO type");
    if (index == 0) {
        ui::hint("GO (the first cue is always GO).");
    } else {
        const Cue& previous = list.cues[static_cast<std::size_t>(index - 1)];
        const std::string p = previous.number.empty() ? std::string("\u2014") : previous.number;
        // These strings are named locals because labels holds only pointers into them, which have
        // to stay valid through the segmented call.
        const std::string with = "Go With " + p, after = "Go After " + p;
        const char* labels[] = {"GO", with.c_str(), after.c_str()};
        // The position in labels is the value stored in cue.starts, so the labels must keep this
        // order. A stored value above 2 is shown as the third choice.
        int starts = std::min<int>(cue.starts, 2);
        if (ui::segmented("gotype", labels, 3, &starts) && starts != cue.starts) {
            const auto value = static_cast<std::uint8_t>(starts);
            controller_.edit_cue(cue.id, "GO type", [value](Cue& c) { c.starts = value; });
        }
        if (cue.starts == follow_auto_continue)
            ui::hint("Starts with cue " + p + ", after its own pre-wait (auto-continue on " + p + ").");
        else if (cue.starts == follow_auto_follow)
            ui::hint("Starts when cue " + p + " ends (auto-follow on " + p + ").");
        else
            ui::hint("Starts when GO is pressed.");
    }

    ui::section_caption("Colour");
    int colour = cue.colour;
    // The picker writes into a copy, since the cue itself is changed only through edit_cue.
    if (colour_picker(cue.colour, false, &colour)) {
        const auto value = static_cast<std::uint8_t>(colour);
        controller_.edit_cue(cue.id, "Cue colour", [value](Cue& c) { c.colour = value; });
    }
    draw_timing(cue);
}

// The lengths and crossfades are worked out before the section begins, because begin_section takes
// them as its summary. When it returns false the method leaves at once, without drawing a field
// and without end_section.
void InspectorPanel::draw_timing(const Cue& cue) {
    const Show& show = controller_.history.show();
    const CueList& list = show.main_list();
    const int index = controller_.list_facts.facts().index_of(cue.id);
    const int count = static_cast<int>(list.cues.size());
    const double length = cue.length_follows_files ? content_length(cue) : cue.duration;
    const double xin = crossfade_in(list, index, show.crossfade);
    const bool last = index + 1 >= count;
    // The last cue has no next one, so its own crossfade in stands in. The Crossfade out field
    // below names the same fallback in its label.
    const double next_in = crossfade_in(list, last ? index : index + 1, show.crossfade);
    // A negative crossfade_out means that none is set. If the next cue's in is 2 seconds, xout is
    // then 2; a stored 0 counts as set and stays 0.
    const double xout = cue.crossfade_out >= 0 ? cue.crossfade_out : next_in;
    // A cue that its files hold up until GO is said as the list's LENGTH says it, not by the
    // length of its files (none for a still).
    const std::string held = held_length_text(cue);
    std::string length_said = length > 0 ? time_text(length) : std::string("instant");
    if (!held.empty()) {
        length_said = held;
        // The text lands in the middle of the summary, so its capital goes. Index 0 exists because
        // held is not empty, and the cast is needed because tolower is undefined for negative char
        // values.
        length_said[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(length_said[0])));
    }
    const std::string summary = time_text(cue.prewait) + " \u00B7 " + length_said + " \u00B7 in " + time_text(xin) +
                                " \u00B7 out " + time_text(xout);
    if (!ui::begin_section(("timing/" + cue.id).c_str(), "Timing", summary, &timing_open)) return;

    const ui::RowWidths row = card_row(0);
    ImGui::BeginGroup();
    labelled_time_field("prewait", "Pre-wait", prewait_, sizeof prewait_, cue.prewait, cue.prewait <= 0, false,
                        row.left, cue);
    ImGui::EndGroup();
    ui::same_line_top(row.gap);
    ImGui::BeginGroup();
    // The field counts as default while the length follows the files. Held replaces only the text
    // shown; length is still passed, as the value that a typed time is compared with.
    labelled_time_field("length", cue.length_follows_files ? "Length (from files)" : "Length", length_,
                        sizeof length_, length, cue.length_follows_files, true, row.right, cue, held);
    ImGui::EndGroup();

    const bool has_files = !cue.sounds.empty() || !cue.videos.empty();
    if (cue.length_follows_files && !has_files) {
        ui::hint("Instant until it has files; then as long as its longest file, unless you type a length.");
    } else if (!cue.length_follows_files && has_files) {
        // A typed length says nothing about the files, so their own running time is shown beside
        // it, with a button to go back to them.
        ImGui::AlignTextToFramePadding();
        ui::text_coloured(ui::pal::muted, "Typed length. The files run " + time_text(content_length(cue)) + ".");
        ImGui::SameLine();
        if (ImGui::SmallButton("Follow files")) controller_.fit_length_to_sounds(cue.id);
        place("follow_files");
    }

    bool until = cue.until_stopped;
    if (ImGui::Checkbox("Runs until stopped", &until))
        controller_.edit_cue(cue.id, "Runs until stopped", [until](Cue& c) { c.until_stopped = until; });
    if (ImGui::IsItemHovered())
        ui::tooltip("For loops and holds: the cue keeps running past its length until Stop, Back or Panic.");

    const bool by_video = held_by_video(cue), by_loop = held_by_loop(cue), by_tavik = held_by_tavik_item(cue);
    // Here follow concerns the cue after this one, while starts, used for the GO type, concerns
    // this one. A file that holds the cue up blocks Auto-follow just as the checkbox does.
    if ((cue.until_stopped || by_video || by_loop || by_tavik) && cue.follow == follow_auto_follow)
        ui::warning("A cue that runs until stopped never ends by itself, so Auto-follow never starts the next cue.");
    // With the checkbox on, none of these hints is drawn. Otherwise at most one hold hint shows: a
    // loop comes first, and a cue with both a Tavik item and a holding video gets the video's
    // text.
    if (!cue.until_stopped) {
        if (by_loop)
            ui::hint("Runs until the next GO: a file loops and ends with its cue, so it keeps looping until the next GO "
                     "or Stop (a typed length, or the file's own Plays for, still cuts it).");
        else if (by_tavik && !by_video)
            ui::hint("Runs until the next GO: a Tavik item ends with its cue, so its levels hold until the next GO or "
                     "Stop, as a desk's cue does (a typed length still cuts it; with Go After it ends when its fades "
                     "are done).");
        else if (by_video)
            ui::hint("Runs until the next GO: a still image, or a video holding its last frame, ends with its cue, so "
                     "the cue keeps running until the next GO or Stop (a typed length still cuts it).");
        // Vamps are tested apart from the holds above, so both texts can appear. Only a length
        // that follows the files waits for the devamp; a typed one cuts the vamp, hence a warning
        // instead of a hint.
        if (has_vamp_until_devamp(cue)) {
            if (cue.length_follows_files)
                ui::hint("Runs until devamped: a sound or video vamps, so the cue keeps running until it is devamped "
                         "and its files play out. Then it follows as usual.");
            else
                ui::warning("The typed length ends this cue whether or not it has been devamped. Follow files to run "
                            "until devamped.");
        }
    }

    const float full = std::max(1.0f, ImGui::GetContentRegionAvail().x - card_margin());
    ui::section_caption("Fade out all");
    // One variable serves the three fields below in turn. Each edit copies it right after its own
    // field reports a change, before the next field can write to it.
    double value = 0;
    // A negative value is stored as -1, which leaves the time to the show. Unlike the crossfades
    // below, this time has no upper limit here.
    if (ui::time_field_or_default("cue_fade", cue.fade_out_all, "Show (" + time_text(show.fade_out_all) + ")", full,
                                  times_, &value))
        controller_.edit_cue(cue.id, "Cue fade out time", [value](Cue& c) { c.fade_out_all = value < 0 ? -1 : value; });
    place("cue_fade");

    ui::section_caption("Crossfade in   \u00B7   out");
    const float half = std::max(1.0f, (full - ui::scaled(8)) / 2.0f);
    if (ui::time_field_or_default("cue_xin", cue.crossfade_in,
                                  "Show (" + time_text(std::max(0.0, show.crossfade)) + ")", half, times_, &value)) {
        // The sign is tested before the cap, so "use the default" survives as -1. A typed 15:00 is
        // 900 seconds and is stored as 600.
        const double stored = value < 0 ? -1 : std::min(value, longest_cue_crossfade);
        controller_.edit_cue(cue.id, "Crossfade in", [stored](Cue& c) { c.crossfade_in = stored; });
    }
    place("cue_xin");
    ImGui::SameLine(0, ui::scaled(8));
    const std::string out_default =
        last ? "Its in (" + time_text(xin) + ")" : "Next cue's in (" + time_text(next_in) + ")";
    if (ui::time_field_or_default("cue_xout", cue.crossfade_out, out_default, half, times_, &value)) {
        const double stored = value < 0 ? -1 : std::min(value, longest_cue_crossfade);
        controller_.edit_cue(cue.id, "Crossfade out", [stored](Cue& c) { c.crossfade_out = stored; });
    }
    place("cue_xout");
    ui::hint("In: its layers fade in as it starts. Out: what ends with it fades out as it ends, and tracked layers "
             "ending as the next cue starts fade out over it.");
    ui::value_legend();
    ui::end_section();
}

// The id serves as the ImGui id, the placed name and the key compared with editing_ and bad_time_,
// so it must differ between fields. The buffer is filled from the cue until typing starts, then
// left alone; the text is parsed and stored only when the field is left after a change.
void InspectorPanel::labelled_time_field(const char* id, const char* label, char* buffer, std::size_t size,
                                         double value, bool is_default, bool is_length, float width, const Cue& cue,
                                         const std::string& held) {
    ui::section_caption(label);
    const std::string shown =
        !held.empty() ? held : value > 0 ? time_text(value) : std::string(is_length ? "Instant" : "None");
    // Read once, before the field is drawn. start_editing can run further down in the same frame,
    // and the colour's push and pop must still agree.
    const bool editing = editing_ == id;
    // Refilling on each idle frame lets a change made elsewhere show up; doing it during typing
    // would wipe the user's text.
    if (!editing) ui::fill_buffer(buffer, size, shown);
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(width);
    if (is_default && !editing) ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::pal::teal));
    ImGui::InputText("##t", buffer, size, ImGuiInputTextFlags_AutoSelectAll);
    if (is_default && !editing) ImGui::PopStyleColor();
    ImGui::PopID();
    if (is_default && !editing) ui::dash_last_item();
    place(id);
    // This and the next query ask about the last ImGui item, so no other item may be drawn between
    // the InputText and them.
    const bool active = ImGui::IsItemActive();
    // Esc takes the typing back, also where the time shown was rounded.
    const bool left_after_change = ImGui::IsItemDeactivatedAfterEdit() && !ui::left_with_escape();
    if (active) start_editing(id);
    if (left_after_change) {
        // Lower case lets the field's own words, Instant and None, be read back as 0. For blanks
        // only, the first erase empties the string; find_last_not_of then gives npos, and npos + 1
        // is 0, so the second erase is harmless.
        std::string typed = to_lower(buffer);
        typed.erase(0, typed.find_first_not_of(" \t"));
        typed.erase(typed.find_last_not_of(" \t") + 1);
        const std::optional<double> seconds =
            typed.empty() || typed == "instant" || typed == "none" ? std::optional<double>(0.0) : parse_time_text(typed);
        // Text that cannot be read stores nothing and only marks this field for the warning at the
        // end.
        if (!seconds) {
            bad_time_ = id;
        } else {
            // Just this field's mark is cleared, so a good length does not hide a warning under
            // Pre-wait.
            if (bad_time_ == id) bad_time_.clear();
            const double v = *seconds;
            // A length typed over one that follows the files is the cue's own from now on.
            const bool differs = std::fabs(v - std::max(0.0, value)) > 1e-9 || (is_length && cue.length_follows_files);
            if (differs && is_length)
                controller_.edit_cue(cue.id, cue.length_follows_files ? "Length (from files)" : "Length", [v](Cue& c) {
                    // The length and its flag change in one edit. The time alone would not show,
                    // since a cue that follows its files takes its length from content_length.
                    c.duration = v;
                    c.length_follows_files = false;
                });
            else if (differs)
                controller_.edit_cue(cue.id, "Pre-wait", [v](Cue& c) { c.prewait = v; });
        }
    }
    // The visit ends after its last edit, so that edit is of its step; left for a save, which
    // gives the field the keyboard back, the visit goes on.
    if (!active && editing_ == id && !ui::field_comes_back()) end_visit();
    // The mark outlasts the visit's parse, so the warning is still drawn on frames when nothing is
    // typed.
    if (bad_time_ == id) ui::warning("Type a time like 45, 1:30 or 0:12.5.");
}

// Number and name are stored as they are typed, but a number only when cue_number_entry accepts
// it. A rejected one stays in the buffer and draws the warning below, while the cue keeps its old
// number.
void InspectorPanel::draw_cue_naming(const Cue& cue) {
    const CueList& list = controller_.history.show().main_list();
    std::string summary = (cue.number.empty() ? std::string("no number") : cue.number) + " \u00B7 " +
                          (cue.name.empty() ? std::string("untitled") : cue.name);
    if (!cue.group.empty()) summary += " \u00B7 in a group";
    if (!ui::begin_section(("naming/" + cue.id).c_str(), "Number and name", summary, &naming_open)) return;

    const ui::RowWidths row = card_row(ui::scaled(90));
    ImGui::BeginGroup();
    ui::section_caption("Number");
    if (short_text_field("number", number_, sizeof number_, cue.number, row.left)) {
        if (const std::optional<std::string> number = cue_number_entry(number_))
            controller_.edit_cue(cue.id, "Cue number", [n = *number](Cue& c) { c.number = n; }, "number:" + cue.id);
    }
    ImGui::EndGroup();
    ui::same_line_top(row.gap);
    ImGui::BeginGroup();
    ui::section_caption("Name");
    if (short_text_field("name", name_, sizeof name_, cue.name, row.right))
        controller_.edit_cue(cue.id, "Cue name", [n = std::string(name_)](Cue& c) { c.name = n; }, "name:" + cue.id);
    ImGui::EndGroup();

    // The help lines read the field while it is typed in, else the stored number.
    const std::string typed = editing_ == "number" ? std::string(number_) : cue.number;
    // No entry means unreadable text, and an empty entry means a blank number. Blank is allowed
    // and skips the duplicate test, so several cues can go without a number.
    const std::optional<std::string> entry = cue_number_entry(typed);
    if (!entry)
        ui::warning("Cue numbers look like 4, 2.5 or 10.125 (or leave it blank).");
    else if (!entry->empty() && controller_.list_facts.facts().duplicates.count(*entry))
        ui::warning("Another cue has this number. Both still work from GO; a console can only call one of them.");

    // A group id that matches no group in the list draws nothing here, though the summary still
    // says "in a group".
    if (!cue.group.empty()) {
        const CueGroup* group = nullptr;
        for (const CueGroup& g : list.groups)
            if (g.id == cue.group) group = &g;
        if (group) {
            // A copy, because g.id is read again after the rename and ungroup calls, which can
            // change the list's groups.
            const CueGroup g = *group;
            ui::section_caption("Group");
            const float ungroup_w = ImGui::CalcTextSize("Ungroup").x + ui::scaled(28);
            // The name takes what the button, the gap and the margin leave. With 400 available, a
            // button of 78, a gap of 8 and a margin of 16, that is 298.
            const float field_w =
                std::max(ui::scaled(40), ImGui::GetContentRegionAvail().x - ungroup_w - ui::scaled(8) - card_margin());
            if (text_field(("group/" + g.id).c_str(), group_name_, sizeof group_name_, g.name, false, 0, field_w))
                controller_.rename_group(g.id, group_name_);
            ImGui::SameLine(0, ui::scaled(8));
            if (ui::button("Ungroup", ui::button_plain, ungroup_w)) controller_.ungroup_selected();
            place("ungroup");
            const auto [first, last] = controller_.list_facts.facts().group_range(g.id);
            ui::hint("Cues " + cue_label(list, first).substr(0) + " to " + cue_label(list, last) +
                     ". A layer set to end \"for the group\" plays through every GO inside it and fades out on the GO "
                     "that leaves it.");
        }
    }
    ui::end_section();
}

void InspectorPanel::draw_cue_notes(const Cue& cue) {
    if (!ui::begin_section(("notes/" + cue.id).c_str(), "Notes", notes_summary(cue.notes), &notes_open)) return;
    ui::section_caption("Notes");
    // The edit takes its own string, since notes_ is a buffer shared with whichever cue is shown
    // next.
    if (text_field("notes", notes_, sizeof notes_, cue.notes, true, ui::scaled(70),
                   std::max(1.0f, ImGui::GetContentRegionAvail().x - card_margin())))
        controller_.edit_cue(cue.id, "Cue notes", [n = std::string(notes_)](Cue& c) { c.notes = n; }, "notes:" + cue.id);
    ui::end_section();
}

}  // namespace vh
