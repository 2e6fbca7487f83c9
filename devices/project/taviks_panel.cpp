/*
 * Draws the panel that finds and watches Taviks: a row with the search switch, a summary pill and
 * a field for adding an address, then one block per device. One status snapshot is taken per draw
 * and handed to both parts, so the pill and the blocks agree. User actions go straight to the
 * TavikService and show up in a later snapshot. A click on the pill sets a scroll request, which
 * the first device with faults uses up.
 */
#include "devices/project/taviks_panel.h"

#include "app/texts.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/texts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

// A device's texts are built into this many bytes and cut on a character boundary.
constexpr std::size_t kLineBytes = 256;

// A text of up to 255 bytes passes unchanged; a longer one keeps at most 255, fewer when a
// multi-byte character would straddle the limit.
std::string cut_line(const std::string& text) {
    if (text.size() < kLineBytes) return text;
    return text.substr(0, vh::utf8_prefix(text, kLineBytes - 1));
}

// A device's line: printf into a text (the values checked against the format), cut to its bytes.
#define TAVIK_LINE(...) cut_line([&] { std::string text_; append_format(text_, __VA_ARGS__); return text_; }())

// The pointer may point into `s`, so it is good only while that string lives and is unchanged;
// here it goes straight into a format call.
const char* or_question(const std::string& s) { return s.empty() ? "?" : s.c_str(); }

