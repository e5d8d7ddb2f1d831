// GEDCOM as other programs write it, read into a transfer file: the links
// from the families, values cut and turned into code page 437, what has no
// field kept in comments, every such loss reported with its line; and the
// files that are not GEDCOM refused with the line at fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "gedcom/bytescan.h"
#include "gedcom/gedlines.h"
#include "gedcom/kelged.h"
#include "gedcom/kinship.h"
#include "testkit.h"

using namespace kx;

namespace {

struct Read {
    bool ok = false;
    std::vector<std::string> lines;
    Losses losses;
    InputError err;
};

Read fromged(const std::string& ged, GedReadOptions o = {}) {
    Read r;
    OutputSink out;
    GedReadSummary s;
    r.ok = fromgedcom(ged, o, out, r.losses, s, r.err);
    r.lines = kxt::crlflines(std::string(out.text()));
    return r;
}

std::string gedcom(std::initializer_list<const char*> lines, const char* end = "\r\n") {
    std::string s;
    for (const char* l : lines) s += std::string(l) + end;
    return s;
}

// The lines of one record, from its start line to the next record.
std::vector<std::string> record(const std::vector<std::string>& lines, const std::string& start) {
    auto at = std::find(lines.begin(), lines.end(), start);
    std::vector<std::string> out;
    if (at == lines.end()) return out;
    for (++at; at != lines.end() && (*at)[0] != '0'; ++at) out.push_back(*at);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t lost(const Losses& l, LossWay way, const std::string& what) {
    return static_cast<size_t>(
        std::count_if(l.items.begin(), l.items.end(), [&](const Loss& x) { return x.way == way && x.what == what; }));
}

std::string field(const char* tag, const std::string& value, size_t width) {
    return std::string("1") + tag + " " + value + std::string(width - value.size(), ' ');
}

// A family of three generations as another program writes it: children
// listed in the family, the husband married twice, a mother alone with her
// child, sources, a burial, notes by pointer and continued.
const std::string FAMILYTREE = gedcom({
    "0 HEAD",
    "1 SOUR OtherProgram",
    "1 CHAR UTF-8",
    "1 NOTE Descendants of Adam Zieliński",
    "0 @S1@ SOUR",
    "1 TITL Parish register of St. Ann",
    "0 @N1@ NOTE Adam kept the mill",
    "1 CONC  for forty years.",
    "1 CONT He died in the flood.",
    "0 @I1@ INDI",
    "1 NAME Adam /Zieliński/",
    "1 SEX M",
    "1 BIRT",
    "2 DATE ABT 1820",
    "2 PLAC Kraków, Małopolska, Poland",
    "1 DEAT",
    "2 DATE 3 MAR 1890",
    "1 BURI",
    "2 DATE 6 MAR 1890",
    "2 PLAC Kraków",
    "1 SOUR @S1@",
    "2 PAGE p. 12",
    "1 NOTE @N1@",
    "1 FAMS @F1@",
    "1 FAMS @F2@",
    "1 CHAN",
    "2 DATE 1 JAN 2000",
    "0 @I2@ INDI",
    "1 NAME Eva /Nowak/",
    "1 SEX F",
    "1 FAMS @F1@",
    "0 @I3@ INDI",
    "1 NAME Jan /Zieliński/ Jr.",
    "1 SEX M",
    "1 BIRT",
    "2 DATE BEF 1850",
    "1 FAMC @F1@",
    "2 PEDI birth",
    "0 @I4@ INDI",
    "1 NAME Maria /Zielińska/",
    "1 SEX F",
    "1 FAMC @F1@",
    "0 @I5@ INDI",
    "1 NAME Olga /Ковалёва/",
    "1 SEX F",
    "1 FAMS @F2@",
    "0 @I6@ INDI",
    "1 NAME Piotr /Zieliński/",
    "1 FAMC @F2@",
    "0 @I7@ INDI",
    "1 NAME Zofia /Wolna/",
    "1 FAMS @F3@",
    "0 @I8@ INDI",
    "1 NAME Tomasz /Wolny/",
    "1 FAMC @F3@",
    "0 @F1@ FAM",
    "1 HUSB @I1@",
    "1 WIFE @I2@",
    "1 MARR",
    "2 DATE 1845",
    "2 PLAC Kraków",
    "1 CHIL @I4@",
    "1 CHIL @I3@",
    "0 @F2@ FAM",
    "1 HUSB @I1@",
    "1 WIFE @I5@",
    "1 CHIL @I6@",
    "1 DIV",
    "2 DATE 1870",
    "0 @F3@ FAM",
    "1 WIFE @I7@",
    "1 CHIL @I8@",
    "1 NOTE The father is not known.",
    "0 TRLR",
});

}  // namespace

// A child listed in two families of its father is one child in his
// chain, however many children he has (a long list is checked with a
// table).
TEST(GedcomReading, AChildInTwoFamiliesOfItsFatherComesOnceInHisChain) {
    for (int n : {3, 16, 17, 30}) {
        SCOPED_TRACE(n);
        std::string ged = "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 SEX M\r\n1 FAMS @F1@\r\n1 FAMS @F2@\r\n"
                          "0 @I2@ INDI\r\n1 SEX F\r\n1 FAMS @F1@\r\n";
        for (int c = 3; c < n + 3; ++c) ged += "0 @I" + std::to_string(c) + "@ INDI\r\n1 FAMC @F1@\r\n";
        ged += "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n";
        for (int c = 3; c < n + 3; ++c) ged += "1 CHIL @I" + std::to_string(c) + "@\r\n";
        ged += "0 @F2@ FAM\r\n1 HUSB @I1@\r\n1 CHIL @I4@\r\n0 TRLR\r\n";
        Read r = fromged(ged);
        ASSERT_TRUE(r.ok) << r.err.message;
        EXPECT_TRUE(has(record(r.lines, "0@1@II"), "1OC @3@"));
        for (int c = 3; c < n + 3; ++c) {
            const std::vector<std::string> child = record(r.lines, "0@" + std::to_string(c) + "@II");
            const bool last = c + 1 == n + 3;
            const std::string next = "1FY @" + std::to_string(c + 1) + "@";
            EXPECT_EQ(
                std::count_if(child.begin(), child.end(), [](const std::string& l) { return l.rfind("1FY", 0) == 0; }),
                last ? 0 : 1)
                << c;
            if (!last) {
                EXPECT_TRUE(has(child, next)) << c;
            }
        }
    }
}

TEST(GedcomReading, FamiliesGiveTheLinksOfTheTransferFile) {
    Read r = fromged(FAMILYTREE);
    ASSERT_TRUE(r.ok) << r.err.line << ": " << r.err.message;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "0ND ");
    EXPECT_TRUE(has(r.lines, "1HI 8 "));
    EXPECT_TRUE(has(r.lines, "1HC Descendants of Adam Zielinsk"));

