#include "import/pieces.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "import/builders.h"
#include "import/subbuilders.h"
#include "platform/workers.h"
#include "transfer/counters.h"

namespace kx {

namespace {

// Below this much of the file left after the header the threads cost
// about what they save (at 2.2 MB as much as they save, at 1.1 MB a
// quarter more than one thread takes). At most as many threads as kelged's
// conversions take.
constexpr size_t SHAREFROM = size_t(3) << 20;
constexpr int MAXTHREADS = 12;
// A piece is at least this large, unless a test says otherwise, and there
// are up to this many for each thread, so that a thread that starts late
// or runs slowly takes fewer of them.
constexpr size_t PIECEBYTES = size_t(1) << 17;
constexpr size_t PIECESPERTHREAD = 4;
// A piece is counted in runs of about this many bytes of its lines, whose
// records take the same scratch memory one after another.
constexpr size_t RUNBYTES = size_t(1) << 16;
// The piece that reads to the end of the file, however long it is by then.
constexpr off_t TOTHEEND = std::numeric_limits<off_t>::max();

// One piece of the file: its lines from position begin up to end, where
// the first line of the next piece begins. Its reader reads on past end: it
// meets that line, which ends the piece's last record, as the reader of
// the whole file would. Where it begins is found by the thread that counts
// it: the first line of the top level (one that begins with "0") after
// where, as the end is where the next piece begins.
struct Piece {
    off_t where = 0;
    off_t begin = 0;
    off_t end = 0;
    bool ended = false;   // its records end at a "0ND" line
    bool failed = false;  // counting it raised an exception
    // Counted: the ADDR and MISC records it makes, the persons it makes.
    long addrmade = 0;
    long miscmade = 0;
    std::vector<int16_t> persons;
    // Built: the families it made in their order, the person last begun.
    std::vector<int16_t> families;
    int16_t lastperson = 0;
    bool readfailed = false;  // a read of the file failed

