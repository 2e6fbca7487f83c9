/*
 * Draws one panel, frame by frame: the search for devices on the network, a list of the show's
 * canvases and devices, and the card of the selected one, and turns what the user does there into
 * project edits. draw_contents runs the frame: it copies the service's snapshot, indexes it by
 * MAC, makes sure the selection names something real, then draws the list and the card. The cards
 * draw from copies and queue their project edits with later(); the queue runs once drawing is
 * over, and the removals asked for follow it. Answers worked out from the project (patch problems,
 * MACs, configurations, fingerprints, universes) are cached in Derived and dropped together when
 * the history's revision changes. The selection is a string, "tavik:" or "canvas:" and an id, or
 * "check", and the first two forms are also the follow keys of pixel outputs.
 */
#include "devices/project/lucimesh_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "devices/project/fingerprint.h"
#include "devices/project/taviks_panel.h"
#include "output/output_host.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

constexpr uint32_t kOrange = ui::pal::accent;  // #FFB03A
constexpr uint32_t kGreen = ui::pal::green;
constexpr uint32_t kRed = ui::pal::red;
constexpr uint32_t kDim = ui::pal::dim;
constexpr uint32_t kMuted = ui::pal::muted;

// The ending for a counted noun: 1 gives "", while 0 and 2 give "s", so the texts read "1 fault"
// and "0 faults".
const char* plural(std::int64_t n) { return n == 1 ? "" : "s"; }

// printf-style formatting into a new string. The arguments reach append_format as they are, so
// they must fit the format: callers pass c_str() for %s and cast 64-bit counts to long long for
// %lld.
std::string format(const char* fmt, auto... args) {
    std::string out;
    append_format(out, fmt, args...);
    return out;
}

// A tooltip for the last item, also while it is disabled.
void tip(std::string_view text) {
    // ImGui reports a disabled item as not hovered unless this flag is given. The tips that
    // explain why a button is greyed out (Push, Take control, Identify) depend on it.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(text);
}

// Text in the semibold face at 18 px.
struct BigFont {
    // The push's result goes back to pop_font in the destructor, so push and pop stay paired when
    // the scope is left. Callers open a small block around a heading or name field so that what
    // follows is in the normal face again.
    bool pushed;
    BigFont() : pushed(ui::push_font(ui::FontSlot::semibold, 18)) {}
    ~BigFont() { ui::pop_font(pushed); }
};

// Greyed text by colour alone: it does not open a disabled block, so the widgets after it still
// take clicks.
void disabled_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ui::text(text);
    ImGui::PopStyleColor();
}

// `key` is a canvas's or device's id without the "canvas:" or "tavik:" prefix, matched exactly.
// Problems are shown in the order the check gave them; the device card sorts its own into errors
// and warnings instead.
void problem_lines(const std::vector<lu::PatchProblem>& problems, const std::string& key) {
    for (const lu::PatchProblem& p : problems)
        if (p.key == key) ui::text_wrapped_colored(p.error ? kRed : kOrange, p.text);
}

// A device's home canvas: its default when the project has it, else the first of its canvases
// the project has; empty for none.
std::string home_canvas(const lu::Project& project, const lu::Tavik& tavik) {
    // A default that names a canvas no longer in the project is passed over, not returned. With
    // default "a", members {"a", "b"} and only "b" in the project, the home is "b". draw_list
    // relies on the result being either empty or an existing id.
    if (!tavik.canvas_id.empty() && project.find_canvas(tavik.canvas_id)) return tavik.canvas_id;
    for (const std::string& id : tavik.canvas_ids)
        if (project.find_canvas(id)) return id;
    return {};
}

// The default counts as membership even when it is not in canvas_ids, so both places are looked
// at. No check is made that the project has the canvas.
bool on_canvas(const lu::Tavik& tavik, const std::string& canvas_id) {
    return tavik.canvas_id == canvas_id ||
           std::find(tavik.canvas_ids.begin(), tavik.canvas_ids.end(), canvas_id) != tavik.canvas_ids.end();
}

// Putting a device on a canvas or taking it off.
void set_membership(lu::Tavik& tavik, const std::string& canvas_id, bool on) {
    // A device without a default holds an empty canvas_id, so an empty id taken off would match it
    // below and hand the device a default nobody chose.
    if (canvas_id.empty()) return;
    auto& ids = tavik.canvas_ids;
    if (on) {
        // Adding twice leaves one entry, so a repeated edit does no harm.
        if (std::find(ids.begin(), ids.end(), canvas_id) == ids.end()) ids.push_back(canvas_id);
        // The first canvas a device joins becomes its default; joining further ones leaves the
        // default alone.
        if (tavik.canvas_id.empty()) tavik.canvas_id = canvas_id;
        return;
    }
    // Erase comes before the default is chosen again, else front() could be the very canvas being
    // taken off. With members {"a", "b"} and default "a", taking off "a" leaves {"b"} and makes
    // "b" the default; taking off "b" as well leaves no default.
    ids.erase(std::remove(ids.begin(), ids.end(), canvas_id), ids.end());
    if (tavik.canvas_id == canvas_id) tavik.canvas_id = ids.empty() ? std::string() : ids.front();
}

// The name the device has, else its instance. The pointer is into `t`, so it lasts no longer than
// that snapshot entry and must not be kept in a queued command.
const char* shown_name(const TavikService::Tavik& t) { return t.name.empty() ? t.instance.c_str() : t.name.c_str(); }

// 0xRRGGBB, turned into ImGui's packing by ui::rgba where it is used. The colour goes by the
// canvas's place in the list, modulo 6: the seventh canvas looks like the first, and removing one
// shifts the colours of those after it.
constexpr uint32_t kCanvasColours[6] = {0x3DD68C, 0x4F8DF7, 0xB07CF2, 0xFFB03A, 0xFF8A8A, 0x5ED2E6};

}  // namespace

LucimeshPanel::LucimeshPanel(ShowController& controller) : controller_(controller) {}

// Read from the history at each call. References into it should not be held across an edit, which
// is why the list takes its own after the buttons that add things, and why cards get copies.
const lu::Project& LucimeshPanel::project() const { return controller_.history.show().lucimesh; }

// The one way to the cache. The first call after the history's revision moved throws the whole
// struct away, so the entries filled in on demand by config_of, fingerprint_of and universes_of
// can never outlive the project they were worked out from. Within a revision, repeated calls cost
// one comparison, which matters as the rows ask every frame.
LucimeshPanel::Derived& LucimeshPanel::derived() {
    const std::uint64_t revision = controller_.history.revision();
    if (derived_.revision != revision) {
        derived_ = Derived{};
        derived_.revision = revision;
        // The check runs here and not on demand, since the list's patch summary needs it in nearly
        // every frame anyway.
        derived_.problems = lu::check_patch(project());
        for (const lu::Tavik& t : project().taviks) {
            // An unbound device may still carry the MAC it had before Unbind, so `bound` decides,
            // not the MAC.
            if (!t.bound) continue;
            const std::string mac = normalize_mac(t.device.mac);
            // Normalised, so the project's spelling of a MAC and the snapshot's can be compared as
            // plain strings. The empty result is kept here but not put in bound_by_mac, else
            // devices without a MAC would all seem to be one.
            derived_.mac_of[t.id] = mac;
            // emplace keeps the first entry: when two project devices are bound to the same MAC,
            // the earlier one in the project counts as its holder.
            if (!mac.empty()) derived_.bound_by_mac.emplace(mac, t.id);
        }
    }
    return derived_;
}

// From a project device to its snapshot entry: id to normalised MAC through the cache, then MAC to
// position through found_index_. Null means not bound, without a MAC, or not found. The pointer is
// into `status` and lives only as long as it does.
const TavikService::Tavik* LucimeshPanel::found_of(const lu::Tavik& tavik, const TavikService::Status& status) {
    if (!tavik.bound) return nullptr;
    const Derived& d = derived();
    const auto mac = d.mac_of.find(tavik.id);
    // An empty MAC names no device.
    if (mac == d.mac_of.end() || mac->second.empty()) return nullptr;
    // The positions belong to the snapshot that draw_contents indexed this frame, so that same one
    // must be passed in. The bounds check catches a shorter snapshot (position 3 in a list of 2
    // gives null), but could not tell a different one of equal length.
    const auto it = found_index_.find(mac->second);
    if (it == found_index_.end() || it->second >= status.taviks.size()) return nullptr;
    return &status.taviks[it->second];
}

// The other direction: which project device holds this MAC, or null. The cache stores an id and
// not a pointer, so the device is looked up in the current project at each call.
const lu::Tavik* LucimeshPanel::bound_to(const std::string& mac) {
    const Derived& d = derived();
    const auto it = d.bound_by_mac.find(normalize_mac(mac));
    return it == d.bound_by_mac.end() ? nullptr : project().find_tavik(it->second);
}

const std::vector<lu::PatchProblem>& LucimeshPanel::problems() { return derived().problems; }

// Worked out at the first request in a revision and then reused. The entry is found by id alone,
// so the device passed must equal the project's current one; a locally altered copy would get the
// answer for the unaltered device.
const TavikConfig& LucimeshPanel::config_of(const lu::Tavik& tavik) {
    Derived& d = derived();
    auto it = d.configs.find(tavik.id);
    if (it == d.configs.end()) it = d.configs.emplace(tavik.id, lu::tavik_config(project(), tavik)).first;
    return it->second;
}

const std::string& LucimeshPanel::fingerprint_of(const lu::Tavik& tavik) {
    Derived& d = derived();
    auto it = d.fingerprints.find(tavik.id);
    // config_of calls derived() again in the middle of this. That is harmless because the revision
    // cannot have moved in between, so `d` still refers to the same, uncleared cache.
    if (it == d.fingerprints.end()) it = d.fingerprints.emplace(tavik.id, lu::config_fingerprint(config_of(tavik))).first;
    return it->second;
}

