// Compares a screenshot with the test pattern an output of that size shows, pixel by pixel
// against the pattern shader's CPU model, for tests that run the program under Xvfb.
// Usage: output_pattern_check PNG KIND NUMBER
//   KIND: 0 grid, 1 bars, 2 id, 3 solid, 4 black. Prints the pattern's text lines and the
//   mismatch counts; exits 0 when every firmly decided pixel matches.
#include "output/output_sink.h"
#include "output/test_patterns.h"
#include "pattern_compare.h"
#include "screenshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: output_pattern_check PNG KIND NUMBER\n");
        return 2;
    }
    const vh::test::RgbImage shot(argv[1]);
    const int w = shot.width(), h = shot.height();
    if (shot.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    vh::OutputStatus status;
    status.number = std::atoi(argv[3]);
    status.shows_show = false;
    status.pattern = static_cast<uint8_t>(std::atoi(argv[2]));
    const auto width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);
    const vh::FrameRate rate{60, 1};
    const vh::PatternText text = vh::pattern_text(status, width, height, rate, "");
    std::printf("line1: %s\nline2: %s\n", text.line1.c_str(), text.line2.c_str());

    auto params = std::make_unique<vh::PatternParams>();
    vh::pack_font_table(params->font);
    vh::pack_pattern_params(*params, status, width, height, rate, false, 0.0, "", false);
    const vh::test::ModelComparison c = vh::test::compare_with_model(*params, shot.data(), width, height, 3);
    const size_t firm = c.firm_mismatches, near = c.near_mismatches;
    if (firm) std::printf("first firm mismatch at %s\n", c.first.c_str());
    std::printf("size: %dx%d firm mismatches: %zu near: %zu\n", w, h, firm, near);
    return firm == 0 && near <= width * height / 20000 + 8 ? 0 : 1;
}
