// F7: the ADDR file converted between its Short and Long layouts through
// the work files, with its questions, its progress line and every failure.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <set>

#include "convert/convert.h"
#include "db/db.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;

namespace {

const char* const ADDRFILE = "KELADDR.DAT";  // filenames 3 of the default settings
const char* const NEWFILE = "TEMPWORK.NAF";
const char* const OLDFILE = "TEMPWORK.OAF";
const std::string COMPLETE = "Address Conversion is Complete...Old Address File is TEMPWORK.OAF...";

// The column counts from 1, so column 5 puts four blanks before the text. Padding to 78 makes the
// comparison cover the rest of the row as well: leftovers of a longer, earlier message would fail
// it.
std::string messageline(int col, const std::string& text) {
    return fit(std::string(static_cast<size_t>(col - 1), ' ') + text, 78);
}
std::string row25(const State& st) { return kxt::rowtext(st, 25).substr(0, 78); }

// Three Short addresses, texts at the full widths of the layout.
DbBuilder shortdb() {
    // The default builder gives the Short layout. With the control record the ADDR file has four
    // records, which is where the sizes of 4 * LONGADDRLEN below come from.
    DbBuilder db;
    int16_t john = addperson(db, "SMITH", "JOHN", 'M');
    int16_t mary = addperson(db, "JONES", "MARY", 'F');
    int16_t fam = addfamily(db, john, mary, {1870, 1105});
    // Street, city, state and zip fill 30, 15, 4 and 5 characters, so a field copied one byte
    // short or shifted would show.
    addaddress(db, ofperson(john), "14 SUMNER STREET AND MORE TEXT", "EAST BOSTON", "NORTH ANDOVERXY", "MASS", "02128",
               "012-345-6789");
    addaddress(db, ofperson(mary), "3 ELM COURT", "", "CAMBRIDGE", "MA", "02138");  // phone 0, 0, 0
    // Short records keep the phone as three integers, here 5, 12 and 7, so the conversion has to
    // put the leading zeros back.
    int16_t home = addaddress(db, offamily(fam), "22 WALNUT PARK", "", "NEWTON", "MA", "02458", "005-012-0007");
    // Gives one address dates that are not zero; the byte comparison after the round trip then
    // covers those fields too.
    editaddress(db, home, [](Address& a) {
        a.fromyear = 1871;
        a.frommmdd = 312;
        a.toyear = 1890;
    });
    return db;
}

// Gives the exact names in the scratch directory, leaving out those that begin with a dot. A name
// created with trailing blanks would stand out in a comparison of two such sets.
std::set<std::string> filesindir() {
    std::set<std::string> names;
    DIR* d = ::opendir(".");
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
    return names;
}

Bytes bytesof(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Record n (from 1) of a file image.
Bytes recordat(const std::string& image, int reclen, int n) {
    // Record 1 is the control record, so address id is found in record id + 1. A start beyond the
    // end of the image makes substr throw, hence the size checks before the first use.
    return bytesof(image.substr(static_cast<size_t>((n - 1) * reclen), static_cast<size_t>(reclen)));
}

// A conversion answered "Y", "Y", ending on the key after the last
// message; then the menu closes the files.
void convert(State& st) {
    // The two answers accept the conversion and say that a backup exists. The long delay outlasts
    // the few records copied, so that x is left for the last message and is not taken as a key
    // pressed during the copy.
    typekeys(st.plat.con, {'y', 'y', keydelay(1000), 'x'});
    convertaddr(st);
    closeall(st);
}

// The NAME and ADDR files open and check as a fresh function would see them.
bool addropens() {
    // A new state knows nothing of the conversion and judges by the files on disk alone. The key
    // answers a message if an open is refused; without it the script would run out and throw where
    // false is wanted.
    auto st = kxt::startedstate();
    typekeys(st->plat.con, {'k'});
    return opennamefile(*st) && openaddrfile(*st);
}

// The new name keeps the drive part up to the colon, puts TEMPWORK.NAF after it and is fitted to
// 14 characters. "ABC:" takes four, leaving ten for "TEMPWORK.N". The old name is made from the
// new one, not from the ADDR name, so once the cut has removed the N nothing tells the two apart.
TEST(Convert, WorkFileNames) {
    struct Case {
        std::string addr, fresh, old;
    } cases[] = {
        {"KELADDR.DAT   ", "TEMPWORK.NAF  ", "TEMPWORK.OAF  "},
        {"B:KELADDR.DAT ", "B:TEMPWORK.NAF", "B:TEMPWORK.OAF"},
        {"B:\\DATA\\KELADDR.DAT", "B:TEMPWORK.NAF", "B:TEMPWORK.OAF"},  // cut to 14, the folder dropped
        {"data/addr", "TEMPWORK.NAF  ", "TEMPWORK.OAF  "},
        {"ABC:X", "ABC:TEMPWORK.N", "ABC:TEMPWORK.O"},
        {"ABCDE:X", "ABCDE:TEMPWORK", "ABCDE:TEMPWORK"},  // no "N" left: one name for both
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newaddrname(c.addr), c.fresh) << c.addr;
        EXPECT_EQ(oldaddrname(newaddrname(c.addr)), c.old) << c.addr;
    }
}

// The first conversion checks each field of the Long image against the Short record it came from;
// the second turns the result back and expects the original bytes.
TEST(Convert, ShortToLongAndBackGivesTheSameFile) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = shortdb();
    writedatabase(db, st->set);
    const std::string original = kxt::readfile(ADDRFILE);
    std::set<std::string> before = filesindir();

