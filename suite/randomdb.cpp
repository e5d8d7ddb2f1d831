#include "suite/randomdb.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kx {

namespace {

// splitmix64: the same numbers from the same seed on every platform, which
// the standard library's distributions do not promise.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }
};

// ---- texts ----

// Letters of code page 437 beyond ASCII: accented capitals and small
// letters, and now and then any byte of the upper half.
char letter(Rng& r) {
    static const std::string accented = "\x80\x81\x82\x8E\x90\x99\x9A\xA4\xA5\xE1";
    if (r.chance(4)) return static_cast<char>(r.between(128, 255));
    if (r.chance(5)) return accented[static_cast<size_t>(r.below(static_cast<int>(accented.size())))];
    return static_cast<char>('A' + r.below(26));
}

std::string word(Rng& r, int maxlen) {
    std::string w;
    for (int n = r.between(1, std::max(1, maxlen)); n > 0; --n) w += letter(r);
    if (r.chance(10)) w += r.chance(50) ? '.' : ',';
    return w;
}

// Words up to len characters, mostly one blank apart, now and then two,
// three or four.
std::string words(Rng& r, int len) {
    std::string t;
    while (static_cast<int>(t.size()) < len) {
        t += word(r, 9);
        int gap = r.chance(85) ? 1 : r.between(2, 4);
        t += std::string(static_cast<size_t>(gap), ' ');
    }
    t.resize(static_cast<size_t>(len));
    return t;
}

// A text for a field of the given width: blank now and then, else words
// that may fill it.
std::string fieldtext(Rng& r, int width, int blankpercent = 25) {
    if (r.chance(blankpercent)) return "";
    return words(r, r.chance(20) ? width : r.between(1, width));
}

// One comment record's text: words of any length that may end in blanks
// or in the middle of a word, a piece of 38 letters without a blank, or a
// piece that begins with a blank.
std::string piece(Rng& r) {
    switch (r.below(8)) {
    case 0: {
        std::string t;
        for (int i = 0; i < 38; ++i) t += letter(r);
        return t;
    }
    case 1: return words(r, 38);
    case 2: return " " + words(r, r.between(1, 37));
    default: return words(r, r.between(1, 38));
    }
}

std::vector<std::string> pieces(Rng& r) {
    std::vector<std::string> v;
    for (int n = r.chance(50) ? 1 : r.between(2, 5); n > 0; --n) v.push_back(piece(r));
    return v;
}

// ---- names, dates, phones ----

const std::vector<std::string> SURNAMES = {
    "ASHDOWN",
    "PRICE",
    "COLLINS",
    "O'BRIEN",
    "DE LA CRUZ",
    "M\x9A"
    "LLER",
    "NGUYEN",
    "SMITH-JONES",
    "VAN DER BERG",
    "KOVACS",
    "BRENNAN",
    "\x8E"
    "BERG",
    "MCDONALD",
    "ST. JOHN",
};
const std::vector<std::string> GIVENNAMES = {
    "JOHN",           "MARY ELLEN", "SARAH JANE",  "THOMAS EDWARD", "ANNA",        "JOS\x90",
    "WALTER PATRICK", "ELIZA",      "HENRY JAMES", "MARIE-CLAIRE",  "FRAN\x80OIS", "ZO\x89",
};

std::string surname(Rng& r) {
    if (r.chance(5)) return "";
    if (r.chance(5)) {  // as long as the field, without a blank
        std::string s;
        for (int i = 0; i < 20; ++i) s += letter(r);
        return s;
    }
    return r.pick(SURNAMES);
}

std::string givennames(Rng& r) {
    if (r.chance(5)) return "";
    if (r.chance(5)) return words(r, 30);
    return r.pick(GIVENNAMES) + (r.chance(30) ? " " + r.pick(GIVENNAMES) : "");
}

char sex(Rng& r) {
    int k = r.below(100);
    return k < 40 ? 'M' : k < 80 ? 'F' : k < 88 ? 'U' : k < 96 ? ' ' : 'X';
}

// Any part of a date may be unknown.
DbDate date(Rng& r) {
    if (r.chance(25)) return {};
    DbDate d;
    d.year = static_cast<int16_t>(r.chance(10) ? 0 : r.between(1700, 2020));
    int month = r.chance(15) ? 0 : r.between(1, 12);
    int day = r.chance(20) ? 0 : r.between(1, 31);
    d.mmdd = static_cast<int16_t>(month * 100 + day);
    return d;
}

