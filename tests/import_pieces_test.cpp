// F5 with the records built on several threads: the file after its header
// cut into pieces at level-0 lines, each piece built apart, the results put
// together in file order. Whatever the file holds, the import on threads
// leaves, byte for byte, the NAME, ADDR and MISC files that one thread
// leaves, the same counters and the same message; where it cannot (a person
// id made in two pieces, a file about to be full) it goes back to one
// thread.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

#include "db/db.h"
#include "db/layout.h"
#include "forms/text.h"
#include "platform/files.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "suite/randomdb.h"
#include "testkit.h"

using namespace kx;

namespace {

struct Sharing {
    int threads;
    size_t piecebytes;
};
// One thread, however large the file: 0 would leave it to the file's size.
constexpr Sharing ONETHREAD{1, 0};
// Small pieces, so that files of a few hundred persons make many of them.
constexpr Sharing SHARED[] = {{2, 300}, {5, 300}, {3, 5000}};

std::string sharingname(Sharing s) {
    return std::to_string(s.threads) + " threads, pieces of " + std::to_string(s.piecebytes) + " bytes";
}

// The database imported into and the answers to the import's questions.
struct Answers {
    DbBuilder target;
    uint16_t infomask = 255;
    int16_t marrlimit = 1000;
    bool print = false;           // unprocessed lines printed
    bool hook = false;            // a test hook on the file calls, failing none
    std::vector<int> typedahead;  // keys typed after the last question
};

// What an import leaves behind: the files after closeall, the counters
// (rows 14 to 23, columns 43-47) and row 25 as the last message left them,
// the keys it did not read, and the pieces it built on threads.
struct Imported {
    std::string name, addr, misc, printout;
    std::vector<std::string> counters;
    std::string row25;
    size_t keysleft = 0;
    int piecesbuilt = 0;
};

Imported importwith(const Answers& s, const std::string& xfer, Sharing sharing) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->plat.env.given["KELDORA_LPT1"] = "PRINTER.OUT";
    writedatabase(s.target, st->set);
    kxt::writefile(trimright(st->set.filenames[FILE_TRANSFER]), xfer);
    st->infomask = s.infomask;
    st->marrlimit = s.marrlimit;
    st->imp.sharing.threads = sharing.threads;
    st->imp.sharing.piecebytes = sharing.piecebytes;
    if (s.hook) st->plat.fs.fault = [](FsOp, const std::string&) { return false; };
    Console& con = st->plat.con;
    if (personcount(s.target) > 0) typekeys(con, {K_ENTER});  // the first new id
    if (s.infomask & INFO_SPOUSE) typekeys(con, {K_ENTER});   // the marriage limit as set
    // Printing, then going on past the header or past its absence.
    typekeys(con, {s.print ? 'y' : 'n', 'y'});
    for (int k : s.typedahead) typekeys(con, {k});
    try {
        importfile(*st);
    } catch (const ScriptExhausted&) {
        // At the key after the last message, with the counters still shown.
    }
    Imported r;
    for (int row = 14; row <= 23; ++row) r.counters.push_back(kxt::textat(*st, row, 43, 5));
    r.row25 = kxt::rowtext(*st, 25);
    r.keysleft = con.script.size();
    r.piecesbuilt = st->imp.piecesbuilt;
    closeall(*st);
    r.name = kxt::readfile(dbfilename(st->set, DbFile::Name));
    r.addr = kxt::readfile(dbfilename(st->set, DbFile::Addr));
    r.misc = kxt::readfile(dbfilename(st->set, DbFile::Misc));
    if (fileexists("PRINTER.OUT")) r.printout = kxt::readfile("PRINTER.OUT");
    return r;
}

// Where two files part, in place of megabytes of both; empty when equal.
std::string difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes, first apart at byte " +
           std::to_string(at);
}

void expectsame(const Imported& got, const Imported& one) {
    EXPECT_EQ(difference(got.name, one.name), "") << "NAME file";
    EXPECT_EQ(difference(got.addr, one.addr), "") << "ADDR file";
    EXPECT_EQ(difference(got.misc, one.misc), "") << "MISC file";
    EXPECT_EQ(difference(got.printout, one.printout), "") << "printout";
    EXPECT_EQ(got.counters, one.counters);
    EXPECT_EQ(got.row25, one.row25);
    EXPECT_EQ(got.keysleft, one.keysleft);
}

