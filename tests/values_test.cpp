// Conversions between stored values and their transfer texts: dates,
// phones, names, key capitals and the mixed-case conversion.
#include <gtest/gtest.h>

#include "transfer/values.h"

using namespace kx;

namespace {

Person named(const std::string& surname, const std::string& given) {
    Person p = newperson();
    p.surname = fit(surname, 20);
    p.given = fit(given, 30);
    return p;
}

}  // namespace

TEST(KeyCap, LettersBecomeCapitalsEscStays) {
    EXPECT_EQ(keycap('y'), 'Y');
    EXPECT_EQ(keycap('n'), 'N');
    EXPECT_EQ(keycap('Y'), 'Y');
    EXPECT_EQ(keycap(27), 27);
}

TEST(DateText, EveryKnownPartInItsPlace) {
    struct Case {
        int year, mmdd;
        const char* text;
    } cases[] = {
        {1850, 312, "18500312"},
        {1850, 0, "18500000"},
        {0, 1225, "00001225"},
        {1900, 1200, "19001200"},
        {85, 7, "00850007"},
        {0, 0, "00000000"},
        {-5, 312, "00000312"},
        {1850, -312, "18500000"},
        // A year of more than four digits keeps its last four.
        {12345, 101, "23450101"},
    };
    for (const auto& c : cases) EXPECT_EQ(datetext(c.year, c.mmdd), c.text) << c.year << " " << c.mmdd;
}

TEST(DateValue, ReadsColumnsLeniently) {
    struct Case {
        const char* text;
        int year, mmdd;
    } cases[] = {
        {"18500312", 1850, 312},
        {"00001225", 0, 1225},
        {"00000000", 0, 0},
        {"        ", 0, 0},
        {"", 0, 0},
        {"1850", 1850, 0},
        {"185003", 1850, 300},
        {"1850  12", 1850, 12},
        // A character just past "9" is no digit either.
        {"18500:12", 1850, 12},
        // Nothing the eight columns can hold overflows the pair.
        {"99999999", 9999, 9999},
        // Parts with a fraction: month * 100 + day, then rounded.
        {"185012.5", 1850, 1201},
        {"18501.5 ", 1850, 105},
    };
    for (const auto& c : cases) {
        DatePair d = datevalue(c.text);
        EXPECT_EQ(d.year, c.year) << '"' << c.text << '"';
        EXPECT_EQ(d.mmdd, c.mmdd) << '"' << c.text << '"';
    }
}

TEST(PhoneText, ShortLayoutDigitsWithLeadingZeros) {
    Address a = newaddress(false);
    EXPECT_EQ(phonetext(a), "000-000-0000  ");
    a.phonearea = 5, a.phoneexch = 12, a.phonenum = 7;
    EXPECT_EQ(phonetext(a), "005-012-0007  ");
    a.phonearea = 0, a.phoneexch = 555, a.phonenum = 1234;
    EXPECT_EQ(phonetext(a), "000-555-1234  ");
}

TEST(PhoneValue, FillsTheFieldsOfEitherLayout) {
    Address s = newaddress(false);
    phonevalue(s, "212-555-1234  ");
    EXPECT_EQ(s.phonearea, 212);
    EXPECT_EQ(s.phoneexch, 555);
    EXPECT_EQ(s.phonenum, 1234);
    EXPECT_EQ(phonetext(s), "212-555-1234  ");
    phonevalue(s, "");  // a short value reads as zeros
    EXPECT_EQ(phonetext(s), "000-000-0000  ");

    Address l = newaddress(true);
    phonevalue(l, "(212) 555-1234");
    EXPECT_EQ(l.phone, "(212) 555-1234");
    EXPECT_EQ(phonetext(l), "(212) 555-1234");
    phonevalue(l, "555");
    EXPECT_EQ(l.phone, "555           ");
}

TEST(NameText, CommaAfterTheSurnameGivenNamesAfterIt) {
    struct Case {
        const char* surname;
        const char* given;
        const char* text;
    } cases[] = {
        {"SMITH", "JOHN PAUL", "SMITH, JOHN PAUL"},
        {"DE LA CRUZ", "ANA", "DE LA CRUZ, ANA"},
        {"", "JOHN", ", JOHN"},
        {"X", "ANN", "X, ANN"},
        {"SMITH J", "JOHN", "SMITH J, JOHN"},
        // The surname ends at its first pair of blanks.
        {"DE  LA CRUZ", "ANA", "DE, ANA"},
        // A full surname puts the comma in column 21 and keeps 18 characters
        // of the given names.
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST, ABCDEFGHIJKLMNOPQR"},
        // A surname that begins with a blank ends there: the comma takes
        // column 1 and the given names go on from column 3.
        {" X", "ANN", ",XANN"},
    };
    for (const auto& c : cases) {
        std::string t = nametext(named(c.surname, c.given));
        EXPECT_EQ(t, fit(c.text, 40)) << c.surname << "/" << c.given;
        EXPECT_EQ(t.size(), 40u);
    }
}

