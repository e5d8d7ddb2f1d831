// F6: the transfer file listed on the screen or the printer destination,
// with the heading, the level indent, paging, the pause and the handling
// of failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "forms/text.h"
#include "shell/functions.h"
#include "testkit.h"

using namespace kx;

namespace {

const char* const XFERFILE = "KELXFER.TXT";  // filenames 10 of the default settings
const char* const PRINTFILE = "LIST1";       // a printer destination that is a disk file
const std::string STARTA = "\033E";
const std::string STARTB = "#B";
const std::string LINEEND = "\r\n";
const std::string PAGEEND = "\f";

std::string messageline(int col, const std::string& text) {
    return fit(std::string(static_cast<size_t>(col - 1), ' ') + text, 78);
}
std::string row25(const State& st) { return kxt::rowtext(st, 25).substr(0, 78); }

void writexfer(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    kxt::writefile(XFERFILE, text);
}

// n lines "0L001", "0L002" ...
std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        std::string d = std::to_string(i);
        lines.push_back("0L" + std::string(3 - d.size(), '0') + d);
    }
    return lines;
}

struct Printer {
    int fwidth = 80, flength = 66, fmargin = 0, foffset = 0;
};

// The menu screen with a disk file as the printer destination and
// recognisable control strings.
std::unique_ptr<State> printerstate(Printer p = {}) {
    auto st = kxt::startedstate();
    st->set.filenames[0] = PRINTFILE;
    st->set.prtparms[1] = STARTA;
    st->set.prtparms[2] = STARTB;
    st->set.prtparms[3] = LINEEND;
    st->set.prtparms[4] = PAGEEND;
    st->fwidth = static_cast<int16_t>(p.fwidth);
    st->flength = static_cast<int16_t>(p.flength);
    st->fmargin = static_cast<int16_t>(p.fmargin);
    st->foffset = static_cast<int16_t>(p.foffset);
    return st;
}

// What reached the printer after the start strings: one entry per line end,
// a page-end string as an entry of its own ("\f").
std::vector<std::string> printedlines(const std::string& out) {
    EXPECT_EQ(out.substr(0, STARTA.size() + STARTB.size() + 2), STARTA + STARTB + LINEEND);
    return kxt::crlflines(out.substr(std::min(out.size(), STARTA.size() + STARTB.size() + 2)));
}

// A printed line: the text in the print width.
std::string pl(const std::string& text, int width = 80) { return fit(text, static_cast<size_t>(width)); }

