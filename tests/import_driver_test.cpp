// F5, the import's frame: the questions before it, the header record, the
// dispatch of the lines, the printout of unprocessed lines, the end, and
// what a failed read or write leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "db/db.h"
#include "db/records.h"
#include "forms/display.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;
using kxt::textat;

namespace {

// Every line gets its own CR LF, the last one too: {"A", "B"} becomes "A\r\nB\r\n". An empty list
// gives an empty text.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// A started program over the database, with the transfer file holding
// text. The first printer goes to PRINTER.OUT in the current directory.
std::unique_ptr<State> prepared(const DbBuilder& db, const std::string& text) {
    auto st = kxt::startedstate();
    st->plat.env.given["KELDORA_LPT1"] = "PRINTER.OUT";
    writedatabase(db, st->set);
    // The stored name is cut at its trailing blanks first, because they would otherwise become
    // part of the path. Both this file and the database are written anew, so a test can call
    // prepared twice in one directory.
    kxt::writefile(trimright(st->set.filenames[10]), text);
    return st;
}

// These fixtures hold no state. The derived ones only sort the tests into groups, so that one part
// can be run alone with a filter such as ImportHeader.*.
class ImportTest : public ::testing::Test {};
class ImportStart : public ImportTest {};
class ImportHeader : public ImportTest {};
class ImportLines : public ImportTest {};
class ImportPrintout : public ImportTest {};
class ImportFailure : public ImportTest {};

// Reads by file name from the disk, not through the files st has open. Most tests therefore call
// closeall before they compare, so that nothing is still waiting to be written.
std::string filebytes(const State& st, DbFile f) { return kxt::readfile(dbfilename(st.set, f)); }

// The three database files as they are on the disk.
struct Snapshot {
    std::string name, addr, misc;
};
Snapshot snapshot(const State& st) {
    return {filebytes(st, DbFile::Name), filebytes(st, DbFile::Addr), filebytes(st, DbFile::Misc)};
}
// Compares whole files, so even a record appended behind the old count fails here. It suits the
// imports that stop before anything is written. For one that stops half way use
// expectsamecontrols.
void expectunchanged(const Snapshot& before, const State& st) {
    Snapshot now = snapshot(st);
    EXPECT_EQ(now.name, before.name);
    EXPECT_EQ(now.addr, before.addr);
    EXPECT_EQ(now.misc, before.misc);
}
// Record 1 of each file.
void expectsamecontrols(const Snapshot& before, const State& st) {
    Snapshot now = snapshot(st);
    // Only the first record's length is compared, so records appended further on do not matter. A
    // stopped import may leave such records behind, as long as the counts in record 1 do not cover
    // them.
    EXPECT_EQ(now.name.substr(0, NAMELEN), before.name.substr(0, NAMELEN));
    EXPECT_EQ(now.addr.substr(0, SHORTADDRLEN), before.addr.substr(0, SHORTADDRLEN));
    EXPECT_EQ(now.misc.substr(0, MISCLEN), before.misc.substr(0, MISCLEN));
}

// Row 25 from column col on, without the trailing blanks.
std::string messagefrom(const State& st, int col) { return trimright(textat(st, 25, col, 79 - col)); }
// Checks columns 1 to col - 1, so col 25 covers columns 1 to 24. Together with messagefrom this
// fixes where a message starts: a text beginning too early shows up here, one beginning too late
// gives messagefrom leading blanks.
bool blankbefore(const State& st, int col) { return allblank(textat(st, 25, 1, col - 1)); }

// A header and two persons.
const std::vector<std::string> SMALLFILE = {"0HH",    "1HI 2 ",          "0@1@II", "1NM SMITH, JOHN",
                                            "0@2@II", "1NM JONES, MARY", "0ND "};

}  // namespace

// ---- the questions ----

TEST_F(ImportStart, AMissingTransferFileIsReportedWithoutBlanksAfterIt) {
    // Declared before the state, here and in the other tests, so it is destroyed after it. The
    // directory thus outlives the program that works in it.
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(DbBuilder(), st->set);
    Snapshot before = snapshot(*st);
    // The message takes columns 25 to 53. This marker at 70 to 73 must survive, which shows that
    // only the message's own columns are written and the rest of the row is not cleared.
    writeat(*st, 25, 70, "KEPT");
    typekeys(st->plat.con, {K_ENTER});
    importfile(*st);
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_TRUE(blankbefore(*st, 25));
    EXPECT_EQ(textat(*st, 25, 25, 29), "Unable to Open KELXFER.TXT...");
    EXPECT_EQ(textat(*st, 25, 70, 4), "KEPT");
    closeall(*st);
    // The failed attempt to open the transfer file must not have created an empty one.
    EXPECT_FALSE(fileexists("KELXFER.TXT"));
    expectunchanged(before, *st);
}

