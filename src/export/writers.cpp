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

void putline(RecordWriter& x, std::string_view line) { textwriteline(*x.out, line); }

void putdate(RecordWriter& x, std::string_view tag, int year, int mmdd) {
    putshort(x, datetext(fieldroom(x, tag), year, mmdd));
}

void titled(RecordWriter& x, std::string& text) {
    if (x.mixcase) text = titlecase(x.cases, text);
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
    RecordWriter& x = st.exp.main;
    x.out = &st.files.xferout;
    x.leveltext = levelchar(x.curlevel + 1);
    // The values are all taken before anything is written, so that a write
    // that fails still keeps what the user entered for the next export.
    setform(st, HEADERFORM);
    takecount(st);
    std::string name;
    for (int i = 1; i <= NUMHEADERFIELDS; ++i) takefield(st, name, st.hdrvals[static_cast<size_t>(i)]);

    putline(x, headerstart());
    putshort(x, numberline(lineroom(x), x.leveltext - '0', "HI", st.db.numselected));
    int i = 1;
    for (const HeaderGroup& g : HEADERGROUPS) {
        x.tagtext = g.tag;
        for (int f = 0; f < g.fields; ++f, ++i) {
            const std::string& text = st.hdrvals[static_cast<size_t>(i)];
            if (allblank(text) || text == NOPHONE) continue;
            putfield(x, x.tagtext, text);
            x.tagtext = "CT ";
        }
    }
}

// ---- the plan ----

int familynumber(State& st, int m) {
    ExportState& x = st.exp;
    std::vector<int16_t>& t = st.famtable;
    if (m < 1 || static_cast<size_t>(m) >= t.size()) return 0;
    const int v = t[static_cast<size_t>(m)];
    if (v > 0) return v;
    if (v == 0) {
        // Met for the first time: it joins the end of the queue.
        ++x.famqueued;
        t[static_cast<size_t>(x.queuetail)] = static_cast<int16_t>(-m);
        x.queuetail = m;
        t[static_cast<size_t>(m)] = -1;
        return x.famqueued;
    }
    // Waiting: its number is its place in the queue after the families
    // planned. The queue holds only the families met since the last person
    // was planned, so this walk is short.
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

// The number of family m, counting it when this numbered it.
int16_t numberfamily(State& st, int m, PlanItem& counted) {
    const int before = st.exp.famqueued;
    const int n = familynumber(st, m);
    counted.numbered = static_cast<uint8_t>(counted.numbered + (st.exp.famqueued - before));
    return static_cast<int16_t>(n);
}

// Family n, whose record is in st.exp.family: who is the husband and who
// the wife, and the numbers of their next families, which may number them.
PlanItem planfamily(State& st, int m, int n) {
    ExportState& x = st.exp;
    const Family& fam = x.family;
    PlanItem item;
    item.kind = PlanItem::FAMILY;
    item.id = static_cast<int16_t>(m);
    item.number = static_cast<int16_t>(n);
    const int a = partnerid(st, fam.h.ownerid);
    const int b = partnerid(st, fam.wife);

    // One partner is looked at: the first, unless the second is the one
    // looked at last (the person just planned, or the partner of the family
    // before); his or her sex decides who is the husband.
    const int looked = a > 0 && x.curpartner != b ? a : b;
    getperson(st, looked, x.partner);
    x.curpartner = looked;
    const bool man = x.partner.sex == 'M';
    const bool husbandisfirst = (looked == a) == man;
    item.husband = static_cast<int16_t>(husbandisfirst ? a : b);
    item.wife = static_cast<int16_t>(husbandisfirst ? b : a);
    // Each partner's next family is in the chain field of his or her slot.
    const int ho = item.husband == a ? fam.c.nextrec : fam.wifenext;
    const int wo = item.husband == a ? fam.wifenext : fam.c.nextrec;
    item.ho = ho == 0 || seqof(st, item.husband) == 0 ? 0 : numberfamily(st, ho, item);
    item.wo = wo == 0 || seqof(st, item.wife) == 0 ? 0 : numberfamily(st, wo, item);
    return item;
}

// The waiting families in the order they were numbered, numbering the
// further families their husbands' and wives' links reach.
void plandue(State& st, std::vector<PlanItem>& plan) {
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
        plan.push_back(planfamily(st, m, n));
    }
}

}  // namespace