int16_t timeofday(Rng& r) { return static_cast<int16_t>(r.chance(60) ? 0 : r.between(0, 23) * 100 + r.between(0, 59)); }

std::string digitsof(int v, int width) {
    std::string t = std::to_string(v);
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(t.size()))), '0') + t;
}

// A Short phone in its three integers; a Long one as any text of 14,
// blank, the text of no phone or a number.
void phone(Rng& r, Address& a) {
    if (!a.longlayout) {
        bool none = r.chance(40);
        a.phonearea = static_cast<int16_t>(none ? 0 : r.between(0, 999));
        a.phoneexch = static_cast<int16_t>(none ? 0 : r.between(0, 999));
        a.phonenum = static_cast<int16_t>(none ? 0 : r.between(0, 9999));
        return;
    }
    switch (r.below(4)) {
    case 0: a.phone = std::string(14, ' '); break;
    case 1: a.phone = "000-000-0000  "; break;
    case 2:
        a.phone = digitsof(r.between(0, 999), 3) + "-" + digitsof(r.between(0, 999), 3) + "-" +
                  digitsof(r.between(0, 9999), 4) + "  ";
        break;
    default: a.phone = words(r, 14); break;
    }
}

// ---- records ----

struct Maker {
    DbBuilder& db;
    Rng& r;

    void comments(Owner o, int percent) {
        if (r.chance(percent)) addcommentrecords(db, o, pieces(r));
    }

    void addresses(Owner o, int percent) {
        while (r.chance(percent)) {
            percent /= 2;
            int lines = r.below(4);  // which of the two address lines are filled
            int16_t id = addaddress(db, o, lines & 1 ? fieldtext(r, 30, 0) : "", lines & 2 ? fieldtext(r, 30, 0) : "",
                                    fieldtext(r, 20), fieldtext(r, 12), fieldtext(r, 12));
            editaddress(db, id, [&](Address& a) {
                DbDate from = date(r), to = date(r);
                a.fromyear = from.year;
                a.frommmdd = from.mmdd;
                a.toyear = to.year;
                a.tommdd = to.mmdd;
                if (a.longlayout) a.country = fieldtext(r, 16, 50);
                phone(r, a);
            });
            comments(ofaddress(id), 30);
        }
    }

    // The detail's own comments and addresses.
    void attach(int16_t id) {
        comments(ofrecord(db, id), 30);
        addresses(ofrecord(db, id), 25);
    }

    void details(int16_t p) {
        for (int kind = 0; kind < 4; ++kind) {
            if (!r.chance(25)) continue;
            for (int n = r.between(1, 2); n > 0; --n) {
                DbDate from = date(r), to = date(r);
                int16_t id = 0;
                switch (kind) {
                case 0:
                    id = addeducation(db, p, fieldtext(r, 8), fieldtext(r, 9), fieldtext(r, 9), fieldtext(r, 4), from,
                                      to);
                    break;
                case 1: id = addwork(db, p, fieldtext(r, 30), from, to); break;
                case 2: id = addmilitary(db, p, fieldtext(r, 22), fieldtext(r, 8), from, to); break;
                default: id = addmedical(db, p, fieldtext(r, 22), fieldtext(r, 8), from, to); break;
                }
                attach(id);
            }
        }
    }

    // Dates, times, flags and the bytes no program of the suite reads.
    void personfields(int16_t id) {
        editperson(db, id, [&](Person& p) {
            DbDate b = date(r), d = r.chance(50) ? date(r) : DbDate{};
            p.byear = b.year;
            p.bmmdd = b.mmdd;
            p.btime = timeofday(r);
            p.dyear = d.year;
            p.dmmdd = d.mmdd;
            p.dtime = timeofday(r);
            p.qualflags = static_cast<uint8_t>(r.chance(30) ? 0 : r.below(256));
            p.pflags = static_cast<uint8_t>(r.below(256));
            for (size_t at : {17, 18, 31, 32, 35, 36}) p.raw[at] = static_cast<uint8_t>(r.below(256));
        });
    }

    void person(int16_t id) {
        personfields(id);
        if (r.chance(50)) addplaces(db, ofperson(id), fieldtext(r, 22), fieldtext(r, 22));
        comments(ofperson(id), 50);
        addresses(ofperson(id), 40);
        details(id);
    }

