// What a crash leaves behind, and how the next start, or the next function,
// finishes it: the count journal of an import, the work files of an
// address conversion. And the locks that keep two copies of the program off
// each other's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "convert/convert.h"
#include "db/db.h"
#include "db/journal.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "shell/startup.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;

namespace {

const char* const JOURNAL = "KELNAME.DAT-journal";

std::string row25(const State& st) { return trimright(kxt::rowtext(st, 25).substr(0, 78)); }

struct Counts {
    int16_t name, addr, misc;
    bool operator==(const Counts& o) const { return name == o.name && addr == o.addr && misc == o.misc; }
};
Counts countsof(const DbBuilder& db) { return {personcount(db), addrcount(db), misccount(db)}; }
Counts countsnow(const State& st) { return countsof(readdatabase(st.set)); }
Counts plus1(const Counts& c) {
    return {static_cast<int16_t>(c.name + 1), static_cast<int16_t>(c.addr + 1), static_cast<int16_t>(c.misc + 1)};
}

// The journal of a raise from the counts of db to those plus one each.
std::vector<CountRaise> raiseby1(const DbBuilder& db) {
    Counts c = countsof(db);
    return {{'A', SHORTADDRLEN, c.addr, static_cast<int16_t>(c.addr + 1), "KELADDR.DAT"},
            {'M', MISCLEN, c.misc, static_cast<int16_t>(c.misc + 1), "KELMISC.DAT"},
            {'N', NAMELEN, c.name, static_cast<int16_t>(c.name + 1), "KELNAME.DAT"}};
}

}  // namespace

// ---- the count journal ----