// Cached in the same way as the configuration; the patch check asks for every device's universes
// in each frame it is shown.
const std::vector<std::int32_t>& LucimeshPanel::universes_of(const lu::Tavik& tavik) {
    Derived& d = derived();
    auto it = d.universes.find(tavik.id);
    if (it == d.universes.end()) it = d.universes.emplace(tavik.id, lu::tavik_universes(project(), tavik)).first;
    return it->second;
}

// Queues work until draw_contents has finished drawing. The lambda must capture by value what it
// needs, as ids or copies: the card's own copy of the device or canvas is gone by the time it
// runs. Commands run in the order they were queued.
void LucimeshPanel::later(std::function<void()> command) { later_.push_back(std::move(command)); }

// Records the middle, in screen coordinates, of the item drawn last, under a name. It must
// directly follow its widget: after a label or a further button it would record that one instead.
void LucimeshPanel::note(const std::string& name) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    centres[name] = ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

bool LucimeshPanel::choice(const std::string& name, const char* id, const char* const* labels, int count,
                           int* selected) {
    // Where each choice sits, for tools that click one.
    ImVec2 at = ImGui::GetCursorScreenPos();
    // These sizes are computed here and not asked from ui::segmented, so they have to follow its
    // padding. At scale 1, labels 60 and 80 wide give choices of 84 and 104, with their middles at
    // 42 and 136 from the left.
    const float h = ImGui::GetFrameHeight() + ui::scaled(4);
    for (int i = 0; i < count; ++i) {
        const float w = ImGui::CalcTextSize(labels[i]).x + ui::scaled(24);
        centres[name + ":" + labels[i]] = ImVec2(at.x + w * 0.5f, at.y + h * 0.5f);
        at.x += w;
    }
    return ui::segmented(id, labels, count, selected);
}

bool LucimeshPanel::section(const std::string& key, const char* title, const std::string& summary,
                            std::uint32_t colour) {
    // The open state is kept under the key, and the keys name the kind of card and not the thing
    // shown: folding "canvas/Size" on one canvas folds it for the others too. A section seen for
    // the first time starts open if its title is State or Patch, else closed. begin_section gets
    // the address of the stored flag so that a click can change it.
    auto it = open_sections.find(key);
    if (it == open_sections.end()) {
        const std::string_view t(title);
        it = open_sections.emplace(key, t == "State" || t == "Patch").first;
    }
    // A point on the header, near its top left, for tools that fold it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    centres["section:" + key] = ImVec2(at.x + ui::scaled(40), at.y + ImGui::GetFrameHeight() * 0.5f + ui::scaled(4));
    return ui::begin_section(key.c_str(), title, summary, &it->second, colour);
}

void LucimeshPanel::edit_canvas(const std::string& label, const std::function<void(lu::Canvas&)>& change) {
    // The id is copied now, and the canvas is looked up again when the edit runs. If an earlier
    // command of the same frame removed it, the edit finds nothing and changes nothing. card_id_
    // must already be set by the card being drawn.
    const std::string id = card_id_;
    later([this, label, id, change] {
        controller_.edit_lucimesh(
            label,
            [id, change](lu::Project& p) {
                if (lu::Canvas* c = p.find_canvas(id)) change(*c);
            },
            {});
    });
}

void LucimeshPanel::edit_tavik(const std::string& label, const std::function<void(lu::Tavik&)>& change) {
    // As edit_canvas, for a device: it acts on card_id_, so it belongs in the device card. From
    // the canvas card the id would be a canvas's and no device would match.
    const std::string id = card_id_;
    later([this, label, id, change] {
        controller_.edit_lucimesh(
            label,
            [id, change](lu::Project& p) {
                if (lu::Tavik* t = p.find_tavik(id)) change(*t);
            },
            {});
    });
}

void LucimeshPanel::start_sending(const FollowingOutput& output) {
    // Passes the output's own universe and address back, so that only the switch is turned on.
    // This goes to the output host and leaves the project alone, so it need not wait in the queue.
    controller_.output_host.set_pixel_send(output.number, true, output.universe, output.address);
    Log::get().info("Lucimesh", output.name + ": sending to Lucimesh (switched on from the Lucimesh screen).");
}

// Shared by both cards. The list is the caller's copy, so an output switched on here is still
// drawn as not sending until the list is gathered again next frame.
void LucimeshPanel::draw_following_outputs(const std::vector<FollowingOutput>& outputs) {
    for (const FollowingOutput& o : outputs) {
        // The buttons all have the same label; the output's number in the ID stack is what tells
        // them apart.
        ImGui::PushID(o.number);
        ui::text_wrapped_colored(o.sending ? kDim : kOrange, following_output_send_text(o));
        if (!o.sending) {
            if (ui::button("Send to Lucimesh")) start_sending(o);
            note("send:" + std::to_string(o.number));
            tip(format("Ticks Send these cells to Lucimesh on %s (its card in the Outputs tab).", o.name.c_str()));
        }
        ImGui::PopID();
    }
    if (!outputs.empty()) disabled_text("Each is in the Outputs tab.");
}