    convert(*st);
    EXPECT_EQ(row25(*st), messageline(5, COMPLETE));
    EXPECT_EQ(kxt::readfile(OLDFILE), original);
    EXPECT_FALSE(fileexists(NEWFILE));
    const std::string longimage = kxt::readfile(ADDRFILE);
    // An assertion, because the records below are cut out of this image at fixed offsets.
    ASSERT_EQ(longimage.size(), 4u * LONGADDRLEN);

    // The control record: copied whole and padded with blanks, the layout 1.
    Bytes ctl = recordat(longimage, LONGADDRLEN, 1);
    Bytes oldctl = recordat(original, SHORTADDRLEN, 1);
    EXPECT_EQ(getint(&ctl[1]), 1);
    // Starts at offset 3, just past the layout integer, which is meant to differ between the two
    // files.
    EXPECT_TRUE(std::equal(oldctl.begin() + 3, oldctl.end(), ctl.begin() + 3));
    EXPECT_EQ(Bytes(ctl.begin() + SHORTADDRLEN, ctl.end()), Bytes(LONGADDRLEN - SHORTADDRLEN, ' '));

    // The second address was given no phone: its three zeros become a text of zeros, not blanks.
    const char* phones[] = {"012-345-6789  ", "000-000-0000  ", "005-012-0007  "};
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE("address " + std::to_string(id));
        Bytes rec = recordat(longimage, LONGADDRLEN, id + 1);
        Bytes oldrec = recordat(original, SHORTADDRLEN, id + 1);
        Address was = decodeaddress(oldrec, false);
        Address now = decodeaddress(rec, true);
        // The first 18 bytes are laid out alike in both formats and have to be carried over
        // untouched.
        EXPECT_TRUE(std::equal(oldrec.begin(), oldrec.begin() + 18, rec.begin()));
        EXPECT_EQ(now.phone, phones[id - 1]);
        EXPECT_EQ(now.line1, was.line1);
        EXPECT_EQ(now.line2, was.line2);
        // City, state and zip grow from 15, 4 and 5 characters to 20, 12 and 12, the added ones
        // blank. The Short layout has no country, so that comes out blank.
        EXPECT_EQ(now.city, fit(was.city, 20));
        EXPECT_EQ(now.state, fit(was.state, 12));
        EXPECT_EQ(now.zip, fit(was.zip, 12));
        EXPECT_EQ(now.country, std::string(16, ' '));
    }

    // Back to Short: the old TEMPWORK.OAF goes first, the records come back
    // byte for byte, phone integers included.
    auto again = kxt::startedstate();
    // The same call now goes the other way, since the direction follows from the layout noted in
    // the control record.
    convert(*again);
    EXPECT_EQ(row25(*again), messageline(5, COMPLETE));
    EXPECT_EQ(kxt::readfile(ADDRFILE), original);
    // The earlier TEMPWORK.OAF, which held the Short file, has given way to the Long one just
    // converted.
    EXPECT_EQ(kxt::readfile(OLDFILE), longimage);
    before.insert(OLDFILE);
    EXPECT_EQ(filesindir(), before);  // work names without trailing blanks
    EXPECT_TRUE(addropens());
}

