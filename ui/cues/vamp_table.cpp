/*
 * Draws the table that edits a layer's vamps, and holds the checks, wordings and text parsing it
 * relies on. vamps is the list as written and plays the list of those that really play; check_vamp
 * explains each row that is missing from plays. Typed text lives in VampTableState while a field
 * is edited and is parsed once the field is left, so the caller must pass the same state on every
 * frame. The table does not change vamps itself: each change goes to the edit callback as a label
 * and a function to run on a list.
 */
#include "ui/cues/vamp_table.h"

#include "app/cue_texts.h"
#include "show/lengths.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace vh {

namespace {

// Changes ASCII letters only, so the bytes of UTF-8 characters pass through untouched whatever the
// locale.
std::string vamp_table_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ends_with_text(std::string_view text, std::string_view tail) {
    // The size test must come first: with a longer tail the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Returns the reason a row does not play, or an empty string when it plays or the index is out of
// range. The tests run from the vamp's own times to its neighbours, so a row with several problems
// reports the first.
std::string check_vamp(const std::vector<Vamp>& vamps, std::size_t index, const std::vector<Vamp>& plays, double in,
                       double span) {
    if (index >= vamps.size()) return {};
    const Vamp& v = vamps[index];
    // Equal vamps keep their order when sorted and only the first of them can play, so this row
    // plays when fewer equal rows come before it than equal entries play.
    const auto before = std::count(vamps.begin(), vamps.begin() + static_cast<std::ptrdiff_t>(index), v);
    // With A written twice and played once, the first row has 0 before it and plays; the second
    // has 1 before it, which is not below 1, and goes on to the reasons.
    const auto playing = std::count(plays.begin(), plays.end(), v);
    if (before < playing) return {};
    // Written as a negation so that equal times, and a time that is not a number, are caught too.
    if (!(v.from < v.to)) return "It must start before it ends.";
    if (v.from < in - vamp_tolerance) return "It starts before the in point.";
    // A span of 0 or less means the end is not known, so there is nothing to test against. With in
    // 10 and span 20, a vamp ending at 31 is reported against 30.
    if (span > 0 && v.to > in + span + vamp_tolerance)
        return "It ends after the file's out point (" + time_text(in + span) +
               "). Vamp times are times in the file, not in the cue.";
    // Here the vamp's own times are fine, so either another vamp is in its way or the limit on
    // plays is used up. A list below the limit rules out the second.
    if (static_cast<int>(plays.size()) < most_vamp_plays) return "It starts before the vamp before it ends.";
    // The 16 is plain text and does not follow most_vamp_plays if that changes.
    return "A layer plays up to 16 vamps.";
}

std::string vamp_count_text(std::int32_t times) {
    if (times <= 0) return "until devamp";
    return std::to_string(times) + "\u00D7";
}

// Three vamps of which one plays give "3 vamps · 2 not valid". The times themselves are spelled
// out only for a single vamp that plays.
std::string vamps_summary(const std::vector<Vamp>& vamps, const std::vector<Vamp>& plays) {
    if (vamps.empty()) return {};
    if (vamps.size() == 1 && plays.size() == 1) {
        const Vamp& p = plays.front();
        return "vamp " + time_text(p.from) + "\u2013" + time_text(p.to) + " \u00B7 " + vamp_count_text(p.times);
    }
    std::string text = std::to_string(vamps.size()) + (vamps.size() == 1 ? " vamp" : " vamps");
    // Subtracted as signed numbers and held at 0, because unsigned sizes would wrap if plays were
    // the longer list.
    const std::ptrdiff_t bad =
        std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(vamps.size()) - static_cast<std::ptrdiff_t>(plays.size()), 0);
    if (bad > 0) text += " \u00B7 " + std::to_string(bad) + " not valid";
    return text;
}

std::optional<std::int32_t> vamp_times_entry(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t number = 0;
    bool digit = false;
    for (const char c : text) {
        // Skipped wherever they stand, so "3x", "x3" and "3 X" all give 3.
        if (c == ' ' || c == '\t' || c == 'x' || c == 'X') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digit = true;
        // Capped after every digit, not at the end, so a long run of digits cannot overflow: 1234
        // becomes 1000 and stays there.
        number = std::min(number * 10 + (c - '0'), 1000);
    }
    // 0 is refused because a stored 0 means "until devamp", which has its own tick box. Text of
    // only spaces or x has no digit and is refused too.
    if (!digit || number == 0) return std::nullopt;
    return number;
}

std::optional<double> vamp_crossfade_entry(std::string_view text) {
    const std::string lower = vamp_table_lower(text);
    // An emptied field is a valid entry meaning no crossfade, unlike text that cannot be read,
    // which gives no value.
    if (lower.empty() || lower == "none") return 0.0;
    const std::optional<double> value = parse_time_text(lower);
    if (!value) return std::nullopt;
    // Too long an entry is shortened, not refused. The limit of half the vamp is not applied here;
    // the table reports it under the row.
    return std::min(*value, longest_crossfade);
}

std::optional<Vamp> next_vamp(const std::vector<Vamp>& vamps, double in, double span) {
    double last = in;
    // Takes the latest end, not the last entry's, since the list need not be in order. Starting
    // from the in point keeps earlier vamps from pulling the new one before it.
    for (const Vamp& v : vamps) last = std::max(last, v.to);
    // The new vamp takes half the room left, at most 4 seconds. With 10 left it lasts 4, with 3
    // left 1.5; the 8 for an unknown end gives the full 4.
    const double room = span > 0 ? in + span - last : 8.0;
    const double to = last + std::min(room / 2.0, 4.0);
    // Less than 0.1 of room, or a last vamp that already passes the out point, yields no vamp.
    if (to - last < 0.05) return std::nullopt;
    return Vamp{last, to, 2, 0.0};
}

namespace ui {

// Draws one field and calls commit once when it is left, unless it was left with Esc. While the
// field is edited it shows the state's text, otherwise shown. A commit that returns false marks
// the id in state.failed until the same field is committed successfully.
void vamp_text_field(VampTableState& state, const std::string& id, std::string_view shown, float width,
                     bool default_mark, std::string_view tooltip_text,
                     const std::function<bool(std::string_view)>& commit, int input_flags) {
    char buffer[sizeof state.text];
    ImGui::PushID(id.c_str());
    // GetID must be called after PushID and with the label used by InputText below, or it would
    // name a different item. This drops an edit left over from a field that is no longer being
    // typed into.
    if (state.editing == id && !typed_into(ImGui::GetID("##c"))) state.editing.clear();
    const bool editing = state.editing == id;
    fill_buffer(buffer, sizeof buffer, editing ? std::string_view(state.text) : shown);
    const bool teal = default_mark && !editing;
    if (teal) ImGui::PushStyleColor(ImGuiCol_Text, colour(pal::teal));
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##c", buffer, sizeof buffer, input_flags | ImGuiInputTextFlags_AutoSelectAll);
    if (teal) {
        ImGui::PopStyleColor();
        dash_last_item();
    }
    place_last_item("vamp/" + id);
    if (ImGui::IsItemHovered() && !tooltip_text.empty()) tooltip(tooltip_text);
    const bool deactivated = ImGui::IsItemDeactivated();
    // The order of the branches matters: an active field stores its text every frame, then Esc
    // drops the edit before the commit branch can see it.
    if (ImGui::IsItemActive()) {
        // Clicking straight from one field into another makes this one the edited field before
        // the other sees it was left: keep the other's text for it.
        if (!state.editing.empty() && state.editing != id) {
            state.left = state.editing;
            fill_buffer(state.left_text, sizeof state.left_text, state.text);
        }
        state.editing = id;
        fill_buffer(state.text, sizeof state.text, buffer);
    } else if (state.editing == id && left_with_escape()) {
        state.editing.clear();  // Esc takes the typing back
    } else if (deactivated && (state.editing == id || state.left == id)) {
        std::string typed;
        if (state.editing == id) {
            // Clearing editing leaves state.text as it is, so the typed text can still be read
            // after it.
            if (!field_comes_back()) state.editing.clear();
            typed = state.text;
        } else {
            // The field's text was set aside when another field took over. state.editing now
            // belongs to that other field and must not be cleared.
            state.left.clear();
            typed = state.left_text;
        }
        if (!commit(typed))
            state.failed = id;
        else if (state.failed == id)
            state.failed.clear();
    }
    ImGui::PopID();
}

void vamp_table(const std::string& layer_id, const std::vector<Vamp>& vamps, const std::vector<Vamp>& plays,
                double in, double span, VampTableState& state, const VampEdit& edit) {
    const float s = ui_scale();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float sp = 0.6f * ImGui::GetStyle().ItemSpacing.x;
    const float fh = ImGui::GetFrameHeight();
    // The four text fields share r in parts of 0.27, 0.27, 0.18 and 0.28, which add up to 1; the
    // number, the tick box, the remove button and six gaps come off first. With s 1, fh 20, sp 5
    // and avail 400, r is 272 and x6 is 374, leaving 26 for the button. The floor of 150 lets a
    // narrow panel overflow rather than squeeze the fields to nothing.
    const float r = std::max(avail - 18 * s - (fh + 6 * s) - (fh + 34 * s) - 6 * sp, 150 * s);
    const float x1 = 18 * s + sp;
    const float x2 = x1 + 0.27f * r + sp;
    const float x3 = x2 + 0.27f * r + sp;
    const float x4 = x3 + 0.18f * r + sp;
    const float x5 = x4 + fh + 34 * s + sp;
    const float x6 = x5 + 0.28f * r + sp;

    if (span > 0)
        text_coloured(pal::muted, "Times in the file: " + time_text(in) + " to " + time_text(in + span));
    else
        text_coloured(pal::muted, "Times in the file, from " + time_text(in));

    if (!vamps.empty()) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const std::pair<float, const char*> captions[] = {
            {x1, "FROM"}, {x2, "TO"}, {x3, "TIMES"}, {x4, "DEVAMP"}, {x5, "XFADE"}};
        for (const auto& [x, caption] : captions) dl->AddText(ImVec2(top.x + x + 2 * s, top.y), pal::muted, caption);
        // Text added to the draw list takes no room in the layout, so this reserves the line the
        // captions stand on.
        ImGui::Dummy(ImVec2(avail, ImGui::GetTextLineHeight()));
    }