void LucimeshPanel::draw_contents() {
    // 1. A device another panel asked for, taken once.
    std::string focus;
    focus.swap(controller_.show_lucimesh_device);
    if (!focus.empty()) {
        // The id is not checked here. If the project does not have it, the selection step further
        // down falls back to the first device.
        selection = "tavik:" + focus;
        scroll_to_selection = true;
    }

    // 2. The service's snapshot, copied once a frame.
    TavikService* service = controller_.devices;
    // status_source, when set, takes the place of the service, and with neither the snapshot is a
    // default one, so the code below needs no null check for it. The copy is held until the end of
    // the frame, and the pointers found_of hands to the rows and the card point into it.
    const TavikService::Status status = status_source ? status_source()
                                        : service     ? service->status()
                                                      : TavikService::Status{};

    // Rebuilt each frame, as positions in the old snapshot mean nothing in the new one, and before
    // anything calls found_of. Entries without a MAC stay out, and of two entries with the same
    // MAC the first counts.
    found_index_.clear();
    for (std::size_t i = 0; i < status.taviks.size(); ++i) {
        const std::string mac = normalize_mac(status.taviks[i].mac);
        if (!mac.empty()) found_index_.emplace(mac, i);
    }

    // 3. Finding.
    ui::section_caption("Taviks on the network");
    if (!service || !status.available) {
        ui::text_wrapped_colored(kMuted, "Lucimesh is not in this build: the project can be edited and saved, but "
                                         "Taviks cannot be found or configured.");
    } else {
        // Starts off screen, and is recorded as such when draw_tavik_finding sets no position.
        ImVec2 switch_at(-1, -1);
        // A true result means going to the trouble: the first device in project order that is
        // found and reports a fault becomes the selection and is scrolled to. Devices found but
        // not in this show are not considered.
        if (draw_tavik_finding(*service, status, address_text, sizeof address_text, &switch_at)) {
            for (const lu::Tavik& t : project().taviks) {
                const TavikService::Tavik* found = found_of(t, status);
                if (found && !found->faults.empty()) {
                    selection = "tavik:" + t.id;
                    scroll_to_selection = true;
                    break;
                }
            }
        }
        centres["Look for Taviks"] = switch_at;
    }
    if (status.available && !status.finding)
        ui::text_wrapped_colored(kMuted, "Look for Taviks is off: switch it on to find, control and push to Taviks.");
    ui::divider();

    // 5. The selection must name something the project has.
    {
        const lu::Project& p = project();
        // "check" stands even in an empty project, as it names no device or canvas.
        bool stands = selection == "check";
        // rfind with position 0 tests for the prefix, and 6 and 7 are the prefixes' lengths:
        // "tavik:ab" gives the id "ab". This runs before the list is drawn, so the row marked and
        // the card shown agree, and it is also what picks a new selection after a removal has
        // cleared it.
        if (selection.rfind("tavik:", 0) == 0) stands = p.find_tavik(selection.substr(6)) != nullptr;
        if (selection.rfind("canvas:", 0) == 0) stands = p.find_canvas(selection.substr(7)) != nullptr;
        if (!stands) {
            if (!p.taviks.empty())
                selection = "tavik:" + p.taviks.front().id;
            else if (!p.canvases.empty())
                selection = "canvas:" + p.canvases.front().id;
            else
                selection.clear();
        }
    }

    // 6. List and card, side by side or one above the other.
    const float s = ui::ui_scale();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool narrow = avail.x < 640 * s;
    // The outer window's draw list, taken before either child begins: the dividing line lies in
    // the gap between them, where a child's own list would clip it.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const uint32_t line = ui::faded(ui::rgba(0xFFFFFF, 0x12));
    if (narrow) {
        // The list gets 45 percent of the height but no less than 200 at scale 1: a height of 600
        // gives 270, while 400 would give 180 and is raised to 200.
        ImGui::BeginChild("##lulist", ImVec2(avail.x, std::max(0.45f * avail.y, 200 * s)), false);
        draw_list(status);
        ImGui::EndChild();
        // After EndChild the child itself is the last item, so these are the list's edges, from
        // which the line is placed.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        dl->AddLine(ImVec2(a.x, b.y + 3 * s), ImVec2(b.x, b.y + 3 * s), line, 1.0f);
        ImGui::Dummy(ImVec2(0, 6 * s));
    } else {
        // About a third of the width, held between 280 and 380 at scale 1: 800 gives 256, raised
        // to 280; 1000 gives 320; 1300 gives 416, lowered to 380.
        const float w = std::clamp(0.32f * avail.x, 280 * s, 380 * s);
        ImGui::BeginChild("##lulist", ImVec2(w, avail.y), false);
        draw_list(status);
        ImGui::EndChild();
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        dl->AddLine(ImVec2(b.x + 6 * s, a.y), ImVec2(b.x + 6 * s, b.y), line, 1.0f);
        ImGui::SameLine(0, 14 * s);
    }
    // A height of 0 takes what is left of the window. The width stops at 900 at scale 1 so that
    // rows do not stretch across a wide screen.
    ImGui::BeginChild("##lucard", ImVec2(std::min(900 * s, ImGui::GetContentRegionAvail().x), 0), false);
    // 7. The card.
    const lu::Project& p = project();
    // The list may have changed the selection, or added to the project, in this same frame, so
    // both are read again here. An id that is not found draws no card for this frame.
    if (selection.rfind("tavik:", 0) == 0) {
        if (const lu::Tavik* t = p.find_tavik(selection.substr(6))) {
            const lu::Tavik copy = *t;  // the card's commands may change the project under it
            draw_tavik_card(copy, status);
        }
    } else if (selection.rfind("canvas:", 0) == 0) {
        if (const lu::Canvas* c = p.find_canvas(selection.substr(7))) {
            const lu::Canvas copy = *c;
            draw_canvas_card(copy);
        }
    } else if (selection == "check") {
        {
            BigFont big;
            ui::text("Patch check");
        }
        ImGui::Spacing();
        draw_patch_check();
    } else {
        // The wrap position is counted from the window's left edge and not from the cursor, hence
        // the cursor's x is added to the width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(620 * s, ImGui::GetContentRegionAvail().x));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(kDim));
        ImGui::TextUnformatted("No Taviks or canvases in this show yet.");
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(kMuted));
        ImGui::TextUnformatted(
            "A Tavik on the network: tick Look for Taviks at the top; each Tavik found is listed on the left with Add "
            "to show. + Tavik authors one before its hardware is here. + Canvas adds a canvas: the desk patches its "
            "84-channel fixture, and its shared pixel matrix is what a pixel output sends to. A Tavik needs no "
            "canvas: its own pixels can be sent straight to it. Import a Velloria project brings in a whole rig.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    // The frame's commands, now that nothing drawn holds the project any more.
    std::vector<std::function<void()>> commands;
    // Swapped out before any of them runs: a command that itself calls later() then adds to the
    // emptied queue, to run next frame, and does not grow the vector being walked.
    commands.swap(later_);
    for (const auto& command : commands) command();
    // 8.
    apply_removals();
}

// Draws the add and import buttons, then the canvases with their devices, the devices on no
// canvas, the found devices not in the show, and the patch summary. + Canvas and + Tavik edit the
// project at once, not through later(), so the reference used for the rows must be taken after
// them.
void LucimeshPanel::draw_list(const TavikService::Status& status) {
    const float s = ui::ui_scale();
    // 1. + Canvas.
    if (ui::button("+ Canvas", ui::button_subtle)) {
        const lu::Project& p = project();
        // Named by count: the first is "Main canvas", and with two present the next is "Canvas 3".
        // After a removal a name can come up again; the id, not the name, is what tells canvases
        // apart.
        const std::string name = p.canvases.empty() ? "Main canvas" : "Canvas " + std::to_string(p.canvases.size() + 1);
        lu::Canvas canvas = lu::new_canvas(name);
        // The id already exists before the edit, so the new canvas can be selected now and its
        // card appear without waiting.
        selection = "canvas:" + canvas.id;
        controller_.edit_lucimesh("Add canvas " + name, [canvas](lu::Project& q) { q.canvases.push_back(canvas); }, {});
    }
    note("+ Canvas");
    tip("A canvas: the project's shared picture, with its own 84-channel fixture for the desk.");
    // 2. + Tavik.
    ui::same_line_if_fits(ui::button_width("+ Tavik", ui::button_subtle));
    if (ui::button("+ Tavik", ui::button_subtle)) {
        const lu::Project& p = project();
        const std::string name = "Tavik " + std::to_string(p.taviks.size() + 1);
        // The address set below follows from how many devices there are: the first gets 85, the
        // second 88, the third 91. With 142 present the sum is 511, which is held to 510, the last
        // address where three channels still end by slot 512.
        lu::Tavik tavik = lu::new_tavik(name);
        // With canvases present, the first becomes both default and member, so canvas_id and
        // canvas_ids agree from the start. Without one, both keep what new_tavik gave them.
        if (!p.canvases.empty()) {
            tavik.canvas_id = p.canvases.front().id;
            tavik.canvas_ids = {tavik.canvas_id};
        }
        // New device fixtures stack after the canvas fixture's 84 channels.
        tavik.control_address =
            static_cast<std::int32_t>(std::min<std::size_t>(85 + 3 * p.taviks.size(), 510));
        selection = "tavik:" + tavik.id;
        controller_.edit_lucimesh("Add Tavik " + name, [tavik](lu::Project& q) { q.taviks.push_back(tavik); }, {});
    }
    note("+ Tavik");
    tip("A Tavik not yet on the network: its patch, layout and canvas authored before its hardware is here, bound "
        "later (its State).\nA Tavik already on the network: Look for Taviks at the top, then Add to show below.");
    // 3. Import.
    const char* import_label = "Import a Velloria project\u2026";
    ui::same_line_if_fits(ui::button_width(import_label));
    // Called directly, which is possible here because the list does not hold the project yet.
    if (ui::button(import_label)) controller_.pick_velloria_project();
    note("import");
    tip("Replaces this show's Lucimesh project with a Lucimesh Velloria project (its folder).");

    // 4. Canvases with their devices.
    const lu::Project& p = project();
    ImGui::Dummy(ImVec2(0, 4 * s));
    ui::section_caption("Canvases");
    if (p.canvases.empty()) ui::text_wrapped_colored(kMuted, "None yet: + Canvas.");
    // One home per device, at the same index as in p.taviks. The canvas groups and the group for
    // no canvas both go by it, so a device on several canvases is still listed once, under its
    // home.
    std::vector<std::string> homes;
    homes.reserve(p.taviks.size());
    for (const lu::Tavik& t : p.taviks) homes.push_back(home_canvas(p, t));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Stage& stage = controller_.history.show().stage;
    for (std::size_t i = 0; i < p.canvases.size(); ++i) {
        const lu::Canvas& c = p.canvases[i];
        const std::string key = "canvas:" + c.id;
        ImGui::PushID(key.c_str());
        if (list_row("##row", selection == key, ImGui::GetFrameHeight() + 8 * s)) selection = key;
        note("row:" + key);
        // Taken right after the row. What follows is painted over it through the draw list and
        // adds no items, so the hover test further down still refers to the row.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float cy = (a.y + b.y) * 0.5f;
        dl->AddRectFilled(ImVec2(a.x + 10 * s, cy - 5 * s), ImVec2(a.x + 20 * s, cy + 5 * s),
                          ui::faded(ui::rgba(kCanvasColours[i % 6])), 3 * s);
        const bool placed = stage.find_canvas_place(c.id) != nullptr;
        const std::string address = dmx_address_text(c.control_universe, c.control_address);
        const std::string right = address + " \u00b7 " + (placed ? "placed" : "not placed");
        // The right-hand text is measured first, since it is shown whole; the name gets the rest
        // and is cut if need be.
        const float right_w = ImGui::CalcTextSize(right.c_str()).x;
        const float line_h = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(b.x - 8 * s - right_w, cy - line_h * 0.5f), ui::faded(kMuted), right.c_str());
        // font_at is asked for a size at UI scale 1, hence the division. Without such a face the
        // current font is used.
        ImFont* font = ui::font_at(ui::FontSlot::semibold, ImGui::GetFontSize() / s);
        if (!font) font = ImGui::GetFont();
        // The right-hand text ends 8 from the edge and the name stops 14 plus that text's width
        // from it, which leaves 6 between them at scale 1.
        const float clip = b.x - 14 * s - right_w;
        const bool cut = ui::draw_fitted_text(dl, font, ImGui::GetFontSize(), ImVec2(a.x + 28 * s, cy - line_h * 0.5f),
                                              ui::faded(ui::pal::text), c.name, clip - (a.x + 28 * s), false);
        if (ImGui::IsItemHovered()) {
            // The row's own tooltip holds the whole name when the row cut it.
            const std::string about = format("Canvas %d: fixture %s, %s on the stage. Click for its card.",
                                             p.canvas_number(c.id), address.c_str(), placed ? "placed" : "not placed");
            ui::tooltip(cut ? c.name + "\n" + about : about);
        }
        bool any = false;
        for (std::size_t k = 0; k < p.taviks.size(); ++k)
            if (homes[k] == c.id) {
                draw_tavik_row(p.taviks[k], 30 * s, status);
                any = true;
            }
        if (!any) {
            ImGui::Indent(30 * s);
            ui::text_wrapped_colored(kMuted, "No Taviks yet");
            ImGui::Unindent(30 * s);
        }
        ImGui::PopID();
    }

    // 5. Devices on no canvas.
    ImGui::Dummy(ImVec2(0, 4 * s));
    ui::section_caption("On no canvas");
    bool any_loose = false;
    for (std::size_t k = 0; k < p.taviks.size(); ++k)
        if (homes[k].empty()) {
            draw_tavik_row(p.taviks[k], 10 * s, status);
            any_loose = true;
        }
    if (!any_loose) ui::text_wrapped_colored(kMuted, "None");

    // 6. Found on the network, not in the show.
    if (status.available && status.finding) {
        ImGui::Dummy(ImVec2(0, 4 * s));
        ui::section_caption("On the network, not in this show");
        bool listed = false;
        for (const TavikService::Tavik& t : status.taviks) {
            // A device without a MAC cannot be bound, so it is not offered. One whose MAC some
            // project device is bound to already has its row above.
            if (t.mac.empty() || bound_to(t.mac)) continue;
            listed = true;
            ImGui::PushID(t.key.c_str());
            ImGui::AlignTextToFramePadding();
            ui::text(shown_name(t));
            ImGui::SameLine(0, 0);
            ui::text_coloured(kMuted, format("  \u00b7 %s", (t.address.empty() ? t.key : t.address).c_str()));
            if (ImGui::IsItemHovered())
                ui::tooltip(format("%s at %s \u00b7 %d outputs%s", shown_name(t), t.key.c_str(), t.outputs,
                                   t.show.empty() ? "" : (" \u00b7 holds show " + t.show).c_str()));
            const char* add = "Add to show";
            const float w = ui::button_width(add);
            ImGui::SameLine();
            const float room = ImGui::GetContentRegionAvail().x;
            // Pushes the button to the right edge when there is room; when there is not, it stays
            // directly after the address.
            if (room > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - w);
            // Adding changes the project while this list still reads it, so it waits for the end
            // of the frame. The command takes a copy of the snapshot's entry, and an empty id from
            // add_found_tavik leaves the selection where it was.
            if (ui::button(add))
                later([this, found = t] {
                    const std::string id = controller_.add_found_tavik(found);
                    if (!id.empty()) selection = "tavik:" + id;
                });
            note("add:" + t.key);
            tip("Into the project, bound to this Tavik, with the patch and layout it reports. Cuevane only watches it "
                "until you take control.");
            for (const TavikService::Fault& f : t.faults)
                ui::text_wrapped_colored(kOrange, f.message.empty() ? f.text : f.text + ": " + f.message);
            ImGui::PopID();
        }
        // Two different reasons for an empty group: nothing was found, or nothing was left to
        // offer.
        if (!listed)
            ui::text_wrapped_colored(kMuted, status.taviks.empty() ? "None found yet."
                                                                   : "None: every Tavik found is in this show.");
    }

    // 7. The patch summary.
    if (!project().empty()) {
        ImGui::Dummy(ImVec2(0, 8 * s));
        std::int64_t errors = 0, warnings = 0;
        // The conditional picks which counter to raise, so one pass fills both. Errors take
        // precedence in the pill: with 2 errors and 5 warnings it says "2 patch errors", and the
        // warnings are seen in the check itself.
        for (const lu::PatchProblem& q : problems()) (q.error ? errors : warnings)++;
        if (errors > 0) {
            if (ui::pill_button(format("%lld patch error%s", static_cast<long long>(errors), plural(errors)).c_str(),
                                ui::pill_red, "Patch check: each problem in words."))
                selection = "check";
            note("patch pill");
        } else if (warnings > 0) {
            if (ui::pill_button(
                    format("%lld patch warning%s", static_cast<long long>(warnings), plural(warnings)).c_str(),
                    ui::pill_orange, "Patch check: each warning in words."))
                selection = "check";
            note("patch pill");
        } else {
            ui::pill("Patch OK", ui::pill_green, true);
        }
        ImGui::SameLine();
        // A second way to the check beside the pill. It is also there when the patch is OK, where
        // the pill is not a button.
        if (list_row("##check", selection == "check", ImGui::GetFrameHeight())) selection = "check";
        note("row:check");
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + 8 * s, (a.y + b.y - ImGui::GetTextLineHeight()) * 0.5f),
                                            ui::faded(kOrange), "Patch check");
    }
    // 8.
    ImGui::Dummy(ImVec2(0, 8 * s));
    ui::text_wrapped_colored(kMuted, "Velloria is for rigs without Cuevane. Where both reach a Tavik, you pick its "
                                     "controller: Take control here, or release it here and take it in Velloria "
                                     "(D-161).");
}

