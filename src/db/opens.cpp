// Opening and checking the NAME, ADDR and MISC files. Each open first
// proves that the file exists with a sequential open, because a random
// access open would create a missing file, then reads the control record
// and checks its letter and the file-set stamp of the NAME file.
#include <new>

#include "core/errorlog.h"
#include "db/db.h"
#include "db/openhelp.h"
#include "forms/display.h"

namespace kx {

namespace {

bool matchesname(const State& st, const Bytes& ctl, size_t at) {
    return samestamp(ctl, at, st.db.namectl.raw, ctlat::setid);
}

// After a failed allocation: later uses of the table must stay valid, so
// ids 0 and 1 at least. A failure even of this is ignored.
void minimaltable(std::vector<int16_t>& table) {
    try {
        table.assign(2, 0);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

bool opennamefile(State& st) {
    st.db.personcount = 0;
    setrole(st, ROLE_NORMAL);
    const std::string& name = st.set.filenames[FILE_NAME];
    Bytes ctl;
    try {
        ctl = opencontrol(st, st.files.name, name, NAMELEN);
    } catch (const IoError& e) {
        logerror(st, e);
        return refuse(st, 25, "Unable to open file " + shownname(name) + "...");
    }
    // An empty file has no record 1: it reads as zero bytes.
    if (ctl[ctlat::rtype] != 'N') return refuse(st, 30, "Invalid NAME File...");
    st.db.namectl = decodecontrol(ctl);
    st.db.personcount = st.db.namectl.reccount;
    return true;
}

bool openaddrfile(State& st) {
    const std::string& name = st.set.filenames[FILE_ADDR];
    RecordFile& f = st.files.addr;
    Bytes ctl;
    try {
        // The layout code stands in the first bytes, which both lengths read
        // alike.
        ctl = opencontrol(st, f, name, SHORTADDRLEN);
        if (decodecontrol(ctl).word1 != 0) ctl = opencontrol(st, f, name, LONGADDRLEN);
    } catch (const IoError& e) {
        logerror(st, e);
        messageat(st, 22, "Unable to open file " + shownname(name) + "...");
        getkey(st);
        blankrow(st, ROWS, 22, 71);
        return false;
    }
    if (ctl[ctlat::rtype] != 'A') {
        refuse(st, 28, "Invalid ADDRESS File...");
        clearmessage(st);
        return false;
    }
    if (!matchesname(st, ctl, ctlat::setid)) return refuse(st, 23, "Unmatched NAME & ADDRESS Files...");
    st.db.addrctl = decodecontrol(ctl);
    st.db.alayout = st.db.addrctl.word1;
    st.db.addrlong = st.db.alayout != 0;
    st.db.addrcount = st.db.addrctl.reccount;
    return true;
}

bool allocatetable(State& st, std::vector<int16_t>& table, long count) {
    // A negative count (a damaged control record) still gives element 0.
    size_t n = static_cast<size_t>(count < 0 ? 0 : count) + 1;
    try {
        if (st.db.tablelimit != 0 && n > st.db.tablelimit) throw std::bad_alloc();
        std::vector<int16_t> fresh(n, 0);
        table.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void closeall(State& st) {
    OpenFiles& f = st.files;
    recclose(f.name);
    recclose(f.addr);
    recclose(f.misc);
    recclose(f.newaddr);
    textclose(f.xferout);
    textclose(f.xferin);
    recclose(f.indx);
    recclose(f.select);
    devclose(f.out);
}

bool openmiscfile(State& st) {
    setrole(st, ROLE_NORMAL);
    const std::string& name = st.set.filenames[FILE_MISC];
    Bytes ctl;
    try {
        ctl = opencontrol(st, st.files.misc, name, MISCLEN);
    } catch (const IoError& e) {
        logerror(st, e);
        return refuse(st, 22, "Unable to open file " + shownname(name) + "...");
    }
    if (ctl[ctlat::rtype] != 'M') {
        refuse(st, 30, "Invalid MISC File...");
        clearmessage(st);
        return false;
    }
    if (!matchesname(st, ctl, ctlat::setid)) return refuse(st, 25, "Unmatched NAME & MISC Files...");
    st.db.miscctl = decodecontrol(ctl);
    st.db.misccount = st.db.miscctl.reccount;
    // The old table goes first, so that its memory is there for the new one.
    std::vector<int16_t>().swap(st.famtable);
    if (allocatetable(st, st.famtable, st.db.misccount)) return true;
    refuse(st, 21, "Insufficient Memory to Build Table...");
    minimaltable(st.famtable);
    return false;
}

}  // namespace kx
