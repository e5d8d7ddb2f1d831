#include "import/fixup.h"

#include <array>
#include <cstring>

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

// A link of this import to a person whom no II record of the file made:
// the id lies beyond the new persons, or in a gap between them, and the
// next import would give it to somebody else.
bool lostperson(const State& st, int16_t id) {
    return id > st.imp.namebase && !st.imp.personmade[static_cast<size_t>(id)];
}

// Clears a lost link; true when it did.
bool clearlost(const State& st, int16_t& link) {
    if (link == 0 || !lostperson(st, link)) return false;
    link = 0;
    return true;
}

// The family ids that the builders wrote provisionally may not all name
// their families.
bool familyidsprovisional(const State& st) {
    const auto& c = st.counters;
    // Places, education, work, military, medical and comment records are
    // the other MISC records an import makes: with families among them,
    // the families' ids are not miscbase + their numbers.
    if (c[COUNT_FAMILY] != 0)
        for (int k : {COUNT_PLACES, COUNT_EDUCATION, COUNT_WORK, COUNT_MILITARY, COUNT_MEDICAL, COUNT_COMMENT})
            if (c[static_cast<size_t>(k)] != 0) return true;
    // A link to a marriage that got another id, or none: imported out of
    // order, with gaps, or not in the file at all (a file cut short before
    // its families, or with spouse records that were not imported).
    const auto& refs = st.imp.marrrefs;
    for (size_t k = 1; k < refs.size(); ++k) {
        const int16_t real = k < st.famtable.size() ? st.famtable[k] : 0;
        if (refs[k] && real != st.imp.miscbase + static_cast<int>(k)) return true;
    }
    return false;
}

bool personlinkslost(const State& st) {
    const ImportState& im = st.imp;
    for (size_t id = 1; id < im.personrefs.size(); ++id)
        if (im.personrefs[id] && !im.personmade[id]) return true;
    return false;
}

// Clears the lost person link at offset at of a person's image; true when
// it did.
bool clearlostat(const State& st, uint8_t* rec, size_t at) {
    int16_t link = getint(rec + at);
    if (!clearlost(st, link)) return false;
    putint(rec + at, link);
    return true;
}

// Pass 1: famref through the marriage table, and the links to persons.
// The qualifiers of a cleared parent link go with it. Only links change, so
// each person is worked on in its record image: decoding every new
// person's texts would cost more than the fix-up itself.
void fixpersons(State& st) {
    const ImportState& im = st.imp;
    RecordFile& file = st.files.name;
    std::array<uint8_t, NAMELEN> image{};
    uint8_t* const rec = image.data();
    for (int i = im.namebase + 1; i <= im.maxperson; ++i) {
        if (!im.personmade[static_cast<size_t>(i)]) continue;
        // Read straight from the file's image, where every person this
        // import wrote lies whole.
        if (const uint8_t* now = recwhole(file, i + 1L))
            std::memcpy(rec, now, NAMELEN);
        else
            recread(file, i + 1L, rec);
        bool changed = false;
        if (const int16_t famref = getint(rec + personat::famref); famref != 0) {
            putint(rec + personat::famref, realfamily(st, famref));
            changed = true;
        }
        if (clearlostat(st, rec, personat::father)) {
            rec[personat::qualflags] = static_cast<uint8_t>(rec[personat::qualflags] & ~0x03);
            changed = true;
        }
        if (clearlostat(st, rec, personat::mother)) {
            rec[personat::qualflags] = static_cast<uint8_t>(rec[personat::qualflags] & ~0x0C);
            changed = true;
        }
        for (size_t at : {personat::eldest, personat::nextfa, personat::nextmo})
            changed = clearlostat(st, rec, at) || changed;
        if (changed) std::memcpy(recslot(file, i + 1L), rec, NAMELEN);
    }
}

// Pass 2: the families' next families through the marriage table, and
// their husbands and wives. Every family record of this import, also one
// whose marriage number a later FI record took over.
void fixfamilies(State& st) {
    Family f;
    for (const int16_t id : st.imp.familiesmade) {
        getfamily(st, id, f);
        bool changed = clearlost(st, f.h.ownerid);
        changed = clearlost(st, f.wife) || changed;
        if (f.c.nextrec == 0 && f.wifenext == 0 && !changed) continue;
        if (f.c.nextrec > 0) f.c.nextrec = realfamily(st, f.c.nextrec);
        if (f.wifenext > 0) f.wifenext = realfamily(st, f.wifenext);
        putfamily(st, f);
    }
}

}  // namespace

bool fixupneeded(const State& st) { return familyidsprovisional(st) || personlinkslost(st); }

void familyfixup(State& st) {
    message(st, 22, "Updating Name Record Family Pointers");
    fixpersons(st);
    message(st, 25, "Updating Other Family Pointers");
    fixfamilies(st);
}

}  // namespace kx