// One device in the list, under its canvas or in the group for none; `indent` sets its depth. The
// state shown comes from tavik_state_text with the same inputs as the card's pill, so the two
// cannot disagree.
void LucimeshPanel::draw_tavik_row(const lu::Tavik& tavik, float indent, const TavikService::Status& status) {
    const float s = ui::ui_scale();
    const std::string key = "tavik:" + tavik.id;
    ImGui::PushID(key.c_str());
    // The request is met by the row it concerns, inside the list's own scrolling window, and
    // cleared there so that the user can scroll freely afterwards. 0.3 puts the row about a third
    // of the way down.
    if (scroll_to_selection && selection == key) {
        ImGui::SetScrollHereY(0.3f);
        scroll_to_selection = false;
    }
    if (list_row("##row", selection == key, ImGui::GetFrameHeight() + 12 * s)) selection = key;
    note("row:" + key);
    // Kept now, while the row is surely the last item, for the tooltip at the end.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cy = (a.y + b.y) * 0.5f;
    const TavikService::Tavik* found = found_of(tavik, status);
    // The tags are laid from right to left, `right` being where the next one ends. With the row's
    // edge at 400 and scale 1, it starts at 392; a fault tag 50 wide moves it to 336, a state tag
    // 60 wide to 276, and the name must end by 268.
    float right = b.x - 8 * s;
    if (found && !found->faults.empty()) {
        const std::string faults =
            format("%d fault%s", static_cast<int>(found->faults.size()), plural(static_cast<std::int64_t>(found->faults.size())));
        draw_row_tag(right, cy, faults, ui::pill_orange);
        right -= row_tag_width(faults) + 6 * s;
    }
    const StateText state = tavik_state_text(tavik.bound, status.finding, found, tavik.controller);
    draw_row_tag(right, cy, state.text, pill_kind_of_state(state.kind));
    right -= row_tag_width(state.text);
    // Its tooltip below holds the whole name.
    ui::draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0,
                         ImVec2(a.x + indent, cy - ImGui::GetTextLineHeight() * 0.5f), ui::faded(ui::pal::text),
                         tavik.name, right - 8 * s - (a.x + indent), false);
    if (hovered) ui::tooltip(format("%s: %s. Click for its card.", tavik.name.c_str(), state.text.c_str()));
    ImGui::PopID();
}