    const std::vector<std::string> adam = record(r.lines, "0@1@II");
    EXPECT_TRUE(has(adam, field("NM", "Zielinski, Adam", 40)));
    EXPECT_TRUE(has(adam, "1BD 18200000?"));
    EXPECT_TRUE(has(adam, field("BP", "Krak\xA2w, Malopolska, Po", 22)));
    EXPECT_TRUE(has(adam, "1DD 18900303 "));
    // Children of both marriages, each marriage's in its CHIL order, the
    // families in the order of FAMS.
    EXPECT_TRUE(has(adam, "1OC @4@"));
    EXPECT_TRUE(has(adam, "1OF @M1@"));
    EXPECT_TRUE(has(record(r.lines, "0@4@II"), "1FY @3@"));
    EXPECT_TRUE(has(record(r.lines, "0@4@II"), "1MY @3@"));
    EXPECT_TRUE(has(record(r.lines, "0@3@II"), "1FY @6@"));
    EXPECT_FALSE(has(record(r.lines, "0@3@II"), "1MY @6@"));
    EXPECT_TRUE(has(record(r.lines, "0@3@II"), "1BD 18500000?"));
    EXPECT_TRUE(has(record(r.lines, "0@3@II"), field("NM", "Zielinski, Jan Jr.", 40)));
    EXPECT_TRUE(has(record(r.lines, "0@6@II"), "1FA @1@ "));
    EXPECT_TRUE(has(record(r.lines, "0@6@II"), "1MO @5@ "));
    EXPECT_TRUE(has(record(r.lines, "0@5@II"), field("NM", "Kovalyova, Olga", 40)));

    const std::vector<std::string> first = record(r.lines, "0@M1@FI");
    EXPECT_TRUE(has(first, "1HU @1@"));
    EXPECT_TRUE(has(first, "1WF @2@"));
    EXPECT_TRUE(has(first, "1HO @M2@"));
    EXPECT_TRUE(has(first, "1MD 18450000"));
    const std::vector<std::string> second = record(r.lines, "0@M2@FI");
    EXPECT_TRUE(has(second, field("ES", "Divorced", 12)));
    EXPECT_TRUE(has(second, "1DE 18700000"));
    // A mother alone with her child is no couple: no third family record,
    // but the child's mother and the family's note are kept.
    EXPECT_TRUE(record(r.lines, "0@M3@FI").empty());
    EXPECT_TRUE(has(record(r.lines, "0@8@II"), "1MO @7@ "));
    EXPECT_FALSE(has(record(r.lines, "0@7@II"), "1OF @M3@"));
    EXPECT_EQ(lost(r.losses, LossWay::Kept, "note of a family that is not a couple"), 1u);
}

