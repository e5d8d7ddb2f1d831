// Opening and checking the database files, the selection and family
// tables, the INDX entries, records by id and the control-record counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "db/db.h"
#include "forms/display.h"
#include "forms/text.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;

namespace {

const char* const NAMEFILE = "KELNAME.DAT";
const char* const ADDRFILE = "KELADDR.DAT";
const char* const MISCFILE = "KELMISC.DAT";
const char* const INDXFILE = "KELINDX.DAT";
const char* const SELFILE = "KELSELW.DAT";

// Row 25 as a message leaves it: blanks up to the column, the text, blanks
// up to column 78.
std::string messageline(int col, const std::string& text) {
    // The column counts from 1, so col - 1 blanks come first; a column of 0 would wrap to a huge
    // length. "Invalid NAME File..." at column 30 gives 29 blanks, 20 characters and 29 blanks, 78
    // in all.
    return fit(std::string(static_cast<size_t>(col - 1), ' ') + text, 78);
}

// Columns 79 and 80 are cut off, so no comparison made through this helper says anything about
// them.
std::string row25(const State& st) { return kxt::rowtext(st, 25).substr(0, 78); }

// Row 25 filled with marks, so that what an operation writes or blanks shows.
void markrow25(State& st) { writeat(st, 25, 1, std::string(80, 'x')); }

// Ids follow the order of adding: JOHN 1, MARY 2, THOMAS 3. In the MISC file the child's places
// record comes before the family, which is therefore id 2. Other tests rely on these numbers, so a
// record added in between would shift them.
DbBuilder threepersons() {
    DbBuilder db;
    int16_t a = addperson(db, "ASHDOWN", "JOHN", 'M');
    int16_t b = addperson(db, "PRICE", "MARY", 'F');
    int16_t c = addchild(db, a, b, "ASHDOWN", "THOMAS", 'M');
    addplaces(db, ofperson(c), "BOSTON", "");
    addaddress(db, ofperson(a), "14 SUMNER STREET", "", "BOSTON", "MA", "02128", "617-555-0142");
    addfamily(db, a, b, {1875, 612});
    return db;
}

// Opens the NAME file first, as every caller of the other opens does.
std::function<bool(State&)> afterName(bool (*open)(State&)) {
    return [open](State& st) {
        // A throw, not a false result: false is what the refusal test waits for, so a NAME file
        // that failed to open would otherwise pass for the refusal of the second file.
        if (!opennamefile(st)) throw std::logic_error("the NAME file did not open");
        return open(st);
    };
}

// Binds the second argument to false, which makes the selection come from the work file, and so
// gives buildselection the one-argument form that afterName takes.
bool selected(State& st) { return buildselection(st, false); }

// What row 25 holds once the key is taken: the message as it was, 78 blanks, or blanks in columns
// 22 to 71 only with the marks on both sides kept.
enum class After { Stays, Blanked, Cols22to71 };

// One way an open is refused. The fields are used in the order damage, files, open; damage works
// on the images in memory, files on what is already on disk, which is how a file can be missing or
// have no bytes at all.
struct Refusal {
    std::string name;
    std::function<void(DbBuilder&)> damage;  // before the files are written
    std::function<void()> files;             // after
    std::function<bool(State&)> open;
    int col;
    std::string text;
    After after;
    std::string missing;  // a file that must not be created
};

std::vector<Refusal> refusals() {
    auto none = [](DbBuilder&) {};
    auto nofiles = [] {};
    // These two return an action and do nothing yet. The table is built before any scratch folder
    // exists, so the file must be touched only when prepared() runs the action.
    auto removed = [](const char* f) { return [f] { std::remove(f); }; };
    auto emptied = [](const char* f) { return [f] { kxt::writefile(f, ""); }; };
    // The value is a mask laid over the byte with exclusive or, so a mask other than 0 is sure to
    // change it. 0x20 switches an ASCII letter's case: 'X' in the INDX header becomes 'x'. Record
    // 1 starts at byte 0 of the image, so the same offset serves for reading and for poking.
    auto poke = [](DbFile file, size_t at, uint8_t v) {
        return [=](DbBuilder& db) { pokebyte(db, file, 1, at, static_cast<uint8_t>(image(db, file)[at] ^ v)); };
    };
    auto name = afterName;
    std::vector<Refusal> r = {
        {"NAME missing", none, removed(NAMEFILE), opennamefile, 25, "Unable to open file KELNAME.DAT...", After::Stays,
         NAMEFILE},
        {"NAME empty", none, emptied(NAMEFILE), opennamefile, 30, "Invalid NAME File...", After::Stays, ""},
        {"NAME letter", poke(DbFile::Name, 0, 0x20), nofiles, opennamefile, 30, "Invalid NAME File...", After::Stays,
         ""},
        {"ADDR missing", none, removed(ADDRFILE), name(openaddrfile), 22, "Unable to open file KELADDR.DAT...",
         After::Cols22to71, ADDRFILE},
        {"ADDR empty", none, emptied(ADDRFILE), name(openaddrfile), 28, "Invalid ADDRESS File...", After::Blanked, ""},
        {"ADDR letter", poke(DbFile::Addr, 0, 0x20), nofiles, name(openaddrfile), 28, "Invalid ADDRESS File...",
         After::Blanked, ""},
        {"MISC missing", none, removed(MISCFILE), name(openmiscfile), 22, "Unable to open file KELMISC.DAT...",
         After::Stays, MISCFILE},
        {"MISC empty", none, emptied(MISCFILE), name(openmiscfile), 30, "Invalid MISC File...", After::Blanked, ""},
        {"MISC letter", poke(DbFile::Misc, 0, 0x20), nofiles, name(openmiscfile), 30, "Invalid MISC File...",
         After::Blanked, ""},
        {"INDX missing", none, removed(INDXFILE), name(openindxfile), 23, "Unable to Open File KELINDX.DAT...",
         After::Stays, INDXFILE},
        {"INDX empty", none, emptied(INDXFILE), name(openindxfile), 30, "Invalid INDEX File...", After::Stays, ""},
        {"INDX letter", poke(DbFile::Indx, 0, 0x20), nofiles, name(openindxfile), 30, "Invalid INDEX File...",
         After::Stays, ""},
        {"INDX one short", [](DbBuilder& db) { pokeint(db, DbFile::Indx, 1, 12, 2); }, nofiles, name(openindxfile), 28,
         "Incomplete INDEX File...", After::Stays, ""},
        {"SELECT missing", none, removed(SELFILE), name(selected), 25, "Unable to open file KELSELW.DAT...",
         After::Blanked, SELFILE},
        {"SELECT letter", poke(DbFile::Select, 0, 0x20), nofiles, name(selected), 27, "Invalid SELECT Work File...",
         After::Stays, ""},
        {"SELECT byte 1 not 5", poke(DbFile::Select, 1, 0x01), nofiles, name(selected), 27,
         "Invalid SELECT Work File...", After::Stays, ""},
        {"SELECT selcount", [](DbBuilder& db) { pokeint(db, DbFile::Select, 1, 13, 4); }, nofiles, name(selected), 21,
         "Unmatched NAME & Select Work Files...", After::Stays, ""},
    };
    // Each of the three stamp integers, alone, makes a file another
    // database's; a change in its high byte only counts as well.
    for (size_t i = 0; i < 3; ++i) {
        // Only for the trace and message names, which count the stamp integers from 1.
        std::string n = std::to_string(i + 1);
        // Integers are stored low byte first, so this offset is the low byte of stamp integer i
        // and the mask changes the integer by 1.
        r.push_back({"ADDR setid" + n, poke(DbFile::Addr, ctlat::setid + 2 * i, 1), nofiles, name(openaddrfile), 23,
                     "Unmatched NAME & ADDRESS Files...", After::Stays, ""});
        // One byte further on is the high byte: the integer is off by 256 while its low byte still
        // agrees, so a comparison of low bytes alone would let the file through.
        r.push_back({"MISC setid" + n, poke(DbFile::Misc, ctlat::setid + 2 * i + 1, 1), nofiles, name(openmiscfile), 25,
                     "Unmatched NAME & MISC Files...", After::Stays, ""});
        r.push_back({"INDX setid" + n, poke(DbFile::Indx, indxat::setid + 2 * i, 1), nofiles, name(openindxfile), 25,
                     "Unmatched NAME & INDEX Files...", After::Stays, ""});
        r.push_back({"SELECT setid" + n, poke(DbFile::Select, selectat::setid + 2 * i, 1), nofiles, name(selected), 21,
                     "Unmatched NAME & Select Work Files...", After::Stays, ""});
    }
    return r;
}

// Needs the caller's scratch folder to be the current one. The damage goes in before the files are
// written and c.files() runs after, since writing the database would put a removed or emptied file
// back. Row 25 is marked last, on the state that the test goes on to use.
std::unique_ptr<State> prepared(const Refusal& c) {
    DbBuilder db = threepersons();
    c.damage(db);
    writedatabase(db, kxt::newstate()->set);
    c.files();
    auto st = kxt::newstate();
    markrow25(*st);
    return st;
}

}  // namespace

