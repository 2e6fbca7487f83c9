#include "ui/kit/fields.h"

#include "app/cue_texts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vh::ui {

namespace {

// The field that has the keyboard and what it shows, copied every frame it has it; and a field
// that lost the keyboard to a click straight into another before it was drawn again, with its
// text, until it is drawn and sees that it was left.
struct Typing {
    ImGuiID id = 0;
    std::string text;
    ImGuiID left = 0;
    std::string left_text;
};
Typing g_typing;

// The field left for a command: left in the frame after it was asked for, and, when it is to
// come back, activated again in the frame after that and given back its caret in the next.
struct Leaving {
    ImGuiContext* context = nullptr;
    bool leave = false, back = false;
    bool coming_back = false;  // this frame left a field that comes back
    bool give_back = false;    // this frame gives the field the keyboard back
    bool restore = false;      // this frame gives it its caret back
    ImGuiID field = 0;
    int cursor = 0, select_start = 0, select_end = 0;
    bool had_text = false;      // it was a text field
    std::vector<ImWchar> text;  // what it showed
};
Leaving g_leaving;

// The field left for a save, in the frame it is left and in the frame it is given the keyboard
// back.
bool returning(ImGuiID id) {
    const Leaving& l = g_leaving;
    return l.context == GImGui && id != 0 && l.field == id && (l.coming_back || l.restore);
}

// The text input of a typed field; true in the frame it is left after an edit other than with
// Esc, with the text it showed then in `typed`.
bool typed_input(const char* id, std::string_view shown, float width, std::size_t capacity, const char* hint,
                 ImGuiInputTextFlags flags, std::string& typed) {
    Typing& t = g_typing;
    const ImGuiID key = ImGui::GetID(id);
    const bool had_keyboard = t.id == key && ImGui::GetActiveID() == key;
    // In the frame it is left without a key of its own (a frame that began with no field
    // active), it still shows what was typed, not the value it is about to give it.
    // And given the keyboard back after a save, it shows what it showed then.
    const bool leaving = t.id == key && !had_keyboard && (GImGui->ActiveIdPreviousFrame == key || returning(key));
    char buffer[256];
    capacity = std::clamp<std::size_t>(capacity, 2, sizeof buffer);
    fill_buffer(buffer, capacity, had_keyboard || leaving ? std::string_view(t.text) : shown);
    if (width != 0) ImGui::SetNextItemWidth(width);
    // A text longer than the field reads cut with "…" (whole in the tooltip) until it is edited,
    // drawn over the field: the field itself keeps the whole text to edit.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::CalcItemWidth() - 2 * style.FramePadding.x;
    // Not a number: one cut reads as another value, so a number field too narrow shows it clipped.
    const bool number = (flags & (ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsScientific)) != 0;
    // A room too small even for "…" shows the field as it is (clipped), never empty.
    const bool cut = !had_keyboard && !leaving && !number && ImGui::CalcTextSize(buffer).x > room &&
                     !fit_text(nullptr, ImGui::GetFontSize(), buffer, room).empty();
    if (cut) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    if (hint)
        ImGui::InputTextWithHint(id, hint, buffer, capacity, flags);
    else
        ImGui::InputText(id, buffer, capacity, flags);
    if (cut) {
        ImGui::PopStyleColor();
        if (!ImGui::IsItemActive()) {
            const ImVec2 at(ImGui::GetItemRectMin().x + style.FramePadding.x,
                            ImGui::GetItemRectMin().y + style.FramePadding.y);
            draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, at, ImGui::GetColorU32(ImGuiCol_Text), buffer,
                             room, ImGui::IsItemHovered());
        }
    }
    if (flags & (ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsScientific)) select_all_on_double_click();
    if (ImGui::IsItemActive()) {
        if (t.id != key) {
            if (t.id != 0) {
                t.left = t.id;
                t.left_text = std::move(t.text);
            }
            if (t.left == key) t.left = 0;
            t.id = key;
        }
        t.text = buffer;
        return false;
    }
    if (!ImGui::IsItemDeactivated()) return false;
    std::string text;
    if (t.id == key) {
        text = had_keyboard || leaving ? std::string(buffer) : std::move(t.text);
        if (field_comes_back()) {
            t.text = text;
        } else {
            t.id = 0;
            t.text.clear();
        }
    } else if (t.left == key) {
        text = std::move(t.left_text);
        t.left = 0;
    } else {
        return false;
    }
    if (left_with_escape() || !ImGui::IsItemDeactivatedAfterEdit()) return false;
    typed = std::move(text);
    return true;
}

