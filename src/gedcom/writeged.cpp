#include "gedcom/writeged.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>

#include "forms/text.h"
#include "gedcom/charsets.h"
#include "gedcom/dates.h"
#include "gedcom/dialect.h"
#include "gedcom/kinship.h"
#include "gedcom/readtransfer.h"

namespace kx {

namespace {

constexpr size_t MAXID = 32767;

// GEDCOM lines into the output. Each line asks the sink once for room
// for its longest form and is written through a pointer.
class GedOut {
public:
    GedOut(OutputSink& sink, Losses& losses) : out_(sink), losses_(losses) {}
    void record() { out_.record(); }

    // A line whose value is ASCII (or UTF-8 already); an empty value gives
    // the tag alone.
    void line(int level, std::string_view tag, std::string_view value = {}) {
        char* p = head(level, tag, 2 * value.size() + 1);
        if (!value.empty()) {
            *p++ = ' ';
            p = putvalue(p, value);
        }
        end(p);
    }
    // A line whose value is code page 437 text; srcline is where it comes
    // from in the transfer file.
    void text(int level, std::string_view tag, std::string_view value, int srcline) {
        char* p = head(level, tag, GEDCOMGROWTH * value.size() + 2);
        if (!value.empty()) {
            *p++ = ' ';
            bool uncarried = false;
            p = cp437togedcom(value, p, uncarried);
            if (uncarried) losses_.add(srcline, LossWay::Changed, "control character", utf8of(value));
        }
        end(p);
    }
    // "1 NAME Given /Surname/" of code page 437 texts.
    void name(std::string_view given, std::string_view surname) {
        char* p = head(1, "NAME", GEDCOMGROWTH * (given.size() + surname.size()) + 5);
        bool uncarried = false;
        *p++ = ' ';
        p = cp437togedcom(given, p, uncarried);
        if (!given.empty()) *p++ = ' ';
        *p++ = '/';
        p = cp437togedcom(surname, p, uncarried);
        *p++ = '/';
        end(p);
    }
    // "2 DATE 12 MAR 1850", with "ABT " before it when about.
    void date(int level, std::string_view digits, bool about) {
        char* p = head(level, "DATE", DATEROOM + 5);
        *p++ = ' ';
        if (about) p = put(p, "ABT ");
        end(datevalueof(p, digits));
    }
    // "2 DATE FROM 1820 TO 1824"
    void period(int level, std::string_view db, std::string_view de) {
        char* p = head(level, "DATE", DATEROOM + 1);
        *p++ = ' ';
        end(periodvalueof(p, db, de));
    }

    // "0 @I12@ INDI"
    void record(char kind, int number, std::string_view tag) {
        char* p = head(0, "@", NUMBERROOM + tag.size() + 4);
        *p++ = kind;
        p = writedigits(p, number);
        *p++ = '@';
        *p++ = ' ';
        end(put(p, tag));
    }
    // "1 FAMS @F3@"
    void pointer(int level, std::string_view tag, char kind, int number) {
        char* p = head(level, tag, NUMBERROOM + 4);
        *p++ = ' ';
        *p++ = '@';
        *p++ = kind;
        p = writedigits(p, number);
        *p++ = '@';
        end(p);
    }
    void number(int level, std::string_view tag, long n) {
        char* p = head(level, tag, NUMBERROOM + 2);
        *p++ = ' ';
        // writedigits gives the magnitude.
        if (n < 0) *p++ = '-';
        end(writedigits(p, n));
    }

private:
    OutputSink& out_;
    Losses& losses_;

    static char* put(char* p, std::string_view s) {
        std::copy_n(s.data(), s.size(), p);
        return p + s.size();
    }
    // The level and the tag, with room for more bytes after them and the
    // line end; returns where the rest of the line goes.
    char* head(int level, std::string_view tag, size_t more) {
        char* p = out_.room(tag.size() + more + 4);
        *p++ = static_cast<char>('0' + level);
        *p++ = ' ';
        return put(p, tag);
    }
    void end(char* p) {
        *p++ = '\r';
        *p++ = '\n';
        out_.wrote(p);
    }
    // An "@" of a value is doubled, so that no reader takes it for a
    // pointer or an escape.
    static char* putvalue(char* p, std::string_view v) {
        if (v.find('@') == std::string_view::npos) return put(p, v);
        for (char c : v) {
            *p++ = c;
            if (c == '@') *p++ = '@';
        }
        return p;
    }
};

// The persons and families as GEDCOM will link them, and the links the
// transfer file itself gives, to see whether reading GEDCOM gives them back.
struct Plan {
    Kinship kin;
    BigVector<int> gednum;  // each family's number in GEDCOM
    BigVector<int> fa, mo;  // per person, as indices
    // Per person: the children, eldest first, as the transfer file chains
    // them; a person whose families give them otherwise lists them so.
    Lists intended;
    // The links reading GEDCOM back gives, for the checks of the links and
    // of the record order, which only report and are made beside the
    // writing (its fa and mo are the plan's, not held again).
    DerivedLinks back;
};

// Pairs of persons (either of them -1) to a family, in an open-addressed
// table: a large file has tens of thousands of them.
class PairIndex {
public:
    explicit PairIndex(size_t n) : slots_(tablesize(n)) {}
    // The family of the pair; -1 when none.
    int find(int a, int b) const {
        const uint64_t key = keyof(a, b);
        for (size_t i = hash(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].value < 0) return -1;
            if (slots_[i].key == key) return slots_[i].value;
        }
    }
    // The family of the pair, which becomes value when the pair has none.
    int add(int a, int b, int value) {
        const uint64_t key = keyof(a, b);
        for (size_t i = hash(key);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.value < 0) {
                s = {key, value};
                return value;
            }
            if (s.key == key) return s.value;
        }
    }

private:
    struct Slot {
        uint64_t key = 0;
        int value = -1;
    };
    BigVector<Slot> slots_;
    static size_t tablesize(size_t n) {
        size_t size = 16;
        while (size < 2 * n) size *= 2;
        return size;
    }
    static uint64_t keyof(int a, int b) {
        return static_cast<uint64_t>(static_cast<uint32_t>(a + 1)) << 32 | static_cast<uint32_t>(b + 1);
    }
    size_t hash(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
    }
};

