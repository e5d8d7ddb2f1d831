// F4, the export, driven through its questions and the header entry with a
// key script, writing real transfer files from fixture databases.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/db.h"
#include "forms/display.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "suite/randomdb.h"
#include "testkit.h"

using namespace kx;
using kxt::textat;

namespace {

const char* const XFER = "KELXFER.TXT";

// The answers of one export: which persons ('1' all), which order ('2' id
// order), mixed case, the name typed into the header, the key that ends
// the header entry, and the key that answers "Export Finished".
struct Answers {
    int which, order, mix;
    std::string name;
    int endkey = fkey(1);
    Answers(int w = '1', int o = '2', int m = 'n', std::string n = "") : which(w), order(o), mix(m), name(n) {}
};

void typeanswers(State& st, const Answers& a) {
    typekeys(st.plat.con, {a.which, a.order, a.mix});
    typetext(st.plat.con, a.name);
    typekeys(st.plat.con, {a.endkey});
}

// The answers, then no key during the walk, then one key for the end.
void typeexport(State& st, const Answers& a = {}) {
    typeanswers(st, a);
    typekeys(st.plat.con, {keydelay(100000), ' '});
}

std::vector<std::string> xferlines() { return kxt::crlflines(kxt::readfile(XFER)); }

// No new transfer file was left beside the old one.
bool notemporary() {
    for (const std::string& f : kxt::filesin("."))
        if (f.find(".tmp") != std::string::npos) return false;
    return true;
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// n persons named P1, P2 ... (sex U).
DbBuilder persons(int n) {
    DbBuilder db;
    for (int i = 1; i <= n; ++i) addperson(db, "P" + std::to_string(i), "X");
    return db;
}

// The screen the menu expects back: its frame colours, the options panel
// in place of the header form, no count line and no counters.
void expectmenuscreen(const State& st) {
    EXPECT_EQ(kxt::attrat(st, 1, 1), roleattr(st, ROLE_ACTIVE));
    EXPECT_EQ(kxt::attrat(st, 12, 41), roleattr(st, ROLE_INACTIVE));
    EXPECT_EQ(textat(st, 13, 49, 23), "Information to TRANSFER");
    EXPECT_EQ(textat(st, 15, 42, 37), fit("         1.Places (Birth,Death,Marr)", 37));
    EXPECT_EQ(textat(st, 11, 39, 40), std::string(40, ' '));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(textat(st, 14 + k, 43, 5), "     ") << "counter " << k;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(st.counters[static_cast<size_t>(k)], 0);
}

}  // namespace

TEST(ExportDriver, SmallFileByteForByte) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    for (int i = 1; i <= 6; ++i) addperson(db, "FILLER", "F");
    int16_t john = addperson(db, "SMITH", "JOHN PAUL", 'M');
    addperson(db, "FILLER", "F");
    int16_t mary = addperson(db, "JONES", "MARY", 'F');
    ASSERT_EQ(john, 7);
    ASSERT_EQ(mary, 9);
    editperson(db, john, [](Person& p) {
        p.byear = 1850;
        p.bmmdd = 312;
    });
    editperson(db, mary, [](Person& p) {
        p.byear = 1852;
        p.qualflags = 0x10;
    });
    addeducation(db, john, "PRIMARY", "", "", "", {1860, 0});
    addfamily(db, john, mary, {1870, 1105}, "Married");
    makeselection(db, {john, mary});
    writedatabase(db, st->set);

    typeexport(*st, Answers{'2', '2', 'n', "JANE DOE"});
    exportfile(*st);