// `canvas` is a copy made for this frame. A field shows its values and, when an edit ends, queues
// a change to the project's own canvas; the new value is seen here in the next frame.
void LucimeshPanel::draw_canvas_card(const lu::Canvas& canvas) {
    const float s = ui::ui_scale();
    // Set before any field is drawn, as edit_canvas reads it to know which canvas is meant.
    card_id_ = canvas.id;
    const std::string key = "canvas:" + canvas.id;
    // The key in the ID stack gives the same field on two canvases different ids, so an edit begun
    // on one card is not carried over to another when the selection moves.
    ImGui::PushID(key.c_str());
    const lu::Project& p = project();
    ui::section_caption(format("Canvas %d", p.canvas_number(canvas.id)));
    {
        BigFont big;
        std::string name;
        if (name_field("##name", canvas.name, name, "Canvas name", 220))
            edit_canvas("Rename canvas", [name](lu::Canvas& c) { c.name = name; });
        note("canvas/##name");
    }
    ImGui::SameLine();
    const bool placed = controller_.history.show().stage.find_canvas_place(canvas.id) != nullptr;
    if (placed)
        ui::pill("On the stage", ui::pill_green, true);
    else
        ui::pill("Not placed on the stage", ui::pill_plain, true);
    // Problems are keyed by the bare id, so canvas.id is passed and not `key`.
    problem_lines(problems(), canvas.id);
    ImGui::Dummy(ImVec2(0, 6 * s));

    // Patch.
    if (section("canvas/Patch", "Patch",
                "fixture " + dmx_address_text(canvas.control_universe, canvas.control_address) + " \u00b7 84 channels",
                0)) {
        ui::text_wrapped_colored(kDim, "Its fixture: four layers, master, pixels opacity and more.");
        // Shared by the fields below: each writes it only when its edit ends, and the lambda
        // captures the value at that moment.
        std::int32_t v = 0;
        if (int_field("Universe", "##cu", canvas.control_universe, v, 1, 63999, 70))
            edit_canvas("Patch canvas fixture", [v](lu::Canvas& c) { c.control_universe = v; });
        note("canvas/##cu");
        // The address stops at 429 because 84 channels from there take slots 429 to 512; from 430
        // the last one would fall outside the universe.
        ImGui::SameLine();
        // The 84 channels end at slot 512 at most.
        if (int_field("Address", "##ca", canvas.control_address, v, 1, 429, 70))
            edit_canvas("Patch canvas fixture", [v](lu::Canvas& c) { c.control_address = v; });
        note("canvas/##ca");
        ui::end_section();
    }

    // Size.
    if (section("canvas/Size", "Size", format("%g \u00d7 %g canvas units", canvas.width, canvas.height), 0)) {
        float f = 0;
        if (float_field("Width", "##w", canvas.width, f, 70))
            edit_canvas("Canvas size", [f](lu::Canvas& c) { c.width = f; });
        note("canvas/##w");
        ImGui::SameLine();
        if (float_field("Height", "##h", canvas.height, f, 70))
            edit_canvas("Canvas size", [f](lu::Canvas& c) { c.height = f; });
        note("canvas/##h");
        ui::end_section();
    }

    // Layers.
    {
        std::string summary;
        for (const std::string& l : canvas.layers) summary += (summary.empty() ? "" : " \u00b7 ") + l;
        if (canvas.layers.empty()) summary = "No layers";
        if (section("canvas/Layers", "Layers", summary, 0)) {
            for (std::size_t i = 0; i < canvas.layers.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (i > 0) ui::same_line_if_fits(110 * s);
                std::string name;
                // The layer is remembered by index and the index tested again when the edit runs,
                // in case the list has become shorter by then. The capacity of 64 allows names of
                // 63 bytes.
                if (name_field("##ln", canvas.layers[i], name, "", 110, 64))
                    edit_canvas("Rename layer", [i, name](lu::Canvas& c) {
                        if (i < c.layers.size()) c.layers[i] = name;
                    });
                ImGui::PopID();
            }
            disabled_text("Names only: a Tavik plays its layers once Lucimesh's firmware has them.");
            ui::end_section();
        }
    }

    // Pixels.
    const lu::Passthrough& pt = canvas.passthrough;
    // Needed by the folded header as well as by the fields, so it is worked out before the
    // section. The width is widened to 64 bits before multiplying, so a grid larger than the
    // fields allow cannot overflow the product.
    const std::int32_t pixel_universes = lu::universes_for_pixels(
        static_cast<std::int64_t>(pt.matrix_w) * pt.matrix_h, pt.start_address);
    {
        const std::string summary =
            !pt.enabled ? std::string("Off")
                        : format("%d \u00d7 %d from %s \u00b7 %d universe%s", pt.matrix_w, pt.matrix_h,
                                 dmx_address_text(pt.start_universe, pt.start_address).c_str(), pixel_universes,
                                 plural(pixel_universes));
        if (section("canvas/Pixels", "Pixels", summary, 0)) {
            // ImGui needs a variable to flip. The project's own flag is changed later, by the
            // queued edit, which carries the new value.
            bool on = pt.enabled;
            if (ImGui::Checkbox("Pixels on (the shared pixel matrix)", &on))
                edit_canvas(on ? "Canvas pixels on" : "Canvas pixels off",
                            [on](lu::Canvas& c) { c.passthrough.enabled = on; });
            note("canvas/pixels on");
            // With the pixels off the values stay readable but cannot be edited. The block must
            // end before end_section, inside the same branch.
            ImGui::BeginDisabled(!pt.enabled);
            std::int32_t v = 0;
            if (int_field("Universe", "##pu", pt.start_universe, v, 1, 63999, 70))
                edit_canvas("Patch canvas pixels", [v](lu::Canvas& c) { c.passthrough.start_universe = v; });
            note("canvas/##pu");
            ImGui::SameLine();
            // So that an RGB pixel fits.
            if (int_field("Address", "##pa", pt.start_address, v, 1, 510, 70))
                edit_canvas("Patch canvas pixels", [v](lu::Canvas& c) { c.passthrough.start_address = v; });
            note("canvas/##pa");
            if (int_field("Grid", "##mw", pt.matrix_w, v, 1, 512, 70))
                edit_canvas("Canvas pixel grid", [v](lu::Canvas& c) { c.passthrough.matrix_w = v; });
            note("canvas/##mw");
            ImGui::SameLine();
            if (int_field("\u00d7", "##mh", pt.matrix_h, v, 1, 512, 70))
                edit_canvas("Canvas pixel grid", [v](lu::Canvas& c) { c.passthrough.matrix_h = v; });
            note("canvas/##mh");
            ImGui::SameLine();
            disabled_text(format("%lld pixels on %d universe%s", static_cast<long long>(pt.matrix_w) * pt.matrix_h,
                                 pixel_universes, plural(pixel_universes)));
            float f = 0;
            if (float_field("At X", "##px", pt.x, f, 70))
                edit_canvas("Place canvas pixels", [f](lu::Canvas& c) { c.passthrough.x = f; });
            ImGui::SameLine();
            if (float_field("Y", "##py", pt.y, f, 70))
                edit_canvas("Place canvas pixels", [f](lu::Canvas& c) { c.passthrough.y = f; });
            ImGui::SameLine();
            if (float_field("W", "##pw", pt.w, f, 70))
                edit_canvas("Place canvas pixels", [f](lu::Canvas& c) { c.passthrough.w = f; });
            ImGui::SameLine();
            if (float_field("H", "##ph", pt.h, f, 70))
                edit_canvas("Place canvas pixels", [f](lu::Canvas& c) { c.passthrough.h = f; });
            ImGui::EndDisabled();
            ui::end_section();
        }
    }

    // Taviks on it.
    {
        std::string summary;
        for (const lu::Tavik& t : p.taviks)
            if (on_canvas(t, canvas.id))
                summary += (summary.empty() ? "" : " \u00b7 ") + t.name + (t.canvas_id == canvas.id ? " (default)" : "");
        if (summary.empty()) summary = "None on it";
        if (section("canvas/Taviks", "Taviks", summary, 0)) {
            if (p.taviks.empty()) ui::text_wrapped_colored(kMuted, "No Taviks in the project yet.");
            for (const lu::Tavik& t : p.taviks) {
                ImGui::PushID(t.id.c_str());
                const bool is_default = t.canvas_id == canvas.id;
                bool on = on_canvas(t, canvas.id);
                // The default cannot be unticked from here: that would silently give the device
                // another default. The tip sends the user to the device's own card.
                ImGui::BeginDisabled(is_default);
                const bool toggled = ImGui::Checkbox("##member", &on);
                // Ahead of the name, so that the checkbox is the item recorded. The tip further
                // down comes after the name and so belongs to that.
                note("canvas/member:" + t.id);
                ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
                ui::text(t.name);
                if (toggled) {
                    const std::string tavik_id = t.id, canvas_id = canvas.id;
                    // edit_tavik would not do here, since card_id_ holds the canvas's id while
                    // this card is drawn. The device's and the canvas's ids are copied because `t`
                    // refers into the project, and `on` is the state after the click.
                    later([this, tavik_id, canvas_id, on] {
                        controller_.edit_lucimesh(
                            "Canvas membership",
                            [tavik_id, canvas_id, on](lu::Project& q) {
                                if (lu::Tavik* d = q.find_tavik(tavik_id)) set_membership(*d, canvas_id, on);
                            },
                            {});
                    });
                }
                ImGui::EndDisabled();
                tip(is_default ? "This is its default canvas: change its default on its own card to take it off."
                               : "Put this Tavik on this canvas (the first canvas a Tavik is on becomes its default).");
                if (is_default) {
                    ImGui::SameLine();
                    ui::text_coloured(kOrange, "its default");
                }
                ImGui::PopID();
            }
            ui::end_section();
        }
    }

    // Pixel outputs that follow it.
    {
        // `key` is "canvas:" and the id, the very form an output's follow key has, so the lookup
        // and the button below use it unchanged.
        const std::vector<FollowingOutput> outputs = outputs_following(controller_.output_host, key);
        // Set by following_outputs_summary; it turns the header orange, so an output that is not
        // sending shows even while the section is folded.
        bool not_sending = false;
        const std::string summary = following_outputs_summary(outputs, not_sending);
        if (section("canvas/Pixel output", "Pixel output", summary, not_sending ? kOrange : 0)) {
            draw_following_outputs(outputs);
            // Without the canvas's pixels there is nothing for an output to follow, so they have
            // to be on first.
            ImGui::BeginDisabled(!pt.enabled);
            if (ui::button(outputs.empty() ? "Pixel output for this canvas's pixels"
                                           : "Another pixel output for this canvas's pixels"))
                later([this, key] { controller_.make_follow_output(key); });
            ImGui::EndDisabled();
            note("canvas/make output");
            tip(pt.enabled ? "Makes a pixel output (Outputs tab) of this matrix's size, sending to its universe and "
                             "following it when it changes (D-166). Tick it among a video's outputs."
                           : "Switch its Pixels on first (Pixels, above).");
            ui::end_section();
        }
    }

    ImGui::Dummy(ImVec2(0, 6 * s));
    // ImGui takes the button's identity from what follows "###", so renaming the canvas does not
    // make it another button. A click only notes the id; apply_removals asks at the end of the
    // frame.
    if (ui::button(format("Remove %s\u2026###remove", canvas.name.c_str()).c_str(), ui::button_danger))
        remove_canvas_id = canvas.id;
    note("canvas/remove");
    tip("Out of the show's Lucimesh project (asks first; Shift+click does not). Its Taviks are taken off it.");
    ImGui::PopID();
}