    void family(int16_t first, int16_t second) {
        static const std::vector<std::string> status = {"Married", "Divorced", "Widowed", "", "Separated"};
        int16_t f = addfamily(db, first, second, date(r), r.pick(status), r.chance(60) ? "" : r.pick(status), date(r));
        if (r.chance(40)) addplaces(db, offamily(f), fieldtext(r, 22), fieldtext(r, 22));
        comments(offamily(f), 40);
        addresses(offamily(f), 25);
    }
};

int16_t anyof(Rng& r, int16_t n) { return static_cast<int16_t>(r.between(1, n)); }

// Founders and children of earlier persons; either parent may be missing,
// so that chains through fathers and mothers differ. A person who is a
// father is never a mother, whose children's chain goes through the other
// link.
void persons(DbBuilder& db, Rng& r, int n) {
    std::vector<int> role(static_cast<size_t>(n) + 1, 0);  // 1 father, 2 mother
    auto parent = [&](int16_t have, int as) -> int16_t {
        if (r.chance(15)) return 0;
        int16_t id = anyof(r, have);
        if (role[static_cast<size_t>(id)] != 0 && role[static_cast<size_t>(id)] != as) return 0;
        role[static_cast<size_t>(id)] = as;
        return id;
    };
    for (int i = 0; i < n; ++i) {
        int16_t have = personcount(db);
        if (have < 3 || r.chance(30)) {
            addperson(db, surname(r), givennames(r), sex(r));
            continue;
        }
        int16_t father = parent(have, 1);
        int16_t mother = parent(have, 2);
        addchild(db, father, mother, surname(r), givennames(r), sex(r));
    }
}

// Couples: the parents of children, further marriages of anyone, couples
// who married twice, and families with only one partner. Unless any sexes
// are wanted, one partner of every couple is a man, so that the export
// tells husband from wife by their sexes alone.
void families(Maker& m, int n, bool anysex) {
    DbBuilder& db = m.db;
    Rng& r = m.r;
    auto ismale = [&](int16_t id) { return person(db, id).sex == 'M'; };
    auto decided = [&](int16_t a, int16_t b) { return anysex || a == 0 || b == 0 || ismale(a) != ismale(b); };
    std::vector<std::pair<int16_t, int16_t>> couples;
    for (int16_t id = 1; id <= n; ++id) {
        Person p = person(db, id);
        auto parents = std::make_pair(p.father, p.mother);
        if (p.father > 0 && p.mother > 0 && decided(p.father, p.mother) && r.chance(70) &&
            std::find(couples.begin(), couples.end(), parents) == couples.end())
            couples.push_back(parents);
    }
    for (int k = n / 3; k > 0; --k) {
        int16_t a = anyof(r, static_cast<int16_t>(n)), b = 0;
        for (int tries = 0; tries < 5 && b == 0; ++tries) {
            b = anyof(r, static_cast<int16_t>(n));
            if (b == a || !decided(a, b)) b = 0;
        }
        if (r.chance(10)) b = 0;
        if (r.chance(10)) std::swap(a, b);
        couples.emplace_back(a, b);
        if (r.chance(10)) couples.emplace_back(a, b);
    }
    for (const auto& c : couples) m.family(c.first, c.second);
}

// The index in a shuffled order, and a selection of some of the persons.
void workfiles(DbBuilder& db, Rng& r, int n) {
    std::vector<int16_t> order, chosen;
    for (int16_t id = 1; id <= n; ++id) order.push_back(id);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(r.below(int(i)))]);
    makeindex(db, order);
    for (int16_t id = 1; id <= n; ++id)
        if (r.chance(60)) chosen.push_back(id);
    if (chosen.empty()) chosen.push_back(anyof(r, static_cast<int16_t>(n)));
    makeselection(db, chosen);
}

}  // namespace

DbBuilder randomdatabase(uint32_t seed, const RandomDbOptions& opt) {
    Rng r{seed * 0x100000001B3ull + 17};
    std::array<int16_t, 3> stamp;
    for (auto& s : stamp) s = static_cast<int16_t>(r.between(1, 32767));
    DbBuilder db(stamp, opt.addrlong);
    const int want = std::max(1, opt.persons);
    const int n = std::max(1, want - want / 8 + r.below(want / 4 + 1));
    persons(db, r, n);
    Maker m{db, r};
    for (int16_t id = 1; id <= n; ++id) m.person(id);
    families(m, n, opt.anysexcouples);
    workfiles(db, r, n);
    return db;
}

}  // namespace kx
