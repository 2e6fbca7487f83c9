// The pixel-output card's parts that need no panel: the picture in blocks, the sentence under
// it, the sending lines and a Tavik's own block.
#include "stage/stage.h"
#include "ui/kit/theme.h"
#include "ui/setup/canvas_card.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vh {
namespace canvas_card_test {

// Packed the way ImGui stores a vertex colour, so draw_frame can recognise a block by plain
// equality. A preview that blended or dimmed the cells would make every count below come out as
// zero.
constexpr uint32_t red = IM_COL32(255, 0, 0, 255), blue = IM_COL32(0, 0, 255, 255), green = IM_COL32(0, 255, 0, 255);

// A frame of green cells, red at the top-left and blue in the rest of the first row.
PixelFrameStore::Frame marked_frame(int32_t w, int32_t h) {
    PixelFrameStore::Frame f;
    f.width = w;
    f.height = h;
    // Three bytes a cell, red, green, blue, row after row from the top. Both sides are widened to
    // size_t before they are multiplied.
    f.cells.assign(size_t(w) * size_t(h) * 3, 0);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) f.cells[i * 3 + 1] = 255;
    // This also turns the first cell blue and clears its green, which is why the red mark below
    // only has to swap that cell's blue byte for red. A 512-wide frame ends with 1 red cell and
    // 511 blue ones in its first row.
    for (int32_t x = 0; x < w; ++x) {
        f.cells[size_t(x) * 3] = 0;
        f.cells[size_t(x) * 3 + 1] = 0;
        f.cells[size_t(x) * 3 + 2] = 255;
    }
    f.cells[0] = 255;
    f.cells[2] = 0;
    return f;
}

// What one drawing left in the vertex buffer. The red bounds start inside out, so the first red
// vertex sets all four; they mean nothing while red is 0.
struct Drawn {
    int red = 0, blue = 0, green = 0;  // vertices of each colour
    float red_left = 1e9f, red_right = -1e9f, red_top = 1e9f, red_bottom = -1e9f;
    bool muted_text = false;
};

// Draws the preview in a headless window and sorts its vertices by colour. A filled rectangle has
// four vertices, so the tests expect four times the number of blocks.
Drawn draw_frame(const PixelFrameStore::Frame& frame, int32_t w, int32_t h, ImVec2 size) {
    Drawn d;
    test::UiFixture fx(1.0f, ImVec2(1000, 800));
    fx.frame_in_window(
        [&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // The window may have put vertices of its own in this list already, so the count
            // starts where the preview's begin.
            const int from = dl->VtxBuffer.Size;
            draw_pixel_preview(dl, ImVec2(10, 10), size, frame, w, h);
            for (int i = from; i < dl->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = dl->VtxBuffer[i];
                if (v.col == red) {
                    ++d.red;
                    d.red_left = std::min(d.red_left, v.pos.x);
                    d.red_right = std::max(d.red_right, v.pos.x);
                    d.red_top = std::min(d.red_top, v.pos.y);
                    d.red_bottom = std::max(d.red_bottom, v.pos.y);
                }
                d.blue += v.col == blue;
                d.green += v.col == green;
                // Glyph vertices carry the text's colour, so one muted vertex is enough to tell
                // that the message was drawn in place of a picture.
                d.muted_text = d.muted_text || v.col == ui::pal::muted;
            }
        },
        ImVec2(900, 700));
    return d;
}

TEST(PixelPreview, BlocksTakeTheirTopLeftCellAndLeaveGapsWhenLarge) {
    // 512 x 512 in 220 px: 5 x 5 blocks of about 2.1 px, no gap; the blue cells next to the red
    // one are inside its block and never drawn.
    Drawn d = draw_frame(marked_frame(512, 512), 512, 512, ImVec2(220, 220));
    EXPECT_EQ(d.red, 4);
    // 512 cells in steps of five make 103 blocks a row, the last one covering only two cells. One
    // of them is red, which leaves 102 blue; the 102 rows below are all green, 103 blocks each.
    EXPECT_EQ(d.blue, 4 * 102) << "one block of every five cells of the first row";
    EXPECT_EQ(d.green, 4 * 103 * 102);
    // Five cells of 220 / 512 px are about 2.15 px, and the full width is expected: no pixel is
    // taken off for a gap.
    EXPECT_NEAR(d.red_right - d.red_left, 5 * 220.0f / 512, 0.01f);
    EXPECT_FALSE(d.muted_text);

    // 95 x 95: cell by cell.
    d = draw_frame(marked_frame(95, 95), 95, 95, ImVec2(220, 220));
    // A cell is about 2.3 px here, enough to be drawn alone, so all 9025 cells must appear.
    EXPECT_EQ(d.red + d.blue + d.green, 4 * 95 * 95);

    // 32 x 16 in 220 x 110: cells of 6.875 px leave a 1-pixel gap right and below.
    d = draw_frame(marked_frame(32, 16), 32, 16, ImVec2(220, 110));
    EXPECT_NEAR(d.red_right - d.red_left, 220.0f / 32 - 1, 0.01f);
    EXPECT_NEAR(d.red_bottom - d.red_top, 110.0f / 16 - 1, 0.01f);

    // 512 cells across 40 px: no block is under one pixel.
    d = draw_frame(marked_frame(512, 1), 512, 1, ImVec2(40, 1));
    // One cell would be about 0.08 px wide, so many cells have to share a block before it reaches
    // a pixel.
    EXPECT_GE(d.red_right - d.red_left, 1.0f);
}