// `tavik` is a copy and `found` points into this frame's snapshot, null when the device is not
// reached through a binding. The references to the configuration and the patch problems stay good
// for the whole card because its edits are queued, so the revision, and with it the cache, does
// not change while it draws.
void LucimeshPanel::draw_tavik_card(const lu::Tavik& tavik, const TavikService::Status& status) {
    const float s = ui::ui_scale();
    card_id_ = tavik.id;
    const std::string key = "tavik:" + tavik.id;
    ImGui::PushID(key.c_str());
    const TavikService::Tavik* found = found_of(tavik, status);
    // Compares the fingerprint of the configuration as the project stands now with what the device
    // records of its last push.
    const int push_state = push_state_of(tavik, fingerprint_of(tavik));
    const TavikConfig& config = config_of(tavik);
    // Pointers into the cached problem list, not copies. The error count goes on the Push button,
    // both counts in the State summary, and the texts under State.
    std::vector<const lu::PatchProblem*> errors, warnings;
    for (const lu::PatchProblem& q : problems())
        if (q.key == tavik.id) (q.error ? errors : warnings).push_back(&q);
    const bool pushing = controller_.is_pushing(tavik.id);
    TavikService* service = controller_.devices;

    // Header.
    ui::section_caption("Tavik");
    {
        BigFont big;
        std::string name;
        if (name_field("##name", tavik.name, name, "Tavik name", 220))
            edit_tavik("Rename Tavik", [name](lu::Tavik& t) { t.name = name; });
        note("tavik/##name");
        tip("Its name in this show (Enter or click away to set it).");
    }
    ImGui::SameLine();
    const StateText state = tavik_state_text(tavik.bound, status.finding, found, tavik.controller);
    ui::pill(state.text, pill_kind_of_state(state.kind), true);
    note("tavik/state pill");
    if (found && !found->faults.empty()) {
        ImGui::SameLine();
        const auto n = static_cast<std::int64_t>(found->faults.size());
        // Sets the flag directly, also when the section was never drawn before. State comes
        // further down the card, so it opens in this same frame.
        if (ui::pill_button(format("%lld fault%s", static_cast<long long>(n), plural(n)).c_str(), ui::pill_red,
                            "What the Tavik reports, in its own words: under State."))
            open_sections["tavik/State"] = true;
    }

    // The button row: beside the header when all of it fits.
    const bool ask_again = tavik.controller && found && !found->refusal.empty();
    // The labels are settled before anything is drawn, as the whole row's width is needed to
    // decide whether it goes beside the header.
    const char* control_label = tavik.controller ? "Release control" : "Take control";
    // Errors change the label but do not block the push. "###push" keeps the button's identity the
    // same when the count changes, for instance from "Push" to "Push (2 errors)".
    const std::string push_label =
        errors.empty() ? std::string("Push###push")
                       : format("Push (%d error%s)###push", static_cast<int>(errors.size()),
                                plural(static_cast<std::int64_t>(errors.size())));
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Three buttons, the two gaps between them and 24 to spare at scale 1. Ask again, when shown,
    // adds its own width and one more gap.
    float row = ui::button_width(control_label) + ui::button_width(push_label.c_str(), ui::button_primary) +
                ui::button_width("Identify") + 2 * spacing + 24 * s;
    if (ask_again) row += ui::button_width("Ask again") + spacing;
    ui::same_line_if_fits(row);
    if (ask_again) {
        if (ui::button("Ask again")) later([this, id = tavik.id] { controller_.take_tavik_control(id); });
        note("tavik/ask again");
        ImGui::SameLine();
    }
    // tavik.controller is what the show asks for, while found->controller is whether the session
    // is really held. The button goes by the first, so a request that was refused can still be
    // withdrawn.
    if (tavik.controller) {
        if (ui::button("Release control")) later([this, id = tavik.id] { controller_.release_tavik_control(id); });
        note("tavik/control");
        tip("Back to watching as an observer, so Velloria can take control.");
    } else {
        // Control needs a device to hold, so an unbound one must be bound first.
        ImGui::BeginDisabled(!tavik.bound);
        if (ui::button("Take control")) later([this, id = tavik.id] { controller_.take_tavik_control(id); });
        ImGui::EndDisabled();
        note("tavik/control");
        tip(tavik.bound ? "Hold this Tavik's controller session while chosen (saved with the show). Velloria cannot "
                          "configure it meanwhile."
                        : "Bind it to a Tavik on the network first (State).");
    }
    ImGui::SameLine();
    // A push needs the session actually held, not just asked for, and no other push of this device
    // under way.
    const bool can_push = found && found->controller && !pushing;
    ImGui::BeginDisabled(!can_push);
    if (ui::button(push_label.c_str(), ui::button_primary)) later([this, id = tavik.id] { controller_.push_tavik(id); });
    ImGui::EndDisabled();
    // The id is computed with the same ID stack as the button, so it equals the button's own;
    // after PopID it would come out different.
    push_shown = {push_label, ImGui::GetID(push_label.c_str())};
    note("tavik/push");
    tip(can_push ? "Send this Tavik's configuration and map, and save them on the Tavik (set_config, set_map, commit)."
                 : "Cuevane pushes only to a Tavik it controls: Take control first.");
    ImGui::SameLine();
    // Tested in this order so that neither `found` nor `service` is used when null. Identify
    // changes nothing in the project, so it is called at once and not queued.
    const bool can_identify = found && found->link == TavikService::connected && service;
    ImGui::BeginDisabled(!can_identify);
    if (ui::button("Identify") && can_identify) service->identify(found->key);
    ImGui::EndDisabled();
    note("tavik/identify");
    tip(can_identify ? "Flash this Tavik's own LED and strip, to find it in the rig." : "Only while Cuevane reaches it.");

    if (found && !found->refusal.empty())
        ui::text_wrapped_colored(kOrange, "Control refused: " + found->refusal +
                                              " Cuevane stays an observer and does not ask again by itself. Release "
                                              "it in the other program, then Ask again.");
    if (found) {
        const std::string unreached = tavik_unreached_text(*found, tavik.controller);
        if (!unreached.empty()) ui::text_wrapped_colored(kRed, unreached);
    }
    // A push under way hides the message of the last one that failed, so an old failure is not
    // read as the result of the new attempt.
    if (pushing)
        ui::text_wrapped_colored(kDim, "Pushing\u2026");
    else if (found && found->push_id != 0 && found->push_state == TavikService::failed)
        ui::text_wrapped_colored(kRed, "Last push: " + found->push_message);
    ImGui::Dummy(ImVec2(0, 6 * s));

    // State.
    {
        const ColouredText summary = tavik_state_summary(tavik, found, push_state, errors.size(), warnings.size());
        state_summary = summary;
        if (section("tavik/State", "State", summary.text, summary.colour)) {
            if (tavik.bound) {
                // Built up as facts become known: the MAC comes from the project and is there
                // without the device, the address needs it found. The show it holds is mentioned
                // only if it is another than this one.
                std::string line = "Bound to " + tavik.device.mac;
                if (found) line += " at " + found->key;
                if (found && !found->show.empty() && found->show != project().short_show_id())
                    line += " \u00b7 it holds show " + found->show + "'s configuration";
                ui::text_wrapped_colored(kDim, line);
            } else {
                ui::text_wrapped_colored(kMuted,
                                         "Authored here, not yet bound: bind it to a Tavik Look for Taviks has found.");
            }
            if (found)
                ui::text_wrapped_colored(
                    kDim, format("Firmware %s \u00b7 %d outputs \u00b7 controller: %s",
                                 found->firmware.empty() ? "?" : found->firmware.c_str(), found->outputs,
                                 found->controller     ? "this computer (Cuevane)"
                                 : tavik.controller    ? "asked for, not held"
                                                       : "not Cuevane (watching)"));
            if (service && status.available && status.finding) {
                ImGui::SetNextItemWidth(260 * s);
                if (ImGui::BeginCombo("##bind", tavik.bound ? "Bind to another Tavik\u2026"
                                                            : "Bind to a Tavik on the network\u2026")) {
                    bool any = false;
                    for (const TavikService::Tavik& t : status.taviks) {
                        // Without a MAC there is nothing to bind by.
                        if (t.mac.empty()) continue;
                        const lu::Tavik* holder = bound_to(t.mac);
                        // Devices held by another project device are left out, so that the combo
                        // does not bind two to the same MAC. This device's own stays in the list.
                        if (holder && holder->id != tavik.id) continue;
                        any = true;
                        ImGui::PushID(t.key.c_str());
                        // The selectable has no visible label and takes the full row; going back
                        // to its x draws the text on top, so the text need not serve as the item's
                        // id.
                        const float x = ImGui::GetCursorPosX();
                        if (ImGui::Selectable("##choice"))
                            later([this, id = tavik.id, t] { controller_.bind_tavik(id, t); });
                        ImGui::SameLine(x);
                        ui::text(format("%s \u00b7 %s", shown_name(t), t.key.c_str()));
                        ImGui::PopID();
                    }
                    if (!any) disabled_text("No unbound Tavik found.");
                    ImGui::EndCombo();
                }
                note("tavik/##bind");
                if (tavik.bound) ImGui::SameLine();
            }
            if (tavik.bound) {
                if (ui::button("Unbind"))
                    edit_tavik("Unbind Tavik", [](lu::Tavik& t) {
                        // Both flags go together: Take control is only open to a bound device, and
                        // a wish for control left behind would come into force at the next
                        // binding. The MAC stays in `device`, which is why other code tests
                        // `bound` first.
                        t.bound = false;
                        t.controller = false;
                    });
                note("tavik/unbind");
            }
            // Worked out while State is open; with the section folded, push_line keeps its last
            // value.
            push_line = tavik_push_line(tavik, push_state, pushing);
            if (!push_line.text.empty()) ui::text_wrapped_colored(push_line.colour, push_line.text);
            if (found) {
                for (const TavikService::Fault& f : found->faults) {
                    ui::text_wrapped_colored(kOrange, f.message.empty() ? f.text : f.text + ": " + f.message);
                    // This fault gets more help than its own text: if outputs follow the device
                    // but do not send, that is said, with a button for each such output. An empty
                    // text from pixels_unsent_text means there is nothing to add.
                    if (f.code != "no_pixel_source") continue;
                    const std::vector<FollowingOutput> outputs = outputs_following(controller_.output_host, key);
                    const std::string unsent = pixels_unsent_text(outputs, tavik.pt_target == lu::target_strand);
                    if (unsent.empty()) continue;
                    ui::text_wrapped_colored(kOrange, unsent);
                    for (const FollowingOutput& o : outputs) {
                        if (o.sending) continue;
                        ImGui::PushID(o.number);
                        // Outputs may share a name, so the number in the ID stack and the fixed
                        // "###send" identify the button, and a rename does not alter it.
                        if (ui::button(("Send " + o.name + "###send").c_str())) start_sending(o);
                        ImGui::PopID();
                    }
                }
            }
            // Errors come before warnings, whatever their order in the check's own list.
            for (const lu::PatchProblem* q : errors) ui::text_wrapped_colored(kRed, q->text);
            for (const lu::PatchProblem* q : warnings) ui::text_wrapped_colored(kOrange, q->text);
            ui::end_section();
        }
    }

    // Patch.
    {
        const std::string summary = "fixture " + dmx_address_text(tavik.control_universe, tavik.control_address) +
                                    " \u00b7 pixels " + dmx_address_text(tavik.pt_universe, tavik.pt_address) +
                                    (tavik.pt_target == lu::target_strand ? " \u00b7 straight to the strand"
                                                                          : " \u00b7 on its canvas");
        if (section("tavik/Patch", "Patch", summary, 0)) {
            // A common column for the fields of all three rows, 220 from the left at scale 1,
            // whatever the length of the text before them.
            const float field_x = ImGui::GetCursorPosX() + 220 * s;
            std::int32_t v = 0;
            ImGui::AlignTextToFramePadding();
            ui::text_coloured(kDim, "Its fixture (Intensity, Mode, Canvas)");
            ImGui::SameLine(field_x);
            if (int_field("Universe", "##cu", tavik.control_universe, v, 1, 63999, 70))
                edit_tavik("Patch Tavik fixture", [v](lu::Tavik& t) { t.control_universe = v; });
            note("tavik/##cu");
            ImGui::SameLine();
            // The three channels end at slot 512 at most.
            if (int_field("Address", "##ca", tavik.control_address, v, 1, 510, 70))
                edit_tavik("Patch Tavik fixture", [v](lu::Tavik& t) { t.control_address = v; });
            note("tavik/##ca");
            ImGui::SameLine();
            disabled_text("3 channels");

            ImGui::AlignTextToFramePadding();
            ui::text_coloured(kDim, "Its own pixels (D-172)");
            ImGui::SameLine(field_x);
            if (int_field("Universe", "##pu", tavik.pt_universe, v, 1, 63999, 70))
                edit_tavik("Patch Tavik pixels", [v](lu::Tavik& t) { t.pt_universe = v; });
            note("tavik/##pu");
            ImGui::SameLine();
            if (int_field("Address", "##pa", tavik.pt_address, v, 1, 510, 70))
                edit_tavik("Patch Tavik pixels", [v](lu::Tavik& t) { t.pt_address = v; });
            note("tavik/##pa");
            ImGui::SameLine();
            // Three channels per pixel, multiplied in 64 bits: 170 pixels show as 510 channels.
            disabled_text(format("%lld channels", 3LL * tavik.layout.pixel_count()));

            ImGui::AlignTextToFramePadding();
            ui::text_coloured(kDim, "They go");
            ImGui::SameLine(field_x);
            const char* targets[] = {"On its canvas", "Straight to the strand"};
            // Any target other than the strand counts as the canvas, matching the summary and the
            // value written below.
            int target = tavik.pt_target == lu::target_strand ? 1 : 0;
            if (choice("tavik/target", "target", targets, 2, &target))
                edit_tavik("Pixels go to", [target](lu::Tavik& t) {
                    t.pt_target = target == 1 ? lu::target_strand : lu::target_canvas_layer;
                });
            note("tavik/target");
            // A text from the computed configuration, shown when it is not empty, so the reason is
            // seen beside the fields it concerns.
            if (!config.no_pixel_block.empty()) ui::text_wrapped_colored(kMuted, config.no_pixel_block);
            ui::end_section();
        }
    }

    // Strip.
    {
        const lu::Layout& layout = tavik.layout;
        std::string layout_text;
        if (layout.kind == lu::layout_grid)
            layout_text = format("a grid of %d \u00d7 %d%s", layout.cols, layout.rows,
                                 layout.serpentine ? ", serpentine" : "");
        else if (layout.kind == lu::layout_strip)
            layout_text = format("a strip of %d, %.1f apart", layout.count, static_cast<double>(layout.spacing));
        else
            layout_text = format("%d points from Velloria", static_cast<int>(layout.points.size()));
        const std::string summary =
            std::string(tavik.protocol == lu::protocol_ws2812 ? "WS2811/WS2812" : "SK9822/APA102") + " \u00b7 " +
            (tavik.color_order == "native" ? std::string("native order") : [&] {
                // Upper case for the header only, so "grb" reads "GRB"; the project keeps the
                // original spelling. Only a to z are changed, independent of the locale.
                std::string up = tavik.color_order;
                for (char& ch : up)
                    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                return up;
            }()) +
            " \u00b7 " + layout_text;
        if (section("tavik/Strip", "Strip", summary, 0)) {
            const char* protocols[] = {"SK9822/APA102", "WS2811/WS2812"};
            int protocol = tavik.protocol == lu::protocol_ws2812 ? 1 : 0;
            if (choice("tavik/proto", "proto", protocols, 2, &protocol))
                edit_tavik("Protocol", [protocol](lu::Tavik& t) {
                    t.protocol = protocol == 1 ? lu::protocol_ws2812 : lu::protocol_sk9822;
                });
            ImGui::SameLine();
            ImGui::SetNextItemWidth(110 * s);
            if (ImGui::BeginCombo("Colour order", tavik.color_order.c_str())) {
                // Choosing the order already set queues nothing, so it makes no empty edit.
                for (const std::string& order : lu::color_orders)
                    if (ImGui::Selectable(order.c_str(), order == tavik.color_order) && order != tavik.color_order)
                        edit_tavik("Colour order", [order](lu::Tavik& t) { t.color_order = order; });
                ImGui::EndCombo();
            }
            const char* kinds[] = {"Grid", "Strip", "Points"};
            // Used as an index into `kinds`, which therefore has to be in the order of the layout
            // values. The clamp keeps an unexpected value inside the array.
            int kind = std::clamp<int>(layout.kind, 0, 2);
            if (choice("tavik/layout", "layout", kinds, 3, &kind)) {
                // Points cannot be made here, so this choice is only logged. `kind` is local, and
                // the next frame shows the project's kind again.
                if (kind == 2) {
                    Log::get().info("Lucimesh", "Points are drawn in Lucimesh Velloria: import a Velloria project to "
                                                "bring a point layout here.");
                } else {
                    edit_tavik("Layout", [kind](lu::Tavik& t) {
                        t.layout.kind = kind == 1 ? lu::layout_strip : lu::layout_grid;
                        // A strip that never had a count takes the grid's size: 16 by 8 gives 128,
                        // and 200 by 100 gives 20000, held to 10000. An existing count is kept.
                        // Columns, rows and points are not cleared, so going back to the grid
                        // finds it as it was.
                        if (kind == 1 && t.layout.count == 0)
                            t.layout.count = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                static_cast<std::int64_t>(t.layout.cols) * t.layout.rows, 1, 10000));
                    });
                }
            }
            note("tavik/layout");
            std::int32_t v = 0;
            if (layout.kind == lu::layout_grid) {
                if (int_field("Columns", "##cols", layout.cols, v, 1, 4096, 70))
                    edit_tavik("Layout", [v](lu::Tavik& t) { t.layout.cols = v; });
                note("tavik/##cols");
                ImGui::SameLine();
                if (int_field("Rows", "##rows", layout.rows, v, 1, 4096, 70))
                    edit_tavik("Layout", [v](lu::Tavik& t) { t.layout.rows = v; });
                note("tavik/##rows");
                ImGui::SameLine();
                bool serpentine = layout.serpentine;
                if (ImGui::Checkbox("Serpentine", &serpentine))
                    edit_tavik("Layout", [serpentine](lu::Tavik& t) { t.layout.serpentine = serpentine; });
            } else if (layout.kind == lu::layout_strip) {
                if (int_field("Outputs", "##count", layout.count, v, 1, 10000, 70))
                    edit_tavik("Layout", [v](lu::Tavik& t) { t.layout.count = v; });
                note("tavik/##count");
                ImGui::SameLine();
                float f = 0;
                if (float_field("Spacing", "##sp", layout.spacing, f, 70)) {
                    // Raised to the minimum first and compared after: typing 0 where the spacing
                    // is 0.01 already would otherwise make an edit that changes nothing.
                    const float spacing_value = std::max(f, 0.01f);
                    if (spacing_value != layout.spacing)
                        edit_tavik("Layout", [spacing_value](lu::Tavik& t) { t.layout.spacing = spacing_value; });
                }
                note("tavik/##sp");
            } else {
                ui::text_wrapped_colored(kDim, format("%d points, drawn in Velloria (kept, and pushed as its map).",
                                                      static_cast<int>(layout.points.size())));
            }
            // The range includes both ends: 3 universes from universe 5 read "5 to 7", that is 5 +
            // 3 - 1. With a single universe the second number is left out.
            const std::int32_t universes = tavik.universe_count();
            std::string line = format("%d outputs \u00b7 pixels on universe %d", layout.pixel_count(), tavik.pt_universe);
            if (universes >= 2) line += format(" to %lld", static_cast<long long>(tavik.pt_universe) + universes - 1);
            disabled_text(line);
            ui::end_section();
        }
    }

    // Canvases.
    {
        const lu::Project& p = project();
        // Null both when no default is set and when the one set is no longer in the project; the
        // warnings below treat the two alike.
        const lu::Canvas* def = tavik.canvas_id.empty() ? nullptr : p.find_canvas(tavik.canvas_id);
        std::string summary;
        if (def) summary = def->name + " (default)";
        for (const lu::Canvas& c : p.canvases) {
            // The default was written first, so it is not repeated. The others follow in the
            // project's order, not in the order the device joined them.
            if (def && c.id == def->id) continue;
            if (std::find(tavik.canvas_ids.begin(), tavik.canvas_ids.end(), c.id) == tavik.canvas_ids.end()) continue;
            summary += (summary.empty() ? "" : " \u00b7 ") + c.name;
        }
        std::uint32_t colour = 0;
        // On at least one canvas that exists but without a default: orange, since the user has to
        // choose one.
        if (!summary.empty() && !def) {
            summary += " \u00b7 no default canvas";
            colour = kOrange;
        }
        // Nothing to name. If canvas_ids is not empty even so, the canvases in it are gone from
        // the project, and the colour points that out.
        if (summary.empty()) {
            summary = p.canvases.empty() ? "No canvases in the project" : "On no canvas";
            if (!tavik.canvas_ids.empty()) colour = kOrange;
        }
        if (section("tavik/Canvases", "Canvases", summary, colour)) {
            if (p.canvases.empty())
                ui::text_wrapped_colored(kMuted,
                                         "No canvases yet: + Canvas on the left. A Tavik needs no canvas for its own "
                                         "pixels.");
            for (const lu::Canvas& c : p.canvases) {
                ImGui::PushID(c.id.c_str());
                const bool is_default = tavik.canvas_id == c.id;
                const bool member = on_canvas(tavik, c.id);
                bool on = member;
                // The default is taken off only by making another the default first; after that
                // its checkbox can be used.
                ImGui::BeginDisabled(is_default);
                const bool toggled = ImGui::Checkbox("##member", &on);
                note("tavik/member:" + c.id);
                ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
                ui::text(c.name);
                if (toggled) {
                    const std::string canvas_id = c.id;
                    edit_tavik("Canvas membership", [canvas_id, on](lu::Tavik& t) { set_membership(t, canvas_id, on); });
                }
                ImGui::EndDisabled();
                tip(is_default ? "Its default canvas: make another the default to take it off this one."
                    : !tavik.canvas_id.empty()
                        ? "Put it on this canvas too (the desk's canvas channel can switch it here)."
                        : "Put it on this canvas; the first canvas it is on becomes its default.");
                if (is_default) {
                    ImGui::SameLine();
                    ui::text_coloured(kOrange, "default");
                } else if (member) {
                    ImGui::SameLine();
                    if (ImGui::SmallButton("Make default")) {
                        const std::string canvas_id = c.id;
                        edit_tavik("Default canvas", [canvas_id](lu::Tavik& t) {
                            // The default must also be a member, hence the check when the edit
                            // runs. With members {"a", "b"} and default "a", choosing "b" changes
                            // the default alone, and "a" stays a member.
                            t.canvas_id = canvas_id;
                            if (std::find(t.canvas_ids.begin(), t.canvas_ids.end(), canvas_id) == t.canvas_ids.end())
                                t.canvas_ids.push_back(canvas_id);
                        });
                    }
                    note("tavik/default:" + c.id);
                }
                ImGui::PopID();
            }
            if (!def && !tavik.canvas_ids.empty())
                ui::text_wrapped_colored(kOrange, "It is on a canvas but has no default canvas: Make default on one.");
            ui::end_section();
        }
    }

    // On the canvas.
    {
        const lu::Transform& tr = tavik.transform;
        const std::string summary =
            format("x %g \u00b7 y %g \u00b7 scale %g \u00d7 %g \u00b7 %g\u00b0", static_cast<double>(tr.x),
                   static_cast<double>(tr.y), static_cast<double>(tr.scale_x), static_cast<double>(tr.scale_y),
                   static_cast<double>(tr.rotation));
        if (section("tavik/On the canvas", "On the canvas", summary, 0)) {
            float f = 0;
            if (float_field("X", "##tx", tr.x, f, 70)) edit_tavik("Move Tavik", [f](lu::Tavik& t) { t.transform.x = f; });
            ImGui::SameLine();
            if (float_field("Y", "##ty", tr.y, f, 70)) edit_tavik("Move Tavik", [f](lu::Tavik& t) { t.transform.y = f; });
            ImGui::SameLine();
            // One field for both axes, showing the horizontal scale. A device at 1 by 2 becomes 3
            // by 3 when 3 is typed; typing 1 changes nothing, because the field sees no
            // difference.
            if (float_field("Scale", "##ts", tr.scale_x, f, 70))
                edit_tavik("Scale Tavik", [f](lu::Tavik& t) { t.transform.scale_x = t.transform.scale_y = f; });
            ImGui::SameLine();
            if (float_field("Rotation", "##tr", tr.rotation, f, 70))
                edit_tavik("Rotate Tavik", [f](lu::Tavik& t) { t.transform.rotation = f; });
            disabled_text("Canvas units; rotation in degrees.");
            if (!tavik.overrides.empty())
                disabled_text(format("%d output%s moved by hand in Velloria (kept).",
                                     static_cast<int>(tavik.overrides.size()),
                                     plural(static_cast<std::int64_t>(tavik.overrides.size()))));
            ui::end_section();
        }
    }

    // Pixel outputs that follow it.
    {
        // The same lookup as on the canvas card, with this device's key. Unlike there, the button
        // below is never disabled, since a device's own pixels need no canvas.
        const std::vector<FollowingOutput> outputs = outputs_following(controller_.output_host, key);
        bool not_sending = false;
        const std::string summary = following_outputs_summary(outputs, not_sending);
        if (section("tavik/Pixel output", "Pixel output", summary, not_sending ? kOrange : 0)) {
            draw_following_outputs(outputs);
            if (ui::button(outputs.empty() ? "Pixel output for its pixels" : "Another pixel output for its pixels"))
                later([this, key] { controller_.make_follow_output(key); });
            note("tavik/make output");
            tip("Makes a pixel output (Outputs tab) of this Tavik's grid, sending to its own pixels and following them "
                "when they change (D-166).\nIt needs no Lucimesh canvas.");
            ui::end_section();
        }
    }

    ImGui::Dummy(ImVec2(0, 6 * s));
    // Notes the id and nothing more; the question and the edit follow in apply_removals, when the
    // card is no longer being drawn.
    if (ui::button(format("Remove %s\u2026###remove", tavik.name.c_str()).c_str(), ui::button_danger)) remove_tavik_id = tavik.id;
    note("tavik/remove");
    tip("Out of the show's Lucimesh project (asks first; Shift+click does not). The Tavik itself keeps what was pushed "
        "to it.");
    ImGui::PopID();
}

