// A whole import (F5, through its questions on the test backend) of any
// transfer file into a small database. Afterwards the database must be
// whole, and nothing the import does not own may have changed: the records
// below the old counts, the control records but for their counts, the
// INDX and SELECT work files, and every file the transfer options left
// closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/db.h"
#include "fuzzkit.h"
#include "import/import.h"
#include "testkit.h"

namespace {

using kx::Bytes;
using kx::DbBuilder;
using kx::DbFile;

// Bytes 3-4 of a control record: the count.
constexpr size_t COUNTAT = 3;

void samebytes(const Bytes& before, const Bytes& after, size_t from, size_t to, const std::string& what) {
    to = std::min(to, before.size());
    if (from >= to) return;
    if (after.size() < to) kxf::finding(what + ": the file became shorter");
    for (size_t i = from; i < to; ++i)
        if (before[i] != after[i]) kxf::finding(what + ": byte " + std::to_string(i) + " changed");
}

// The control record but its count, and every record the old count covers.
void ownedonlynew(DbBuilder& before, DbBuilder& after, DbFile f, const std::string& what) {
    const Bytes& b = kx::image(before, f);
    const Bytes& a = kx::image(after, f);
    const size_t len = static_cast<size_t>(kx::reclength(before, f));
    const long oldcount = kx::getint(&b[COUNTAT]);
    samebytes(b, a, 0, COUNTAT, what + " control record");
    samebytes(b, a, COUNTAT + 2, (static_cast<size_t>(oldcount) + 1) * len, what);
    if (a.size() >= COUNTAT + 2 && kx::getint(&a[COUNTAT]) < oldcount) kxf::finding(what + ": the count went down");
}

void untouched(DbBuilder& before, DbBuilder& after, DbFile f, const std::string& what) {
    if (kx::image(before, f) != kx::image(after, f)) kxf::finding(what + " changed");
}

// ---- what the file itself may say ----

// The persons and MISC records before and after the import.
struct Counts {
    long persons, oldpersons, oldmisc;
    bool newperson(long id) const { return id > oldpersons && id <= persons; }
    bool newfamily(long id) const { return id > oldmisc; }
};

// The links between persons and families come from the file as it stands:
// a file that names a mother whose children do not include the person (a
// file edited by hand, or lines lost) is imported as it says. Such a fault
// is allowed between the records the import made.
bool fileslinks(const std::string& f, const Counts& c) {
    long p = 0, n = 0;
    char role[8] = {};
    if (std::sscanf(f.c_str(), "person %ld: not in the children of its %7s %ld", &p, role, &n) == 3)
        return c.newperson(p) && c.newperson(n);
    if (std::sscanf(f.c_str(), "person %ld, children: loops back to %ld", &p, &n) == 2 ||
        std::sscanf(f.c_str(), "person %ld, families: loops back to %ld", &p, &n) == 2)
        return c.newperson(p);
    if (std::sscanf(f.c_str(), "person %ld: child %ld has another father and mother", &p, &n) == 2)
        return c.newperson(p) && c.newperson(n);
    if (std::sscanf(f.c_str(), "person %ld: family %ld is not the person's", &p, &n) == 2)
        return c.newperson(p) && c.newfamily(n);
    if (std::sscanf(f.c_str(), "family %ld: not in the families of person %ld", &n, &p) == 2)
        return c.newfamily(n) && c.newperson(p);
    return false;
}

std::vector<std::string> importfaults(const DbBuilder& before, const DbBuilder& after) {
    const Counts c{kx::personcount(after), kx::personcount(before), kx::misccount(before)};
    std::vector<std::string> faults;
    for (const auto& f : kx::checkdatabase(after))
        if (!fileslinks(f, c)) faults.push_back(f);
    return faults;
}

// before is a copy: its INDX and SELECT images are made when first asked for.
void checkimport(DbBuilder before, DbBuilder after, unsigned mask) {
    ownedonlynew(before, after, DbFile::Name, "NAME");
    if (mask & kx::INFO_ADDRESS)
        ownedonlynew(before, after, DbFile::Addr, "ADDR");
    else
        untouched(before, after, DbFile::Addr, "the ADDR file (not opened)");
    if (mask & kx::INFO_INMISC)
        ownedonlynew(before, after, DbFile::Misc, "MISC");
    else
        untouched(before, after, DbFile::Misc, "the MISC file (not opened)");
    untouched(before, after, DbFile::Indx, "the INDX file");
    untouched(before, after, DbFile::Select, "the SELECT work file");
    // New persons are outside the index and the selection until they are
    // made again; the rest must be whole.
    after.writeindx = after.writeselect = false;
    kxf::nofaults("the database after the import:", importfaults(before, after));
}

// The answers: the first new id, the marriage limit as it stands,
// printing or not, yes to the header question there is, and a key for the
// end. The keyboard's looks while the lines are read (in a file longer
// than one buffer of the reader) find none of those after the reading
// starts.
void typeanswers(kx::State& st, const DbBuilder& db, bool print) {
    if (kx::personcount(db) > 0) kx::typekeys(st.plat.con, {kx::K_ENTER});
    if (st.infomask & kx::INFO_SPOUSE) kx::typekeys(st.plat.con, {kx::K_ENTER});
    const int later = kx::keydelay(1 << 30);
    kx::typekeys(st.plat.con, {print ? 'y' : 'n', later, 'y', later, ' '});
}

// The import of input into before, its records built on threads threads
// (1: on one) from pieces of a few lines: the database it leaves.
DbBuilder importon(const std::string& input, const DbBuilder& before, unsigned mask, bool print, int threads) {
    kx::State st = kxf::freshstate();
    st.infomask = static_cast<uint16_t>(mask);
    st.imp.sharing.threads = threads;
    st.imp.sharing.piecebytes = 64;
    kxf::writefiles(before, st.set);
    kxt::writefile(kxf::transfername(st.set), input);
    typeanswers(st, before, print);
    kxf::runtoend(st, kx::importfile, "the import");
    return kxf::readfiles(st.set, before);
}

// Built on threads, the records are byte for byte those one thread builds.
void sameasonethread(DbBuilder one, DbBuilder shared) {
    for (DbFile f : {DbFile::Name, DbFile::Addr, DbFile::Misc})
        if (kx::image(one, f) != kx::image(shared, f))
            kxf::finding("the import on threads left other bytes than on one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kxf::text(data, size);
    const uint64_t h = kxf::hashof(input);
    // Most runs with every kind of information, the others with a choice.
    const unsigned mask = (h & 3) != 0 ? 255 : (h >> 8) & 255;
    const DbBuilder& before = kxf::smalldatabase(h >> 2 & 1);
    {
        kxf::InScratch here;
        const bool print = h >> 3 & 1;
        const DbBuilder one = importon(input, before, mask, print, 1);
        checkimport(before, one, mask);
        // Printing keeps the records on one thread.
        if (!print) sameasonethread(one, importon(input, before, mask, print, 3));
        kx::State names = kxf::freshstate();
        std::vector<std::string> files = kxf::databasenames(names.set);
        files.push_back(kxf::transfername(names.set));
        here.endofrun(files);
    }
    return 0;
}