TEST(GedcomReading, WhatHasNoFieldIsKeptInTheComment) {
    Read r = fromged(FAMILYTREE);
    ASSERT_TRUE(r.ok);
    std::string comment;
    for (const std::string& l : record(r.lines, "0@1@II"))
        if (l.compare(0, 4, "1CM ") == 0 || l.compare(0, 4, "1CT ") == 0) comment += l.substr(4) + "|";
    EXPECT_NE(comment.find("Adam kept the mill for forty years.|He died in the flood.|"), std::string::npos) << comment;
    EXPECT_NE(comment.find("BURI 6 MAR 1890, Krak\xA2w."), std::string::npos) << comment;
    EXPECT_NE(comment.find("Source: Parish register of St. Ann, p. 12."), std::string::npos) << comment;
    EXPECT_EQ(lost(r.losses, LossWay::Kept, "BURI"), 1u);
    EXPECT_EQ(lost(r.losses, LossWay::Kept, "source"), 1u);
    EXPECT_EQ(lost(r.losses, LossWay::LeftOut, "CHAN"), 1u);
    EXPECT_EQ(lost(r.losses, LossWay::Changed, "date"), 1u);  // BEF 1850
    EXPECT_GE(lost(r.losses, LossWay::Changed, "surname"), 4u);
    EXPECT_EQ(lost(r.losses, LossWay::Cut, "place"), 1u);
    for (const Loss& l : r.losses.items) EXPECT_GT(l.line, 0) << l.what;

    // Without extras they are only counted.
    Read bare = fromged(FAMILYTREE, GedReadOptions{false, Layout::Unknown});
    ASSERT_TRUE(bare.ok);
    comment.clear();
    for (const std::string& l : record(bare.lines, "0@1@II"))
        if (l.compare(0, 4, "1CM ") == 0 || l.compare(0, 4, "1CT ") == 0) comment += l.substr(4) + "|";
    EXPECT_EQ(comment.find("BURI"), std::string::npos) << comment;
    EXPECT_EQ(lost(bare.losses, LossWay::LeftOut, "BURI"), 1u);
    EXPECT_EQ(lost(bare.losses, LossWay::Kept, "BURI"), 0u);
}