// Going to Short loses data by design: the longer texts are cut at the right, the country is
// dropped and the phone text is split into integers.
TEST(Convert, LongToShortCutsTextsAndTakesThePhoneApart) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db({4711, 815, 2026}, true);
    int16_t p = addperson(db, "SMITH", "JOHN", 'M');
    // City, state and zip fill their Long widths of 20, 12 and 12, so the cuts fall at 15, 4 and
    // 5.
    int16_t a = addaddress(db, ofperson(p), "1 LONG ROAD", "UNIT 7", "ABCDEFGHIJKLMNOPQRST", "CALIFORNIA12",
                           "12345-67890X", "012-345-6789");
    editaddress(db, a, [](Address& r) { r.country = "CANADA"; });
    addaddress(db, ofperson(p), "2 SHORT ROAD");  // a blank phone text
    writedatabase(db, st->set);
    const std::string original = kxt::readfile(ADDRFILE);

    typekeys(st->plat.con, {'y', 'y', keydelay(1000)});
    // The script ends without a key for the last message, so the wait for it throws. The files
    // read below are therefore as they stand while that message is still showing: the renames are
    // done before it.
    EXPECT_THROW(convertaddr(*st), ScriptExhausted);  // at the last message
    EXPECT_EQ(row25(*st), messageline(5, COMPLETE));

    const std::string image = kxt::readfile(ADDRFILE);
    ASSERT_EQ(image.size(), 3u * SHORTADDRLEN);
    EXPECT_EQ(getint(&recordat(image, SHORTADDRLEN, 1)[1]), 0);
    Address r = decodeaddress(recordat(image, SHORTADDRLEN, 2), false);
    EXPECT_EQ(r.line1, fit("1 LONG ROAD", 30));
    EXPECT_EQ(r.line2, fit("UNIT 7", 30));
    EXPECT_EQ(r.city, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(r.state, "CALI");
    EXPECT_EQ(r.zip, "12345");
    // The text 012 becomes the integer 12; a Long file made from it gets the zero back by padding.
    EXPECT_EQ(r.phonearea, 12);
    EXPECT_EQ(r.phoneexch, 345);
    EXPECT_EQ(r.phonenum, 6789);
    Address blank = decodeaddress(recordat(image, SHORTADDRLEN, 3), false);
    EXPECT_EQ(blank.phonearea + blank.phoneexch + blank.phonenum, 0);
    EXPECT_EQ(kxt::readfile(OLDFILE), original);
}

TEST(Convert, RecordsBeyondTheCountAreNotCopied) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = shortdb();
    Bytes stray = newaddressimage(false);
    // The stray record lengthens the file without raising the count. A copy that ran to the end of
    // the file would give more than the four records expected.
    setrecord(db, DbFile::Addr, addrcount(db) + 3, stray);  // two records past the count
    writedatabase(db, st->set);
    convert(*st);
    EXPECT_EQ(kxt::readfile(ADDRFILE).size(), 4u * LONGADDRLEN);
}

// Both work files have to be on the drive of the ADDR file, which the final message shows in the
// name; the last check makes sure that no old file turns up without the drive.
TEST(Convert, AddrFileOnDriveBConvertsThroughDriveBWorkFiles) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->set.filenames[3] = "B:KELADDR.DAT ";
    writedatabase(shortdb(), st->set);
    const std::string original = kxt::readfile("B:KELADDR.DAT");
    convert(*st);
    EXPECT_EQ(row25(*st), messageline(5, "Address Conversion is Complete...Old Address File is B:TEMPWORK.OAF..."));
    EXPECT_EQ(kxt::readfile("B:TEMPWORK.OAF"), original);
    EXPECT_EQ(kxt::readfile("B:KELADDR.DAT").size(), 4u * LONGADDRLEN);
    EXPECT_FALSE(fileexists("B:TEMPWORK.NAF"));
    EXPECT_FALSE(fileexists(OLDFILE));
}

TEST(Convert, KeyShowsProgressAndEscStopsAtOnce) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(shortdb(), st->set);
    const std::string original = kxt::readfile(ADDRFILE);
    // No key at record 1, a key at record 2, Esc at record 3.
    typekeys(st->plat.con, {'y', 'y', keydelay(1), 'k', K_ESC});
    convertaddr(*st);
    // The progress line of record 2 is still on the screen after Esc at record 3, so stopping puts
    // up no message of its own. The time is the one the test clock gives, and the text has no
    // blank before it.
    EXPECT_EQ(row25(*st), messageline(19, "Processing record 2 of 3 at10:11:12"));
    EXPECT_EQ(kxt::readfile(ADDRFILE), original);
    // The unfinished new file stays behind; as neither rename has been made, the ADDR file is
    // still the original.
    EXPECT_TRUE(fileexists(NEWFILE));
    EXPECT_FALSE(fileexists(OLDFILE));
}