// Negative times count as 0. From one hour on, hours and two-digit minutes are shown, with the
// remainder cut off: 3,599,999 ms gives "59 min" and 7,500,000 ms gives "2 h 05 min".
std::string uptime_text(int64_t uptime_ms) {
    const unsigned long long u = uptime_ms > 0 ? static_cast<unsigned long long>(uptime_ms) : 0;
    char buffer[64];
    if (u / 1000 >= 3600)
        std::snprintf(buffer, sizeof buffer, "%llu h %02llu min", u / 3600000, (u / 60000) % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%llu min", u / 60000);
    return buffer;
}

// Blanks are refused as they are typed: an address has none.
int refuse_blanks(ImGuiInputTextCallbackData* data) {
    // A nonzero result tells ImGui to discard the character.
    return (data->EventChar == ' ' || data->EventChar == '\t') ? 1 : 0;
}

void draw_device(TavikService& service, const TavikService::Tavik& t, bool& scroll_to_faults) {
    const bool connected = t.link == TavikService::connected;
    // Every device draws buttons with the same labels; the key in the ID stack keeps a click on
    // one "Identify" apart from the others.
    ImGui::PushID(t.key.c_str());
    ImGui::Spacing();
    ui::divider();

    // The state dot.
    uint32_t dot = ui::pal::muted;
    // Faults change the colour only while connected. A refused or unreachable device is red
    // whatever faults it still lists, and a pending one stays muted.
    if (connected) dot = t.faults.empty() ? ui::pal::green : ui::pal::accent;
    else if (t.link == TavikService::refused || t.link == TavikService::unreachable) dot = ui::pal::red;
    const float line_height = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + ui::scaled(6), at.y + line_height * 0.5f),
                                                ui::scaled(4.5f), ui::faded(dot));
    // The circle goes directly to the draw list and takes up no layout space; this empty item
    // reserves it, so the name starts beside the dot and not on top of it.
    ImGui::Dummy(ImVec2(ui::scaled(12), line_height));

    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // Falls back from the name to the instance and then to the key, so a device without a name
    // still has a heading.
    const std::string& shown = !t.name.empty() ? t.name : (!t.instance.empty() ? t.instance : t.key);
    ui::text(cut_line(shown));
    ImGui::SameLine();
    ui::text_coloured(ui::pal::dim, TAVIK_LINE("%s · %s · firmware %s · %d output%s%s", t.key.c_str(), or_question(t.tier),
                                         or_question(t.firmware), t.outputs, t.outputs == 1 ? "" : "s",
                                         t.added_by_address ? " · added by address" : ""));
    ImGui::SameLine();
    ImGui::BeginDisabled(!connected);
    if (ui::button("Identify")) service.identify(t.key);
    ImGui::EndDisabled();
    // Offered only for devices added by address, and outside the disabled block, so one that never
    // answers can still be removed.
    if (t.added_by_address) {
        ImGui::SameLine();
        if (ui::button("Forget")) service.forget_address(t.address, static_cast<int32_t>(t.port));
    }

    if (connected) {
        if (t.controller)
            ui::text_wrapped_colored(ui::pal::green, "Cuevane is its controller (Lucimesh panel).");
        else
            ui::text_wrapped_colored(ui::pal::dim, "Watching as an observer.");
    }
    // Being refused control is separate from the link being refused below: this line appears in
    // any link state, as long as there is a refusal text.
    if (!t.refusal.empty())
        ui::text_wrapped_colored(ui::pal::accent,
                                 TAVIK_LINE("Control refused: %s Cuevane stays an observer.", t.refusal.c_str()));
    switch (t.link) {
    case TavikService::pending: ui::text_wrapped_colored(ui::pal::muted, "Connecting…"); break;
    case TavikService::refused: ui::text_wrapped_colored(ui::pal::accent, TAVIK_LINE("Refused: %s", t.problem.c_str())); break;
    case TavikService::unreachable:
        ui::text_wrapped_colored(ui::pal::red, TAVIK_LINE("Not reached: %s. Trying again every 5 s.", t.problem.c_str()));
        break;
    default: break;
    }
    // Must come before the fault lines, because ImGui scrolls to the current cursor position; 0.2
    // puts it a fifth of the way down the view. Clearing the request keeps later devices from
    // moving the view again and leaves the user free to scroll in the next frames.
    if (scroll_to_faults && !t.faults.empty()) {
        ImGui::SetScrollHereY(0.2f);
        scroll_to_faults = false;
    }
    for (const TavikService::Fault& f : t.faults) {
        const std::string text = f.message.empty() ? f.text : f.text + ": " + f.message;
        ui::text_wrapped_colored(ui::pal::accent, cut_line(text));
    }
    if (connected) {
        ui::text_wrapped_colored(
            ui::pal::dim,
            TAVIK_LINE("Show %s · configuration %u · pixels from universe %d.%d · control %d.%d · %d canvas%s · up %s",
                 t.show.empty() ? "(none)" : t.show.c_str(), t.config_generation, t.start_universe, t.start_address,
                 t.control_universe, t.control_address, t.canvases, t.canvases == 1 ? "" : "es",
                 uptime_text(t.uptime).c_str()));
        if (t.telemetry_valid) {
            // The line turns to the accent colour only when the worst frame is over the budget;
            // exactly on it stays muted. The level runs from 0 to 255 and is cut to a whole
            // percent: 128 * 100 / 255 shows 50%.
            ui::text_wrapped_colored(
                t.worst_frame > t.frame_budget ? ui::pal::accent : ui::pal::muted,
                TAVIK_LINE("Frame %.1f of %.0f ms · mode %s · level %d%% · canvas %s · pixels: %d own, %d canvas, %d dark, "
                     "%d starved",
                     t.worst_frame, t.frame_budget, or_question(t.fixture_mode), t.fixture_level * 100 / 255,
                     or_question(t.canvas_output), t.pixels_own, t.pixels_canvas, t.pixels_dark, t.pixels_starved));
        }
    }
    ImGui::PopID();
}

}  // namespace

// The switch decides first, so "Off" is shown even if devices are still listed. Three Taviks, two
// of them connected and one with faults, give "3 Taviks · watching 2 · 1 with faults". Only a pill
// with faults can be clicked.
TavikFindingPill tavik_finding_pill(const TavikService::Status& status) {
    if (!status.finding) return {"Off", ui::pill_plain, false, false};
    if (status.taviks.empty()) {
        if (status.listening) return {"Looking… none found yet", ui::pill_orange, true, false};
        return {"Not listening", ui::pill_red, true, false};
    }
    int watching = 0, with_faults = 0;
    for (const TavikService::Tavik& t : status.taviks) {
        if (t.link == TavikService::connected) ++watching;
        // Counts devices, not single faults, and includes those that are not connected.
        if (!t.faults.empty()) ++with_faults;
    }
    const int count = static_cast<int>(status.taviks.size());
    std::string text = TAVIK_LINE("%d Tavik%s · watching %d", count, count == 1 ? "" : "s", watching);
    if (with_faults == 0) return {text, ui::pill_green, true, false};
    return {text + " · " + std::to_string(with_faults) + " with faults", ui::pill_red, true, true};
}

