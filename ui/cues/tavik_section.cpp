/*
 * Draws the inspector card of one Tavik item in a cue and turns what the user does there into
 * edits. draw opens an ID scope and calls draw_item, which lays out the heading and the fixture
 * choice itself and leaves the timing, channel and key folds to draw_timing, draw_channels and
 * draw_keys. The cue and the item arrive as const: a change goes to the controller's edit_tavik as
 * a small function, along with the two ids, and that function gets the item to change. The free
 * functions at the top supply the labels, summaries and value conversions. ImGui scopes opened on
 * the way down have to be closed on each path out, the early return after a click on the bin
 * included.
 */
#include "ui/cues/tavik_section.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "controller/show_controller.h"
#include "devices/project/fixtures.h"
#include "devices/project/lucimesh_card.h"
#include "show/cue.h"
#include "show/cue_wording.h"
#include "show/key_edits.h"
#include "show/show.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

constexpr std::uint32_t tavik_colour = 0xF7B44F;  // the Tavik item's kind colour, #RRGGBB
// The order is fixed by draw_timing: index 0 is shown for a linear curve and index 1 for ease, and
// it passes the number of entries by hand as curve_count.
const char* const tavik_curve_names[] = {"Linear", "Ease"};

// rfind with position 0 can match at the very start and nowhere else, so the rest of the text is
// not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A cue without a number shows as a dash, so the log lines that use this do not end up with a gap.
std::string tavik_cue_number(const Cue& cue) { return cue.number.empty() ? std::string("\u2014") : cue.number; }

// Adds a plain "s" unless n is 1: 0 gives "0 keys", 1 gives "1 key", 3 gives "3 keys". It suits
// words with a regular plural only.
std::string tavik_plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// The name shown for a channel. Channels 1 to 3 of a Tavik's own fixture have fixed names here,
// whatever the table says; otherwise the table entry decides, with its layer in front. For a
// canvas, an entry named "Opacity" on layer 2 would read "Layer 2 Opacity".
std::string tavik_channel_label(bool is_canvas, const tavikfix::Channel* channel, std::int32_t number) {
    if (!is_canvas && number >= 1 && number <= 3) {
        static const char* const names[] = {"Intensity", "Mode", "Canvas"};
        return names[number - 1];
    }
    // The table may have no entry for a number. This test has to come before the lines below,
    // which read through the pointer; such a channel 90 reads "Channel 90".
    if (!channel) return "Channel " + std::to_string(number);
    if (channel->layer >= 1) return "Layer " + std::to_string(channel->layer) + " " + channel->name;
    return channel->name;
}

// The name and patch address of the fixture the item points at. The prefix of item.fixture says
// which list of the project to search, as the id alone does not tell a Tavik from a canvas.
std::string tavik_target_text(const lu::Project& project, const TavikItem& item) {
    const std::string target = item.target_id();
    if (starts_with(item.fixture, "tavik:")) {
        if (const lu::Tavik* t = project.find_tavik(target))
            return t->name + " \u00B7 fixture " + dmx_address_text(t->control_universe, t->control_address);
    } else if (starts_with(item.fixture, "canvas:")) {
        if (const lu::Canvas* c = project.find_canvas(target))
            return c->name + " canvas \u00B7 fixture " + dmx_address_text(c->control_universe, c->control_address);
    }
    // Reached when no fixture is chosen and also when the id is not in the project. draw_item
    // tells the two apart by looking at item.fixture.
    return {};
}

// Turns a percentage into a level of 0 to 255, rounding halves up: 50 gives 127.5 and so 128.
// Values outside 0 to 100 are clamped first, so 120 gives 255.
std::int32_t tavik_percent_value(double percent) {
    // Must come before the clamp: a NaN would pass through clamp unchanged, and lround has no
    // defined result for it. Infinity becomes 0 here too, not 255.
    if (!std::isfinite(percent)) return 0;
    const double p = std::clamp(percent, 0.0, 100.0);
    return static_cast<std::int32_t>(std::lround(255.0 * p / 100.0));
}

// The text beside the Channels fold. It goes by the fixture, so an item with a fixture but no
// levels reads "0 channels" and not "none yet".
std::string tavik_channels_summary(const TavikItem& item) {
    return item.fixture.empty() ? std::string("none yet") : tavik_plural(item.levels.size(), "channel");
}

// Counts the entries in item.keys, which are the keys after the fade in; the fade's own two keys
// are not among them.
std::string tavik_keys_summary(const TavikItem& item) {
    return item.keys.empty() ? std::string("none") : tavik_plural(item.keys.size(), "key");
}

