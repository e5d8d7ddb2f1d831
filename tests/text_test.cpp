// Numbers and fixed-width texts as the screens and the files show them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "forms/text.h"

using namespace kx;

TEST(NumberText, DigitsAndRightAlignedNumbers) {
    struct Case {
        long n;
        size_t width;
        const char* digits;
        const char* aligned;
    } cases[] = {
        {0, 5, "0", "    0"},
        {7, 5, "7", "    7"},
        {10, 5, "10", "   10"},
        {100, 5, "100", "  100"},
        {9999, 5, "9999", " 9999"},
        {10000, 5, "10000", "10000"},
        {65535, 5, "65535", "65535"},
        {99999, 5, "99999", "99999"},
        {100000, 5, "100000", "100000"},
        {123456, 5, "123456", "123456"},  // wider numbers are shown whole
        {-42, 5, "42", "  -42"},          // digits give the magnitude
        {-32768, 3, "32768", "-32768"},
        {LONG_MIN, 1, "9223372036854775808", "-9223372036854775808"},
        {LONG_MAX, 0, "9223372036854775807", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(digits(c.n), c.digits);
        EXPECT_EQ(rightalign(c.n, c.width), c.aligned);
    }
}

TEST(NumberText, PutDigitsKeepsTheLastDigitsOfTheMagnitudeWithLeadingZeros) {
    struct Case {
        long v;
        size_t n;
        const char* text;
    } cases[] = {
        {2026, 4, "[2026]"}, {7, 2, "[07]"},   {12345, 4, "[2345]"},
        {0, 3, "[000]"},     {-5, 3, "[005]"}, {LONG_MIN, 4, "[5808]"},
    };
    for (const auto& c : cases) {
        std::string t = "[" + std::string(c.n, 'x') + "]";
        putdigits(t, 1, c.n, c.v);
        EXPECT_EQ(t, c.text) << c.v;
    }
}

TEST(FixedWidth, FitIntoStorageCutsPadsAndReplacesWhatWasThere) {
    std::string out = "an older and much longer value than any below";
    fit("SMITH", 8, out);
    EXPECT_EQ(out, "SMITH   ");
    fit("WASHINGTON", 4, out);
    EXPECT_EQ(out, "WASH");
    fit("", 3, out);
    EXPECT_EQ(out, "   ");
    EXPECT_EQ(fit("ABC", 0), "");
}

// numberof reads whole numbers without floating point; whatever the text,
// it must give what the full lenient reading, rounded, gives.
TEST(NumberText, NumberOfIsTheRoundedLenientReading) {
    const char* const pieces[] = {
        "",  " ",  "  ", "-", "+", "0",  "7", "42", "999999", "1000000000000000", "99999999999999999999",
        ".", ".5", "5",  "x", "@", "--", " 1"};
    const size_t n = sizeof pieces / sizeof pieces[0];
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            for (size_t c = 0; c < n; ++c) {
                const std::string text = std::string(pieces[a]) + pieces[b] + pieces[c];
                EXPECT_EQ(numberof(text), roundnumber(readnumber(text))) << '"' << text << '"';
            }
}

// allblank looks at eight columns at a time: a non-blank anywhere, in a
// whole word or in the rest, is found.
TEST(FixedWidth, AllBlankFindsANonBlankInAnyColumn) {
    EXPECT_TRUE(allblank(""));
    for (size_t n = 1; n <= 20; ++n) {
        EXPECT_TRUE(allblank(std::string(n, ' '))) << n;
        for (size_t at = 0; at < n; ++at) {
            std::string text(n, ' ');
            text[at] = '.';
            EXPECT_FALSE(allblank(text)) << n << " " << at;
        }
    }
}