// The whole project's problems in the check's order, then each device's universes. An error here
// is information: the Push button stays usable.
void LucimeshPanel::draw_patch_check() {
    const std::vector<lu::PatchProblem>& list = problems();
    if (list.empty()) ui::text_wrapped_colored(kGreen, "No problems found in the patch.");
    for (const lu::PatchProblem& q : list) ui::text_wrapped_colored(q.error ? kRed : kOrange, q.text);
    const lu::Project& p = project();
    if (!p.taviks.empty()) {
        ImGui::Spacing();
        ui::section_caption("Universes each Tavik listens to (at most 16)");
        // Emptied and filled again in each frame the check is drawn, so it holds one entry per
        // device in project order.
        universes_shown.clear();
        for (const lu::Tavik& t : p.taviks) {
            const std::vector<std::int32_t>& universes = universes_of(t);
            // A Tavik listens to 16 universes at most: more is red.
            universes_shown.push_back({universes_line(t.name, universes), universes.size() > 16 ? kRed : kDim});
            ui::text_wrapped_colored(universes_shown.back().colour, universes_shown.back().text);
        }
    }
    ui::text_wrapped_colored(kMuted, "Errors are shown, not enforced: a push with them goes ahead (P-2), and the Tavik "
                                     "refuses what it cannot run, in its own words.");
}