// Every refusal shows its message at its column, waits for one key, and
// leaves row 25 as its table says; a missing file is never created.
TEST(DatabaseOpens, EachRefusalWithItsMessageKeyAndRow) {
    // Each case runs twice, first without a key to see the message while it waits, then with one
    // key to see what is left behind.
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        kxt::ScratchDir dir;
        // The ADDR trap writes its text alone, without blanks around it.
        std::string shown = c.after == After::Cols22to71
                                ? std::string(21, 'x') + c.text + std::string(57 - c.text.size(), 'x')
                                : messageline(c.col, c.text);
        {
            // With no key to read, the run stops in the wait: the message is up.
            auto st = prepared(c);
            // The exception is what the scripted console gives when a key is wanted and none is
            // left, so it proves that the open does wait.
            EXPECT_THROW(c.open(*st), ScriptExhausted);
            EXPECT_EQ(row25(*st), shown);
            EXPECT_TRUE(kxt::inrole(*st, 25, c.col, static_cast<int>(c.text.size()), ROLE_NORMAL));
        }
        // Files and state are made anew, because the first run was cut off in the middle of its
        // wait.
        auto st = prepared(c);
        typekeys(st->plat.con, {'k'});
        EXPECT_FALSE(c.open(*st));
        // With the check above this means exactly one key: a second wait would have thrown, and an
        // unread key would still be in the script.
        EXPECT_TRUE(st->plat.con.script.empty());
        // The last form adds up to the 78 columns compared: 21 marks, 50 blanks for columns 22 to
        // 71, then 7 marks.
        std::string after = c.after == After::Stays     ? shown
                            : c.after == After::Blanked ? std::string(78, ' ')
                                                        : std::string(21, 'x') + std::string(50, ' ') + "xxxxxxx";
        EXPECT_EQ(row25(*st), after);
        if (!c.missing.empty()) {
            EXPECT_FALSE(fileexists(c.missing));
        }
        // Holds for each row of the table, also where the SELECT file was opened and then refused
        // for its contents.
        EXPECT_FALSE(recisopen(st->files.select));
    }
}