TEST(CountJournal, RoundTripsAndAnyDamageMakesItTorn) {
    const std::vector<CountRaise> raises = {{'A', 152, 0, 7, "data/ADDR FILE.DAT"}, {'N', 100, 12, 30, "KELNAME.DAT"}};
    const std::string text = encodejournal(raises);
    std::vector<CountRaise> back;
    ASSERT_TRUE(decodejournal(text, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].path, "data/ADDR FILE.DAT");
    EXPECT_EQ(back[0].reclen, 152);
    EXPECT_EQ(back[1].was, 12);
    EXPECT_EQ(back[1].now, 30);
    // Cut short anywhere (a crash while it was written), or a byte changed.
    for (size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(decodejournal(text.substr(0, n), back)) << n;
    for (size_t at = 0; at < text.size(); ++at) {
        std::string bad = text;
        bad[at] = static_cast<char>(bad[at] ^ 0x04);
        EXPECT_FALSE(decodejournal(bad, back)) << at;
    }
}

// A crash in the middle of the raise: whichever counts were raised, the
// next start raises the rest from a whole journal, or, with a torn one,
// finds every count as it was and removes it.
TEST(CountJournal, TheNextStartCompletesOrUndoesTheRaise) {
    struct Case {
        const char* what;
        bool torn;
        int raisedbefore;  // counts already raised when the crash came (ADDR, MISC, NAME in turn)
        const char* said;
    } cases[] = {
        {"before any count", false, 0, "Interrupted Import Completed...Counts Raised..."},
        {"after the ADDR count", false, 1, "Interrupted Import Completed...Counts Raised..."},
        {"after the MISC count", false, 2, "Interrupted Import Completed...Counts Raised..."},
        {"after every count", false, 3, "Interrupted Import Completed...Counts Raised..."},
        {"while the journal was written", true, 0, "Interrupted Import Undone...Database as Before..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        DbBuilder db = kxt::smalldatabase();
        const Counts was = countsof(db);
        const std::vector<CountRaise> raises = raiseby1(db);
        for (int i = 0; i < c.raisedbefore; ++i) {
            const CountRaise& r = raises[static_cast<size_t>(i)];
            pokeint(db,
                    r.letter == 'A'   ? DbFile::Addr
                    : r.letter == 'M' ? DbFile::Misc
                                      : DbFile::Name,
                    1, ctlat::reccount, r.now);
        }
        auto setup = kxt::newstate();
        writedatabase(db, setup->set);
        const std::string journal = encodejournal(raises);
        kxt::writefile(JOURNAL, c.torn ? journal.substr(0, journal.size() / 2) : journal);

        auto st = kxt::newstate();
        EXPECT_THROW(startup(*st), ScriptExhausted);  // a fresh start, waiting at its message
        EXPECT_EQ(trimright(row25(*st)),
                  std::string(static_cast<size_t>((79 - std::string(c.said).size()) / 2), ' ') + c.said);
        EXPECT_FALSE(fileexists(JOURNAL));
        EXPECT_TRUE(countsnow(*st) == (c.torn ? was : plus1(was)));
        EXPECT_NE(kxt::readfile(st->plat.log.path).find(c.torn ? "undone" : "completed"), std::string::npos);
        ::unlink(st->plat.log.path.c_str());

        // What the message said, seen at the next function's start.
        kxt::writefile(JOURNAL, c.torn ? journal.substr(0, 10) : journal);
        typekeys(st->plat.con, {'k', K_ESC});
        st->menukey = SCAN_F4;
        exportfile(*st);  // the recovery's key, then Esc at the first question
        EXPECT_FALSE(fileexists(JOURNAL));
        EXPECT_TRUE(st->plat.con.script.empty());
        closeall(*st);
    }
}

TEST(CountJournal, AJournalThatCannotBeDealtWithKeepsTheDatabaseClosed) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = kxt::smalldatabase();
    writedatabase(db, st->set);
    std::vector<CountRaise> raises = raiseby1(db);
    raises[0].path = "GONE.DAT";  // a file the journal names has gone
    kxt::writefile(JOURNAL, encodejournal(raises));
    const std::string before = kxt::readfile("KELNAME.DAT");
    typekeys(st->plat.con, {'k'});
    importfile(*st);  // no question follows: the import never started
    EXPECT_EQ(row25(*st), "");
    EXPECT_EQ(st->plat.con.tones, 1);
    EXPECT_TRUE(fileexists(JOURNAL));
    EXPECT_EQ(kxt::readfile("KELNAME.DAT"), before);
    EXPECT_NE(kxt::readfile(st->plat.log.path).find("cannot finish an import"), std::string::npos);
}

TEST(CountJournal, AJournalOfAnotherCopysRunningImportIsLeftToIt) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(kxt::smalldatabase(), st->set);
    kxt::writefile(JOURNAL, "half a journ");
    RecordFile other;  // another copy of the program, in its import
    recopen(st->plat.fs, other, "KELNAME.DAT", NAMELEN, false, Lock::Exclusive);
    std::string cause;
    EXPECT_EQ(recovercounts(st->plat.fs, "KELNAME.DAT", cause), Recovery::Busy);
    EXPECT_TRUE(fileexists(JOURNAL));
    recclose(other);
    EXPECT_EQ(recovercounts(st->plat.fs, "KELNAME.DAT", cause), Recovery::TornRemoved);
}