    const std::string expected = std::string("0HH\r\n") + "1HI 2 \r\n" + "1HN " + fit("JANE DOE", 30) + "\r\n" +
                                 "1HS KLD\r\n" + "1HD KLD\r\n" + "0@1@II\r\n" + "1AF 7 \r\n" + "1NM " +
                                 fit("SMITH, JOHN PAUL", 40) + "\r\n" + "1SX M\r\n" + "1BD 18500312 \r\n" +
                                 "1OF @M1@\r\n" + "1ER \r\n" + "2DB 18600000\r\n" + "2EL PRIMARY \r\n" + "0@M1@FI\r\n" +
                                 "1HU @1@\r\n" + "1WF @2@\r\n" + "1MS " + fit("Married", 12) + "\r\n" +
                                 "1MD 18701105\r\n" + "0@2@II\r\n" + "1AF 9 \r\n" + "1NM " + fit("JONES, MARY", 40) +
                                 "\r\n" + "1SX F\r\n" + "1BD 18520000?\r\n" + "1OF @M1@\r\n" + "0ND \r\n";
    EXPECT_EQ(kxt::readfile(XFER), expected);
    EXPECT_TRUE(st->plat.con.script.empty());
    EXPECT_EQ(st->plat.con.tones, 0);
    // The header entered is the next export's start.
    EXPECT_EQ(st->hdrvals[1], fit("JANE DOE", 30));
    EXPECT_EQ(st->hdrvals[5], "(000) 000-0000");
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), fit(std::string(28, ' ') + "Export Finished at 10:11:12...", 78));
    expectmenuscreen(*st);
}

TEST(ExportDriver, QuestionsAndTheSelectedCountOnTheScreen) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = persons(3);
    makeselection(db, {2});
    writedatabase(db, st->set);
    // Stops at the order question.
    typekeys(st->plat.con, {'1'});
    EXPECT_THROW(exportfile(*st), ScriptExhausted);
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78),
              fit(std::string(20, ' ') + "Select:  1)INDEXed List  2)ID # Sequence", 78));
    EXPECT_EQ(textat(*st, 11, 39, 40), fit("3 of 3 Records selected for export", 40));
    EXPECT_TRUE(kxt::inrole(*st, 11, 39, 34, ROLE_NORMAL));
    // The lower right panel has the keyboard.
    EXPECT_EQ(kxt::attrat(*st, 1, 1), roleattr(*st, ROLE_INACTIVE));
    EXPECT_EQ(kxt::attrat(*st, 12, 41), roleattr(*st, ROLE_ACTIVE));
}

TEST(ExportDriver, OnlyOneMeansAllRecords) {
    struct Case {
        int key;
        std::vector<int16_t> selected;
        std::vector<std::string> persons;  // the AF lines written
    };
    const Case cases[] = {
        {'1', {2}, {"1AF 1 ", "1AF 2 ", "1AF 3 "}},
        {'2', {2}, {"1AF 2 "}},
        {'x', {1, 3}, {"1AF 1 ", "1AF 3 "}},
        {K_ENTER, {3}, {"1AF 3 "}},
        {'2', {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + ", " + std::to_string(c.selected.size()) + " selected");
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        DbBuilder db = persons(3);
        makeselection(db, c.selected);
        writedatabase(db, st->set);
        typeexport(*st, Answers{c.key});
        exportfile(*st);
        auto lines = xferlines();
        EXPECT_EQ(starting(lines, "1AF"), c.persons);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "1HI " + std::to_string(c.key == '1' ? 3 : c.selected.size()) + " ");
        EXPECT_EQ(lines.back(), "0ND ");
    }
}

TEST(ExportDriver, NobodySelectedGivesTheHeaderAndTheEndLine) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = persons(2);
    makeselection(db, {});
    writedatabase(db, st->set);
    typeexport(*st, Answers{'2'});
    exportfile(*st);
    EXPECT_EQ(xferlines(), (std::vector<std::string>{"0HH", "1HI 0 ", "1HS KLD", "1HD KLD", "0ND "}));
}