TEST(Convert, KeyDuringTheCopyDoesNotStopIt) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(shortdb(), st->set);
    // Here the key comes at the first record, ahead of the delay. It may bring up the progress
    // line, but the copy has to run to its end.
    typekeys(st->plat.con, {'y', 'y', 'k', keydelay(1000), 'x'});
    convertaddr(*st);
    EXPECT_EQ(row25(*st), messageline(5, COMPLETE));
    EXPECT_EQ(kxt::readfile(ADDRFILE).size(), 4u * LONGADDRLEN);
}

// Each script stops one key short, so the next question throws while its text is on row 25. That
// shows which question follows which answer without finishing the conversion.
TEST(Convert, QuestionsAskInTurn) {
    struct Case {
        std::vector<int> keys;
        int col;
        std::string text;
    } cases[] = {
        {{}, 9, "Converting from Short to Long format Address File...Okay? (Y/N)"},
        {{'y'}, 17, "Have you backed up file KELADDR.DAT?...(Y/N)"},
        {{'Y', 'n'}, 15, "Do you wish to continue without a backup?...(Y/N)"},
        {{'y', 'x'}, 15, "Do you wish to continue without a backup?...(Y/N)"},  // any key but Y and Esc
    };
    for (const auto& c : cases) {
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(shortdb(), st->set);
        for (int k : c.keys) typekeys(st->plat.con, {k});
        EXPECT_THROW(convertaddr(*st), ScriptExhausted);
        EXPECT_EQ(row25(*st), messageline(c.col, c.text));
    }
}

