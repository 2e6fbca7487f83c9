// The pattern shader drawn on lavapipe under the validation layer, read back and compared
// with the CPU model pixel for pixel, and probed at the places the formulas' worked values
// put things. Leaves a PNG of every kind at 1920x1080 under test-output/patterns.
#include "output/output_sink.h"
#include "output/test_patterns.h"

#include "gpu_suite.h"
#include "pattern_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vh {
namespace {

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

constexpr Pixel kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kGrey{74, 74, 74, 255};

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Pixel at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    bool ink(int x, int y) const { return at(x, y) == kWhite; }
};

OutputStatus pattern_status(int32_t number, uint8_t pattern) {
    OutputStatus s;
    s.number = number;
    s.pattern = pattern;
    s.shows_show = false;
    return s;
}

std::filesystem::path output_folder() {
    auto folder = std::filesystem::path(VH_BINARY_DIR) / "test-output" / "patterns";
    std::filesystem::create_directories(folder);
    return folder;
}

class PatternRender : public test::GpuSuite {
protected:
    static PatternParams params(const OutputStatus& status, uint32_t width, uint32_t height,
                                FrameRate rate = {60, 1}, std::string_view label = {}, bool blackout_all = false,
                                bool panic = false) {
        PatternParams p;
        pack_font_table(p.font);
        pack_pattern_params(p, status, width, height, rate, blackout_all, 12.5, label, panic);
        return p;
    }

    static Picture draw(const PatternParams& p) {
        const auto w = static_cast<uint32_t>(p.resolution[0]), h = static_cast<uint32_t>(p.resolution[1]);
        return {w, h, target(w, h).draw(&p, nullptr)};
    }

    // Compares every pixel with the model: a pixel the model decides firmly must match within
    // one level; a near thing may go either way, but only on a thin edge.
    static void expect_model(const PatternParams& p, const Picture& picture, const std::string& what) {
        const test::ModelComparison c =
            test::compare_with_model(p, picture.rgba.data(), picture.width, picture.height, 4);
        EXPECT_EQ(c.firm_mismatches, 0u) << what << ": first " << c.first;
        EXPECT_LE(c.near_mismatches, picture.width * picture.height / 20000 + 8) << what;
    }
};

