/*
 * Turns cues, their list and the playback status into the strings, flags and positions that a row
 * of the cue list shows. CueListColumns::make fixes the column positions for one width, and
 * cell_span, column_at and next_column read them back, so drawing, mouse hits and Tab agree on
 * which columns exist. The cell functions and cue_length_text word the value cells, and
 * parse_time_or_default reads a typed text back. cue_status_line builds one text in steps that
 * overwrite it, append to it or go in front of it, so the order of the steps decides what wins.
 * Nothing is kept between calls.
 */
#include "ui/cues/cue_list_cells.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "engine/cue_sequencer.h"
#include "engine/engine_status.h"
#include "machine/cue_costing.h"
#include "show/cue_wording.h"
#include "show/key_edits.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/kit/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vh {

namespace {

// These two match entries 1 and 2 of list_gotype_rgb in the panel, so the status words have the
// colour of the card's strip and chip; change them together.
constexpr unsigned status_with_colour = ui::rgba(0x6FC8FF);
constexpr unsigned status_after_colour = ui::rgba(0xF078C8);

// The format may hold one or two %s and no other conversion, as two strings are passed whatever it
// says. Text past 255 bytes is cut, since snprintf keeps to the buffer.
std::string status_sized(const char* format, const std::string& a, const std::string& b = {}) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str());
    return buffer;
}