// The links of the family records as numbers side by side, copied once
// from the records, which are large: the plan reads them again and again,
// in every order. The persons' links are read where the model holds them,
// side by side already.
struct LinkTable {
    BigVector<int> fid, hu, wf, ho, wo;
};

class Planner {
public:
    Planner(const TransferModel& m, Plan& plan, Losses& losses, Workers& workers)
        : m_(m), plan_(plan), losses_(losses), workers_(workers) {}
    void make();
    // What the plan does not give back of the transfer file's links; it
    // only reports, so it is made beside the writing.
    void reportlinks(Losses& to) const;

private:
    const TransferModel& m_;
    Plan& plan_;
    Losses& losses_;
    Workers& workers_;
    LinkTable l_;

    int person(int id) const {
        return id > 0 && static_cast<size_t>(id) <= MAXID ? m_.personof[static_cast<size_t>(id)] : -1;
    }
    int family(int id) const {
        return id > 0 && static_cast<size_t>(id) <= MAXID ? m_.familyof[static_cast<size_t>(id)] : -1;
    }
    void addfamily(int husb, int wife, bool couple, int number) {
        Kinship& k = plan_.kin;
        k.husb.push_back(husb);
        k.wife.push_back(wife);
        k.couple.push_back(couple);
        plan_.gednum.push_back(number);
    }
    // Lists of the persons made in runs, put together in order.
    Lists listsinruns(const std::function<void(size_t p, Lists& l, int thread)>& one);

    void linktable();
    void planfamilies();
    void planchildren();
    void planpartners();
    void readback(size_t p, const int* fams, const int* famsend, BigVector<int>& list);
};

void Planner::linktable() {
    const size_t nf = m_.families.size();
    for (BigVector<int>* v : {&l_.fid, &l_.hu, &l_.wf, &l_.ho, &l_.wo}) v->resize(nf);
    for (size_t j = 0; j < nf; ++j) {
        const FamilyRecord& f = m_.families[j];
        l_.fid[j] = f.id;
        l_.hu[j] = f.hu;
        l_.wf[j] = f.wf;
        l_.ho[j] = f.ho;
        l_.wo[j] = f.wo;
    }
}

Lists Planner::listsinruns(const std::function<void(size_t p, Lists& l, int thread)>& one) {
    BigVector<Lists> runs(runcount(workers_, m_.persons.size()));
    inruns(workers_, m_.persons.size(), [&](size_t run, size_t from, size_t to, int thread) {
        Lists& l = runs[run];
        for (size_t p = from; p < to; ++p) {
            one(p, l, thread);
            l.close();
        }
    });
    Lists all;
    size_t items = 0;
    for (const Lists& r : runs) items += r.items.size();
    all.start.reserve(m_.persons.size() + 1);
    all.items.reserve(items);
    for (const Lists& r : runs) all.append(r);
    return all;
}

