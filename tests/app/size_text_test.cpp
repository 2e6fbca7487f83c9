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

}  // namespace
}  // namespace vh