TEST_F(ImportStart, AnEmptyTransferFileIsRefused) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), "");
    Snapshot before = snapshot(*st);
    // Unlike the marker in the test before, this one must disappear. messagefrom reads up to
    // column 78, so the comparison below fails if anything is left behind the message.
    writeat(*st, 25, 70, "GONE");
    typekeys(st->plat.con, {K_ENTER});
    importfile(*st);
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_TRUE(blankbefore(*st, 28));
    EXPECT_EQ(messagefrom(*st, 28), "Transfer File is Empty...");
    closeall(*st);
    expectunchanged(before, *st);
}

TEST_F(ImportStart, WithPersonsInTheFileTheFirstNewIdIsShownAndEscLeaves) {
    kxt::ScratchDir dir;
    DbBuilder db;
    // The first new id is the person count plus one, so 250 persons give 251.
    for (int i = 0; i < 250; ++i) addperson(db, "OLD", "ONE");
    auto st = prepared(db, crlf(SMALLFILE));
    Snapshot before = snapshot(*st);
    typekeys(st->plat.con, {K_ESC});
    importfile(*st);
    EXPECT_TRUE(blankbefore(*st, 17));
    EXPECT_EQ(messagefrom(*st, 17), "Imported Name Records will begin with ID=251...");
    closeall(*st);
    expectunchanged(before, *st);

    // Any other key goes on.
    typekeys(st->plat.con, {'x', K_ENTER, 'n', 'y', K_ENTER});
    // The keys answer in this order: any key for the first-id message, Enter for the marriage
    // limit, 'n' for the printout, 'y' to continue, and Enter to leave the finished message. The
    // same order holds in the tests below, less the questions that do not arise. The 250 old
    // persons and the two in the file make 252.
    importfile(*st);
    closeall(*st);
    EXPECT_EQ(personcount(readdatabase(st->set)), 252);
}

TEST_F(ImportStart, MarriageLimitIsEditedOnTheMessageLine) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), crlf(SMALLFILE));
    // The script is empty, so the first wait for a key throws. That leaves the screen exactly as
    // it stood at the question, which is how the tests look at a prompt in the middle of an
    // import.
    EXPECT_THROW(importfile(*st), ScriptExhausted);  // waiting in the field
    EXPECT_TRUE(blankbefore(*st, 16));
    EXPECT_EQ(textat(*st, 25, 16, 44), "Enter Maximum # Marriage Records to IMPORT: ");
    // The number stands right-aligned in a field of five columns, 60 to 64. The prompt with its
    // final blank fills columns 16 to 59, and the next checks see that the field's colours begin
    // at 60 and not on that blank.
    EXPECT_EQ(textat(*st, 25, 60, 5), " 1000");
    EXPECT_TRUE(kxt::inrole(*st, 25, 60, 5, ROLE_NUMFIELD));
    EXPECT_TRUE(kxt::inrole(*st, 25, 59, 1, ROLE_NORMAL));
    EXPECT_EQ(st->plat.con.screen.row, 25);
    EXPECT_EQ(st->plat.con.screen.col, 60);
    // The exception left importfile part way through, so the files are closed here before the same
    // state starts another import.
    closeall(*st);

    // Above 32767 the limit is 32767, and it is offered at the next import.
    typekeys(st->plat.con, {ext(SCAN_CTRLEND)});
    typetext(st->plat.con, "40000");
    typekeys(st->plat.con, {K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    closeall(*st);
    // 32767 is the largest value of a signed 16-bit number, the type the limit is compared as
    // elsewhere in these tests. A typed 40000 is cut down to it and does not wrap to a negative
    // limit.
    EXPECT_EQ(st->marrlimit, 32767);
    typekeys(st->plat.con, {K_ENTER});  // the first new id is 3 now
    EXPECT_THROW(importfile(*st), ScriptExhausted);
    EXPECT_EQ(textat(*st, 25, 60, 5), "32767");
    closeall(*st);
}

TEST_F(ImportStart, NoMarriageLimitReturnsToTheMenuWithNothingWritten) {
    struct Case {
        std::vector<int> keys;
        int16_t limit;  // marrlimit afterwards
    };
    const Case cases[] = {
        {{ext(SCAN_CTRLEND), '0', K_ENTER}, 0},
        {{ext(SCAN_CTRLEND), K_ENTER}, 0},            // a blank field
        {{ext(SCAN_CTRLEND), '-', '5', K_ENTER}, 0},  // below 0 imports no marriage either
        {{'1', '2', K_ESC}, 1000},                    // Esc keeps the limit as it was
    };
    for (const auto& c : cases) {
        kxt::ScratchDir dir;
        auto st = prepared(DbBuilder(), crlf(SMALLFILE));
        Snapshot before = snapshot(*st);
        for (int k : c.keys) typekeys(st->plat.con, {k});
        importfile(*st);  // no question follows: the script ends here
        closeall(*st);
        // Enter stores the limit even when it stops the import, and -5 is stored as 0. Esc drops
        // what was typed, so the "12" is lost and 1000 stays.
        EXPECT_EQ(st->marrlimit, c.limit) << c.keys.size();
        expectunchanged(before, *st);
    }
}

TEST_F(ImportStart, AHalfIsRoundedUpInTheMarriageLimit) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), crlf(SMALLFILE));
    typekeys(st->plat.con, {ext(SCAN_CTRLEND)});
    // 2.5 tells the roundings apart: half up gives 3, while cutting off or rounding to the even
    // neighbour would give 2.
    typetext(st->plat.con, "2.5");
    typekeys(st->plat.con, {K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    EXPECT_EQ(st->marrlimit, 3);
    closeall(*st);
}

TEST_F(ImportStart, WithoutSpouseRecordsNoLimitIsAsked) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), crlf(SMALLFILE));
    // Sets the low eight bits except the spouse one. The database is also empty, so no first-id
    // message comes either, and the printout question is the first to wait for a key.
    st->infomask = 255 & ~INFO_SPOUSE;
    EXPECT_THROW(importfile(*st), ScriptExhausted);
    EXPECT_EQ(messagefrom(*st, 23), "Print Unprocessed Data Lines? (Y/N)");
    EXPECT_TRUE(blankbefore(*st, 23));
    closeall(*st);
}