void Planner::planfamilies() {
    Kinship& k = plan_.kin;
    const size_t np = m_.persons.size(), nf = m_.families.size();
    k.famc.assign(np, -1);
    k.ordered.assign(np, 0);
    plan_.fa.assign(np, -1);
    plan_.mo.assign(np, -1);
    int maxid = 0;
    // Couples, and the first couple of each pair of partners.
    PairIndex couples(nf);
    for (size_t j = 0; j < nf; ++j) {
        const int husb = person(l_.hu[j]), wife = person(l_.wf[j]);
        if (husb < 0 && wife < 0)
            losses_.add(m_.families[j].line, LossWay::LeftOut, "family record without partners in the file");
        if (husb >= 0 && wife >= 0) couples.add(husb, wife, static_cast<int>(j));
        addfamily(husb, wife, true, l_.fid[j]);
        maxid = std::max(maxid, l_.fid[j]);
    }
    // Each child's birth family: the couple of its parents, or a family
    // made for them, numbered after the couples in the order of the first
    // child of each.
    inruns(workers_, np, [&](size_t, size_t from, size_t to, int) {
        for (size_t c = from; c < to; ++c) {
            const int fa = person(m_.persons[c].fa), mo = person(m_.persons[c].mo);
            plan_.fa[c] = fa;
            plan_.mo[c] = mo;
            if (fa >= 0 && mo >= 0) k.famc[c] = couples.find(fa, mo);
        }
    });
    // The table as large as the children who need a family made for them
    // (in most files none): each slot of it is fresh memory.
    size_t needmade = 0;
    for (size_t c = 0; c < np; ++c) needmade += k.famc[c] < 0 && (plan_.fa[c] >= 0 || plan_.mo[c] >= 0);
    PairIndex made(needmade);
    int nmade = 0;
    for (size_t c = 0; c < np; ++c) {
        const int fa = plan_.fa[c], mo = plan_.mo[c];
        if (k.famc[c] >= 0 || (fa < 0 && mo < 0)) continue;
        const int next = static_cast<int>(k.families());
        const int f = made.add(fa, mo, next);
        if (f == next) addfamily(fa, mo, false, maxid + ++nmade);
        k.famc[c] = f;
    }
}

// Each parent's children as the transfer file chains them, and each
// family's CHIL lines in that order.
void Planner::planchildren() {
    Kinship& k = plan_.kin;
    const size_t np = m_.persons.size(), nf = k.families();
    // A walk ends at a child met before on it. Most chains are a few
    // children, looked through; only a longer one takes a table of the
    // persons (one for each thread), whose memory would otherwise be
    // faulted in on every thread for nothing.
    constexpr size_t SHORTCHAIN = 16;
    std::vector<BigVector<unsigned>> seens(static_cast<size_t>(workers_.threads()));
    // Where each child stands among its father's and its mother's: set by
    // the parent's own run, as its chain is walked.
    BigVector<int> byfather(np, INT_MAX), bymother(np, INT_MAX);
    plan_.intended = listsinruns([&](size_t p, Lists& l, int thread) {
        BigVector<unsigned>& seen = seens[static_cast<size_t>(thread)];
        const int pi = static_cast<int>(p);
        const unsigned stamp = static_cast<unsigned>(p) + 1;
        const size_t first = l.items.size();
        auto metbefore = [&](int x) {
            const size_t walked = l.items.size() - first;
            if (walked < SHORTCHAIN) return std::find(l.items.begin() + first, l.items.end(), x) != l.items.end();
            if (seen.empty()) seen.assign(np, 0);
            if (walked == SHORTCHAIN)
                for (size_t i = first; i < l.items.size(); ++i) seen[static_cast<size_t>(l.items[i])] = stamp;
            if (seen[static_cast<size_t>(x)] == stamp) return true;
            seen[static_cast<size_t>(x)] = stamp;
            return false;
        };
        for (int x = person(m_.persons[p].oc); x >= 0 && !metbefore(x);) {
            const size_t xi = static_cast<size_t>(x);
            l.add(x);
            if (plan_.fa[xi] == pi)
                x = person(m_.persons[xi].fy);
            else if (plan_.mo[xi] == pi)
                x = person(m_.persons[xi].my);
            else
                x = -1;
        }
        for (size_t j = first; j < l.items.size(); ++j) {
            const size_t c = static_cast<size_t>(l.items[j]);
            if (plan_.fa[c] == pi) byfather[c] = static_cast<int>(j - first);
            if (plan_.mo[c] == pi) bymother[c] = static_cast<int>(j - first);
        }
    });
    k.chil = groupby(nf, {&k.famc});
    inruns(workers_, nf, [&](size_t, size_t from, size_t to, int) {
        for (size_t f = from; f < to; ++f) {
            const bool husband = k.husb[f] >= 0;
            auto key = [&](int c) {
                const size_t i = static_cast<size_t>(c);
                return husband && byfather[i] != INT_MAX ? byfather[i] : bymother[i];
            };
            int* first = k.chil.items.data() + k.chil.start[f];
            int* last = k.chil.items.data() + k.chil.start[f + 1];
            if (last - first > 1) std::stable_sort(first, last, [&](int a, int b) { return key(a) < key(b); });
        }
    });
}

// Whether an item is in the list an owner's walk makes: a walk meets a
// few, looked through; only a longer one takes a table of the items (one
// for each thread), whose memory would otherwise be faulted in on every
// thread for nothing. stamp tells the owners apart, first where the
// owner's part of the list begins.
class MetList {
public:
    explicit MetList(size_t items) : items_(items) {}
    bool has(const BigVector<int>& list, size_t first, int x, unsigned stamp) const {
        if (list.size() - first <= SHORT) return std::find(list.begin() + first, list.end(), x) != list.end();
        return table_[static_cast<size_t>(x)] == stamp;
    }
    // Adds x unless it is in the list already; false then.
    bool add(BigVector<int>& list, size_t first, int x, unsigned stamp) {
        if (has(list, first, x, stamp)) return false;
        list.push_back(x);
        const size_t n = list.size() - first;
        if (n == SHORT + 1) {
            if (table_.empty()) table_.assign(items_, 0);
            for (size_t i = first; i < list.size(); ++i) table_[static_cast<size_t>(list[i])] = stamp;
        } else if (n > SHORT + 1) {
            table_[static_cast<size_t>(x)] = stamp;
        }
        return true;
    }

private:
    static constexpr size_t SHORT = 16;
    size_t items_;
    BigVector<unsigned> table_;
};

