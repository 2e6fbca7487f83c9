/*
 * Checks how DMX levels become pixel colours, how canvases, Taviks and tracking data become the
 * items, points and labels of a 3D scene, and how view settings hide parts of it. Small helpers
 * build a project, its point lists and its universes, which the tests then change field by field.
 * Expected values are either written out by hand or worked out again by a slower route, such as
 * reading pixel by pixel or building afresh. Several tests write one frame's result over another's
 * and compare it with a fresh one, so the order of their frames matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "stage/stage_scene.h"
#include "stage/tavik_colours.h"
#include "stage/tracking_items.h"

namespace vh {
namespace {

// ---- Tavik pixel colours ----

DmxUniverses sent_universe(int number, int first_channel, std::vector<int> levels) {
    DmxUniverses u;
    auto& l = u[static_cast<std::uint16_t>(number)];
    // -1 marks a channel nobody drives, which is not the same as a level of 0. first_channel
    // counts from 0, unlike the addresses in a project, and the levels must fit in the universe
    // from there on, as nothing here wraps to the next one.
    l.fill(-1);
    for (size_t i = 0; i < levels.size(); ++i) l[static_cast<size_t>(first_channel) + i] = static_cast<std::int16_t>(levels[i]);
    return u;
}

// A pixel takes three channels in a row and is not split between universes. From address 1, pixel
// 169 starts at channel 507 and pixel 170 would start at 510, where only two channels are left, so
// it begins the next universe at channel 0. Channels count from 0 here and addresses from 1.
TEST(TavikColours, PixelAddressing) {
    DmxUniverses u;
    for (int n : {1, 2, 3}) {
        auto& l = u[static_cast<std::uint16_t>(n)];
        // The level depends on both universe and channel: the same channel one universe on differs
        // by 7 and the next channel by 1, so a pixel read from a neighbouring place gives another
        // colour.
        for (int c = 0; c < 512; ++c) l[static_cast<size_t>(c)] = static_cast<std::int16_t>((n * 7 + c) % 256);
    }
    // Address 4 is three channels in, so pixel 168 is the last to fit its universe. Address 512
    // leaves one channel, so pixel 0 already moves to universe 2 and pixel 170 to universe 3;
    // address 600 gives the same as 512. Universe 0, a negative pixel and a pixel that runs on
    // into unsent universe 4 are not found.
    struct Case {
        int universe, address, pixel;
        bool found;
        int at_universe, red_channel;
    } cases[] = {
        {1, 1, 0, true, 1, 0},     {1, 1, 169, true, 1, 507}, {1, 1, 170, true, 2, 0},
        {1, 4, 0, true, 1, 3},     {1, 4, 168, true, 1, 507}, {1, 4, 169, true, 2, 0},
        {1, 512, 0, true, 2, 0},   {1, 512, 170, true, 3, 0}, {0, 1, 0, false, 0, 0},
        {1, 1, -1, false, 0, 0},   {3, 1, 170, false, 0, 0},  {1, 600, 0, true, 2, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t colour = 0;
        ASSERT_EQ(stage_pixel_colour(u, c.universe, c.address, c.pixel, colour), c.found)
            << c.universe << " " << c.address << " " << c.pixel;
        // For a pixel that is not found, at_universe and red_channel are only fillers and must not
        // be used to look up levels.
        if (!c.found) continue;
        const auto& l = u[static_cast<std::uint16_t>(c.at_universe)];
        const auto r = static_cast<std::uint32_t>(l[static_cast<size_t>(c.red_channel)]);
        const auto g = static_cast<std::uint32_t>(l[static_cast<size_t>(c.red_channel + 1)]);
        const auto b = static_cast<std::uint32_t>(l[static_cast<size_t>(c.red_channel + 2)]);
        // The packed order is red in the top byte, then green, blue and an alpha of 255. The
        // levels were made below 256, so they need no masking before the shifts.
        EXPECT_EQ(colour, r << 24 | g << 16 | b << 8 | 255u) << c.address << " " << c.pixel;
    }
}

TEST(TavikColours, LevelsAreMaskedAndUnset) {
    // A 16-bit level keeps only its low byte; a channel nobody drives is not found.
    DmxUniverses u = sent_universe(1, 0, {0x1ff, 0x7fff, 3, 10, -1, 0});
    std::uint32_t colour = 0;
    ASSERT_TRUE(stage_pixel_colour(u, 1, 1, 0, colour));
    EXPECT_EQ(colour, 0xffff03ffu);
    // Pixel 1 has the levels 10, -1 and 0: one undriven channel out of its three is enough for the
    // whole pixel not to be found.
    EXPECT_FALSE(stage_pixel_colour(u, 1, 1, 1, colour));
}

// One Tavik on one canvas, with three separate universes: the desk drives the canvas on 1 and the
// Tavik on 2, while the pixels are read from 10. A test can therefore fill desk levels and sent
// levels without one disturbing the other.
lu::Project grid_project(int cols, int rows, bool serpentine, int target) {
    lu::Project p;
    lu::Canvas k;
    k.id = "c1";
    k.width = 64;
    k.height = 32;
    k.control_universe = 1;
    k.control_address = 1;
    p.canvases.push_back(k);
    lu::Tavik t;
    t.id = "t1";
    t.canvas_id = "c1";
    t.control_universe = 2;
    t.control_address = 1;
    t.pt_universe = 10;
    t.pt_address = 1;
    t.pt_target = target;
    t.layout.kind = lu::layout_grid;
    t.layout.cols = cols;
    t.layout.rows = rows;
    t.layout.serpentine = serpentine;
    p.taviks.push_back(t);
    return p;
}

// Points run row by row, so point r * cols + c lies in row r and column c. Use the same cols and
// rows as in grid_project, because the wiring order is worked out from the layout and the point
// count comes from here.
std::vector<TavikPoints> grid_points(int cols, int rows) {
    TavikPoints pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) pts.push_back({static_cast<float>(c), static_cast<float>(r), 0});
    return {pts};
}

// Pixel p of universe 10 carries red p + 1.
DmxUniverses numbered_pixels() {
    DmxUniverses u;
    auto& l = u[10];
    // Zero rather than -1, so that green and blue count as driven and the 170 pixels are found.
    // Red starts at 1, which tells pixel 0 from a channel left at zero, and ends at 170, within a
    // byte.
    l.fill(0);
    for (int p = 0; p < 170; ++p) l[static_cast<size_t>(3 * p)] = static_cast<std::int16_t>(p + 1);
    return u;
}

// Serpentine wiring runs backwards in odd rows. With 4 columns, point 5 is row 1, column 1, so its
// pixel is 4 + (3 - 1) = 6, and point 4 at the row's start gets pixel 7. Row 0 stays as it is, and
// with target_strand the serpentine flag changes nothing: point 5 reads pixel 5.
TEST(TavikColours, SerpentineWiringOrder) {
    const DmxUniverses u = numbered_pixels();
    struct Case {
        bool serpentine;
        int target;
        int point, pixel;
    } cases[] = {{true, lu::target_canvas_layer, 5, 6}, {true, lu::target_canvas_layer, 4, 7},
                 {true, lu::target_canvas_layer, 1, 1}, {false, lu::target_canvas_layer, 5, 5},
                 {true, lu::target_strand, 5, 5}};
    for (const Case& c : cases) {
        const lu::Project p = grid_project(4, 3, c.serpentine, c.target);
        const TavikPixelColours r = tavik_pixel_colours(p, grid_points(4, 3), u, true, nullptr, nullptr);
        ASSERT_TRUE(r.has_colours[0]);
        // Only the red byte tells the pixels apart, and it holds the pixel number plus one.
        EXPECT_EQ(r.colours[0][static_cast<size_t>(c.point)] >> 24, static_cast<std::uint32_t>(c.pixel + 1))
            << c.serpentine << " " << c.target << " point " << c.point;
    }
}

TEST(TavikColours, LongRunsMatchPixelByPixelReading) {
    // A run across several universes, some channels undriven and one universe missing, read
    // for a whole Tavik, gives each pixel what reading it alone gives.
    DmxUniverses u;
    // The grid has 23 * 31 = 713 pixels. From address 1 they fill universes 10 to 13 with 170 each
    // and put the last 33 in 14, so the absent universe 12 leaves a gap at pixels 340 to 509. The
    // undriven channels 5, 102, 199, 296, 393 and 490 fall on blue, red, green, blue, red and
    // green at that address.
    for (int n : {10, 11, 13, 14}) {
        auto& l = u[static_cast<std::uint16_t>(n)];
        for (int c = 0; c < 512; ++c)
            l[static_cast<size_t>(c)] = static_cast<std::int16_t>(c % 97 == 5 ? -1 : (n * 31 + c) % 256);
    }
    // The addresses move the first pixel to other offsets within a universe. From 512 the run
    // starts in universe 11, so its last 33 pixels, 680 to 712, land in universe 15, which is not
    // sent.
    for (const int address : {1, 4, 200, 510, 512}) {
        for (const bool serpentine : {false, true}) {
            lu::Project p = grid_project(23, 31, serpentine, lu::target_canvas_layer);
            p.taviks[0].pt_address = address;
            const TavikPixelColours r = tavik_pixel_colours(p, grid_points(23, 31), u, true, nullptr, nullptr);
            ASSERT_EQ(r.colours[0].size(), 23u * 31u);
            for (int j = 0; j < 23 * 31; ++j) {
                int pixel = j;
                // The test works out the wiring itself: in an odd row the column is mirrored.
                // Point 23, first in row 1, reads pixel 23 + 22 - 0 = 45, and point 45, last in
                // that row, reads pixel 23.
                if (serpentine && (j / 23) % 2 == 1) pixel = (j / 23) * 23 + 22 - j % 23;
                std::uint32_t want = 0;
                if (!stage_pixel_colour(u, 10, address, pixel, want)) want = kEmptyPixelColour;
                ASSERT_EQ(r.colours[0][static_cast<size_t>(j)], want) << address << " " << serpentine << " " << j;
            }
        }
    }
}

// With the output off the colour list is empty. With the output on but nothing sent, has_colours
// is false as well, yet the list has one kEmptyPixelColour for each of the 4 points. Code that
// indexes the list must allow for both.
TEST(TavikColours, OffOrUnsentMeansNoColours) {
    const lu::Project p = grid_project(4, 1, false, lu::target_canvas_layer);
    const TavikPixelColours off = tavik_pixel_colours(p, grid_points(4, 1), numbered_pixels(), false, nullptr, nullptr);
    EXPECT_FALSE(off.has_colours[0]);
    EXPECT_TRUE(off.colours[0].empty());
    const TavikPixelColours none = tavik_pixel_colours(p, grid_points(4, 1), {}, true, nullptr, nullptr);
    EXPECT_FALSE(none.has_colours[0]);
    EXPECT_EQ(none.colours[0], std::vector<std::uint32_t>(4, kEmptyPixelColour));
    // Three zero levels are a colour: black, opaque.
    DmxUniverses black;
    black[10].fill(0);
    const TavikPixelColours dark = tavik_pixel_colours(p, grid_points(4, 1), black, true, nullptr, nullptr);
    EXPECT_TRUE(dark.has_colours[0]);
    EXPECT_EQ(dark.colours[0][0], 0x000000ffu);
}

TEST(TavikColours, DeskLevelsModesAndHold) {
    lu::Project p = grid_project(2, 1, false, lu::target_canvas_layer);
    DmxUniverses sent;
    sent[10].fill(0);
    sent[10][0] = 255;
    sent[10][1] = 128;
    // Desk: Tavik at universe 2 channel 1 (intensity), 2 (mode); canvas master at channel 73, opacity 74 of universe 1.
    auto desk_with = [](int intensity, int mode) {
        // Channels not named here are -1, so the desk counts as silent on them. The canvas's two
        // levels stay at 255 so that they dim nothing, and the results below depend on the Tavik's
        // intensity and mode alone.
        DmxUniverses d;
        d[2].fill(-1);
        d[2][0] = static_cast<std::int16_t>(intensity);
        d[2][1] = static_cast<std::int16_t>(mode);
        d[1].fill(-1);
        d[1][72] = 255;
        d[1][73] = 255;
        return d;
    };
    // Only the universes the desk drives are listed, in rising order: 1 for the canvas and 2 for
    // the Tavik. Universe 10, which carries the pixels, is not among them.
    EXPECT_EQ(desk_universes(p), (std::vector<int>{1, 2}));

    const DmxUniverses normal = desk_with(128, 0);
    const TavikPixelColours r = tavik_pixel_colours(p, grid_points(2, 1), sent, true, &normal, nullptr);
    EXPECT_EQ(r.desk[0].level, 128);
    EXPECT_TRUE(r.desk[0].heard);
    EXPECT_EQ(r.colours[0][0], 0x804000ffu);  // 255, 128, 0 at 128

    // Mode 170 makes grey from the desk alone, so there are colours although nothing is sent.
    // Intensity 200 comes out as 64, while 30 stays 30.
    for (auto [intensity, grey] : {std::pair{200, 64u}, {30, 30u}}) {
        const DmxUniverses white = desk_with(intensity, 170);
        const TavikPixelColours w = tavik_pixel_colours(p, grid_points(2, 1), {}, true, &white, nullptr);
        EXPECT_TRUE(w.has_colours[0]);
        EXPECT_EQ(w.colours[0][1], grey << 24 | grey << 16 | grey << 8 | 255u);
    }

    // Mode 50 gives opaque black although the intensity is full and red is sent at 255.
    const DmxUniverses blackout = desk_with(255, 50);
    const TavikPixelColours b = tavik_pixel_colours(p, grid_points(2, 1), sent, true, &blackout, nullptr);
    EXPECT_EQ(b.colours[0][0], 0x000000ffu);

    // Hold keeps what was heard before while the point count stays, then shows the present.
    const DmxUniverses hold = desk_with(255, 90);
    DmxUniverses later;
    later[10].fill(0);
    later[10][2] = 77;
    const TavikPixelColours held = tavik_pixel_colours(p, grid_points(2, 1), later, true, &hold, &r);
    // Hold brings back what was sent before the desk dimmed it. Frame r showed 0x804000ff at
    // intensity 128, but the held colour at intensity 255 is the full 255, 128, 0. The blue of 77
    // sent since then does not show.
    EXPECT_EQ(held.colours[0][0], 0xff8000ffu);
    // Three points no longer match the two of the earlier frame, so nothing can be held for them
    // and the blue of 77 (0x4d) sent now is shown. The layout and the point list change together.
    p.taviks[0].layout.cols = 3;
    const TavikPixelColours changed = tavik_pixel_colours(p, grid_points(3, 1), later, true, &hold, &r);
    EXPECT_EQ(changed.colours[0][0], 0x00004dffu);

    // Desk levels past a byte are held to full, and addresses near the integer limit do not wrap.
    DmxUniverses loud = desk_with(30000, 0);
    EXPECT_EQ(tavik_desk_state(p, p.taviks[0], loud).level, 255);
    // Adding even a small offset to this address in 32 bits would overflow. The universe it leads
    // to must either be left out or stay within 65535, the largest number a universe key holds,
    // and no desk level may be found there by wrapping round.
    p.taviks[0].control_address = std::numeric_limits<std::int32_t>::max();
    p.canvases[0].control_address = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(desk_universes(p).empty() || desk_universes(p).back() <= 65535);
    EXPECT_FALSE(tavik_desk_state(p, p.taviks[0], loud).heard);
}

TEST(TavikColours, InPlaceOverAnotherFrameReadsAsFresh) {
    // The view fills its colours over the last frame's. Whatever that frame held (more Taviks,
    // other point counts, the output off), a frame not held by the desk reads as a fresh one.
    lu::Project two = grid_project(6, 4, true, lu::target_canvas_layer);
    // The second Tavik starts as a copy, so it needs its own id, pixel universe and a layout of 5
    // x 3 to agree with its 15 points.
    two.taviks.push_back(two.taviks[0]);
    two.taviks[1].id = "t2";
    two.taviks[1].pt_universe = 11;
    std::vector<TavikPoints> two_points = grid_points(6, 4);
    two_points.push_back(grid_points(5, 3)[0]);
    two.taviks[1].layout.cols = 5;
    two.taviks[1].layout.rows = 3;
    const lu::Project one = grid_project(3, 2, false, lu::target_canvas_layer);
    DmxUniverses sent = numbered_pixels();
    sent[11] = sent[10];
    // A desk that is there but has sent nothing. The last frame passes no desk at all, and both
    // must read as fresh.
    const DmxUniverses desk;
    struct Frame {
        const char* what;
        const lu::Project* project;
        const std::vector<TavikPoints>* points;
        bool live;
    };
    const std::vector<TavikPoints> one_points = grid_points(3, 2);
    // The order is the point of this list: kept shrinks from two Taviks to one, is emptied when
    // the output goes off, then grows back. Leftover sizes, flags or colours from the frame before
    // would show up as a difference.
    const Frame frames[] = {{"two Taviks", &two, &two_points, true},
                            {"one smaller Tavik", &one, &one_points, true},
                            {"the output off", &one, &one_points, false},
                            {"two again", &two, &two_points, true},
                            {"two, no desk", &two, &two_points, true}};
    TavikPixelColours kept;
    for (const Frame& f : frames) {
        const DmxUniverses* with_desk = f.what == std::string("two, no desk") ? nullptr : &desk;
        // kept goes from frame to frame without being cleared, while fresh is made from nothing
        // each time, with no earlier frame to hold.
        update_tavik_pixel_colours(*f.project, *f.points, sent, f.live, with_desk, kept);
        const TavikPixelColours fresh = tavik_pixel_colours(*f.project, *f.points, sent, f.live, with_desk, nullptr);
        EXPECT_EQ(kept.has_colours, fresh.has_colours) << f.what;
        EXPECT_EQ(kept.colours, fresh.colours) << f.what;
        EXPECT_EQ(kept.heard_colours, fresh.heard_colours) << f.what;
        EXPECT_EQ(kept.desk, fresh.desk) << f.what;
    }
}

// ---- Scene ----

struct SceneRig {
    lu::Project project;
    Stage stage;
    // points[i] belongs to project.taviks[i]; the constructor adds to both lists together, and a
    // test that changes one must keep the other in step.
    std::vector<TavikPoints> points;
    StageViewSettings settings;

    // Taviks of `pixels` each, spaced `spacing` units, all on canvas c1 of 64 x 32 at 10 mm.
    SceneRig(std::vector<int> pixels, float spacing = 1) {
        lu::Canvas k;
        k.id = "c1";
        k.name = "";
        k.width = 64;
        k.height = 32;
        k.mm_per_unit = 10;
        project.canvases.push_back(k);
        CanvasPlace place;
        place.canvas = "c1";
        stage.canvas_places.push_back(place);
        int n = 0;
        for (int count : pixels) {
            lu::Tavik t;
            t.id = "t" + std::to_string(++n);
            t.canvas_id = "c1";
            project.taviks.push_back(t);
            TavikPoints pts;
            // x starts again at 0 after 60 points, which keeps a long Tavik within the 64 units of
            // the canvas at a spacing of 1. Beyond 60 points they lie on top of each other, which
            // does not matter where they are only counted.
            for (int i = 0; i < count; ++i) pts.push_back({static_cast<float>(i % 60) * spacing, 0, 0});
            points.push_back(pts);
        }
    }
    StageScene build(int budget = kStagePointBudget, const std::string& sel = "",
                     const TavikPixelColours* colours = nullptr) {
        return build_stage_scene(project, stage, points, settings, sel, colours, budget);
    }
};

// The budget is shared by pixel count. Of 30000 pixels 20000 may be drawn, so the first Tavik
// keeps about two thirds of its 10000, or 6667. total_pixels and a canvas's pixels count what
// exists, while points_drawn and drawn count what is left after thinning.
TEST(StageScene, BudgetThinsEvenlyAcrossTaviks) {
    SceneRig rig({10000, 20000});
    const StageScene s = rig.build();
    EXPECT_EQ(s.total_pixels, 30000);
    EXPECT_EQ(s.points.size(), 20000u);
    EXPECT_EQ(s.points_drawn, 20000u);
    ASSERT_EQ(s.canvases.size(), 1u);
    EXPECT_EQ(s.canvases[0].taviks, 2);
    EXPECT_EQ(s.canvases[0].pixels, 30000);
    EXPECT_EQ(s.canvases[0].drawn, 20000);
    size_t first = 0;
    for (std::int32_t t : s.point_taviks) first += t == 0;
    EXPECT_NEAR(static_cast<double>(first), 20000.0 / 3, 2);

    EXPECT_EQ(rig.build(30000).points.size(), 30000u);
    // A budget of 0 is a valid request, not a sign for no limit: no point is drawn, but the pixels
    // are still counted and the labels still made.
    const StageScene none = rig.build(0);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.total_pixels, 30000);
    EXPECT_EQ(none.labels.size(), 3u);  // the canvas and both Taviks
}

TEST(StageScene, ThinningSpreadsEvenlyAndSkipsBadPoints) {
    // Point k of all is drawn when (budget k) mod all >= all - budget, counted across Taviks;
    // a point that is not finite is left out but still counts, and the label's mean is over
    // every point.
    SceneRig rig({7, 11, 5});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.points[1][3] = {nan, 0, 0};
    rig.points[2][0] = {0, std::numeric_limits<float>::infinity(), 0};
    const std::int64_t all = 23;
    for (const int budget : {1, 6, 13, 22}) {
        const StageScene s = rig.build(budget);
        std::vector<std::pair<std::int32_t, float>> want;
        std::int64_t k = 0;
        for (size_t t = 0; t < rig.points.size(); ++t)
            for (const auto& pt : rig.points[t]) {
                // With a budget of 6 out of 23, k = 3 gives 6 + 18 = 24 and is drawn, and so are 7
                // and 11, while k = 4 gives 6 + 1 = 7 and is not. k goes up before the finite
                // test, so the two bad points, 10 and 18 in the overall count, use up their places
                // and the points after them do not shift.
                const bool kept = budget + (budget * k++) % all >= all;
                if (kept && std::isfinite(pt[0]) && std::isfinite(pt[1]))
                    want.emplace_back(static_cast<std::int32_t>(t), pt[0]);
            }
        ASSERT_EQ(s.points.size(), want.size()) << budget;
        const CanvasPixelFrame f = canvas_pixel_frame(rig.project.canvases[0], rig.stage.canvas_places[0]);
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(s.point_taviks[i], want[i].first) << budget << " " << i;
            EXPECT_NEAR(s.points[i].x, f.map(want[i].second, 0, 0)[0], 1e-5) << budget << " " << i;
        }
    }
    const StageScene s = rig.build();
    ASSERT_EQ(s.labels.size(), 4u);  // the canvas and three Taviks
    double sum = 0;
    // The bad point adds 0 to the sum but stays in the divisor, so the mean is 52 / 11 and not 52
    // / 10. labels[2] is the second Tavik, as the canvas's label comes first.
    for (int i = 0; i < 11; ++i) sum += i == 3 ? 0 : i;
    const CanvasPixelFrame f = canvas_pixel_frame(rig.project.canvases[0], rig.stage.canvas_places[0]);
    EXPECT_NEAR(s.labels[2].x, f.map(sum / 11, 0, 0)[0], 1e-9);
}

TEST(StageScene, DotSizes) {
    EXPECT_FLOAT_EQ(tavik_dot_size({{0, 0, 0}}, 0.01), 0.02f);
    EXPECT_FLOAT_EQ(tavik_dot_size({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.01), 0.006f);
    EXPECT_NEAR(tavik_dot_size({{0, 0, 0}, {3.33f, 0, 0}, {6.66f, 0, 0}}, 0.01), 0.01665, 1e-4);
    // A grid's row ends do not move the median.
    TavikPoints grid;
    // Of the 31 steps, 28 are 4 units long and only the 3 jumps back to a row's start are about
    // 28.3, so the median stays 4 and the size 0.02. A mean would be pulled up by the jumps.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) grid.push_back({c * 4.0f, r * 4.0f, 0});
    EXPECT_FLOAT_EQ(tavik_dot_size(grid, 0.01), 0.02f);
    // The first step is not the median: steps 10, 4, 4.
    EXPECT_FLOAT_EQ(tavik_dot_size({{0, 0, 0}, {10, 0, 0}, {14, 0, 0}, {18, 0, 0}}, 0.01), 0.02f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Steps to or from a point that is not finite cannot be measured, so this Tavik gets the same
    // size as one with a single point.
    EXPECT_FLOAT_EQ(tavik_dot_size({{nan, 0, 0}, {nan, 0, 0}}, 0.01), 0.02f);
}

TEST(StageScene, CanvasesPlacedTwiceHiddenOrMissing) {
    SceneRig rig({4});
    CanvasPlace second;
    second.canvas = "c1";
    second.x = 5;
    rig.stage.canvas_places.push_back(second);
    CanvasPlace missing;
    missing.canvas = "nowhere";
    rig.stage.canvas_places.push_back(missing);
    // The place naming an unknown canvas is skipped without a trace. The canvas placed twice
    // appears twice, but its 4 pixels count only at the first place, so they are neither drawn nor
    // counted double.
    StageScene s = rig.build();
    ASSERT_EQ(s.canvases.size(), 2u);
    EXPECT_EQ(s.canvases[0].pixels, 4);
    EXPECT_EQ(s.canvases[1].pixels, 0);
    // A 0.64 x 0.32 m canvas: dashes of 0.0267 limited to 0.03 m.
    const StageItem& dash = s.items.front();
    const double len = std::hypot(dash.b[0] - dash.a[0], dash.b[1] - dash.a[1], dash.b[2] - dash.a[2]);
    EXPECT_NEAR(len, 0.03, 1e-5);
    EXPECT_EQ(s.labels[0].text, "Canvas");
    EXPECT_EQ(s.labels.back().text, "Tavik");
    // Points are drawn at the first placement: the canvas's top-left corner at x = -0.32.
    EXPECT_NEAR(s.points[0].x, -0.32, 1e-5);

    // Hiding the canvas by its id takes away both of its places and what hangs on them: the
    // Tavik's points and label go too.
    rig.settings.hidden_items.insert("lu.canvas:c1");
    s = rig.build();
    EXPECT_TRUE(s.canvases.empty());
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(s.labels.empty());
    EXPECT_TRUE(s.points.empty());

    rig.settings.hidden_items.clear();
    // Turning type 8 off removes only the canvas's drawn lines. The canvas entries and the Tavik's
    // points stay, unlike when the canvas itself is hidden.
    rig.settings.set_type_shown(8, false);
    s = rig.build();
    EXPECT_EQ(s.canvases.size(), 2u);
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.points.size(), 4u);
}

TEST(StageScene, PointColoursAndSelectedFrame) {
    SceneRig rig({3});
    EXPECT_EQ(rig.build().points[0].colour, 0xe8ecf400u);
    EXPECT_EQ(rig.build(kStagePointBudget, "lu.tavik:t1").points[0].colour, 0xffb03a00u);
    // Two colours for three points: point 1 is marked empty and point 2 is past the end of the
    // list, and both get the same dull colour. In the sent colour the last byte becomes ff
    // whatever came in, here 44, while points without a sent colour end in 00.
    TavikPixelColours c;
    c.has_colours = {true};
    c.colours = {{0x11223344u, kEmptyPixelColour}};
    const StageScene s = rig.build(kStagePointBudget, "lu.tavik:t1", &c);
    EXPECT_EQ(s.points[0].colour, 0x112233ffu);
    EXPECT_EQ(s.points[1].colour, 0x464c5800u);
    EXPECT_EQ(s.points[2].colour, 0x464c5800u);
    // Once colours are read, the points no longer turn amber for the selection. It shows instead
    // as a frame of four lines around the Tavik.
    size_t frame_lines = 0;
    for (const StageItem& i : s.items) frame_lines += i.colour == 0xffb03affu;
    EXPECT_EQ(frame_lines, 4u);
}

// Compares the scene list by list, so a difference is reported with the part it lies in. A field
// added to StageScene needs a line here, or the tests that reuse a scene will not notice it going
// stale.
void expect_same_scene(const StageScene& got, const StageScene& want, const std::string& what) {
    EXPECT_EQ(got.items, want.items) << what;
    EXPECT_EQ(got.points, want.points) << what;
    EXPECT_EQ(got.point_taviks, want.point_taviks) << what;
    EXPECT_EQ(got.point_pixels, want.point_pixels) << what;
    EXPECT_EQ(got.labels, want.labels) << what;
    EXPECT_EQ(got.canvases, want.canvases) << what;
    EXPECT_EQ(got.total_pixels, want.total_pixels) << what;
    EXPECT_EQ(got.points_drawn, want.points_drawn) << what;
}

TEST(StageScene, BuiltOverAnotherSceneOrRecolouredReadsAsFresh) {
    // The view builds into last frame's scene, with the points' facts made once, and between
    // edits only colours it again: each gives what a fresh build gives.
    SceneRig big({50, 30, 20});
    SceneRig small({7, 11});
    small.project.taviks[1].name = "A Tavik with a long enough name";
    TavikPixelColours first, second;
    // first has colours for three Taviks of 50 pixels, more than the small project needs, and the
    // surplus must be ignored. second carries values for Tavik 0 but says they are not to be used,
    // and for Tavik 1 just one pixel that is not empty.
    first.has_colours = {true, true, true};
    second.has_colours = {false, true};
    for (size_t t = 0; t < 3; ++t) first.colours.emplace_back(50, 0x10203040u + static_cast<std::uint32_t>(t));
    second.colours = {std::vector<std::uint32_t>(7, 0x55667788u), std::vector<std::uint32_t>(11, kEmptyPixelColour)};
    second.colours[1][4] = 0x0a0b0c0du;
    // The facts are made once for each Tavik, in the order of the point lists. They hold only as
    // long as those points do not change.
    std::vector<TavikPointFacts> facts;
    for (const TavikPoints& p : small.points) facts.push_back(tavik_point_facts(p));

    StageScene kept;
    // Fills kept from a bigger project first, with more points, Taviks and labels, so that the
    // builds below have something left over to get rid of.
    build_stage_scene(big.project, big.stage, big.points, big.settings, "lu.tavik:t2", &first, 60, kept);
    struct Case {
        const char* what;
        int budget;
        std::string selected;
        const TavikPixelColours* colours;
    };
    const Case cases[] = {{"thinned, a Tavik selected", 9, "lu.tavik:t2", &second},
                          {"all drawn, the canvas selected", kStagePointBudget, "lu.canvas:c1", &second},
                          {"no colours read", kStagePointBudget, "", nullptr}};
    for (const Case& c : cases) {
        build_stage_scene(small.project, small.stage, small.points, small.settings, c.selected, c.colours, c.budget,
                          kept, &facts);
        expect_same_scene(kept, small.build(c.budget, c.selected, c.colours), c.what);
    }
    // Coloured again with other colours sent: as if built with them.
    build_stage_scene(small.project, small.stage, small.points, small.settings, "lu.tavik:t1", &first, 9, kept, &facts);
    // Recolouring is given no points and no budget: the 9 points chosen by the build just before
    // stand, and only their colours are worked out again. It therefore needs the same project and
    // selection as that build.
    recolour_stage_scene(small.project, "lu.tavik:t1", &second, kept);
    expect_same_scene(kept, small.build(9, "lu.tavik:t1", &second), "coloured again");
    recolour_stage_scene(small.project, "lu.tavik:t1", nullptr, kept);
    EXPECT_EQ(kept.points, small.build(9, "lu.tavik:t1", nullptr).points) << "no colours: plain, the selected amber";
}

TEST(StageScene, ViewOptions) {
    Stage stage;
    stage.screens.resize(2);
    stage.screens[0].id = "a";
    stage.screens[1].id = "b";
    StageViewSettings v;
    v.hidden_items.insert("screen:b");
    v.set_type_shown(2, false);
    // The setting is a percentage and the option a fraction held between 0 and 1: 150 gives 1.0,
    // -5 gives 0.0 and 40 gives 0.4.
    for (auto [glow, expected] : {std::pair{150, 1.0f}, {-5, 0.0f}, {40, 0.4f}}) {
        v.glow = glow;
        const StageViewOptions o = stage_view_options(v, stage);
        EXPECT_FLOAT_EQ(o.glow, expected);
        EXPECT_FALSE(o.floor_grid);
        EXPECT_TRUE(o.screens);
        // The settings hold the id with its kind in front, "screen:b", while the options list the
        // bare screen id.
        EXPECT_EQ(o.hidden_screens, std::vector<std::string>{"b"});
    }
    // Filled over the last frame's options, it reads as made afresh, and a list of hidden
    // screens that did not change keeps its storage.
    StageViewOptions kept;
    // The changes add up from one frame to the next, so the order counts. "unchanged" must come
    // straight after "both hidden", because it compares storage with the frame before and needs a
    // list that is not empty.
    const struct {
        const char* what;
        std::function<void()> change;
    } frames[] = {
        {"as before", [] {}},
        {"both hidden", [&] { v.hidden_items.insert("screen:a0123456789abcdef"); stage.screens[0].id = "a0123456789abcdef"; }},
        {"unchanged", [] {}},
        {"one shown again", [&] { v.hidden_items.erase("screen:b"); }},
        {"none hidden", [&] { v.hidden_items.clear(); }},
        {"screens off", [&] { v.set_type_shown(0, false); }},
    };
    const void* storage = nullptr;
    const void* storage_text = nullptr;
    for (const auto& f : frames) {
        f.change();
        stage_view_options(v, stage, kept);
        EXPECT_EQ(kept, stage_view_options(v, stage)) << f.what;
        if (std::string(f.what) == "unchanged") {
            EXPECT_EQ(static_cast<const void*>(kept.hidden_screens.data()), storage);
            EXPECT_EQ(static_cast<const void*>(kept.hidden_screens[0].data()), storage_text);
        }
        // Taken after the check, so the next frame compares with this one. An empty list has no
        // first element to point at, hence the null.
        storage = kept.hidden_screens.data();
        storage_text = kept.hidden_screens.empty() ? nullptr : kept.hidden_screens[0].data();
    }
}

// ---- Tracking items ----

TEST(TrackingItems, TurnedOntoTheStage) {
    // A heading of 90 turns the stage clockwise seen from above: the anchor at (1, 0) lands at (0,
    // -1) and its height of 2 stays. The tolerance is for the rounding of sine and cosine; a turn
    // of 0 must give back the point exactly.
    StageTracking t;
    t.heading = 90;
    t.anchors.push_back({"", "A1", true, 1, 0, 2});
    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    build_tracking_items(t, {}, "", items, labels);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].a[0], 0, 1e-6);
    EXPECT_NEAR(items[0].a[1], -1, 1e-6);
    EXPECT_NEAR(items[0].a[2], 2, 1e-6);
    EXPECT_EQ(items[0].id, "tindrel.anchor:A1");
    EXPECT_EQ(labels[0].text, "A1");
    const StagePoint3 p{1.5, -2, 3};
    EXPECT_EQ(rotate_about_z(p, 0), p);
}

// The colours repeat every eight numbers, so 1 and 9 match, as do 0 and 8. Negative numbers stay
// in the cycle: the lowest 32-bit number is a multiple of 8 and so shares the colour of 0. Taking
// 1 from it in 32 bits would overflow.
TEST(TrackingItems, TrackerPalette) {
    EXPECT_EQ(tracker_colour(1), 0x40c4ffffu);
    EXPECT_EQ(tracker_colour(8), 0x7896ffffu);
    EXPECT_EQ(tracker_colour(9), 0x40c4ffffu);
    EXPECT_EQ(tracker_colour(0), 0x7896ffffu);
    EXPECT_EQ(tracker_colour(-1), 0xe6e65affu);
    EXPECT_EQ(tracker_colour(std::numeric_limits<std::int32_t>::min()), 0x7896ffffu);
}

TEST(TrackingItems, FixturesBeamsAndStoppedTracking) {
    StageTracking t;
    t.running = true;
    StageTracking::Tracker four;
    four.id = "T4";
    four.number = 4;
    four.has_number = true;
    four.has_position = true;
    four.x = 2;
    t.trackers.push_back(four);
    StageTracking::Fixture f;
    f.number = -3;
    f.placed = true;
    f.aimed = true;
    // The fixture finds its target by the tracker's number, not by its id. The beam then ends at
    // the tracker's position, x = 2, and takes the tracker's colour.
    f.follow_number = 4;
    f.z = 5;
    t.fixtures.push_back(f);
    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    build_tracking_items(t, {}, "", items, labels);
    ASSERT_EQ(items.size(), 3u);  // tracker, fixture, beam
    EXPECT_EQ(items[1].id, "tindrel.fixture:-3");
    EXPECT_EQ(labels[1].text, "Fixture -3");
    EXPECT_EQ(items[2].kind, 4);
    EXPECT_TRUE(items[2].glows);
    EXPECT_EQ(items[2].b[0], 2.0f);
    EXPECT_EQ(items[2].colour, tracker_colour(4));

    // Tracker 4 without a position: no beam; tracking stopped: no trackers, no beams.
    t.trackers[0].has_position = false;
    items.clear();
    labels.clear();
    build_tracking_items(t, {}, "", items, labels);
    EXPECT_EQ(items.size(), 1u);
    t.running = false;
    t.trackers[0].has_position = true;
    items.clear();
    build_tracking_items(t, {}, "", items, labels);
    EXPECT_EQ(items.size(), 1u);

    // A position that is not finite is left out.
    t.running = true;
    t.trackers[0].x = std::numeric_limits<double>::quiet_NaN();
    items.clear();
    build_tracking_items(t, {}, "", items, labels);
    EXPECT_EQ(items.size(), 1u);
}

TEST(TrackingItems, ListsFilledOverALongerFrame) {
    // The view fills its lists over the last frame's: a beam's end or glow, or a label kept on
    // show, left in an element from a longer frame never shows in the next one.
    StageTracking busy;
    busy.running = true;
    StageTracking::Fixture f;
    f.number = 7;
    f.placed = true;
    f.aimed = true;
    f.aims_at_point = true;
    f.point_x = 4;
    f.z = 5;
    busy.fixtures.push_back(f);
    StageTracking quiet;
    quiet.running = true;
    for (const char* id : {"T-0041-with-a-long-id", "T-0042-with-a-long-id"}) {
        StageTracking::Tracker t;
        t.id = id;
        t.number = 41;
        t.has_number = true;
        t.has_position = true;
        quiet.trackers.push_back(t);
    }
    quiet.trackers[1].name = "Lead";
    StageViewSettings names_hidden;
    names_hidden.set_type_shown(5, false);

    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    // Both builders write through one fill, so the PSN tracker follows the fixture and its beam in
    // the same lists. The sizes are read only after finish().
    StageListFill busy_fill{Refill<StageItem>(items), Refill<StageLabel>(labels)};
    build_tracking_items(busy, {}, "tindrel.fixture:7", busy_fill);
    add_psn_tracker_items({{9, "", 1, 1, 1, false}}, {}, busy_fill);
    busy_fill.finish();
    ASSERT_EQ(items.size(), 3u);  // the fixture, its beam, the PSN tracker
    // Element 1 is the beam in items and the PSN tracker in labels. The quiet frame puts its
    // second tracker in both of these places, so a glow or an always flag left from here would
    // show on it.
    ASSERT_TRUE(items[1].glows);
    ASSERT_TRUE(labels[1].always);

    StageListFill quiet_fill{Refill<StageItem>(items), Refill<StageLabel>(labels)};
    build_tracking_items(quiet, names_hidden, "", quiet_fill);
    // After this the lists have gone from three items to two, and the old third element must not
    // remain.
    quiet_fill.finish();
    std::vector<StageItem> fresh_items;
    std::vector<StageLabel> fresh_labels;
    build_tracking_items(quiet, names_hidden, "", fresh_items, fresh_labels);
    EXPECT_EQ(items, fresh_items);
    EXPECT_EQ(labels, fresh_labels);
    ASSERT_EQ(labels.size(), 2u);
    // A tracker without a name is labelled by its number and not by its id. With type 5 off, these
    // labels are still listed but not marked always.
    EXPECT_EQ(labels[0].text, "Tracker 41");
    EXPECT_EQ(labels[1].text, "Lead");
    EXPECT_FALSE(items[1].glows);
    EXPECT_FALSE(labels[1].always);
}

TEST(TrackingItems, PsnTrackers) {
    using Clock = std::int64_t;
    const Clock now = 100'000'000'000;
    struct Heard {
        Clock at;
        std::uint32_t colour;
    } heard[] = {{now - 1'000'000'000, 0x40d2ebffu}, {now - 2'500'000'000, 0x78808cffu}};
    for (const Heard& h : heard) {
        // Whether a tracker is stale is decided here from the time since it was last heard, and
        // add_psn_tracker_items sees only the answer. After 1 s it keeps its bright colour, after
        // 2.5 s it turns grey, and its label stays on show in both cases.
        std::vector<PsnTrackerView> list{{3, "Lead", 1, 2, 0, (now - h.at) > kPsnStaleNs}};
        std::vector<StageItem> items;
        std::vector<StageLabel> labels;
        add_psn_tracker_items(list, {}, items, labels);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].colour, h.colour);
        EXPECT_EQ(labels[0].text, "PSN 3 Lead");
        EXPECT_TRUE(labels[0].always);
    }
    StageViewSettings names_hidden;
    // With type 5 off, a PSN tracker's label is left out of the list altogether, while its marker
    // stays.
    names_hidden.set_type_shown(5, false);
    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    add_psn_tracker_items({{1, "", 0, 0, 0, false}}, names_hidden, items, labels);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_TRUE(labels.empty());
}

// ---- What the view hides ----

TEST(StageViewSettingsIds, HiddenAskedByKindAndId) {
    // Asking by kind and id must answer as if the two were joined and looked up whole. A stored
    // "screen:ab" hides neither "a" nor "abc", so comparing only a common beginning is not enough,
    // and "screen" with ":b" still finds "screen:b", so the place of the split does not matter.
    StageViewSettings v;
    v.hidden_items = {"screen:ab", "screen:b", "lu.tavik:t1", "lu.canvas:"};
    struct Case {
        const char* kind;
        const char* id;
        bool shown;
    } cases[] = {{"screen:", "ab", false}, {"screen:", "a", true},    {"screen:", "b", false},
                 {"screen:", "abc", true}, {"screen:", "", true},     {"lu.tavik:", "t1", false},
                 {"lu.tavik:", "t", true}, {"lu.canvas:", "", false}, {"lu.canvas:", "c", true},
                 {"screen", ":b", false},  {"", "screen:b", false},   {"tindrel.anchor:", "ab", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(v.item_shown(c.kind, c.id), c.shown) << c.kind << c.id;
        EXPECT_EQ(v.item_shown(std::string(c.kind) + c.id), c.shown) << "as one id: " << c.kind << c.id;
    }
}

}  // namespace
}  // namespace vh