TEST_F(ImportStart, ANegativeCountInAControlRecordIsDamageAndRefused) {
    kxt::ScratchDir dir;
    DbBuilder db;
    addperson(db, "OLD", "ONE");
    // Puts -5 into the record count in record 1 of the NAME file. The single Enter below answers
    // the error message; if the import went on to another question, the script would run out and
    // the test would fail.
    pokeint(db, DbFile::Name, 1, ctlat::reccount, -5);
    auto st = prepared(db, crlf(SMALLFILE));
    Snapshot before = snapshot(*st);
    typekeys(st->plat.con, {K_ENTER});
    importfile(*st);
    EXPECT_EQ(messagefrom(*st, 30), "Invalid NAME File...");
    closeall(*st);
    expectunchanged(before, *st);
}

// ---- the header ----

TEST_F(ImportHeader, HeaderLinesFillTheHeaderValuesAndThePanel) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), crlf({"0HH", "1HI 12 ", "1HN JANE DOE", "1HA 1 MAIN ST", "1CT SPRINGFIELD",
                                          "1HC A FIRST COMMENT", "1CT A SECOND ONE", "0@1@II", "0ND "}));
    st->hdrvals[6] = "ABC";  // left by an earlier export
    typekeys(st->plat.con, {K_ENTER, 'n'});
    EXPECT_THROW(importfile(*st), ScriptExhausted);  // at "Continue with Import?"
    // Indexed like hdrvals, with place 0 unused. HN fills 1, HA 2 and HC 8, and a CT line goes to
    // the place after the last one filled: SPRINGFIELD to 3, A SECOND ONE to 9. Places 5 to 7 have
    // no line in the file and show their defaults, so the old "ABC" in 6 must give way to "KLD".
    const char* expected[11] = {"",    "JANE DOE", "1 MAIN ST",       "SPRINGFIELD",  "", "(000) 000-0000",
                                "KLD", "KLD",      "A FIRST COMMENT", "A SECOND ONE", ""};
    const size_t widths[11] = {0, 30, 27, 27, 27, 14, 3, 3, 28, 35, 35};
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(st->hdrvals[i], fit(expected[i], widths[i])) << i;
    // counters[9] counts the unprocessed lines. Zero means that each header line above found its
    // place.
    EXPECT_EQ(st->counters[9], 0);
    EXPECT_EQ(textat(*st, 13, 47, 27), "Transfer File Header Record");
    EXPECT_EQ(textat(*st, 15, 49, 30), fit("JANE DOE", 30));
    EXPECT_TRUE(kxt::inrole(*st, 15, 49, 30, ROLE_TEXTFIELD));
    EXPECT_EQ(textat(*st, 17, 52, 11), "SPRINGFIELD");
    EXPECT_EQ(textat(*st, 22, 44, 12), "A SECOND ONE");
    // The 12 is the number given in the HI line, not a count of the file, which holds one person.
    // It is right-aligned in columns 74 to 78.
    EXPECT_EQ(textat(*st, 14, 61, 18), "(# Name Recs=   12");
    EXPECT_TRUE(kxt::inrole(*st, 14, 74, 5, ROLE_COUNT));
    EXPECT_EQ(messagefrom(*st, 25), "Continue with Import?...(Y/N)");
    EXPECT_TRUE(blankbefore(*st, 25));
    // The panel has the keyboard.
    EXPECT_TRUE(kxt::inrole(*st, 1, 1, 1, ROLE_INACTIVE));
    EXPECT_TRUE(kxt::inrole(*st, 12, 41, 1, ROLE_ACTIVE));
    closeall(*st);
}

