#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "ostrel/FormatBytes.h"

namespace {

struct Case {
    std::int64_t bytes;
    const char* text;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.bytes << " -> \"" << c.text << '"'; }

class FormatBytesTest : public testing::TestWithParam<Case> {};

TEST_P(FormatBytesTest, MatchesTable) {
    EXPECT_EQ(ostrel::formatBytes(GetParam().bytes), GetParam().text) << "bytes = " << GetParam().bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatBytesTest,
    testing::Values(
        // zero never reaches the formatter
        Case{0, "0 MB"},
        // below half a kilobyte rounds to zero kilobytes; ties go to the even neighbour
        Case{1, "0 KB"}, Case{499, "0 KB"}, Case{500, "0 KB"}, Case{501, "1 KB"}, Case{1'500, "2 KB"},
        Case{2'500, "2 KB"}, Case{2'501, "3 KB"}, Case{999'499, "999 KB"},
        // the unit is chosen after rounding: never "1,000 KB" or "1,000 MB"
        Case{999'500, "1 MB"}, Case{999'999, "1 MB"}, Case{1'000'000, "1 MB"},
        // one fraction digit for MB, trailing zeros dropped
        Case{1'050'000, "1 MB"}, Case{1'150'000, "1.2 MB"}, Case{1'049'999, "1 MB"}, Case{1'250'000, "1.2 MB"},
        Case{1'250'001, "1.3 MB"}, Case{12'345'678, "12.3 MB"}, Case{999'949'999, "999.9 MB"},
        Case{999'950'000, "1 GB"},
        // two fraction digits for GB, grouping above 999 of the unit
        Case{1'005'000'000, "1 GB"}, Case{1'015'000'000, "1.02 GB"}, Case{1'100'000'000, "1.1 GB"},
        Case{999'994'999'999, "999.99 GB"}, Case{999'995'000'000, "1,000 GB"},
        Case{1'234'567'890'123, "1,234.57 GB"}, Case{1'000'000'000'000'000, "1,000,000 GB"},
        // negatives mirror their positive
        Case{-1, "-0 KB"}, Case{-999'999, "-1 MB"}, Case{-1'234'567'890'123, "-1,234.57 GB"},
        // the extremes of the range, computed without overflow
        Case{std::numeric_limits<std::int64_t>::max(), "9,223,372,036.85 GB"},
        Case{std::numeric_limits<std::int64_t>::min(), "-9,223,372,036.85 GB"}));

TEST(FormatBytes, UsesTheCallersSeparators) {
    EXPECT_EQ(ostrel::formatBytes(1'234'567'890'123, ",", "."), "1.234,57 GB");
    EXPECT_EQ(ostrel::formatBytes(1'234'567'890'123, ",", "\u202f"), "1\u202f234,57 GB");
    EXPECT_EQ(ostrel::formatBytes(1'500'000, ","), "1,5 MB");
    EXPECT_EQ(ostrel::formatBytes(0, ",", "."), "0 MB");
}

}  // namespace
