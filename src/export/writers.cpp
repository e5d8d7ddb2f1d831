#include "export/writers.h"

#include <algorithm>
#include <cstdint>

#include "db/db.h"
#include "export/subwriters.h"
#include "forms/display.h"
#include "forms/forms.h"
#include "forms/text.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

// ---- shared by the writers ----

void putline(State& st, std::string_view line) { textwriteline(st.files.xferout, line); }

void putdate(State& st, std::string_view tag, int year, int mmdd) {
    putshort(st, datetext(fieldroom(st, tag), year, mmdd));
}

void titled(State& st, std::string& text) {
    if (st.exp.mixcase) text = titlecase(st.exp.cases, text);
}

bool metbeforelong(WalkMarks& w, int id) {
    if (w.steps == WalkMarks::SHORT) {
        // The walk becomes a long one: the records of its short list are
        // marked with its new mark value.
        if (w.seen.size() < w.limit) w.seen.resize(w.limit, 0);
        if (++w.walk == 0) {  // the marks went round: start them afresh
            std::fill(w.seen.begin(), w.seen.end(), 0);
            w.walk = 1;
        }
        for (int r : w.recent) w.seen[static_cast<size_t>(r)] = w.walk;
        ++w.steps;
    }
    uint32_t& m = w.seen[static_cast<size_t>(id)];
    if (m == w.walk) return true;
    m = w.walk;
    return false;
}

// ---- header ----

namespace {

struct HeaderGroup {
    const char* tag;
    int fields;
};
// The ten header fields in form order, in their six groups.
const HeaderGroup HEADERGROUPS[] = {{"HN", 1}, {"HA", 3}, {"HP", 1}, {"HS", 1}, {"HD", 1}, {"HC", 3}};
const char* const NOPHONE = "(000) 000-0000";

}  // namespace

void writeheader(State& st) {
    ExportState& x = st.exp;
    x.leveltext = levelchar(x.curlevel + 1);
    // The values are all taken before anything is written, so that a write
    // that fails still keeps what the user entered for the next export.
    setform(st, HEADERFORM);
    takecount(st);
    std::string name;
    for (int i = 1; i <= NUMHEADERFIELDS; ++i) takefield(st, name, st.hdrvals[static_cast<size_t>(i)]);

    putline(st, headerstart());
    putshort(st, numberline(lineroom(st), x.leveltext - '0', "HI", st.db.numselected));
    int i = 1;
    for (const HeaderGroup& g : HEADERGROUPS) {
        x.tagtext = g.tag;
        for (int f = 0; f < g.fields; ++f, ++i) {
            const std::string& text = st.hdrvals[static_cast<size_t>(i)];
            if (allblank(text) || text == NOPHONE) continue;
            putfield(st, x.tagtext, text);
            x.tagtext = "CT ";
        }
    }
}

// ---- person ----

namespace {

// Birth and death places (or marriage and end places) of a places record,
// in st.exp.places; blank when places are not transferred or the link names
// no record. Blank places are never written, so they are left empty rather
// than filled.
const Places& takeplaces(State& st, int ref) {
    ExportState& x = st.exp;
    Places& pl = x.places;
    if (!infoon(st, INFO_PLACES) || ref == 0 || !inrange(ref, st.db.misccount)) {
        pl.place1.clear();
        pl.place2.clear();
        return pl;
    }
    tally(st, COUNT_PLACES);
    getplaces(st, ref, pl);
    titled(st, pl.place1);
    titled(st, pl.place2);
    return pl;
}

// The first exported person along a chain of persons from id s, each
// person's next taken by next; 0 when the chain ends without one.
template <class Next>
int firstexported(State& st, int s, Next next) {
    if (seqof(st, s) > 0) return seqof(st, s);
    ExportState& x = st.exp;
    const int n = st.db.personcount;
    startwalk(x.personwalk, n);
    while (inrange(s, n) && !metbefore(x.personwalk, s)) {
        getperson(st, s, x.other);
        s = next(x.other);
        if (seqof(st, s) > 0) return seqof(st, s);
    }
    return 0;
}

// The first exported younger sibling from id s, through the father's
// (nextfa) or the mother's (nextmo) links.
int siblingwalk(State& st, int s, bool viafather) {
    return firstexported(st, s, [&](const Person& o) { return viafather ? o.nextfa : o.nextmo; });
}

// The first exported child of p from the eldest s: each child's next
// sibling is taken through the father's chain when p is the child's
// father, else through the mother's.
int childwalk(State& st, int s, int p) {
    return firstexported(st, s, [&](const Person& o) { return o.father == p ? o.nextfa : o.nextmo; });
}

void writedates(State& st, const char* tag, int year, int mmdd, bool q1, bool q2) {
    if (year > 0 || mmdd > 0 || q1 || q2) putshort(st, datewithqual(fieldroom(st, tag), year, mmdd, q1, q2));
}

void writetime(State& st, const char* tag, int t) {
    if (t > 0) putshort(st, timetext(fieldroom(st, tag), t));
}

void writeplace(State& st, const char* tag, const FixedText<22>& place) { putunblank(st, tag, place); }

}  // namespace