// The controller is held by reference, so it has to outlive the section.
TavikSection::TavikSection(ShowController& controller) : controller_(controller) {}

// The item's id goes on the ImGui ID stack because the widgets below use fixed names such as
// "##lock" and "##remove", which would clash between the cards of two items.
void TavikSection::draw(const Cue& cue, const TavikItem& item, int) {
    ImGui::PushID(item.id.c_str());
    draw_item(cue, item);
    ImGui::PopID();
}

// Draws the whole card. The content comes first and the background last, since the card's height
// is known only once the folds have been laid out.
void TavikSection::draw_item(const Cue& cue, const TavikItem& item) {
    const float s = ui::ui_scale();
    const float w = ImGui::GetContentRegionAvail().x;
    // Width given to the contents of the folds. The floor keeps it positive when the panel is
    // squeezed narrower than the margins.
    const float parts = std::max(40.0f * s, w - 76 * s);
    // Copies of the ids, not references to the cue and item: the delete question below keeps them
    // in a function that may run after this call has returned.
    const std::string cue_id = cue.id;
    const std::string id = item.id;
    ShowController& c = controller_;
    // Shorthand for an edit of this item; the label names the step. The change function receives
    // the item to alter, so it should work on its argument and not on the const item drawn here.
    auto edit = [&c, cue_id, id](const std::string& label, std::function<void(TavikItem&)> change) {
        c.edit_tavik(cue_id, id, label, change);
    };

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Two draw layers: content goes into 1, and the background is added to 0 at the end, which
    // puts it behind although it is drawn later. Each way out of the function has to merge them.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The group turns the whole card into one item, so that its bottom edge can be read back after
    // EndGroup.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 6 * s));
    ImGui::Indent(12 * s);

    // Heading: the kind's bar and caption, then the name row beside the bar.
    const float fh = ImGui::GetFrameHeight();
    // Screen position of the heading's top left corner; the bar, the caption and the name row are
    // all placed from it.
    const ImVec2 h = ImGui::GetCursorScreenPos();
    // The bar covers the caption and the name row: it starts 2 below the top and ends at 17 plus
    // one frame height, before scaling.
    dl->AddRectFilled(ImVec2(h.x, h.y + 2 * s), ImVec2(h.x + 4 * s, h.y + 13 * s + fh + 4 * s),
                      ui::faded(ui::rgba(tavik_colour)), 2 * s);
    {
        ImGui::SetCursorScreenPos(ImVec2(h.x + 14 * s, h.y));
        const bool pushed = ui::push_font(ui::FontSlot::condensed, 13);
        ui::text_coloured(ui::rgba(tavik_colour), "TAVIK ITEM");
        ui::pop_font(pushed);
        ImGui::SetCursorScreenPos(ImVec2(h.x + 14 * s, h.y + 15 * s));
    }
    // This scope covers the name alone. It ends before the lock button, which must stay clickable
    // on a locked item or it could not be unlocked; the bin stays live as well.
    ImGui::BeginDisabled(item.locked);
    // A copy with the name cleared lets tavik_item_name work out what the item is called when
    // nobody has named it. The field gets that text along with the typed name.
    TavikItem unnamed = item;
    unnamed.name.clear();
    std::string new_name;
    // What is left for the name after the indents, the bar and two icon buttons. At scale 1 with w
    // 400 and a frame height of 20 it is 400 - 24 - 14 - 2 * 34 = 294.
    const float name_w = std::max(40.0f * s, w - 24 * s - 14 * s - 2 * (8 * s + fh + 6 * s));
    if (layer_name_field(id, item.name, tavik_item_name(c, unnamed), name_w, &new_name))
        edit("Rename Tavik item", [new_name](TavikItem& x) { x.name = new_name; });
    ui::place_last_item("tavik/name");
    ImGui::EndDisabled();

    ImGui::SameLine(0, 8 * s);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 3 * s);
    // Taken once, so the icon, the step's label and the new value agree. The edit stores the
    // opposite of what was on screen when clicked.
    const bool locked = item.locked;
    if (ui::icon_button("##lock", locked ? ui::icon_lock : ui::icon_unlock, locked))
        edit(locked ? "Unlock Tavik item" : "Lock Tavik item", [locked](TavikItem& x) { x.locked = !locked; });
    ui::place_last_item("tavik/lock");
    if (ImGui::IsItemHovered())
        ui::tooltip(locked ? "Locked: nothing here can be changed until it is unlocked. Click to unlock."
                           : "Lock: nothing here can be changed until it is unlocked.");
    ImGui::SameLine(0, 8 * s);
    const bool remove = ui::icon_button("##remove", ui::icon_bin, false);
    ui::place_last_item("tavik/remove");
    if (remove) {
        // The phrase is put together now, while the item is at hand; the function passed on below
        // needs nothing but the controller and the two ids.
        const std::string phrase = layer_phrase("Tavik item", tavik_item_name(c, item), cue);
        ShowController* cp = &c;
        c.ask_delete(phrase, [cp, cue_id, id] { cp->remove_tavik(cue_id, id); }, true, {});
        // The rest of the card is not drawn this frame: close what was opened.
        ImGui::Unindent(12 * s);
        // Undoes Indent, BeginGroup and ChannelsSplit, the scopes still open at this point. The
        // name's disabled scope has already ended and the one for the folds has not begun.
        ImGui::EndGroup();
        dl->ChannelsMerge();
        return;
    }
    if (ImGui::IsItemHovered()) ui::tooltip("Remove from this cue (asks first; Shift+click does not).");
    ImGui::Dummy(ImVec2(0, 4 * s));

    // Covers the four folds and is closed after the last of them, so a locked item can be read but
    // not changed.
    ImGui::BeginDisabled(item.locked);
    const lu::Project& project = c.history.show().lucimesh;

    // What it sets.
    {
        // Empty means there is nothing to name, either because no fixture was chosen or because
        // the chosen one is gone. Both cases get the accent colour, with a different text each.
        const std::string target = tavik_target_text(project, item);
        std::string summary = target;
        std::uint32_t colour = 0;
        if (summary.empty()) {
            summary = item.fixture.empty() ? "Choose a Tavik or canvas" : "Not in the Lucimesh project";
            colour = ui::pal::accent;
        }
        if (ui::begin_section("sets", "What it sets", summary, &fold_open(folds, "sets", true), colour)) {
            ImGui::SetNextItemWidth(parts);
            const bool open = ui::begin_combo_fitted("##fixture", summary, ImGuiComboFlags_HeightLarge);
            ui::place_last_item("tavik/fixture");
            // Read straight after the combo, because the entries drawn below would replace it as
            // ImGui's last item. While the list is open the tooltip is held back.
            const bool hovered = !open && ImGui::IsItemHovered();
            if (open) {
                if (!project.taviks.empty()) ui::section_caption("Taviks");
                for (const lu::Tavik& t : project.taviks) {
                    const lu::Canvas* on = project.find_canvas(t.canvas_id);
                    const std::string detail = dmx_address_text(t.control_universe, t.control_address) + " \u00B7 on " +
                                               (on ? on->name : std::string("no canvas"));
                    // The same form that tavik_target_text and the prefix tests take apart again:
                    // the kind, a colon, then the id.
                    const std::string key = "tavik:" + t.id;
                    // The "j" here and the "c" in the canvas list keep the widget ids apart should
                    // a Tavik and a canvas share an id.
                    const bool picked = ui::choice_with_detail(t.name, detail, item.fixture == key, ("j" + t.id).c_str());
                    ui::place_last_item("tavik/fixture/j" + t.id);
                    // Picking the entry that is already chosen makes no edit.
                    if (picked && item.fixture != key) {
                        edit("Tavik item fixture", [key](TavikItem& x) {
                            // Channel numbers mean something else on the other kind of fixture, so
                            // levels and keys do not carry over from a canvas. From one Tavik to
                            // another they are kept. The test reads the old fixture and therefore
                            // has to come before the assignment below.
                            if (x.is_canvas()) {
                                x.levels.clear();
                                x.keys.clear();
                            }
                            x.fixture = key;
                            // An item left without levels starts with channel 1, its Intensity, at
                            // full, so that choosing a Tavik has an effect at once. Levels that
                            // were kept are not touched.
                            if (x.levels.empty()) x.set_level(1, 255);
                        });
                    }
                }
                if (!project.canvases.empty()) {
                    ImGui::Spacing();
                    ui::section_caption("Canvases");
                }
                for (const lu::Canvas& cv : project.canvases) {
                    const std::string key = "canvas:" + cv.id;
                    const bool picked = ui::choice_with_detail(
                        cv.name, dmx_address_text(cv.control_universe, cv.control_address), item.fixture == key,
                        ("c" + cv.id).c_str());
                    ui::place_last_item("tavik/fixture/c" + cv.id);
                    if (picked && item.fixture != key) {
                        edit("Tavik item fixture", [key](TavikItem& x) {
                            // The mirror of the Tavik case: levels and keys go when the item
                            // pointed at a Tavik, and stay when it moves between canvases. Again
                            // the old fixture is tested before it is replaced.
                            if (starts_with(x.fixture, "tavik:")) {
                                x.levels.clear();
                                x.keys.clear();
                            }
                            x.fixture = key;
                            if (x.levels.empty()) x.set_level(73, 255);
                        });
                    }
                }
                if (project.taviks.empty() && project.canvases.empty()) {
                    ImGui::BeginDisabled();
                    ui::text("No Taviks or canvases in the Lucimesh project yet");
                    ImGui::EndDisabled();
                }
                ImGui::EndCombo();
            }
            if (hovered)
                ui::tooltip("Which fixture this item sets: a Tavik's own 3-channel fixture, or a canvas's 84-channel "
                            "fixture, at the patch the Lucimesh project gives it.");
            if (target.empty() && !item.fixture.empty())
                ui::text_wrapped_colored(ui::pal::accent, "That Tavik or canvas is no longer in the show's Lucimesh "
                                                          "project, so this item sets nothing. Choose another.");
            ui::end_section();
        }
    }

    // Timing and fades.
    {
        // The end of an item may depend on later cues, so the summary is given the main list and
        // this cue's place in it.
        const CueList& list = c.history.show().main_list();
        const std::string summary = "starts " + time_text(item.start) + " \u00B7 until " +
                                    layer_end_when_text(list, list.index_of(cue_id), item.end);
        if (ui::begin_section("timing", "Timing and fades", summary, &fold_open(folds, "timing", true))) {
            draw_timing(cue, item, parts);
            ui::end_section();
        }
    }

    // Channels.
    {
        const std::string summary = tavik_channels_summary(item);
        if (ui::begin_section("channels", "Channels", summary, &fold_open(folds, "channels", true))) {
            draw_channels(cue, item, parts);
            ui::end_section();
        }
    }

    // Keys.
    {
        const std::string summary = tavik_keys_summary(item);
        if (ui::begin_section("keys", "Keys", summary, &fold_open(folds, "keys", false))) {
            draw_keys(cue, item, parts);
            ui::end_section();
        }
    }
    // Closes the scope opened ahead of the folds.
    ImGui::EndDisabled();

    ImGui::Dummy(ImVec2(0, 6 * s));
    ImGui::Unindent(12 * s);
    ImGui::EndGroup();
    dl->ChannelsSetCurrent(0);
    // Right after EndGroup the last item is the group, so this is the bottom of everything drawn
    // above. It has to be read before the Dummy below becomes the last item.
    const ImVec2 bottom = ImGui::GetItemRectMax();
    // The right edge comes from w and not from the group, so the card fills the panel even where
    // its content is narrower.
    dl->AddRectFilled(p, ImVec2(p.x + w, bottom.y), ui::rgba(tavik_colour, 0x0A), 14 * s);
    dl->AddRect(p, ImVec2(p.x + w, bottom.y), ui::rgba(0xFFFFFF, 0x12), 14 * s, 0, 1.0f);
    dl->ChannelsMerge();
    ImGui::Dummy(ImVec2(0, 4 * s));
}