TEST(PixelPreview, APictureOfAnotherSizeIsNotDrawn) {
    // Just after a resize the store still holds the old size; a short buffer is not read.
    PixelFrameStore::Frame short_cells = marked_frame(32, 32);
    // The frame still claims 32 x 32, which needs 3072 bytes, but holds only 30. Its width and
    // height match what is asked for, so only a check of the buffer's length can refuse it.
    short_cells.cells.resize(30);
    // In turn: a full frame of another width, a default frame with no cells, and the short buffer.
    for (const auto& [frame, w, h] : std::vector<std::tuple<PixelFrameStore::Frame, int, int>>{
             {marked_frame(32, 32), 64, 32}, {PixelFrameStore::Frame{}, 32, 32}, {short_cells, 32, 32}}) {
        const Drawn d = draw_frame(frame, w, h, ImVec2(220, 110));
        EXPECT_EQ(d.red + d.blue + d.green, 0);
        EXPECT_TRUE(d.muted_text) << "No picture yet";
    }
}

TEST(PixelPreview, TheAreaKeepsTheOutputsAspect) {
    // The expected sizes are in unscaled pixels, so the scale is set here and not left to whatever
    // an earlier test used.
    ui::set_ui_scale(1.0f);
    // The picture grows until it meets either the width given or a height of 220 px. A square
    // stops at the height, 200 x 20 fills the 600 px width and comes out 60 high, and 10 x 100
    // stops at the height with a width of 22.
    const ImVec2 square = pixel_preview_size(600, 32, 32);
    EXPECT_FLOAT_EQ(square.x, 220);
    EXPECT_FLOAT_EQ(square.y, 220);
    const ImVec2 wide = pixel_preview_size(600, 200, 20);
    EXPECT_FLOAT_EQ(wide.x, 600);
    EXPECT_FLOAT_EQ(wide.y, 60);
    const ImVec2 tall = pixel_preview_size(600, 10, 100);
    EXPECT_FLOAT_EQ(tall.x, 22);
    EXPECT_FLOAT_EQ(tall.y, 220);
    const ImVec2 none = pixel_preview_size(600, 0, 10);  // across taken as 1
    EXPECT_FLOAT_EQ(none.y, 220);
    EXPECT_FLOAT_EQ(none.x, 22);
}

TEST(PixelCardTexts, TheSentenceUnderThePicture) {
    Stage empty;
    Stage stage;
    stage.screens.emplace_back();
    stage.screens.back().id = "cyc";
    stage.screens.back().name = "Cyc";
    OutputHost::Output out;
    const std::string videos = "Videos reach this pixel output by ticking it among their outputs (Shows on)";
    EXPECT_EQ(pixel_card_description(out, empty), videos + ". Lucimesh takes its pixels from these cells.");
    // The hint about showing a screen appears only when the stage has one to offer.
    EXPECT_EQ(pixel_card_description(out, stage),
              videos + ", or it can show a screen (Shows, below). Lucimesh takes its pixels from these cells.");
    // The feed holds the screen's id, "cyc"; the sentence has to find that id on the stage to
    // print the name "Cyc". With the empty stage the same feed leads nowhere, which gives the "no
    // longer on the stage" text.
    out.feeds.push_back(OutputFeed{"cyc", {}, {}});
    EXPECT_EQ(pixel_card_description(out, stage),
              "These cells show Cyc's picture (Shows, below). Lucimesh takes its pixels from these cells.");
    EXPECT_EQ(pixel_card_description(out, empty),
              "The screen these cells showed is no longer on the stage (Shows, below).");
    out.shows_show = false;  // a test pattern: the feed does not count
    EXPECT_EQ(pixel_card_description(out, stage),
              videos + ", or it can show a screen (Shows, below). Lucimesh takes its pixels from these cells.");
}