TEST(NameValue, SlashCommaAndPlainForms) {
    struct Case {
        const char* line;
        const char* surname;  // expected, starting from OLD / KEPT
        const char* given;
    } cases[] = {
        {"1NM SMITH, JOHN", "SMITH", "JOHN"},
        {"1NM JOHN /SMITH/", "SMITH", "JOHN "},
        {"1NM JOHN PAUL /SMITH", "SMITH", "JOHN PAUL "},
        // No second "/": twenty characters after the first.
        {"1NM A /ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST", "A "},
        // A slash in column 5 sets no given names.
        {"1NM /SMITH/", "SMITH", "KEPT"},
        // A comma in column 5 sets no surname; given names from column 7.
        {"1NM , JOHN", "OLD", "JOHN"},
        {"1NM JOHN PAUL", "OLD", "JOHN PAUL"},
        {"1NM SMITH,", "SMITH", ""},
        {"1NM", "OLD", ""},
        // Text values are copied as they are: a surname cut at its width.
        {"1NM ABCDEFGHIJKLMNOPQRSTUVWXYZ, ANN", "ABCDEFGHIJKLMNOPQRST", "ANN"},
    };
    for (const auto& c : cases) {
        Person p = named("OLD", "KEPT");
        namevalue(p, c.line);
        EXPECT_EQ(p.surname, fit(c.surname, 20)) << c.line;
        EXPECT_EQ(p.given, fit(c.given, 30)) << c.line;
    }
}

TEST(NameValue, ReadsBackTheNameText) {
    Person p = named("DE LA CRUZ", "ANA MARIA");
    Person q = newperson();
    namevalue(q, "1NM " + nametext(p));
    EXPECT_EQ(q.surname, p.surname);
    EXPECT_EQ(q.given, p.given);
}

TEST(TitleCase, FirstCapitalOfEveryRunStays) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"JOHN PAUL", "John Paul"},
        {"O'BRIEN", "O'Brien"},
        {"SMITH-JONES", "Smith-Jones"},
        {"MCDONALD", "Mcdonald"},
        {"JOHN McDONALD", "John McDONALD"},  // a lower-case letter ends it
        {"MARY ANN SMITH", "Mary Ann Smith"},
        {"3RD", "3Rd"},
        {"SMITH, JOHN", "Smith, John"},
        {"A[B]C", "A[B]C"},  // "[" and "]" end a run
        {"\x90"
         "COLE",
         "\x90"
         "Cole"},  // only 65-90 ever change
        // Nothing at or after the first run of five blanks changes.
        {"JOHN     SMITH", "John     SMITH"},
        {"     JOHN", "     JOHN"},
        {"", ""},
    };
    CaseState cs;
    for (const auto& c : cases) {
        EXPECT_EQ(titlecase(cs, c.in), c.out) << c.in;
        EXPECT_FALSE(cs.casefirst);
    }
}

TEST(TitleCase, WorksInA133CharacterText) {
    CaseState cs;
    // 128 characters leave five blanks at the end of the work text, 129 do not.
    EXPECT_EQ(titlecase(cs, std::string(128, 'A')), "A" + std::string(127, 'a'));
    EXPECT_EQ(titlecase(cs, std::string(129, 'A')), std::string(129, 'A'));
    // A longer text comes back whole: the part beyond the work text is kept.
    std::string longtext = "JOHN     " + std::string(191, 'X');
    EXPECT_EQ(titlecase(cs, longtext), "John     " + std::string(191, 'X'));
    std::string noblanks(200, 'X');
    EXPECT_EQ(titlecase(cs, noblanks), noblanks);
}

TEST(SentenceCase, CapitalsStayOnlyAtASentenceStart) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"HE WENT HOME. HE STAYED.", "He went home. He stayed."},
        {"\"HE SAID\" SO", "\"he said\" so"},
        {"3RD STREET", "3rd street"},
        {"  BORN AT HOME. ", "  Born at home. "},
        {"IT WAS McGILL", "It was mcGILL"},  // the lower-case c ends it
    };
    for (const auto& c : cases) {
        CaseState cs;
        EXPECT_EQ(sentencecase(cs, c.in), c.out) << c.in;
    }
}

TEST(SentenceCase, ContinuesAcrossCallsUntilReset) {
    CaseState cs;
    EXPECT_EQ(sentencecase(cs, "HE WENT "), "He went ");
    EXPECT_EQ(sentencecase(cs, "HOME. SHE "), "home. She ");
    EXPECT_EQ(sentencecase(cs, "STAYED"), "stayed");
    // A line ending with a full stop lets the next line begin a sentence.
    EXPECT_EQ(sentencecase(cs, "OUT."), "out.");
    EXPECT_EQ(sentencecase(cs, "  THEN"), "  Then");
    // The comment writer starts each comment afresh.
    EXPECT_EQ(sentencecase(cs, "AGAIN"), "again");
    resetcase(cs);
    EXPECT_EQ(sentencecase(cs, "AGAIN"), "Again");
}

TEST(SentenceCase, TitleCaseStartsTheStateAfresh) {
    CaseState cs;
    sentencecase(cs, "SOME TEXT");
    EXPECT_EQ(titlecase(cs, "JOHN PAUL"), "John Paul");
    EXPECT_FALSE(cs.casefirst);
    // A sentence conversion never keeps a capital that title case would.
    EXPECT_EQ(sentencecase(cs, "JOHN PAUL"), "john paul");
}