TEST(DatabaseOpens, NameFileOpensWithItsCount) {
    for (bool empty : {true, false}) {
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        // A database without persons still has its control record and opens with count 0, unlike
        // the NAME file of no bytes in the table of refusals.
        writedatabase(empty ? DbBuilder() : threepersons(), st->set);
        markrow25(*st);
        EXPECT_TRUE(opennamefile(*st));
        EXPECT_EQ(st->db.personcount, empty ? 0 : 3);
        EXPECT_EQ(st->files.name.reclen, 100);
        EXPECT_EQ(row25(*st), std::string(78, 'x'));  // no message, no key
    }
}

// The layout code decides the record length; the first read at 108 bytes
// still finds it in a Long file.
TEST(DatabaseOpens, AddrLayoutFromTheControlRecord) {
    // Layout code 0 goes with 108-byte records, codes 1 and 2 both with 152-byte ones.
    struct Case {
        bool longfile;
        int16_t alayout;
        int reclen;
    };
    for (Case c : {Case{false, 0, 108}, Case{true, 1, 152}, Case{true, 2, 152}}) {
        SCOPED_TRACE(c.alayout);
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        DbBuilder db({4711, 815, 2026}, c.longfile);
        int16_t p = addperson(db, "ASHDOWN", "JOHN", 'M');
        addaddress(db, ofperson(p), "14 SUMNER STREET", "", "BOSTON", "MA", "02128");
        addaddress(db, ofperson(p), "60 STATE STREET", "", "BOSTON", "MA", "02109", "617-555-0142");
        // Written over the builder's own code after the records are in place, so that code 2 can
        // be tried on the same Long file.
        pokeint(db, DbFile::Addr, 1, 1, c.alayout);
        writedatabase(db, st->set);
        ASSERT_TRUE(opennamefile(*st));
        ASSERT_TRUE(openaddrfile(*st));
        EXPECT_EQ(st->files.addr.reclen, c.reclen);
        EXPECT_EQ(st->db.addrlong, c.longfile);
        EXPECT_EQ(st->db.alayout, c.alayout);
        EXPECT_EQ(st->db.addrcount, 2);
        // Id 2 is the third record, so it starts at byte 216 in a Short file and at 304 in a Long
        // one. Reading it correctly shows that the new record length is really used after the
        // open.
        Address a = getaddress(*st, 2);
        EXPECT_EQ(a.line1, fit("60 STATE STREET", 30));
        EXPECT_EQ(phonetext(a), "617-555-0142  ");
        // The two addresses of one person are chained, the first pointing to the second by id.
        EXPECT_EQ(getaddress(*st, 1).nextaddr, 2);
    }
}