TEST_F(ImportHeader, StrayContinuationsAndUnknownTagsChangeNoValueAndAreCountedQuietly) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(),
                       crlf({"0HH", "1CT NO VALUE BEFORE", "1HP (555) 123-4567", "1HS ABC", "1HD XYZ", "1HC ONE",
                             "1CT TWO", "1CT THREE", "1CT BEYOND THE TENTH", "1HX WHAT", "0@1@II", "0ND "}));
    // Printing is switched on with 'y' so that the empty printer file at the end means something:
    // the header's unprocessed lines are counted but do not reach the printer.
    typekeys(st->plat.con, {K_ENTER, 'y', 'n'});
    EXPECT_THROW(importfile(*st), ScriptExhausted);  // at "Import Finished"
    const char* expected[11] = {"", "", "", "", "", "(555) 123-4567", "ABC", "XYZ", "ONE", "TWO", "THREE"};
    const size_t widths[11] = {0, 30, 27, 27, 27, 14, 3, 3, 28, 35, 35};
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(st->hdrvals[i], fit(expected[i], widths[i])) << i;
    // Three lines counted, not shown, not printed; no NAMECNT add-on.
    EXPECT_EQ(st->counters[9], 3);
    // Row 23 is the screen row of counters[9], as counter k stands in row 14 + k. It stays blank
    // although the counter is 3.
    EXPECT_EQ(textat(*st, 23, 43, 5), "     ");
    closeall(*st);
    EXPECT_EQ(kxt::readfile("PRINTER.OUT"), "");
}

TEST_F(ImportHeader, WithoutAHeaderLineTheUserIsAsked) {
    kxt::ScratchDir dir;
    const std::string text = crlf({"0@1@II", "1NM SMITH, JOHN", "0ND "});
    {
        auto st = prepared(DbBuilder(), text);
        Snapshot before = snapshot(*st);
        // The second 'n' refuses to go on without a header. There is no key after it, so this
        // refusal must return at once, without the "Import Finished" message that would wait for
        // one.
        typekeys(st->plat.con, {K_ENTER, 'n', 'n'});
        importfile(*st);
        EXPECT_EQ(messagefrom(*st, 20), "No Header Record Present...Continue (Y/N)");
        EXPECT_TRUE(blankbefore(*st, 20));
        closeall(*st);
        expectunchanged(before, *st);
    }
    // "Y": no panel, no "Continue with Import?", no start message.
    auto st = prepared(DbBuilder(), text);
    typekeys(st->plat.con, {K_ENTER, 'n', 'Y'});
    EXPECT_THROW(importfile(*st), ScriptExhausted);  // at "Import Finished"
    // This title belongs to the menu's own panel. The header panel would have put "Transfer File
    // Header Record" in the same row.
    EXPECT_EQ(textat(*st, 13, 49, 23), "Information to TRANSFER");
    EXPECT_EQ(textat(*st, 14, 43, 5), "    1");
    EXPECT_EQ(messagefrom(*st, 25), "Import Finished at 10:11:12...");
    closeall(*st);
    EXPECT_EQ(personcount(readdatabase(st->set)), 1);
}

