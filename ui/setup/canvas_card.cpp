/*
 * Draws the setup card of one pixel output and applies the changes made on it. Helpers work out
 * limits, preview geometry and wording, and draw_canvas_card brings them together on each frame
 * from a copy of the host's output, the engine status and the show. Numbers and names being typed
 * live in CanvasCardState and reach the host when a field is left, the numbers clamped first.
 * Setting loaded_for to 0 makes the next frame load the fields from the host again, so code that
 * changes the output behind the fields relies on it.
 */
#include "ui/setup/canvas_card.h"

#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "devices/project/follow.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "output/output_host.h"
#include "stage/stage.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"
#include "ui/setup/outputs_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vh {

// Side, in cells, of the square that draw_pixel_preview paints as one block. The longer side is
// divided by 96 in whole numbers: 512 gives 5, 192 gives 2, and 95 gives 0, which is raised to 1.
// The result must stay at least 1 because the preview loops step by it and would not end with 0.
int pixel_block_size(int width, int height) { return std::max(1, std::max(width, height) / 96); }

// Cuts a name to at most 63 bytes without splitting a UTF-8 character. That leaves room for the
// terminating zero which draw_canvas_card copies into the fixed name buffer together with the
// text.
std::string card_name(const std::string& name) { return name.substr(0, vh::utf8_prefix(name, 63)); }

// Brings typed values into range one by one, so a bad width does not discard a good address. A
// width of 600 becomes 512 and a universe of 0 becomes 1.
PixelPatch clamp_pixel_patch(PixelPatch typed) {
    typed.width = std::clamp(typed.width, 1, 512);
    typed.height = std::clamp(typed.height, 1, 512);
    typed.universe = std::clamp(typed.universe, 1, 63999);
    // A pixel takes three channels and a DMX universe has 512, so 510 is the last start address
    // whose first pixel still fits: channels 510, 511 and 512.
    typed.address = std::clamp(typed.address, 1, 510);
    return typed;
}

// 10880 is 64 universes of 170 whole RGB pixels. Exactly that many cells still pass: 128 by 85 is
// 10880, while 128 by 86 is 11008 and too many. The product is taken in 64 bits because the card
// passes numbers still being typed, which may be far above 512.
bool too_many_cells(int width, int height) { return int64_t(width) * int64_t(height) > 10880; }

// Fits the grid into the available width and a scaled height limit, keeping its proportions. With
// 400 available at scale 1, 128 by 32 gives 400 by 100, while 64 by 64 is held to 220 high and so
// 220 wide.
ImVec2 pixel_preview_size(float available, int32_t width, int32_t height) {
    const float across = float(std::max(width, 1));
    const float aspect = float(height) / across;
    const float h = std::min(220.0f * ui::ui_scale(), available * aspect);
    // A height of 0 makes the aspect 0, so the division is skipped and the full width is used. The
    // last line turns negative sizes, as from a negative available width, into 0.
    const float w = aspect > 0 ? std::min(h / aspect, available) : available;
    return ImVec2(std::max(w, 0.0f), std::max(h, 0.0f));
}

