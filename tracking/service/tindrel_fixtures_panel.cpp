/*
 * Draws the panel where fixtures are added, patched, chosen for control and calibrated. Each draw
 * takes one snapshot of the tracking service, and every section reads that same snapshot, so what
 * a widget changes shows at the next draw. Changes to the patch go through the controller as named
 * edits, while live steering such as aiming, calibration mode and the sliders goes straight to the
 * tracking service. Clicking a patch row selects the fixture that the control section at the
 * bottom then works on. Positions and texts are recorded anew each time under readable keys.
 */
#include "tracking/service/tindrel_fixtures_panel.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "app/texts.h"
#include "controller/show_controller.h"
#include "io/dmx_out_service.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

// The note under a full list of hits names 200 in its text, so the two have to change together.
constexpr std::size_t max_hits = 200;
// Used for the count in the message after a capture. The status line names six in words of its
// own, so a change here needs one there.
constexpr int points_to_calibrate = 6;

// Texts of fixed-size lines are cut at a character boundary.
std::string cut(std::string text, std::size_t max_bytes) {
    text.resize(utf8_prefix(text, max_bytes));
    return text;
}

std::string numbered_name(const std::string& fixture, std::size_t number) {
    return fixture + " " + std::to_string(number);
}

// A combo whose preview is drawn as typed: the widget's own preview would hide what follows "##".
bool begin_combo_as_typed(const char* id, const std::string& preview, float width) {
    // Read before the combo is submitted, because that moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The list is fetched before BeginCombo. When the combo is open, the popup is the current
    // window after that call, and asking then would paint the preview into the popup.
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, "");
    const ImVec2 min(at.x + style.FramePadding.x, at.y);
    // The arrow button is a square as wide as the frame is high, so the text area ends there. The
    // sum uses width directly, so callers have to give a real width and not one of ImGui's
    // negative "fill the rest" values.
    const ImVec2 max(at.x + width - height, at.y + height);
    draw_list->PushClipRect(min, max, true);
    draw_list->AddText(ImVec2(min.x, at.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text), preview.data(),
                       preview.data() + preview.size());
    draw_list->PopClipRect();
    return open;
}

void hover_tooltip(std::string_view text) {
    if (ImGui::IsItemHovered()) ui::tooltip(text);
}

}  // namespace

// Both are kept as references, so the controller and the tracking service have to outlive the
// panel.
TindrelFixturesPanel::TindrelFixturesPanel(ShowController& controller, TrackingService& tracking)
    : controller_(controller), tracking_(tracking) {}

// A mode named Basic with 16 channels reads "Basic · 16 ch". Lacking either pan or tilt is enough
// for the added warning.
std::string TindrelFixturesPanel::mode_label(const LibraryMode& mode) {
    std::string label = mode.name + " \xC2\xB7 " + std::to_string(mode.channel_span) + " ch";
    if (!mode.has_pan || !mode.has_tilt) label += " (no pan/tilt: cannot be aimed)";
    return label;
}