TEST(ExportDriver, MissingIndexAsksTheOrderAgain) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = persons(3);
    db.writeindx = false;
    writedatabase(db, st->set);

    typekeys(st->plat.con, {'1', '1'});
    EXPECT_THROW(exportfile(*st), ScriptExhausted);  // waiting at the message
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78),
              fit(std::string(22, ' ') + "Unable to Open File KELINDX.DAT...", 78));
    closeall(*st);

    // A key for the message, then a wrong answer, then id order.
    auto again = kxt::startedstate();
    typekeys(again->plat.con, {'1', '1', ' ', '7', '2', 'n', fkey(1), keydelay(100000), ' '});
    exportfile(*again);
    EXPECT_EQ(again->plat.con.tones, 1);  // the "7"
    EXPECT_EQ(starting(xferlines(), "1AF"), (std::vector<std::string>{"1AF 1 ", "1AF 2 ", "1AF 3 "}));
}

TEST(ExportDriver, IndexOrderNumbersThePersonsByTheIndex) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    int16_t father = addperson(db, "ZED", "FATHER", 'M');
    int16_t child = addchild(db, father, 0, "ZED", "CHILD", 'F');
    int16_t other = addperson(db, "ABLE", "OTHER", 'F');
    makeindex(db, {other, child, father});
    makeselection(db, {father, child});
    writedatabase(db, st->set);
    typeexport(*st, Answers{'2', '1'});
    exportfile(*st);
    auto lines = xferlines();
    EXPECT_EQ(starting(lines, "0@"), (std::vector<std::string>{"0@1@II", "0@2@II"}));
    EXPECT_EQ(starting(lines, "1AF"), (std::vector<std::string>{"1AF 2 ", "1AF 1 "}));
    EXPECT_EQ(starting(lines, "1FA"), (std::vector<std::string>{"1FA @2@ "}));
    EXPECT_EQ(starting(lines, "1OC"), (std::vector<std::string>{"1OC @1@"}));
}

TEST(ExportDriver, DamagedIndexNumbersEachListedPersonOnce) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    int16_t father = addperson(db, "ZED", "FATHER", 'M');
    int16_t child = addchild(db, father, 0, "ZED", "CHILD", 'F');
    addperson(db, "ABLE", "OTHER", 'F');
    // The child twice, an id beyond the NAME file, and the father left out.
    makeindex(db, {child, 999, child});
    writedatabase(db, st->set);
    typeexport(*st, Answers{'1', '1'});
    exportfile(*st);
    auto lines = xferlines();
    EXPECT_EQ(starting(lines, "0@"), (std::vector<std::string>{"0@1@II"}));
    EXPECT_EQ(starting(lines, "1AF"), (std::vector<std::string>{"1AF 2 "}));
    // The father has no number, so nothing refers to him.
    EXPECT_TRUE(starting(lines, "1FA").empty());
    EXPECT_EQ(lines.back(), "0ND ");
}

TEST(ExportDriver, YesAtTheMixedCaseQuestion) {
    for (int key : {'y', 'Y', 'n', 'x'}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(key)));
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        DbBuilder db;
        addperson(db, "SMITH", "JOHN PAUL", 'M');
        writedatabase(db, st->set);
        typeexport(*st, Answers{'1', '2', key});
        exportfile(*st);
        bool mixed = key == 'y' || key == 'Y';
        EXPECT_EQ(starting(xferlines(), "1NM"),
                  std::vector<std::string>{"1NM " + fit(mixed ? "Smith, John Paul" : "SMITH, JOHN PAUL", 40)});
    }
}