TEST_F(ImportHeader, NotContinuingWritesNothingAndRestoresTheMenuScreen) {
    // The letters are cast to int because a braced list in a range-for needs elements of one type.
    for (int key : {int('n'), int('N'), K_ESC}) {
        kxt::ScratchDir dir;
        auto st = prepared(DbBuilder(), crlf(SMALLFILE));
        Snapshot before = snapshot(*st);
        // The last Enter answers "Import Finished", which appears even when the user declined and
        // nothing was imported.
        typekeys(st->plat.con, {K_ENTER, 'n', key, K_ENTER});
        importfile(*st);
        EXPECT_EQ(messagefrom(*st, 25), "Import Finished at 10:11:12...") << key;
        closeall(*st);
        expectunchanged(before, *st);
        EXPECT_EQ(textat(*st, 13, 49, 23), "Information to TRANSFER");
        EXPECT_TRUE(allblank(textat(*st, 23, 48, 31)));
        EXPECT_TRUE(kxt::inrole(*st, 1, 1, 1, ROLE_ACTIVE));
        EXPECT_TRUE(kxt::inrole(*st, 12, 41, 1, ROLE_INACTIVE));
        EXPECT_TRUE(kxt::inrole(*st, 15, 51, 1, ROLE_HEADING));  // the marks
    }
}

// ---- the lines and the end ----

TEST_F(ImportLines, CountersGrowOnTheScreenAndTheCountsAreRaisedAtTheEnd) {
    kxt::ScratchDir dir;
    DbBuilder db;
    addperson(db, "OLD", "ONE");
    auto st = prepared(db, crlf({"0HH", "0@1@II", "1BP BOSTON", "1CM A NOTE", "1AR ", "2AD HIGH ST", "1XX ODD",
                                 "0@M1@FI", "1HU @1@", "0@2@II", "0ND "}));
    // The first Enter is for the first-id message, which comes because the database already holds
    // a person.
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y'});
    EXPECT_THROW(importfile(*st), ScriptExhausted);  // at "Import Finished"
    EXPECT_EQ(messagefrom(*st, 25), "Import Finished at 10:11:12...");
    EXPECT_EQ(textat(*st, 23, 51, 22), "Unprocessed Data Lines");
    // Entry k is the text of counter k in row 14 + k. The first is the two persons and the last is
    // the unknown 1XX line. A counter still at zero is shown as blanks, not as 0.
    const char* shown[10] = {"    2", "    1", "    1", "     ", "     ", "     ", "     ", "    1", "    1", "    1"};
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(textat(*st, 14 + k, 43, 5), shown[k]) << k;
        if (!allblank(shown[k])) {
            EXPECT_TRUE(kxt::inrole(*st, 14 + k, 43, 5, ROLE_COUNT)) << k;
        }
    }
    closeall(*st);
    DbBuilder after = readdatabase(st->set);
    // One person was there before and two were imported. The counts on the disk include the old
    // records, while the counters on the screen cover only this import.
    EXPECT_EQ(personcount(after), 3);
    EXPECT_EQ(misccount(after), 3);
    EXPECT_EQ(addrcount(after), 1);

    // The key after the message clears the counters and their labels.
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(textat(*st, 14 + k, 43, 5), "     ") << k;
    EXPECT_TRUE(allblank(textat(*st, 23, 48, 31)));
    EXPECT_TRUE(allblank(textat(*st, 11, 39, 40)));
    EXPECT_EQ(st->counters, (std::array<int32_t, NUMCOUNTERS>{}));
    closeall(*st);
}

TEST_F(ImportLines, TheEndLineEndsTheImportAndTheLastLineIsNeverDispatched) {
    struct Case {
        std::vector<std::string> lines;
        int16_t persons;
    };
    // The last two cases differ in where the file stops. In the second, the last line would start
    // a new person and is dropped, leaving 1. In the third, that person's record line is followed
    // by one more line, so the person is created and the result is 2.
    const Case cases[] = {
        {{"0HH", "0@1@II", "0ND ", "0@2@II", "1NM NOT, READ", "0ND "}, 1},
        // A record line as the file's last line, with no end line.
        {{"0HH", "0@1@II", "1NM SMITH, JOHN", "0@2@II"}, 1},
        // A person's lines run to the end of the file.
        {{"0HH", "0@1@II", "0@2@II", "1NM SMITH, JOHN"}, 2},
    };
    for (const auto& c : cases) {
        kxt::ScratchDir dir;
        auto st = prepared(DbBuilder(), crlf(c.lines));
        typekeys(st->plat.con, {K_ENTER, 'y', 'y', K_ENTER});
        importfile(*st);
        closeall(*st);
        // The third line is different in each case, so it tells which one failed.
        EXPECT_EQ(personcount(readdatabase(st->set)), c.persons) << c.lines[2];
        // Printing is on, so an empty printer file shows that the line left undispatched at the
        // end is not reported as unprocessed either.
        EXPECT_EQ(kxt::readfile("PRINTER.OUT"), "") << c.lines[2];
        EXPECT_EQ(st->plat.con.tones, 0);
    }
}