// Last step of the frame, after the queued commands, so the question is worded from the project as
// they left it. Only one id of each kind waits at a time.
void LucimeshPanel::apply_removals() {
    if (!remove_tavik_id.empty()) {
        std::string id;
        // Swapping empties the request, so that it is asked once and not again every frame while
        // the answer is awaited.
        id.swap(remove_tavik_id);
        // May be null if a command of this frame already took the device out; the question then
        // says "?" and the edit finds nothing to erase.
        const lu::Tavik* t = project().find_tavik(id);
        std::string question = "the Tavik \"" + (t ? t->name : std::string("?")) + "\" from the show's Lucimesh project";
        if (t && t->bound) question += " (the Tavik itself keeps what was pushed to it)";
        controller_.ask_delete(
            question,
            [this, id] {
                // Checked when the deletion goes ahead, as the user may have selected something
                // else by then. An emptied selection is replaced by the first device or canvas in
                // the next frame.
                if (selection == "tavik:" + id) selection.clear();
                controller_.edit_lucimesh(
                    "Remove Tavik",
                    [id](lu::Project& p) {
                        // The device is found again by id, since a pointer taken when the question
                        // was asked could be stale by now. No match erases nothing.
                        p.taviks.erase(std::remove_if(p.taviks.begin(), p.taviks.end(),
                                                      [&](const lu::Tavik& x) { return x.id == id; }),
                                       p.taviks.end());
                    },
                    {});
            },
            true, {});
    }
    if (!remove_canvas_id.empty()) {
        std::string id;
        id.swap(remove_canvas_id);
        const lu::Project& p = project();
        const lu::Canvas* c = p.find_canvas(id);
        // Counts a device once, whether the canvas is its default, in its list or both. It words
        // the question: 1 gives "1 Tavik is taken off it", 3 gives "3 Taviks are", and 0 leaves
        // the remark out.
        std::int64_t n = 0;
        for (const lu::Tavik& t : p.taviks)
            if (on_canvas(t, id)) ++n;
        std::string question = "the canvas \"" + (c ? c->name : std::string("?")) + "\"";
        if (n != 0) question += " (" + std::to_string(n) + (n == 1 ? " Tavik is" : " Taviks are") + " taken off it)";
        if (controller_.history.show().stage.find_canvas_place(id)) question += " and its place on the stage";
        controller_.ask_delete(
            question,
            [this, id] {
                if (selection == "canvas:" + id) selection.clear();
                controller_.edit_lucimesh(
                    "Remove canvas",
                    [id](lu::Project& q) {
                        q.canvases.erase(std::remove_if(q.canvases.begin(), q.canvases.end(),
                                                        [&](const lu::Canvas& x) { return x.id == id; }),
                                         q.canvases.end());
                        // Part of the same edit as the erase, so no device is left pointing at a
                        // canvas that does not exist.
                        for (lu::Tavik& t : q.taviks) {
                            t.canvas_ids.erase(std::remove(t.canvas_ids.begin(), t.canvas_ids.end(), id),
                                               t.canvas_ids.end());
                            // The default is cleared and not passed on to another canvas, unlike
                            // in set_membership. A device still on other canvases then shows "no
                            // default canvas" in orange, and the list puts it under the first of
                            // those, through home_canvas.
                            if (t.canvas_id == id) t.canvas_id.clear();
                        }
                    },
                    {});
            },
            true, {});
    }
}

}  // namespace vh