TEST(ExportDriver, EscDuringTheWalkEndsAfterThatPositionAndItsFamilies) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = persons(20);
    editperson(db, 10, [](Person& p) { p.sex = 'M'; });
    addfamily(db, 10, 14, {1900, 0});
    writedatabase(db, st->set);
    kxt::writefile(XFER, "old\r\n");  // a stopped walk writes a complete file, which replaces it
    // A key at the third poll shows the position; Esc arrives at the tenth.
    std::string shown;
    st->plat.fs.fault = [&](FsOp, const std::string&) {
        std::string row = kxt::rowtext(*st, 25);
        if (row.find("Processing") != std::string::npos && shown.empty()) shown = row.substr(0, 78);
        return false;
    };
    typeanswers(*st, Answers{});
    typekeys(st->plat.con, {keydelay(2), 'k', keydelay(6), K_ESC, ' '});
    exportfile(*st);
    auto lines = xferlines();
    std::vector<std::string> starts = starting(lines, "0@");
    ASSERT_EQ(starts.size(), 11u);
    EXPECT_EQ(starts[9], "0@10@II");
    EXPECT_EQ(starts[10], "0@M1@FI");
    // The family names person 14, whose record was never written.
    EXPECT_EQ(starting(lines, "1WF"), (std::vector<std::string>{"1WF @14@"}));
    EXPECT_EQ(lines.back(), "0ND ");
    EXPECT_EQ(shown, fit(std::string(28, ' ') + "Processing seq # 3 ", 78));
    EXPECT_TRUE(st->plat.con.script.empty());
}

// The old transfer file, perhaps one received from another installation,
// is kept as it was whatever question the export is given up at: the new
// one is written beside it and only takes its place when it is complete.
TEST(ExportDriver, EscAtEachQuestionAbandonsAndKeepsTheOldFile) {
    struct Case {
        const char* where;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"persons", {K_ESC}},
        {"order", {'1', K_ESC}},
        {"mixed case", {'1', '2', K_ESC}},
        {"header", {'1', '2', 'n', 'J', 'O', K_ESC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(persons(2), st->set);
        kxt::writefile(XFER, "old contents\r\n");
        auto hdr = st->hdrvals;
        for (int k : c.keys) typekeys(st->plat.con, {k});
        exportfile(*st);
        EXPECT_EQ(kxt::readfile(XFER), "old contents\r\n");
        EXPECT_TRUE(notemporary());
        EXPECT_EQ(st->hdrvals, hdr);
        EXPECT_TRUE(st->plat.con.script.empty());
        expectmenuscreen(*st);
    }
}

TEST(ExportDriver, OpenFailuresAbandonOrGoStraightBack) {
    // No MISC file: its message, a key, and the options panel stays.
    {
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        DbBuilder db = persons(1);
        db.writemisc = false;
        writedatabase(db, st->set);
        typekeys(st->plat.con, {' '});
        exportfile(*st);
        EXPECT_NE(kxt::rowtext(*st, 25).find("Unable to open file KELMISC.DAT..."), std::string::npos);
        expectmenuscreen(*st);
        EXPECT_FALSE(fileexists(XFER));
    }
    // Only addresses transferred: the MISC file is not needed at all.
    {
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        DbBuilder db = persons(1);
        addaddress(db, ofperson(1), "1 MAIN ST");
        db.writemisc = false;
        writedatabase(db, st->set);
        st->infomask = INFO_ADDRESS;
        typeexport(*st);
        exportfile(*st);
        EXPECT_EQ(starting(xferlines(), "2AD"), std::vector<std::string>{"2AD " + fit("1 MAIN ST", 30)});
    }
}

TEST(ExportDriver, DamagedDatabaseExportsToACompleteFile) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    int16_t father = addperson(db, "ASH", "FATHER", 'M');
    int16_t a = addchild(db, father, 0, "ASH", "A", 'M');
    int16_t b = addchild(db, father, 0, "ASH", "B", 'M');
    int16_t c = addchild(db, father, 0, "ASH", "C", 'M');
    // The younger siblings of a run in a circle, none of them exported.
    editperson(db, c, [&](Person& p) { p.nextfa = b; });
    // A comment chain that comes back to its first record.
    int16_t head = addcommentrecords(db, ofperson(father), {"FIRST PIECE", "SECOND PIECE"});
    Comment second = comment(db, comment(db, head).nextrec);
    second.nextrec = head;
    setcomment(db, second);
    // Links beyond every file's records.
    editperson(db, a, [](Person& p) {
        p.mother = 900;
        p.placeref = 901;
        p.famref = 902;
        p.eduref = 903;
        p.addrref = 904;
    });
    // A family whose chains lead back to itself.
    int16_t fam = addfamily(db, father, 0, {1900, 0});
    editfamily(db, fam, [&](Family& f) {
        f.wife = 950;
        f.c.nextrec = fam;
        f.wifenext = 960;
    });
    // An education chain and an address chain in circles.
    int16_t e1 = addeducation(db, father, "ONE", "", "", "");
    int16_t e2 = addeducation(db, father, "TWO", "", "", "");
    editdetail(db, e2, [&](Detail& d) { d.c.nextrec = e1; });
    int16_t r1 = addaddress(db, ofperson(father), "FIRST ST");
    int16_t r2 = addaddress(db, ofperson(father), "SECOND ST");
    editaddress(db, r2, [&](Address& x) { x.nextaddr = r1; });
    makeselection(db, {father, a});
    writedatabase(db, st->set);

    typeexport(*st, Answers{'2'});
    exportfile(*st);
    auto lines = xferlines();
    EXPECT_EQ(lines.back(), "0ND ");
    EXPECT_EQ(starting(lines, "0@"), (std::vector<std::string>{"0@1@II", "0@M1@FI", "0@2@II"}));
    EXPECT_EQ(starting(lines, "1CM"), (std::vector<std::string>{"1CM FIRST PIECE SECOND PIECE "}));
    EXPECT_EQ(starting(lines, "1ER").size(), 2u);
    EXPECT_EQ(starting(lines, "1AR").size(), 2u);
    EXPECT_EQ(starting(lines, "1HO"), (std::vector<std::string>{"1HO @M1@"}));
    EXPECT_TRUE(starting(lines, "1WF").empty());
    EXPECT_TRUE(starting(lines, "1WO").empty());
    // Person a: no sibling, mother, places, family or chains from the links.
    auto from = std::find(lines.begin(), lines.end(), "0@2@II");
    EXPECT_EQ(std::vector<std::string>(from, lines.end()),
              (std::vector<std::string>{"0@2@II", "1AF 2 ", "1NM " + fit("ASH, A", 40), "1SX M", "1FA @1@ ", "0ND "}));
    expectmenuscreen(*st);
}

