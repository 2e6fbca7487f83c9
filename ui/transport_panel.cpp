/*
 * Draws the transport's keys and turns clicks on them into calls on the ShowController.
 * draw_contents lays out the rows from top to bottom and reads the engine status as it goes, which
 * decides what the keys say and whether they are enabled. draw_key draws one key at ImGui's cursor
 * and reports a click, leaving the action to the caller, while draw_go draws the GO key and acts
 * on the click itself. Both note the key's rectangle in key_rects under its id.
 */
#include "ui/transport_panel.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/engine_status.h"
#include "show/show.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vh {

namespace {


using ui::rgba;

// A packed colour with its alpha multiplied.
uint32_t times_alpha(uint32_t packed, float a) {
    // Alpha is the top byte. An alpha of 128 times 0.4 gives 51.2, stored as 51. The cap at 255
    // keeps a factor above 1 from spilling out of the byte, and a must not be negative because the
    // result is cast to unsigned.
    const uint32_t alpha = static_cast<uint32_t>(std::lround(static_cast<float>(packed >> 24) * a));
    return (packed & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}
uint32_t with_alpha(uint32_t packed, float alpha_byte) {
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(std::lround(alpha_byte), 0l, 255l));
    return (packed & 0x00FFFFFFu) | (alpha << 24);
}

// Text in a font at a size, measured and drawn.
struct Face {
    ImFont* font;
    float px;
    ImVec2 size(const char* text) const {
        // Without a font, size and draw both fall back to ImGui's current one and leave px out, so
        // the measured size still matches what is drawn.
        if (!font) return ImGui::CalcTextSize(text);
        return font->CalcTextSizeA(px, FLT_MAX, 0, text);
    }
    void draw(ImDrawList* dl, ImVec2 at, uint32_t colour, const char* text) const {
        if (font)
            dl->AddText(font, px, at, ui::faded(colour), text);
        else
            dl->AddText(at, ui::faded(colour), text);
    }
};
// Callers pass unscaled sizes; the Face keeps the scaled one for measuring and drawing.
Face face(ui::FontSlot slot, float px) { return Face{ui::font_at(slot, px), ui::scaled(px)}; }

// The pointer reaches into list.cues, so it is good until that vector changes. An empty or unknown
// id gives null.
const Cue* cue_by_id(const CueList& list, const std::string& id) {
    if (id.empty()) return nullptr;
    for (const Cue& c : list.cues)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

std::string transport_go_line(const CueList& list, const std::string& standing_by) {
    const Cue* cue = cue_by_id(list, standing_by);
    if (!cue) return list.cues.empty() ? "No cues" : "End of list";
    std::string line = cue->number.empty() ? std::string("\u2014") : cue->number;
    if (!cue->name.empty()) line += " \u00B7 " + cue->name;
    return line;
}

// Holding wins over hovering: a held key is darkened, a hovered one is brightened up to full.
// Hovering also raises the alpha to at least 0.22, so a key with a clear face gets a visible one
// under the pointer.
uint32_t key_face(uint32_t fill, bool hovered, bool held) {
    if (!hovered && !held) return fill;
    ImVec4 c = ui::colour(fill);
    const float k = held ? 0.85f : 1.15f;
    c.x = std::min(c.x * k, 1.0f);
    c.y = std::min(c.y * k, 1.0f);
    c.z = std::min(c.z * k, 1.0f);
    if (!held) c.w = std::max(c.w, 0.22f);
    return ImGui::ColorConvertFloat4ToU32(c);
}

TransportPanel::TransportPanel(ShowController& controller) : controller_(controller) {}

// The button moves ImGui's cursor on, so the order of calls sets the layout. size is already
// scaled, while label_px and the style's measures are not. A null sub leaves the label centred
// alone; otherwise sub stands beside it or below it. The result is true for a click on an enabled
// key.
bool TransportPanel::draw_key(const char* id, ImVec2 size, const KeyStyle& style, const char* label, const char* sub,
                              bool disabled, const char* tooltip, float label_px, bool sub_beside, ui::FontSlot font) {
    ImGui::BeginDisabled(disabled);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    // Disabled keys report hovering too, so their tooltips can still be read.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool held = ImGui::IsItemActive();
    ImGui::EndDisabled();
    const float a = disabled ? 0.4f : 1.0f;
    const ImVec2 q(p.x + size.x, p.y + size.y);
    key_rects[id] = {p, q};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Colours are drawn with the key's own alpha factor, not the disabled block's.
    auto col = [](uint32_t packed) { return packed; };
    const uint32_t fill = disabled ? style.fill : key_face(style.fill, hovered, held);
    if (fill != 0) dl->AddRectFilled(p, q, col(times_alpha(fill, a)), ui::scaled(style.rounding));
    if (style.dashed)
        ui::dashed_rect(dl, ImVec2(p.x + 1, p.y + 1), ImVec2(q.x - 1, q.y - 1), col(times_alpha(style.border, a)),
                        ui::scaled(5));
    else if (style.border != 0)
        dl->AddRect(p, q, col(times_alpha(style.border, a)), ui::scaled(style.rounding), 0, style.border_width * ui::scaled(1));

    const Face lf = face(font, label_px);
    const Face sf = face(ui::FontSlot::regular, 11);
    const ImVec2 ls = lf.size(label);
    const uint32_t label_colour = times_alpha(style.text, a);
    if (!sub) {
        lf.draw(dl, ImVec2(p.x + (size.x - ls.x) * 0.5f, p.y + (size.y - ls.y) * 0.5f), label_colour, label);
    } else if (sub_beside) {
        const ImVec2 ss = sf.size(sub);
        // Label, gap and second text are centred as one piece: at scale 1, texts of 40 and 24 in a
        // key 200 wide start at (200 - 40 - 6 - 24) / 2 = 65.
        const float x = p.x + (size.x - ls.x - ui::scaled(6) - ss.x) * 0.5f;
        const float mid = p.y + size.y * 0.5f;
        lf.draw(dl, ImVec2(x, mid - ls.y * 0.5f), label_colour, label);
        sf.draw(dl, ImVec2(x + ls.x + ui::scaled(6), mid - ss.y * 0.5f + ui::scaled(1)), with_alpha(style.text, 176 * a), sub);
    } else {
        const ImVec2 ss = sf.size(sub);
        // The two lines and the gap are centred as one block: heights of 17 and 11 in a key 64
        // high start 17 from the top at scale 1.
        const float top = p.y + (size.y - (ls.y + ui::scaled(2) + ss.y)) * 0.5f;
        lf.draw(dl, ImVec2(p.x + (size.x - ls.x) * 0.5f, top), label_colour, label);
        sf.draw(dl, ImVec2(p.x + (size.x - ss.x) * 0.5f, top + ls.y + ui::scaled(2)), with_alpha(style.text, 192 * a), sub);
    }
    if (hovered && tooltip) ui::tooltip(tooltip);
    return clicked && !disabled;
}

void TransportPanel::draw_go(ImVec2 size) {
    const EngineStatus& st = controller_.status;
    const CueList& list = controller_.history.show().main_list();
    const bool stands_by = cue_by_id(list, st.playback.standing_by) != nullptr;
    const std::string line = transport_go_line(list, st.playback.standing_by);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    key_rects["##go"] = {p, q};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The glow and the outline reach 9 and 4 scaled pixels beyond the key, so the space around it
    // has to allow for them. They are drawn first, and the key's face then covers the middle of
    // the glow.
    if (stands_by) {
        dl->AddRectFilled(ImVec2(p.x - ui::scaled(9), p.y - ui::scaled(9)), ImVec2(q.x + ui::scaled(9), q.y + ui::scaled(9)),
                          ui::faded(rgba(0x3DD68C, 0x28)), ui::scaled(22));
        dl->AddRect(ImVec2(p.x - ui::scaled(4), p.y - ui::scaled(4)), ImVec2(q.x + ui::scaled(4), q.y + ui::scaled(4)), ui::faded(rgba(0x9CF5C8)),
                    ui::scaled(19), 0, ui::scaled(2));
    }
    ImGui::BeginDisabled(!stands_by);
    // The cue is taken in the middle of drawing. stands_by and line were worked out before, so the
    // rest of this frame still shows the cue that was just taken.
    if (ImGui::InvisibleButton("##go", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f))))
        controller_.go();
    // Unlike in draw_key, a disabled key does not count as hovered here, so GO shows no tooltip
    // when no cue stands by.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    const uint32_t fill = !stands_by ? rgba(0x3DD68C, 0x3C) : hovered ? rgba(0x6EE6AA) : rgba(0x3DD68C);
    dl->AddRectFilled(p, q, fill, ui::scaled(16));
    const uint32_t text = stands_by ? rgba(0x0A0E18) : rgba(0x0A0E18, 0x96);
    const Face go = face(ui::FontSlot::bold, 30);
    const Face key = face(ui::FontSlot::regular, 11);
    const ImVec2 gs = go.size("GO");
    // A cue line too long for the key is drawn smaller before it is cut ("End of list" reads
    // whole on a narrow transport).
    const float most_room = size.x - ui::scaled(14) - gs.x - ui::scaled(12) - ui::scaled(10);
    const Face cue = face(ui::FontSlot::semibold, ui::size_to_fit(ui::FontSlot::semibold, 15, 12, line, most_room));
    const ImVec2 cs = cue.size(line.c_str());
    // The pair is centred while it fits. Otherwise it starts 14 from the left edge, so the excess
    // falls to the right, where the line is cut.
    const float x = p.x + std::max((size.x - gs.x - ui::scaled(12) - cs.x) * 0.5f, ui::scaled(14));
    const float mid = p.y + size.y * 0.5f;
    go.draw(dl, ImVec2(x, mid - gs.y * 0.5f), text, "GO");
    // The clip also holds back "Space", which is drawn without being fitted.
    dl->PushClipRect(p, ImVec2(q.x - ui::scaled(10), q.y), true);
    const float cx = x + gs.x + ui::scaled(12);
    // The cue line is cut to the key with "…"; the tooltip then names the whole cue.
    const bool cut = ui::draw_fitted_text(dl, cue.font ? cue.font : ImGui::GetFont(), cue.px,
                                          ImVec2(cx, mid + ui::scaled(2) - cs.y), ui::faded(text), line,
                                          q.x - ui::scaled(10) - cx, false);
    key.draw(dl, ImVec2(cx, mid + ui::scaled(3)), rgba(0x0A0E18, 0xC0), "Space");
    dl->PopClipRect();
    if (hovered) ui::tooltip(cut ? line + "\nGO (Space)" : std::string("GO (Space)"));
}