// A field that was to have the keyboard back and cannot (a question has it) is left for good, as
// if it had been left in this frame: one that stays open while it is typed into (a cue list
// cell) closes now, with what the save took from it, and is never drawn open without the
// keyboard. Nothing is active: the frame sees the field left and nothing else.
void left_for_good(ImGuiContext& g, ImGuiID field) {
    g.ActiveIdPreviousFrame = field;
    g.ActiveIdPreviousFrameHasBeenEditedBefore = g.ActiveIdHasBeenEditedBefore = false;
}

void leaving_hook(ImGuiContext* context, ImGuiContextHook*) {
    Leaving& l = g_leaving;
    if (l.context != context) return;
    ImGuiContext& g = *context;
    l.coming_back = false;
    if (l.restore) {
        l.restore = false;
        ImGuiInputTextState& state = g.InputTextState;
        if (g.ActiveId == 0) {
            // It did not take the keyboard, or lost it at once to a question drawn in that same
            // frame (the first save's picker), which it never saw.
            left_for_good(g, l.field);
        } else if (g.ActiveId == l.field && state.ID == l.field) {
            // A field that took its text afresh from the value it stores (the widget library's
            // number fields and drags show it formatted) shows again what it showed: the field
            // takes it as typed.
            const int length = static_cast<int>(l.text.size());
            const bool same = state.CurLenW == length && std::equal(l.text.begin(), l.text.end(), state.TextW.Data);
            if (l.had_text && !same && length < state.TextW.Size) {
                std::copy(l.text.begin(), l.text.end(), state.TextW.Data);
                state.TextW[length] = 0;
                state.CurLenW = length;
                state.CurLenA = ImTextCountUtf8BytesFromStr(state.TextW.Data, state.TextW.Data + length);
                state.TextAIsValid = false;
            }
            // Taken again as by the keyboard, it selected all its text.
            state.Stb.cursor = l.cursor;
            state.Stb.select_start = l.select_start;
            state.Stb.select_end = l.select_end;
            state.CursorClamp();
        }
    }
    if (l.give_back) {
        l.give_back = false;
        if (ImGui::GetTopMostPopupModal() && g.ActiveId == 0) {
            // The save opened a question, which has the keyboard.
            left_for_good(g, l.field);
        } else {
            l.restore = true;
            g.NavActivateInputId = l.field;
        }
    }
    if (l.leave) {
        l.leave = false;
        if (l.back && g.ActiveId != 0) {
            l.coming_back = l.give_back = true;
            l.field = g.ActiveId;
            const ImGuiInputTextState& state = g.InputTextState;
            const bool text = state.ID == g.ActiveId;
            l.cursor = text ? state.Stb.cursor : 0;
            l.select_start = text ? state.Stb.select_start : 0;
            l.select_end = text ? state.Stb.select_end : 0;
            l.had_text = text;
            l.text.assign(state.TextW.Data, state.TextW.Data + (text ? state.CurLenW : 0));
        }
        ImGui::ClearActiveID();
    }
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The number a text starts with (after blanks) and what follows it, blanks cut.
bool leading_number(std::string_view text, double& value, std::string_view& rest) {
    const std::string_view t = trimmed(text);
    const std::string s(t);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str()) return false;
    rest = trimmed(t.substr(static_cast<std::size_t>(end - s.c_str())));
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// The shared body of both time fields.
bool time_input(const char* id, double value, bool unset, const std::string& shown, std::string_view fallback,
                bool or_default, float width, InheritTimeState& state, double* out) {
    char buffer[sizeof state.text];
    ImGui::PushID(id);
    if (state.editing == id && !typed_into(ImGui::GetID("##t"))) state.editing.clear();
    const bool editing = state.editing == id;
    fill_buffer(buffer, sizeof buffer, editing ? std::string_view(state.text) : std::string_view(shown));
    bool changed = false;
    const bool teal = unset && !editing;
    if (teal) ImGui::PushStyleColor(ImGuiCol_Text, colour(pal::teal));
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##t", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll);
    if (teal) {
        ImGui::PopStyleColor();
        dash_last_item();
    }
    const bool deactivated = ImGui::IsItemDeactivated();
    if (ImGui::IsItemActive()) {
        if (!state.editing.empty() && state.editing != id) {
            state.left = state.editing;
            fill_buffer(state.left_text, sizeof state.left_text, state.text);
        }
        state.editing = id;
        fill_buffer(state.text, sizeof state.text, buffer);
    } else if (state.editing == id && left_with_escape()) {
        // Esc takes the typing back: the value stays as it was, even where the text it showed
        // was rounded.
        state.editing.clear();
    } else if (deactivated && (state.editing == id || state.left == id)) {
        const char* typed = state.text;
        if (state.editing == id) {
            if (!field_comes_back()) state.editing.clear();
            fill_buffer(state.text, sizeof state.text, buffer);
        } else {
            state.left.clear();
            typed = state.left_text;
        }
        double result = 0;
        if (read_time_entry(typed, fallback, or_default, result)) {
            if (state.failed == id) state.failed.clear();
            // Left with the text it showed (a time text keeps tenths), it keeps the value it has.
            if (typed != shown && differs(result, value)) {
                if (out) *out = result;
                changed = true;
            }
        } else {
            state.failed = id;
        }
    }
    ImGui::PopID();
    if (state.failed == id) {
        ImGui::PushTextWrapPos(0);
        if (or_default)
            text_coloured(pal::accent, "Type a time like 2 or 0:01.5, or leave it empty to use " + std::string(fallback) + ".");
        else
            text_coloured(pal::accent, "Type a time like 2, 1:30 or 0:12.5.");
        ImGui::PopTextWrapPos();
    }
    return changed;
}

}  // namespace

