// Fades and the level line of the per-cue editor's bars: four fade keys that move the fades,
// their menu, the level or opacity knob, and the chip that says when the layer ends.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/lane_texts.h"
#include "ui/timeline/timeline_panel.h"

namespace vh {

namespace {

using ui::rgba;
constexpr uint32_t fk_orange = 0xFFB03A, fk_text = 0xF4F6FB, fk_dark = 0x0A0E18, fk_dim = 0xB4BCCB, fk_white = 0xFFFFFF;

// The upper bound is tested first, so a range with hi below lo still gives a defined result, where
// std::clamp would be undefined: clamp_hi_first(5, 0, -1) is -1.
double clamp_hi_first(double v, double lo, double hi) { return v > hi ? hi : std::max(v, lo); }

struct FadeView {
    LayerFades fades;
    // Its at is an offset in seconds from the layer's start, and its length is the fade-in the bar
    // draws.
    PlayedFadeIn in;  // as it plays
    double fade_out = 0;
    bool found = false;
};

// Searches videos, then sounds, then taviks, and copies the first match out, so the view stays
// valid when the cue is edited later. An unknown id leaves found false, and draw_fade_keys then
// draws nothing.
FadeView find_fades(const Cue& cue, const std::string& id, double crossfade_in) {
    FadeView v;
    for (const Video& x : cue.videos)
        if (x.id == id) return {x.fade_keys, played_fade_in(x, crossfade_in), x.fade_out, true};
    for (const Sound& x : cue.sounds)
        if (x.id == id) return {x.fade_keys, played_fade_in(x, crossfade_in), x.fade_out, true};
    for (const TavikItem& x : cue.taviks)
        if (x.id == id) return {x.fade_keys, played_fade_in(x, crossfade_in), x.fade_out, true};
    return v;
}

}  // namespace

// One editing path for the three layer kinds: 0 is a video, 1 a sound, anything else a tavik. The
// change callback gets the layer's keys, fade-in length and fade-out length by reference and
// writes them in place.
void TimelinePanel::edit_fades(Frame& f, int kind, const std::string& id, const std::string& label,
                               const std::function<void(LayerFades&, double&, double&)>& change) {
    const std::string cue_id = f.cue_id;
    // The deferred lambda owns copies of the ids, label and callback, so it doesn't depend on the
    // Frame when it runs. The inner lambdas borrow change by reference and are valid only during
    // the edit call.
    defer([this, cue_id, kind, id, label, change] {
        if (kind == 0)
            controller.edit_video(cue_id, id, label, [&](Video& v) { change(v.fade_keys, v.fade_in, v.fade_out); });
        else if (kind == 1)
            controller.edit_sound(cue_id, id, label, [&](Sound& a) { change(a.fade_keys, a.fade_in, a.fade_out); });
        else
            controller.edit_tavik(cue_id, id, label, [&](TavikItem& t) { change(t.fade_keys, t.fade, t.fade_out); });
    });
}

// Works out four times (fade-in start and end, fade-out start and end), turns them into screen
// points, then handles each key as its own item. A drag only shifts the picture; the layer is
// edited once, on release.
void TimelinePanel::draw_fade_keys(Frame& f, int kind, const std::string& id, float y, float h, double start,
                                   double end, bool fixed_end) {
    const FadeView view = find_fades(*f.cue, id, cue_crossfade_in(f));
    if (!view.found) return;
    const float s = f.s;
    ImDrawList* dl = f.dl;
    const ImGuiIO& io = ImGui::GetIO();
    const LayerFades& F = view.fades;
    const double crossfade = controller.history.show().crossfade;
    const double fin = view.in.length;
    double T[4];
    // With start 10, at 1 and length 2, the fade-in keys stand at 11 and 13.
    T[0] = start + view.in.at;
    T[1] = T[0] + fin;
    double fout;
    if (fixed_end) {
        // A layer that ends by itself fades over its own fade-out there, typed or not.
        fout = view.fade_out;
        // The fade-out is counted back from the end: end 20 with a fade-out of 3 puts key 2 at 17.
        T[3] = end;
        T[2] = end - fout;
    } else {
        // Without a fixed end the fade-out begins at the end plus out_at and runs past it. A typed
        // length wins; otherwise the next GO's crossfade is used, or 0 if no GO follows. End 20,
        // out_at 1 and length 2 give 21 to 23.
        const int next = next_go_index(*f.list, f.index);
        fout = F.out_typed ? view.fade_out : next >= 0 ? crossfade_in(*f.list, next, crossfade) : 0.0;
        T[2] = end + F.out_at;
        T[3] = T[2] + fout;
    }
    const float top = y + 5 * s, bottom = y + h - 5 * s;
    ImVec2 key[4];
    for (int k = 0; k < 4; ++k) {
        float x = f.x(T[k]);
        // While the button is held, the dragged key follows the mouse on screen only. T keeps the
        // stored time, which the release code needs as its base.
        if (fade_key_drag.id == id && fade_key_drag.key == k && ImGui::IsMouseDown(ImGuiMouseButton_Left))
            x += io.MousePos.x - fade_key_drag.press_x;
        // Keys 0 and 3 are the silent or invisible ends, so they sit at the bottom; keys 1 and 2
        // mark the full level at the top.
        key[k] = ImVec2(x, k == 0 || k == 3 ? bottom : top);
    }
    if (fin > 0) dl->AddLine(key[0], key[1], rgba(fk_text), 1.5f * s);
    if (fout > 0 && start < end) dl->AddLine(key[2], key[3], rgba(fk_text), 1.5f * s);
    // The fade tail reaches past the bar's end, so it gets a dashed box. If out_at delays the
    // fade, a flat line joins the end to key 2 to show the layer still at full level.
    if (!fixed_end && fout > 0 && start < end && key[3].x > f.x(end) + 2 * s) {
        const float xe = f.x(end);
        ui::dashed_rect(dl, ImVec2(xe, y + 2 * s), ImVec2(key[3].x, y + h - 2 * s), rgba(fk_text, 120), 5);
        if (key[2].x > xe) dl->AddLine(ImVec2(xe, top), key[2], rgba(fk_text), 1.5f * s);
        dl->AddCircleFilled(ImVec2(xe, top), 3.5f * s, rgba(fk_orange));
    }
    ImGui::PushID(("fadekeys/" + id).c_str());
    for (int k = 0; k < 4; ++k) {
        // Key 0 is always there, so a fade-in can be pulled out of nothing. Key 1 needs a length
        // or a typed fade. The fade-out keys need a bar with length, and key 3 is hidden on a
        // fixed end because it can't move.
        const bool shown = k == 0 || (k == 1 && (fin > 0 || F.in_typed)) || (k == 2 && start < end) ||
                           (k == 3 && start < end && !fixed_end);
        if (!shown) continue;
        ImGui::PushID(k);
        ImGui::SetCursorScreenPos(ImVec2(key[k].x - 5 * s, key[k].y - 5 * s));
        ImGui::InvisibleButton("##fk", ImVec2(10 * s, 10 * s), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        placed["fadekey:" + id + ":" + std::to_string(k)] = key[k];
        // The button also activates on a right press, so the left button is checked before a drag
        // begins.
        if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) fade_key_drag = {id, k, io.MousePos.x};
        // The id and key must match the drag that was started, which keeps a released right-click
        // from moving anything. dx is taken before the drag state is cleared.
        if (ImGui::IsItemDeactivated() && fade_key_drag.id == id && fade_key_drag.key == k) {
            const float dx = io.MousePos.x - fade_key_drag.press_x;
            fade_key_drag = FadeKeyDrag{};
            // A release less than 3 scaled pixels from the press counts as a click and changes
            // nothing.
            if (std::abs(dx) >= 3 * s) {
                // The new time comes from the key's own place plus the mouse travel, so grabbing a
                // key off its centre doesn't make it jump.
                const double t = f.t(f.x(T[k]) + dx);
                edit_fades(f, kind, id, k < 2 ? "Move a fade-in key" : "Move a fade-out key",
                           [=](LayerFades& lf, double& in_len, double& out_len) {
                               if (k == 0) {
                                   // Moving the first key keeps the fade's end where it is. With
                                   // in_at 1 and fin 2 the end is at 3; a drop at 2.5 gives in_at
                                   // 2.5 and length 0.5. The key can't go before the layer's start
                                   // or past the fade's end.
                                   const double a = clamp_hi_first(t - start, 0, lf.in_at + fin);
                                   in_len = lf.in_at + fin - a;
                                   lf.in_at = a;
                                   lf.in_moved = lf.in_typed = true;
                               } else if (k == 1) {
                                   // The second key changes only the length, and a drop left of
                                   // the first key gives 0.
                                   in_len = std::max(0.0, t - start - lf.in_at);
                                   lf.in_moved = lf.in_typed = true;
                               } else if (k == 2 && fixed_end) {
                                   // On a fixed end only the length changes, up to the whole
                                   // layer: end 20 and a drop at 17.5 give 2.5. out_at has no part
                                   // in this case, so it stays as it was.
                                   out_len = clamp_hi_first(end - t, 0, end - start);
                                   lf.out_typed = true;
                               } else if (k == 2) {
                                   // The fade-out's far end stays put while its start moves. With
                                   // out_at 1 and fout 2, a drop 0.5 after the end gives out_at
                                   // 0.5 and length 2.5. As fout may be the next GO's crossfade,
                                   // the flag below makes the result a typed length.
                                   const double a = clamp_hi_first(t - end, 0, lf.out_at + fout);
                                   out_len = lf.out_at + fout - a;
                                   lf.out_at = a;
                                   lf.out_moved = lf.out_typed = true;
                               } else {
                                   // The last key sets the length from the fade's start, never
                                   // below 0.
                                   out_len = std::max(0.0, t - end - lf.out_at);
                                   lf.out_moved = lf.out_typed = true;
                               }
                           });
                Log::get().info("Timeline", std::string(k < 2 ? "Fade-in" : "Fade-out") + " key moved to " + time_text(t) +
                                                " (" + cue_label_by_id(*f.list, f.cue_id) + ").");
            }
        }
        // A right-click records which layer, side and kind the menu will act on;
        // draw_fade_key_menu and set_fade_curve read these fields. The popup is only named here,
        // since ImGui popup ids depend on the id stack and this point is inside the layer's and
        // key's scopes.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            fade_menu_layer = id;
            fade_menu_out = k > 1;
            fade_menu_kind = kind;
            opening_popup_ = "##fadekeymenu";
        }
        const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        const ImVec2 c = key[k];
        const float r = 5 * s;
        const ImVec2 pts[4] = {ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y), ImVec2(c.x, c.y + r), ImVec2(c.x - r, c.y)};
        dl->AddConvexPolyFilled(pts, 4, hot ? rgba(fk_orange) : rgba(0xDCE2F0, 200));
        dl->AddPolyline(pts, 4, rgba(fk_dark, 220), ImDrawFlags_Closed, 1.5f * s);
        // The two keys of a fade share one moved flag, so dragging either removes the ring from
        // both.
        const bool moved = k < 2 ? F.in_moved : F.out_moved;
        if (!moved) dl->AddCircle(c, 8 * s, hot ? rgba(fk_orange) : rgba(fk_text, 150), 16, 1.2f * s);
        last.marks.push_back("fadekey:" + id + ":" + std::to_string(k) + (moved ? "" : " ring"));
        if (ImGui::IsItemHovered() && !ImGui::IsItemActive()) {
            char tip[320];
            std::snprintf(tip, sizeof tip,
                          "%s key %s at %s%s.\nDrag to move it; right-click for Linear, Ease, Delete the fade, or its default places.",
                          k < 2 ? "Fade-in" : "Fade-out", k == 0 || k == 2 ? "(its start)" : "(its end)",
                          time_text(T[k]).c_str(), moved ? "" : " (its default place)");
            ui::tooltip(tip);
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

// Acts on the layer held in the fade_menu fields, so it is meant to be called from the menu.
// Unlike edit_fades, it calls the controller at once.
void TimelinePanel::set_fade_curve(Frame& f, KeyCurve curve) {
    const std::string cue_id = f.cue_id, id = fade_menu_layer;
    const bool out = fade_menu_out;
    if (fade_menu_kind == 0) {
        controller.edit_video(cue_id, id, "Fade curve", [=](Video& v) { (out ? v.fade_out_curve : v.fade_in_curve) = curve; });
    } else if (fade_menu_kind == 1) {
        // Sounds store a fade shape instead of a KeyCurve, so the curve is translated: ease maps
        // to ease and any other curve to linear. Equal power has no KeyCurve here, which is why
        // the menu sets it directly.
        const std::uint8_t shape = curve == curve_ease ? fade_shape_ease : fade_shape_linear;
        controller.edit_sound(cue_id, id, out ? "Fade out curve" : "Fade shape",
                              [=](Sound& a) { (out ? a.fade_out_shape : a.fade_shape) = shape; });
    } else {
        // A tavik's fade-in curve is the field named plain curve.
        controller.edit_tavik(cue_id, id, "Fade curve", [=](TavikItem& t) { (out ? t.fade_out_curve : t.curve) = curve; });
    }
}

void TimelinePanel::draw_fade_key_menu(Frame& f) {
    if (!ImGui::BeginPopup("##fadekeymenu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const bool out = fade_menu_out;
    const int kind = fade_menu_kind;
    const std::string id = fade_menu_layer;
    if (ImGui::MenuItem("Linear")) set_fade_curve(f, curve_linear);
    if (ImGui::MenuItem("Ease")) set_fade_curve(f, curve_ease);
    if (kind == 1 && ImGui::MenuItem("Equal power"))
        controller.edit_sound(f.cue_id, id, out ? "Fade out curve" : "Fade shape",
                              [out](Sound& a) { (out ? a.fade_out_shape : a.fade_shape) = fade_shape_equal_power; });
    ImGui::Separator();
    auto apply = [&](const char* label, const std::function<void(LayerFades&, double&, double&)>& change) {
        edit_fades(f, kind, id, label, change);
    };
    if (ImGui::MenuItem(out ? "Delete the fade out (at once)" : "Delete the fade in (snaps in)"))
        apply(out ? "Delete fade out" : "Delete fade in", [out](LayerFades& lf, double& in_len, double& out_len) {
            if (out) {
                out_len = 0;
                // A zero length must be marked typed, or draw_fade_keys would fall back to the
                // next GO's crossfade and the fade would return.
                lf.out_typed = true;
                lf.out_at = 0;
                lf.out_moved = false;
            } else {
                in_len = 0;
                lf.in_typed = true;
                lf.in_at = 0;
                lf.in_moved = false;
            }
        });
    // Resets only the offset and the moved flag; the length and whether it is typed stay.
    if (ImGui::MenuItem("Back to its default places"))
        apply("Fade keys back", [out](LayerFades& lf, double&, double&) {
            (out ? lf.out_at : lf.in_at) = 0;
            (out ? lf.out_moved : lf.in_moved) = false;
        });
    // The stored length is left alone; clearing the typed flag is what hands the length back to
    // the crossfade.
    if (ImGui::MenuItem(out ? "Untyped: the GO's crossfade" : "Untyped: the cue's crossfade"))
        apply("Fade untyped", [out](LayerFades& lf, double&, double&) {
            (out ? lf.out_typed : lf.in_typed) = false;
            (out ? lf.out_at : lf.in_at) = 0;
            (out ? lf.out_moved : lf.in_moved) = false;
        });
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Draws a bar's controls in order: fade keys, level knob, end chip. ImGui gives the hover to the
// item submitted first, so a fade key wins where it overlaps the knob.
void TimelinePanel::draw_level_line(Frame& f, float y, float x0, float x1, const BarControls& bar) {
    const float s = f.s;
    // Bars of 24 scaled pixels or less get none of these controls.
    if (x1 <= x0 + 24 * s) return;
    ImDrawList* dl = f.dl;
    const ImGuiIO& io = ImGui::GetIO();
    const float h = 30 * s;
    ImGui::PushID(("bar/" + bar.id).c_str());
    // A bar without a positive length passes its start as its end, which makes draw_fade_keys hide
    // the fade-out keys.
    draw_fade_keys(f, bar.video ? 0 : 1, bar.id, y, h, bar.start, bar.length > 0 ? bar.start + bar.length : bar.start,
                   bar.fixed_end);
    const float lx = x0 + 10 * s, rx = std::min(x0 + 220 * s, x1 - 10 * s), ly = y + h - 7 * s;
    if (rx > lx + 30 * s) {
        // Opacity runs 0 to 1 and level -60 to 12 dB, both linear along the line. A level of 0 dB
        // sits at 60/72, about 83% of the way; values outside the range pin the knob to an end.
        const double low = bar.video ? 0.0 : -60.0, high = bar.video ? 1.0 : 12.0;
        const double u = std::clamp((bar.value - low) / (high - low), 0.0, 1.0);
        const float kx = lx + static_cast<float>(u) * (rx - lx);
        ImGui::SetCursorScreenPos(ImVec2(kx - 5 * s, ly - 5 * s));
        ImGui::InvisibleButton("##level", ImVec2(10 * s, 10 * s));
        placed["level:" + bar.id] = ImVec2(kx, ly);
        // This entry holds the line's left and right x, not a point.
        placed["levelline:" + bar.id] = ImVec2(lx, rx);
        const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        // The level is edited on each frame the mouse moves sideways during the drag, not on
        // release as with the fade keys.
        if (ImGui::IsItemActive() && io.MouseDelta.x != 0) {
            const double c = std::clamp(static_cast<double>((io.MousePos.x - lx) / (rx - lx)), 0.0, 1.0);
            const std::string cue_id = f.cue_id, id = bar.id;
            if (bar.video)
                defer([this, cue_id, id, c] {
                    controller.edit_video_values(cue_id, id, "Opacity", [c](LayerValues& v) { v.opacity = c; }, "opacity:" + id);
                });
            else
                defer([this, cue_id, id, c] {
                    // The middle of the line gives -60 + 72 * 0.5 = -24 dB. The far left jumps to
                    // -120 instead of -60, which is the silence the tooltip promises.
                    controller.edit_sound_level(cue_id, id, c <= 0 ? -120.0 : -60.0 + 72.0 * c, "level:" + id);
                });
        }
        dl->AddLine(ImVec2(lx, ly), ImVec2(rx, ly), rgba(fk_white, 40), 2 * s);
        dl->AddLine(ImVec2(lx, ly), ImVec2(kx, ly),
                    hot ? rgba(fk_orange) : bar.video ? rgba(0xB07CF2, 200) : rgba(0x3DD68C), 2 * s);
        dl->AddCircleFilled(ImVec2(kx, ly), hot ? 5 * s : 4 * s, hot ? rgba(fk_orange) : rgba(fk_text));
        if (hot) {
            char tip[96];
            if (bar.video)
                std::snprintf(tip, sizeof tip, "Opacity %.0f%%. Drag.", bar.value * 100);
            else
                std::snprintf(tip, sizeof tip, "Level %s. Drag (left end = silent).", db_text(bar.value).c_str());
            ui::tooltip(tip);
            last.marks.push_back(std::string("level tip:") + tip);
        }
    }
    draw_end_chip(f, y, x0, x1, bar);
    ImGui::PopID();
}

// Replaces the end of a video or sound but keeps its fade. The menu builds each LayerEnd from
// scratch, so copying it whole would lose the fade already set.
void TimelinePanel::set_layer_end(Frame& f, const std::string& id, bool video, const std::string& label, const LayerEnd& end) {
    const std::string cue_id = f.cue_id;
    defer([this, cue_id, id, video, label, end] {
        if (video)
            controller.edit_video(cue_id, id, label, [end](Video& v) {
                const double fade = v.end.fade;
                v.end = end;
                v.end.fade = fade;
            });
        else
            controller.edit_sound(cue_id, id, label, [end](Sound& a) {
                const double fade = a.end.fade;
                a.end = end;
                a.end.fade = fade;
            });
    });
}

void TimelinePanel::draw_end_chip(Frame& f, float y, float x0, float x1, const BarControls& bar) {
    const float s = f.s;
    ImDrawList* dl = f.dl;
    // The same wording serves as the chip's text and as the test for which menu item is ticked, so
    // both must come from layer_end_when_text.
    const std::string w = layer_end_when_text(*f.list, f.index, bar.end);
    const std::string text = w == "the next GO (with this cue)" ? "until next GO" : "until " + w;
    const float fs = ImGui::GetFontSize() * 0.9f;
    const ImVec2 ts = f.regular->CalcTextSizeA(fs, 1e9f, 0, text.c_str());
    const float cw = ts.x + 12 * s, ch = ts.y + 4 * s;
    const float cx = x1 - cw - 6 * s, cy = y + 3 * s;
    // The chip needs 60 scaled pixels free to its left. The popup below is outside this test, so
    // an open menu stays usable if the bar shrinks. Both use the id scope pushed by
    // draw_level_line, giving each bar its own menu.
    if (cx > x0 + 60 * s) {
        ImGui::SetCursorScreenPos(ImVec2(cx, cy));
        ImGui::InvisibleButton("##end", ImVec2(cw, ch));
        placed["chip:" + bar.id] = ImVec2(cx + cw / 2, cy + ch / 2);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ImGui::OpenPopup("##endmenu");
        // The chip lights up when the layer departs from ending with its cue. Keeping for the
        // group counts only if the cue is in a group.
        const bool lit = bar.end.kind != end_with_cue || (bar.end.group && !f.cue->group.empty());
        dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + cw, cy + ch), rgba(fk_dark, 200), ch / 2);
        dl->AddRect(ImVec2(cx, cy), ImVec2(cx + cw, cy + ch), lit ? rgba(fk_orange, 140) : rgba(fk_white, 33), ch / 2, 0, 1.0f);
        dl->AddText(f.regular, fs, ImVec2(cx + 6 * s, cy + 2 * s), lit ? rgba(fk_orange) : rgba(fk_dim), text.c_str());
        last.marks.push_back("chip:" + text + (lit ? " lit" : ""));
        if (ImGui::IsItemHovered()) ui::tooltip("When it ends. Click to choose.");
    }
    if (ImGui::BeginPopup("##endmenu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        const std::string id = bar.id;
        const bool video = bar.video;
        ui::section_caption("Plays until");
        bool edited = false;
        const bool next_go = ImGui::MenuItem("the next GO (with this cue)", nullptr, w == "the next GO (with this cue)");
        placed["endmenu:next GO"] = item_centre();
        if (next_go) {
            set_layer_end(f, id, video, "Plays until the next GO", LayerEnd{});
            edited = true;
        }
        const int g = next_go_index(*f.list, f.index);
        // The first GO has its own item above, so the list starts at the one after it: with GOs at
        // 5, 7 and 9 it offers 7 and 9. A choice ends the loop through edited, after PopID has
        // run.
        for (int H = g >= 0 ? next_go_index(*f.list, g) : -1; H >= 0 && !edited; H = next_go_index(*f.list, H)) {
            const LayerEnd end = end_at_cue_start(*f.list, H);
            const std::string t = layer_end_when_text(*f.list, f.index, end);
            // Two entries may read the same, so the cue index keeps their ids apart.
            ImGui::PushID(H);
            if (ImGui::MenuItem(t.c_str(), nullptr, w == t)) {
                set_layer_end(f, id, video, "Plays until a later GO", end);
                edited = true;
            }
            ImGui::PopID();
        }
        const bool stop = !edited && ImGui::MenuItem("Stop", nullptr, w == "Stop");
        placed["endmenu:Stop"] = item_centre();
        if (stop) {
            LayerEnd end;
            end.kind = end_until_stopped;
            set_layer_end(f, id, video, "Plays until Stop", end);
            edited = true;
        }
        // Offered only when the cue belongs to a group.
        if (!edited && !f.cue->group.empty() && ImGui::MenuItem("For the group", nullptr, bar.end.group)) {
            LayerEnd end;
            end.group = true;
            set_layer_end(f, id, video, "Keep for the group", end);
            edited = true;
        }
        ImGui::Separator();
        ImGui::BeginDisabled();
        ui::text("More ways to end: in the Inspector.");
        ImGui::EndDisabled();
        ImGui::EndPopup();
    }
}

}  // namespace vh