TEST(FamilyTable, OneElementPerMiscIdAllZero) {
    for (int records : {0, 5}) {
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        DbBuilder db;
        int16_t p = addperson(db, "ASHDOWN", "JOHN", 'M');
        for (int i = 0; i < records; ++i) addwork(db, p, "CLERK");
        writedatabase(db, st->set);
        st->famtable.assign(40, 9);  // an earlier table is discarded
        ASSERT_TRUE(opennamefile(*st));
        EXPECT_TRUE(openmiscfile(*st));
        EXPECT_EQ(st->db.misccount, records);
        // The table is indexed by MISC id, and ids start at 1, so it has one element more than
        // there are records: 5 records give 6 elements, no records give 1.
        EXPECT_EQ(st->famtable, std::vector<int16_t>(static_cast<size_t>(records) + 1, 0));
    }
}

TEST(FamilyTable, ShortMemoryLeavesTheMinimalTable) {
    kxt::ScratchDir dir;
    DbBuilder db = threepersons();
    // These five records alone call for at least six elements, above the limit of 4 set below.
    for (int i = 0; i < 5; ++i) addwork(db, 1, "CLERK");
    writedatabase(db, kxt::newstate()->set);
    // Returns a state with the NAME file open and the limit set, stopped just before the MISC
    // open. Each call starts afresh, so the run that ends in the wait leaves nothing over for the
    // run with a key.
    auto run = [](std::initializer_list<int> keys) {
        auto st = kxt::newstate();
        st->db.tablelimit = 4;
        st->famtable.assign(40, 9);
        typekeys(st->plat.con, keys);
        if (!opennamefile(*st)) throw std::logic_error("the NAME file did not open");
        return st;
    };
    auto st = run({});
    EXPECT_THROW(openmiscfile(*st), ScriptExhausted);
    EXPECT_EQ(row25(*st), messageline(21, "Insufficient Memory to Build Table..."));
    st = run({'k'});
    EXPECT_FALSE(openmiscfile(*st));
    EXPECT_EQ(row25(*st), messageline(21, "Insufficient Memory to Build Table..."));
    // The 40 old elements are gone even though the open failed; two zero elements remain.
    EXPECT_EQ(st->famtable, std::vector<int16_t>(2, 0));
}

// The entries start after the header, whatever its length, read from bits
// 0-6 of byte 1; the header bytes before them are never taken for entries.
TEST(IndxFile, FirstEntryFollowsTheHeaderLength) {
    // The entries are 2 bytes long, so the start record is the header length divided by 2: 28
    // gives 14 and 30 gives 15. In the third case bit 7 of the length byte is set and must not
    // count.
    struct Case {
        uint8_t byte1;
        size_t firstbyte;
        long startrecord;
    };
    for (Case c : {Case{28, 28, 14}, Case{30, 30, 15}, Case{28 | 0x80, 28, 14}}) {
        SCOPED_TRACE(int(c.byte1));
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        DbBuilder db = threepersons();
        // The builder leaves the INDX file out, as this test writes its own by hand.
        db.writeindx = false;
        writedatabase(db, st->set);
        // Two filler bytes read as one integer give 0x1111, which is 4369 and no person's id.
        Bytes x(c.firstbyte, 0x11);  // a misplaced read would see 4369
        x[0] = 'X';
        x[1] = c.byte1;
        for (size_t i = 0; i < 3; ++i) putint(&x[2 + 2 * i], db.stamp[i]);
        putint(&x[12], 3);
        // The ids are out of numeric order, so the result can only come from the entries
        // themselves. Each is written low byte first with a high byte of 0.
        for (int16_t id : {3, 1, 2}) {
            x.push_back(static_cast<uint8_t>(id));
            x.push_back(0);
        }
        kxt::writefile(INDXFILE, std::string(x.begin(), x.end()));
        ASSERT_TRUE(opennamefile(*st));
        ASSERT_TRUE(openindxfile(*st));
        EXPECT_EQ(st->db.indxstart, c.startrecord);
        EXPECT_EQ(st->files.indx.reclen, 2);
        indxrewind(*st);
        std::vector<int16_t> got;
        // Four reads for three entries, to see what the read past the last one gives.
        for (int i = 0; i < 4; ++i) got.push_back(indxentry(*st));
        EXPECT_EQ(got, (std::vector<int16_t>{3, 1, 2, 0}));  // past the end: 0
        // Rewinding must go back to the first entry, not to the start of the file, also after a
        // read past the end.
        indxrewind(*st);
        EXPECT_EQ(indxentry(*st), 3);
    }
}

