// Splitting transfer lines into level, id, tag, reference and qualifier,
// and taking values out of them.
#include <gtest/gtest.h>

#include "forms/text.h"
#include "testkit.h"
#include "transfer/linereader.h"

using namespace kx;

namespace {

struct Split {
    const char* line;
    int level;
    long long id;
    const char* tag;
    long long ref;
    char qual;
};

void expectsplit(const Split& c) {
    TransferLine l = splitline(c.line);
    EXPECT_EQ(l.linetext, c.line);
    EXPECT_EQ(l.linelevel, c.level) << '"' << c.line << '"';
    EXPECT_EQ(l.lineid, c.id) << '"' << c.line << '"';
    EXPECT_EQ(l.linetag, c.tag) << '"' << c.line << '"';
    EXPECT_EQ(l.lineref, c.ref) << '"' << c.line << '"';
    EXPECT_EQ(l.linequal, c.qual) << '"' << c.line << '"';
}

}  // namespace

TEST(LineReader, SplitsTheLinesOfTheFormat) {
    const Split cases[] = {
        {"0@5@II", 0, 5, "II", 0, ' '},   {"0@M3@FI", 0, 3, "FI", 0, ' '},         {"1FA @12@*", 1, 0, "FA", 12, '*'},
        {"1HO @M2@", 1, 0, "HO", 2, ' '}, {"1NM Smith, John", 1, 0, "NM", 0, ' '}, {"0ND ", 0, 0, "ND", 0, ' '},
        {"0HH", 0, 0, "HH", 0, ' '},      {"9CT more", 9, 0, "CT", 0, ' '},
    };
    for (const auto& c : cases) expectsplit(c);
}

TEST(LineReader, OddRecordLines) {
    const Split cases[] = {
        // Without a second "@" there is no id and no tag.
        {"0@5II", 0, 0, "  ", 0, ' '},
        {"1@", 1, 0, "  ", 0, ' '},
        {"0@M", 0, 0, "  ", 0, ' '},
        // An empty number reads as 0.
        {"0@M@FI", 0, 0, "FI", 0, ' '},
        {"0@@II", 0, 0, "II", 0, ' '},
        // A level that is not a digit counts as 0.
        {"X@5@II", 0, 5, "II", 0, ' '},
        {"", 0, 0, "  ", 0, ' '},
        {"1F", 1, 0, "F ", 0, ' '},
        // The tag is cut short by the end of the line.
        {"0@5@I", 0, 5, "I ", 0, ' '},
        {"0@5@", 0, 5, "  ", 0, ' '},
        // Only one "M" is skipped, and numbers are read leniently.
        {"0@MM4@FI", 0, 0, "FI", 0, ' '},
        {"0@ 12@II", 0, 12, "II", 0, ' '},
        {"0@7X@II", 0, 7, "II", 0, ' '},
        // A record line too can carry a reference three columns after its tag.
        {"0@5@II @3@*", 0, 5, "II", 3, '*'},
    };
    for (const auto& c : cases) expectsplit(c);
}

TEST(LineReader, OddReferences) {
    const Split cases[] = {
        // Column 4 is never examined; the value starts in column 5.
        {"1FAX@12@*", 1, 0, "FA", 12, '*'},
        {"1FA@12@*", 1, 0, "FA", 0, ' '},
        // The "M" is skipped only directly after the opening "@".
        {"1HO @ M2@", 1, 0, "HO", 0, ' '},
        {"1HO @MM2@", 1, 0, "HO", 0, ' '},
        {"1FA @ 12@?", 1, 0, "FA", 12, '?'},
        {"1FA @12.6@", 1, 0, "FA", 13, ' '},
        {"1FA @-3@*", 1, 0, "FA", -3, '*'},
        {"1FA @@*", 1, 0, "FA", 0, '*'},
        // Without a closing "@" the number is the six columns after the
        // opening one, and the column after them stands for the "@".
        {"1FA @12", 1, 0, "FA", 12, ' '},
        {"1FA @1234567?", 1, 0, "FA", 123456, '?'},
        {"1OF @M12345678", 1, 0, "OF", 123456, '8'},
        // A text value that begins with "@" reads as a reference.
        {"1NM @SMITH", 1, 0, "NM", 0, ' '},
    };
    for (const auto& c : cases) expectsplit(c);
}

TEST(LineReader, NumbersBeyond16BitsAreNotWrapped) {
    TransferLine rec = splitline("0@70000@II");
    EXPECT_EQ(rec.lineid, 70000);
    EXPECT_FALSE(fitsint16(rec.lineid));
    TransferLine ref = splitline("1FA @99999@*");
    EXPECT_EQ(ref.lineref, 99999);
    EXPECT_FALSE(fitsint16(ref.lineref));
    EXPECT_EQ(splitline("1OF @M-40000@").lineref, -40000);
    EXPECT_TRUE(fitsint16(splitline("0@32767@II").lineid));
    EXPECT_FALSE(fitsint16(splitline("0@32768@II").lineid));
    // Digits without end are held, never wrapped to a small id.
    EXPECT_GT(splitline("0@99999999999999999999@II").lineid, 32767);
}

TEST(LineReader, ValueCutToAWidth) {
    EXPECT_EQ(linevalue("1HN JANE DOE", 30), fit("JANE DOE", 30));
    EXPECT_EQ(linevalue("1SX M", 1), "M");
    EXPECT_EQ(linevalue("1SX", 1), " ");
    EXPECT_EQ(linevalue("1SX ", 3), "   ");
    EXPECT_EQ(linevalue("1MS Married     and more", 12), "Married     ");
    EXPECT_EQ(linevalue("1CY   PARIS", 6), "  PARI");
}

TEST(LineReader, NumberInColumns) {
    EXPECT_EQ(linenumber("1HI 12 ", 5, 8), 12);
    EXPECT_EQ(linenumber("1HI 123456", 5, 8), 1234);
    EXPECT_EQ(linenumber("1HI 70000", 5, 9), 70000);
    EXPECT_EQ(linenumber("1TB 0930", 5, 8), 930);
    EXPECT_EQ(linenumber("1TB", 5, 8), 0);
    EXPECT_EQ(linenumber("1TB   12", 5, 8), 12);
    EXPECT_EQ(linenumber("1TB 1 2", 5, 8), 1);
    EXPECT_EQ(linenumber("1TB 2.5", 5, 8), 3);
}

TEST(LineReader, ReadsAFileLineByLine) {
    kxt::ScratchDir dir;
    // CR LF line ends, and a last line without one.
    kxt::writefile("T.TXT", "0HH\r\n1HI 2 \r\n0@1@II\r\n0ND \r\n1FA @2@?");
    Fs fs;
    TextReader r;
    textopen(fs, r, "T.TXT");
    TransferLine l;
    const char* tags[] = {"HH", "HI", "II", "ND", "FA"};
    for (const char* tag : tags) {
        ASSERT_TRUE(readtransferline(r, l));
        EXPECT_EQ(l.linetag, tag);
    }
    EXPECT_EQ(l.linelevel, 1);
    EXPECT_EQ(l.lineref, 2);
    EXPECT_EQ(l.linequal, '?');
    // At the end: a level-0 line without tag, id or reference.
    EXPECT_FALSE(readtransferline(r, l));
    EXPECT_EQ(l.linelevel, 0);
    EXPECT_EQ(l.linetag, "  ");
    EXPECT_EQ(l.lineref, 0);
    EXPECT_EQ(l.linequal, ' ');
    EXPECT_EQ(l.linetext, "1FA @2@?");  // the text is left as it was
    EXPECT_FALSE(readtransferline(r, l));
    textclose(r);
}