    bool empty() const { return begin >= end; }
};

// How a piece's records are written: into memory where they are only
// counted, or in place.
enum class Pass { None, Count, Build };

// The state of the builders on one thread, in which the pieces it takes are
// built one after another: what the builders use of the import's state,
// tables and counters of its own, its record files and its reader.
struct Builder {
    std::unique_ptr<State> st;
    Pass pass = Pass::None;  // the pass it is readied for
};

int sharingthreads(const State& st, size_t left) {
    if (st.plat.fs.crashat > 0 || st.plat.fs.fault || st.imp.prtunproc) return 1;
    if (st.imp.sharing.threads > 0) return st.imp.sharing.threads;
    if (left < SHAREFROM) return 1;
    return std::min(MAXTHREADS, processors());
}

// The database files the pieces write: in memory of their own, so that
// records can be written there in place from several threads.
bool filesinimage(const State& st) {
    const OpenFiles& f = st.files;
    if (!recinimage(f.name)) return false;
    for (const RecordFile* r : {&f.addr, &f.misc})
        if (recisopen(*r) && !recinimage(*r)) return false;
    return true;
}

// The lines from begin to the end of the file in about even pieces of at
// least least bytes, up to PIECESPERTHREAD for each thread. The first
// begins at begin, the line the builders stand at.
std::vector<Piece> planpieces(off_t begin, off_t size, int threads, size_t least) {
    const auto bytes = static_cast<size_t>(size - begin);
    const size_t most = PIECESPERTHREAD * static_cast<size_t>(threads);
    const size_t n = std::clamp<size_t>(bytes / std::max<size_t>(least, 1), 1, most);
    std::vector<Piece> pieces(n);
    for (size_t k = 0; k < n; ++k) pieces[k].where = begin + static_cast<off_t>(k * bytes / n);
    return pieces;
}

// Where piece k begins and ends. Either is the end of the file when no line
// of the top level follows; a piece that would end there reads to the end.
void findpiece(const TextReader& in, std::vector<Piece>& pieces, size_t k, off_t size) {
    Piece& p = pieces[k];
    p.begin = k == 0 ? p.where : textfindline(in, p.where, '0', size);
    p.end = k + 1 < pieces.size() ? textfindline(in, pieces[k + 1].where, '0', size) : TOTHEEND;
    if (p.end >= size) p.end = TOTHEEND;
}

// A thread's room for the records only counted; every thread's is part of
// one mapping, so that giving it back is one call.
size_t scratchbytes(const State& st) {
    size_t room = 0;
    for (const RecordFile* f : {&st.files.addr, &st.files.misc})
        if (recisopen(*f)) room += f->image.room();
    return room;
}

// A thread's builder as far as it is made here, on the caller's thread,
// before the threads begin: whatever maps memory or grows the heap, which
// holds up the page faults of every other thread, so that the threads only
// touch the room taken here. The tables and the reader get their room,
// untouched; the records only counted their memory (a person record is
// never read back, so each goes where the one before went; the ADDR and
// MISC records a record's builder made it reads back while it builds it).
Builder newbuilder(const State& st, uint8_t* scratch) {
    Builder b;
    b.st = std::make_unique<State>();
    State& w = *b.st;
    w.famtable.reserve(st.famtable.size());
    w.imp.marrrefs.reserve(st.imp.marrrefs.size());
    w.imp.personmade.reserve(st.imp.personmade.size());
    w.imp.personrefs.reserve(st.imp.personrefs.size());
    w.files.xferin.buf.reserve(TEXTBUFSIZE);
    recsink(w.files.name, st.files.name);
    for (auto file : {&OpenFiles::addr, &OpenFiles::misc}) {
        if (!recisopen(st.files.*file)) continue;
        recscratch(w.files.*file, st.files.*file, scratch);
        scratch += (st.files.*file).image.room();
    }
    return b;
}

// A builder readied for a pass, on its thread: the options, the bases and
// the blank records of the import, its tables and counters cleared, and,
// to build in place, its record files writing into the file images.
void readybuilder(Builder& b, const State& st, Pass pass) {
    State& w = *b.st;
    w.set = st.set;
    w.normattr = st.normattr;
    w.infomask = st.infomask;
    w.layoutname = st.layoutname;
    w.marrlimit = st.marrlimit;
    w.db = st.db;
    w.famtable.assign(st.famtable.size(), 0);
    w.counters.fill(0);
    const ImportState& from = st.imp;
    ImportState& im = w.imp;
    im.namebase = from.namebase;
    im.addrbase = from.addrbase;
    im.miscbase = from.miscbase;
    im.maxperson = 0;
    im.NAMECNT = from.NAMECNT;
    im.rec = from.rec;
    im.marrrefs.assign(from.marrrefs.size(), 0);
    im.personmade.assign(from.personmade.size(), 0);
    im.personrefs.assign(from.personrefs.size(), 0);
    if (pass == Pass::Build)
        for (auto file : {&OpenFiles::name, &OpenFiles::addr, &OpenFiles::misc})
            if (recisopen(st.files.*file)) recborrow(w.files.*file, st.files.*file);
    b.pass = pass;
}

// The builder at the first line of piece p, its ADDR and MISC ids to begin
// after addrfrom and miscfrom.
void startpiece(Builder& b, const State& st, const Piece& p, long addrfrom, long miscfrom) {
    State& w = *b.st;
    ImportState& im = w.imp;
    const ImportState& from = st.imp;
    im.addrcount = static_cast<int16_t>(addrfrom);
    im.misccount = static_cast<int16_t>(miscfrom);
    im.curperson = 0;
    im.reclevel = from.reclevel;
    im.curowntype = from.curowntype;
    im.curownid = from.curownid;
    im.familiesmade.clear();
    textpiece(w.files.xferin, st.files.xferin, p.begin);
    nextline(w);
}

// The line the builders have reached.
off_t lineat(const State& w) { return textoffset(w.files.xferin, w.imp.line.linetext.data()); }

void endpiece(Piece& p, const State& w) { p.ended = lineat(w) < p.end && atend(w.imp.line); }

// The persons the piece made, taken off the builder's table.
void takepersons(Piece& p, ImportState& im) {
    std::vector<uint8_t>& made = im.personmade;
    for (size_t id = 0; id < made.size(); id += 8) {
        uint64_t word;
        std::memcpy(&word, made.data() + id, 8);
        if (word == 0) continue;
        for (size_t i = id; i < id + 8; ++i)
            if (made[i]) p.persons.push_back(static_cast<int16_t>(i));
        std::memset(made.data() + id, 0, 8);
    }
}

// The piece's records counted, a run of lines at a time: once a run's
// records are built nothing reads them again (a record's builder reads back
// only records it made itself), so the next run takes the same ids again,
// from 1, and the scratch memory stays as small as a run's records.
void countpiece(Piece& p, Builder& b, const State& st) {
    State& w = *b.st;
    ImportState& im = w.imp;
    startpiece(b, st, p, 0, 0);
    for (;;) {
        const off_t stop = std::min(p.end, lineat(w) + static_cast<off_t>(RUNBYTES));
        buildrecords(w, stop);
        p.addrmade += im.addrcount;
        p.miscmade += im.misccount;
        im.addrcount = im.misccount = 0;
        // At the end of the file the builders have no line left to stand at.
        if (nolineleft(w) || lineat(w) < stop || stop == p.end) break;
    }
    endpiece(p, w);
    takepersons(p, im);
}

// The pieces up to the first whose records end at "0ND": those whose
// records are imported.
size_t piecesused(const std::vector<Piece>& pieces) {
    for (size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].ended) return k + 1;
    return pieces.size();
}

// Every piece found and counted, on the threads; false when one that is
// used failed.
bool countpieces(const State& st, Workers& workers, std::vector<Builder>& builders, std::vector<Piece>& pieces,
                 off_t size) {
    workers.run(static_cast<int>(pieces.size()), [&](int job, int thread) {
        const auto k = static_cast<size_t>(job);
        Piece& p = pieces[k];
        Builder& b = builders[static_cast<size_t>(thread)];
        try {
            findpiece(st.files.xferin, pieces, k, size);
            if (p.empty()) return;
            if (b.pass != Pass::Count) readybuilder(b, st, Pass::Count);
            countpiece(p, b, st);
        } catch (...) {
            p.failed = true;
        }
    });
    const auto used = static_cast<long>(piecesused(pieces));
    return std::none_of(pieces.begin(), pieces.begin() + used, [](const Piece& p) { return p.failed; });
}

// Building the pieces side by side gives what one thread gives when no two
// of them make the same person (the later one's record must be the one
// kept) and no id runs out: the ids a piece gives then depend only on the
// ids the pieces before it gave.
bool piecesagree(const State& st, const std::vector<Piece>& pieces, size_t used) {
    long addr = st.imp.addrcount, misc = st.imp.misccount;
    std::vector<uint8_t> made(st.imp.personmade.size(), 0);
    for (size_t k = 0; k < used; ++k) {
        addr += pieces[k].addrmade;
        misc += pieces[k].miscmade;
        for (int16_t id : pieces[k].persons) {
            if (made[static_cast<size_t>(id)]) return false;
            made[static_cast<size_t>(id)] = 1;
        }
    }
    // A count that reaches the last id may have had records refused.
    return addr < INT16_MAX && misc < INT16_MAX;
}

// The pieces' records built in place, on the threads, each piece's ADDR
// and MISC ids after those of the pieces before it. A failed read is the
// transfer file's, as on one thread.
void buildinplace(State& st, Workers& workers, std::vector<Builder>& builders, std::vector<Piece>& pieces,
                  size_t used) {
    std::vector<long> addrfrom(used), miscfrom(used);
    long addr = st.imp.addrcount, misc = st.imp.misccount;
    for (size_t k = 0; k < used; ++k) {
        addrfrom[k] = addr;
        miscfrom[k] = misc;
        addr += pieces[k].addrmade;
        misc += pieces[k].miscmade;
    }
    const State& in = st;
    const auto build = [&](int job, int thread) {
        const auto k = static_cast<size_t>(job);
        Piece& p = pieces[k];
        if (p.empty()) return;
        Builder& b = builders[static_cast<size_t>(thread)];
        State& w = *b.st;
        try {
            if (b.pass != Pass::Build) readybuilder(b, in, Pass::Build);
            startpiece(b, in, p, addrfrom[k], miscfrom[k]);
            buildrecords(w, p.end);
        } catch (const IoError&) {
            p.readfailed = w.files.xferin.failed;
            throw;
        }
        // Built again from the same lines, a piece makes what it made.
        if (w.imp.addrcount - addrfrom[k] != p.addrmade || w.imp.misccount - miscfrom[k] != p.miscmade)
            throw IoError("the records of " + in.files.xferin.path + " changed while they were read");
        p.families.swap(w.imp.familiesmade);
        p.lastperson = w.imp.curperson;
    };
    try {
        workers.run(static_cast<int>(used), build);
    } catch (const IoError&) {
        if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.readfailed; }))
            st.files.xferin.failed = true;
        throw;
    }
}