namespace {

// A NAME file of n persons and a hand-made SELECT work file: the header,
// then `skip` records of other layouts (never zero), then the map.
struct SelectFixture {
    // The folder must stay the first member: members are built in the order of declaration, and
    // the constructor writes files into the current folder.
    kxt::ScratchDir dir;
    std::unique_ptr<State> st = kxt::newstate();
    DbBuilder db;
    Bytes sel;

    // Leaves the work file in memory only. A test sets its flags through flag() and then calls
    // write(), which puts in the two counts and creates the file.
    explicit SelectFixture(int n, uint8_t skip) {
        for (int i = 0; i < n; ++i) addperson(db, "P" + std::to_string(i + 1), "");
        db.writeselect = false;
        writedatabase(db, st->set);
        sel.assign(SELECTLEN, 0);
        sel[0] = 'W';
        sel[1] = 5;
        for (size_t i = 0; i < 3; ++i) putint(&sel[2 + 2 * i], db.stamp[i]);
        sel[12] = skip;
        putint(&sel[13], static_cast<int16_t>(n));
        // With every skipped byte set to 1, a map read too early would show persons as selected
        // who are not.
        sel.resize(sel.size() + skip * SELECTLEN, 1);
        // One map record covers 100 persons, rounded up: 100 persons take 1 record, 101 take 2 and
        // 250 take 3.
        size_t maps = static_cast<size_t>(n + 99) / 100;
        size_t at = sel.size();
        sel.resize(at + maps * SELECTLEN, 0);
        for (size_t m = 0; m < maps; ++m) sel[at + m * SELECTLEN + 100] = 1;  // the unused byte
    }
    // Map byte of person id i (from 1).
    uint8_t& flag(int i) {
        // The map starts after the header and the skipped records. Person 100 is byte 99 of the
        // first map record, person 101 byte 0 of the second. Ids must lie between 1 and 100 times
        // the number of map records, as nothing here checks them.
        size_t at = static_cast<size_t>(1 + sel[12]) * SELECTLEN;
        return sel[at + static_cast<size_t>((i - 1) / 100) * SELECTLEN + static_cast<size_t>((i - 1) % 100)];
    }
    // Flags set after this call do not reach the file. The counts are the caller's choice and need
    // not agree with the flags.
    void write(int16_t selnum1, int16_t selnum2) {
        putint(&sel[15], selnum1);
        putint(&sel[19], selnum2);
        kxt::writefile(SELFILE, std::string(sel.begin(), sel.end()));
    }
};

}  // namespace

TEST(SelectionTable, MapReadAfterTheSkippedRecords) {
    SelectFixture f(250, 3);
    for (int i : {1, 100, 101, 250}) f.flag(i) = 1;
    for (int i = 251; i <= 300; ++i) f.flag(i) = 1;  // bytes 50-99 of record 7: nobody's
    // The counts add up to 3 although four persons are flagged, so the test can tell the header's
    // count from a count of the flags.
    f.write(2, 1);
    f.st->seqtable.assign(600, 7);
    ASSERT_TRUE(opennamefile(*f.st));
    EXPECT_TRUE(buildselection(*f.st, false));
    // Element 0 belongs to nobody, hence 251 elements for 250 persons; the 600 old ones must be
    // gone.
    std::vector<int16_t> want(251, 0);
    for (int i : {1, 100, 101, 250}) want[static_cast<size_t>(i)] = 1;
    EXPECT_EQ(f.st->seqtable, want);
    EXPECT_EQ(f.st->db.numselected, 3);  // the header's count, selnum1 + selnum2
    EXPECT_EQ(f.st->db.numcovered, 250);
    // The 3 here could be the map records or the persons selected, which are equal in this case;
    // the next test tells them apart.
    EXPECT_EQ(row25(*f.st), messageline(22, "Selection Set # 3 Loaded at 10:11:12"));
    EXPECT_FALSE(recisopen(f.st->files.select));
}

TEST(SelectionTable, ProgressCountIsTheMapRecordsRead) {
    // Only the last person is flagged and the header count is 1, so the "# 2" expected for 101
    // persons can only be the number of map records.
    struct Case {
        int persons;
        int sets;
    };
    for (Case c : {Case{1, 1}, Case{100, 1}, Case{101, 2}}) {
        SCOPED_TRACE(c.persons);
        SelectFixture f(c.persons, 0);
        f.flag(c.persons) = 1;
        f.write(1, 0);
        ASSERT_TRUE(opennamefile(*f.st));
        ASSERT_TRUE(buildselection(*f.st, false));
        // The last element is the last person's, which for 101 persons comes from the second map
        // record.
        EXPECT_EQ(f.st->seqtable.back(), 1);
        EXPECT_EQ(row25(*f.st), messageline(22, "Selection Set # " + std::to_string(c.sets) + " Loaded at 10:11:12"));
    }
}

