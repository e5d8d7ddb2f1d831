// Dates between the transfer file's eight digits and GEDCOM's date values.
#include <gtest/gtest.h>

#include "gedcom/dates.h"

using namespace kx;

// Pins down how eight-digit dates become GEDCOM date values and how such values are read back. The
// round trips feed the writers' results straight to readdatevalue and readperiodvalue, so both
// directions must agree even on dates GEDCOM has no form for. Tables fix the written text and how
// closely other programs' values are read. The last test needs no table of answers, since it
// compares two readings of the same words spaced differently.
TEST(GedcomDates, EveryDateTextReadsBackAsItsDigits) {
    // Years, months and days GEDCOM can state and many it cannot: unknown
    // parts, a month above 12, days the month lacks, leap days.
    const char* const years[] = {"0000", "0001", "0085", "0850", "1600", "1850", "1900", "2000", "9999"};
    const char* const months[] = {"00", "01", "02", "04", "12", "13", "99"};
    const char* const days[] = {"00", "01", "28", "29", "30", "31", "32", "99"};
    for (const char* y : years)
        for (const char* m : months)
            for (const char* d : days) {
                // The year comes first as a std::string so that + joins text. 1900, 02 and 29 give
                // "19000229", a leap day which that year lacks.
                const std::string digits = std::string(y) + m + d;
                const std::string value = datevalueof(digits);
                SingleDate back = readdatevalue(value);
                EXPECT_EQ(back.digits, digits) << value;
                // Digits written as a phrase count as Exact too: the reader has to tell them from
                // free text such as "(about Easter 1850)", which gives None.
                EXPECT_EQ(back.how, DateRead::Exact) << value;
            }
}

TEST(GedcomDates, StatedWhereGedcomCanAPhraseElse) {
    const struct {
        const char* digits;
        const char* value;
    } cases[] = {
        {"18500312", "12 MAR 1850"}, {"18500300", "MAR 1850"},   {"18500000", "1850"},       {"08500000", "850"},
        {"20000229", "29 FEB 2000"}, {"19000229", "(19000229)"}, {"00001225", "(25 DEC)"},   {"00001200", "(DEC)"},
        {"18501399", "(18501399)"},  {"18500012", "(18500012)"}, {"00000000", "(00000000)"},
    };
    // A day of 00 is dropped, so 18500300 is "MAR 1850". Without a year the words go into
    // parentheses, and digits that fit no calendar date stand there as they are: 1900 has no 29
    // February though 2000 has, and 18500012 has a day but no month.
    for (const auto& c : cases) EXPECT_EQ(datevalueof(c.digits), c.value) << c.digits;
}

TEST(GedcomDates, PeriodsAndTheirPhrases) {
    EXPECT_EQ(periodvalueof("18600000", "18661231"), "FROM 1860 TO 31 DEC 1866");
    EXPECT_EQ(periodvalueof("18600000", ""), "FROM 1860");
    EXPECT_EQ(periodvalueof("", "18600900"), "TO SEP 1860");
    // One end that GEDCOM cannot state turns the whole period into a phrase, including the end
    // that it could.
    EXPECT_EQ(periodvalueof("00001225", "18600000"), "(FROM 25 DEC TO 1860)");
    for (auto [db, de] : {std::pair<const char*, const char*>{"00001225", "18600000"},
                          {"18601399", ""},
                          {"", "00000700"},
                          {"18600101", "18610101"}}) {
        PeriodDate p = readperiodvalue(periodvalueof(db, de));
        EXPECT_EQ(p.db, db);
        EXPECT_EQ(p.de, de);
        EXPECT_EQ(p.how, DateRead::Exact);
    }
}