TEST(GedcomReading, EveryCharacterSetAndLineEndReadsTheSame) {
    const std::string utf8 = gedcom({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME José /Müller/", "0 TRLR"});
    const std::vector<std::string> expected = fromged(utf8).lines;
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(has(expected, field("NM", "M\x81ller, Jos\x82", 40)));
    // UTF-16 little-endian with its mark, from text of Latin-1 letters.
    auto utf16 = [](const std::string& latin1) {
        std::string s("\xFF\xFE", 2);
        for (char c : latin1) s += std::string(1, c) + std::string(1, '\0');
        return s;
    };
    const std::string u16 = utf16(
        "0 HEAD\r\n1 CHAR UNICODE\r\n0 @I1@ INDI\r\n1 NAME Jos\xE9 /M\xFCller/\r\n0 TRLR\r\n");
    const std::string inputs[] = {
        "\xEF\xBB\xBF" + utf8,
        gedcom({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME José /Müller/", "0 TRLR"}, "\n"),
        gedcom({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME José /Müller/", "0 TRLR"}, "\r"),
        gedcom({"0 HEAD", "  1 CHAR UTF-8", "\t0 @I1@ INDI", "    1 NAME José /Müller/", "", "0 TRLR"}),
        gedcom({"0 HEAD", "1 CHAR ANSI", "0 @I1@ INDI", "1 NAME Jos\xE9 /M\xFCller/", "0 TRLR"}),
        gedcom({"0 HEAD", "1 CHAR ANSEL", "0 @I1@ INDI",
                "1 NAME Jos\xE2"
                "e /M\xE8"
                "uller/",
                "0 TRLR"}),
        gedcom({"0 HEAD", "1 CHAR IBMPC", "0 @I1@ INDI", "1 NAME Jos\x82 /M\x81ller/", "0 TRLR"}),
        gedcom({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME José /Mü", "2 CONC ller/", "0 TRLR"}),
        u16,
    };
    for (const std::string& in : inputs) {
        Read r = fromged(in);
        ASSERT_TRUE(r.ok) << r.err.line << ": " << r.err.message;
        EXPECT_EQ(r.lines, expected);
        EXPECT_TRUE(r.losses.items.empty()) << reporttext(r.losses, "the file");
    }
    // Lines of any length: a note of 2000 characters is cut into comment
    // lines at blanks.
    std::string words;
    while (words.size() < 2000) words += "word ";
    Read longnote = fromged(gedcom({"0 HEAD", "0 @I1@ INDI", ("1 NOTE " + words).c_str(), "0 TRLR"}));
    ASSERT_TRUE(longnote.ok);
    size_t commentlines = 0;
    for (const std::string& l : longnote.lines)
        if (l.compare(1, 3, "CM ") == 0 || l.compare(1, 3, "CT ") == 0) {
            ++commentlines;
            EXPECT_LE(l.size(), 80u);
        }
    EXPECT_GE(commentlines, 2000u / 76);
}

// A line's number is counted from its record's when a loss needs it: CR LF,
// LF and CR alone each end one line, blank lines count, and the pieces the
// file is read in on several threads number on from each other.
TEST(GedcomReading, LossesNameTheirLineWhateverEndsTheLinesBeforeThem) {
    const std::string ged = std::string("0 HEAD\r\n1 CHAR UTF-8\n") +           // 1-2
                            "0 @I1@ INDI\r1 NAME A /B/\r\n\n1 SEX X\r" +        // 3-6
                            "0 @I2@ INDI\n  \r\n1 NAME C /D/\n\r1 SEX Q\r\n" +  // 7-11
                            "0 @I3@ INDI\n1 NAME E /F/\r\r\r\n1 SEX Z\n" +      // 12-16
                            "0 TRLR\n";
    Workers alone(1), two(2);
    two.piecebytes = 16;
    two.piecerecords = 1;
    for (Workers* w : {&alone, &two}) {
        Read r;
        OutputSink out;
        GedReadSummary s;
        r.ok = fromgedcom(ged, {}, out, r.losses, s, r.err, *w);
        ASSERT_TRUE(r.ok) << r.err.line << ": " << r.err.message;
        std::vector<int> lines;
        for (const Loss& l : r.losses.items)
            if (l.what == "sex") lines.push_back(l.line);
        EXPECT_EQ(lines, (std::vector<int>{6, 11, 16})) << w->threads() << " threads";
    }
}

// Each line of a tree as "TAG:line", in the file's order.
std::vector<std::string> treelines(const GedTree& t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t.count; ++i)
        out.push_back(std::string(t.node(static_cast<int>(i)).tag()) + ":" +
                      std::to_string(int(t.node(static_cast<int>(i)).line)));
    return out;
}

// The scan keeps of a person only what its kinship is read from, linked as
// a tree of its own; its other lines are scanned again when it is read,
// with their places in the tree and their line numbers as the first scan
// found them, whatever ends its lines and wherever the pieces are cut.
TEST(GedcomReading, APersonKeepsItsKinshipLinesAndIsScannedWholeAgain) {
    const std::string ged = std::string("0 HEAD\n") +                                              // 1
                            "0 @I1@ INDI\n1 NAME A /B/\n2 GIVN A\n1 FAMC @F1@\n2 PEDI birth\n" +   // 2-6
                            "1 BIRT\n2 DATE 1900\n1 ASSO @I2@\n2 RELA Godfather\n1 FAMS @F2@\n" +  // 7-11
                            "0 @I2@ INDI\r\n  \r\n 1 NAME C\r1 FAMS @F1@\n" +                      // 12-15
                            "0 @F1@ FAM\n1 CHIL @I1@\n0 TRLR\n";                                   // 16-18
    Workers alone(1), two(2);
    two.piecebytes = 16;
    for (Workers* w : {&alone, &two}) {
        SCOPED_TRACE(std::to_string(w->threads()) + " threads");
        GedFile f;
        InputError err;
        ASSERT_TRUE(scangedcom(ged, f, err, *w)) << err.message;
        ASSERT_EQ(f.records.size(), 5u);
        const GedTree& kin = keptlines(f, 1);
        EXPECT_EQ(treelines(kin),
                  (std::vector<std::string>{"INDI:2", "FAMC:5", "PEDI:6", "ASSO:9", "RELA:10", "FAMS:11"}));
        std::vector<std::string> below;
        for (int c : children(kin, 0)) below.push_back(std::string(kin.node(c).tag()));
        EXPECT_EQ(below, (std::vector<std::string>{"FAMC", "ASSO", "FAMS"}));
        EXPECT_EQ(kin.node(child(kin, child(kin, 0, "ASSO"), "RELA")).value(), "Godfather");

        RecordLines lines;
        EXPECT_EQ(treelines(lines.of(f, 1)),
                  (std::vector<std::string>{"INDI:2", "NAME:3", "GIVN:4", "FAMC:5", "PEDI:6", "BIRT:7", "DATE:8",
                                            "ASSO:9", "RELA:10", "FAMS:11"}));
        const GedTree& whole = lines.of(f, 1);
        EXPECT_EQ(whole.node(child(whole, child(whole, 0, "BIRT"), "DATE")).value(), "1900");
        EXPECT_EQ(treelines(lines.of(f, 2)), (std::vector<std::string>{"INDI:12", "NAME:14", "FAMS:15"}));
        EXPECT_EQ(lines.of(f, 2).node(1).value(), "C");
        // Other records are held whole.
        EXPECT_EQ(treelines(lines.of(f, 3)), (std::vector<std::string>{"FAM:16", "CHIL:17"}));
        EXPECT_EQ(&lines.of(f, 3), &keptlines(f, 3));
    }
}

// A person's lines are put together again from what the scan found of
// each; a line just past what that holds (a long value or tag, blank lines
// before it) sends the person back to its text, and either way the lines,
// their values and their numbers are the file's.
TEST(GedcomReading, APersonReadAgainHasItsLinesWhateverTheirSizes) {
    const struct {
        std::string line;  // the person's second line, after "1 NAME A /B/"
        std::string tag, value;
        int blanks;  // blank lines before it
    } cases[] = {
        {"", "NOTE", std::string(8191, 'v'), 0},
        {"", "NOTE", std::string(8192, 'v'), 0},
        {"", "NOTE", std::string(8192, 'v'), 3},
        {"", std::string(63, 'T'), "v", 0},
        {"", std::string(64, 'T'), "v", 0},
        {"", "NOTE", "v", 1},
        {"", "NOTE", "v", 60},
        {"  1   NOTE", "NOTE", "", 0},
        {"1 NOTE ", "NOTE", "", 0},
    };
    for (const auto& c : cases) {
        const std::string line = c.line.empty() ? "1 " + c.tag + " " + c.value : c.line;
        SCOPED_TRACE(line.substr(0, 40) + " after " + std::to_string(c.blanks) + " blank lines");
        const std::string ged = "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n" +
                                std::string(static_cast<size_t>(c.blanks), '\n') + line +
                                "\n2 CONT w\n1 SEX M\n0 TRLR\n";
        Workers workers(1);
        GedFile f;
        InputError err;
        ASSERT_TRUE(scangedcom(ged, f, err, workers)) << err.message;
        RecordLines lines;
        const GedTree& t = lines.of(f, 1);
        const int at = 4 + c.blanks;
        EXPECT_EQ(treelines(t),
                  (std::vector<std::string>{"INDI:2", "NAME:3", c.tag + ":" + std::to_string(at),
                                            "CONT:" + std::to_string(at + 1), "SEX:" + std::to_string(at + 2)}));
        EXPECT_EQ(t.node(1).value(), "A /B/");
        EXPECT_EQ(t.node(2).value(), c.value);
        EXPECT_EQ(t.node(child(t, 2, "CONT")).value(), "w");
        EXPECT_EQ(t.node(child(t, 0, "SEX")).value(), "M");
    }
}

// Line ends counted sixteen bytes at a time come to what one byte at a
// time gives: a CR LF split between two blocks of sixteen is one, a CR at
// the end of the span is one, and a count of thousands passes the byte
// counters' limit.
TEST(GedcomReading, LineEndsCountTheSameWhereverTheBlocksFall) {
    auto naive = [](const std::string& s, size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i) n += s[i] == '\r' ? (i + 1 == to || s[i + 1] != '\n') : s[i] == '\n';
        return n;
    };
    std::mt19937 random(15);
    const char bytes[] = {'\r', '\n', 'x', ' '};
    for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 100, 300, 10000}) {
        std::string s(size, 'x');
        for (char& c : s) c = bytes[random() % 4];
        for (size_t from : {size_t(0), size_t(1), size / 2}) {
            for (size_t to : {size, size > 0 ? size - 1 : 0}) {
                if (from > to) continue;
                EXPECT_EQ(lineends(s.data() + from, s.data() + to), naive(s, from, to))
                    << size << " " << from << " " << to;
            }
        }
    }
    const std::string split = std::string(15, 'x') + "\r\n" + std::string(15, 'x') + "\r";
    EXPECT_EQ(lineends(split.data(), split.data() + split.size()), 2u);
}

// A line is split into its tag and value the same however long its tag
// (the usual line's tag and line end are found in one look at sixteen
// bytes), whatever ends it and whether a blank or a tab follows its tag.
TEST(GedcomReading, LinesSplitTheSameWhereverTheirTagAndEndFall) {
    const char* const values[] = {"", " ", " v", "\tv w", " a\tb ", " 0123456789012345678901234567"};
    for (size_t taglen = 1; taglen <= 19; ++taglen)
        for (const char* value : values)
            for (const char* end : {"\n", "\r", "\r\n"}) {
                const std::string tag(taglen, 'T'), line = "1 " + tag + value;
                SCOPED_TRACE(line);
                const std::string ged = std::string("0 HEAD") + end + "0 @N1@ NOTE x" + end + line + end + "2 CONT y" +
                                        end + "0 TRLR" + end;
                Workers workers(1);
                GedFile f;
                InputError err;
                ASSERT_TRUE(scangedcom(ged, f, err, workers)) << err.message;
                const GedTree& note = keptlines(f, 1);
                ASSERT_EQ(note.count, 3u);
                EXPECT_EQ(note.node(1).tag(), tag);
                EXPECT_EQ(note.node(1).value(), *value ? std::string(value + 1) : std::string());
                EXPECT_EQ(int(note.node(2).line), 4);
                EXPECT_EQ(note.node(2).value(), "y");
                EXPECT_EQ(f.records.back().tag(), "TRLR");
            }
}

// A person's sex in either case, with blanks around it, and its RIN as its
// own number: what is neither is reported, not kept.
TEST(GedcomReading, SexAndRinAreReadWhateverTheirCase) {
    const struct {
        const char *sex, *sx;  // the SEX value and the SX line, "" when none
        const char *rin, *af;
        bool lost;  // a loss reported for the sex or the RIN
    } cases[] = {
        {"M", "1SX M", "12", "1AF 12 ", false},
        {"f", "1SX F", "000000007", "1AF 7 ", false},
        {" u ", "1SX U", "987654321", "1AF 987654321 ", false},
        {"X", "1SX U", "1234567890", "1AF 1 ", true},
        {"mm", "1SX U", "12a", "1AF 1 ", true},
        {"", "1SX U", "", "1AF 1 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sex) + "/" + c.rin);
        const std::string ged = "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 SEX " + std::string(c.sex) + "\n1 RIN " + c.rin +
                                "\n0 TRLR\n";
        const Read r = fromged(ged);
        ASSERT_TRUE(r.ok) << r.err.message;
        const std::vector<std::string> person = record(r.lines, "0@1@II");
        std::string shown;
        for (const std::string& l : person) shown += l + "|";
        EXPECT_TRUE(has(person, c.sx)) << shown;
        EXPECT_TRUE(has(person, c.af)) << shown;
        EXPECT_EQ(lost(r.losses, LossWay::Changed, "sex") + lost(r.losses, LossWay::LeftOut, "RIN") > 0, c.lost);
    }
}

// The Short layout holds a phone as "413-555-1000": one written so stands,
// ten or seven digits in another form are put in it and reported, and what
// has other than those digits goes to the address's comment.
TEST(GedcomReading, ShortLayoutPhonesTakeTheirOneForm) {
    const struct {
        const char *phone, *line;  // the PHON value; the PH line or the comment line
        bool changed;
    } cases[] = {
        {"413-555-1000", "2PH 413-555-1000  ", false},
        {"413-555-1000  ", "2PH 413-555-1000  ", false},
        {"413 555 1000", "2PH 413-555-1000  ", true},
        {"413-5551-000", "2PH 413-555-1000  ", true},
        {"555-1000", "2PH 000-555-1000  ", true},
        {"41a-555-1000", "2CM Phone: 41a-555-1000.", false},
        {"413-555-10000", "2CM Phone: 413-555-10000.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        const std::string ged = "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 RESI\n2 ADDR 1 Main St\n2 PHON " +
                                std::string(c.phone) + "\n0 TRLR\n";
        GedReadOptions o;
        o.layout = Layout::Short;
        const Read r = fromged(ged, o);
        ASSERT_TRUE(r.ok) << r.err.message;
        EXPECT_TRUE(has(r.lines, c.line));
        EXPECT_EQ(lost(r.losses, LossWay::Changed, "phone"), c.changed ? 1u : 0u);
    }
}

// A pointer finds the first record of its name, whether the name is a
// capital and a number (looked up by number), any other name (looked up by
// its hash) or a number too large for the table; names that differ only in
// case or leading zeros are other names.
TEST(GedcomReading, PointersFindTheFirstRecordOfTheirName) {
    const std::string names[] = {"I1",          "I01",    "I1",   "i1", "IX1", "I0", "Z9",
                                 "I4294967296", "I99999", "N1 2", "1I", "F3",  "F3"};
    std::string ged = "0 HEAD\n";
    for (const std::string& n : names) ged += "0 @" + n + "@ NOTE x\n";
    ged += "0 TRLR\n";
    Workers workers(2);
    GedFile f;
    InputError err;
    ASSERT_TRUE(scangedcom(ged, f, err, workers)) << err.message;
    const struct {
        const char* pointer;
        int record;
    } cases[] = {
        {"@I1@", 1},          {"@I01@", 2},    {"@i1@", 4},    {"@IX1@", 5}, {"@I0@", 6},  {"@Z9@", 7},
        {"@I4294967296@", 8}, {"@I99999@", 9}, {"@N1 2@", 10}, {"@1I@", 11}, {"@F3@", 12}, {"@I2@", -1},
        {"@I001@", -1},       {"@F3x@", -1},   {"@Z8@", -1},   {"@Q1@", -1}, {"I1", -1},   {"@@", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(pointed(f, c.pointer), c.record) << c.pointer;
}

// Values tested eight bytes at a time for printable ASCII come to what a
// byte at a time gives, whichever byte is out of range, at the edges of
// the range and wherever it falls among the words.
TEST(GedcomReading, PrintableTextIsToldEightBytesAtATime) {
    const unsigned char bytes[] = {0x00, 0x1F, 0x20, 'x', 0x7E, 0x7F, 0x80, 0xC3, 0xFF};
    for (size_t n = 0; n <= 25; ++n)
        for (size_t at = 0; at < std::max<size_t>(n, 1); ++at)
            for (unsigned char b : bytes) {
                std::string s(n, '~');
                if (n > 0) s[at] = static_cast<char>(b);
                const bool naive = std::all_of(s.begin(), s.end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
                });
                EXPECT_EQ(printable(s.data(), s.size()), naive) << n << " " << at << " " << int(b);
            }
}

TEST(GedcomReading, FilesThatAreNotGedcomNameTheLineAtFault) {
    const struct {
        std::string bytes;
        int line;
        const char* says;
    } cases[] = {
        {"", 0, "empty"},
        {"\x7F"
         "ELF\x02\x01\x01\0\0\0junk\n",
         1, "no level number"},
        {"Dear Anna,\nhere is the family.\n", 1, "no level number"},
        {gedcom({"0 @I1@ INDI", "0 TRLR"}), 1, "does not start with the header line 0 HEAD"},
        {gedcom({"0 HEAD", "1 CHAR UTF-8", "3 VERS 5.5", "0 TRLR"}), 3, "level 3 follows level 1"},
        {gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME A /B/", "x NAME C", "0 TRLR"}), 4, "no level number"},
        {gedcom({"0 HEAD", "0 @I1@", "0 TRLR"}), 2, "no tag"},
        {gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME A /B/"}), 3, "trailer 0 TRLR is missing"},
        {"0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A /B/", 3, "trailer 0 TRLR is missing"},
    };
    for (const auto& c : cases) {
        Read r = fromged(c.bytes);
        EXPECT_FALSE(r.ok) << c.says;
        EXPECT_EQ(r.err.line, c.line) << c.says;
        EXPECT_NE(r.err.message.find(c.says), std::string::npos) << r.err.message;
        EXPECT_TRUE(r.lines.empty());
    }
}

// A line's lengths are packed beside a flag: the longest value it holds
// comes back whole, with the line below it, and one byte more is refused.
TEST(GedcomReading, TheLongestValueALineHoldsIsKeptWholeAndOneMoreIsRefused) {
    Workers workers(2);
    for (size_t n : {GedNode::MAXVALUE, GedNode::MAXVALUE + 1}) {
        const std::string text = gedcom({"0 HEAD", "0 @N1@ NOTE x", "1 CONT y", "0 TRLR"});
        std::string big = text;
        big.insert(big.find("x\r\n"), n - 1, 'x');
        GedFile f;
        InputError err;
        const bool ok = scangedcom(big, f, err, workers);
        if (n > GedNode::MAXVALUE) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err.line, 2);
            EXPECT_NE(err.message.find("too long"), std::string::npos) << err.message;
            continue;
        }
        ASSERT_TRUE(ok) << err.message;
        const GedTree& note = keptlines(f, 1);
        EXPECT_EQ(note.node(0).tag(), "NOTE");
        EXPECT_EQ(note.node(0).value(), std::string(n, 'x'));
        const int below = child(note, 0, "CONT");
        ASSERT_GE(below, 0);
        EXPECT_EQ(note.node(below).value(), "y");
        EXPECT_EQ(note.node(below).line, 3);
    }
}

TEST(GedcomReading, MorePersonsThanTheIdsNumberAreRefused) {
    std::string many = "0 HEAD\n";
    for (int i = 1; i <= 32768; ++i) many += "0 @I" + std::to_string(i) + "@ INDI\n";
    many += "0 TRLR\n";
    Read r = fromged(many);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.message.find("32768 persons"), std::string::npos) << r.err.message;
    EXPECT_TRUE(r.lines.empty());
}

// The lines go back to the pool piece by piece as the persons are made;
// what a person's reading looks up in other records stays. Here the last
// person looks into a person of the first piece, which two threads have
// made long before: read in two pieces, the file gives what one piece on
// one thread gives, and the sanitizer build sees no read of lines given
// back.
// The persons of a large file are made a piece at a time in memory used
// again: after a rewind the same blocks serve the next piece, what is
// larger than any of them gets a block of its own, and what is made
// after the rewind is whole.
// Items grouped by their owners straight from the owners' arrays give the
// lists the pairs give: each item in its owners' lists in the items'
// order, once where both arrays name the same owner, not at all where
// neither names one.
TEST(Kinship, ItemsGroupedByTheirOwnersGiveTheListsOfThePairs) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const size_t owners = 1 + random() % 12, items = random() % 40;
        BigVector<int> first(items), second(items);
        BigVector<std::pair<int, int>> pairs;
        for (size_t i = 0; i < items; ++i) {
            first[i] = static_cast<int>(random() % (owners + 1)) - 1;
            second[i] = random() % 3 == 0 ? first[i] : static_cast<int>(random() % (owners + 1)) - 1;
            if (first[i] >= 0) pairs.emplace_back(first[i], static_cast<int>(i));
            if (second[i] >= 0 && second[i] != first[i]) pairs.emplace_back(second[i], static_cast<int>(i));
        }
        const Lists want = makelists(owners, pairs, false), got = groupby(owners, {&first, &second});
        EXPECT_EQ(got.start, want.start) << round;
        EXPECT_EQ(got.items, want.items) << round;
        const Lists one = groupby(owners, {&first});
        ASSERT_EQ(one.owners(), owners);
        for (size_t o = 0; o < owners; ++o)
            for (const int* i = one.begin(o); i != one.end(o); ++i)
                EXPECT_EQ(first[static_cast<size_t>(*i)], static_cast<int>(o));
    }
}

TEST(Arena, ARewoundArenaMakesItsItemsInTheSameBlocksAgain) {
    Arena a;
    auto fill = [&](char tag) {
        std::vector<uint64_t*> items;
        for (int i = 0; i < 20000; ++i) {  // some 160 KiB: more than one block
            uint64_t* p = a.take<uint64_t>(1);
            *p = static_cast<uint64_t>(tag) << 32 | static_cast<uint64_t>(i);
            items.push_back(p);
        }
        return items;
    };
    const std::vector<uint64_t*> first = fill('a');
    a.rewind();
    const std::vector<uint64_t*> second = fill('b');
    EXPECT_EQ(second, first);
    const size_t big = size_t(1) << 20;
    char* large = a.take<char>(big);
    std::memset(large, 'x', big);
    for (size_t i = 0; i < second.size(); ++i) ASSERT_EQ(*second[i], uint64_t('b') << 32 | i) << i;
    a.rewind();
    EXPECT_EQ(a.take<uint64_t>(1), first[0]);
}

// A person's reading looks into the lines of the records it names (a note,
// an associate, the parents of a second family), persons among them, whose
// lines it scans again itself: read in tiny pieces on two threads, the file
// gives what it gives on one.
TEST(GedcomReading, PersonsNamingOtherRecordsReadTheSameInPieces) {
    const int PERSONS = 60, FAMILIES = 20;
    auto xref = [](char kind, int n) { return "@" + std::string(1, kind) + std::to_string(n) + "@"; };
    auto file = [&](const std::string& lastperson) {
        std::string ged = "0 HEAD\n1 CHAR UTF-8\n";
        for (int i = 1; i <= PERSONS; ++i) {
            ged += "0 " + xref('I', i) + " INDI\n1 NAME Name" + std::to_string(i) + " /Family/\n";
            if (i > 2) ged += "1 FAMC " + xref('F', (i - 1) / 2) + "\n";
            if (i <= 2 * FAMILIES) ged += "1 FAMS " + xref('F', (i + 1) / 2) + "\n";
            if (i == PERSONS) ged += lastperson;
        }
        for (int j = 1; j <= FAMILIES; ++j) {
            ged += "0 " + xref('F', j) + " FAM\n1 HUSB " + xref('I', 2 * j - 1) + "\n1 WIFE " + xref('I', 2 * j) + "\n";
            for (int c : {2 * j + 1, 2 * j + 2}) ged += "1 CHIL " + xref('I', c) + "\n";
        }
        return ged + "0 @N1@ NOTE Kept the mill\n1 CONT for forty years\n0 TRLR\n";
    };
    const struct {
        std::string lines, says;
    } cases[] = {
        {"1 NOTE @I3@\n", "Name3"},  // a note pointer that names a person
        {"1 ASSO @I4@\n2 RELA Godfather\n", "Name4"},
        {"1 FAMC @F1@\n", "Name1 Family and Name2 Family"},  // a second family
        {"1 NOTE @N1@\n", "Kept the mill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string ged = file(c.lines);
        auto read = [&](Workers& workers) {
            Read r;
            OutputSink out;
            GedReadSummary s;
            r.ok = fromgedcom(ged, {}, out, r.losses, s, r.err, workers);
            r.lines = kxt::crlflines(std::string(out.text()));
            return r;
        };
        Workers alone(1);
        const Read whole = read(alone);
        ASSERT_TRUE(whole.ok) << whole.err.message;
        Workers two(2);
        two.piecebytes = 64;
        two.piecerecords = 3;
        const Read pieces = read(two);
        ASSERT_TRUE(pieces.ok) << pieces.err.message;
        EXPECT_EQ(pieces.lines, whole.lines);
        ASSERT_EQ(pieces.losses.items.size(), whole.losses.items.size());
        std::string details;
        for (size_t k = 0; k < whole.losses.items.size(); ++k) {
            EXPECT_EQ(pieces.losses.items[k].detail, whole.losses.items[k].detail);
            details += whole.losses.items[k].detail + "\n";
        }
        std::string comments;
        for (const std::string& l : whole.lines) comments += l + "\n";
        EXPECT_TRUE(comments.find(c.says) != std::string::npos || details.find(c.says) != std::string::npos)
            << comments;
    }
}