// Each person's FAMS lines: the couples in the order of the person's
// chain of families, with the families made for children put where the
// children come in the order of the person's children. With them, in the
// same run, the links reading the file back gives for the person
// (readback).
void Planner::planpartners() {
    Kinship& k = plan_.kin;
    const size_t np = m_.persons.size(), nf = k.families();
    const Lists partnerof = groupby(np, {&k.husb, &k.wife});
    DerivedLinks& d = plan_.back;
    for (BigVector<int>* v : {&d.fy, &d.my, &d.oc, &d.of}) v->assign(np, -1);
    for (BigVector<int>* v : {&d.ho, &d.wo}) v->assign(nf, -1);
    struct Marks {
        explicit Marks(size_t families) : inchain(families), placed(families) {}
        MetList inchain, placed;
        BigVector<int> chain, children;
    };
    std::vector<Marks> marks(static_cast<size_t>(workers_.threads()), Marks(nf));
    k.fams = listsinruns([&](size_t p, Lists& fams, int thread) {
        Marks& mk = marks[static_cast<size_t>(thread)];
        const int pi = static_cast<int>(p);
        const unsigned stamp = static_cast<unsigned>(p) + 1;
        BigVector<int>& chain = mk.chain;
        chain.clear();
        for (int f = family(m_.persons[p].of); f >= 0;) {
            const size_t fi = static_cast<size_t>(f);
            if (k.husb[fi] != pi && k.wife[fi] != pi) break;
            if (!mk.inchain.add(chain, 0, f, stamp)) break;
            f = k.husb[fi] == pi ? family(l_.ho[fi]) : family(l_.wo[fi]);
        }
        const size_t first = fams.items.size();
        size_t nextinchain = 0;
        auto place = [&](int f) { mk.placed.add(fams.items, first, f, stamp); };
        for (const int* c = plan_.intended.begin(p); c != plan_.intended.end(p); ++c) {
            const int f = k.famc[static_cast<size_t>(*c)];
            if (f < 0) continue;
            const size_t fi = static_cast<size_t>(f);
            if (k.husb[fi] != pi && k.wife[fi] != pi) continue;
            if (!k.couple[fi]) {
                place(f);
            } else if (mk.inchain.has(chain, 0, f, stamp)) {
                while (nextinchain < chain.size()) {
                    const int g = chain[nextinchain++];
                    place(g);
                    if (g == f) break;
                }
            }
        }
        for (int f : chain) place(f);
        for (const int* f = partnerof.begin(p); f != partnerof.end(p); ++f)
            if (k.couple[static_cast<size_t>(*f)]) place(*f);
        for (const int* f = partnerof.begin(p); f != partnerof.end(p); ++f) place(*f);
        readback(p, fams.items.data() + first, fams.items.data() + fams.items.size(), mk.children);
    });
}

// What reading the file back will give for a person, beside what the
// transfer file says: the children as the person's families give them
// (FAMS in order, each family's CHIL in order) or, where that is not the
// order the transfer file chains them in, as the person lists them (ASSO);
// and the first family and the next ones, the couples among FAMS. The
// person's run alone sets these: a child's FY is its father's, its MY its
// mother's, a family's HO its husband's, its WO its wife's. The plan lists
// every child under its birth family and every family under each partner,
// each once, so the children need no look for doubles.
void Planner::readback(size_t p, const int* fams, const int* famsend, BigVector<int>& list) {
    Kinship& k = plan_.kin;
    DerivedLinks& d = plan_.back;
    const int pi = static_cast<int>(p);
    auto idof = [&](int index) { return index >= 0 ? m_.persons[static_cast<size_t>(index)].id : 0; };
    list.clear();
    for (const int* f = fams; f != famsend; ++f)
        for (const int* c = k.chil.begin(static_cast<size_t>(*f)); c != k.chil.end(static_cast<size_t>(*f)); ++c)
            if (plan_.fa[static_cast<size_t>(*c)] == pi || plan_.mo[static_cast<size_t>(*c)] == pi) list.push_back(*c);
    bool differs = idof(list.empty() ? -1 : list[0]) != m_.persons[p].oc;
    for (size_t j = 0; j < list.size() && !differs; ++j) {
        const size_t c = static_cast<size_t>(list[j]);
        const int next = idof(j + 1 < list.size() ? list[j + 1] : -1);
        differs = (plan_.fa[c] == pi && next != m_.persons[c].fy) || (plan_.mo[c] == pi && next != m_.persons[c].my);
    }
    k.ordered[p] = differs;
    if (differs)
        linkperson(k, plan_.fa, plan_.mo, pi, plan_.intended.begin(p), plan_.intended.size(p), fams, famsend, d);
    else
        linkperson(k, plan_.fa, plan_.mo, pi, list.data(), list.size(), fams, famsend, d);
}

