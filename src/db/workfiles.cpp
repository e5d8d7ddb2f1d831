// The INDX file and the SELECT work file, which choose the order and the
// set of persons an export visits, and the opens of the transfer file.
#include "core/errorlog.h"
#include "db/db.h"
#include "db/openhelp.h"
#include "forms/display.h"
#include "forms/text.h"

namespace kx {

namespace {

// The selection table for every person: element i is i.
bool selectall(State& st) {
    int n = st.db.personcount;
    st.db.numselected = st.db.numcovered = n;
    std::vector<int16_t> table(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) table[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    st.seqtable.swap(table);
    return true;
}

void showsetloaded(State& st, int sets) {
    message(st, 22, "Selection Set # " + std::to_string(sets) + " Loaded at " + timeofday(st.plat.clock));
}

// The map from record selskip + 2 on, one flag byte per person id. Each
// map record read after the first, and the end, shows the progress line.
void loadselectionmap(State& st, const SelectHeader& h) {
    RecordFile& f = st.files.select;
    int covered = st.db.numcovered;
    std::vector<int16_t> table(static_cast<size_t>(covered) + 1, 0);
    uint8_t rec[SELECTLEN];
    long recno = h.selskip + 2;
    recread(f, recno, rec);
    int sets = 0;
    int p = 0;
    for (int i = 1;; ++i) {
        table[static_cast<size_t>(i)] = rec[p] != 0 ? 1 : 0;
        if (i + 1 > covered) break;
        if (++p == SELMAPFLAGS) {
            recread(f, ++recno, rec);
            p = 0;
            showsetloaded(st, ++sets);
        }
    }
    showsetloaded(st, ++sets);
    st.seqtable.swap(table);
}

// The stamp and the count of people covered against the NAME control
// record, read again, byte for byte.
bool matchesname(State& st, const SelectHeader& h) {
    Bytes namerec(NAMELEN);
    recread(st.files.name, 1, namerec.data());
    return samestamp(h.raw, selectat::setid, namerec, ctlat::setid) &&
           h.raw[selectat::selcount] == namerec[ctlat::reccount] &&
           h.raw[selectat::selcount + 1] == namerec[ctlat::reccount + 1];
}

bool transferfailure(State& st, const std::string& name) {
    errtone(st);
    setrole(st, ROLE_NORMAL);
    return refuse(st, 23, "Unable to Open File " + shownname(name) + "...");
}

}  // namespace

bool openindxfile(State& st) {
    const std::string& name = st.set.filenames[FILE_INDX];
    RecordFile& f = st.files.indx;
    IndxHeader h;
    try {
        h = decodeindxheader(opencontrol(st, f, name, INDXHDRLEN));
        if (h.rtype != 'X') return refuse(st, 30, "Invalid INDEX File...");
        if (!samestamp(h.raw, indxat::setid, st.db.namectl.raw, ctlat::setid))
            return refuse(st, 25, "Unmatched NAME & INDEX Files...");
        if (h.ixcount != st.db.personcount) return refuse(st, 28, "Incomplete INDEX File...");
        // From here on every record is one entry.
        recopen(st.plat.fs, f, name, 2, false, st.db.lock);
    } catch (const IoError& e) {
        logerror(st, e);
        return refuse(st, 23, "Unable to Open File " + shownname(name) + "...");
    }
    st.db.indxstart = indxstartrecord(h.ixhdrlen);
    st.db.indxnext = st.db.indxstart;
    return true;
}

void indxrewind(State& st) {
    uint8_t entry[2];
    recread(st.files.indx, st.db.indxstart, entry);
    st.db.indxnext = st.db.indxstart + 1;
}

int16_t indxentry(State& st) {
    uint8_t entry[2];
    recread(st.files.indx, st.db.indxnext++, entry);
    return getint(entry);
}

bool buildselection(State& st, bool all) {
    if (st.db.personcount <= 0) return false;
    if (all) return selectall(st);
    setrole(st, ROLE_NORMAL);
    const std::string& name = st.set.filenames[FILE_SELECT];
    RecordFile& f = st.files.select;
    bool ok = false;
    try {
        SelectHeader h = decodeselectheader(opencontrol(st, f, name, SELECTLEN));
        if (h.rtype != 'W' || h.selver != SELECTVER) {
            refuse(st, 27, "Invalid SELECT Work File...");
        } else if (!matchesname(st, h)) {
            refuse(st, 21, "Unmatched NAME & Select Work Files...");
        } else {
            ok = true;
            st.db.numcovered = h.selcount;
            st.db.numselected = h.selnum1 + h.selnum2;
            message(st, 23, "Loading Selection Table at " + timeofday(st.plat.clock));
            loadselectionmap(st, h);
        }
    } catch (const IoError& e) {
        logerror(st, e);
        ok = false;
        refuse(st, 25, "Unable to open file " + shownname(name) + "...");
        clearmessage(st);
    }
    recclose(f);
    return ok;
}

bool opentransferwrite(State& st) {
    const std::string& name = st.set.filenames[FILE_TRANSFER];
    // A transfer file that is one of the files of the settings (the
    // database files, the suite's other files, the settings file itself)
    // would destroy that file; it is refused as an open failure, as DOS
    // refuses to open a file that is open.
    if (namesownfile(st.set, name, FILE_TRANSFER)) return transferfailure(st, name);
    try {
        // The old file stays as it is until the export has written the
        // whole new one: a file received from another installation is not
        // lost to an export given up or cut short.
        textcreatenew(st.plat.fs, st.files.xferout, name);
    } catch (const IoError& e) {
        logerror(st, e);
        return transferfailure(st, name);
    }
    return true;
}

bool opentransferread(State& st, const std::string& name) {
    try {
        textopen(st.plat.fs, st.files.xferin, name, Lock::Shared);
    } catch (const IoError& e) {
        logerror(st, e);
        return transferfailure(st, name);
    }
    return true;
}

}  // namespace kx