// The builders' tables put together, a run of ids at a time: what
// any of them marked is marked, and a marriage that several made is the
// one made last in the file, which has the highest family id (the ids
// follow the file), as the last of a thread's pieces gave it on that
// thread. The marriage table is cleared for each import that takes
// marriages, and one that does not leaves it alone.
void gathertables(State& st, Workers& workers, const std::vector<const State*>& built) {
    ImportState& im = st.imp;
    const size_t n = std::max({st.famtable.size(), im.marrrefs.size(), im.personmade.size()});
    inruns(workers, n, [&](size_t, size_t from, size_t to, int) {
        for (const State* w : built) {
            for (size_t i = from; i < std::min(to, st.famtable.size()); ++i)
                st.famtable[i] = std::max(st.famtable[i], w->famtable[i]);
            for (auto table : {&ImportState::marrrefs, &ImportState::personmade, &ImportState::personrefs}) {
                std::vector<uint8_t>& t = im.*table;
                const std::vector<uint8_t>& mark = w->imp.*table;
                for (size_t i = from; i < std::min(to, t.size()); ++i) t[i] = static_cast<uint8_t>(t[i] | mark[i]);
            }
        }
    });
}

// What the pieces built, put together as one thread building them one
// after another would have left it.
void gather(State& st, Workers& workers, const std::vector<Builder>& builders, const std::vector<Piece>& pieces,
            size_t used) {
    std::vector<const State*> built;
    for (const Builder& b : builders)
        if (b.pass == Pass::Build) built.push_back(b.st.get());
    gathertables(st, workers, built);
    ImportState& im = st.imp;
    for (const State* w : built) {
        for (int c = 0; c < NUMCOUNTERS; ++c) tallyby(st, c, w->counters[static_cast<size_t>(c)]);
        im.maxperson = std::max(im.maxperson, w->imp.maxperson);
        for (auto file : {&OpenFiles::name, &OpenFiles::addr, &OpenFiles::misc})
            if (recisopen(st.files.*file)) recadopt(st.files.*file, w->files.*file);
    }
    im.piecesbuilt = 0;
    for (size_t k = 0; k < used; ++k) {
        const Piece& p = pieces[k];
        if (p.empty()) continue;
        im.familiesmade.insert(im.familiesmade.end(), p.families.begin(), p.families.end());
        if (p.lastperson != 0) im.curperson = p.lastperson;
        im.addrcount = static_cast<int16_t>(im.addrcount + p.addrmade);
        im.misccount = static_cast<int16_t>(im.misccount + p.miscmade);
        ++im.piecesbuilt;
    }
}