// What of the transfer file's links reading GEDCOM back does not give,
// reported in the order of the records: the persons, then the families.
// It only reports, and runs beside the writing.
void Planner::reportlinks(Losses& to) const {
    const Kinship& k = plan_.kin;
    const DerivedLinks& d = plan_.back;
    auto idof = [&](int index) { return index >= 0 ? m_.persons[static_cast<size_t>(index)].id : 0; };
    auto famid = [&](int index) {
        return index >= 0 && static_cast<size_t>(index) < m_.families.size() ? l_.fid[static_cast<size_t>(index)] : 0;
    };
    auto differ = [&](int line, const char* what, int want, int got) {
        if (want != got)
            to.add(line, LossWay::Changed, what,
                   "comes back as " + (got ? std::to_string(got) : std::string("none")) + " for " +
                       (want ? std::to_string(want) : std::string("none")));
    };
    for (size_t p = 0; p < m_.persons.size(); ++p) {
        const PersonLinks& l = m_.persons[p];
        if (l.fy == idof(d.fy[p]) && l.my == idof(d.my[p]) && l.oc == idof(d.oc[p]) && l.of == famid(d.of[p])) continue;
        differ(l.line, "younger sibling through the father (FY)", l.fy, idof(d.fy[p]));
        differ(l.line, "younger sibling through the mother (MY)", l.my, idof(d.my[p]));
        differ(l.line, "eldest child (OC)", l.oc, idof(d.oc[p]));
        differ(l.line, "first family (OF)", l.of, famid(d.of[p]));
    }
    for (size_t j = 0; j < m_.families.size(); ++j) {
        const int ho = k.husb[j] >= 0 ? l_.ho[j] : 0, wo = k.wife[j] >= 0 ? l_.wo[j] : 0;
        if (ho == famid(d.ho[j]) && wo == famid(d.wo[j])) continue;
        const int line = m_.families[j].line;
        differ(line, "husband's next family (HO)", ho, famid(d.ho[j]));
        differ(line, "wife's next family (WO)", wo, famid(d.wo[j]));
    }
}

// Persons come back numbered 1, 2, 3 ... in their order, families as the
// export numbers them; a file that numbers or places them otherwise comes
// back renumbered.
void checkorder(const TransferModel& m, const Plan& plan, Losses& losses) {
    for (size_t i = 0; i < m.persons.size(); ++i)
        if (m.persons[i].id != static_cast<int>(i) + 1) {
            losses.add(m.persons[i].line, LossWay::Changed, "record numbers",
                       "persons are numbered anew in their order");
            break;
        }
    BigVector<RecordPlace> order;
    BigVector<int> number;
    orderrecords(plan.kin, plan.back, order, number);
    // The made families are not records of the transfer file.
    BigVector<RecordPlace> kept;
    kept.reserve(order.size());
    for (const RecordPlace& r : order)
        if (!r.family || static_cast<size_t>(r.index) < m.families.size()) kept.push_back(r);
    bool same = kept.size() == m.order.size();
    for (size_t i = 0; same && i < kept.size(); ++i)
        same = kept[i].family == m.order[i].family && kept[i].index == m.order[i].index;
    for (size_t j = 0; same && j < m.families.size(); ++j) same = number[j] == m.families[j].id;
    if (!same) {
        int line = m.families.empty() ? 1 : m.families[0].line;
        losses.add(line, LossWay::Changed, "record order",
                   "families are numbered and placed anew as the export names them");
    }
}

void Planner::make() {
    linktable();
    planfamilies();
    planchildren();
    planpartners();
}

// The records of a part of the file written as GEDCOM: the header, or a
// run of persons, couples or made families.
class RecordWriter {
public:
    // persons: where each person is read whole as it is written, and
    // readlosses what that reading reports; a writer of the header or the
    // trailer has neither.
    RecordWriter(const TransferModel& m, const Plan& plan, OutputSink& out, Losses& losses, GedcomCounts& counts,
                 Arena* persons = nullptr, std::vector<PlacedLoss>* readlosses = nullptr)
        : m_(m),
          plan_(plan),
          g_(out, losses),
          losses_(losses),
          counts_(counts),
          persons_(persons),
          readlosses_(readlosses) {}

    void header(const std::string& date, const std::string& version);
    void writeperson(size_t i);
    void writecouple(size_t j);
    void writemade(size_t f);
    void trailer() { g_.line(0, "TRLR"); }

private:
    const TransferModel& m_;
    const Plan& plan_;
    GedOut g_;
    Losses& losses_;
    GedcomCounts& counts_;
    Arena* persons_;
    std::vector<PlacedLoss>* readlosses_;