// Paints the frame as filled rectangles over a black background and returns how many blocks it
// drew, or 0 when the frame does not match the expected size.
int draw_pixel_preview(ImDrawList* dl, ImVec2 min, ImVec2 size, const PixelFrameStore::Frame& frame, int32_t width,
                       int32_t height) {
    const ImVec2 max(min.x + size.x, min.y + size.y);
    dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255), 6.0f * ui::ui_scale());
    // The frame must have exactly the output's size: after a resize the stored picture can still
    // be the old one. This test also keeps the divisions below from dividing by zero and the cell
    // reads inside the buffer, at three bytes a cell.
    const bool fits = width > 0 && height > 0 && frame.width == width && frame.height == height &&
                      frame.cells.size() >= size_t(width) * size_t(height) * 3;
    if (!fits) {
        const char* none = "No picture yet";
        const ImVec2 t = ImGui::CalcTextSize(none);
        dl->AddText(ImVec2(min.x + (size.x - t.x) / 2, min.y + (size.y - t.y) / 2), ui::pal::muted, none);
        return 0;
    }
    const int block = pixel_block_size(width, height);
    const float cell_w = size.x / float(width), cell_h = size.y / float(height);
    // A one pixel gap between blocks is left only where a block is more than 4 screen pixels
    // across, judged separately for each direction. On smaller blocks the gap would take up much
    // of the picture.
    const bool gap_x = cell_w * float(block) > 4.0f, gap_y = cell_h * float(block) > 4.0f;
    const uint8_t* cells = frame.cells.data();
    int drawn = 0;
    for (int32_t by = 0; by < height; by += block) {
        const float y0 = min.y + float(by) * cell_h;
        // The last row of blocks is cut at the grid's edge: with height 512 and block 5 it starts
        // at 510 and ends at 512, not 515. The next line keeps each block at least one screen
        // pixel high, so very small cells do not vanish.
        float y1 = min.y + float(std::min(by + block, height)) * cell_h - (gap_y ? 1.0f : 0.0f);
        y1 = std::max(y1, y0 + 1.0f);
        for (int32_t bx = 0; bx < width; bx += block) {
            const float x0 = min.x + float(bx) * cell_w;
            float x1 = min.x + float(std::min(bx + block, width)) * cell_w - (gap_x ? 1.0f : 0.0f);
            x1 = std::max(x1, x0 + 1.0f);
            // A block takes the colour of its top left cell, with no averaging. Cells lie row by
            // row, so with width 10 the cell at row 2, column 3 starts at byte 69.
            const uint8_t* c = cells + (size_t(by) * size_t(width) + size_t(bx)) * 3;
            dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), IM_COL32(c[0], c[1], c[2], 255));
            ++drawn;
        }
    }
    return drawn;
}

// Explains where the cells get their picture. A test pattern counts like having no feed, and with
// several feeds only the first one's screen is named.
std::string pixel_card_description(const OutputHost::Output& output, const Stage& stage) {
    if (output.feeds.empty() || !output.shows_show) {
        std::string text = "Videos reach this pixel output by ticking it among their outputs (Shows on)";
        if (!stage.screens.empty()) text += ", or it can show a screen (Shows, below)";
        return text + ". Lucimesh takes its pixels from these cells.";
    }
    if (const Screen* screen = stage.find_screen(output.feeds.front().screen))
        return "These cells show " + screen->name + "'s picture (Shows, below). Lucimesh takes its pixels from these cells.";
    return "The screen these cells showed is no longer on the stage (Shows, below).";
}

// Builds the status lines below the patch fields. Off ends the list at once. Otherwise one line
// gives the state, with a problem ranking above waiting and waiting above the counts, and warnings
// may follow. The row may be null, which reads as waiting for the first picture.
std::vector<CardLine> pixel_sending_lines(bool send, const PixelDmxSender::Row* row, bool sacn_on) {
    const uint32_t amber = ui::rgba(0xFFB03A), grey = ui::rgba(0x8C95A6), green = ui::rgba(0x3DD68C);
    std::vector<CardLine> lines;
    if (!send) {
        lines.push_back({grey, "Off: nothing is sent from this pixel output. Patch the Lucimesh canvas's shared "
                               "matrix (or a Tavik's own block) at this universe and address, with the same size."});
        return lines;
    }
    if (row && !row->problem.empty()) {
        lines.push_back({amber, "This pixel output " + row->problem});
    } else if (!row || row->first_universe < 1) {
        lines.push_back({grey, "Waiting for the first picture."});
    } else {
        char text[256];
        // The wording follows the range: first 5 and last 5 gives "universe 5", first 1 and last 3
        // gives "universes 1 to 3".
        const bool several = row->last_universe != row->first_universe;
        const bool higher = row->last_universe > row->first_universe;
        const std::string last = higher ? std::to_string(row->last_universe) : std::string();
        std::snprintf(text, sizeof text, "%d pixels on universe%s %d%s%s, %llu frames%s.", row->cells,
                      several ? "s" : "", row->first_universe, higher ? " to " : "", last.c_str(),
                      static_cast<unsigned long long>(row->pictures), row->live ? "" : " (no picture now)");
        lines.push_back({row->live ? green : amber, text});
        if (row->shared)
            lines.push_back({amber, "Another pixel output sends to the same universe: both are sent, and the Tavik "
                                    "shows whichever came last."});
    }
    // Tested after any of the three states above, because a row can report pictures while the sACN
    // output is switched off.
    if (!sacn_on)
        lines.push_back({amber, "The sACN output is off (DMX Out panel), so nothing leaves this computer."});
    return lines;
}