void draw_tavik_rows(TavikService& service, const TavikService::Status& status, bool& scroll_to_faults) {
    for (const TavikService::Tavik& t : status.taviks) draw_device(service, t, scroll_to_faults);
}

// Returns true only in the frame in which the faults pill is clicked. The caller owns `buffer`,
// which keeps the typed address between frames and must hold a terminated text within `size`
// bytes.
bool draw_tavik_finding(TavikService& service, const TavikService::Status& status, char* buffer, std::size_t size,
                        ImVec2* switch_centre) {
    bool faults_clicked = false;
    ImGui::PushID("tavik_finding");
    // The checkbox needs a variable it can write to. The snapshot is not changed, so the rest of
    // this frame still shows the old state.
    bool finding = status.finding;
    if (ImGui::Checkbox("Look for Taviks", &finding)) service.set_finding(finding);
    if (switch_centre) {
        // The box itself, at the start of the item.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        *switch_centre = ImVec2(min.x + (max.y - min.y) * 0.5f, (min.y + max.y) * 0.5f);
    }
    if (ImGui::IsItemHovered())
        ui::tooltip("Finds Taviks on the network by mDNS and watches them read-only until you take control. Off in a "
                    "new show.");
    ImGui::SameLine();
    const TavikFindingPill pill = tavik_finding_pill(status);
    if (pill.clickable)
        faults_clicked = ui::pill_button(pill.text.c_str(), pill.kind, "Show the Taviks with faults and what each says.");
    else
        ui::pill(pill.text, pill.kind, pill.dot);
    ImGui::SameLine(0, ui::scaled(16));
    ImGui::SetNextItemWidth(ui::scaled(180));
    ImGui::InputTextWithHint("##addr", "Add by address (IPv4)", buffer, size, ImGuiInputTextFlags_CallbackCharFilter,
                             refuse_blanks);
    if (ImGui::IsItemHovered())
        ui::tooltip("A Tavik mDNS does not find (another subnet, or mDNS blocked): type its address.");
    ImGui::SameLine();
    // Adding needs both a typed address and the search switched on; the tooltip below explains the
    // second condition.
    const bool can_add = buffer[0] != '\0' && status.finding;
    ImGui::BeginDisabled(!can_add);
    if (ui::button("Add") && can_add) {
        service.add_address(buffer, 8080);
        // Emptying the text also greys out Add again from the next frame on.
        buffer[0] = '\0';
    }
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item without this flag, and the disabled button is the
    // one whose tooltip is needed most.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip(status.finding ? "Watch the Tavik at this address." : "Switch on Look for Taviks first.");
    if (!status.message.empty()) ui::text_wrapped_colored(ui::pal::accent, status.message);
    ImGui::PopID();
    return faults_clicked;
}

TaviksPanel::TaviksPanel(TavikService& service) : service_(service) {}

void TaviksPanel::draw_contents() {
    const TavikService::Status status = service_.status();
    ui::section_caption("Lucimesh");
    if (!status.available) {
        ui::text_wrapped_colored(ui::pal::muted, status.message);
        return;
    }
    // The request is set before the rows are drawn, so the view moves in the same frame. The
    // clickable pill comes from this same snapshot, so at least one row has faults and will use
    // the request up.
    if (draw_tavik_finding(service_, status, address_text_, sizeof address_text_, &switch_centre)) scroll_to_faults_ = true;
    ui::text_wrapped_colored(ui::pal::muted,
                             "Taviks are found by mDNS and watched read-only (as an observer), so Velloria can still "
                             "take control, unless the show's Lucimesh project says Cuevane controls them (Lucimesh "
                             "screen: Take control).");
    draw_tavik_rows(service_, status, scroll_to_faults_);
}

}  // namespace vh