    void event(const char* tag, const DateLine& d, std::string_view time, std::string_view place, int line);
    void comment(int level, const CommentBlock& c);
    void address(const AddressRecord& a, const char* type);
    void detail(const DetailRecord& d);
    void children(size_t f);
};

// ---- writing ----

void RecordWriter::header(const std::string& date, const std::string& version) {
    const HeaderRecord& h = m_.header;
    g_.line(0, "HEAD");
    g_.line(1, "SOUR", PRODUCT);
    g_.line(2, "VERS", version);
    g_.line(2, "NAME", "kelged");
    if (!h.v[5].empty()) g_.text(2, "DATA", h.v[5], 1);
    if (!h.v[6].empty()) g_.text(1, "DEST", h.v[6], 1);
    g_.line(1, "DATE", date);
    g_.pointer(1, "SUBM", 'U', 1);
    g_.line(1, "GEDC");
    g_.line(2, "VERS", "5.5.1");
    g_.line(2, "FORM", "LINEAGE-LINKED");
    g_.line(1, "CHAR", "UTF-8");
    // The header comment, and the address layout a file of the other
    // direction has to use for its fixed widths.
    std::vector<std::string_view> note;
    for (int i = 7; i < 10; ++i)
        if (!h.v[i].empty()) note.push_back(h.v[i]);
    const char* layout = m_.layout == Layout::Long    ? LONGLAYOUTLINE
                         : m_.layout == Layout::Short ? SHORTLAYOUTLINE
                                                      : nullptr;
    if (layout) note.push_back(layout);
    // A count that is not the number of persons (an export from a damaged
    // index) is the sender's, and goes along.
    const std::string count = countline(h.hi);
    if (h.hashi && h.hi != static_cast<long>(m_.persons.size())) note.push_back(count);
    for (size_t i = 0; i < note.size(); ++i) g_.text(i == 0 ? 1 : 2, i == 0 ? "NOTE" : "CONT", note[i], 1);

    g_.record('U', 1, "SUBM");
    g_.text(1, "NAME", h.v[0], 1);
    bool first = true;
    for (int i = 1; i < 4; ++i) {
        if (h.v[i].empty()) continue;
        g_.text(first ? 1 : 2, first ? "ADDR" : "CONT", h.v[i], 1);
        first = false;
    }
    if (!h.v[4].empty()) g_.text(1, "PHON", h.v[4], 1);

    if (!h.present)
        losses_.add(1, LossWay::Changed, "header record", "the file has none; one is made");
    else if (!h.hashi)
        losses_.add(1, LossWay::Changed, "person count of the header (HI)",
                    "the file has none; it comes back as " + std::to_string(m_.persons.size()));
}

void RecordWriter::comment(int level, const CommentBlock& c) {
    if (c.empty()) return;
    ++counts_.notes;
    for (size_t i = 0; i < c.lines().size(); ++i)
        g_.text(i == 0 ? level : level + 1, i == 0 ? "NOTE" : "CONT", c.lines()[i], c.line + static_cast<int>(i));
}

void RecordWriter::event(const char* tag, const DateLine& d, std::string_view time, std::string_view place, int line) {
    if (!d.present() && time.empty() && place.empty()) return;
    g_.line(1, tag);
    bool uncertain = d.qual == '?' || d.qual == '@';
    bool certain = d.qual == '!' || d.qual == '@';
    bool noteuncertain = false;
    if (d.present()) {
        const bool stated = stateabledate(d.digits);
        const bool nodate = d.digits.view() == "00000000";
        if (stated)
            g_.date(2, d.digits, uncertain);
        else if (!nodate || (!uncertain && !certain))
            g_.date(2, d.digits, false);
        noteuncertain = uncertain && !stated;
    }
    if (!time.empty()) g_.text(2, "TIME", timeform(time), line);
    if (!place.empty()) g_.text(2, "PLAC", place, line);
    if (noteuncertain) g_.line(2, "NOTE", DATEUNCERTAIN);
    if (certain) g_.line(2, "NOTE", DATECERTAIN);
}

// Only the parts without a comma go into the free-form lines: a reader
// that checks them against the structured parts (Gramps) splits them at
// commas and finds no part for the pieces.
void RecordWriter::address(const AddressRecord& a, const char* type) {
    ++counts_.addresses;
    g_.line(1, "RESI");
    if (type) g_.line(2, "TYPE", type);
    if (!a.db.empty() || !a.de.empty()) g_.period(2, a.db, a.de);
    const std::string_view parts[] = {a.line1, a.line2, a.city, a.state, a.zip, a.country};
    static const char* const TAGS[] = {"ADR1", "ADR2", "CITY", "STAE", "POST", "CTRY"};
    bool any = false;
    for (std::string_view t : parts) any = any || !t.empty();
    if (any) {
        bool first = true;
        for (std::string_view t : parts) {
            if (t.empty() || t.find(',') != std::string_view::npos) continue;
            g_.text(first ? 2 : 3, first ? "ADDR" : "CONT", t, a.line);
            first = false;
        }
        if (first) g_.line(2, "ADDR");
        for (int i = 0; i < 6; ++i)
            if (!parts[i].empty()) g_.text(3, TAGS[i], parts[i], a.line);
    }
    if (a.hasphone) g_.text(2, "PHON", a.phone, a.line);
    comment(2, a.cm);
}