void planperson(State& st, int p, std::vector<PlanItem>& plan) {
    ExportState& x = st.exp;
    getperson(st, p, x.partner);
    PlanItem item;
    item.id = static_cast<int16_t>(p);
    const bool families = infoon(st, INFO_SPOUSE);
    if (families && x.partner.famref > 0) item.number = numberfamily(st, x.partner.famref, item);
    plan.push_back(item);
    if (families && !st.famtable.empty() && st.famtable[0] != 0) {
        x.curpartner = p;
        plandue(st, plan);
    }
}

// ---- person ----

namespace {

// Birth and death places (or marriage and end places) of a places record,
// in x.places; blank when places are not transferred or the link names no
// record. Blank places are never written, so they are left empty rather
// than filled.
const Places& takeplaces(const State& st, RecordWriter& x, int ref) {
    Places& pl = x.places;
    if (!infoon(st, INFO_PLACES) || ref == 0 || !inrange(ref, st.db.misccount)) {
        pl.place1.clear();
        pl.place2.clear();
        return pl;
    }
    count(x, COUNT_PLACES);
    getplaces(st, ref, pl);
    titled(x, pl.place1);
    titled(x, pl.place2);
    return pl;
}

// The first exported person along a chain of persons from id s, each
// person's next taken by next; 0 when the chain ends without one.
template <class Next>
int firstexported(const State& st, RecordWriter& x, int s, Next next) {
    if (seqof(st, s) > 0) return seqof(st, s);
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
int siblingwalk(const State& st, RecordWriter& x, int s, bool viafather) {
    return firstexported(st, x, s, [&](const Person& o) { return viafather ? o.nextfa : o.nextmo; });
}

// The first exported child of p from the eldest s: each child's next
// sibling is taken through the father's chain when p is the child's
// father, else through the mother's.
int childwalk(const State& st, RecordWriter& x, int s, int p) {
    return firstexported(st, x, s, [&](const Person& o) { return o.father == p ? o.nextfa : o.nextmo; });
}

void writedates(RecordWriter& x, const char* tag, int year, int mmdd, bool q1, bool q2) {
    if (year > 0 || mmdd > 0 || q1 || q2) putshort(x, datewithqual(fieldroom(x, tag), year, mmdd, q1, q2));
}

void writetime(RecordWriter& x, const char* tag, int t) {
    if (t > 0) putshort(x, timetext(fieldroom(x, tag), t));
}

void writeplace(RecordWriter& x, const char* tag, const FixedText<22>& place) { putunblank(x, tag, place); }

// Person p, whose record is in x.person, with its family's number of.
void writeperson(const State& st, RecordWriter& x, int p, int of) {
    const Person& r = x.person;
    count(x, COUNT_NAME);
    putshort(x, personstart(lineroom(x), x.curlevel, seqof(st, p)));
    setlevel(x, x.curlevel + 1);
    const int lv = x.curlevel;
    putshort(x, numberline(lineroom(x), lv, "AF", p));
    if (x.mixcase) {
        nametext(r, x.name);
        titled(x, x.name);
        putfield(x, "NM", x.name);
    } else {
        putshort(x, nametext(r, fieldhead(x, "NM", NAMETEXTLEN)));
    }
    if (usflag(r)) putfield(x, "US", "Y");
    const char sex = static_cast<char>(r.sex);
    if (sex != ' ') putfield(x, "SX", std::string_view(&sex, 1));

    // Nothing below reads another places record before both are written.
    const Places& places = takeplaces(st, x, r.placeref);
    const unsigned q = r.qualflags;
    writedates(x, "BD", r.byear, r.bmmdd, q & 0x10, q & 0x20);
    writetime(x, "TB", r.btime);
    writeplace(x, "BP", places.place1);
    writedates(x, "DD", r.dyear, r.dmmdd, q & 0x40, q & 0x80);
    writetime(x, "TD", r.dtime);
    writeplace(x, "DP", places.place2);

    const int f = seqof(st, r.father);
    if (f > 0) putshort(x, personrefline(lineroom(x), lv, "FA", f, linkqual(q & 0x01, q & 0x02)));
    const int m = seqof(st, r.mother);
    if (m > 0) putshort(x, personrefline(lineroom(x), lv, "MO", m, linkqual(q & 0x04, q & 0x08)));
    if (r.nextfa > 0 && f > 0) {
        int y = siblingwalk(st, x, r.nextfa, true);
        if (y > 0) putshort(x, personrefline(lineroom(x), lv, "FY", y));
    }
    if (r.nextmo > 0 && m > 0) {
        int y = siblingwalk(st, x, r.nextmo, false);
        if (y > 0) putshort(x, personrefline(lineroom(x), lv, "MY", y));
    }
    if (r.eldest > 0) {
        int c = childwalk(st, x, r.eldest, p);
        if (c > 0) putshort(x, personrefline(lineroom(x), lv, "OC", c));
    }
    if (of > 0) putshort(x, familyrefline(lineroom(x), lv, "OF", of));

    // The chain writers read only MISC and ADDR records, so the person's
    // record stays where it is; its links are taken first all the same.
    const int cmtref = r.cmtref, addrref = r.addrref;
    const int chains[4] = {r.eduref, r.workref, r.milref, r.medref};
    if (infoon(st, INFO_COMMENT) && cmtref > 0) writecomments(st, x, cmtref);
    if (infoon(st, INFO_ADDRESS) && addrref > 0) writeaddresses(st, x, addrref);
    if (infoon(st, INFO_EDUCATION) && chains[0] > 0) writeeducation(st, x, chains[0]);
    if (infoon(st, INFO_WORK) && chains[1] > 0) writework(st, x, chains[1]);
    if (infoon(st, INFO_MILITARY) && chains[2] > 0) writemilitary(st, x, chains[2]);
    if (infoon(st, INFO_MEDICAL) && chains[3] > 0) writemedical(st, x, chains[3]);
    setlevel(x, x.curlevel - 1);
}

// ---- families ----

// The family planned as f, whose record is in x.family.
void writefamily(const State& st, RecordWriter& x, const PlanItem& f) {
    const Family& fam = x.family;
    const Places& places = takeplaces(st, x, fam.placeref);
    const int hs = seqof(st, f.husband);
    const int ws = seqof(st, f.wife);

    setlevel(x, x.curlevel + 1);
    const int lv = x.curlevel;
    putshort(x, familystart(lineroom(x), lv - 1, f.number));
    if (hs > 0) putshort(x, personrefline(lineroom(x), lv, "HU", hs));
    if (ws > 0) putshort(x, personrefline(lineroom(x), lv, "WF", ws));
    if (f.ho > 0) putshort(x, familyrefline(lineroom(x), lv, "HO", f.ho));
    if (f.wo > 0) putshort(x, familyrefline(lineroom(x), lv, "WO", f.wo));
    if (!allblank(fam.mstatus)) putfield(x, "MS", fam.mstatus);
    if (fam.c.fromyear > 0 || fam.c.frommmdd > 0) putdate(x, "MD", fam.c.fromyear, fam.c.frommmdd);
    writeplace(x, "PM", places.place1);
    if (!allblank(fam.estatus)) putfield(x, "ES", fam.estatus);
    if (fam.c.toyear > 0 || fam.c.tommdd > 0) putdate(x, "DE", fam.c.toyear, fam.c.tommdd);
    writeplace(x, "PD", places.place2);
    writeattachments(st, x, fam.c);
    setlevel(x, x.curlevel - 1);
}

}  // namespace

void writeplanned(const State& st, RecordWriter& x, const PlanItem* from, const PlanItem* to) {
    for (const PlanItem* i = from; i != to; ++i) {
        x.counts[COUNT_FAMILY] += i->numbered;
        if (i->kind == PlanItem::PERSON) {
            getperson(st, i->id, x.person);
            writeperson(st, x, i->id, i->number);
        } else {
            getfamily(st, i->id, x.family);
            writefamily(st, x, *i);
        }
    }
}

}  // namespace kx