    // Only noted in the loop and acted on after it, so no row disappears while the loop still
    // indexes the list.
    int remove = -1;
    for (std::size_t i = 0; i < vamps.size(); ++i) {
        const Vamp& v = vamps[i];
        // Ids go by position: in layer "a" the From field of the second row is "a/1/from".
        const std::string prefix = layer_id + "/" + std::to_string(i) + "/";
        const std::string message = check_vamp(vamps, i, plays, in, span);
        const ImVec2 row = ImGui::GetCursorScreenPos();
        ImGui::AlignTextToFramePadding();
        text_coloured(message.empty() ? pal::muted : pal::accent, std::to_string(i + 1));
        if (!message.empty() && ImGui::IsItemHovered())
            tooltip("Vamp " + std::to_string(i + 1) + " does not play: " + message);
        auto cell = [&](float x) {
            ImGui::SameLine();
            ImGui::SetCursorScreenPos(ImVec2(row.x + x, row.y));
        };
        // The inner function holds its own copies of the index and the change, so it does not
        // depend on this loop if it runs later. It checks the index against the list it is given,
        // which may be shorter by then.
        auto set = [&edit, i](const char* label, std::function<void(Vamp&)> change) {
            edit(label, [i, change](std::vector<Vamp>& list) {
                if (i < list.size()) change(list[i]);
            });
        };

        cell(x1);
        vamp_text_field(state, prefix + "from", time_text(v.from), 0.27f * r, false, "Vamp from",
                        [&](std::string_view typed) {
                            const std::optional<double> value = parse_time_text(typed);
                            if (!value) return false;
                            // An unchanged value counts as success but makes no edit, so just
                            // passing through a field adds none. The order of from and to is not
                            // checked here; check_vamp reports it on the row.
                            if (*value != v.from) set("Vamp from", [x = *value](Vamp& w) { w.from = x; });
                            return true;
                        });
        cell(x2);
        vamp_text_field(state, prefix + "to", time_text(v.to), 0.27f * r, false, "Vamp to",
                        [&](std::string_view typed) {
                            const std::optional<double> value = parse_time_text(typed);
                            if (!value) return false;
                            if (*value != v.to) set("Vamp to", [x = *value](Vamp& w) { w.to = x; });
                            return true;
                        });
        cell(x3);
        if (v.times >= 1) {
            vamp_text_field(state, prefix + "times", std::to_string(v.times), 0.18f * r, false,
                            "Vamp times: how many passes, then on",
                            [&](std::string_view typed) {
                                const std::optional<std::int32_t> n = vamp_times_entry(typed);
                                if (!n) return false;
                                if (*n != v.times) set("Vamp times", [x = *n](Vamp& w) { w.times = x; });
                                return true;
                            },
                            ImGuiInputTextFlags_CharsDecimal);
        } else {
            // A count has no meaning until devamp, so a disabled dash keeps the column filled.
            ImGui::BeginDisabled();
            char dash[8];
            fill_buffer(dash, sizeof dash, "\u2014");
            ImGui::SetNextItemWidth(0.18f * r);
            ImGui::InputText(("##t" + prefix).c_str(), dash, sizeof dash, ImGuiInputTextFlags_ReadOnly);
            ImGui::EndDisabled();
        }
        cell(x4);
        ImGui::PushID((prefix + "dv").c_str());
        bool until_devamp = v.times < 1;
        if (ImGui::Checkbox("##dv", &until_devamp)) {
            // The count is replaced by 0 and not remembered: a vamp of 5 passes that is ticked and
            // unticked comes back with 2.
            if (until_devamp)
                set("Vamp until devamped", [](Vamp& w) { w.times = 0; });
            else
                set("Vamp times", [](Vamp& w) { w.times = 2; });
        }
        place_last_item("vamp/" + prefix + "dv");
        if (ImGui::IsItemHovered()) tooltip("Until devamped: it repeats until Devamp, then goes on (no count)");
        ImGui::PopID();
        cell(x5);
        vamp_text_field(state, prefix + "xf", v.crossfade > 0 ? time_text(v.crossfade) : "0:00", 0.28f * r,
                        !(v.crossfade > 0),
                        "Vamp crossfade: equal power for a sound, a dissolve for a video (at most half the vamp)",
                        [&](std::string_view typed) {
                            const std::optional<double> value = vamp_crossfade_entry(typed);
                            if (!value) return false;
                            if (*value != v.crossfade)
                                set("Vamp crossfade", [x = *value](Vamp& w) { w.crossfade = x; });
                            return true;
                        });
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(row.x + x6, row.y - 3 * s));
        ImGui::PushID(prefix.c_str());
        if (icon_button("##rm", icon_remove, false)) remove = static_cast<int>(i);
        place_last_item("vamp/" + prefix + "rm");
        if (ImGui::IsItemHovered()) tooltip("Remove vamp " + std::to_string(i + 1));
        ImGui::PopID();
        if (!message.empty())
            text_wrapped_colored(pal::accent, "Vamp " + std::to_string(i + 1) + " does not play: " + message);
        if (v.crossfade > 0) {
            // A vamp that ends before it starts is measured as length 0, not negative. The stored
            // crossfade stays as typed; only the message tells what it plays as.
            const double c = crossfade_limit(v.crossfade, std::max(v.to - v.from, 0.0));
            if (v.crossfade > c + vamp_tolerance)
                text_wrapped_colored(pal::accent, "Vamp " + std::to_string(i + 1) +
                                                      "'s crossfade is longer than half the vamp: it plays as " +
                                                      time_text(c) + ".");
        }
    }