// Fills a view with the item's times and hands it to draw_layer_end, with callbacks that turn what
// is changed there into edits of this item. The view points into the item, and the callbacks refer
// to the local edit, so neither may be kept after this call.
void TavikSection::draw_timing(const Cue& cue, const TavikItem& item, float width) {
    ShowController& c = controller_;
    const std::string cue_id = cue.id;
    const std::string id = item.id;
    auto edit = [&c, cue_id, id](const std::string& label, std::function<void(TavikItem&)> change) {
        c.edit_tavik(cue_id, id, label, change);
    };
    LayerEndView view;
    view.end = &item.end;
    view.can_replace = false;
    view.end_note = &item.end_note;
    view.own_fade_out = item.fade_out;
    view.length = -1;
    view.start = item.start;
    view.fade_keys = &item.fade_keys;
    view.fade_in = item.fade;
    view.fade_out = item.fade_out;
    // Shows any curve other than 1 as Linear, which keeps the index within the two names.
    view.curve = item.curve == 1 ? 1 : 0;
    view.curve_names = tavik_curve_names;
    view.curve_count = 2;
    view.out_curve = -1;
    view.release_label = "Release";
    view.kind_word = "Tavik item";
    LayerInEdit in;
    // A start before zero is stored as 0.
    in.on_start = [&](double v) { edit("Tavik item start", [v](TavikItem& x) { x.start = std::max(0.0, v); }); };
    // A negative value takes back the typed fade: the flag goes off and x.fade keeps its number.
    // Otherwise the time is stored, at most 3600, so 5000 becomes 3600. Both ways the key's own
    // position and its moved flag are reset, so an earlier drag of the key does not outlast the
    // new setting.
    in.on_fade_in = [&](double v) {
        edit("Tavik item fade", [v](TavikItem& x) {
            if (v < 0) {
                x.fade_keys.in_typed = false;
            } else {
                x.fade = std::min(v, 3600.0);
                x.fade_keys.in_typed = true;
            }
            x.fade_keys.in_at = 0;
            x.fade_keys.in_moved = false;
        });
    };
    // One choice serves both fades: the release takes the same curve as the fade in.
    in.on_curve = [&](int k) {
        edit("Tavik item curve", [k](TavikItem& x) {
            x.curve = k == 1 ? curve_ease : curve_linear;
            x.fade_out_curve = x.curve;
        });
    };
    // Works like the fade in, on the out side of fade_keys: negative clears the typed flag,
    // anything else is stored up to 3600, and the key's placement is reset.
    in.on_release = [&](double v) {
        edit("Tavik item release fade", [v](TavikItem& x) {
            if (v < 0) {
                x.fade_keys.out_typed = false;
            } else {
                x.fade_out = std::min(v, 3600.0);
                x.fade_keys.out_typed = true;
            }
            x.fade_keys.out_at = 0;
            x.fade_keys.out_moved = false;
        });
    };
    // Adapts a change of a layer's end to this item. The change function takes a replace flag by
    // reference, so it gets a local one whose value is then dropped.
    const EndEdit end_edit = [&](const std::string& label, const EndChange& change) {
        edit(label, [change](TavikItem& x) {
            bool replace = false;  // items have no "Replace"
            change(x.end, replace, x.end_note);
        });
    };
    draw_layer_end(c, cue, view, id, width, time_state, end_edit, {}, {}, in);
    ui::text_wrapped_colored(ui::pal::muted,
                             "The fade in is two keys: from where the Tavik is at Starts, to its values a Fade in "
                             "later. The release is two keys too: at the GO that ends it and Release later (dark). "
                             "Drag, delete or curve them on the Timeline.");
}