// At the first and the last question a key other than Y, N and Esc sounds one tone and the
// question waits on: q then N gives one tone. The backup question takes such a key as a no,
// without a tone.
TEST(Convert, DecliningLeavesTheAddrFileAsItWas) {
    struct Case {
        std::vector<int> keys;
        int tones;
    } cases[] = {
        {{'n'}, 0},           {{K_ESC}, 0},           {{'q', 'N'}, 1},           {{'y', K_ESC}, 0},
        {{'y', 'n', 'n'}, 0}, {{'y', 'n', K_ESC}, 0}, {{'y', 'n', 'q', 'n'}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(shortdb(), st->set);
        const std::string original = kxt::readfile(ADDRFILE);
        for (int k : c.keys) typekeys(st->plat.con, {k});
        convertaddr(*st);
        closeall(*st);  // as the menu does after every function
        EXPECT_EQ(kxt::readfile(ADDRFILE), original);
        // The new file is created before the questions are asked, so declining leaves it with
        // nothing but its control record.
        EXPECT_EQ(kxt::readfile(NEWFILE).size(), static_cast<size_t>(LONGADDRLEN));  // its control record
        EXPECT_FALSE(fileexists(OLDFILE));
        EXPECT_EQ(st->plat.con.tones, c.tones);
    }
    // Y at the last question goes on without a backup.
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(shortdb(), st->set);
    typekeys(st->plat.con, {'y', 'n', 'y', keydelay(1000), 'x'});
    convertaddr(*st);
    EXPECT_EQ(row25(*st), messageline(5, COMPLETE));
}

// The ADDR file is first renamed to the old work name, then the new file takes its place. If the
// second rename fails, the first is undone; only when that fails too is there no file under the
// ADDR name.
TEST(Convert, FailedRenameNeverLosesTheAddrFile) {
    struct Case {
        std::set<std::string> failing;  // renames of these files fail
        std::string text;
        bool addrthere;
    } cases[] = {
        {{ADDRFILE}, "Unable to Rename KELADDR.DAT...Address File is Unchanged...", true},
        {{NEWFILE}, "Unable to Rename TEMPWORK.NAF...Address File is Unchanged...", true},
        // Even the way back fails: the message says where the old file is.
        {{NEWFILE, OLDFILE}, "Unable to Rename TEMPWORK.NAF...Old Address File is TEMPWORK.OAF...", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(shortdb(), st->set);
        const std::string original = kxt::readfile(ADDRFILE);
        // The lambda captures its own copy of the set, since the fault hook is kept in the state
        // and called later, during the conversion.
        auto failing = c.failing;
        st->plat.fs.fault = [failing](FsOp op, const std::string& path) {
            return op == FsOp::Rename && failing.count(path) > 0;
        };
        convert(*st);
        EXPECT_EQ(row25(*st), messageline(4, c.text));
        EXPECT_EQ(st->plat.con.tones, 1);
        EXPECT_EQ(kxt::readfile(NEWFILE).size(), 4u * LONGADDRLEN);  // the converted file is kept
        if (c.addrthere) {
            EXPECT_EQ(kxt::readfile(ADDRFILE), original);
            EXPECT_FALSE(fileexists(OLDFILE));
            // The check runs on a new state without the fault, so it tells whether the files
            // themselves are still usable.
            EXPECT_TRUE(addropens());
        } else {
            EXPECT_EQ(kxt::readfile(OLDFILE), original);
        }
    }
}

// Besides a real failure to create, the ADDR file may itself bear one of the work names, compared
// without regard to case. All three end in the same message, which names the new file even when
// the clash is with the old one.
TEST(Convert, NewFileThatCannotBeCreatedIsReported) {
    struct Case {
        std::string name;
        std::string addrname;  // the ADDR file setting
        bool createfails;
    } cases[] = {
        {"create fails", "KELADDR.DAT   ", true},
        // The ADDR file itself under a work name would be deleted.
        {"ADDR named like the old work file", "TEMPWORK.OAF  ", false},
        {"ADDR named like the new work file", "tempwork.naf  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        st->set.filenames[3] = c.addrname;
        writedatabase(shortdb(), st->set);
        // The setting is padded to 14 characters, while the name on disk has no trailing blanks.
        const std::string addrfile = trimright(c.addrname);
        const std::string original = kxt::readfile(addrfile);
        if (c.createfails)
            st->plat.fs.fault = [](FsOp op, const std::string& path) { return op == FsOp::Create && path == NEWFILE; };
        // The one key answers the error message. Were a question asked first, k would not be
        // accepted there and the script would run out.
        typekeys(st->plat.con, {'k'});
        convertaddr(*st);  // no question follows
        EXPECT_EQ(row25(*st), messageline(10, "Error Trying to Create New Address File:TEMPWORK.NAF..."));
        EXPECT_EQ(kxt::readfile(addrfile), original);
    }
}

TEST(Convert, FailureDuringTheCopyLeavesTheAddrFile) {
    struct Case {
        std::string name;
        FsOp op;
        int nth;  // the n-th operation of that kind on the new file fails
    } cases[] = {
        {"write of record 2", FsOp::Write, 3},    // write 1 is the control record
        {"forcing to the disk", FsOp::Flush, 2},  // after the data has gone to the OS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(shortdb(), st->set);
        const std::string original = kxt::readfile(ADDRFILE);
        // The counter is shared because a std::function may copy its lambda; with a plain captured
        // int each copy would count for itself.
        auto count = std::make_shared<int>(0);
        FsOp op = c.op;
        int nth = c.nth;
        // Only operations of the right kind on the new file are counted, as the increment comes
        // last in the condition. Testing for equality makes just that one operation fail and lets
        // later ones through.
        st->plat.fs.fault = [count, op, nth](FsOp o, const std::string& path) {
            return o == op && path == NEWFILE && ++*count == nth;
        };
        convert(*st);
        EXPECT_EQ(row25(*st), messageline(24, "Error Converting Address File..."));
        EXPECT_EQ(kxt::readfile(ADDRFILE), original);
        // Without an old file on disk the renames cannot have begun, so an error even in the final
        // flush comes early enough to keep the original in place.
        EXPECT_FALSE(fileexists(OLDFILE));
    }
}

// With no ADDR file written, the open is refused, and this has to happen before the new file is
// created. The key dismisses the refusal, after which its part of row 25 is blank again.
TEST(Convert, RefusedAddrFileCreatesNoWorkFile) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = shortdb();
    db.writeaddr = false;
    writedatabase(db, st->set);
    typekeys(st->plat.con, {'k'});
    convertaddr(*st);
    EXPECT_EQ(kxt::textat(*st, 25, 22, 50), std::string(50, ' '));  // the open's message, blanked after the key
    EXPECT_FALSE(fileexists(NEWFILE));
}

}  // namespace
