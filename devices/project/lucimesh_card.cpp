/*
 * Words and draws the state of a project's Tavik and of the pixel outputs that follow it.
 * status_device_of and outputs_following pick the matching entries out of the live state,
 * push_state_of compares fingerprints, and the text functions turn those results into wording
 * without touching the interface. States travel as small integers that are mapped to colours late.
 * The field and row helpers at the end draw into the current ImGui window, so the order of calls
 * is the order on screen.
 */
#include "devices/project/lucimesh_card.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/texts.h"
#include "output/output_host.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

std::string output_name(const FollowingOutput& o) {
    return o.name.empty() ? "Output " + std::to_string(o.number) : o.name;
}

// The label before a field, aligned with it.
void field_label(const char* label) {
    // Without a label nothing is drawn and SameLine is skipped, so the field starts wherever the
    // cursor already is.
    if (!label || !*label) return;
    ImGui::AlignTextToFramePadding();
    ui::text(label);
    ImGui::SameLine();
}

}  // namespace

// The first matching test wins, so the order is the priority. The numbers fit pill_kind_of_state:
// 1 green, 2 orange, 3 red and 0 plain.
StateText tavik_state_text(bool bound, bool finding, const TavikService::Tavik* found, bool controlled) {
    if (!bound) return {"Not bound to a Tavik", 0};
    if (found) {
        // Link failures come before the controller flag, so a device that cannot be reached is not
        // shown as controlled even if the flag is still set.
        if (found->link == TavikService::unreachable) return {"Not reached, trying again", 3};
        if (found->link == TavikService::refused) return {"Refused", 3};
        if (found->controller) return {"Cuevane controls it", 1};
        if (!found->refusal.empty()) return {"Control refused", 3};
        // Connected with neither control nor a refusal: controlled tells whether control is still
        // being sought or the link only observes.
        if (found->link == TavikService::connected) return {controlled ? "Taking control\u2026" : "Watching (observer)", 2};
        return {"Connecting\u2026", 2};
    }
    // Bound but not found: finding separates a search without a result from no search at all.
    return finding ? StateText{"Not on the network", 3} : StateText{"Not looking", 0};
}

std::string tavik_unreached_text(const TavikService::Tavik& found, bool controlled) {
    if (found.link != TavikService::unreachable) return {};
    std::string text = "Not reached";
    if (!found.problem.empty()) text += ": " + found.problem;
    text += ". Trying again every 5 s";
    // Each branch ends the sentence itself. With the problem "timeout" and controlled false the
    // whole reads "Not reached: timeout. Trying again every 5 s."
    text += controlled ? "; Cuevane takes control again when it answers." : ".";
    return text;
}

std::string pixels_unsent_text(const std::vector<FollowingOutput>& outputs, bool straight_to_strand) {
    if (!straight_to_strand) return {};
    if (outputs.empty())
        return "Nothing in this show sends its own pixels: make a pixel output for its pixels (Pixel output, below).";
    // One sending output is enough for no warning. If none sends, only the first is named.
    for (const FollowingOutput& o : outputs)
        if (o.sending) return {};
    return output_name(outputs.front()) +
           " follows its pixels but is not sending: switch it on in Pixel output, below.";
}

std::string following_output_text(const FollowingOutput& o) {
    return output_name(o) + " \u00b7 " + std::to_string(o.width) + " \u00d7 " + std::to_string(o.height) + " pixels";
}

std::string following_output_send_text(const FollowingOutput& o) {
    if (o.sending)
        return following_output_text(o) + ": sending to universe " + std::to_string(o.universe) + ", address " +
               std::to_string(o.address) + ".";
    return following_output_text(o) +
           ": not sending (Send these cells to Lucimesh is off), so its pixels get nothing from it.";
}

std::string following_outputs_summary(const std::vector<FollowingOutput>& outputs, bool& any_not_sending) {
    // Set before the early return, so the caller gets a defined value for an empty list too.
    any_not_sending = false;
    if (outputs.empty()) return "None for its pixels yet";
    std::string text;
    for (const FollowingOutput& o : outputs) {
        if (!text.empty()) text += "; ";
        // An unnamed output 2 of 16 by 8 cells that is off reads "Output 2 · 16 × 8 pixels · not
        // sending"; further outputs follow after a semicolon.
        text += following_output_text(o);
        if (!o.sending) {
            text += " \u00b7 not sending";
            any_not_sending = true;
        }
    }
    return text;
}