// Keeps the Taviks that report a usable grid and start universe. The start address is not tested
// here; take_tavik_block raises it to at least 1. The entries are copied, so the list does not
// depend on the status it came from.
std::vector<TavikService::Tavik> tavik_blocks(const TavikService::Status& status) {
    std::vector<TavikService::Tavik> blocks;
    for (const TavikService::Tavik& t : status.taviks)
        if (t.cols >= 1 && t.rows >= 1 && t.start_universe >= 1) blocks.push_back(t);
    return blocks;
}

// Names the block by its address when the Tavik has no name. A 16 by 32 block at universe 5,
// address 1 ends in "16 × 32 from 5/1".
std::string tavik_block_label(const TavikService::Tavik& t) {
    char text[512];
    std::snprintf(text, sizeof text, "%s \u00b7 %d \u00d7 %d from %d/%d", (t.name.empty() ? t.address : t.name).c_str(),
                  t.cols, t.rows, t.start_universe, t.start_address);
    return text;
}

// Gives the output the Tavik's grid as its size and the Tavik's start as its patch, leaving
// sending switched on or off as it was. An unknown output number does nothing.
void take_tavik_block(OutputHost& host, int32_t number, const TavikService::Tavik& t) {
    const OutputHost::Output* output = host.find_output(number);
    if (!output) return;
    // Read before the resize, since a change to the host may alter its list and the pointer should
    // not be used after that.
    const bool send = output->send;
    host.resize_pixel_output(number, t.cols, t.rows);
    // The host keeps the patch inside 1..63999 and 1..510.
    host.set_pixel_send(number, send, std::max(1, t.start_universe), std::max(1, t.start_address));
    Log::get().info("Lucimesh", "Output " + std::to_string(number) + ": takes " +
                                    (t.name.empty() ? t.address : t.name) + "'s own block (" + std::to_string(t.cols) +
                                    "x" + std::to_string(t.rows) + " from universe " +
                                    std::to_string(t.start_universe) + ").");
}