bool finished(const Imported& r) { return r.row25.find("Import Finished at 10:11:12...") != std::string::npos; }

// F4 of every person in id order, capitals kept: the transfer file's bytes.
std::string exported(const DbBuilder& db) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(db, st->set);
    typekeys(st->plat.con, {'1', '2', 'n', fkey(1), keydelay(100000), K_ENTER});
    exportfile(*st);
    closeall(*st);
    return kxt::readfile(trimright(st->set.filenames[FILE_TRANSFER]));
}

DbBuilder emptydatabase(bool addrlong) { return DbBuilder({4711, 815, 2026}, addrlong); }

// "0@5@II", "0@M3@FI": the record lines of the tag.
bool isrecord(const std::string& l, const std::string& tag) {
    return l.size() > 4 && l.compare(0, 2, "0@") == 0 && l.compare(l.size() - 3, 3, "@" + tag) == 0;
}

}  // namespace

// Random databases sent with F4 and taken back: into an empty database in
// either ADDR layout, with some information types left out, and after the
// records of another database, so that every new id stands on a base.
TEST(ImportPieces, ExportedDatabasesImportOnThreadsAsOnOne) {
    struct Case {
        const char* name;
        bool addrlong;
        int persons;
        uint16_t infomask;
        int basepersons;  // persons of the database imported into; 0: empty
    };
    const Case cases[] = {
        {"short addresses, everything", false, 300, 255, 0},
        {"long addresses, everything", true, 300, 255, 0},
        {"places and spouses off", false, 300, 255 & ~(INFO_PLACES | INFO_SPOUSE), 0},
        {"comments and addresses only", true, 300, INFO_ADDRESS | INFO_COMMENT, 0},
        {"after the records of a database, short", false, 300, 255, 60},
        {"after the records of a database, long, no medical", true, 200, 255 & ~INFO_MEDICAL, 60},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++seed;
        const std::string xfer = exported(randomdatabase(seed, RandomDbOptions{c.addrlong, c.persons}));
        Answers s;
        s.target = c.basepersons > 0 ? randomdatabase(seed + 1000, RandomDbOptions{c.addrlong, c.basepersons})
                                     : emptydatabase(c.addrlong);
        if (c.basepersons > 0) {
            ASSERT_GT(addrcount(s.target), 0);
            ASSERT_GT(misccount(s.target), 0);
        }
        s.infomask = c.infomask;
        const Imported one = importwith(s, xfer, ONETHREAD);
        ASSERT_TRUE(finished(one)) << one.row25;
        ASSERT_EQ(one.piecesbuilt, 0);
        for (Sharing sharing : SHARED) {
            SCOPED_TRACE(sharingname(sharing));
            const Imported got = importwith(s, xfer, sharing);
            expectsame(got, one);
            EXPECT_GT(got.piecesbuilt, 1);
        }
    }
}

// Left to itself, the import shares out a file of several megabytes and
// keeps a smaller one on one thread, where the threads would cost more than
// they save; either way the result is the one thread's.
TEST(ImportPieces, OnlyALargeFileIsSharedOutUnasked) {
    const std::string sent = exported(randomdatabase(77, RandomDbOptions{false, 4000}));
    // The same records made larger by a line no builder takes after each
    // person's first.
    std::string padded;
    for (const std::string& l : kxt::crlflines(sent)) {
        padded += l + "\r\n";
        if (isrecord(l, "II")) padded += "1ZZ " + std::string(400, 'Z') + "\r\n";
    }
    struct Case {
        const std::string* xfer;
        bool shared;
    };
    for (const Case c : {Case{&sent, false}, Case{&padded, true}}) {
        const std::string& xfer = *c.xfer;
        SCOPED_TRACE(std::to_string(xfer.size()) + " bytes");
        ASSERT_EQ(xfer.size() > (3u << 20), c.shared);
        Answers s;
        s.target = emptydatabase(false);
        const Imported one = importwith(s, xfer, ONETHREAD);
        ASSERT_TRUE(finished(one)) << one.row25;
        const Imported got = importwith(s, xfer, Sharing{0, 0});
        expectsame(got, one);
        if (!c.shared) {
            EXPECT_EQ(got.piecesbuilt, 0);
        } else if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(got.piecesbuilt, 1);
        }
    }
}

