// The line forms of the transfer file, and that the line reader reads back
// what they build.
#include <gtest/gtest.h>

#include "transfer/transfer.h"
#include "transfer/linereader.h"

using namespace kx;

TEST(TransferLines, EachKindInItsForm) {
    struct Case {
        std::string built;
        const char* line;
    } cases[] = {
        {headerstart(), "0HH"},
        {endline(), "0ND "},
        {personstart(0, 7), "0@7@II"},
        {familystart(0, 1), "0@M1@FI"},
        {personstart(0, 32767), "0@32767@II"},
        {numberline(1, "HI", 25), "1HI 25 "},
        {numberline(1, "HI", 0), "1HI 0 "},
        {numberline(1, "AF", 7), "1AF 7 "},
        {fieldline(1, "ER", ""), "1ER "},
        {fieldline(2, "EL", "PRIMARY "), "2EL PRIMARY "},
        {fieldline(3, "CY", "   "), "3CY    "},
        {personrefline(1, "FA", 12, '*'), "1FA @12@*"},
        {personrefline(1, "MO", 4, ' '), "1MO @4@ "},
        {personrefline(1, "FY", 3), "1FY @3@"},
        {familyrefline(1, "OF", 3), "1OF @M3@"},
        {familyrefline(1, "HO", 12), "1HO @M12@"},
        {personref(2), "@2@"},
        {familyref(1), "@M1@"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.line);
}

TEST(TransferLines, QualifierForEveryPairOfBits) {
    struct Case {
        bool first, second;
        char date, link;
    } cases[] = {
        {false, false, ' ', ' '},
        {true, false, '?', '*'},
        {false, true, '!', '?'},
        {true, true, '@', 'I'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datequal(c.first, c.second), c.date) << c.first << c.second;
        EXPECT_EQ(linkqual(c.first, c.second), c.link) << c.first << c.second;
    }
}

TEST(TransferLines, DateWithQualifierAndTime) {
    EXPECT_EQ(datewithqual(1850, 312, false, false), "18500312 ");
    EXPECT_EQ(datewithqual(1852, 0, true, false), "18520000?");
    EXPECT_EQ(datewithqual(0, 0, true, false), "00000000?");
    EXPECT_EQ(datewithqual(0, 0, false, true), "00000000!");
    EXPECT_EQ(datewithqual(1900, 101, true, true), "19000101@");
    EXPECT_EQ(timetext(930), "0930");
    EXPECT_EQ(timetext(5), "0005");
    EXPECT_EQ(timetext(2359), "2359");
    EXPECT_EQ(timetext(12345), "2345");
}

TEST(TransferLines, ReaderGetsBackWhatTheyCarry) {
    struct Case {
        std::string line;
        int level;
        long long id;
        const char* tag;
        long long ref;
        char qual;
    } cases[] = {
        {personstart(0, 32767), 0, 32767, "II", 0, ' '},
        {familystart(0, 250), 0, 250, "FI", 0, ' '},
        {personrefline(1, "FA", 12, linkqual(true, true)), 1, 0, "FA", 12, 'I'},
        {personrefline(2, "MO", 9, linkqual(false, true)), 2, 0, "MO", 9, '?'},
        {personrefline(1, "OC", 1), 1, 0, "OC", 1, ' '},
        {familyrefline(1, "WO", 31000), 1, 0, "WO", 31000, ' '},
        {numberline(1, "HI", 25), 1, 0, "HI", 0, ' '},
        {fieldline(3, "MI", ""), 3, 0, "MI", 0, ' '},
        {endline(), 0, 0, "ND", 0, ' '},
        {headerstart(), 0, 0, "HH", 0, ' '},
    };
    for (const auto& c : cases) {
        TransferLine l = splitline(c.line);
        EXPECT_EQ(l.linelevel, c.level) << c.line;
        EXPECT_EQ(l.lineid, c.id) << c.line;
        EXPECT_EQ(l.linetag, c.tag) << c.line;
        EXPECT_EQ(l.lineref, c.ref) << c.line;
        EXPECT_EQ(l.linequal, c.qual) << c.line;
    }
    EXPECT_EQ(linenumber(numberline(1, "HI", 25), 5, 8), 25);
}