std::vector<std::string> heading(int width = 80, int margin = 0) {
    std::string m(static_cast<size_t>(margin), ' ');
    return {pl(m + "Keldora: Transfer File Listing", width), pl(m + "Date Produced: 12-22-2026", width), pl("", width)};
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fails the n-th write to the printer destination (counting from 1), once.
void failwrite(State& st, int n) {
    auto count = std::make_shared<int>(0);
    st.plat.fs.fault = [count, n](FsOp op, const std::string& path) {
        return op == FsOp::Write && path == PRINTFILE && ++*count == n;
    };
}

TEST(Listing, PrinterLinesHaveMarginIndentWidthAndLineEnd) {
    kxt::ScratchDir dir;
    writexfer({"0@1@II", "1NM SMITH, JOHN", "2DB 18500312", "XNOT A LEVEL", "", "9DEEP"});
    auto st = printerstate({132, 66, 5, 0});
    typekeys(st->plat.con, {'2', keydelay(100), 'x'});
    listfile(*st);

    std::string m(5, ' ');
    std::string expected = STARTA + STARTB + LINEEND;
    for (const std::string& l :
         join(heading(132, 5), {pl(m + "0@1@II", 132), pl(m + " 1NM SMITH, JOHN", 132), pl(m + "  2DB 18500312", 132),
                                pl(m + "XNOT A LEVEL", 132), pl("", 132), pl(m + "         9DEEP", 132)}))
        expected += l + LINEEND;
    expected += PAGEEND;
    EXPECT_EQ(kxt::readfile(PRINTFILE), expected);
    EXPECT_EQ(st->plat.con.tones, 0);
    EXPECT_EQ(kxt::textat(*st, 25, 32, 18), std::string(18, ' '));  // "END of REPORT..." blanked
}

TEST(Listing, EmptyTransferFileListsTheHeadingOnly) {
    kxt::ScratchDir dir;
    writexfer({});
    auto st = printerstate();
    typekeys(st->plat.con, {'2', keydelay(100), 'x'});
    listfile(*st);
    EXPECT_EQ(printedlines(kxt::readfile(PRINTFILE)), join(heading(), {PAGEEND}));
}

// Where a level-1 line "1ABC..." lands with the margin, the offset and the
// print width of the printer.
TEST(Listing, MarginOffsetAndWidthPlaceTheLine) {
    struct Case {
        Printer p;
        std::string expected;
    } cases[] = {
        {{80, 66, 0, 0}, pl(" 1ABCDEFGHIJ")},
        {{20, 66, 0, 0}, pl(" 1ABCDEFGHIJ", 20)},
        {{10, 66, 0, 0}, " 1ABCDEFGH"},             // at most w characters of the line are placed
        {{20, 66, -3, 0}, pl(" 1ABCDEFGHIJ", 20)},  // a negative margin: from column 1
        {{20, 66, 5, 5}, pl(" 1ABCDEFGHIJ", 20)},   // the offset takes the margin away again
        {{20, 66, 0, 3}, pl("BCDEFGHIJ", 20)},
        {{10, 66, 0, 130}, "   "},                         // nothing is sent past column 133
        {{132, 66, 130, 0}, std::string(131, ' ') + "1"},  // placed at 132, cut at 133
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.p.fwidth) + " margin " + std::to_string(c.p.fmargin) + " offset " +
                     std::to_string(c.p.foffset));
        kxt::ScratchDir dir;
        writexfer({"1ABCDEFGHIJ"});
        auto st = printerstate(c.p);
        if (c.p.fwidth < 79)
            typekeys(st->plat.con, {'2', 'y', keydelay(100), 'x'});
        else
            typekeys(st->plat.con, {'2', keydelay(100), 'x'});
        listfile(*st);
        auto lines = printedlines(kxt::readfile(PRINTFILE));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], c.expected);
        EXPECT_EQ(lines[4], PAGEEND);
    }
}

TEST(Listing, PagesHoldNineTenthsOfTheFormsLength) {
    for (auto [flength, perpage] : {std::pair{66, 59}, std::pair{10, 9}}) {
        SCOPED_TRACE("length " + std::to_string(flength));
        kxt::ScratchDir dir;
        writexfer(numbered(70));
        auto st = printerstate({80, flength, 0, 0});
        typekeys(st->plat.con, {'2', keydelay(1000), 'x'});
        listfile(*st);
        auto lines = printedlines(kxt::readfile(PRINTFILE));
        // Every page but the last is full; each page-end is followed by the
        // line end, the last one ends the listing.
        int onpage = 0, pages = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != PAGEEND) {
                ++onpage;
                continue;
            }
            ++pages;
            if (i + 1 < lines.size())
                EXPECT_EQ(onpage, perpage) << "page " << pages;
            else
                EXPECT_GT(onpage, 0);
            onpage = 0;
        }
        EXPECT_EQ(pages, (73 + perpage - 1) / perpage);
        EXPECT_EQ(lines.back(), PAGEEND);
        if (flength == 66) {
            EXPECT_EQ(lines[59], PAGEEND);
            EXPECT_EQ(lines[60], pl("0L057"));  // the 60th line, after the page end
        }
    }
}

TEST(Listing, KeyPausesAndEscThereEndsAfterTheLineWithThePageEnd) {
    kxt::ScratchDir dir;
    writexfer(numbered(10));
    auto st = printerstate();
    // Pause at the first transfer line and go on; pause at the third and stop.
    typekeys(st->plat.con, {'2', keydelay(3), 'p', 'c', keydelay(1), 'p', K_ESC, 'x'});
    listfile(*st);
    EXPECT_EQ(printedlines(kxt::readfile(PRINTFILE)),
              join(heading(), {pl("0L001"), pl("0L002"), pl("0L003"), PAGEEND}));
}