// Every kind, the identification screen of an output that shows a pattern, and the black
// base under the show; the 1920x1080 pictures are kept for people to look at.
class PatternSizes : public PatternRender, public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(PatternSizes, EveryKindMatchesTheModel) {
    struct Kind {
        const char* name;
        uint8_t pattern;
        bool identify;
        bool shows_show;
    };
    const Kind kinds[] = {{"grid", 0, false, false},  {"bars", 1, false, false},
                          {"id", 2, false, false},    {"solid", 3, false, false},
                          {"black", 4, false, false}, {"identify", 1, true, false},
                          {"show", 0, false, true}};
    const auto [w, h] = GetParam();
    for (const Kind& k : kinds) {
        OutputStatus s = pattern_status(1, k.pattern);
        s.identify = k.identify;
        s.shows_show = k.shows_show;
        s.solid[0] = 0.9f;
        s.solid[1] = 0.6f;
        s.solid[2] = 0.1f;
        const PatternParams p = params(s, w, h, {60, 1}, "Main Screen");
        const Picture picture = draw(p);
        const std::string what = std::string(k.name) + " at " + std::to_string(w) + "x" + std::to_string(h);
        expect_model(p, picture, what);
        if (w == 1920 && h == 1080) {
            const auto file = output_folder() / ("pattern-" + std::string(k.name) + "-1920x1080.png");
            EXPECT_TRUE(test::write_png(file.string(), picture.rgba, w, h)) << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PatternSizes,
                         ::testing::Values(std::pair{1920u, 1080u}, std::pair{3840u, 2160u}, std::pair{333u, 187u}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// Probes written from the worked values alone: a model that shares a misreading with the
// shader cannot pass these.
TEST_F(PatternRender, GridAt1080) {
    const PatternParams p = params(pattern_status(1, 0), 1920, 1080);
    const Picture g = draw(p);
    // Border and lines one pixel wide.
    EXPECT_EQ(g.at(0, 300), kWhite);
    EXPECT_NE(g.at(1, 300), kWhite);
    EXPECT_EQ(g.at(1919, 300), kWhite);
    EXPECT_NE(g.at(1918, 300), kWhite);
    EXPECT_EQ(g.at(700, 0), kWhite);
    EXPECT_EQ(g.at(700, 1079), kWhite);
    EXPECT_NE(g.at(700, 1), kWhite);
    // Squares of 192 pixels, symmetric about the centre: lines at 960 +- 191.5 and 540 +- 191.5.
    EXPECT_EQ(g.at(1151, 300), kGrey);
    EXPECT_EQ(g.at(768, 300), kGrey);
    EXPECT_EQ(g.at(1152, 300), kBlack);
    EXPECT_EQ(g.at(1150, 300), kBlack);
    EXPECT_EQ(g.at(300, 731), kGrey);
    EXPECT_EQ(g.at(300, 348), kGrey);
    EXPECT_EQ(g.at(300, 732), kBlack);
    // Centre cross: the two pixels nearest the centre each way.
    EXPECT_EQ(g.at(959, 200), kWhite);
    EXPECT_EQ(g.at(960, 200), kWhite);
    EXPECT_EQ(g.at(958, 200), kBlack);
    EXPECT_EQ(g.at(961, 200), kBlack);
    // The large circle (radius 432) and a corner circle (radius 86.4 about 118.8, 118.8).
    EXPECT_EQ(g.at(1334, 324), kWhite);
    EXPECT_EQ(g.at(1337, 324), kBlack);
    EXPECT_EQ(g.at(118, 32), kWhite);
    EXPECT_EQ(g.at(118, 35), kBlack);
    // The text box: 26 characters at scale 3 from (648, 594), black 9 pixels around it; it
    // cuts the centre cross from row 585 to row 626.
    EXPECT_EQ(g.at(960, 584), kWhite);
    EXPECT_EQ(g.at(960, 585), kBlack);
    EXPECT_EQ(g.at(960, 626), kBlack);
    EXPECT_EQ(g.at(960, 627), kWhite);
    EXPECT_EQ(g.at(768, 584), kGrey);  // a grid line, cut by the box too
    EXPECT_EQ(g.at(768, 627), kGrey);
    // Inside the box, the text "OUTPUT 1  1920x1080  60 HZ" in white on black, each font
    // pixel a 3x3 square.
    const std::string text = "OUTPUT 1  1920x1080  60 HZ";
    ASSERT_EQ(p.text1_len, 26);
    int ink = 0, wrong = 0;
    for (int y = 585; y < 627; ++y) {
        for (int x = 639; x < 1281; ++x) {
            const int fx = (x - 648) / 3, fy = (y - 594) / 3;
            bool want = false;
            if (x >= 648 && y >= 594 && fx < 8 * 26 && fy < 8) {
                const auto code = static_cast<unsigned char>(text[static_cast<size_t>(fx / 8)]);
                want = (p.font[(code * 8 + fy) / 4] >> (8 * ((code * 8 + fy) % 4)) >> (fx % 8)) & 1;
            }
            ink += want;
            wrong += !(g.at(x, y) == (want ? kWhite : kBlack));
        }
    }
    EXPECT_GT(ink, 600);
    EXPECT_EQ(wrong, 0);
}

TEST_F(PatternRender, GridAt2160) {
    const Picture g = draw(params(pattern_status(1, 0), 3840, 2160));
    // Lines two pixels wide.
    EXPECT_EQ(g.at(0, 700), kWhite);
    EXPECT_EQ(g.at(1, 700), kWhite);
    EXPECT_NE(g.at(2, 700), kWhite);
    EXPECT_EQ(g.at(3839, 700), kWhite);
    EXPECT_EQ(g.at(3838, 700), kWhite);
    EXPECT_NE(g.at(3837, 700), kWhite);
    EXPECT_EQ(g.at(2303, 700), kGrey);
    EXPECT_EQ(g.at(2304, 700), kGrey);
    EXPECT_EQ(g.at(2302, 700), kBlack);
    EXPECT_EQ(g.at(2305, 700), kBlack);
    EXPECT_EQ(g.at(1919, 400), kWhite);
    EXPECT_EQ(g.at(1920, 400), kWhite);
    EXPECT_EQ(g.at(1918, 400), kBlack);
    // Text at scale 6 from (1296, 1188); its box starts 18 pixels above, at row 1170.
    EXPECT_EQ(g.at(1920, 1169), kWhite);
    EXPECT_EQ(g.at(1920, 1170), kBlack);
    int top = 10000, bottom = -1, left = 10000, right = -1;
    for (int y = 1150; y < 1300; ++y)
        for (int x = 1200; x < 2700; ++x)
            if (g.ink(x, y) && std::abs(x - 1920) > 1) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    EXPECT_GE(top, 1188);
    EXPECT_LT(bottom, 1188 + 48);
    EXPECT_GE(left, 1296);
    EXPECT_LT(right, 1296 + 26 * 48);
    EXPECT_EQ((left - 1296) % 6, 0);
    EXPECT_EQ((top - 1188) % 6, 0);
}

TEST_F(PatternRender, Bars) {
    const Picture b = draw(params(pattern_status(1, 1), 1920, 1080));
    EXPECT_EQ(b.at(0, 0), (Pixel{191, 191, 191, 255}));
    EXPECT_EQ(b.at(273, 400), (Pixel{191, 191, 191, 255}));
    EXPECT_EQ(b.at(274, 400), (Pixel{191, 191, 0, 255}));
    EXPECT_EQ(b.at(600, 400), (Pixel{0, 191, 191, 255}));
    EXPECT_EQ(b.at(1000, 400), (Pixel{0, 191, 0, 255}));
    EXPECT_EQ(b.at(1200, 400), (Pixel{191, 0, 191, 255}));
    EXPECT_EQ(b.at(1500, 400), (Pixel{191, 0, 0, 255}));
    EXPECT_EQ(b.at(1919, 809), (Pixel{0, 0, 191, 255}));
    // The grey ramp in the lowest quarter, from row 810: eleven steps from black to white.
    EXPECT_EQ(b.at(0, 810), kBlack);
    EXPECT_EQ(b.at(1919, 1079), kWhite);
    EXPECT_EQ(b.at(800, 900), (Pixel{102, 102, 102, 255}));  // step 4
    EXPECT_EQ(b.at(174, 900), kBlack);                        // 11 x 174.5 / 1920 < 1
    EXPECT_NEAR(b.at(175, 900).r, 25.5, 0.5);                 // step 1
    EXPECT_NEAR(b.at(348, 900).r, 25.5, 0.5);
    EXPECT_EQ(b.at(349, 900), (Pixel{51, 51, 51, 255}));      // step 2
}

TEST_F(PatternRender, IdentificationScreenAt1080) {
    const PatternParams p = params(pattern_status(1, 2), 1920, 1080);
    const Picture id = draw(p);
    // A white border of 10 pixels.
    EXPECT_EQ(id.at(9, 500), kWhite);
    EXPECT_EQ(id.at(10, 500), kBlack);
    EXPECT_EQ(id.at(1910, 500), kWhite);
    EXPECT_EQ(id.at(1909, 500), kBlack);
    EXPECT_EQ(id.at(500, 9), kWhite);
    EXPECT_EQ(id.at(500, 10), kBlack);
    // The number "1" at scale 60 (480 pixels high), from (720, 242.4): its ink lies within
    // that 480 x 480 square, in 60-pixel font pixels.
    int top = 10000, bottom = -1, left = 10000, right = -1;
    for (int y = 10; y < 740; ++y)
        for (int x = 10; x < 1910; ++x)
            if (id.ink(x, y)) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    EXPECT_GE(top, 242);
    EXPECT_LE(bottom, 722);
    EXPECT_GE(left, 720);
    EXPECT_LT(right, 1200);
    EXPECT_EQ((left - 720) % 60, 0);
    EXPECT_EQ((right + 1 - 720) % 60, 0);
    EXPECT_GE(bottom - top + 1, 5 * 60);
    // Font pixel (column c, row r) of "1" is the square from (720 + 60c, 242.4 + 60r).
    const uint8_t* glyph = reinterpret_cast<const uint8_t*>(p.font) + '1' * 8;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(id.ink(720 + 60 * c + 30, 242 + 60 * r + 30), ((glyph[r] >> c) & 1) != 0) << c << "," << r;
    // The second line at scale 3, its top 24 pixels below the number's bottom (746.4).
    ASSERT_EQ(p.text2_len, 26);  // "OUTPUT 1  1920x1080  60 HZ"
    int line_top = 10000, line_bottom = -1;
    for (int y = 723; y < 1069; ++y)
        for (int x = 10; x < 1910; ++x)
            if (id.ink(x, y)) line_top = std::min(line_top, y), line_bottom = std::max(line_bottom, y);
    EXPECT_GE(line_top, 746);
    EXPECT_LE(line_bottom, 746 + 24);
}

TEST_F(PatternRender, SolidTextAndInk) {
    struct Case {
        float grey;
        uint32_t height;
        Pixel background, ink;
        float scale;
    };
    const Case cases[] = {{1.0f, 1080, kWhite, kBlack, 2},
                          {0.2f, 1080, {51, 51, 51, 255}, kWhite, 2},
                          {0.2f, 2160, {51, 51, 51, 255}, kWhite, 4}};
    for (const Case& c : cases) {
        OutputStatus s = pattern_status(1, 3);
        s.solid[0] = s.solid[1] = s.solid[2] = c.grey;
        const PatternParams p = params(s, c.height * 16 / 9, c.height);
        const Picture pic = draw(p);
        const float origin = 6 * c.scale, end_x = origin + 8 * c.scale * static_cast<float>(p.text1_len);
        int ink = 0, stray = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 1000; ++x) {
                const Pixel px = pic.at(x, y);
                if (px == c.ink) {
                    ++ink;
                    stray += x < origin || y < origin || x >= end_x || y >= origin + 8 * c.scale;
                } else {
                    stray += !(px == c.background);
                }
            }
        EXPECT_GT(ink, 100) << c.grey << " at " << c.height;
        EXPECT_EQ(stray, 0) << c.grey << " at " << c.height;
        EXPECT_EQ(pic.at(static_cast<int>(c.height), static_cast<int>(c.height) / 2), c.background);
    }
}

// Which screen the pattern pass draws for each combination of the output's and the frame's
// flags: a black output stays black even while identified; a pattern is darkened only by panic.
TEST_F(PatternRender, FlagsChooseBlackPatternOrIdentification) {
    const uint32_t w = 160, h = 90;
    const Picture id = draw(params(pattern_status(3, 2), w, h));
    const Picture grid = draw(params(pattern_status(3, 0), w, h));
    struct Case {
        const char* name;
        bool shows_show, blackout, blackout_all, identify, panic;
        enum { black, identification, pattern } shown;
    };
    const Case cases[] = {
        {"show", true, false, false, false, false, Case::black},
        {"show, identified", true, false, false, true, false, Case::identification},
        {"show, blacked out, identified", true, true, false, true, false, Case::black},
        {"show, blackout all, identified", true, false, true, true, false, Case::black},
        {"pattern", false, false, false, false, false, Case::pattern},
        {"pattern, blackout all", false, false, true, false, false, Case::pattern},
        {"pattern, blacked out", false, true, false, false, false, Case::pattern},
        {"pattern, panic", false, false, true, false, true, Case::black},
        {"pattern, panic, identified", false, false, true, true, true, Case::black},
        {"pattern, identified", false, false, false, true, false, Case::identification},
    };
    for (const Case& c : cases) {
        OutputStatus s = pattern_status(3, 0);
        s.shows_show = c.shows_show;
        s.blackout = c.blackout;
        s.identify = c.identify;
        const Picture got = draw(params(s, w, h, {60, 1}, {}, c.blackout_all, c.panic));
        if (c.shown == Case::black) {
            int lit = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) lit += !(got.at(static_cast<int>(x), static_cast<int>(y)) == kBlack);
            EXPECT_EQ(lit, 0) << c.name;
        } else {
            EXPECT_EQ(got.rgba, (c.shown == Case::identification ? id : grid).rgba) << c.name;
        }
    }
}

TEST_F(PatternRender, EdgeSizesAndStoredValues) {
    // Under 18 pixels high the number's scale is 0: only the border, and nothing inside it.
    const Picture small = draw(params(pattern_status(1, 2), 64, 17));
    int lit = 0;
    for (int y = 2; y < 15; ++y)
        for (int x = 2; x < 62; ++x) lit += !(small.at(x, y) == kBlack);
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(small.at(0, 8), kWhite);
    EXPECT_EQ(small.at(63, 8), kWhite);

    // A grid of 0, 1 or a negative number of squares is drawn as 2; 3 is not.
    OutputStatus s = pattern_status(1, 0);
    s.grid_divisions = 2;
    const Picture two = draw(params(s, 400, 300));
    for (int32_t divisions : {0, 1, -7}) {
        s.grid_divisions = divisions;
        EXPECT_EQ(draw(params(s, 400, 300)).rgba, two.rgba) << divisions;
    }
    s.grid_divisions = 3;
    EXPECT_NE(draw(params(s, 400, 300)).rgba, two.rgba);

    // Kinds the engine stored unchecked draw black and carry no text.
    const Picture unknown = draw(params(pattern_status(1, 9), 120, 80));
    lit = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) lit += !(unknown.at(x, y) == kBlack);
    EXPECT_EQ(lit, 0);
}

}  // namespace
}  // namespace vh