// Returns 0 for never pushed, 1 for unchanged since the push and 2 for changed. The summary and
// the push line below read these numbers.
int push_state_of(const lu::Tavik& tavik, const std::string& fingerprint) {
    if (tavik.pushed.empty()) return 0;
    return tavik.pushed == fingerprint ? 1 : 2;
}

ColouredText tavik_state_summary(const lu::Tavik& tavik, const TavikService::Tavik* found, int push_state,
                                 std::size_t patch_errors, std::size_t patch_warnings) {
    ColouredText out;
    if (tavik.bound) {
        out.text = "Bound";
        if (found && !found->firmware.empty()) out.text += " \u00b7 " + found->firmware;
        out.text += push_state == 0   ? " \u00b7 never pushed"
                    : push_state == 1 ? " \u00b7 pushed"
                                      : " \u00b7 changes not pushed";
    } else {
        out.text = "Not bound to a Tavik on the network";
    }
    // found may be null even for a bound Tavik, which then counts as having no faults.
    const std::size_t faults = found ? found->faults.size() : 0;
    if (faults > 0) out.text += " \u00b7 " + std::to_string(faults) + (faults == 1 ? " fault" : " faults");
    if (patch_errors > 0)
        out.text += " \u00b7 " + std::to_string(patch_errors) + (patch_errors == 1 ? " patch error" : " patch errors");
    if (patch_warnings > 0)
        out.text +=
            " \u00b7 " + std::to_string(patch_warnings) + (patch_warnings == 1 ? " patch warning" : " patch warnings");
    // Patch errors outrank everything else that sets a colour. A bound Tavik that was never pushed
    // does not set one by itself, and with no case met the colour stays at its default.
    if (patch_errors > 0)
        out.colour = ui::pal::red_light;
    else if ((tavik.bound && push_state == 2) || faults > 0 || patch_warnings > 0)
        out.colour = ui::pal::accent;
    return out;
}

ColouredText tavik_push_line(const lu::Tavik& tavik, int push_state, bool pushing) {
    // Tested first, so a running push hides the older state, which would otherwise still read as
    // changed or never pushed.
    if (pushing) return {"Pushing\u2026", ui::pal::dim};
    if (!tavik.bound) return {};
    if (push_state == 0) return {"Never pushed from this show.", ui::pal::muted};
    if (push_state == 1) return {"On the Tavik: nothing changed since the last push.", ui::pal::green};
    return {"Changes not pushed yet.", ui::pal::accent};
}

std::string universes_line(const std::string& name, const std::vector<std::int32_t>& universes) {
    std::string joined;
    // Universes 1, 2 and 5 under the name Wall give "Wall: 3 (1, 2, 5)".
    for (std::int32_t u : universes) joined += (joined.empty() ? "" : ", ") + std::to_string(u);
    std::string line = name + ": " + std::to_string(universes.size()) + " (" + joined + ")";
    // Cuts at a whole character, so a long list may lose its last numbers and the closing bracket;
    // the count stands before the list and outlasts such a cut.
    if (line.size() > 255) line.resize(utf8_prefix(line, 255));
    return line;
}

int pill_kind_of_state(std::int32_t kind) {
    switch (kind) {
        case 1: return ui::pill_green;
        case 2: return ui::pill_orange;
        case 3: return ui::pill_red;
        default: return ui::pill_plain;
    }
}

std::string dmx_address_text(std::int32_t universe, std::int32_t address) {
    return std::to_string(universe) + "/" + std::to_string(address);
}

// The result points into status.taviks, so it is valid only while that status lives and its list
// is unchanged. Both MACs pass through normalize_mac, so they are compared in one form.
const TavikService::Tavik* status_device_of(const TavikService::Status& status, const lu::Tavik& tavik) {
    if (!tavik.bound) return nullptr;
    const std::string mac = normalize_mac(tavik.device.mac);
    // An empty MAC names no device: a found device whose MAC is not known yet is not this one.
    if (mac.empty()) return nullptr;
    for (const TavikService::Tavik& t : status.taviks)
        if (normalize_mac(t.mac) == mac) return &t;
    return nullptr;
}