TEST(SelectionTable, EveryPersonWithoutTheWorkFile) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    DbBuilder db = threepersons();
    db.writeselect = false;
    writedatabase(db, st->set);
    ASSERT_TRUE(opennamefile(*st));
    markrow25(*st);
    EXPECT_TRUE(buildselection(*st, true));
    // Here each person's element holds the person's own id, where a selection read from the map
    // holds 1.
    EXPECT_EQ(st->seqtable, (std::vector<int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(st->db.numselected, 3);
    EXPECT_EQ(st->db.numcovered, 3);
    EXPECT_FALSE(fileexists(SELFILE));
    EXPECT_EQ(row25(*st), std::string(78, 'x'));
}

TEST(SelectionTable, NoPersonsGivesFalseWithoutAMessage) {
    // No key is typed, so a message that waited for one would end the test with an exception.
    for (bool all : {true, false}) {
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        writedatabase(DbBuilder(), st->set);
        ASSERT_TRUE(opennamefile(*st));
        markrow25(*st);
        EXPECT_FALSE(buildselection(*st, all));
        EXPECT_EQ(row25(*st), std::string(78, 'x'));
    }
}

namespace {

// Opening is a step of its own, so that a test can still change the builder's images before they
// are written. The NAME file is opened first, as the other opens need it.
struct OpenDb {
    kxt::ScratchDir dir;
    std::unique_ptr<State> st = kxt::newstate();
    DbBuilder db = threepersons();
    void open() {
        writedatabase(db, st->set);
        if (!opennamefile(*st) || !openaddrfile(*st) || !openmiscfile(*st))
            throw std::logic_error("the database did not open");
    }
};

}  // namespace

TEST(RecordsById, IdNIsRecordNPlusOne) {
    OpenDb d;
    d.open();
    State& st = *d.st;
    Person p = getperson(st, 2);
    EXPECT_EQ(p.recid, 2);
    EXPECT_EQ(p.surname, fit("PRICE", 20));
    p.given = "MARY ELLEN";
    putperson(st, p);
    Family f = getfamily(st, 2);  // the family comes after the child's places record
    EXPECT_EQ(f.h.rtype, RT_FAMILY);
    f.estatus = "Widowed";
    putfamily(st, f);
    // The files are read back by their names below, so they are closed first to have every write
    // in them.
    closeall(st);
    std::string name = kxt::readfile(NAMEFILE);
    // Id 2 is record 3, which starts at byte 200; the given name lies 70 bytes into it.
    EXPECT_EQ(name.substr(100 * 2 + 70, 10), "MARY ELLEN");
    EXPECT_EQ(name.substr(0, 100), std::string(d.db.name.begin(), d.db.name.begin() + 100));  // control untouched
    // The status was set to 7 characters and comes back with blanks up to its field's 12.
    EXPECT_EQ(kxt::readfile(MISCFILE).substr(50 * 2 + 38, 12), "Widowed     ");
}

// A damaged link (beyond the file, 0 or negative) reads an all-zero record,
// so a chain ends there; the control record is never read as data.
TEST(RecordsById, LinksOutsideTheFileReadAsZero) {
    OpenDb d;
    d.open();
    State& st = *d.st;
    // 4 is the first id past the three persons and 32767 the largest a 2-byte link can hold; 0
    // would land on the control record and -1 before the file.
    for (int id : {4, 500, 32767, 0, -1}) {
        SCOPED_TRACE(id);
        Person p = getperson(st, id);
        EXPECT_EQ(Bytes(p.raw.begin(), p.raw.end()), Bytes(100, 0));
        EXPECT_EQ(getmisc(st, id), Bytes(50, 0));
        const Address a = getaddress(st, id);
        // Only the Short record's 108 bytes are compared, because the file is a Short one.
        EXPECT_EQ(Bytes(a.raw.begin(), a.raw.begin() + SHORTADDRLEN), Bytes(108, 0));
        EXPECT_EQ(getcomment(st, id).nextrec, 0);
    }
}

TEST(RecordsById, WritesThatWouldMissTheirRecordAreRefused) {
    OpenDb d;
    d.open();
    State& st = *d.st;
    Person p = getperson(st, 1);
    p.recid = 0;  // would overwrite the control record
    EXPECT_THROW(putperson(st, p), IoError);
    EXPECT_THROW(putmisc(st, -3, newmiscimage()), IoError);
    Address a = newaddress(true);  // a Long record for the Short file
    a.recid = 2;
    EXPECT_THROW(putaddress(st, a), IoError);
    closeall(st);
    // Whole files are compared, so a refused write that had changed even one byte would show.
    EXPECT_EQ(kxt::readfile(NAMEFILE), std::string(d.db.name.begin(), d.db.name.end()));
    EXPECT_EQ(kxt::readfile(ADDRFILE), std::string(d.db.addr.begin(), d.db.addr.end()));
}

// A count update changes bytes 3-4 of record 1 and nothing else, odd
// reserved bytes included.
TEST(ControlCounts, OnlyReccountChanges) {
    // Pairs each file with the function that sets its count, so the same check runs for all three.
    struct Case {
        DbFile file;
        const char* path;
        void (*set)(State&, int16_t);
    };
    for (Case c : {Case{DbFile::Name, NAMEFILE, setpersoncount}, Case{DbFile::Addr, ADDRFILE, setaddrcount},
                   Case{DbFile::Misc, MISCFILE, setmisccount}}) {
        OpenDb d;
        int len = reclength(d.db, c.file);
        // Fills the rest of the control record with a varying pattern, cut to one byte: offset 40
        // gives 280, stored as 24. A rewrite of the record from known fields would lose it. The
        // bytes before 11 are left alone here, as the open checks some of them.
        for (int at = 11; at < len; ++at)
            pokebyte(d.db, c.file, 1, static_cast<size_t>(at), static_cast<uint8_t>(at * 7));
        // In the ADDR file these two bytes are the layout code, and another value there could
        // change the record length.
        if (c.file != DbFile::Addr) pokeint(d.db, c.file, 1, 1, -2);
        d.open();
        std::string before = kxt::readfile(c.path);
        c.set(*d.st, 1234);
        closeall(*d.st);
        std::string after = kxt::readfile(c.path);
        std::string want = before;
        // 1234 is 0x04D2, so byte 3 becomes 0xD2 and byte 4 becomes 0x04.
        want[3] = static_cast<char>(1234 & 0xFF);
        want[4] = static_cast<char>(1234 >> 8);
        EXPECT_EQ(after, want) << c.path;
    }
}

// A failed write is reported, and a count is never raised over records
// that did not reach the file.
TEST(ControlCounts, FailedWritesAreReported) {
    OpenDb d;
    d.open();
    State& st = *d.st;
    // The fault hook holds this variable by reference, so each assignment below changes which
    // operation fails from then on.
    FsOp failing = FsOp::Write;
    st.plat.fs.fault = [&](FsOp op, const std::string&) { return op == failing; };
    Person p = newperson();
    p.recid = 4;
    EXPECT_THROW(putperson(st, p), IoError);
    failing = FsOp::Flush;
    // The write of a record goes through while flushing fails; the failure comes out in the count
    // update that follows, before the count is changed.
    putperson(st, p);
    EXPECT_THROW(setpersoncount(st, 4), IoError);
    failing = FsOp::Read;
    EXPECT_THROW(getperson(st, 1), IoError);
    // Taken off before closing, so that closing the files does not meet the fault.
    st.plat.fs.fault = nullptr;
    closeall(st);
    std::string name = kxt::readfile(NAMEFILE);
    // The count is still 3 although record 4 was written: a record beyond the count is not part of
    // the database.
    EXPECT_EQ(getint(reinterpret_cast<const uint8_t*>(&name[3])), 3);
}

TEST(TransferFile, WritingReplacesAnOldFileOnlyWhenTheNewOneIsComplete) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    kxt::writefile("KELXFER.TXT", "0HH\r\n0ND \r\n");
    markrow25(*st);
    ASSERT_TRUE(opentransferwrite(*st));
    EXPECT_TRUE(textisopen(st->files.xferout));
    textwriteline(st->files.xferout, "0ND ");
    // Between open and commit the old file can still be read in full under its own name.
    EXPECT_EQ(kxt::readfile("KELXFER.TXT"), "0HH\r\n0ND \r\n");
    EXPECT_TRUE(textcommit(st->files.xferout));
    EXPECT_EQ(kxt::readfile("KELXFER.TXT"), "0ND \r\n");
    EXPECT_EQ(row25(*st), std::string(78, 'x'));
    EXPECT_EQ(st->plat.con.tones, 0);
}