namespace {

// The export, with the default answers, where a write of the transfer file
// named file fails: it stops with the message, which takes one key (a wait
// for "Export Finished" would find the script used up), never says it
// finished, and goes back to the menu's screen.
void exportfailingwrite(State& st, const std::string& file) {
    typeanswers(st, Answers{});
    typekeys(st.plat.con, {keydelay(100000), ' '});
    exportfile(st);
    EXPECT_TRUE(st.plat.con.script.empty());
    std::string row25 = kxt::rowtext(st, 25);
    EXPECT_NE(row25.find("Unable to write file " + file + " - Export NOT Finished..."), std::string::npos);
    EXPECT_EQ(row25.find("Finished at"), std::string::npos);
    EXPECT_GE(st.plat.con.tones, 1);
    expectmenuscreen(st);
}

}  // namespace

TEST(ExportDriver, FailedWriteStopsWithoutFinishingAndKeepsTheOldFile) {
    for (FsOp op : {FsOp::Write, FsOp::Flush, FsOp::Rename}) {
        SCOPED_TRACE(static_cast<int>(op));
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(persons(5), st->set);
        kxt::writefile(XFER, "received from elsewhere\r\n");
        int writes = 0;
        st->plat.fs.fault = [&](FsOp o, const std::string& path) {
            if (o != op || path.find("KELXFER") == std::string::npos) return false;
            return op != FsOp::Write || ++writes > 12;
        };
        exportfailingwrite(*st, XFER);
        EXPECT_EQ(kxt::readfile(XFER), "received from elsewhere\r\n");
        EXPECT_TRUE(notemporary());
    }
}