void writeperson(State& st, int p) {
    ExportState& x = st.exp;
    const Person& r = x.person;
    tally(st, COUNT_NAME);
    putshort(st, personstart(lineroom(st), x.curlevel, seqof(st, p)));
    setlevel(st, x.curlevel + 1);
    const int lv = x.curlevel;
    putshort(st, numberline(lineroom(st), lv, "AF", p));
    if (x.mixcase) {
        nametext(r, x.name);
        titled(st, x.name);
        putfield(st, "NM", x.name);
    } else {
        putshort(st, nametext(r, fieldhead(st, "NM", NAMETEXTLEN)));
    }
    if (usflag(r)) putfield(st, "US", "Y");
    const char sex = static_cast<char>(r.sex);
    if (sex != ' ') putfield(st, "SX", std::string_view(&sex, 1));

    // Nothing below reads another places record before both are written.
    const Places& places = takeplaces(st, r.placeref);
    const unsigned q = r.qualflags;
    writedates(st, "BD", r.byear, r.bmmdd, q & 0x10, q & 0x20);
    writetime(st, "TB", r.btime);
    writeplace(st, "BP", places.place1);
    writedates(st, "DD", r.dyear, r.dmmdd, q & 0x40, q & 0x80);
    writetime(st, "TD", r.dtime);
    writeplace(st, "DP", places.place2);

    const int f = seqof(st, r.father);
    if (f > 0) putshort(st, personrefline(lineroom(st), lv, "FA", f, linkqual(q & 0x01, q & 0x02)));
    const int m = seqof(st, r.mother);
    if (m > 0) putshort(st, personrefline(lineroom(st), lv, "MO", m, linkqual(q & 0x04, q & 0x08)));
    if (r.nextfa > 0 && f > 0) {
        int y = siblingwalk(st, r.nextfa, true);
        if (y > 0) putshort(st, personrefline(lineroom(st), lv, "FY", y));
    }
    if (r.nextmo > 0 && m > 0) {
        int y = siblingwalk(st, r.nextmo, false);
        if (y > 0) putshort(st, personrefline(lineroom(st), lv, "MY", y));
    }
    if (r.eldest > 0) {
        int c = childwalk(st, r.eldest, p);
        if (c > 0) putshort(st, personrefline(lineroom(st), lv, "OC", c));
    }
    if (infoon(st, INFO_SPOUSE) && r.famref > 0) {
        int n = familynumber(st, r.famref);
        if (n > 0) putshort(st, familyrefline(lineroom(st), lv, "OF", n));
    }

    // The chain writers read only MISC and ADDR records, so the person's
    // record stays where it is; its links are taken first all the same.
    const int cmtref = r.cmtref, addrref = r.addrref;
    const int chains[4] = {r.eduref, r.workref, r.milref, r.medref};
    if (infoon(st, INFO_COMMENT) && cmtref > 0) writecomments(st, cmtref);
    if (infoon(st, INFO_ADDRESS) && addrref > 0) writeaddresses(st, addrref);
    if (infoon(st, INFO_EDUCATION) && chains[0] > 0) writeeducation(st, chains[0]);
    if (infoon(st, INFO_WORK) && chains[1] > 0) writework(st, chains[1]);
    if (infoon(st, INFO_MILITARY) && chains[2] > 0) writemilitary(st, chains[2]);
    if (infoon(st, INFO_MEDICAL) && chains[3] > 0) writemedical(st, chains[3]);
    setlevel(st, x.curlevel - 1);

    if (infoon(st, INFO_SPOUSE) && !st.famtable.empty() && st.famtable[0] != 0) {
        x.curpartner = p;
        writedue(st);
    }
}

// ---- families ----