TEST_F(ImportLines, ProgressIsShownOnTheMessageLine) {
    kxt::ScratchDir dir;
    // A places record between the families makes the fix-up run.
    auto st = prepared(DbBuilder(), crlf({"0HH", "0@1@II", "1OF @M1@", "0@M1@FI", "1HU @1@", "1HO @M2@", "1PM BOSTON",
                                          "0@M2@FI", "0ND "}));
    // Row 25 as it stands at every file operation.
    std::vector<std::string> rows;
    // The fault hook is used here only to look. It returns false, so no operation fails, and it
    // notes the message row whenever the program touches a file.
    st->plat.fs.fault = [&](FsOp, const std::string&) {
        std::string row = textat(*st, 25, 1, 78);
        // Only repeats in a row are dropped. The list then holds the changes of the message line
        // in order.
        if (rows.empty() || rows.back() != row) rows.push_back(row);
        return false;
    };
    typekeys(st->plat.con, {K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    closeall(*st);
    // Builds the whole 78-column row with the text starting at col, so col 24 means 23 blanks in
    // front. Comparing full rows also shows that nothing of the previous message is left over.
    auto line = [](int col, const std::string& text) {
        return fit(std::string(static_cast<size_t>(col - 1), ' ') + text, 78);
    };
    const std::vector<std::string> expected = {line(24, "Begin Importing Data at 10:11:12"),
                                               line(22, "Updating Name Record Family Pointers"),
                                               line(25, "Updating Other Family Pointers")};
    // The three rows must follow each other directly. Any other text seen on the message line
    // between them makes the search fail.
    auto at = std::search(rows.begin(), rows.end(), expected.begin(), expected.end());
    EXPECT_NE(at, rows.end());
    DbBuilder db = readdatabase(st->set);
    EXPECT_EQ(person(db, 1).famref, 1);
    // The first family is record 1 and its places record takes 2, so the second family lands in
    // record 3. The link from the first family to @M2@ must therefore hold 3.
    EXPECT_EQ(family(db, 1).c.nextrec, 3);
}

// ---- the printout ----

TEST_F(ImportPrintout, UnprocessedLinesArePrintedWithTheTransferIdOfTheirPerson) {
    kxt::ScratchDir dir;
    auto st = prepared(DbBuilder(), crlf({"0@7@II", "1XX IN SEVEN", "0@12345@II", "2NM TOO DEEP", "0ZZ", "0ND "}));
    st->set.filenames[0] = fit("LPT2:", 5);  // the printer destination plays no part
    st->plat.env.given["KELDORA_LPT2"] = "OTHER.OUT";
    // The file has no header, so the second 'y' answers "No Header Record Present" and not
    // "Continue with Import?".
    typekeys(st->plat.con, {K_ENTER, 'y', 'y', K_ENTER});
    importfile(*st);
    closeall(*st);
    // The id is the one in the transfer file, not the new record number, and is padded to six
    // columns. It stays in force until the next person, so the 0ZZ line is still printed under
    // 12345.
    EXPECT_EQ(kxt::crlflines(kxt::readfile("PRINTER.OUT")),
              (std::vector<std::string>{"II=7     1XX IN SEVEN", "II=12345 2NM TOO DEEP", "II=12345 0ZZ"}));
    EXPECT_FALSE(fileexists("OTHER.OUT"));
}

TEST_F(ImportPrintout, BeforeTheFirstPersonTheNumberIsTheBasesDigits) {
    for (int persons : {0, 250}) {
        kxt::ScratchDir dir;
        DbBuilder db;
        for (int i = 0; i < persons; ++i) addperson(db, "OLD", "ONE");
        auto st = prepared(db, crlf({"1ZZ BEFORE ANY RECORD", "0@1@II", "0ND "}));
        // The first-id message appears only if the database holds persons, so the run with 250
        // needs one more Enter.
        if (persons > 0) typekeys(st->plat.con, {K_ENTER});
        typekeys(st->plat.con, {K_ENTER, 'y', 'y', K_ENTER});
        importfile(*st);
        closeall(*st);
        // Before any person line the number printed is the database's person count: "II=0" or
        // "II=250", padded to the same six columns.
        EXPECT_EQ(kxt::readfile("PRINTER.OUT"), "II=" + fit(std::to_string(persons), 6) + "1ZZ BEFORE ANY RECORD\r\n");
    }
}

TEST_F(ImportPrintout, APrinterThatFailsStopsThePrintingAndTheImportGoesOn) {
    kxt::ScratchDir dir;
    const std::string text = crlf({"0HH", "0@1@II", "1XX ONE", "1XX TWO", "0@2@II", "0ND "});
    // Cannot be opened.
    {
        auto st = prepared(DbBuilder(), text);
        // The directory does not exist, so opening the printer file fails as soon as the printout
        // question is answered with 'y'.
        st->plat.env.given["KELDORA_LPT1"] = "no/such/dir/PRN";
        typekeys(st->plat.con, {K_ENTER, 'y'});
        EXPECT_THROW(importfile(*st), ScriptExhausted);
        EXPECT_EQ(messagefrom(*st, 20), "Unable to Print Unprocessed Data Lines...");
        EXPECT_EQ(st->plat.con.tones, 1);
        closeall(*st);
        // The Enter after the first 'y' leaves the printer message. The import then carries on
        // without printing and still brings in both persons.
        typekeys(st->plat.con, {K_ENTER, 'y', K_ENTER, 'y', K_ENTER});
        importfile(*st);
        closeall(*st);
        EXPECT_EQ(personcount(readdatabase(st->set)), 2);
    }
    // Fails after the first line: one message, then the import goes on.
    auto st = prepared(DbBuilder(), text);
    const std::string printer = "PRINTER.OUT";
    int writes = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        // The order of the tests matters: writes is raised only for writes to the printer file.
        // The first passes, the second and later ones fail.
        return op == FsOp::Write && path == printer && ++writes > 1;
    };
    // The 'x' answers the one printer message, and the last Enter the finished message. A second
    // printer message would use up that Enter and leave the script short.
    typekeys(st->plat.con, {K_ENTER, 'y', 'y', 'x', K_ENTER});
    importfile(*st);
    closeall(*st);
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_EQ(kxt::readfile("PRINTER.OUT"), "II=1     1XX ONE\r\n");
    EXPECT_EQ(personcount(readdatabase(st->set)), 2);
    EXPECT_EQ(messagefrom(*st, 25), "Import Finished at 10:11:12...");
}

// ---- failures ----

namespace {

// n persons, each with a comment, an address and a family, after a header.
std::vector<std::string> bigfile(int n) {
    std::vector<std::string> lines{"0HH"};
    // Nine lines per person, so n persons give 9n + 2 lines with the header and the end line. Each
    // 1OF line names a family that only starts on a later line, so its record is not yet known
    // when the person is read.
    for (int i = 1; i <= n; ++i) {
        const std::string id = std::to_string(i);
        const std::vector<std::string> person = {"0@" + id + "@II",
                                                 "1NM PERSON" + id + ", WITH A LONG NAME OF GIVEN NAMES",
                                                 "1CM A NOTE ON THE PERSON",
                                                 "1AR ",
                                                 "2AD HIGH STREET",
                                                 "1OF @M" + id + "@",
                                                 "0@M" + id + "@FI",
                                                 "1HU @" + id + "@",
                                                 "1PM BOSTON"};
        for (const std::string& l : person) lines.push_back(l);
    }
    lines.push_back("0ND ");
    return lines;
}

}  // namespace

TEST_F(ImportFailure, AWriteFailureHalfWayLeavesTheControlRecordsAsTheyWere) {
    kxt::ScratchDir dir;
    auto st = prepared(kxt::smalldatabase(), crlf(bigfile(200)));
    Snapshot before = snapshot(*st);
    const std::string miscpath = resolvename(st->set.filenames[4]);
    int writes = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        // The first 300 writes to the MISC file succeed and all later ones fail. By then many
        // records have been appended, and the old counts must stand even though the file cannot be
        // written any more.
        return op == FsOp::Write && path == miscpath && ++writes > 300;
    };
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    // Makes sure the fault really struck; with too few writes the rest of the test would prove
    // nothing.
    EXPECT_GT(writes, 300);
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_EQ(messagefrom(*st, 16), "Unable to Write Database Files...Import Stopped");
    // The screen is the menu's again.
    EXPECT_TRUE(kxt::inrole(*st, 1, 1, 1, ROLE_ACTIVE));
    EXPECT_EQ(textat(*st, 14, 43, 5), "     ");
    closeall(*st);
    // Only the control records are compared, as the records appended before the failure may
    // remain. The counts below show that a reader of the database does not see them.
    expectsamecontrols(before, *st);
    DbBuilder after = readdatabase(st->set);
    EXPECT_EQ(personcount(after), 2);
    EXPECT_EQ(misccount(after), 2);
    EXPECT_EQ(addrcount(after), 1);
}