namespace {

using Lines = std::vector<std::string>;

std::string joined(const Lines& lines, bool lastcrlf) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    if (!lastcrlf && !text.empty()) text.resize(text.size() - 2);
    return text;
}

std::vector<size_t> recordsof(const Lines& lines, const std::string& tag) {
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (isrecord(lines[i], tag)) at.push_back(i);
    return at;
}

size_t firstrecord(const Lines& lines) {
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, 2, "0@") != 0) ++i;
    return i;
}

// The level-0 line nearest the middle of the file.
size_t middlerecord(const Lines& lines) {
    size_t i = lines.size() / 2;
    while (i < lines.size() && lines[i][0] != '0') ++i;
    return i;
}

void insertat(Lines& lines, size_t at, const Lines& more) {
    lines.insert(lines.begin() + static_cast<long>(at), more.begin(), more.end());
}

// Lines no builder takes, anywhere after the first: unknown tags, lines
// deeper than their record may go, level-0 lines of no record, empty lines,
// lines that start with no digit, a line longer than any piece, and a line
// ended by a bare LF.
void addoddlines(Lines& lines, std::mt19937& rng) {
    const Lines odd = {"1XX AN UNKNOWN TAG",
                       "2ZZ DEEPER THAN ITS RECORD",
                       "7QQ SEVEN DEEP",
                       "0ZZ A LEVEL-0 LINE OF NO RECORD",
                       "",
                       "   LEADING BLANKS",
                       "Z",
                       "1",
                       "1LL " + std::string(6000, 'L'),
                       "1XX ENDED BY A BARE LF\n2YY AND THE LINE AFTER IT"};
    for (size_t i = lines.size() - 1; i > 0; --i)
        if (rng() % 9 == 0) insertat(lines, i, {odd[rng() % odd.size()]});
}

// Comments written by hand: after record lines and addresses, continued by
// CT lines, and CT lines that continue nothing.
void addcomments(Lines& lines, std::mt19937& rng) {
    for (size_t i = lines.size() - 1; i > 0; --i) {
        const std::string& before = lines[i - 1];
        if ((isrecord(before, "II") || isrecord(before, "FI")) && rng() % 3 == 0)
            insertat(lines, i,
                     {"1CM A COMMENT ADDED BY HAND, LONG ENOUGH FOR TWO RECORDS OF ITS CHAIN", "1CT CONTINUED ONCE",
                      "1CT AND TWICE,   AFTER THREE BLANKS"});
        else if (before.compare(0, 3, "1AR") == 0 && rng() % 2 == 0)
            insertat(lines, i, {"2CM A NOTE ON THE ADDRESS", "2CT AND ITS CONTINUATION"});
        else if (rng() % 30 == 0)
            insertat(lines, i, {"1CT A CONTINUATION OF NOTHING"});
    }
}

// Person ids no person can have, and links to them.
void addbadpersonids(Lines& lines, std::mt19937& rng) {
    const char* ids[] = {"0", "32768", "70000", "99999999999", "-5"};
    const std::vector<size_t> persons = recordsof(lines, "II");
    for (size_t n = 3; n < persons.size(); n += 13) {
        lines[persons[n]] = std::string("0@") + ids[rng() % 5] + "@II";
        insertat(lines, persons[n] + 1, {"1FA @40000@", "1OC @0@"});
    }
}

// Ids at the top of the range: the last person possible, and one past it
// once there is a base.
void addtopids(Lines& lines, std::mt19937&) {
    const std::vector<size_t> persons = recordsof(lines, "II");
    lines[persons[persons.size() / 3]] = "0@32767@II";
    lines[persons[persons.size() / 2]] = "0@32750@II";
    insertat(lines, persons[persons.size() / 2] + 1, {"1MO @32767@"});
}

