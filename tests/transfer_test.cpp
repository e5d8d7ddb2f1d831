// The line forms of the transfer file, and that the line reader reads back
// what they build.
#include <gtest/gtest.h>

#include "transfer/linereader.h"
#include "transfer/transfer.h"

using namespace kx;

// The text of a short form: FORM(personstart, 0, 7) is "0@7@II".
#define FORM(form, ...) shortline([&](char* t) { return form(t, __VA_ARGS__); })

TEST(TransferLines, EachKindInItsForm) {
    // Blanks at the end are part of a form: numberline closes its number with one, so 25 gives
    // "1HI 25 ". personrefline ends at the second "@" unless it is handed a qualifier, and a blank
    // handed over is written too: "1MO @4@ " against "1FY @3@". 32767 is the largest id an int16_t
    // holds.
    struct Case {
        std::string built;
        const char* line;
    } cases[] = {
        {headerstart(), "0HH"},
        {endline(), "0ND "},
        {FORM(personstart, 0, 7), "0@7@II"},
        {FORM(familystart, 0, 1), "0@M1@FI"},
        {FORM(personstart, 0, 32767), "0@32767@II"},
        {FORM(numberline, 1, "HI", 25), "1HI 25 "},
        {FORM(numberline, 1, "HI", 0), "1HI 0 "},
        {FORM(numberline, 1, "AF", 7), "1AF 7 "},
        {FORM(linehead, 1, "ER"), "1ER "},
        {FORM(linehead, 2, "EL") + "PRIMARY ", "2EL PRIMARY "},
        {FORM(linehead, 3, "CY") + "   ", "3CY    "},
        {FORM(personrefline, 1, "FA", 12, '*'), "1FA @12@*"},
        {FORM(personrefline, 1, "MO", 4, ' '), "1MO @4@ "},
        {FORM(personrefline, 1, "FY", 3), "1FY @3@"},
        {FORM(familyrefline, 1, "OF", 3), "1OF @M3@"},
        {FORM(familyrefline, 1, "HO", 12), "1HO @M12@"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.line);
}

TEST(TransferLines, QualifierForEveryPairOfBits) {
    // The two alphabets share "?" with different meanings: in a date it stands for the first bit
    // alone, in a link for the second alone, so the functions cannot stand in for each other.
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
    EXPECT_EQ(FORM(datewithqual, 1850, 312, false, false), "18500312 ");
    // The second number is month * 100 + day, so 312 fills four columns as "0312" and 0 as "0000".
    // The qualifier takes column 9, a blank when neither bit is set.
    EXPECT_EQ(FORM(datewithqual, 1852, 0, true, false), "18520000?");
    // A date with no known part still carries its qualifier after eight zeros.
    EXPECT_EQ(FORM(datewithqual, 0, 0, true, false), "00000000?");
    EXPECT_EQ(FORM(datewithqual, 0, 0, false, true), "00000000!");
    EXPECT_EQ(FORM(datewithqual, 1900, 101, true, true), "19000101@");
    EXPECT_EQ(FORM(timetext, 930), "0930");
    EXPECT_EQ(FORM(timetext, 5), "0005");
    EXPECT_EQ(FORM(timetext, 2359), "2359");
    // Only four columns are there: shorter numbers get leading zeros, longer ones lose their front
    // digits.
    EXPECT_EQ(FORM(timetext, 12345), "2345");
}

TEST(TransferLines, ReaderGetsBackWhatTheyCarry) {
    struct Case {
        std::string line;
        // A start line fills id and a reference line fills ref; the other stays 0. The "M" of a
        // family is dropped from the number, so "0@M250@FI" gives 250 and only the tag tells it
        // from a person.
        int level;
        long long id;
        const char* tag;
        long long ref;
        // Blank also when the line has no qualifier at all, as in "1OC @1@".
        char qual;
    } cases[] = {
        {FORM(personstart, 0, 32767), 0, 32767, "II", 0, ' '},
        {FORM(familystart, 0, 250), 0, 250, "FI", 0, ' '},
        {FORM(personrefline, 1, "FA", 12, linkqual(true, true)), 1, 0, "FA", 12, 'I'},
        {FORM(personrefline, 2, "MO", 9, linkqual(false, true)), 2, 0, "MO", 9, '?'},
        {FORM(personrefline, 1, "OC", 1), 1, 0, "OC", 1, ' '},
        {FORM(familyrefline, 1, "WO", 31000), 1, 0, "WO", 31000, ' '},
        {FORM(numberline, 1, "HI", 25), 1, 0, "HI", 0, ' '},
        {FORM(linehead, 3, "MI"), 3, 0, "MI", 0, ' '},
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
    // splitline leaves the number of such a line out of id and ref; it is read separately, from
    // column 5, counted from 1.
    EXPECT_EQ(linenumber(FORM(numberline, 1, "HI", 25), 5, 8), 25);
}