// Called once per frame for each card shown. An output that is no longer in the host draws
// nothing. The devices pointer may be null, and then the button for taking a Tavik's block is left
// out.
void draw_canvas_card(Engine& engine, OutputHost& host, ShowController& controller, TavikService* devices,
                      const EngineStatus& status, int32_t number, CanvasCardState& state) {
    const OutputHost::Output* found = host.find_output(number);
    if (!found) return;
    const OutputHost::Output output = *found;  // a commit below may change the host's list
    // When the status has no entry for this output, the defaults stay in place with just the
    // number filled in, so the rest of the card needs no special case.
    OutputStatus own;
    own.number = number;
    for (const OutputStatus& s : status.outputs)
        if (s.number == number) own = s;
    const bool black = own.blackout || status.blackout_all;
    const Stage& stage = controller.history.show().stage;
    const uint32_t amber = ui::rgba(0xFFB03A);
    // The number sets this card's widget IDs apart from those of other cards, which use the same
    // labels. The card object lives in an inner block so that it is destroyed before PopID.
    ImGui::PushID(number);
    {
        GrowingCard card("canvas", black ? ui::rgba(0xFFFFFF, 0x0C) : ui::rgba(0xB0CEFF, 0x16),
                         ui::rgba(0xFFFFFF, 0x21), false);
        ui::section_caption("Output " + std::to_string(number) + " \u00b7 Pixel output");
        ImGui::BeginGroup();
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 16);
        ui::text(output.pixel_name.empty() ? std::string("Pixel output") : output.pixel_name);
        ui::pop_font(pushed);
        ImGui::SameLine();
        const char* pill = black ? "Blackout" : own.showing ? "Live" : "Opening";
        const float pill_width = ImGui::CalcTextSize(pill).x + 34 * ui::ui_scale();
        // Pushes the pill to the right edge, but not left of the cursor, so a long name is not
        // drawn over.
        ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - pill_width, ImGui::GetCursorPosX()));
        if (black)
            ui::pill(pill, ui::pill_dark);
        else if (own.showing)
            ui::pill(pill, ui::pill_green, true);
        else
            ui::pill(pill, ui::pill_orange);
        if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogText(" [%s]", pill);
        ImGui::EndGroup();
        ui::divider();

        // The picture, copied once a frame into storage kept from frame to frame.
        static PixelFrameStore::Frame picture;
        // The picture is static and so shared by all cards. With nothing stored for this output it
        // must be emptied, or the card could show another output's picture; size 0 then fails the
        // preview's size test and gives "No picture yet".
        if (!PixelFrameStore::instance().latest(number, picture)) {
            picture.width = picture.height = 0;
            picture.cells.clear();
        }
        const ImVec2 area = pixel_preview_size(ImGui::GetContentRegionAvail().x, output.pixel_width, output.pixel_height);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::IsRectVisible(at, ImVec2(at.x + area.x, at.y + area.y)))  // scrolled out: no blocks to build
            draw_pixel_preview(ImGui::GetWindowDrawList(), at, area, picture, output.pixel_width, output.pixel_height);
        // Reserves the area even when drawing was skipped, so the layout and scroll length do not
        // change as the card scrolls out of view.
        ImGui::Dummy(area);
        ui::text_wrapped_colored(ui::pal::muted, pixel_card_description(output, stage));

        // Loads the fields when the card turns to another output or a reload was asked for. On
        // other frames they are left alone, as copying the host's values each time would wipe out
        // what is being typed.
        if (state.loaded_for != number) {
            state.width = output.pixel_width;
            state.height = output.pixel_height;
            state.universe = output.universe;
            state.address = output.address;
            const std::string name = card_name(output.pixel_name);
            std::memcpy(state.name, name.c_str(), name.size() + 1);
            state.loaded_for = number;
        }
        ui::section_caption("Name");
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##cname", "e.g. Upstage LED wall", state.name, sizeof state.name);
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            // The buffer may end in a character cut by the field's limit: keep whole characters only.
            const std::string typed = card_name(state.name);
            if (typed != output.pixel_name) host.set_pixel_name(number, typed);
            // The reload waits for the next frame, because the output copy used here still holds
            // the old name.
            state.loaded_for = 0;
        }

        ui::section_caption("Size and patch");
        const lu::Project& project = controller.history.show().lucimesh;
        // A non-empty follow key means the Lucimesh project sets the size and patch, so the fields
        // below are greyed out.
        const bool following = !output.follows.empty();
        const lu::FollowInfo info = following ? lu::describe_follow(project, output.follows) : lu::FollowInfo{};
        const std::string closed = !following ? std::string("Set by hand")
                                   : info.ok  ? "Follow " + info.label
                                              : std::string("Follow (no longer in the show)");
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##follows", closed.c_str())) {
            if (ImGui::Selectable("Set by hand", !following)) controller.set_output_follows(number, "");
            const std::vector<lu::FollowChoice> choices = lu::follow_choices(project);
            if (choices.empty())
                ImGui::TextDisabled("The show's Lucimesh project has no canvases or Taviks yet (Lucimesh panel).");
            for (const lu::FollowChoice& c : choices) {
                // ImGui hides what comes after ## but uses it in the item's ID, so two choices
                // with the same label remain separate entries.
                const std::string label = "Follow " + c.label + "##" + c.key;
                if (ImGui::Selectable(label.c_str(), c.key == output.follows)) {
                    controller.set_output_follows(number, c.key);
                    state.loaded_for = 0;
                }
            }
            ImGui::EndCombo();
        }
        if (following) {
            if (!info.note.empty())
                ui::text_wrapped_colored(amber, info.note);
            else
                ui::text_wrapped_colored(ui::pal::muted, "Follows the Lucimesh project: change the size and patch there.");
            // The fields cannot be typed into while following, so a difference means the output
            // was changed elsewhere. They catch up on the next frame.
            if (output.pixel_width != state.width || output.pixel_height != state.height ||
                output.universe != state.universe || output.address != state.address)
                state.loaded_for = 0;
        }
        ImGui::BeginDisabled(following);
        ui::section_caption("Size in cells (one cell, one LED pixel)");
        ImGui::SetNextItemWidth(90 * ui::ui_scale());
        ImGui::InputInt("##cw", &state.width, 0, 0);
        // This asks about the item drawn last, so it must come before the "×" text is drawn. Width
        // and height share one flag: leaving either field checks and commits both.
        bool size_left = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine();
        ui::text("\u00d7");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90 * ui::ui_scale());
        ImGui::InputInt("##ch", &state.height, 0, 0);
        size_left = size_left || ImGui::IsItemDeactivatedAfterEdit();
        if (size_left) {
            const PixelPatch p = clamp_pixel_patch({state.width, state.height, state.universe, state.address});
            state.width = p.width;
            state.height = p.height;
            // Leaving a field with the same value as before causes no resize. The clamped numbers
            // were already put back, so typing 600 shows 512.
            if (p.width != output.pixel_width || p.height != output.pixel_height)
                host.resize_pixel_output(number, p.width, p.height);
        }
        ImGui::EndDisabled();
        // Uses the field values, not the output's, so the warning appears while a size is still
        // being typed.
        if (too_many_cells(state.width, state.height))
            ui::text_wrapped_colored(amber, "More than 64 universes of pixels: Lucimesh would refuse a matrix this "
                                            "large (Lucimesh D-134).");

        ui::section_caption("Lucimesh");
        bool send = output.send;
        // Sends the output's committed universe and address, not the fields, so ticking the box
        // does not also apply a half-typed patch. The box sits between the two disabled groups and
        // therefore still works while following.
        if (ImGui::Checkbox("Send these cells to Lucimesh", &send))
            host.set_pixel_send(number, send, output.universe, output.address);
        if (!output.send)
            ui::text_wrapped_colored(amber, following ? "Not sending: the pixels it follows get nothing from it. Tick "
                                                        "Send these cells to Lucimesh."
                                                      : "Not sending to Lucimesh.");
        ImGui::BeginDisabled(following);
        ImGui::AlignTextToFramePadding();
        ui::text("from universe");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80 * ui::ui_scale());
        ImGui::InputInt("##pju", &state.universe, 0, 0);
        bool patch_left = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine();
        ui::text("address");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70 * ui::ui_scale());
        ImGui::InputInt("##pja", &state.address, 0, 0);
        patch_left = patch_left || ImGui::IsItemDeactivatedAfterEdit();
        if (patch_left) {
            const PixelPatch p = clamp_pixel_patch({state.width, state.height, state.universe, state.address});
            state.universe = p.universe;
            state.address = p.address;
            if (p.universe != output.universe || p.address != output.address)
                host.set_pixel_send(number, output.send, p.universe, p.address);
        }
        if (devices) {
            const std::vector<TavikService::Tavik> blocks = tavik_blocks(devices->status());
            ImGui::BeginDisabled(blocks.empty());
            if (ImGui::SmallButton("Take from a Tavik\u2026")) ImGui::OpenPopup("taketavik");
            ImGui::EndDisabled();
            // A disabled item normally does not count as hovered; the flag lets the tooltip
            // explain why the button is grey.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ui::tooltip(blocks.empty() ? "No Tavik is being watched (Taviks panel), or none has said its block yet."
                                           : "Use a Tavik's own block: its grid as this output's size, and its "
                                             "universe and address.");
            if (ImGui::BeginPopup("taketavik")) {
                for (const TavikService::Tavik& t : blocks) {
                    const std::string label = tavik_block_label(t) + "##" + t.key;
                    if (ImGui::Selectable(label.c_str())) {
                        take_tavik_block(host, number, t);
                        state.loaded_for = 0;
                    }
                }
                ImGui::EndPopup();
            }
        }
        ImGui::EndDisabled();

        // Sending state, from the pixel DMX sender's row for this output.
        std::vector<PixelDmxSender::Row> rows;
        if (PixelDmxSender* sender = controller.pixel_dmx_sender()) rows = sender->status();
        const PixelDmxSender::Row* row = nullptr;
        for (const PixelDmxSender::Row& r : rows)
            if (r.output == number) row = &r;
        for (const CardLine& line : pixel_sending_lines(output.send, row, controller.history.show().dmx_out.on))
            ui::text_wrapped_colored(line.colour, line.text);

        ui::section_caption("Shows");
        static const char* const modes[] = {"Show", "Test pattern"};
        int mode = output.shows_show ? 0 : 1;
        if (ui::segmented("mode", modes, 2, &mode)) host.set_shows_show(number, mode == 0);
        if (output.shows_show) {
            draw_output_screens(host, stage, number);
        } else {
            static const char* const patterns[] = {"Grid", "Bars", "ID", "Solid", "Black"};
            // A stored pattern above 4 is shown as Black, which keeps the index inside the five
            // names.
            int kind = std::min<int>(output.pattern, 4);
            if (ui::segmented("pattern", patterns, 5, &kind)) host.set_pattern(number, uint8_t(kind));
            if (kind == 3) {
                float rgb[3] = {output.solid[0], output.solid[1], output.solid[2]};
                if (ui::colour_edit("solid", rgb)) host.set_solid_colour(number, rgb[0], rgb[1], rgb[2]);
                ImGui::TextDisabled("Every pixel this colour. Red, then Green, then Blue checks the Tavik's colour order.");
            }
        }

        if (ImGui::BeginTable("timing", 3, ImGuiTableFlags_SizingStretchSame)) {
            char value[64];
            ImGui::TableNextColumn();
            std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(own.presented));
            ui::caption_value("Frames", value);
            ImGui::TableNextColumn();
            std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(own.skipped));
            ui::caption_value("Skipped", value);
            ImGui::TableNextColumn();
            std::snprintf(value, sizeof value, "%.2f ms", own.last_frame_time);
            ui::caption_value("Render", value);
            ImGui::EndTable();
        }

        // Tests this output's own blackout, not the combined flag used for the pill. Under a
        // blackout of all outputs the pill says Blackout while this button still offers to black
        // out this one.
        if (own.blackout) {
            if (ui::button("Release", ui::button_primary)) engine.post(cmd::BlackoutOutput{number, false});
        } else if (ui::button("Blackout", ui::button_dark)) {
            engine.post(cmd::BlackoutOutput{number, true});
        }
        ImGui::SameLine();
        const float width = ImGui::CalcTextSize("Remove").x + ImGui::GetStyle().FramePadding.x * 2 + 6 * ui::ui_scale();
        ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX()));
        if (ui::button("Remove", ui::button_danger)) {
            std::string what = "Output " + std::to_string(number);
            if (!output.pixel_name.empty()) what += " \"" + output.pixel_name + "\"";
            OutputHost* h = &host;
            // The removal is passed on as a callback for the delete question. It holds the host's
            // address and a copy of the number, so it uses no local of this call, but the host
            // must still exist when it runs.
            controller.ask_delete(what, [h, number] { h->remove_output(number); }, false, "");
        }
    }
    ImGui::PopID();
}

}  // namespace vh