// Marriage numbers above the limit, and one below the first.
void addbadmarriages(Lines& lines, std::mt19937&) {
    const std::vector<size_t> families = recordsof(lines, "FI");
    const char* ids[] = {"5000", "32767", "0", "99999"};
    for (size_t n = 2, k = 0; n < families.size(); n += 9, ++k)
        lines[families[n]] = std::string("0@M") + ids[k % 4] + "@FI";
}

// The families of the second half given the numbers of those of the
// first, far before them: the later one of each number is kept, whichever
// threads built the two.
void repeatfamilies(Lines& lines, std::mt19937&) {
    const std::vector<size_t> families = recordsof(lines, "FI");
    const size_t half = families.size() / 2;
    for (size_t n = half; n < families.size(); ++n) lines[families[n]] = lines[families[n - half]];
}

// The last person given the id of the second, far before.
void repeatperson(Lines& lines, std::mt19937&) {
    const std::vector<size_t> persons = recordsof(lines, "II");
    lines[persons.back()] = lines[persons[1]];
}

void endinmiddle(Lines& lines, std::mt19937&) { insertat(lines, middlerecord(lines), {"0ND "}); }
// A record line whose tag is ND ends the import as well.
void endwithidinmiddle(Lines& lines, std::mt19937&) { insertat(lines, middlerecord(lines), {"0@7@ND"}); }

void noendline(Lines& lines, std::mt19937&) {
    ASSERT_EQ(lines.back().compare(0, 3, "0ND"), 0);
    lines.pop_back();
}

void linesbeforefirstrecord(Lines& lines, std::mt19937&) {
    insertat(lines, firstrecord(lines),
             {"0XX NOT A RECORD", "1ZZ STRAY", "2YY DEEPER", "0@M0@FI", "1HU @1@", "0@@II", "1NM NOBODY, AT ALL"});
}

void noheader(Lines& lines, std::mt19937&) {
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(firstrecord(lines)));
    insertat(lines, 0, {"1ZZ BEFORE ANY RECORD", "", "2YY DEEPER STILL"});
}

void asexported(Lines&, std::mt19937&) {}

// The header and nothing after it: no record to share out, and the view of
// the last line read is no line to begin at.
void onlyheader(Lines& lines, std::mt19937&) { lines.resize(firstrecord(lines)); }

// A database whose ADDR or MISC file holds all but room records.
DbBuilder allbutfull(DbFile file, int room) {
    DbBuilder db = emptydatabase(false);
    const auto count = static_cast<int16_t>(INT16_MAX - room);
    setrecord(db, file, count + 1L, Bytes(static_cast<size_t>(reclength(db, file)), 0));
    pokeint(db, file, 1, ctlat::reccount, count);
    return db;
}

}  // namespace