// One table row per channel the item sets, with an editor that depends on the channel, then the
// button that adds another. Without a fixture the numbers could not be given names or ranges, so
// it stops early.
void TavikSection::draw_channels(const Cue& cue, const TavikItem& item, float width) {
    if (item.fixture.empty()) {
        ui::text_wrapped_colored(ui::pal::muted, "Choose a Tavik or canvas first.");
        return;
    }
    ShowController& c = controller_;
    const std::string cue_id = cue.id;
    const std::string id = item.id;
    const bool is_canvas = starts_with(item.fixture, "canvas:");
    if (!item.keys.empty())
        ui::text_wrapped_colored(ui::pal::muted,
                                 "Its own values (key 1, the end of its fade in). Later keys are edited on the Timeline.");
    if (item.levels.empty()) {
        ui::text_wrapped_colored(ui::pal::muted, "It sets nothing yet: + Channel below.");
    } else {
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                      ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingStretchProp |
                                      ImGuiTableFlags_PadOuterX;
        // Channel whose row was crossed out in this frame, or -1. The removal waits until the
        // table is finished, so that the loop does not walk item.levels while entries are being
        // erased.
        std::int32_t leave = -1;
        if (ImGui::BeginTable("##channels", 4, flags, ImVec2(width, 0))) {
            ImGui::TableSetupColumn("Channel", ImGuiTableColumnFlags_WidthStretch, 1.3f);
            ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 1.2f);
            ImGui::TableSetupColumn("Moves", ImGuiTableColumnFlags_WidthStretch, 0.7f);
            ImGui::TableSetupColumn("##x", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFrameHeight());
            ImGui::TableNextRow();
            const char* const heads[] = {"Channel", "Value", "Moves"};
            for (int k = 0; k < 3; ++k) {
                ImGui::TableSetColumnIndex(k);
                ui::section_caption(heads[k]);
            }
            for (const ChannelLevel& level : item.levels) {
                const std::int32_t n = level.channel;
                // Can be null for a number the table does not have; the tests below allow for that
                // and treat the channel as a plain one.
                const tavikfix::Channel* ch = tavikfix::channel(is_canvas, n);
                const std::string label = tavik_channel_label(is_canvas, ch, n);
                // Names this item and channel for merging edits: the many small changes of one
                // drag share it and become one step, while another channel has a key of its own.
                const std::string key = "tavik:" + id + ":" + std::to_string(n);
                // The rows reuse widget names such as "##v" and "##named"; the channel number
                // keeps them apart.
                ImGui::PushID(n);
                ImGui::TableNextRow();

                ImGui::TableSetColumnIndex(0);
                ImGui::AlignTextToFramePadding();
                char tip[160];
                if (!ch || ch->live) {
                    ui::text(label);
                    std::snprintf(tip, sizeof tip, "Channel %d of its fixture.", n);
                } else {
                    ui::text_wrapped_colored(ui::pal::dim, label);
                    std::snprintf(tip, sizeof tip,
                                  "Channel %d. Not read by the Tavik yet: it acts once Lucimesh's firmware reads its "
                                  "layers.",
                                  n);
                }
                // Refers to the label, whichever of the two branches drew it.
                if (ImGui::IsItemHovered()) ui::tooltip(tip);

                ImGui::TableSetColumnIndex(1);
                // Makes the editor reach the right edge of its cell.
                ImGui::SetNextItemWidth(-FLT_MIN);
                // Mode and Canvas on a Tavik's own fixture are picked by name from a list.
                // Unknown, snapping and 16-bit channels are edited as raw numbers, and the rest as
                // a percentage.
                if (!is_canvas && (n == 2 || n == 3)) {
                    const bool mode = n == 2;
                    const std::string preview =
                        mode ? tavikfix::mode_text(level.value) : tavikfix::canvas_assignment_text(level.value);
                    if (ui::begin_combo_fitted("##named", preview)) {
                        const auto& choices = mode ? tavikfix::mode_choices() : tavikfix::canvas_assignment_choices();
                        for (const tavikfix::ValueChoice& choice : choices) {
                            ImGui::PushID(choice.value);
                            const bool picked = ImGui::Selectable(choice.text.c_str(), choice.value == level.value);
                            ui::place_last_item("tavik/value/" + std::to_string(n) + "/" + std::to_string(choice.value));
                            if (picked && choice.value != level.value) {
                                const std::int32_t v = choice.value;
                                c.edit_tavik(cue_id, id, "Tavik item value", [n, v](TavikItem& x) { x.set_level(n, v); },
                                             key);
                                c.stop_merging_edits();  // a choice is a step of its own
                            }
                            ImGui::PopID();
                        }
                        ImGui::EndCombo();
                    }
                    ui::place_last_item("tavik/value/" + std::to_string(n));
                } else if (!ch || ch->snaps || ch->wide) {
                    const std::int32_t top = tavikfix::max_value(is_canvas, n);
                    // Only the number on screen is clamped. A stored value above the top stays as
                    // it is until the user drags or types here.
                    int v = std::clamp(level.value, 0, top);
                    if (ImGui::DragInt("##v", &v, 1.0f, 0, top, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                        v = std::clamp(v, 0, top);
                        if (v != level.value)
                            c.edit_tavik(cue_id, id, "Tavik item value", [n, v](TavikItem& x) { x.set_level(n, v); },
                                         key);
                    }
                    ui::place_last_item("tavik/value/" + std::to_string(n));
                    // Leaving the field ends the merging, so that the next drag of the same
                    // channel is a separate step.
                    if (ui::left_after_edit()) c.stop_merging_edits();
                    if (ImGui::IsItemHovered())
                        ui::tooltip(ch && ch->snaps  ? "Snaps when it arrives (never fades)."
                                    : ch && ch->wide ? "A 16-bit pair: 0 to 65535, sent on this channel and the next."
                                                     : "Drag, or Ctrl+click to type. Fades over the item's fade from "
                                                       "whatever was in force.");
                } else {
                    // Shown as a percentage of 255. The way there and back is steady for whole
                    // percents: 128 shows as 50 %, and typing 50 gives 128 again.
                    float pc = static_cast<float>(100.0 * std::clamp(level.value, 0, 255) / 255.0);
                    if (ImGui::DragFloat("##pc", &pc, 0.5f, 0.0f, 100.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp)) {
                        const std::int32_t v = tavik_percent_value(pc);
                        // Small movements can round to the level already stored; those make no
                        // edit.
                        if (v != level.value)
                            c.edit_tavik(cue_id, id, "Tavik item level", [n, v](TavikItem& x) { x.set_level(n, v); },
                                         key);
                    }
                    ui::place_last_item("tavik/value/" + std::to_string(n));
                    if (ui::left_after_edit()) c.stop_merging_edits();
                    if (ImGui::IsItemHovered())
                        ui::tooltip("Drag, or Ctrl+click to type. Fades over the item's fade from whatever was in "
                                    "force.");
                }

                ImGui::TableSetColumnIndex(2);
                ImGui::AlignTextToFramePadding();
                ui::text_coloured(ui::pal::dim, ch && ch->snaps ? "snaps" : "fades");

                ImGui::TableSetColumnIndex(3);
                if (ImGui::SmallButton("\u00D7")) leave = n;
                ui::place_last_item("tavik/leave/" + std::to_string(n));
                if (ImGui::IsItemHovered())
                    ui::tooltip("Stop setting " + label +
                                ": the channel is left alone (what is in force stays), and its keys go.");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (leave >= 0) {
            // Takes the channel out of the item's own levels and out of each key, then drops keys
            // that have no levels left. With channel 2 leaving, a key that sets 1 and 2 keeps 1,
            // and a key that sets just 2 goes. The empty keys can be found only after the levels
            // have been erased.
            c.edit_tavik(cue_id, id, "Tavik item leaves a channel", [leave](TavikItem& x) {
                auto gone = [leave](const ChannelLevel& l) { return l.channel == leave; };
                x.levels.erase(std::remove_if(x.levels.begin(), x.levels.end(), gone), x.levels.end());
                for (TavikKey& k : x.keys) k.levels.erase(std::remove_if(k.levels.begin(), k.levels.end(), gone), k.levels.end());
                x.keys.erase(std::remove_if(x.keys.begin(), x.keys.end(),
                                            [](const TavikKey& k) { return k.levels.empty(); }),
                             x.keys.end());
            });
        }
    }
    // Drawn with or without rows, since the hint for an empty item points to it.
    draw_add_channel(cue, item);
}

// The button and its popup. The first list has the live channels and More has the others; channels
// that are already set, or marked fine, are in neither. A click is noted in chosen and acted on
// after the popup has been closed.
void TavikSection::draw_add_channel(const Cue& cue, const TavikItem& item) {
    ShowController& c = controller_;
    const bool is_canvas = starts_with(item.fixture, "canvas:");
    ui::popup_button("+ Channel", "##addch",
                     "Set another channel of its fixture: the ones the Tavik reads today first, the rest under More.",
                     ui::button_subtle);
    ui::place_last_item("tavik/add");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::text_fitted("What the Tavik reads today first; More\u2026 after", 0, ui::pal::muted);
    // While the popup is shut the function ends here, so EndPopup below is reached only with an
    // open one.
    if (!ui::begin_popup_below("##addch")) return;

    auto is_set = [&item](std::int32_t n) {
        return std::any_of(item.levels.begin(), item.levels.end(), [n](const ChannelLevel& l) { return l.channel == n; });
    };
    std::int32_t chosen = -1;
    // One menu line. The ID comes from the channel number because labels may repeat, and the "ch"
    // text at the right is for reading: ImGui shows a shortcut text but does not act on it.
    auto entry = [&chosen](const std::string& label, std::int32_t n) {
        ImGui::PushID(n);
        const std::string shortcut = "ch " + std::to_string(n);
        if (ImGui::MenuItem(label.c_str(), shortcut.c_str())) chosen = n;
        ui::place_last_item("tavik/add/" + std::to_string(n));
        ImGui::PopID();
    };
    const std::vector<tavikfix::Channel>& table = tavikfix::channels(is_canvas);
    ui::section_caption("What the Tavik reads");
    int listed = 0;
    for (const tavikfix::Channel& ch : table) {
        if (!ch.live || ch.fine || is_set(ch.number)) continue;
        entry(tavik_channel_label(is_canvas, &ch, ch.number), ch.number);
        ++listed;
    }
    if (listed == 0) {
        ImGui::BeginDisabled();
        ui::text("All of them are set.");
        ImGui::EndDisabled();
        ui::place_last_item("tavik/add/all_set");
    }
    ImGui::Separator();
    // The result is kept so that the menu's own line can be placed whether it is open or not.
    const bool more_open = ImGui::BeginMenu("More\u2026");
    ui::place_last_item("tavik/more");
    if (more_open) {
        ImGui::BeginDisabled();
        ui::text("Not read by the Tavik yet: they act once its firmware reads its layers.");
        ImGui::EndDisabled();
        int more = 0;
        // The same test serves the direct entries, the check for whether a layer has anything
        // left, and the entries inside a layer's menu, so the three cannot disagree.
        auto offered = [&](const tavikfix::Channel& ch) { return !ch.live && !ch.fine && !is_set(ch.number); };
        for (const tavikfix::Channel& ch : table) {
            // Channels that belong to no layer are listed directly; those of a layer go into its
            // submenu below.
            if (ch.layer != 0 || !offered(ch)) continue;
            entry(tavik_channel_label(is_canvas, &ch, ch.number), ch.number);
            ++more;
        }
        if (is_canvas) {
            for (int layer = 1; layer <= 4; ++layer) {
                const bool any = std::any_of(table.begin(), table.end(), [&](const tavikfix::Channel& ch) {
                    return ch.layer == layer && offered(ch);
                });
                // A layer with nothing left to add gets no submenu.
                if (!any) continue;
                // Counts layers here and channels above; what matters is only whether it is still
                // 0.
                ++more;
                const std::string name = "Layer " + std::to_string(layer);
                const bool layer_open = ImGui::BeginMenu(name.c_str());
                ui::place_last_item("tavik/more/layer" + std::to_string(layer));
                if (layer_open) {
                    // The plain name is enough, as the submenu already says which layer it is.
                    for (const tavikfix::Channel& ch : table)
                        if (ch.layer == layer && offered(ch)) entry(ch.name, ch.number);
                    ImGui::EndMenu();
                }
            }
        }
        if (more == 0 && !is_canvas) {
            ImGui::BeginDisabled();
            ui::text("A Tavik's own fixture has these 3 channels only.");
            ImGui::EndDisabled();
            ui::place_last_item("tavik/more/only3");
        }
        ImGui::EndMenu();
    }
    ImGui::EndPopup();

    // No entry was clicked in this frame.
    if (chosen < 0) return;
    // A new channel begins at a value that tavikfix gives for that fixture and number, not at a
    // fixed one.
    const std::int32_t value = tavikfix::start_value_wide(is_canvas, chosen);
    c.edit_tavik(cue.id, item.id, "Tavik item sets a channel", [chosen, value](TavikItem& x) { x.set_level(chosen, value); });
    Log::get().info("Lucimesh", tavik_item_name(c, item) + " (cue " + tavik_cue_number(cue) + ") sets " +
                                    tavik_channel_label(is_canvas, tavikfix::channel(is_canvas, chosen), chosen) + ".");
}

// Keys are not edited here: this lists how many each channel has and offers the way to the
// Timeline. Keys change channels the item sets, so without a fixture or a level there is nothing
// to list.
void TavikSection::draw_keys(const Cue& cue, const TavikItem& item, float) {
    if (item.fixture.empty() || item.levels.empty()) {
        ui::text_wrapped_colored(ui::pal::muted, "Set a channel first; keys change the channels it sets.");
        return;
    }
    ShowController& c = controller_;
    const bool is_canvas = starts_with(item.fixture, "canvas:");
    if (item.keys.empty()) {
        ui::text_wrapped_colored(ui::pal::muted, "None after its fade in: its values hold until it ends.");
    } else {
        // Joins the channels with a middle dot, for example "Intensity 2 keys · Mode 1 key". The
        // separator goes in front of each part but the first.
        std::string line;
        for (const auto& [channel, count] : keyed_channels(item)) {
            if (!line.empty()) line += " \u00B7 ";
            line += tavik_channel_label(is_canvas, tavikfix::channel(is_canvas, channel), channel) + " " +
                    tavik_plural(static_cast<std::size_t>(count), "key");
        }
        ui::text_wrapped_colored(ui::pal::muted, line);
    }
    if (ui::button("Show on the Timeline")) {
        // The request is just the item's id, left on the controller for the Timeline.
        c.timeline_reveal = item.id;
        Log::get().info("Timeline", "Show on the Timeline: " + tavik_item_name(c, item) + "'s lanes, in cue " +
                                        tavik_cue_number(cue) + ".");
    }
    ui::place_last_item("tavik/reveal");
    if (ImGui::IsItemHovered()) ui::tooltip("The Timeline, with this item folded open into a lane per channel.");
    ui::text_wrapped_colored(ui::pal::muted, "On the Timeline: click a key to edit it beside it (time, values, curve, "
                                             "Delete), drag it to move it, double-click a lane to add one.");
}

}  // namespace vh