int familynumber(State& st, int m) {
    ExportState& x = st.exp;
    std::vector<int16_t>& t = st.famtable;
    if (m < 1 || static_cast<size_t>(m) >= t.size()) return 0;
    const int v = t[static_cast<size_t>(m)];
    if (v > 0) return v;
    if (v == 0) {
        // Met for the first time: it joins the end of the queue.
        tally(st, COUNT_FAMILY);
        ++x.famqueued;
        t[static_cast<size_t>(x.queuetail)] = static_cast<int16_t>(-m);
        x.queuetail = m;
        t[static_cast<size_t>(m)] = -1;
        return x.famqueued;
    }
    // Waiting: its number is its place in the queue after the families
    // written. The queue holds only the families met since the last person
    // was written, so this walk is short.
    int n = x.famdone + 1;
    int at = -t[0];
    for (int steps = 0; at != m && steps < x.famqueued; ++steps) {
        if (at < 1 || static_cast<size_t>(at) >= t.size()) break;
        at = -t[static_cast<size_t>(at)];
        ++n;
    }
    return n;
}

namespace {

// Takes the first waiting family off the queue and gives it its number.
// Returns its MISC id, or 0 when the queue is empty.
int takefirstwaiting(State& st, int n) {
    ExportState& x = st.exp;
    std::vector<int16_t>& t = st.famtable;
    const int m = -t[0];
    if (m < 1 || static_cast<size_t>(m) >= t.size()) {
        t[0] = 0;
        x.queuetail = 0;
        return 0;
    }
    t[0] = t[static_cast<size_t>(m)];
    t[static_cast<size_t>(m)] = static_cast<int16_t>(n);
    if (x.famqueued == x.famdone) {
        t[0] = 0;
        x.queuetail = 0;
    }
    return m;
}

// A partner link that names no person of the NAME file counts as none.
int partnerid(const State& st, int id) { return inrange(id, st.db.personcount) ? id : 0; }

void writefamily(State& st, int n) {
    ExportState& x = st.exp;
    const Family& fam = x.family;
    const int a = partnerid(st, fam.h.ownerid);
    const int b = partnerid(st, fam.wife);

    // One partner is looked at: the first, unless the second is the one
    // looked at last (the person just written, or the partner of the family
    // before); his or her sex decides who is the husband.
    const int looked = a > 0 && x.curpartner != b ? a : b;
    getperson(st, looked, x.other);
    x.curpartner = looked;
    const bool man = x.other.sex == 'M';
    const bool husbandisfirst = (looked == a) == man;
    const int husband = husbandisfirst ? a : b;
    const int wife = husbandisfirst ? b : a;
    // Each partner's next family is in the chain field of his or her slot.
    int ho = husband == a ? fam.c.nextrec : fam.wifenext;
    int wo = husband == a ? fam.wifenext : fam.c.nextrec;

    // Numbering families reads no places record.
    const Places& places = takeplaces(st, fam.placeref);
    const int hs = seqof(st, husband);
    const int ws = seqof(st, wife);
    ho = ho == 0 || hs == 0 ? 0 : familynumber(st, ho);
    wo = wo == 0 || ws == 0 ? 0 : familynumber(st, wo);

    setlevel(st, x.curlevel + 1);
    const int lv = x.curlevel;
    putshort(st, familystart(lineroom(st), lv - 1, n));
    if (hs > 0) putshort(st, personrefline(lineroom(st), lv, "HU", hs));
    if (ws > 0) putshort(st, personrefline(lineroom(st), lv, "WF", ws));
    if (ho > 0) putshort(st, familyrefline(lineroom(st), lv, "HO", ho));
    if (wo > 0) putshort(st, familyrefline(lineroom(st), lv, "WO", wo));
    if (!allblank(fam.mstatus)) putfield(st, "MS", fam.mstatus);
    if (fam.c.fromyear > 0 || fam.c.frommmdd > 0) putdate(st, "MD", fam.c.fromyear, fam.c.frommmdd);
    writeplace(st, "PM", places.place1);
    if (!allblank(fam.estatus)) putfield(st, "ES", fam.estatus);
    if (fam.c.toyear > 0 || fam.c.tommdd > 0) putdate(st, "DE", fam.c.toyear, fam.c.tommdd);
    writeplace(st, "PD", places.place2);
    writeattachments(st, fam.c);
    setlevel(st, x.curlevel - 1);
}

}  // namespace

void writedue(State& st) {
    ExportState& x = st.exp;
    while (x.famqueued > x.famdone) {
        ++x.famdone;
        const int n = x.famdone;
        const int m = takefirstwaiting(st, n);
        if (m == 0) {  // the queue is empty after all
            x.famqueued = x.famdone = n - 1;
            return;
        }
        getfamily(st, m, x.family);
        writefamily(st, n);
    }
}

}  // namespace kx