std::vector<FollowingOutput> outputs_following(const OutputHost& host, const std::string& key) {
    std::vector<FollowingOutput> list;
    for (const OutputHost::Output& o : host.outputs()) {
        // The key must match exactly, prefix included, as in "canvas:" + id.
        if (!o.is_pixel || o.follows != key) continue;
        FollowingOutput f;
        f.number = o.number;
        // The same fallback as in output_name, so keep the two alike.
        f.name = o.pixel_name.empty() ? "Output " + std::to_string(o.number) : o.pixel_name;
        f.width = o.pixel_width;
        f.height = o.pixel_height;
        f.sending = o.send;
        f.universe = o.universe;
        f.address = o.address;
        list.push_back(std::move(f));
    }
    return list;
}

// Writes out and returns true only for a real change. With a maximum of 512 and a value of 512,
// typing 600 is clamped back to 512 and reports nothing.
bool int_field(const char* label, const char* id, std::int32_t value, std::int32_t& out, std::int32_t min,
               std::int32_t max, float width) {
    field_label(label);
    int typed = 0;
    if (!ui::typed_int(id, value, typed, ui::scaled(width))) return false;
    const std::int32_t clamped = std::clamp<std::int32_t>(typed, min, max);
    if (clamped == value) return false;
    out = clamped;
    return true;
}

// No range is applied here, unlike in int_field; the widget writes to out directly.
bool float_field(const char* label, const char* id, float value, float& out, float width) {
    field_label(label);
    return ui::typed_float(id, value, out, ui::scaled(width), "%.2f");
}

bool name_field(const char* id, const std::string& text, std::string& out, const char* hint, float width,
                std::size_t capacity) {
    return ui::typed_text(id, text, out, ui::scaled(width), capacity, hint);
}

bool list_row(const char* id, bool selected, float height) {
    // ImGui does not accept an invisible button of zero size, so both sides are kept at 1 pixel or
    // more.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, std::max(height, 1.0f)));
    // These calls describe the last item, so they must follow the button before another item is
    // submitted. The background is drawn at once, so that content the caller adds afterwards lies
    // on top of it.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool hovered = ImGui::IsItemHovered();
    if (selected) {
        dl->AddRectFilled(min, max, ui::faded(ui::rgba(0xFFB03A, 0x1E)), ui::scaled(10));
        dl->AddRect(min, max, ui::faded(ui::rgba(0xFFB03A, 0x8C)), ui::scaled(10), 0, 1.0f);
    } else if (hovered) {
        dl->AddRectFilled(min, max, ui::faded(ui::rgba(0xFFFFFF, 0x11)), ui::scaled(10));
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

// Measures the tag that draw_row_tag draws, so a caller can keep room for it. The font, size and
// padding of 16 must stay equal in both.
float row_tag_width(std::string_view text) {
    ImFont* font = ui::font_at(ui::FontSlot::semibold, 12);
    if (!font) font = ImGui::GetFont();
    const float px = ui::scaled(12);
    // The end pointer is passed because a string_view need not end in a null character.
    return font->CalcTextSizeA(px, FLT_MAX, 0, text.data(), text.data() + text.size()).x + ui::scaled(16);
}

// Placed by its right edge and growing to the left: at scale 1 a text 40 wide makes a tag of 56,
// and the text starts 8 inside it.
void draw_row_tag(float right_x, float centre_y, std::string_view text, int kind) {
    ImFont* font = ui::font_at(ui::FontSlot::semibold, 12);
    if (!font) font = ImGui::GetFont();
    const float px = ui::scaled(12);
    const ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0, text.data(), text.data() + text.size());
    const float w = size.x + ui::scaled(16);
    const float h = size.y + ui::scaled(5);
    // Kinds without a branch below keep this plain look.
    uint32_t fill = ui::rgba(0xFFFFFF, 0x14), ink = ui::pal::dim;
    if (kind == ui::pill_green) {
        fill = ui::rgba(0x3DD68C, 0x29);
        ink = ui::pal::green;
    } else if (kind == ui::pill_orange) {
        fill = ui::rgba(0xFFB03A, 0x42);
        ink = ui::pal::accent;
    } else if (kind == ui::pill_red) {
        fill = ui::rgba(0xFF6B6B, 0x2E);
        ink = ui::pal::red_light;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min(right_x - w, centre_y - h * 0.5f);
    // A radius of half the height makes the ends fully round.
    dl->AddRectFilled(min, ImVec2(right_x, centre_y + h * 0.5f), ui::faded(fill), h * 0.5f);
    dl->AddText(font, px, ImVec2(min.x + ui::scaled(8), centre_y - size.y * 0.5f), ui::faded(ink), text.data(),
                text.data() + text.size());
}

}  // namespace vh