// Transfer files changed by hand: each compared with the import of the
// same file on one thread. Where a piece cannot be built apart, the import
// goes back to one thread and says nothing of it.
TEST(ImportPieces, FilesChangedByHandImportOnThreadsAsOnOne) {
    enum Expect { THREADS, ONE };
    struct Case {
        const char* name;
        void (*change)(Lines&, std::mt19937&);
        Expect expect = THREADS;
        bool lastcrlf = true;
        std::function<void(Answers&)> setup = nullptr;
    };
    const Case cases[] = {
        {"unknown tags, deeper and odd lines", addoddlines},
        {"comments with continuations", addcomments},
        {"person ids out of range", addbadpersonids},
        {"person ids at the top of the range", addtopids},
        {"person ids at the top of the range, after a base", addtopids, THREADS, true,
         [](Answers& s) {
             s.target = randomdatabase(5, RandomDbOptions{false, 30});
         }},
        {"marriage numbers above the limit", addbadmarriages, THREADS, true, [](Answers& s) { s.marrlimit = 25; }},
        {"marriage numbers given twice far apart", repeatfamilies},
        {"an end line in the middle", endinmiddle},
        {"an end record line in the middle", endwithidinmiddle},
        {"the end line without its CR LF", asexported, THREADS, false},
        {"no end line", noendline},
        {"no end line, the last line without its CR LF", noendline, THREADS, false},
        {"lines before the first record", linesbeforefirstrecord},
        {"no header, lines before the first record", noheader},
        {"only the header", onlyheader, ONE},
        {"only the header, the last line without its CR LF", onlyheader, ONE, false},
        {"a person id given twice far apart", repeatperson, ONE},
        {"unprocessed lines printed", addoddlines, ONE, true, [](Answers& s) { s.print = true; }},
        {"a test hook on the file calls", asexported, ONE, true, [](Answers& s) { s.hook = true; }},
        {"a MISC file all but full", asexported, ONE, true,
         [](Answers& s) { s.target = allbutfull(DbFile::Misc, 40); }},
        {"an ADDR file all but full", asexported, ONE, true,
         [](Answers& s) { s.target = allbutfull(DbFile::Addr, 40); }},
    };
    const DbBuilder source = randomdatabase(31, RandomDbOptions{false, 200});
    ASSERT_GT(addrcount(source), 40);
    const std::string sent = exported(source);
    const Lines lines = kxt::crlflines(sent);
    ASSERT_EQ(joined(lines, true), sent);
    uint32_t seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(++seed);
        Lines changed = lines;
        c.change(changed, rng);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const std::string xfer = joined(changed, c.lastcrlf);
        Answers s;
        s.target = emptydatabase(false);
        if (c.setup) c.setup(s);
        const Imported one = importwith(s, xfer, ONETHREAD);
        ASSERT_TRUE(finished(one)) << one.row25;
        for (Sharing sharing : SHARED) {
            SCOPED_TRACE(sharingname(sharing));
            const Imported got = importwith(s, xfer, sharing);
            expectsame(got, one);
            if (c.expect == THREADS) {
                EXPECT_GT(got.piecesbuilt, 1);
            } else {
                EXPECT_EQ(got.piecesbuilt, 0);
            }
        }
    }
}

namespace {

// The part of a file its control record counts.
std::string counted(const std::string& file, size_t reclen) {
    if (file.size() < reclen) return file;
    const int16_t n = getint(reinterpret_cast<const uint8_t*>(file.data()) + ctlat::reccount);
    return file.substr(0, std::min(file.size(), (n + 1) * reclen));
}

}  // namespace

// Esc typed ahead of the reading is seen at the first buffer read after the
// one of the open: a file of many buffers stops with the message of one
// thread and the database as it was; one that fits in the first buffer is
// imported whole, and the Esc answers the last message.
TEST(ImportPieces, EscTypedAheadStopsAsOnOneThread) {
    struct Case {
        const char* name;
        int persons;
        bool stopped;
    };
    const Case cases[] = {
        {"a file of many buffers", 1200, true},
        {"a file within the first buffer", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DbBuilder source = randomdatabase(61, RandomDbOptions{true, c.persons});
        const std::string xfer = exported(source);
        // Many buffers, or none after the first.
        ASSERT_TRUE(c.stopped ? xfer.size() > 4 * TEXTBUFSIZE : xfer.size() < TEXTBUFSIZE) << xfer.size();
        Answers s;
        s.target = randomdatabase(62, RandomDbOptions{true, 25});
        s.typedahead = {K_ESC};
        const Imported one = importwith(s, xfer, ONETHREAD);
        EXPECT_EQ(one.keysleft, 0u);
        const bool stopmessage = one.row25.find("Import Stopped by Esc...Database as Before...") != std::string::npos;
        ASSERT_EQ(stopmessage, c.stopped) << one.row25;
        ASSERT_EQ(finished(one), !c.stopped) << one.row25;
        for (Sharing sharing : SHARED) {
            SCOPED_TRACE(sharingname(sharing));
            const Imported got = importwith(s, xfer, sharing);
            if (!c.stopped) {
                expectsame(got, one);
                continue;
            }
            // What the records of the first buffer left beyond the counts
            // is no part of the database.
            EXPECT_EQ(got.row25, one.row25);
            EXPECT_EQ(got.keysleft, 0u);
            EXPECT_EQ(counted(got.name, NAMELEN), counted(one.name, NAMELEN));
            EXPECT_EQ(counted(got.addr, LONGADDRLEN), counted(one.addr, LONGADDRLEN));
            EXPECT_EQ(counted(got.misc, MISCLEN), counted(one.misc, MISCLEN));
        }
    }
}