// The format must hold one %d; a result longer than 63 bytes is cut.
std::string status_counted(const char* format, int n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

// An empty piece leaves the text as it is, so no separator is left hanging and callers can pass a
// part without testing it.
void status_append(std::string& text, const std::string& piece) {
    if (piece.empty()) return;
    text = text.empty() ? piece : text + " · " + piece;
}

// True when the run's end time does not say when the cue ends, so no countdown may be shown. The
// run's own flag counts beside the cue's, so the answer holds when the two differ. A vamp is not
// covered here: callers ask held_by_vamp as well.
bool status_open_ended(const Cue& cue, const RunningCue& run) {
    return run.until_stopped || cue.until_stopped || held_by_video(cue) || held_by_loop(cue) ||
           held_by_tavik_item(cue);
}

// Null when no cue has the id. The pointer goes into list.cues, so it is good only until the list
// changes.
const Cue* status_cue_by_id(const CueList& list, const std::string& id) {
    const int i = list.index_of(id);
    return i < 0 ? nullptr : &list.cues[static_cast<std::size_t>(i)];
}

// "this cue", "a deleted cue" or "cue 4", each label once, in order.
template <class Action>
std::string status_target_labels(const CueList& list, const std::vector<Action>& actions) {
    // Compared by label and not by cue, so two deleted targets, or two cues both numbered 4, are
    // named once. Actions aimed at cue 4, at their own cue and at cue 4 again give "cue 4, this
    // cue".
    std::vector<std::string> seen;
    for (const Action& a : actions) {
        std::string label;
        // An action with an empty cue id aims at the cue that holds it.
        if (a.cue.empty())
            label = "this cue";
        else if (const Cue* target = status_cue_by_id(list, a.cue))
            label = "cue " + cue_list_label(*target);
        else
            label = "a deleted cue";
        if (std::find(seen.begin(), seen.end(), label) == seen.end()) seen.push_back(label);
    }
    std::string out;
    for (const std::string& s : seen) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Columns

CueListColumns CueListColumns::make(float width, float scale) {
    // The left columns have fixed places and the right ones are laid inward from the right edge,
    // so the name takes whatever is between. At scale 1 and width 800: end 756, crossfade_start
    // 644, length_start 568, prewait_start 506, bin_start 762.
    CueListColumns c;
    c.scale = scale;
    c.strip_end = 14 * scale;
    c.number_start = 18 * scale;
    c.gotype_start = 64 * scale;
    c.name_start = 148 * scale;
    c.crossfade_width = 76 * scale;
    c.wide = width > 720 * scale;
    c.prewait_shown = width > 540 * scale;
    c.end = width - 44 * scale;
    // A column not shown collapses onto the one to its right, so the sums further left need no
    // case of their own. At width 600 there are no crossfades: crossfade_start equals end, 556,
    // length_start is 480 and prewait_start 418.
    c.crossfade_start = c.wide ? c.end - 112 * scale : c.end;
    c.length_start = c.crossfade_start - 76 * scale;
    c.prewait_start = c.prewait_shown ? c.length_start - 62 * scale : c.length_start;
    c.bin_start = width - 38 * scale;
    return c;
}

std::pair<float, float> CueListColumns::cell_span(int column) const {
    // The two crossfade cells share one block, and the second starts 0.85 of crossfade_width into
    // it. At scale 1 and width 800 that is 644 + 64.6 = 708.6, so the first box runs from 644 to
    // 702.6 and the second from 708.6 to 756. column_at must use the same split, or a click would
    // open the other cell.
    const float split = crossfade_start + 0.85f * crossfade_width;
    switch (column) {
    case 0: return {number_start - 4 * scale, gotype_start - 6 * scale};
    case 2: return {prewait_start, length_start - 6 * scale};
    case 3: return {length_start, (wide ? crossfade_start : end) - 6 * scale};
    case 4: return {crossfade_start, split - 6 * scale};
    case 5: return {split, end};
    default: return {0, 0};
    }
}

// The stretch of the GO type chip and the room right of the last column give -1, which a
// double-click on the row takes as "stand by". Hit areas are a little wider than the boxes of
// cell_span: the gap of 6 after a pre-wait or length box still counts as that column.
int CueListColumns::column_at(float x) const {
    const float split = crossfade_start + 0.85f * crossfade_width;
    if (number_start <= x && x < gotype_start - 4 * scale) return 0;
    if (name_start <= x && x < (prewait_shown ? prewait_start : length_start) - 8 * scale) return 1;
    if (prewait_shown && prewait_start <= x && x < length_start) return 2;
    if (length_start <= x && x < (wide ? crossfade_start : end)) return 3;
    if (wide && crossfade_start <= x && x < split) return 4;
    if (wide && split <= x && x < end) return 5;
    return -1;
}

int CueListColumns::next_column(int column, int step) const {
    const int by = step < 0 ? 5 : 1;  // one back, round the six columns
    int next = column;
    // Columns 0, 1 and 3 are not skipped on any width, so a stop is found within six tries. From 3
    // on a row without crossfades, a step forward passes 4 and 5 and lands on 0.
    for (int tries = 0; tries < 6; ++tries) {
        next = (next + by) % 6;
        if (next == 2 && !prewait_shown) continue;
        if ((next == 4 || next == 5) && !wide) continue;
        return next;
    }
    return column;
}

// ----------------------------------------------------------------------------------------------
// Cell texts

CueCellText prewait_cell(const Cue& cue) {
    CueCellText c;
    // A negative pre-wait reads as none: it is shown as zero and marked as a default.
    c.text = time_text(std::max(cue.prewait, 0.0));
    c.is_default = cue.prewait <= 0;
    if (c.is_default) c.tooltip = "No pre-wait. Double-click to type one.";
    c.hint = "0:00";
    return c;
}

CueCellText crossfade_in_cell(const CueList& list, int index, double show_crossfade) {
    CueCellText c;
    if (index < 0 || index >= static_cast<int>(list.cues.size())) return c;
    const Cue& cue = list.cues[static_cast<std::size_t>(index)];
    // Below zero means the cue has no crossfade of its own, so a typed 0 is a real value. With a
    // show crossfade of 2 s, -1 shows 2 s as a default and 0 shows zero as typed. An index outside
    // the list has already returned an empty cell.
    c.text = time_text(cue.crossfade_in >= 0 ? cue.crossfade_in : std::max(show_crossfade, 0.0));
    c.is_default = cue.crossfade_in < 0;
    if (c.is_default) {
        c.tooltip = "The show's crossfade (Show settings). Double-click to type this cue's own.";
        c.hint = c.text + " (show)";
    }
    return c;
}

CueCellText crossfade_out_cell(const CueList& list, int index, double show_crossfade) {
    CueCellText c;
    const int n = static_cast<int>(list.cues.size());
    if (index < 0 || index >= n) return c;
    const Cue& cue = list.cues[static_cast<std::size_t>(index)];
    const bool last = index == n - 1;
    double value = cue.crossfade_out;
    // Without its own value the crossfade out comes from the next cue's crossfade in, and from the
    // show's when that one has none either. So editing one cue's crossfade in also changes what
    // the row above it shows.
    if (value < 0) {
        // The last cue has no next one, so its own crossfade in takes that place.
        const Cue& next = last ? cue : list.cues[static_cast<std::size_t>(index + 1)];
        value = next.crossfade_in >= 0 ? next.crossfade_in : std::max(show_crossfade, 0.0);
    }
    c.text = time_text(value);
    c.is_default = cue.crossfade_out < 0;
    if (c.is_default) {
        c.tooltip = last ? "Its own crossfade in (the last cue). Double-click to type its own out."
                         : "The next cue's crossfade in. Double-click to type this cue's own out.";
        c.hint = c.text + (last ? " (its in)" : " (next's)");
    }
    return c;
}

std::string held_length_text(const Cue& cue) {
    // The loop is asked first, so a cue held by both a loop and a video reads "Loops until GO".
    if (held_by_loop(cue)) return "Loops until GO";
    if (held_by_video(cue) || held_by_tavik_item(cue)) return "Until GO";
    return {};
}

std::string cue_length_text(const Cue& cue, bool* follows) {
    // The cases are tried in order of strength: until stopped, held until GO, vamping, then a
    // plain length. The first two leave the flag false even when the length follows the files, so
    // the panel does not draw them as a default.
    bool f = false;
    std::string text;
    if (cue.until_stopped) {
        text = "Until stopped";
    } else if (std::string held = held_length_text(cue); !held.empty()) {
        text = std::move(held);
    } else if (has_vamp_until_devamp(cue) && cue.length_follows_files) {
        text = "vamps ›";
        f = true;
    } else {
        f = cue.length_follows_files;
        const double v = f ? content_length(cue) : cue.duration;
        // A length of zero or less has no time worth showing: "files" when the files give none,
        // "Instant" when it was typed.
        if (v <= 0)
            text = f ? "files" : "Instant";
        else
            text = f ? "files " + time_text(v) : time_text(v);
    }
    if (follows) *follows = f;
    return text;
}

std::optional<double> parse_time_or_default(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // These are the words the cells and hints show, so typing one back restores the default. They
    // must match exactly, in lower case and without leading spaces. The -1 is a signal and not a
    // time: commit_edit takes a value below zero as "back to the default".
    if (text.empty() || text == "none" || text == "files" || text == "show" || text == "next's" || text == "next")
        return -1.0;
    return parse_time_text(text);
}

// ----------------------------------------------------------------------------------------------
// Model words

bool held_by_vamp(const Cue& cue) {
    return has_vamp_until_devamp(cue) && cue.length_follows_files && !cue.until_stopped;
}

int count_playing_layers(const RunningCue& run) {
    int n = 0;
    for (const RunningLayer& layer : run.layers)
        if (layer.state == LayerState::Playing || layer.state == LayerState::FadingOut) ++n;
    return n;
}

std::string layer_shown_name(const Sound& sound) { return sound.name.empty() ? file_name_of(sound.file) : sound.name; }
std::string layer_shown_name(const Video& video) { return video.name.empty() ? file_name_of(video.file) : video.name; }

std::string cue_list_label(const Cue& cue) { return cue.number.empty() ? "—" : cue.number; }

std::string length_note(const Cue& cue) {
    // Only a typed length can disagree with the layers, so a length that follows the files, or a
    // cue that runs until stopped, has no note.
    if (cue.length_follows_files || cue.until_stopped || held_by_vamp(cue)) return {};
    if (cue.sounds.empty() && cue.videos.empty()) return {};
    const double c = content_length(cue);
    const double t = cue.duration;
    // The slack of 0.05 s keeps rounding from raising a note. A typed length of 10 s against a
    // sound that starts at 4 and plays for 8 compares 12 with 10.05, so the sound is cut short.
    if (c > t + 0.05) {
        std::string note = "layers run " + time_text(c);
        // Each match replaces the name before it, so with several layers cut the note names the
        // last one, and videos come after sounds.
        std::string cut;
        for (const Sound& s : cue.sounds)
            if (s.start + play_length(s) > t + 0.05) cut = file_name_of(s.file);
        for (const Video& v : cue.videos)
            if (v.start + cue_length(v) > t + 0.05) cut = file_name_of(v.file);
        if (!cut.empty()) note += ": cuts " + cut + " short";
        return note;
    }
    if (t > c + 0.05) {
        // A loop, a vamp or a video that does something other than stop at its end can fill the
        // time after the files, so one such layer is enough to drop the note.
        for (const Sound& s : cue.sounds)
            if (s.loop || !vamp_plays(s).empty()) return {};
        for (const Video& v : cue.videos)
            if (v.at_end != at_end_stop || !vamp_plays(v).empty()) return {};
        return "layers end at " + time_text(c);
    }
    return {};
}

// ----------------------------------------------------------------------------------------------
// Status line

std::pair<std::string, bool> row_details(const CueList& list, int i) {
    // Two flags are gathered and joined into one, because the whole status line takes a single
    // colour.
    bool ends_invalid = false, keys_invalid = false;
    std::string details = cue_row_details(list, i, &ends_invalid);
    const std::string keys = key_summary_text(list, i, &keys_invalid);
    if (!keys.empty()) details = details.empty() ? keys : details + " · " + keys;
    return {details, ends_invalid || keys_invalid};
}

// The list must be set and i must be a valid index; nothing here checks them. A null playback
// makes every cue count as not running. From the media step on, a warning changes the colour only
// of a cue that is not running, so a running row keeps its green, or its accent when paused.
CueStatusLine cue_status_line(const CueStatusInputs& in, int i) {
    CueStatusLine line;
    line.colour = ui::pal::muted;
    const CueList& list = *in.list;
    const Cue& cue = list.cues[static_cast<std::size_t>(i)];
    const RunningCue* run = in.playback ? find_running_cue(*in.playback, cue.id) : nullptr;
    std::string& text = line.text;

    // 1. What it does now.
    if (!run) {
        const Cue* before = i > 0 ? &list.cues[static_cast<std::size_t>(i - 1)] : nullptr;
        const RunningCue* p = before && in.playback ? find_running_cue(*in.playback, before->id) : nullptr;
        if (i == in.standing_by) {
            text = "NEXT · standing by · Space";
            line.colour = ui::pal::accent;
        } else if (cue.starts == follow_auto_follow && before && p) {
            const std::string label = cue_list_label(*before);
            // No countdown when the cue before has no fixed end, or is already stopping and so has
            // no time left to count.
            if (status_open_ended(*before, *p) || held_by_vamp(*before) || p->end_time <= 0 || p->stopping) {
                text = "Goes when " + label + " ends";
            } else {
                const double prewait = std::max(cue.prewait, 0.0);
                text = "Goes in " + time_text(std::max(p->end_time - p->elapsed, 0.0) + prewait) + " · when " +
                       label + " ends";
                // The pre-wait counts in both the time left and the bar. If the cue before is at 4
                // of 10 s and this cue has a pre-wait of 2 s, the text says 6 + 2 = 8 s and the
                // bar stands at 4 / 12, a third.
                const double whole = prewait + p->end_time;
                line.waiting = static_cast<float>(std::clamp(whole > 0 ? p->elapsed / whole : 1.0, 0.0, 1.0));
            }
            line.colour = status_after_colour;
        } else if (in.standing_by >= 0 && i < in.standing_by) {
            // With no cue standing by the index is -1, and no row is called done.
            text = "Done";
        } else if (before && (cue.starts == follow_auto_continue || cue.starts == follow_auto_follow)) {
            const std::string label = cue_list_label(*before);
            const std::string tail = cue.prewait > 0 ? " · +" + time_text(cue.prewait) : "";
            if (cue.starts == follow_auto_continue) {
                text = "starts with " + label + tail;
                line.colour = status_with_colour;
            } else {
                text = "when " + label + " ends" + tail;
                line.colour = status_after_colour;
            }
        }
    } else {
        const bool vamp = held_by_vamp(cue);
        const bool ended_open = status_open_ended(cue, *run);
        // "of" and a total appear only where the end time really bounds the run.
        const std::string of_length = ended_open || vamp ? "" : " of " + time_text(run->end_time);
        // Paused is asked before the state, so a cue paused during its pre-wait reads "Paused" as
        // well.
        if (run->paused) {
            text = "Paused · " + time_text(run->elapsed) + of_length;
        } else if (run->state == run_running) {
            if (vamp) {
                text = run->devamped ? "Devamped · playing out" : "Vamping · " + time_text(run->elapsed);
            } else if (run->stopping) {
                const int n = count_playing_layers(*run);
                text = status_counted(n == 1 ? "Done · %d layer plays on" : "Done · %d layers play on", n);
            } else if (ended_open || run->end_time <= 0) {
                text = "Running · " + time_text(run->elapsed);
            } else {
                const bool next_after = i + 1 < static_cast<int>(list.cues.size()) &&
                                        list.cues[static_cast<std::size_t>(i + 1)].starts == follow_auto_follow;
                text = status_sized("Running · %s left%s", time_text(std::max(run->end_time - run->elapsed, 0.0)),
                             next_after ? " · then the next follows" : " · then waits for GO");
            }
        } else {
            text = "Pre-wait · starts in " + time_text(run->wait_left);
        }
        line.colour = run->paused ? ui::pal::accent : ui::pal::green;
    }

    // 2. A number another cue has too overrides every state.
    if (in.duplicates) {
        // The number is read and written out again before the lookup, because the set holds
        // numbers in that one spelling. A number that cannot be read is not reported as a
        // duplicate.
        if (const auto n = parse_cue_number(cue.number); n && in.duplicates->count(cue_number_text(*n))) {
            text = "Same number as another cue";
            line.colour = ui::pal::accent;
        }
    }

    // 3. Fades or devamps whose cue was deleted.
    if (text.empty()) {
        // A cue that runs, stands by, waits or is done has words by now, so this notice reaches
        // only a cue with an empty line.
        bool reaimed = false;
        for (const DevampAction& d : cue.devamps) reaimed |= !d.note.empty();
        for (const FadeAction& f : cue.fades) reaimed |= !f.note.empty();
        if (reaimed) {
            text = "Re-aimed: check its fades or devamps";
            line.colour = ui::pal::accent;
        }
    }

    // 4 and 5. What the cue holds, and what of it is missing or muted.
    if (!cue.sounds.empty() || !cue.videos.empty()) {
        bool missing = false;
        // A callback that was not given counts as "nothing is wrong", not as an error.
        if (in.file_missing) {
            for (const Sound& s : cue.sounds) missing |= in.file_missing(s.id);
            for (const Video& v : cue.videos) missing |= in.file_missing(v.id);
        }
        bool unplayable = false;
        if (in.file_unplayable)
            for (const Video& v : cue.videos) unplayable |= in.file_unplayable(v.id);
        // Remembers where the state words end. For "Done" with a missing file the text becomes
        // "Done · media file missing" and kept is " · media file missing", separator included. It
        // is stored as text and not as a position, since the cost step may still put words in
        // front.
        const std::size_t before = text.size();
        if (missing) {
            text = text.empty() ? "Media file missing" : text + " · media file missing";
            if (!run) line.colour = ui::pal::accent;
        }
        if (unplayable) {
            text = text.empty() ? "Media file can't play" : text + " · media file can't play";
            if (!run) line.colour = ui::pal::accent;
        }
        if (before > 0) line.kept = text.substr(before);
        if (!missing && !unplayable && text.empty()) {
            // The contents are named only when there is no other word to show. One video and one
            // sound give "Video · name + sound"; one video and two sounds give "Video · name + 2
            // sounds".
            std::string video_part, sound_part;
            if (cue.videos.size() == 1) video_part = "Video · " + layer_shown_name(cue.videos[0]);
            else if (cue.videos.size() > 1) video_part = std::to_string(cue.videos.size()) + " videos";
            if (cue.sounds.size() == 1) sound_part = "Sound · " + layer_shown_name(cue.sounds[0]);
            else if (cue.sounds.size() > 1) sound_part = std::to_string(cue.sounds.size()) + " sounds";
            if (!video_part.empty()) {
                text = video_part;
                if (!sound_part.empty()) text += " + " + (cue.sounds.size() == 1 ? std::string("sound") : sound_part);
            } else {
                text = sound_part;
            }
            if (cue.taviks.size() == 1) {
                const TavikItem& item = cue.taviks[0];
                const std::string name =
                    in.tavik_name ? in.tavik_name(item) : item.name.empty() ? std::string("Tavik item") : item.name;
                text += text.empty() ? "Tavik · " + name : " + Tavik";
            } else if (cue.taviks.size() > 1) {
                const std::string n = std::to_string(cue.taviks.size()) + " Tavik items";
                text += text.empty() ? n : " + " + n;
            }
        }
        int muted = 0;
        // One solo video mutes every video without solo: of three videos with one solo, two are
        // counted. A video's own mute counts even when it is solo.
        bool any_solo = false;
        for (const Video& v : cue.videos) any_solo |= v.solo;
        for (const Video& v : cue.videos) muted += (v.mute || (any_solo && !v.solo)) ? 1 : 0;
        if (muted > 0) status_append(text, muted == 1 ? "1 video muted" : std::to_string(muted) + " videos muted");
    }

    // 6 and 7. Devamps and timed fades, named by the cues they aim at.
    if (!cue.devamps.empty() && (text.empty() || !run)) {
        // A running cue has state words, so its targets are left out and the line stays short.
        const std::string labels = status_target_labels(list, cue.devamps);
        text = text.empty() ? "Devamps " + labels : text + " · devamps " + labels;
    }
    if (!cue.fades.empty() && (text.empty() || !run)) {
        bool stops = false;
        // Only a fade of a whole cue, one with no layer named, counts as stopping it; a single
        // such fade words the whole line as "fades and stops".
        for (const FadeAction& f : cue.fades) stops |= f.stop && f.layer.empty();
        const std::string labels = status_target_labels(list, cue.fades);
        if (text.empty())
            text = (stops ? "Fades and stops " : "Fades ") + labels;
        else
            text += (stops ? " · fades and stops " : " · fades ") + labels;
    }

    // 8. Layer ends and keys.
    const std::pair<std::string, bool> details = in.details ? in.details(i) : row_details(list, i);
    // Unless the caller supplies details, row_details runs again on each call and looks at the
    // cues before this one as well.
    status_append(text, details.first);
    if (details.second && !run) line.colour = ui::pal::accent;

    // 9. A cue that may ask too much of the machine says so first.
    if (const CueCost* cost = in.cost ? in.cost(cue) : nullptr; cost && !cost->problems.empty()) {
        // The names of all the problems are listed, but the time is that of the first in the list.
        // The words go in front, where a cut at the line's end spares them.
        std::string names;
        for (const CueCost::Problem& problem : cost->problems)
            names += (names.empty() ? "" : ", ") + std::string(budget_name(problem.budget));
        const std::string front = "May ask too much at " + time_text(cost->problems.front().at) + " (" + names + ")";
        text = text.empty() ? front : front + " · " + text;
        if (!run) line.colour = ui::pal::accent;
    }
    return line;
}

std::string now_playing_time_text(const Cue& cue, const RunningCue& run) {
    const bool vamp = held_by_vamp(cue);
    if (run.state == run_waiting) return "starts in " + time_text(run.wait_left);
    if (run.stopping) {
        const int n = count_playing_layers(run);
        return status_counted(n == 1 ? "%d layer on" : "%d layers on", n);
    }
    // A vamp has no end to count down to until it is devamped. After that a loop or a held video
    // may still keep the cue open, so the open-ended case has to come before "playing out".
    if (vamp && !run.devamped) return "vamping · " + time_text(run.elapsed);
    if (status_open_ended(cue, run)) {
        // This stays as it is when only the run, and not the cue, says until stopped.
        std::string reason = "until stopped";
        if (cue.until_stopped) reason = "until stopped";
        else if (held_by_video(cue)) reason = held_by_loop(cue) ? "loops until GO" : "until GO";
        else if (held_by_loop(cue)) reason = "loops until GO";
        else if (held_by_tavik_item(cue)) reason = "until GO";
        return time_text(run.elapsed) + " · " + reason;
    }
    // Devamped and held by nothing else: it ends by itself, as its row says.
    if (vamp) return time_text(run.elapsed) + " · playing out";
    return (run.paused ? "paused · " : "") + time_text(std::max(run.end_time - run.elapsed, 0.0)) + " left";
}

}  // namespace vh