void TindrelFixturesPanel::place(const std::string& name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    places[name] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

void TindrelFixturesPanel::draw_contents() {
    // Taken once for the whole draw, so the table, the pill and the control section cannot
    // disagree with one another. References into it, such as the row in draw_control, stay good
    // until the next draw replaces it.
    snapshot_ = tracking_.snapshot();
    // A point line counts the points: when the point it tells of is taken back (an undo) or its
    // fixture goes, the line goes too.
    if (message_points >= 0) {
        // After "Point 3 taken" the line stays while that fixture still has 3 points. An undo that
        // leaves 2 removes it. A negative message_points marks a text that is not tied to a count,
        // and it skips this check.
        const auto told = std::find_if(snapshot_.fixtures.begin(), snapshot_.fixtures.end(),
                                       [this](const TrackingService::FixtureRow& r) { return r.index == message_fixture; });
        if (told == snapshot_.fixtures.end() || told->calibration_points != message_points) {
            control_message.clear();
            message_points = -1;
        }
    }
    places.clear();
    shown.clear();
    draw_aiming();
    draw_add_fixture();
    draw_patch();
    draw_control();
}

void TindrelFixturesPanel::draw_aiming() {
    ui::section_caption("Aiming");
    // The checkbox works on a local copy. The pill below still reads the snapshot, so it changes
    // at the next draw.
    bool aiming = snapshot_.aiming;
    if (ImGui::Checkbox("Aim fixtures", &aiming)) tracking_.set_aiming(aiming);
    place("aim");
    ImGui::SameLine();
    std::string& pill = shown["pill"];
    int kind = ui::pill_plain;
    // Goes through the conditions in the order they are needed and names the first one missing.
    // With tracking stopped and DMX Out off, for example, the pill speaks of tracking only.
    if (!snapshot_.aiming) {
        pill = "Off";
    } else if (!snapshot_.running) {
        pill = "Waiting for tracking to start";
        kind = ui::pill_orange;
    } else if (!controller_.history.show().dmx_out.on) {
        pill = "DMX Out is off: nothing is sent";
        kind = ui::pill_red;
    } else if (snapshot_.driven_universes.empty()) {
        pill = "On \xC2\xB7 no fixture is calibrating or following";
        kind = ui::pill_orange;
    } else {
        // What DMX Out sends, not what it was handed: merged over the console, a universe is held
        // back while no console is heard on it.
        const DmxOutService* out = controller_.dmx_out_service();
        // With no output service an empty default status is used, so the pointer is not followed.
        const DmxOutService::Status status = out ? out->status() : DmxOutService::Status{};
        std::vector<std::int32_t> sending, waiting;
        // A universe goes to sending only if the output service has a row for it that is sending;
        // one with no row counts as waiting. With 1 and 2 driven and only 1 sending, the pill is
        // orange and names both.
        for (const std::int32_t u : snapshot_.driven_universes) {
            const auto row = std::find_if(status.universes.begin(), status.universes.end(),
                                          [u](const DmxOutService::UniverseRow& r) { return r.universe == u; });
            (row != status.universes.end() && row->sending ? sending : waiting).push_back(u);
        }
        const auto list = [](const std::vector<std::int32_t>& universes) {
            std::string text;
            for (std::size_t i = 0; i < universes.size(); ++i) text += (i ? ", " : "") + std::to_string(universes[i]);
            return text;
        };
        if (waiting.empty()) {
            pill = "On \xC2\xB7 driving universe " + list(sending);
            kind = ui::pill_green;
        } else if (sending.empty()) {
            pill = "Waiting for the console on universe " + list(waiting);
            kind = ui::pill_orange;
        } else {
            pill = "On \xC2\xB7 driving universe " + list(sending) + " \xC2\xB7 waiting for the console on universe " +
                   list(waiting);
            kind = ui::pill_orange;
        }
    }
    ui::pill(pill, kind, true);
    ui::text_wrapped_colored(ui::pal::muted,
                             "Tindrel's pan, tilt (and while calibrating, dimmer) go out through DMX Out, merged over "
                             "the console: if the console stops, so does Tindrel, and the fixtures stay the console's. "
                             "Not saved; Panic does not touch it.");
}

void TindrelFixturesPanel::draw_add_fixture() {
    FixtureLibrary& library = controller_.fixture_library();
    ui::section_caption("Add a fixture");
    const bool loading = library.loading();
    if (loading) {
        shown["loading"] = "Reading Tindrel's fixture library\xE2\x80\xA6";
        ui::text_wrapped_colored(ui::pal::muted, shown["loading"]);
    }

    ImGui::SetNextItemWidth(ui::scaled(320));
    ImGui::InputTextWithHint("##search", "Search fixtures (name or maker)", search_text, sizeof search_text);
    place("search");
    ImGui::SameLine();
    if (ui::button("Import GDTF\xE2\x80\xA6")) controller_.pick_gdtf_files();
    place("import");
    hover_tooltip("Add fixtures from GDTF files to this computer's library");

    // Searched again when the text changes, or once the official list is in after a search made
    // while it was loading; an import alone does not search again.
    const std::string query = search_text;
    // The flag matters for a search that ran on an unfinished library: the text is the same, but
    // the hits are not complete. Once loading ends this runs one more time and the flag goes down.
    if (query != last_query || (searched_while_loading && !loading)) {
        // Asked again right before the search, not taken from the value above, and stored only
        // afterwards. If the library finishes during the search, the flag is still set and the
        // search is repeated, so no entries are missed.
        const bool loading_now = library.loading();
        hits = library.search(query, max_hits);
        last_query = query;
        searched_while_loading = loading_now;
    }

    // EndChild has to be called whatever BeginChild returns, which is why the result is not tested
    // here.
    ImGui::BeginChild("##hits", ImVec2(0, ui::scaled(130)), true);
    if (hits.empty()) {
        shown["hits"] = loading ? "Loading\xE2\x80\xA6" : "No fixtures match.";
        ImGui::TextDisabled("%s", shown["hits"].c_str());
    }
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const LibraryHit& hit = hits[i];
        std::string line = hit.name;
        if (!hit.manufacturer.empty()) line += "  \xC2\xB7  " + hit.manufacturer;
        // Two sources are known by name; any other text is labelled as this show's. An official
        // hit gets no label.
        if (hit.source == "user")
            line += "  (imported here)";
        else if (hit.source != "official")
            line += "  (this show)";
        line = cut(std::move(line), 199);
        // The id comes from the position in the list, because two hits can have the same text and
        // would otherwise share one.
        const std::string id = "hit" + std::to_string(i);
        if (ui::choice_with_detail(line, {}, hit.name == chosen_fixture, id.c_str())) {
            chosen_fixture = hit.name;
            // Another fixture has other modes, so the old position means nothing and the first
            // mode is taken. The name field is filled anew too, replacing what was typed: with
            // four fixtures patched, the suggestion ends in 5.
            mode_index = 0;
            ui::fill_buffer(name_text, sizeof name_text, numbered_name(hit.name, snapshot_.fixtures.size() + 1));
        }
        place("hit " + std::to_string(i));
        shown["hit " + std::to_string(i)] = line;
    }
    if (hits.size() >= max_hits) {
        shown["more"] = "Showing the first 200: type more to narrow it.";
        ImGui::TextDisabled("%s", shown["more"].c_str());
    }
    ImGui::EndChild();

    // The rest of the form needs a fixture, so it is not drawn, and has no recorded places, until
    // one is chosen.
    if (chosen_fixture.empty()) return;
    const std::vector<LibraryMode> modes = library.modes(chosen_fixture);
    if (modes.empty()) {
        shown["no modes"] = "That fixture has no modes in the library.";
        ui::text_wrapped_colored(ui::pal::accent, shown["no modes"]);
        return;
    }
    // The list is read afresh at each draw and may have become shorter since the mode was picked.
    // The check above makes sure that there is at least one, so the upper bound is never negative.
    mode_index = std::clamp(mode_index, 0, static_cast<int>(modes.size()) - 1);
    // Refers to the mode chosen when this draw began. A pick in the combo below changes mode_index
    // only, so the recorded label, the free place and the add button use the new mode from the
    // next draw on.
    const LibraryMode& mode = modes[static_cast<std::size_t>(mode_index)];
    ImGui::AlignTextToFramePadding();
    ui::text(chosen_fixture);
    ImGui::SameLine();
    if (begin_combo_as_typed("##mode", mode_label(mode), ui::scaled(300))) {
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const std::string id = "mode" + std::to_string(i);
            if (ui::choice_with_detail(mode_label(modes[i]), {}, static_cast<int>(i) == mode_index, id.c_str()))
                mode_index = static_cast<int>(i);
        }
        ImGui::EndCombo();
    }
    place("mode");
    shown["mode"] = mode_label(mode);

    ImGui::AlignTextToFramePadding();
    ui::text("Name");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::scaled(200));
    ImGui::InputText("##fname", name_text, sizeof name_text);
    place("name");

    std::int32_t free_universe = 1, free_address = 1;
    // A span below 2 is searched as one channel, so the search never asks for zero. The two
    // results are used for the hint only; adding passes on the numbers as typed.
    tracking_.find_free_place(mode.channel_span < 2 ? 1 : mode.channel_span, free_universe, free_address);
    if (free_universe < 1) free_universe = 1;
    if (free_address < 1) free_address = 1;

    ImGui::SameLine();
    ui::text("Universe");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::scaled(70));
    ImGui::InputInt("##u", &universe, 0, 0);
    place("universe");
    ImGui::SameLine();
    ui::text("Address");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::scaled(70));
    ImGui::InputInt("##a", &address, 0, 0);
    place("address");
    // Zero is kept as a valid entry here, meaning that the place is to be found, so the lower
    // bound is 0 and not 1 as in the patch table. One zero of the two is enough for the hint to
    // appear.
    universe = std::clamp(universe, 0, 63999);
    address = std::clamp(address, 0, 512);
    if (universe == 0 || address == 0) {
        ImGui::SameLine();
        shown["hint"] = "0 = the first free place: " + std::to_string(free_universe) + "." + std::to_string(free_address);
        ImGui::TextDisabled("%s", shown["hint"].c_str());
    }
    if (!mode.has_pan || !mode.has_tilt) {
        shown["no pan tilt"] = "This mode has no pan and tilt that Tindrel recognises, so it cannot be aimed.";
        ui::text_wrapped_colored(ui::pal::accent, shown["no pan tilt"]);
    }

    // A fixture cannot be added without a name. BeginDisabled is called on every draw, with the
    // condition as its argument, so that EndDisabled always has its partner.
    ImGui::BeginDisabled(name_text[0] == '\0');
    if (ui::button("+ Add fixture", ui::button_primary)) {
        controller_.add_tindrel_fixture(chosen_fixture, mode.name, name_text, universe, address);
        // The snapshot does not hold the new fixture yet.
        ui::fill_buffer(name_text, sizeof name_text, numbered_name(chosen_fixture, snapshot_.fixtures.size() + 2));
    }
    ImGui::EndDisabled();
    place("add");
}