// The failures of both opens sound the tone, show the name at column 23
// and wait for a key. A transfer name that is a database file is refused,
// so an export cannot destroy it.
TEST(TransferFile, OpenFailures) {
    // In turn: a folder that does not exist, the NAME file's name in small letters, which must
    // still be recognised, and a file to read that is not there. The blanks after the last name
    // must not show in the message.
    struct Case {
        std::string name;
        bool write;
    };
    for (Case c : {Case{"NODIR/OUT.TXT", true}, Case{"kelname.dat", true}, Case{"MISSING.TXT   ", false}}) {
        SCOPED_TRACE(c.name);
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        writedatabase(threepersons(), st->set);
        std::string name = kxt::readfile(NAMEFILE);
        st->set.filenames[10] = fit(c.name, 14);
        ASSERT_TRUE(opennamefile(*st));
        typekeys(st->plat.con, {'k'});
        EXPECT_FALSE(c.write ? opentransferwrite(*st) : opentransferread(*st, st->set.filenames[10]));
        EXPECT_TRUE(st->plat.con.script.empty());
        EXPECT_EQ(st->plat.con.tones, 1);
        EXPECT_EQ(row25(*st), messageline(23, "Unable to Open File " + trimright(c.name) + "..."));
        closeall(*st);
        EXPECT_EQ(kxt::readfile(NAMEFILE), name);
        // A failed open for reading must not leave an empty file behind.
        EXPECT_FALSE(fileexists("MISSING.TXT"));
    }
}