TEST(PixelCardTexts, SendingLines) {
    const uint32_t amber = ui::rgba(0xFFB03A), grey = ui::rgba(0x8C95A6), green_text = ui::rgba(0x3DD68C);
    PixelDmxSender::Row one;
    one.output = 1;
    one.first_universe = one.last_universe = 1;
    one.cells = 170;
    one.pictures = 12;
    one.live = true;
    // Copied from the row above, so only the differences are set. 1024 cells at 170 a universe
    // fill six universes and leave 4 cells for a seventh, hence 15 to 21.
    PixelDmxSender::Row span = one;
    span.first_universe = 15;
    span.last_universe = 21;
    span.cells = 1024;
    span.pictures = 3;
    span.live = false;
    span.shared = true;
    PixelDmxSender::Row unsent = one;
    // A first universe of 0 reads as nothing sent yet, so this row must give the same line as
    // having no row at all.
    unsent.first_universe = 0;
    PixelDmxSender::Row problem = one;
    problem.problem = "needs more than 64 universes.";
    const std::string shared =
        "Another pixel output sends to the same universe: both are sent, and the Tavik shows whichever came last.";
    const std::string sacn_off = "The sACN output is off (DMX Out panel), so nothing leaves this computer.";
    // row points at the rows above, or is null when there is none for the output.
    struct Case {
        bool send;
        const PixelDmxSender::Row* row;
        bool sacn_on;
        std::vector<CardLine> lines;
    };
    // Sending switched off wins over everything: the first case has the sACN output off too, yet
    // expects one line. Otherwise the first line tells the output's own state, and the warnings
    // about a shared universe or sACN being off follow it, even while it still waits for a
    // picture.
    const std::vector<Case> cases = {
        {false, &one, false,
         {{grey, "Off: nothing is sent from this pixel output. Patch the Lucimesh canvas's shared matrix (or a "
                 "Tavik's own block) at this universe and address, with the same size."}}},
        {true, nullptr, true, {{grey, "Waiting for the first picture."}}},
        {true, &unsent, true, {{grey, "Waiting for the first picture."}}},
        {true, &problem, true, {{amber, "This pixel output needs more than 64 universes."}}},
        {true, &one, true, {{green_text, "170 pixels on universe 1, 12 frames."}}},
        {true, &span, true, {{amber, "1024 pixels on universes 15 to 21, 3 frames (no picture now)."}, {amber, shared}}},
        {true, &one, false, {{green_text, "170 pixels on universe 1, 12 frames."}, {amber, sacn_off}}},
        {true, nullptr, false, {{grey, "Waiting for the first picture."}, {amber, sacn_off}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<CardLine> got = pixel_sending_lines(cases[i].send, cases[i].row, cases[i].sacn_on);
        // Stops the test on a wrong count, since the loop below indexes the expected lines by the
        // position of those received.
        ASSERT_EQ(got.size(), cases[i].lines.size()) << "case " << i;
        for (size_t l = 0; l < got.size(); ++l) {
            EXPECT_EQ(got[l].text, cases[i].lines[l].text) << "case " << i;
            EXPECT_EQ(got[l].colour, cases[i].lines[l].colour) << "case " << i << ": " << got[l].text;
        }
    }
}

TEST(PixelCardTexts, TavikBlocksThatQualify) {
    TavikService::Status status;
    // Addresses follow the order of the calls, so the second Tavik, the one without a name, is
    // 10.0.0.2.
    auto add = [&](const std::string& name, int cols, int rows, int universe, int address) {
        TavikService::Tavik t;
        t.key = "10.0.0." + std::to_string(status.taviks.size() + 1) + ":80";
        t.address = "10.0.0." + std::to_string(status.taviks.size() + 1);
        t.name = name;
        t.cols = cols;
        t.rows = rows;
        t.start_universe = universe;
        t.start_address = address;
        status.taviks.push_back(t);
    };
    add("Wall", 8, 4, 15, 1);
    add("", 16, 16, 3, 100);
    // This one has no columns and the next no start universe; either zero keeps a Tavik out of the
    // list.
    add("No grid yet", 0, 4, 15, 1);
    add("No universe yet", 8, 4, 0, 1);
    const std::vector<TavikService::Tavik> blocks = tavik_blocks(status);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(tavik_block_label(blocks[0]), "Wall \u00b7 8 \u00d7 4 from 15/1");
    EXPECT_EQ(tavik_block_label(blocks[1]), "10.0.0.2 \u00b7 16 \u00d7 16 from 3/100") << "the address stands for no name";
    EXPECT_TRUE(tavik_blocks(TavikService::Status{}).empty());
}

}  // namespace canvas_card_test
}  // namespace vh
