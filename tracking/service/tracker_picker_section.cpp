/*
 * Draws a combo for choosing a tracker with ImGui and works out the texts and rows it shows. The
 * names, the heard state and the rows all read one process-wide cache, whose accessor asks the
 * directory for changes at most once per ImGui frame, so everything drawn in a frame agrees on
 * what is known. Time comes through a clock that can be replaced. Neither the clock nor the cache
 * is locked here, so calls belong on the interface thread.
 */
#include "tracking/service/tracker_picker_section.h"

#include <chrono>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

// A static inside the function exists from the first call on, so a clock can be set or read
// whatever order the program's other statics start in.
std::function<std::int64_t()>& picker_clock() {
    static std::function<std::int64_t()> clock;
    return clock;
}

const char* const kNotHeard = " (not heard)";

// A row drawn with its text exactly as given: a tracker's name comes from the network, so it is
// neither a format nor a label whose "##" would hide part of it. The text is the row's id.
bool text_row(const std::string& text, bool selected, bool muted) {
    // The rows share the label "##row", so without this pushed id ImGui could not tell one from
    // another. The early exits of the caller never skip the matching pop.
    ImGui::PushID(text.c_str());
    const float width = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
    const bool chosen = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth, ImVec2(width, 0));
    const ImVec2 at = ImGui::GetItemRectMin();
    // Passing the end pointer makes ImGui draw the whole string literally, laid over a row whose
    // own label shows nothing.
    ImGui::GetWindowDrawList()->AddText(at, muted ? ui::pal::muted : ImGui::GetColorU32(ImGuiCol_Text),
                                        text.c_str(), text.c_str() + text.size());
    ImGui::PopID();
    return chosen;
}

}  // namespace

bool TrackerRefOrder::operator()(const TrackerRef& a, const TrackerRef& b) const {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.source != b.source) return a.source < b.source;  // char_traits compares bytes unsigned
    return a.id < b.id;
}

TrackerPickerCache& tracker_picker_cache() {
    // Made on first use and never destroyed: pickers may still draw while the process exits.
    static TrackerPickerCache* cache = new TrackerPickerCache();
    // Without an ImGui context there is no frame count, so the number is made to differ from the
    // stored one and each call checks the directory again.
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : cache->frame + 1;
    if (frame == cache->frame) return *cache;
    cache->frame = frame;
    if (TrackerDirectory::instance().copy_if_changed(cache->copy)) {
        for (const auto* list : {&cache->copy.tindrel, &cache->copy.psn})
            for (const KnownTracker& t : *list)
                if (!t.name.empty()) cache->names[t.ref] = t.name;
    }
    return *cache;
}

std::int64_t tracker_picker_now_ns() {
    // An empty function tests false and falls through to the steady clock.
    if (const auto& clock = picker_clock()) return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_tracker_picker_clock(std::function<std::int64_t()> clock) { picker_clock() = std::move(clock); }

bool picker_tracker_heard(const TrackerRef& ref) {
    const KnownTracker* known = find_known_tracker(tracker_picker_cache().copy, ref);
    // The limit itself no longer counts as heard, because the comparison is strict.
    return known && known->live && known->seconds_since_heard(tracker_picker_now_ns()) < tracker_heard_seconds;
}

std::string picker_tracker_name(const TrackerRef& ref) {
    TrackerPickerCache& cache = tracker_picker_cache();
    const KnownTracker* known = find_known_tracker(cache.copy, ref);
    if (known && !known->name.empty()) return known->name;
    const auto it = cache.names.find(ref);
    return it == cache.names.end() ? std::string() : it->second;
}

std::vector<TrackerPickerRow> tracker_picker_rows(const TrackerRef& current, bool allow_none, std::int64_t now_ns) {
    TrackerPickerCache& cache = tracker_picker_cache();
    std::vector<TrackerPickerRow> rows;
    if (allow_none) rows.push_back({TrackerRef{}, "None", false, current.kind == TrackerKind::none});
    bool matched = false;
    for (TrackerListEntry& entry : TrackerDirectory::sorted(cache.copy, now_ns)) {
        if (entry.name.empty()) entry.name = picker_tracker_name(entry.ref);
        TrackerPickerRow row;
        row.text = tracker_label(entry.ref, entry.name);
        if (!entry.heard) row.text += kNotHeard;
        row.muted = !entry.heard;
        row.selected = current.kind != TrackerKind::none && entry.ref == current;
        matched = matched || row.selected;
        // The reference is moved out last, since the label and the selection above still read it.
        row.ref = std::move(entry.ref);
        rows.push_back(std::move(row));
    }
    // A tracker that is gone from the directory stays pickable as what is chosen now.
    if (current.kind != TrackerKind::none && !matched)
        rows.push_back({current, tracker_label(current, picker_tracker_name(current)) + kNotHeard, true, true});
    return rows;
}

std::string tracker_picker_preview(const TrackerRef& current, bool& muted) {
    muted = false;
    if (current.kind == TrackerKind::none) return "None";
    std::string text = tracker_label(current, picker_tracker_name(current));
    // The suffix and the muted flag are set together, so the closed combo looks like the tracker's
    // row in the open list.
    if (!picker_tracker_heard(current)) {
        text += kNotHeard;
        muted = true;
    }
    return text;
}

bool draw_tracker_picker(const char* id, const TrackerRef& current, float width, TrackerRef& out,
                         bool allow_none) {
    const std::int64_t now = tracker_picker_now_ns();
    bool muted = false;
    const std::string preview = tracker_picker_preview(current, muted);
    ImGui::SetNextItemWidth(width);
    // The colour covers only the preview text. It is popped before the rows are drawn, on the same
    // condition, to keep ImGui's style stack balanced.
    if (muted) ImGui::PushStyleColor(ImGuiCol_Text, ui::pal::muted);
    const bool open = ImGui::BeginCombo(id, preview.c_str());
    if (muted) ImGui::PopStyleColor();
    // EndCombo may only be called after BeginCombo returned true, so a closed combo leaves here.
    if (!open) return false;

    bool picked = false;
    const std::vector<TrackerPickerRow> rows = tracker_picker_rows(current, allow_none, now);
    for (const TrackerPickerRow& row : rows) {
        if (!text_row(row.text, row.selected, row.muted)) continue;
        out = row.ref;
        picked = true;
    }
    const KnownTrackers& copy = tracker_picker_cache().copy;
    // The hint goes by the directory's lists and not by the rows, which may still hold "None" or a
    // chosen tracker that has gone.
    if (copy.tindrel.empty() && copy.psn.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        ui::text("No trackers heard: start Tindrel tracking, or turn PSN on in Inputs.");
        ImGui::PopStyleColor();
    }
    ImGui::EndCombo();
    // `out` and `current` must be separate objects: were they the same, this would compare the
    // pick with itself and report no change.
    return picked && !(out == current);
}

}  // namespace vh