// Esc, looked for as the reader of the whole file looks for it after each
// buffer it reads, when that reader would have read as many as reads
// more: a file that fits in the buffers read so far is never stopped.
void stopifasked(const TextReader& in, off_t size, int reads) {
    const off_t unread = size - textoffset(in, in.buf.data() + in.len);
    if (unread > static_cast<off_t>(reads - 1) * static_cast<off_t>(TEXTBUFSIZE) && in.stopasked && in.stopasked())
        throw ReadStopped();
}

}  // namespace

bool buildinpieces(State& st) {
    // With no line left the current line is no line of the file.
    if (nolineleft(st)) return false;
    TextReader& in = st.files.xferin;
    const off_t size = textfilesize(in);
    if (size < 0) return false;
    const off_t begin = textoffset(in, st.imp.line.linetext.data());
    if (begin < 0 || begin >= size) return false;
    const int threads = sharingthreads(st, static_cast<size_t>(size - begin));
    if (threads < 2 || !filesinimage(st)) return false;
    const size_t least = st.imp.sharing.piecebytes > 0 ? st.imp.sharing.piecebytes : PIECEBYTES;
    std::vector<Piece> pieces = planpieces(begin, size, threads, least);
    if (pieces.size() < 2) return false;
    stopifasked(in, size, 1);
    Workers& workers = keptworkers(threads);
    ImageMemory scratch;
    std::vector<Builder> builders;
    try {
        const size_t each = scratchbytes(st);
        scratch.take(each * static_cast<size_t>(workers.threads()), "the records of the import's pieces");
        for (int t = 0; t < workers.threads(); ++t)
            builders.push_back(newbuilder(st, scratch.data() + static_cast<size_t>(t) * each));
    } catch (const std::exception&) {
        // Without memory for the threads' states one thread builds, as it
        // always can.
        return false;
    }
    if (!countpieces(st, workers, builders, pieces, size)) return false;
    const size_t used = piecesused(pieces);
    if (!piecesagree(st, pieces, used)) return false;
    stopifasked(in, size, 2);
    buildinplace(st, workers, builders, pieces, used);
    gather(st, workers, builders, pieces, used);
    present(st.plat.con, false);
    return true;
}

}  // namespace kx