// At every file operation of an import, the counts on the disk are either
// all as they were, or all raised, or the journal that completes them is
// there, whole, and on the disk with its directory.
TEST(CountJournal, WhileTheImportRaisesTheCountsAWholeJournalStandsForThem) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db = kxt::smalldatabase();
    writedatabase(db, st->set);
    kxt::writefile("KELXFER.TXT", "0HH\r\n0@1@II\r\n1AR \r\n2AD HIGH ST\r\n1CM NOTE\r\n0@M1@FI\r\n1HU @1@\r\n0ND \r\n");
    const Counts was = countsof(db);
    Counts now = plus1(was);
    ++now.misc;  // the comment and the family
    int mixed = 0, journalsynced = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        if (op == FsOp::SyncDir && fileexists(JOURNAL)) ++journalsynced;
        const Counts c = countsof(readdatabase(st->set));
        if (c == was || c == now) return false;
        ++mixed;
        std::vector<CountRaise> raises;
        EXPECT_TRUE(decodejournal(kxt::readfile(JOURNAL), raises)) << path;
        return false;
    };
    typekeys(st->plat.con, {K_ENTER, K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    st->plat.fs.fault = nullptr;
    closeall(*st);
    EXPECT_TRUE(countsnow(*st) == now);
    EXPECT_GT(mixed, 0);
    EXPECT_GE(journalsynced, 1);
    EXPECT_FALSE(fileexists(JOURNAL));
}

// ---- the address conversion ----

TEST(ConversionRecovery, TheSecondRenameIsDoneAtTheNextStart) {
    struct Case {
        const char* what;
        bool cutnew;  // the new file is not whole
        bool done;
    } cases[] = {
        {"between the renames", false, true},
        {"a new file given up half-way", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(kxt::smalldatabase(), st->set);
        const std::string shortaddr = kxt::readfile("KELADDR.DAT");
        typekeys(st->plat.con, {'y', 'y', keydelay(1000), 'x'});
        convertaddr(*st);
        const std::string longaddr = kxt::readfile("KELADDR.DAT");
        ASSERT_EQ(kxt::readfile("TEMPWORK.OAF"), shortaddr);
        // The crash came after the first rename.
        ASSERT_EQ(::rename("KELADDR.DAT", "TEMPWORK.NAF"), 0);
        if (c.cutnew) {
            ASSERT_EQ(::truncate("TEMPWORK.NAF", LONGADDRLEN + 10), 0);
        }

        auto fresh = kxt::newstate();
        if (c.done) typekeys(fresh->plat.con, {'k'});
        startup(*fresh);
        EXPECT_TRUE(fresh->plat.con.script.empty());
        EXPECT_EQ(fileexists("KELADDR.DAT"), c.done);
        EXPECT_EQ(fileexists("TEMPWORK.NAF"), !c.done);
        EXPECT_EQ(kxt::readfile("TEMPWORK.OAF"), shortaddr);
        if (c.done) {
            EXPECT_EQ(kxt::readfile("KELADDR.DAT"), longaddr);
        }
    }
}

TEST(ConversionRecovery, EachRenameIsFollowedByADirectorySync) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(kxt::smalldatabase(), st->set);
    std::vector<FsOp> ops;
    st->plat.fs.fault = [&](FsOp op, const std::string&) {
        if (op == FsOp::Rename || op == FsOp::SyncDir) ops.push_back(op);
        return false;
    };
    typekeys(st->plat.con, {'y', 'y', keydelay(1000), 'x'});
    convertaddr(*st);
    EXPECT_EQ(ops, (std::vector<FsOp>{FsOp::Rename, FsOp::SyncDir, FsOp::Rename, FsOp::SyncDir}));
}

// ---- locks ----

// Another copy of the program holds the files: a function that would write
// them is refused as an open failure, with the cause in the error log.
TEST(FileLocks, AFileInUseByAnotherCopyIsRefusedAsAnOpenFailure) {
    struct Case {
        const char* what;
        int how;  // the other copy's lock on the NAME file
        void (*run)(State&);
        int key;  // for the refusal, or the first question
        bool refused;
    } cases[] = {
        {"import while another exports", LOCK_SH, importfile, 'k', true},
        {"export while another imports", LOCK_EX, exportfile, 'k', true},
        {"conversion while another exports", LOCK_SH, convertaddr, 'k', true},
        {"export while another exports", LOCK_SH, exportfile, K_ESC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(kxt::smalldatabase(), st->set);
        kxt::writefile("KELXFER.TXT", "0HH\r\n0ND \r\n");
        int other = ::open("KELNAME.DAT", O_RDONLY);
        ASSERT_EQ(::flock(other, c.how | LOCK_NB), 0);
        typekeys(st->plat.con, {c.key});
        c.run(*st);
        closeall(*st);
        ::close(other);
        const std::string log = kxt::readfile(st->plat.log.path);
        ::unlink(st->plat.log.path.c_str());
        EXPECT_EQ(row25(*st).find("Unable to open file KELNAME.DAT...") != std::string::npos, c.refused) << row25(*st);
        EXPECT_EQ(log.find("KELNAME.DAT: in use by another program") != std::string::npos, c.refused) << log;
        EXPECT_TRUE(st->plat.con.script.empty());
    }
}