    // The slash keeps a layer "a1" from claiming a failed entry of "a12", since one state can
    // serve several layers.
    const std::string own = layer_id + "/";
    if (!state.failed.empty() && state.failed.compare(0, own.size(), own) == 0)
        text_wrapped_colored(pal::accent, ends_with_text(state.failed, "/times")
                                              ? "Type a number of times (1 or more), or tick Devamp."
                                              : "Type a time like 2, 1:30 or 0:12.5.");

    if (remove >= 0)
        edit("Remove vamp", [remove](std::vector<Vamp>& list) {
            if (static_cast<std::size_t>(remove) < list.size()) list.erase(list.begin() + remove);
        });

    // Kept for the whole block, so BeginDisabled and EndDisabled follow the same answer and stay
    // paired.
    const std::optional<Vamp> added = next_vamp(vamps, in, span);
    if (!added) ImGui::BeginDisabled();
    if (button("+ Vamp") && added)
        edit("Add vamp", [v = *added](std::vector<Vamp>& list) { list.push_back(v); });
    place_last_item("vamp/" + layer_id + "/add");
    // Disabled items do not normally report hovering, and the explanation that there is no room is
    // needed just then.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip(added ? "A new vamp after the last one, played twice. On the Timeline: hold V and drag across a bar, "
                        "or right-click it."
                      : "No room after the last vamp: shorten it, or drag across the bar with V held.");
    if (!added) ImGui::EndDisabled();
}

}  // namespace ui
}  // namespace vh