TEST(GedcomDates, OtherProgramsDatesAreReadNearly) {
    const struct {
        const char* value;
        const char* digits;
        DateRead how;
    } cases[] = {
        {"12 mar 1850", "18500312", DateRead::Exact},
        {"12 MARCH 1850", "18500312", DateRead::Exact},
        {"ABT 1850", "18500000", DateRead::About},
        {"EST 1850", "18500000", DateRead::Changed},
        {"BEF 3 JAN 1850", "18500103", DateRead::Changed},
        {"BET 1746 AND 1755", "17460000", DateRead::Changed},
        {"FROM 1746 TO 1755", "17460000", DateRead::Changed},
        {"INT 1850 (about then)", "18500000", DateRead::Changed},
        {"@#DJULIAN@ 24 APR 1827", "18270424", DateRead::Changed},
        {"@#DGREGORIAN@ 24 APR 1827", "18270424", DateRead::Exact},
        {"1750/51", "17500000", DateRead::Changed},
        {"25 DEC", "00001225", DateRead::Exact},
        {"(about Easter 1850)", "", DateRead::None},
        {"@#DHEBREW@ 1 TSH 5600", "", DateRead::None},
        {"500 B.C.", "", DateRead::None},
        {"32 JAN 1850", "", DateRead::None},
    };
    // A range or period read as a single date keeps its first date, so BET 1746 AND 1755 gives
    // 17460000, marked Changed. A Julian date keeps its day unconverted and is marked too, and
    // 1750/51 takes the first year.
    for (const auto& c : cases) {
        SingleDate d = readdatevalue(c.value);
        EXPECT_EQ(d.digits, c.digits) << c.value;
        EXPECT_EQ(d.how, c.how) << c.value;
    }
    // Read as a period, a range keeps both dates, yet it is Changed because BET means some time
    // between them and not the whole span.
    PeriodDate p = readperiodvalue("BET 1850 AND 1860");
    EXPECT_EQ(p.db, "18500000");
    EXPECT_EQ(p.de, "18600000");
    EXPECT_EQ(p.how, DateRead::Changed);
    EXPECT_EQ(readperiodvalue("1870").db, "18700000");
}

// The usual dates are read without taking their words apart: whatever a
// value is, it reads as it does with its blanks between words made a blank
// and a tab, which are read word by word. Days, months and years on both
// sides of what a usual date holds (runs of digits longer than any number
// holds too), alone and in periods.
TEST(GedcomDates, UsualDatesReadAsTheirWordsDo) {
    const char* const days[] = {"", "0", "1", "01", "09", "29", "31", "32", "001", "1a", "190190112201"};
    const char* const months[] = {"", "JAN", "DEC", "MAY", "jan", "Dec", "JANUARY", "JA", "XYZ", "TO"};
    const char* const years[] = {"",     "0",     "1",       "0001", "850",        "1850",
                                 "9999", "10000", "1750/51", "18a0", "19019011220"};
    std::vector<std::string> dates;
    for (const char* d : days)
        for (const char* m : months)
            for (const char* y : years) {
                std::string v;
                for (const char* part : {d, m, y})
                    if (*part) v += (v.empty() ? "" : " ") + std::string(part);
                dates.push_back(v);
            }
    auto respaced = [](const std::string& v) {
        std::string out;
        for (char c : v) out += c == ' ' ? std::string(" \t") : std::string(1, c);
        return out;
    };
    // Counts the values that gave a date. Two readings that both come back empty agree as well, so
    // the comparisons alone would pass if nothing were read.
    size_t read = 0;
    for (const std::string& v : dates) {
        for (const std::string& value : {v, "ABT " + v, "(" + v + ")"}) {
            const SingleDate usual = readdatevalue(value), wordwise = readdatevalue(respaced(value));
            EXPECT_EQ(usual.digits, wordwise.digits) << value;
            EXPECT_EQ(usual.how, wordwise.how) << value;
            read += !usual.digits.empty();
        }
    }
    std::vector<std::string> periods = {"FROM",
                                        "TO",
                                        "FROM  TO 1850",
                                        "FROM 1850 TO",
                                        "FROM 1850 TO  1860",
                                        "TO 1860 FROM 1850",
                                        "FROM 1850 TO 1860 TO 1870"};
    // Of the 1210 dates 173 are taken. The step of 7 shares no factor with the 11 years, so the
    // samples go through each year text. The second date comes from the other end of the list:
    // index 0 pairs with 1209.
    for (size_t i = 0; i < dates.size(); i += 7) {
        periods.push_back("FROM " + dates[i]);
        periods.push_back("TO " + dates[i]);
        periods.push_back("FROM " + dates[i] + " TO " + dates[dates.size() - 1 - i]);
        periods.push_back(dates[i]);
    }
    for (const std::string& value : periods) {
        const PeriodDate usual = readperiodvalue(value), wordwise = readperiodvalue(respaced(value));
        EXPECT_EQ(usual.db, wordwise.db) << value;
        EXPECT_EQ(usual.de, wordwise.de) << value;
        EXPECT_EQ(usual.how, wordwise.how) << value;
        read += !usual.db.empty() && !usual.de.empty();
    }
    EXPECT_GT(read, 300u);
}
