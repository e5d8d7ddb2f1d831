#include "import/fixup.h"

#include "db/db.h"
#include "forms/display.h"

namespace kx {

namespace {

// The real id of provisional family id v; 0 for a marriage that was not
// imported.
int16_t realfamily(const State& st, int v) {
    const int k = v - st.imp.miscbase;
    if (k < 1 || k > st.marrlimit || static_cast<size_t>(k) >= st.famtable.size()) return 0;
    return st.famtable[static_cast<size_t>(k)];
}

}  // namespace

bool fixupneeded(const State& st) {
    const auto& c = st.counters;
    if (c[COUNT_FAMILY] == 0) return false;
    // Places, education, work, military, medical and comment records are
    // the other MISC records an import makes.
    for (int k : {COUNT_PLACES, COUNT_EDUCATION, COUNT_WORK, COUNT_MILITARY, COUNT_MEDICAL, COUNT_COMMENT})
        if (c[static_cast<size_t>(k)] != 0) return true;
    const auto& refs = st.imp.marrrefs;
    for (size_t k = 1; k < refs.size() && k < st.famtable.size(); ++k)
        if (refs[k] && st.famtable[k] != st.imp.miscbase + static_cast<int>(k)) return true;
    return false;
}

void familyfixup(State& st) {
    const ImportState& im = st.imp;
    message(st, 22, "Updating Name Record Family Pointers");
    Person p;
    for (int i = im.namebase + 1; i <= im.maxperson; ++i) {
        getperson(st, i, p);
        if (p.famref == 0) continue;
        p.famref = realfamily(st, p.famref);
        putperson(st, p);
    }
    message(st, 25, "Updating Other Family Pointers");
    Family f;
    for (int k = 1; k <= st.marrlimit && static_cast<size_t>(k) < st.famtable.size(); ++k) {
        const int16_t id = st.famtable[static_cast<size_t>(k)];
        if (id == 0) continue;
        getfamily(st, id, f);
        if (f.c.nextrec == 0 && f.wifenext == 0) continue;
        if (f.c.nextrec > 0) f.c.nextrec = realfamily(st, f.c.nextrec);
        if (f.wifenext > 0) f.wifenext = realfamily(st, f.wifenext);
        putfamily(st, f);
    }
}

}  // namespace kx