TEST_F(ImportFailure, AReadFailureHalfWayLeavesTheControlRecordsAsTheyWere) {
    kxt::ScratchDir dir;
    std::string text = crlf(bigfile(1000));
    // The text must be longer than 65536 bytes so that a second read is needed. Otherwise the
    // fault, which spares the first read, would not strike in the middle of the data.
    ASSERT_GT(text.size(), 1u << 16);  // more than one buffer of the reader
    auto st = prepared(kxt::smalldatabase(), text);
    Snapshot before = snapshot(*st);
    const std::string xferpath = resolvename(st->set.filenames[10]);
    int reads = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        return op == FsOp::Read && path == xferpath && ++reads > 1;
    };
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_EQ(messagefrom(*st, 17), "Unable to Read Transfer File...Import Stopped");
    closeall(*st);
    expectsamecontrols(before, *st);
}

TEST_F(ImportFailure, WhenOneCountCannotBeRaisedTheOthersArePutBack) {
    kxt::ScratchDir dir;
    auto st = prepared(kxt::smalldatabase(), crlf(bigfile(3)));
    Snapshot before = snapshot(*st);
    const std::string namepath = resolvename(st->set.filenames[2]);
    const std::string miscfile = dbfilename(st->set, DbFile::Misc);
    // The NAME file fails once the MISC count on the disk has been raised.
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        // Only a flush of the NAME file can fail, and only while the MISC count on the disk
        // differs from its old value. Earlier flushes pass, and once the MISC count has been put
        // back the fault no longer applies.
        if (op != FsOp::Flush || path != namepath) return false;
        std::string misc = kxt::readfile(miscfile);
        return misc.substr(ctlat::reccount, 2) != before.misc.substr(ctlat::reccount, 2);
    };
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    EXPECT_EQ(messagefrom(*st, 16), "Unable to Write Database Files...Import Stopped");
    // The fault is lifted before closing, so anything still waiting can reach the disk. The
    // comparison then also catches a raised count that was left pending.
    st->plat.fs.fault = nullptr;
    closeall(*st);
    expectsamecontrols(before, *st);
}

