#include "app/size_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vh {
namespace {

TEST(SizeText, DecimalUnits) {
    const struct {
        double bytes;
        const char* text;
    } rows[] = {
        {999999999, "1000 MB"}, {1e9, "1.0 GB"},    {999, "1 KB"},        {0, "0 KB"},
        {499, "0 KB"},          {1e6, "1 MB"},      {1.25e9, "1.2 GB"},   {536870912, "537 MB"},
        {16e12, "16000.0 GB"}, {INFINITY, "inf GB"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(size_text(r.bytes), r.text) << r.bytes;
        EXPECT_EQ(rate_text(r.bytes), std::string(r.text) + "/s") << r.bytes;
    }
    // The largest double fits.
    EXPECT_EQ(size_text(1.7976931348623157e308).size(), 300u + 2 + 3);
}

// An amount below a limit never reads as the limit: a decimal more, cut rather than rounded up,
// where the plain text would.
TEST(SizeText, AnAmountBelowALimitNeverReadsAsTheLimit) {
    const double block = 4194304;  // "4 MB"
    const struct {
        double bytes;
        double limit;
        const char* text;
    } rows[] = {
        {3915766, block, "3.9 MB"},
        {3499999, block, "3 MB"},  // the plain text is already below
        {4194303, block, "4.1 MB"},
        {4194304, block, "4 MB"},  // not below: as size_text
        {5e6, block, "5 MB"},
        {4235000, 4240000, "4.23 MB"},
        {999999999, 1e9, "999.9 MB"},
        {1.964e9, 2e9, "1.96 GB"},
        {153000, block, "153 KB"},
    };
    for (const auto& r : rows) EXPECT_EQ(size_below_text(r.bytes, r.limit), r.text) << r.bytes << " below " << r.limit;
}

}  // namespace
}  // namespace vh