// Nor is the settings file, whose loss would take every setting with it.
TEST(TransferFile, TheSettingsFileIsRefused) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    st->set.path = "KELDORA.SET";
    kxt::writefile("KELDORA.SET", "tonefreq=0\n");
    // Small letters again, so the comparison with the settings path has to ignore case.
    st->set.filenames[FILE_TRANSFER] = fit("keldora.set", 14);
    typekeys(st->plat.con, {'k'});
    EXPECT_FALSE(opentransferwrite(*st));
    EXPECT_EQ(row25(*st), messageline(23, "Unable to Open File keldora.set..."));
    EXPECT_EQ(kxt::readfile("KELDORA.SET"), "tonefreq=0\n");
}

// The new transfer file is written under its name and ".tmp" first: a
// temporary that is one of the suite's files (a database file, the
// settings file, the transfer file itself through a link) is refused too,
// and that file keeps every byte.
TEST(TransferFile, ATemporaryOnOneOfTheSuitesFilesIsRefused) {
    struct Case {
        const char* what;
        const char* transfer;
        std::function<void(State&)> arrange;
        const char* kept;  // the file that must keep its bytes
    };
    const Case cases[] = {
        {"the NAME file", "KELNAME", [](State& st) { st.set.filenames[FILE_NAME] = fit("KELNAME.tmp", 14); },
         "KELNAME.tmp"},
        {"the settings file", "KELDORA", [](State& st) { st.set.path = "KELDORA.tmp"; }, "KELDORA.tmp"},
        {"the transfer file", "OUT.TXT", [](State&) { ASSERT_EQ(::symlink("OUT.TXT", "OUT.TXT.tmp"), 0); }, "OUT.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        st->set.filenames[FILE_TRANSFER] = fit(c.transfer, 14);
        kxt::writefile("OUT.TXT", "0HH\r\n0ND \r\n");
        // Comes before the database is written, since the first case renames the NAME file, and
        // after OUT.TXT exists, which the third case links to.
        c.arrange(*st);
        writedatabase(threepersons(), st->set);
        // Creates the file only for the settings case; the other two kept files exist by now.
        if (!fileexists(c.kept)) kxt::writefile(c.kept, "tonefreq=0\n");
        const std::string kept = kxt::readfile(c.kept);
        typekeys(st->plat.con, {'k'});
        EXPECT_FALSE(opentransferwrite(*st));
        EXPECT_EQ(st->plat.con.tones, 1);
        EXPECT_EQ(row25(*st), messageline(23, "Unable to Open File " + std::string(c.transfer) + "..."));
        closeall(*st);
        EXPECT_EQ(kxt::readfile(c.kept), kept);
    }
}

TEST(TransferFile, ReadingTheNamedField) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    kxt::writefile("IN.TXT", "0HH\r\n");
    // The name is passed in at its full field width of 14, so the blanks after it must be dropped
    // before the file is looked for.
    ASSERT_TRUE(opentransferread(*st, fit("IN.TXT", 14)));
    std::string line;
    ASSERT_TRUE(textreadline(st->files.xferin, line));
    // The line comes back without its carriage return and line feed.
    EXPECT_EQ(line, "0HH");
}