void TransportPanel::draw_contents() {
    ShowController& c = controller_;
    const EngineStatus& st = c.status;
    const CueList& list = c.history.show().main_list();
    const bool can_back = st.playback.can_back;
    const bool running = !st.playback.running.empty();
    // Taken before anything is placed, so it is the panel's full width; the later rows share it
    // out.
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The rows are spaced by their own spacers only, so the keys fit the height the main
    // window gives the panel.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));

    // Row 1: Back, Undo GO, GO.
    const float key76 = ui::scaled(76);
    if (draw_key("##back", ImVec2(key76, key76), {rgba(0x4F8DF7, 0x24), rgba(0x4F8DF7, 0x99), rgba(0x8FB6FF), 1, false, 12},
                 "\u2039", "Back", !can_back,
                 "Back: GO the cue before the one last taken; it ends the cue it was on (D-327).", 22, false))
        c.back();
    ImGui::SameLine(0, ui::scaled(8));
    // Noted before draw_key moves the cursor on, as the arrow below is placed from it.
    const ImVec2 undo_at = ImGui::GetCursorScreenPos();
    if (draw_key("##undogo", ImVec2(key76, key76), {0, rgba(0x4F8DF7, 0x80), rgba(0x8FB6FF), 1, true, 12}, " ",
                 "Undo GO", !can_back,
                 "Undo GO: stops what the last GO started, brings back what it ended, and stands that cue by again "
                 "(for rehearsals). No key, on purpose.",
                 17, false))
        c.undo_go();
    {
        // The drawn arrow over the blank label: a half circle, a bar and a head.
        const float u = ui::scaled(10);
        // The arrow is centred across the key but 38 percent down, about 29 pixels in a key of 76,
        // which leaves the lower part to "Undo GO".
        const float x0 = undo_at.x + key76 * 0.5f, y0 = undo_at.y + 0.38f * key76;
        const ImU32 col = ui::faded(can_back ? rgba(0x8FB6FF) : rgba(0x8FB6FF, 0x64));
        const float t = ui::scaled(2);
        dl->PathArcTo(ImVec2(x0 + 0.15f * u, y0 + 0.2f * u), 0.55f * u, -IM_PI * 0.5f, IM_PI * 0.5f, 12);
        dl->PathStroke(col, 0, t);
        dl->AddLine(ImVec2(x0 - 0.6f * u, y0 - 0.35f * u), ImVec2(x0 + 0.15f * u, y0 - 0.35f * u), col, t);
        dl->AddLine(ImVec2(x0 - 0.6f * u, y0 - 0.35f * u), ImVec2(x0 - 0.25f * u, y0 - 0.7f * u), col, t);
        dl->AddLine(ImVec2(x0 - 0.6f * u, y0 - 0.35f * u), ImVec2(x0 - 0.25f * u, y0), col, t);
    }
    ImGui::SameLine(0, ui::scaled(12));
    // GO takes what is left of the row, less 4 for its outline. It keeps at least 120 even if the
    // panel is too narrow for that.
    draw_go(ImVec2(std::max(ImGui::GetContentRegionAvail().x - ui::scaled(4), ui::scaled(120)), key76));

    ImGui::Dummy(ImVec2(1, ui::scaled(8)));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        dl->AddLine(ImVec2(at.x, at.y - ui::scaled(4)), ImVec2(at.x + W, at.y - ui::scaled(4)), ui::faded(rgba(0xFFFFFF, 0x14)), 1);
    }
    ImGui::Dummy(ImVec2(1, ui::scaled(2)));

    // Row 2: Devamp, only with something to devamp.
    const std::string target = c.devamp_target(c.focus_cue);
    // With nothing to devamp the row is left out and the rows below move up. A target that has no
    // number, or is not in the main list, is shown with a dash.
    if (!target.empty()) {
        const Cue* cue = cue_by_id(list, target);
        const std::string label =
            "Devamp cue " + (cue && !cue->number.empty() ? cue->number : std::string("\u2014"));
        if (draw_key("##devamp", ImVec2(W, ui::scaled(44)), {rgba(0x4F8DF7, 0x2E), rgba(0x4F8DF7, 0xBE), rgba(0xB0CEFF), 2, false, 10},
                     label.c_str(), nullptr, false, "Its vamps play on to their out points at their next vamp end", 15,
                     false))
            c.devamp(target, "Transport", "");
        ImGui::Dummy(ImVec2(1, ui::scaled(2)));
    }

    // Row 3: Pause or Resume, Stop.
    const ImVec2 half((W - ui::scaled(8)) * 0.5f, ui::scaled(66));
    // One key serves for both actions: the status picks its label, tooltip and colours, solid when
    // paused and tinted otherwise, and the click toggles.
    const KeyStyle pause = st.playback.paused
                               ? KeyStyle{rgba(0xFFB03A), rgba(0xFFB03A), rgba(0x0A0E18), 2, false, 12}
                               : KeyStyle{rgba(0xFFB03A, 0x29), rgba(0xFFB03A, 0xBF), rgba(0xFFC86E), 2, false, 12};
    if (draw_key("##pause", half, pause, st.playback.paused ? "Resume" : "Pause", nullptr, !running,
                 st.playback.paused ? "Resume what is paused" : "Pause every running cue", 17, false))
        c.toggle_pause();
    ImGui::SameLine(0, ui::scaled(8));
    if (draw_key("##stop", half, {rgba(0xFF8A3D, 0x33), rgba(0xFF8A3D, 0xD9), rgba(0xFFAD73), 2, false, 12}, "Stop",
                 "Esc", !running, "Stop all cues (Esc)", 17, true, ui::FontSlot::bold))
        c.stop_all();
    ImGui::Dummy(ImVec2(1, ui::scaled(2)));

    // Row 4: Fade out all, a rule, Panic or Release.
    const bool fading = st.fade_out_all_left > 0;
    const std::string fade_sub = fading ? time_text(st.fade_out_all_left) + " left"
                                        : time_text(c.history.show().fade_out_all);
    // The 22 covers the two gaps of 10 and the thin rule between the keys, and the 64 is the Panic
    // key. At scale 1 a width of 308 leaves 222.
    if (draw_key("##fade", ImVec2(std::max(W - ui::scaled(64) - ui::scaled(22), ui::scaled(60)), ui::scaled(64)),
                 {rgba(0xB07CF2, 0x1F), rgba(0xB07CF2, 0x8C), rgba(0xCDB0FA), 1, false, 10},
                 fading ? "Fading out" : "Fade out all", fade_sub.c_str(), !running,
                 "Fade out all: each sound and picture fades over its own time (the show's by default), then those "
                 "cues stop",
                 13, true))
        c.fade_out_all();
    ImGui::SameLine(0, ui::scaled(10));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        dl->AddLine(ImVec2(at.x, at.y + ui::scaled(10)), ImVec2(at.x, at.y + ui::scaled(64) - ui::scaled(10)), ui::faded(rgba(0xFFFFFF, 0x1F)),
                    1);
        // The rule is drawn straight into the draw list, which takes no space in the layout. The
        // dummy holds its place, so the next SameLine continues after it.
        ImGui::Dummy(ImVec2(1, ui::scaled(64)));
    }
    ImGui::SameLine(0, ui::scaled(10));
    // Panic and Release share an id, a size and a place, so key_rects has one entry for both.
    // Neither is disabled, so Panic can be pressed even with no cue running.
    if (st.panic) {
        if (draw_key("##panic", ImVec2(ui::scaled(64), ui::scaled(64)), {rgba(0xFFB03A, 0x28), rgba(0xFFB03A, 0xD2), rgba(0xFFC46E), 2, false, 10},
                     "Release", "panic", false,
                     "Release panic: lift the blackout Panic put on every output and test pattern. Stopped cues stay "
                     "stopped.",
                     13, false, ui::FontSlot::bold)) {
            c.set_blackout_all(false);
            Log::get().info("Cue", "Panic released from the transport: outputs and test patterns show again.");
        }
    } else if (draw_key("##panic", ImVec2(ui::scaled(64), ui::scaled(64)), {rgba(0xFF5050, 0x24), rgba(0xFF7878, 0xCC), rgba(0xFF8A8A), 2, false, 10},
                        "Panic", "Shift+Esc", false, "Stop every cue and black out every output (Shift+Esc)", 13, false,
                        ui::FontSlot::bold)) {
        c.panic();
    }
    ImGui::PopStyleVar();
}

}  // namespace vh