bool read_typed_number(std::string_view typed, std::string_view shown, double& out) {
    double value = 0;
    std::string_view rest;
    if (!leading_number(typed, value, rest) || !std::isfinite(value)) return false;
    if (!rest.empty()) {
        double shown_value = 0;
        std::string_view unit;
        if (!leading_number(shown, shown_value, unit) || unit != rest) return false;
    }
    out = value;
    return true;
}

void leave_field_in_next_frame(bool back) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    Leaving& l = g_leaving;
    if (l.context != g) {
        l = Leaving{};
        l.context = g;
    }
    l.leave = true;
    l.back = back;
    for (const ImGuiContextHook& hook : g->Hooks)
        if (hook.Callback == leaving_hook) return;
    // Right after the new frame began: the field is left before anything is drawn, and sees that
    // it was left (the frame before had it active) when it is drawn.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = leaving_hook;
    ImGui::AddContextHook(g, &hook);
}

bool field_comes_back() { return g_leaving.context == ImGui::GetCurrentContext() && g_leaving.coming_back; }

bool typed_into(unsigned int id) {
    const ImGuiContext& g = *GImGui;
    return id != 0 && (g.ActiveId == id || g.ActiveIdPreviousFrame == id || returning(id));
}

bool field_back_has_keyboard() {
    const Leaving& l = g_leaving;
    return l.context == GImGui && l.field != 0 && GImGui->ActiveId == l.field;
}

namespace {
ImGuiID g_notice = 0;
}  // namespace

void mark_notice() {
    if (const ImGuiWindow* window = ImGui::GetCurrentWindow()) g_notice = window->ID;
}

bool is_notice(unsigned int window_id) { return window_id != 0 && window_id == g_notice; }

bool left_after_edit() { return ImGui::IsItemDeactivatedAfterEdit() && !field_comes_back(); }

bool left_with_escape() {
    return ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
}

void select_all_on_double_click() {
    if (!ImGui::IsItemActive() || !ImGui::IsMouseDoubleClicked(0) || !ImGui::IsItemHovered()) return;
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) state->SelectAll();
}

bool typed_text(const char* id, std::string_view value, std::string& out, float width, std::size_t capacity,
                const char* hint) {
    std::string typed;
    if (!typed_input(id, value, width, capacity, hint, 0, typed) || typed == value) return false;
    out = std::move(typed);
    return true;
}