TEST_F(ImportFailure, NoCountEverStandsForRecordsNotOnTheDisk) {
    kxt::ScratchDir dir;
    auto st = prepared(kxt::smalldatabase(), crlf(bigfile(3)));
    Snapshot before = snapshot(*st);
    // At every file operation: the files as the disk holds them.
    std::vector<Snapshot> seen;
    bool looking = true;
    st->plat.fs.fault = [&](FsOp, const std::string&) {
        // Copies all three files at each file operation of the import. The flag is cleared
        // afterwards so that closeall adds no more copies.
        if (looking) seen.push_back(snapshot(*st));
        return false;
    };
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    looking = false;
    closeall(*st);
    Snapshot after = snapshot(*st);
    // If the MISC control record had not changed, no count would have been raised and the
    // comparisons below would be empty.
    ASSERT_NE(after.misc.substr(0, MISCLEN), before.misc.substr(0, MISCLEN));
    auto raised = [](const std::string& now, const std::string& was) {
        return now.substr(ctlat::reccount, 2) != was.substr(ctlat::reccount, 2);
    };
    // Everything behind record 1. The length is checked first because substr throws when the start
    // lies beyond the end of the text.
    auto data = [](const std::string& img, size_t reclen) { return img.size() > reclen ? img.substr(reclen) : ""; };
    int withcounts = 0;
    for (const Snapshot& s : seen) {
        // Copies with all three counts still old are passed over, as their data may be half
        // written. From the first raised count on, the data of all three files must already be
        // final, not just that of the file whose count changed.
        if (!raised(s.name, before.name) && !raised(s.addr, before.addr) && !raised(s.misc, before.misc)) continue;
        ++withcounts;
        EXPECT_EQ(data(s.name, NAMELEN), data(after.name, NAMELEN));
        EXPECT_EQ(data(s.addr, SHORTADDRLEN), data(after.addr, SHORTADDRLEN));
        EXPECT_EQ(data(s.misc, MISCLEN), data(after.misc, MISCLEN));
    }
    // At least one copy must have been taken with a raised count; otherwise the loop compared
    // nothing.
    EXPECT_GT(withcounts, 0);
}