void TindrelFixturesPanel::draw_patch() {
    ImGui::Dummy(ImVec2(0, ui::scaled(6)));
    char caption[48];
    std::snprintf(caption, sizeof caption, "Fixtures (%zu)", snapshot_.fixtures.size());
    ui::section_caption(caption);
    if (snapshot_.fixtures.empty()) {
        ui::text_wrapped_colored(ui::pal::muted,
                                 "None yet. A fixture added here is aimed by Tindrel once it is calibrated and the "
                                 "console's follow channel picks a tracker; its other channels stay the console's.");
        return;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
    // When BeginTable returns false the table is not open, and EndTable must not be called, so the
    // method leaves here.
    if (!ImGui::BeginTable("patch", 10, flags)) return;
    ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, ui::scaled(26));
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 1.3f);
    ImGui::TableSetupColumn("Fixture \xC2\xB7 mode", ImGuiTableColumnFlags_WidthStretch, 1.6f);
    ImGui::TableSetupColumn("Univ.", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    ImGui::TableSetupColumn("Addr.", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    ImGui::TableSetupColumn("Ch", ImGuiTableColumnFlags_WidthFixed, ui::scaled(30));
    ImGui::TableSetupColumn("Follow ch (U.A)", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("Follows", ImGuiTableColumnFlags_WidthStretch, 0.6f);
    ImGui::TableSetupColumn("Calibration", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthFixed, ui::scaled(26));
    ImGui::TableHeadersRow();
    // Only the rows in view are drawn: a show may patch hundreds of lights.
    ImGuiListClipper clipper;
    // The clipper works out the visible range from the row height, so the rows should stay equally
    // high. Fixtures scrolled out of view get no entries in places and shown for that draw.
    clipper.Begin(static_cast<int>(snapshot_.fixtures.size()));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            draw_patch_row(snapshot_.fixtures[static_cast<std::size_t>(i)]);
    ImGui::EndTable();
}

void TindrelFixturesPanel::draw_patch_row(const TrackingService::FixtureRow& row) {
    // Start of this row's keys. Fixture 3 records "row 3 name", "row 3 univ" and so on, by its
    // index and not by its place in the table.
    const std::string at = "row " + std::to_string(row.index) + " ";
    const std::int32_t index = row.index;
    ImGui::TableNextRow();
    ImGui::PushID(index);

    ImGui::TableNextColumn();
    const std::string number = std::to_string(index) + "##sel";
    // A second click on the selected fixture takes the selection away. Zero stands for none, which
    // draw_control relies on when it tests for less than 1.
    if (ImGui::Selectable(number.c_str(), selected_fixture == index))
        selected_fixture = selected_fixture == index ? 0 : index;
    place(at + "#");
    hover_tooltip("Control and calibrate this fixture");

    ImGui::TableNextColumn();
    std::string typed;
    // An empty name is ignored and the old one stays. The edit captures a copy of the row because
    // set_fixture_patch takes name, universe and address together, and the two that do not change
    // have to be handed back as they were.
    if (ui::typed_text("##n", row.name, typed, -FLT_MIN) && !typed.empty() && typed != row.name)
        controller_.edit_tindrel("Rename fixture", [row, typed](TrackingService& service) {
            service.set_fixture_patch(row.index, typed, row.universe, row.address);
        });
    place(at + "name");

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    const std::string kind = row.fixture_type + " \xC2\xB7 " + row.mode;
    shown[at + "kind"] = kind;
    // Cut to its cell with "…" (whole in the tooltip, before what the colour means).
    if (!row.definition_known) {
        ui::text_fitted(kind, 0, ui::pal::red);
        hover_tooltip("Its definition is missing, so Tindrel cannot drive it");
    } else if (row.aimable) {
        ui::text_fitted(kind);
    } else {
        ui::text_fitted(kind, 0, ui::pal::accent);
        hover_tooltip("This mode has no pan and tilt: Tindrel cannot aim it");
    }

    // Shared by the four number fields of the row. Each reads it only after its own typed_int
    // returned true, so a number from an earlier field is not taken for a new one.
    int value = 0;
    ImGui::TableNextColumn();
    if (ui::typed_int("##u", row.universe, value, -FLT_MIN) && value != row.universe) {
        // The patch of an existing fixture has no "first free" entry, so 0 becomes 1 here.
        const int u = std::clamp(value, 1, 63999);
        controller_.edit_tindrel("Patch fixture", [row, u](TrackingService& service) {
            service.set_fixture_patch(row.index, row.name, u, row.address);
        });
    }
    place(at + "univ");

    ImGui::TableNextColumn();
    if (ui::typed_int("##a", row.address, value, -FLT_MIN) && value != row.address) {
        const int a = std::clamp(value, 1, 512);
        controller_.edit_tindrel("Patch fixture", [row, a](TrackingService& service) {
            service.set_fixture_patch(row.index, row.name, row.universe, a);
        });
    }
    place(at + "addr");
    // Still asks about the address field, since place adds no item. The names sharing channels are
    // listed one to a line.
    if (!row.overlaps.empty() && ImGui::IsItemHovered()) {
        std::string text = "Shares channels with:";
        for (const std::string& other : row.overlaps) text += "\n" + other;
        ui::tooltip(text);
    }

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // A fixture with 16 channels that overlaps another shows "16 !" in the accent colour.
    shown[at + "ch"] = std::to_string(row.footprint) + (row.overlaps.empty() ? "" : " !");
    if (row.overlaps.empty())
        ui::text(shown[at + "ch"]);
    else
        ui::text_coloured(ui::pal::accent, shown[at + "ch"]);
    place(at + "ch");

    ImGui::TableNextColumn();
    const float gap = ui::scaled(4);
    // The two fields share the cell: 100 pixels with a gap of 4 give 48 each. In a very narrow
    // cell the width stops at 1 and does not turn negative.
    const float half = std::max(1.0f, (ImGui::GetContentRegionAvail().x - gap) / 2);
    if (ui::typed_int("##cu", row.companion_universe, value, half) && value != row.companion_universe) {
        const int cu = value;
        controller_.edit_tindrel("Follow channel", [row, cu](TrackingService& service) {
            service.set_companion_channel(row.index, cu, row.companion_address);
        });
    }
    // Saved between the two fields, while the universe field is the last item. Together with the
    // far corner of the address field it gives the frame drawn around both when the channel has a
    // note.
    const ImVec2 frame_min = ImGui::GetItemRectMin();
    ImGui::SameLine(0, gap);
    if (ui::typed_int("##ca", row.companion_address, value, half) && value != row.companion_address) {
        const int ca = value;
        controller_.edit_tindrel("Follow channel", [row, ca](TrackingService& service) {
            service.set_companion_channel(row.index, row.companion_universe, ca);
        });
    }
    place(at + "ca");
    if (row.companion_note.empty()) {
        hover_tooltip("The console channel that picks which tracker this fixture follows (Tindrel's companion "
                      "channel)");
    } else {
        hover_tooltip("This follow channel is " + row.companion_note + ": move it to a channel of its own.");
        const float pad = ui::scaled(2);
        const ImVec2 frame_max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(frame_min.x - pad, frame_min.y - pad),
                                            ImVec2(frame_max.x + pad, frame_max.y + pad), ImU32{ui::pal::accent},
                                            ui::scaled(6), 0, ui::scaled(1.5f));
    }

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // The console's follow value picks a row of the follow targets; the cell names that row's
    // tracker, not the value. With no row, a light aimed at its own tracker names that one.
    // Cut to its narrow cell with "…", whole in the tooltip.
    std::string& follows = shown[at + "follows"];
    const std::uint32_t disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // The order decides what the cell says. Following comes first, then a value held up by
    // calibration or a trace, then aiming at its own tracker. Only after these is the follow value
    // looked at by itself: below 1 gives a dash, a matching row gives the reason why nothing is
    // sent, and value 7 without a row gives "no row for value 7".
    if (row.following) {
        follows = row.follow_tracker.names_tracker() ? tracker_label_or(row.follow_tracker, row.follow_tracker_label)
                                                     : std::string("no tracker chosen");
        ui::text_fitted(follows);
    } else if (row.follow_value >= 1 && (row.in_calibration || row.traced)) {
        follows = row.in_calibration ? "calibrating" : "X-axis trace";
        ui::text_fitted(follows, 0, disabled);
    } else if (row.aims_at_companion) {
        const auto own = std::find_if(snapshot_.trackers.begin(), snapshot_.trackers.end(),
                                      [&row](const auto& t) { return t.tracker_id == row.companion_tracker; });
        // A tracker that is not in the snapshot, or has no name there, is shown by number, such as
        // "Tracker 3 (its own tracker)".
        follows = (own != snapshot_.trackers.end() && !own->name.empty()
                       ? own->name
                       : "Tracker " + std::to_string(row.companion_tracker)) +
                  " (its own tracker)";
        ui::text_fitted(follows);
    } else if (row.follow_value < 1) {
        follows = "\xE2\x80\x94";
        ui::text_fitted(follows, 0, disabled);
    } else if (row.follow_row) {
        // A row picks a tracker, but nothing of ours is sent for a light that cannot be aimed.
        follows = row.aimable ? "not calibrated" : "cannot be aimed";
        ui::text_fitted(follows, 0, ui::pal::accent);
    } else {
        follows = "no row for value " + std::to_string(row.follow_value);
        ui::text_fitted(follows, 0, ui::pal::accent);
    }
    place(at + "follows");

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    std::string& calibration = shown[at + "calibration"];
    // Whether the fixture is calibrated is the service's word and is tested before the count. The
    // count alone never turns the cell green; it gives "1 point" or "4 points" until then.
    if (row.calibrated) {
        calibration = "Calibrated (" + std::to_string(row.calibration_points) + ")";
        ui::text_coloured(ui::pal::green, calibration);
    } else if (row.calibration_points == 0) {
        calibration = "Not calibrated";
        ImGui::TextDisabled("%s", calibration.c_str());
    } else {
        calibration = std::to_string(row.calibration_points) + " point" + (row.calibration_points == 1 ? "" : "s");
        ui::text_coloured(ui::pal::accent, calibration);
    }
    place(at + "calibration");

    ImGui::TableNextColumn();
    // Narrow padding, so that the button fits its 26 px column.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::scaled(4), 0));
    const bool remove = ImGui::SmallButton("\xC3\x97");
    ImGui::PopStyleVar();
    if (remove) {
        // The callback can run after this draw, when the row and the snapshot it belongs to have
        // been replaced. So it takes a pointer to the controller and copies of the name and index,
        // and nothing that refers to the row.
        ShowController* controller = &controller_;
        const std::string name = row.name;
        controller_.ask_delete(
            "the fixture " + name + " (and its calibration) from the show",
            [controller, name, index] {
                controller->edit_tindrel("Remove fixture " + name,
                                         [index](TrackingService& service) { service.remove_fixture(index); });
            },
            true, {});
    }
    place(at + "remove");
    hover_tooltip("Remove this fixture from the show");
    ImGui::PopID();
}

// Shows a fraction as percent and sends it back as a fraction: 0.42 reads 42.00%. It writes to the
// tracking service directly, so moving the slider makes no edit in the history. The target is
// selected_fixture, so it may only be called while that is a fixture of the snapshot. The label is
// also the key in places.
void TindrelFixturesPanel::parameter_slider(const char* label, const char* attribute, float value) {
    float percent = value * 100.0f;
    ImGui::SetNextItemWidth(ui::scaled(360));
    if (ImGui::SliderFloat(label, &percent, 0.0f, 100.0f, "%.2f%%"))
        tracking_.set_parameter(selected_fixture, attribute, percent / 100.0f);
    place(label);
}

void TindrelFixturesPanel::draw_control() {
    const auto found = std::find_if(snapshot_.fixtures.begin(), snapshot_.fixtures.end(),
                                    [&](const TrackingService::FixtureRow& row) { return row.index == selected_fixture; });
    // An index that is no longer in the snapshot draws nothing, but the selection is not reset. If
    // that index comes back, its controls do too.
    if (selected_fixture < 1 || found == snapshot_.fixtures.end()) return;
    const TrackingService::FixtureRow& row = *found;
    const std::int32_t index = row.index;

    ImGui::Dummy(ImVec2(0, ui::scaled(6)));
    shown["control"] = cut("Fixture control \xC2\xB7 " + std::to_string(index) + " " + row.name, 159);
    ui::section_caption(shown["control"]);
    // Everything below needs pan and tilt, so a mode without them ends here with the reason.
    if (!row.aimable) {
        shown["not aimable"] = "This mode has no pan and tilt: it cannot be calibrated or aimed.";
        ui::text_wrapped_colored(ui::pal::accent, shown["not aimable"]);
        return;
    }

    bool calibrating = row.in_calibration;
    if (ImGui::Checkbox("Calibration mode", &calibrating)) tracking_.set_calibration_mode(index, calibrating);
    place("calibration mode");
    hover_tooltip("Tindrel drives this fixture's pan, tilt and dimmer from here (with aiming on)");

    ImGui::SameLine();
    ui::text("Aim at tracker");
    ImGui::SameLine();
    // Three stages: "Choose…" with no tracker set, "Tracker 3" when that one is not in the
    // snapshot or has no name, and "3 · Lead" when it has one.
    std::string preview = "Choose\xE2\x80\xA6";
    if (row.companion_tracker >= 1) {
        preview = "Tracker " + std::to_string(row.companion_tracker);
        for (const TrackingService::TrackerRow& tracker : snapshot_.trackers)
            if (tracker.tracker_id == row.companion_tracker && !tracker.name.empty())
                preview = std::to_string(tracker.tracker_id) + " \xC2\xB7 " + tracker.name;
    }
    if (begin_combo_as_typed("##target", preview, ui::scaled(160))) {
        for (const TrackingService::TrackerRow& tracker : snapshot_.trackers) {
            const std::string id = "tracker" + std::to_string(tracker.tracker_id);
            if (ui::choice_with_detail(std::to_string(tracker.tracker_id) + " \xC2\xB7 " + tracker.name, {},
                                       tracker.tracker_id == row.companion_tracker, id.c_str()))
                tracking_.set_companion_tracker(index, tracker.tracker_id);
        }
        ImGui::EndCombo();
    }
    place("target");
    shown["target"] = preview;

    // Follows the snapshot and not the checkbox above, so the sliders and the capture button open
    // up at the draw after calibration mode was switched on.
    ImGui::BeginDisabled(!row.in_calibration);
    parameter_slider("Pan", "Pan", row.pan);
    parameter_slider("Tilt", "Tilt", row.tilt);
    if (row.has_dimmer) parameter_slider("Dimmer", "Dimmer", row.dimmer);
    if (ui::button("Capture point", ui::button_primary)) {
        // Taken first: a refused capture changes nothing of its own, so it makes no step and no
        // line (the step would hold only the live values steered since the last one). A point
        // taken is one step with what it changed.
        std::string message;
        const std::int32_t points = tracking_.take_calibration_point(index, message);
        // Reset before the outcome is known. A refusal then leaves a text without a count, which
        // the check in draw_contents does not remove.
        message_points = -1;
        if (points < 0) {
            control_message = message;
        } else {
            // The edit's body is empty on purpose: the point is already in the service, and the
            // edit only makes the step that holds it.
            controller_.edit_tindrel("Capture calibration point", [](TrackingService&) {});
            control_message = "Point " + std::to_string(points) + " taken";
            // The fourth point reads "Point 4 taken (2 more to calibrate)." From the sixth on
            // there is just a full stop, so the number left is never zero or negative.
            control_message += points >= points_to_calibrate
                                   ? std::string(".")
                                   : " (" + std::to_string(points_to_calibrate - points) + " more to calibrate).";
            // Fixture and count together are what draw_contents compares with the next snapshot to
            // see whether the line still holds.
            message_fixture = index;
            message_points = points;
        }
    }
    place("capture");
    ImGui::EndDisabled();

    ImGui::SameLine();
    ImGui::BeginDisabled(row.calibration_points == 0);
    if (ui::button("Clear points")) {
        controller_.edit_tindrel("Clear calibration points",
                                 [index](TrackingService& service) { service.clear_calibration_points(index); });
        // The text is emptied along with its count, so a line about a point that was just cleared
        // does not stay behind.
        control_message.clear();
        message_points = -1;
    }
    place("clear");
    ImGui::EndDisabled();

    if (!control_message.empty()) {
        // The colour is chosen by how the text begins: a line starting with "Point" is a success
        // and muted, anything else is a refusal in the accent colour. Rewording the success line
        // has to keep that first word.
        const bool point = control_message.rfind("Point", 0) == 0;
        shown["message"] = control_message;
        shown["message colour"] = point ? "muted" : "orange";
        ui::text_wrapped_colored(point ? ui::pal::muted : ui::pal::accent, control_message);
    }

    const int points = row.calibration_points;
    std::string status = std::to_string(points) + " point" + (points == 1 ? "" : "s") + " \xC2\xB7 " +
                         (row.calibrated ? "calibrated" : "not calibrated yet") +
                         ". Six points calibrate it, eight are good; take them spread around the stage.";
    shown["status"] = cut(std::move(status), 159);
    ui::text_wrapped_colored(row.calibrated ? ui::pal::green : ui::pal::muted, shown["status"]);
}

}  // namespace vh