bool typed_int(const char* id, int value, int& out, float width) {
    const std::string shown = std::to_string(value);
    std::string typed;
    double number = 0;
    if (!typed_input(id, shown, width, 32, nullptr, ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll,
                     typed) ||
        !read_typed_number(typed, shown, number))
        return false;
    const int whole = static_cast<int>(std::clamp(std::round(number), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    if (whole == value) return false;
    out = whole;
    return true;
}

bool typed_float(const char* id, float value, float& out, float width, const char* format) {
    char shown[64];
    ImGui::DataTypeFormatString(shown, sizeof shown, ImGuiDataType_Float, &value, format);
    std::string typed;
    double number = 0;
    // Left with the text it showed (rounded to its format), it keeps the value it has.
    if (!typed_input(id, shown, width, 64, nullptr,
                     ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_AutoSelectAll, typed) ||
        typed == shown || !read_typed_number(typed, shown, number))
        return false;
    const float f = static_cast<float>(number);
    if (!std::isfinite(f) || f == value) return false;
    out = f;
    return true;
}

bool read_time_entry(std::string_view typed, std::string_view fallback_text, bool or_default, double& result) {
    const std::string t = lower(typed);
    const std::string f = lower(fallback_text);
    const double unset = or_default ? -1.0 : 0.0;
    if (t.empty() || t == f) {
        result = unset;
        return true;
    }
    if (or_default) {
        // Typing back the time the default text begins with keeps the default.
        const size_t blank = f.find(' ');
        if (blank != std::string::npos && t == f.substr(0, blank)) {
            result = unset;
            return true;
        }
    }
    const auto seconds = parse_time_text(typed);
    if (!seconds) return false;
    result = *seconds;
    return true;
}

bool time_field(const char* id, double value, std::string_view fallback_text, float width, InheritTimeState& state,
                double* out) {
    const bool set = value > 0;
    return time_input(id, value, !set, set ? time_text(value) : std::string(fallback_text), fallback_text, false, width,
                      state, out);
}

bool time_field_or_default(const char* id, double value, std::string_view default_text, float width,
                           InheritTimeState& state, double* out) {
    const bool use_default = value < 0;
    return time_input(id, value, use_default, use_default ? std::string(default_text) : time_text(value), default_text,
                      true, width, state, out);
}

bool popup_button(const char* label, const char* popup_id, std::string_view tooltip_text, int kind) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = button(label, kind);
    if (ImGui::IsItemHovered() && !tooltip_text.empty()) tooltip(tooltip_text);
    if (pressed) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const std::string base(popup_id);
        storage->SetFloat(ImGui::GetID((base + "/x").c_str()), at.x);
        storage->SetFloat(ImGui::GetID((base + "/y").c_str()), at.y + ImGui::GetFrameHeight() + 10.0f * ui_scale());
        ImGui::OpenPopup(popup_id);
    }
    return pressed;
}

bool begin_popup_below(const char* popup_id) {
    if (ImGui::IsPopupOpen(popup_id)) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const std::string base(popup_id);
        const ImVec2 at(storage->GetFloat(ImGui::GetID((base + "/x").c_str())),
                        storage->GetFloat(ImGui::GetID((base + "/y").c_str())));
        ImGui::SetNextWindowPos(at, ImGuiCond_Appearing, ImVec2(0, 0));
    }
    return ImGui::BeginPopup(popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
}

bool choice_with_detail(std::string_view name, std::string_view detail, bool selected, const char* id) {
    // The name is drawn apart from the selectable's id, so "##" or "%" in it shows as typed.
    const std::string sel_id = std::string("##") + id;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 name_size = ImGui::CalcTextSize(name.data(), name.data() + name.size());
    const bool clicked = ImGui::Selectable(sel_id.c_str(), selected, 0, ImVec2(0, name_size.y));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float y = min.y + (max.y - min.y - name_size.y) * 0.5f;
    // A list narrower than the entry cuts its name with "…" and gives the detail only the room
    // left; the whole entry is then in the tooltip.
    const float room = std::min(max.x, dl->GetClipRectMax().x) - at.x;
    bool cut = draw_fitted_text(dl, nullptr, 0, ImVec2(at.x, y), ImGui::GetColorU32(ImGuiCol_Text), name, room, false);
    const std::string d = detail.empty() ? std::string() : "  \u00B7 " + std::string(detail);
    if (!d.empty() && !cut)
        cut = draw_fitted_text(dl, nullptr, 0, ImVec2(min.x + name_size.x, y), faded(pal::muted), d,
                               room - name_size.x, false);
    if (cut && ImGui::IsItemHovered()) tooltip(std::string(name) + d);
    return clicked;
}

}  // namespace vh::ui