void RecordWriter::detail(const DetailRecord& d) {
    const size_t n = static_cast<size_t>(fieldcount(d.kind));
    std::vector<std::string> slots(n);
    for (size_t i = 0; i < n; ++i) slots[i] = std::string(d.f[i]);
    std::string joined = joinslots(slots);
    if (splitslots(joined, n) != slots)
        losses_.add(d.line, LossWay::Changed, "texts of a record", "one of them holds \" / \": " + utf8of(joined));
    g_.text(1, detailtag(d.kind), joined, d.line);
    if (d.kind == DetailKind::Military) g_.line(2, "TYPE", MILITARYTYPE);
    if (d.kind == DetailKind::Medical) g_.line(2, "TYPE", MEDICALTYPE);
    if (!d.db.empty() || !d.de.empty()) g_.period(2, d.db, d.de);
    comment(2, d.cm);
    for (const AddressRecord& a : d.addrs) address(a, addresstype(d.kind));
}

void RecordWriter::writeperson(size_t i) {
    // Each person is written as soon as it is read: the next one takes its
    // memory.
    persons_->rewind();
    const PersonRecord& p = rereadperson(m_, i, *persons_, *readlosses_);
    const Kinship& k = plan_.kin;
    ++counts_.persons;
    g_.record('I', p.id, "INDI");
    if (p.hasaf) g_.number(1, "RIN", p.af);
    // GIVN and SURN report the characters that do not come back.
    g_.name(p.given, p.surname);
    if (!p.given.empty()) g_.text(2, "GIVN", p.given, p.line);
    if (!p.surname.empty()) g_.text(2, "SURN", p.surname, p.line);
    if (p.sex == 'M' || p.sex == 'F' || p.sex == 'U') {
        g_.line(1, "SEX", std::string_view(&p.sex, 1));
    } else if (p.sex != 0) {
        g_.line(1, "SEX", "U");
        g_.text(1, "FACT", std::string(1, p.sex), p.line);
        g_.line(2, "TYPE", SEXCODETYPE);
    }
    if (p.us) {
        g_.line(1, "FACT", "Y");
        g_.line(2, "TYPE", USFLAGTYPE);
    }
    event("BIRT", p.bd, p.tb, p.bp, p.line);
    event("DEAT", p.dd, p.td, p.dp, p.line);
    if (k.famc[i] >= 0) {
        g_.pointer(1, "FAMC", 'F', plan_.gednum[static_cast<size_t>(k.famc[i])]);
        if (plan_.fa[i] >= 0 && p.faq != ' ') g_.line(2, "_FREL", std::string(1, p.faq));
        if (plan_.mo[i] >= 0 && p.moq != ' ') g_.line(2, "_MREL", std::string(1, p.moq));
    }
    for (const int* f = k.fams.begin(i); f != k.fams.end(i); ++f)
        g_.pointer(1, "FAMS", 'F', plan_.gednum[static_cast<size_t>(*f)]);
    if (k.ordered[i])
        for (const int* c = plan_.intended.begin(i); c != plan_.intended.end(i); ++c) {
            g_.pointer(1, "ASSO", 'I', m_.persons[static_cast<size_t>(*c)].id);
            g_.line(2, "RELA", CHILDRELATION);
        }
    comment(1, p.cm);
    for (const AddressRecord& a : p.addrs) address(a, nullptr);
    for (const DetailRecord& d : p.details) detail(d);
}

void RecordWriter::children(size_t f) {
    const Lists& chil = plan_.kin.chil;
    for (const int* c = chil.begin(f); c != chil.end(f); ++c)
        g_.pointer(1, "CHIL", 'I', m_.persons[static_cast<size_t>(*c)].id);
}

bool divorced(std::string_view es) {
    return es.size() >= 3 && (es[0] == 'D' || es[0] == 'd') && (es[1] == 'I' || es[1] == 'i') &&
           (es[2] == 'V' || es[2] == 'v');
}

void RecordWriter::writecouple(size_t j) {
    const FamilyRecord& f = m_.families[j];
    const Kinship& k = plan_.kin;
    ++counts_.families;
    g_.record('F', plan_.gednum[j], "FAM");
    if (k.husb[j] >= 0) g_.pointer(1, "HUSB", 'I', f.hu);
    if (k.wife[j] >= 0) g_.pointer(1, "WIFE", 'I', f.wf);
    // A family record without its marriage status is imported as Married:
    // the marriage is there, though nothing is known of it.
    if (f.ms.empty() && f.md.empty() && f.pm.empty()) {
        g_.line(1, "MARR", "Y");
    } else {
        g_.line(1, "MARR");
        if (!f.ms.empty()) g_.text(2, "TYPE", f.ms, f.line);
        if (!f.md.empty()) g_.date(2, f.md, false);
        if (!f.pm.empty()) g_.text(2, "PLAC", f.pm, f.line);
    }
    if (!f.es.empty() || !f.de.empty() || !f.pd.empty()) {
        if (divorced(f.es)) {
            g_.line(1, "DIV");
            g_.text(2, "TYPE", f.es, f.line);
        } else {
            g_.text(1, "EVEN", f.es, f.line);
            g_.line(2, "TYPE", MARRIAGEENDTYPE);
        }
        if (!f.de.empty()) g_.date(2, f.de, false);
        if (!f.pd.empty()) g_.text(2, "PLAC", f.pd, f.line);
    }
    children(j);
    comment(1, f.cm);
    for (const AddressRecord& a : f.addrs) address(a, nullptr);
}