namespace {

// What an export leaves: the transfer file, the counters and the message
// as "Export Finished" waits for its key.
struct Exported {
    std::string file;
    std::vector<std::string> counters;
    std::string message;
};

// How the walk is shared out: over how many threads (0: as for a small
// database, on one), in runs of how many persons.
struct Sharing {
    int threads, runpersons;
};

// The export of db with the answers given, then the keys, and no key for
// "Export Finished".
Exported exportover(const DbBuilder& db, uint16_t infomask, const Answers& a, const std::vector<int>& keys,
                    Sharing sharing) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->infomask = infomask;
    writedatabase(db, st->set);
    if (sharing.threads > 0) {
        st->exp.threads = sharing.threads;
        st->exp.runpersons = sharing.runpersons;
    }
    typeanswers(*st, a);
    for (int k : keys) typekeys(st->plat.con, {k});
    EXPECT_THROW(exportfile(*st), ScriptExhausted);
    Exported e;
    e.file = kxt::readfile(XFER);
    for (int k = 0; k < NUMCOUNTERS; ++k) e.counters.push_back(textat(*st, 14 + k, 43, 5));
    e.message = kxt::rowtext(*st, 25);
    closeall(*st);
    return e;
}

}  // namespace

// The walk shared out over threads writes, byte for byte, the file the walk
// on one thread writes, and leaves the same counters, whatever the options,
// the layout and the keys typed during the walk: the keyboard is asked at
// the same positions whoever makes the text. Runs of a few persons have
// their text copied into the file's pieces; the large database's runs of
// 60 persons make whole pieces of several runs' text where it was made.
TEST(ExportDriver, WalkOnThreadsWritesWhatOneThreadWrites) {
    struct Case {
        const char* name;
        Answers answers;
        uint16_t infomask;
        bool addrlong;
        std::vector<int> keys;
        int persons = 300;
    };
    const std::vector<int> none = {keydelay(100000)};
    const Case cases[] = {
        {"all in id order", Answers{'1', '2', 'n'}, 255, false, none},
        {"all in INDX order, mixed case", Answers{'1', '1', 'y'}, 255, true, none},
        {"selected in id order, mixed case", Answers{'2', '2', 'y'}, 255, false, none},
        {"selected in INDX order", Answers{'2', '1', 'n'}, 255 & ~(INFO_PLACES | INFO_SPOUSE), true, none},
        {"comments and addresses only", Answers{'1', '2', 'n'}, INFO_ADDRESS | INFO_COMMENT, false, none},
        {"a key, then Esc part way", Answers{'1', '2', 'n'}, 255, false, {keydelay(20), 'k', keydelay(150), K_ESC}},
        {"a large database", Answers{'1', '2', 'n'}, 255, false, none, 2500},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbBuilder db = randomdatabase(++seed, RandomDbOptions{c.addrlong, c.persons});
        const Exported one = exportover(db, c.infomask, c.answers, c.keys, Sharing{0, 0});
        ASSERT_NE(one.message.find("Export Finished at"), std::string::npos);
        for (Sharing sharing : {Sharing{2, 3}, Sharing{5, 3}, Sharing{4, 60}}) {
            SCOPED_TRACE(std::to_string(sharing.threads) + " threads, runs of " + std::to_string(sharing.runpersons));
            const Exported shared = exportover(db, c.infomask, c.answers, c.keys, sharing);
            EXPECT_TRUE(shared.file == one.file) << "the files differ";
            EXPECT_EQ(shared.counters, one.counters);
            EXPECT_EQ(shared.message, one.message);
        }
    }
}

// A write that fails on the threads' path (here a device that is always
// full, once the text passes the first piece) stops the export as on one
// thread: the message, and no "Finished".
TEST(ExportDriver, FailedWriteOnThreadsStopsWithoutFinishing) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(randomdatabase(3, RandomDbOptions{false, 1500}), st->set);
    st->set.filenames[FILE_TRANSFER] = "/dev/full";
    st->exp.threads = 3;
    st->exp.runpersons = 100;
    exportfailingwrite(*st, "/dev/full");
}