TEST(Listing, FailedWriteIsRetriedOrGivenUp) {
    // Writes: 1-3 the start strings, then the text and the line end of each
    // line: 4-9 the heading, 10-11 line 1, 12 the text of line 2; 16 is the
    // final page end.
    const auto all = join(heading(), {pl("0L001"), pl("0L002"), pl("0L003"), PAGEEND});
    struct Case {
        int failing;
        int key;
        std::vector<std::string> expected;
    } cases[] = {
        {12, 'r', all},
        {12, K_ESC, join(heading(), {pl("0L001")})},  // no final page end after giving up
        {16, 'r', all},                               // the final page end is retried too
        {16, K_ESC, join(heading(), {pl("0L001"), pl("0L002"), pl("0L003")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("write " + std::to_string(c.failing) + " key " + std::to_string(c.key));
        kxt::ScratchDir dir;
        writexfer(numbered(3));
        auto st = printerstate();
        failwrite(*st, c.failing);
        typekeys(st->plat.con, {'2', keydelay(100), c.key, keydelay(100), 'x'});
        listfile(*st);
        auto out = kxt::readfile(PRINTFILE);
        EXPECT_EQ(printedlines(out), c.expected);
        EXPECT_EQ(st->plat.con.tones, 1);
    }
}

TEST(Listing, WriteFailurePromptNamesTheOutput) {
    kxt::ScratchDir dir;
    writexfer(numbered(3));
    auto st = printerstate();
    failwrite(*st, 12);
    typekeys(st->plat.con, {'2', keydelay(100)});
    EXPECT_THROW(listfile(*st), ScriptExhausted);  // waiting at the prompt
    EXPECT_EQ(row25(*st), messageline(28, "Error writing to LIST1..."));
}

TEST(Listing, ScreenListingAsksNothingAndShowsTheHeadingAndIndent) {
    kxt::ScratchDir dir;
    writexfer({"0@1@II", "1NM SMITH, JOHN", "2DB 18500312", "XNOT A LEVEL"});
    auto st = kxt::startedstate();  // pdest "SCRN:"
    typekeys(st->plat.con, {keydelay(100)});
    EXPECT_THROW(listfile(*st), ScriptExhausted);  // waiting at the end of the report
    const char* rows[] = {"Keldora: Transfer File Listing",
                          "Date Produced: 12-22-2026",
                          "",
                          "0@1@II",
                          " 1NM SMITH, JOHN",
                          "  2DB 18500312",
                          "XNOT A LEVEL",
                          ""};
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(kxt::rowtext(*st, r), fit(rows[r - 1], 80)) << "row " << r;
    EXPECT_EQ(row25(*st), messageline(32, "END of REPORT..."));
    EXPECT_EQ(st->plat.con.tones, 0);
}

TEST(Listing, ScreenScrollsRows1To24Only) {
    kxt::ScratchDir dir;
    std::vector<std::string> lines = numbered(30);
    for (auto& l : lines) l += std::string(74, 'x');  // 79 columns each
    writexfer(lines);
    auto st = kxt::startedstate();
    typekeys(st->plat.con, {keydelay(100)});
    EXPECT_THROW(listfile(*st), ScriptExhausted);
    // 33 lines on 24 rows: each line ends with a carriage return, so the
    // last one stands on row 23 and row 24 is empty.
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(kxt::rowtext(*st, r), pl(lines[r + 6])) << "row " << r;
    EXPECT_EQ(kxt::rowtext(*st, 24), pl(""));
    // Row 25 holds the message and nothing of the listing, up to column 80.
    EXPECT_EQ(kxt::rowtext(*st, 25), pl(messageline(32, "END of REPORT...")));
}

TEST(Listing, ScreenPauseGoesOnWhereTheListingStood) {
    kxt::ScratchDir dir;
    writexfer(numbered(3));
    auto st = kxt::startedstate();
    // A pause at the first transfer line: its message goes to row 25.
    typekeys(st->plat.con, {keydelay(3), 'p'});
    EXPECT_THROW(listfile(*st), ScriptExhausted);
    EXPECT_EQ(row25(*st), messageline(35, "Waiting..."));
    // Paused and continued: the next line comes on the next row.
    auto again = kxt::startedstate();
    typekeys(again->plat.con, {keydelay(3), 'p', 'c', keydelay(100)});
    EXPECT_THROW(listfile(*again), ScriptExhausted);
    for (int r = 4; r <= 6; ++r) EXPECT_EQ(kxt::rowtext(*again, r), pl(numbered(3)[r - 4])) << "row " << r;
    EXPECT_EQ(kxt::rowtext(*again, 7), pl(""));
}

TEST(Listing, ScreenListingEndsOnTheMenu) {
    kxt::ScratchDir dir;
    writexfer(numbered(30));
    auto st = kxt::startedstate();
    std::vector<std::string> menu;
    for (int r = 1; r <= 24; ++r) menu.push_back(kxt::rowtext(*st, r).substr(0, 79));
    typekeys(st->plat.con, {keydelay(100), 'x'});
    listfile(*st);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(kxt::rowtext(*st, r).substr(0, 79), menu[r - 1]) << "row " << r;
}

TEST(Listing, NarrowFormsAskEvenForTheScreen) {
    for (int key : {int{'n'}, int{'N'}, K_ESC}) {
        kxt::ScratchDir dir;
        writexfer({"0ABC"});
        auto st = kxt::startedstate();
        st->fwidth = 72;
        std::string before = kxt::rowtext(*st, 4);
        typekeys(st->plat.con, {'q', key});
        listfile(*st);
        EXPECT_EQ(row25(*st), messageline(11, "Forms width is 72 but line width is 79...continue? (Y/N)"));
        EXPECT_EQ(st->plat.con.tones, 1);         // for the "q"
        EXPECT_EQ(kxt::rowtext(*st, 4), before);  // nothing listed
    }
    // "y" goes on, and the screen still shows 79 columns of a line.
    kxt::ScratchDir dir;
    std::string wide = "0" + std::string(99, 'W');
    writexfer({wide});
    auto st = kxt::startedstate();
    st->fwidth = 72;
    typekeys(st->plat.con, {'y', keydelay(100)});
    EXPECT_THROW(listfile(*st), ScriptExhausted);
    EXPECT_EQ(kxt::rowtext(*st, 4), wide.substr(0, 79) + " ");
}

TEST(Listing, OutputQuestion) {
    {  // Esc: nothing is opened.
        kxt::ScratchDir dir;
        writexfer({"0ABC"});
        auto st = printerstate();
        typekeys(st->plat.con, {K_ESC});
        listfile(*st);
        EXPECT_FALSE(fileexists(PRINTFILE));
        EXPECT_EQ(st->plat.con.tones, 0);
    }
    {  // A wrong key sounds the tone; "1" lists on the screen.
        kxt::ScratchDir dir;
        writexfer({"0ABC"});
        auto st = printerstate();
        typekeys(st->plat.con, {'z', '1', keydelay(100)});
        EXPECT_THROW(listfile(*st), ScriptExhausted);
        EXPECT_EQ(row25(*st), messageline(32, "END of REPORT..."));
        EXPECT_EQ(kxt::rowtext(*st, 4), pl("0ABC"));
        EXPECT_FALSE(fileexists(PRINTFILE));
        EXPECT_EQ(st->plat.con.tones, 1);
    }
}

TEST(Listing, PrinterThatCannotBeOpenedAsksAgain) {
    kxt::ScratchDir dir;
    writexfer({"0ABC"});
    auto st = printerstate();
    st->set.filenames[0] = "NO/X";  // a folder that does not exist
    typekeys(st->plat.con, {'2'});
    EXPECT_THROW(listfile(*st), ScriptExhausted);
    EXPECT_EQ(row25(*st), messageline(26, "Unable to open file NO/X..."));
    EXPECT_EQ(st->plat.con.tones, 1);
    // After the key, the question comes again.
    auto again = printerstate();
    again->set.filenames[0] = "NO/X";
    typekeys(again->plat.con, {'2', 'k'});
    EXPECT_THROW(listfile(*again), ScriptExhausted);
    EXPECT_EQ(row25(*again), messageline(26, "ENTER  (1)SCREEN  (2)PRINTER"));
}

TEST(Listing, ScreenThatCannotBeOpenedGoesBack) {
    kxt::ScratchDir dir;
    writexfer({"0ABC"});
    auto st = kxt::startedstate();
    std::string before = kxt::rowtext(*st, 4);
    st->plat.fs.fault = [](FsOp op, const std::string& path) { return op == FsOp::Open && path == "SCRN:"; };
    typekeys(st->plat.con, {'k'});
    listfile(*st);
    EXPECT_EQ(row25(*st), messageline(26, "Unable to open file SCRN:..."));
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_EQ(kxt::rowtext(*st, 4), before);
}

TEST(Listing, PrinterDestinationNamingTheTransferFileIsRefused) {
    kxt::ScratchDir dir;
    writexfer({"0ABC", "1DEF"});
    std::string before = kxt::readfile(XFERFILE);
    auto st = printerstate();
    st->set.filenames[0] = "kelxfer.txt";  // the same file, as DOS would find it
    typekeys(st->plat.con, {'2', 'k', K_ESC});
    listfile(*st);
    EXPECT_EQ(kxt::readfile(XFERFILE), before);
    EXPECT_EQ(st->plat.con.tones, 1);
}

TEST(Listing, MissingTransferFileIsReportedBeforeAnyQuestion) {
    kxt::ScratchDir dir;
    auto st = printerstate();
    typekeys(st->plat.con, {'k'});
    listfile(*st);
    EXPECT_EQ(row25(*st), messageline(23, "Unable to Open File KELXFER.TXT..."));
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_FALSE(fileexists(PRINTFILE));
}

TEST(Listing, ReadFailureEndsTheReport) {
    auto readfault = [](FsOp op, const std::string& path) { return op == FsOp::Read && path == XFERFILE; };
    kxt::ScratchDir dir;
    writexfer({"0ABC"});
    {
        auto st = printerstate();
        st->plat.fs.fault = readfault;
        typekeys(st->plat.con, {'2', keydelay(100)});
        EXPECT_THROW(listfile(*st), ScriptExhausted);
        EXPECT_EQ(row25(*st), messageline(25, "Error reading KELXFER.TXT..."));
        EXPECT_EQ(st->plat.con.tones, 1);
    }
    auto st = printerstate();
    st->plat.fs.fault = readfault;
    typekeys(st->plat.con, {'2', keydelay(100), 'k', 'x'});
    listfile(*st);
    EXPECT_EQ(printedlines(kxt::readfile(PRINTFILE)), join(heading(), {PAGEEND}));
}

// A transfer name that leads to a file without line ends, which never
// ends: a key pauses the listing while the endless line is read, and Esc
// then ends it. Should the keyboard go unseen, the reads fail after a
// while (the hook), so that the fault shows as a failure, not a hang.
TEST(Listing, AnEndlessFileIsStoppedWithEscWhileItIsRead) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->set.filenames[10] = fit("/dev/zero", 14);
    int reads = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        return op == FsOp::Read && path == "/dev/zero" && ++reads > 2000;
    };
    typekeys(st->plat.con, {keydelay(5), 'p', K_ESC});
    EXPECT_THROW(listfile(*st), ScriptExhausted);  // at "END of REPORT..."
    EXPECT_LT(reads, 2000);
    EXPECT_EQ(row25(*st), messageline(32, "END of REPORT..."));
}

}  // namespace