void RecordWriter::writemade(size_t f) {
    const Kinship& k = plan_.kin;
    ++counts_.families;
    ++counts_.made;
    g_.record('F', plan_.gednum[f], "FAM");
    if (k.husb[f] >= 0) g_.pointer(1, "HUSB", 'I', m_.persons[static_cast<size_t>(k.husb[f])].id);
    if (k.wife[f] >= 0) g_.pointer(1, "WIFE", 'I', m_.persons[static_cast<size_t>(k.wife[f])].id);
    children(f);
    g_.line(1, "NOTE", MADEFAMILYNOTE);
}

// A run of records of one kind, written as one piece of the output.
struct Run {
    enum Kind { Persons, Couples, Made } kind;
    size_t from, to;
};

// Persons go in runs of half as many records as families: a person's
// lines are about three times a couple's, and a piece that outgrows the
// pool's buffers takes one twice the size, as fresh memory, for every
// piece waiting to be written.
std::vector<Run> runsof(size_t records, size_t persons, size_t couples, size_t families) {
    std::vector<Run> runs;
    auto add = [&](Run::Kind kind, size_t from, size_t to, size_t each) {
        for (size_t a = from; a < to; a += each) runs.push_back({kind, a, std::min(to, a + each)});
    };
    add(Run::Persons, 0, persons, std::max<size_t>(1, records / 2));
    add(Run::Couples, 0, couples, records);
    add(Run::Made, couples, families, records);
    return runs;
}

struct Piece {
    std::unique_ptr<OutputSink> out;
    std::vector<PlacedLoss> readlosses;  // of its persons' lines
    Losses losses;
    GedcomCounts counts;
};

void addcounts(GedcomCounts& to, const GedcomCounts& c) {
    to.persons += c.persons;
    to.families += c.families;
    to.made += c.made;
    to.notes += c.notes;
    to.addresses += c.addresses;
}

}  // namespace

void writegedcom(const TransferModel& m, const std::string& date, const std::string& version, OutputSink& out,
                 Losses& losses, GedcomCounts& counts, Workers& workers) {
    Plan plan;
    Planner planner(m, plan, losses, workers);
    planner.make();
    // The checks of the links and of the record order go beside the
    // writing; what they report goes where it would have gone had they
    // been made first.
    const size_t orderat = losses.items.size();
    Losses order;
    SinkPool pool;
    appendpiece(out, pool, [&](OutputSink& o) { RecordWriter(m, plan, o, losses, counts).header(date, version); });
    const std::vector<Run> runs = runsof(std::max<size_t>(1, workers.piecerecords), m.persons.size(), m.families.size(),
                                         plan.kin.families());
    std::vector<Piece> pieces(runs.size());
    std::vector<Arena> persons(static_cast<size_t>(workers.threads()));  // per thread
    std::vector<PlacedLoss> readlosses;
    inorder(
        workers, static_cast<int>(runs.size()),
        [&](int k, int thread) {
            const Run& r = runs[static_cast<size_t>(k)];
            Piece& p = pieces[static_cast<size_t>(k)];
            p.out = pool.take();
            RecordWriter w(m, plan, *p.out, p.losses, p.counts, &persons[static_cast<size_t>(thread)], &p.readlosses);
            for (size_t i = r.from; i < r.to; ++i)
                r.kind == Run::Persons ? w.writeperson(i) : r.kind == Run::Couples ? w.writecouple(i) : w.writemade(i);
        },
        [&](int k) {
            Piece& p = pieces[static_cast<size_t>(k)];
            out.append(std::move(p.out), pool);
            losses.append(p.losses);
            for (PlacedLoss& l : p.readlosses) readlosses.push_back(std::move(l));
            addcounts(counts, p.counts);
        },
        0,
        [&] {
            planner.reportlinks(order);
            checkorder(m, plan, order);
        });
    losses.items.insert(losses.items.begin() + static_cast<std::ptrdiff_t>(orderat),
                        std::make_move_iterator(order.items.begin()), std::make_move_iterator(order.items.end()));
    appendpiece(out, pool, [&](OutputSink& o) { RecordWriter(m, plan, o, losses, counts).trailer(); });
    // The pieces still held go back to the pool before it goes.
    out.finish();
    placelosses(losses, readlosses);
}

}  // namespace kx
