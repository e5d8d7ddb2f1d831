#include "gedcom/dates.h"

#include <cstring>
#include <optional>

#include "gedcom/textbits.h"

namespace kx {

namespace {

// Views, so that comparing a word with them measures nothing.
constexpr std::string_view MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view MONTHNAMES[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                             "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

struct Parts {
    int year = 0, month = 0, day = 0;
};

int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    return n;
}

Parts partsof(std::string_view digits) {
    Parts p;
    p.year = number(digits.substr(0, 4));
    if (digits.size() >= 6) p.month = number(digits.substr(4, 2));
    if (digits.size() >= 8) p.day = number(digits.substr(6, 2));
    return p;
}

bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysin(int month, int year) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

bool validmonthday(int month, int day, int year) {
    return month >= 1 && month <= 12 && (day == 0 || (day >= 1 && day <= daysin(month, year)));
}

bool stateable(const Parts& p) {
    return p.year >= 1 && ((p.month == 0 && p.day == 0) || validmonthday(p.month, p.day, p.year));
}

// A number's decimal digits, without leading zeros.
char* putnumber(char* out, int v) {
    char t[12];
    char* e = t + sizeof t;
    do {
        *--e = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    const size_t n = static_cast<size_t>(t + sizeof t - e);
    std::memcpy(out, e, n);
    return out + n;
}

char* putmonth(char* out, int month) {
    std::memcpy(out, MONTHS[month - 1].data(), 3);
    return out + 3;
}

char* statedform(char* out, const Parts& p) {
    if (p.day > 0) {
        out = putnumber(out, p.day);
        *out++ = ' ';
    }
    if (p.month > 0) {
        out = putmonth(out, p.month);
        *out++ = ' ';
    }
    return putnumber(out, p.year);
}

// Two digits at a time: every date read is written so.
char* putdigits(char* out, const Parts& p) {
    auto two = [&](int v) {
        *out++ = static_cast<char>('0' + v / 10);
        *out++ = static_cast<char>('0' + v % 10);
    };
    two(p.year / 100 % 100);
    two(p.year % 100);
    two(p.month % 100);
    two(p.day % 100);
    return out;
}

std::string digitsof(const Parts& p) {
    char t[8];
    return std::string(t, putdigits(t, p));
}

// Inside a phrase: the stated form, a day and month or a month without
// the year (2000 being a leap year allows 29 FEB), else the digits.
char* phrasepart(char* out, std::string_view digits) {
    Parts p = partsof(digits);
    if (stateable(p)) return statedform(out, p);
    if (p.year == 0 && validmonthday(p.month, p.day, 2000)) {
        if (p.day > 0) {
            out = putnumber(out, p.day);
            *out++ = ' ';
        }
        return putmonth(out, p.month);
    }
    return putdigits(out, p);
}

char* putword(char* out, const char* w) {
    const size_t n = std::strlen(w);
    std::memcpy(out, w, n);
    return out + n;
}

// ---- reading ----

// The words of a date value, as views; a date has few, and one with more
// than fit is no date.
struct Words {
    static constexpr size_t MAX = 16;
    std::string_view w[MAX];
    size_t n = 0;
    bool overflow = false;
    const std::string_view* begin() const { return w; }
    const std::string_view* end() const { return w + n; }
};

Words words(std::string_view s) {
    Words out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) {
            if (out.n == Words::MAX) {
                out.overflow = true;
                break;
            }
            out.w[out.n++] = s.substr(i, j - i);
        }
        i = j;
    }
    return out;
}

// The same letters, without regard to case.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

int monthof(std::string_view w) {
    for (int m = 0; m < 12; ++m)
        if (same(w, MONTHS[m]) || same(w, MONTHNAMES[m])) return m + 1;
    return 0;
}

struct Reading {
    std::string digits;
    bool changed = false;
};

// A year: one to four digits, perhaps a dual year ("1750/51"), which
// keeps its first year.
std::optional<int> yearof(std::string_view w, bool& changed) {
    std::string_view y = w;
    size_t slash = w.find('/');
    if (slash != std::string_view::npos) {
        if (!alldigits(w.substr(slash + 1))) return std::nullopt;
        y = w.substr(0, slash);
        changed = true;
    }
    if (!alldigits(y) || y.size() > 4) return std::nullopt;
    int v = number(y);
    if (v < 1) return std::nullopt;
    return v;
}

// [day] [month] year, or with yearless a day and month or a month alone.
std::optional<Reading> readdate(const std::string_view* w, size_t n, bool yearless) {
    Reading r;
    // Calendar escapes: the Gregorian one changes nothing; the Julian
    // one keeps the same month names; others have months of their own and
    // do not read.
    if (n > 0 && w[0].size() >= 2 && w[0][0] == '@' && w[0][1] == '#') {
        std::string esc(w[0]);
        size_t k = 1;
        while (esc.back() != '@' && k < n) esc += " " + std::string(w[k++]);
        w += k;
        n -= k;
        if (same(esc, "@#DJULIAN@"))
            r.changed = true;
        else if (!same(esc, "@#DGREGORIAN@"))
            return std::nullopt;
    }
    Parts p;
    if (n > 0 && (same(w[n - 1], "B.C.") || same(w[n - 1], "BC") || same(w[n - 1], "BCE") || same(w[n - 1], "(B.C.)")))
        return std::nullopt;
    if (n == 0 || n > 3) return std::nullopt;
    size_t i = 0;
    if (n == 3 || (n == 2 && yearless && alldigits(w[0]) && monthof(w[1]) > 0)) {
        if (!alldigits(w[0]) || w[0].size() > 2) return std::nullopt;
        p.day = number(w[0]);
        if (p.day < 1 || p.day > 31) return std::nullopt;
        ++i;
    }
    if (i < n && monthof(w[i]) > 0) {
        p.month = monthof(w[i]);
        ++i;
    } else if (p.day > 0) {
        return std::nullopt;
    }
    if (i < n) {
        std::optional<int> y = yearof(w[i], r.changed);
        if (!y) return std::nullopt;
        p.year = *y;
        ++i;
    } else if (!yearless || p.month == 0) {
        return std::nullopt;
    }
    if (i != n) return std::nullopt;
    r.digits = digitsof(p);
    return r;
}

// The text inside a phrase of this program's own: eight digits, or a
// date with or without its year.
std::optional<std::string> phrasedate(const std::string_view* w, size_t n) {
    if (n == 1 && w[0].size() == 8 && alldigits(w[0])) return std::string(w[0]);
    std::optional<Reading> r = readdate(w, n, true);
    if (!r || r->changed) return std::nullopt;
    return r->digits;
}

// A period, "FROM a TO b", "FROM a", "TO b" (or with BET and AND for
// FROM and TO): the words of each part.
struct Period {
    const std::string_view* from = nullptr;
    size_t nfrom = 0;
    const std::string_view* to = nullptr;
    size_t nto = 0;
};

bool splitperiod(const Words& w, const char* fromword, const char* toword, Period& p) {
    size_t i = 0;
    if (i < w.n && same(w.w[i], fromword)) {
        p.from = w.w + ++i;
        while (i < w.n && !same(w.w[i], toword)) ++i;
        p.nfrom = static_cast<size_t>(w.w + i - p.from);
        if (p.nfrom == 0) return false;
    }
    if (i < w.n && same(w.w[i], toword)) {
        p.to = w.w + ++i;
        p.nto = w.n - i;
        i = w.n;
        if (p.nto == 0) return false;
    }
    return i == w.n && (p.nfrom > 0 || p.nto > 0);
}

bool isphrase(std::string_view v) { return v.size() >= 2 && v.front() == '(' && v.back() == ')'; }

// The month of a month's three capitals, else 0.
int usualmonth(const char* w) {
    for (int m = 0; m < 12; ++m)
        if (std::memcmp(w, MONTHS[m].data(), 3) == 0) return m + 1;
    return 0;
}

// The digits from p on, up to end, as a number; where they end. A run of
// more than five digits leaves the number at its first five: the callers
// refuse such a run by its length, and a longer one would overflow.
const char* digitrun(const char* p, const char* end, int& value) {
    value = 0;
    for (const char* first = p; p < end && *p >= '0' && *p <= '9'; ++p)
        if (p - first < 5) value = value * 10 + (*p - '0');
    return p;
}

// The date nearly every file holds, "12 MAR 1850", "MAR 1850" or "1850",
// in capitals with one blank between its words, read as the words of any
// date would read it, without taking them apart; false for any other form
// (another case, other blanks, a year of more than four digits...), which
// is read word by word.
bool usualdate(std::string_view v, std::string& digits) {
    const char* p = v.data();
    const char* const end = p + v.size();
    Parts d;
    int n = 0;
    const char* q = digitrun(p, end, n);
    if (q < end) {
        if (q > p) {
            if (q - p > 2 || *q != ' ' || n < 1 || n > 31) return false;
            d.day = n;
            p = q + 1;
        }
        if (end - p < 5 || p[3] != ' ' || (d.month = usualmonth(p)) == 0) return false;
        p += 4;
        q = digitrun(p, end, n);
    }
    if (q != end || q == p || q - p > 4 || n < 1) return false;
    d.year = n;
    char t[8];
    digits.assign(t, putdigits(t, d));
    return true;
}

// A period of usual dates, "FROM a TO b", "FROM a" or "TO b", read as
// its words would read it; false for any other.
bool usualperiod(std::string_view v, std::string& db, std::string& de) {
    std::string_view from, to;
    bool hasfrom = false, hasto = false;
    if (v.substr(0, 5) == "FROM ") {
        hasfrom = true;
        from = v.substr(5);
        const size_t at = from.find(" TO ");
        if (at != std::string_view::npos) {
            hasto = true;
            to = from.substr(at + 4);
            from = from.substr(0, at);
        }
    } else if (v.substr(0, 3) == "TO ") {
        hasto = true;
        to = v.substr(3);
    }
    // A part that is there has a usual date (an empty one is no period).
    if ((!hasfrom && !hasto) || (hasfrom && !usualdate(from, db)) || (hasto && !usualdate(to, de))) {
        db.clear();
        de.clear();
        return false;
    }
    return true;
}

}  // namespace

bool stateabledate(std::string_view digits) { return stateable(partsof(digits)); }

std::string gedcomdate(std::string_view digits) {
    char t[DATEROOM];
    Parts p = partsof(digits);
    return stateable(p) ? std::string(t, statedform(t, p)) : std::string();
}

char* datevalueof(char* out, std::string_view digits) {
    Parts p = partsof(digits);
    if (stateable(p)) return statedform(out, p);
    *out++ = '(';
    out = phrasepart(out, digits);
    *out++ = ')';
    return out;
}

std::string datevalueof(std::string_view digits) {
    char t[DATEROOM];
    return std::string(t, datevalueof(t, digits));
}

char* periodvalueof(char* out, std::string_view db, std::string_view de) {
    const bool plain = (db.empty() || stateabledate(db)) && (de.empty() || stateabledate(de));
    if (db.empty() && de.empty()) return out;
    if (!plain) *out++ = '(';
    if (!db.empty()) out = phrasepart(putword(out, "FROM "), db);
    if (!de.empty()) out = phrasepart(putword(out, db.empty() ? "TO " : " TO "), de);
    if (!plain) *out++ = ')';
    return out;
}

std::string periodvalueof(std::string_view db, std::string_view de) {
    char t[DATEROOM];
    return std::string(t, periodvalueof(t, db, de));
}

SingleDate readdatevalue(std::string_view value) {
    SingleDate out;
    std::string_view v = trimends(value);
    if (v.empty()) return out;
    if (usualdate(v, out.digits)) {
        out.how = DateRead::Exact;
        return out;
    }
    if (isphrase(v)) {
        Words w = words(v.substr(1, v.size() - 2));
        if (w.overflow) return out;
        if (std::optional<std::string> d = phrasedate(w.w, w.n)) {
            out.digits = *d;
            out.how = DateRead::Exact;
        }
        return out;
    }
    Words w = words(v);
    if (w.overflow || w.n == 0) return out;
    DateRead how = DateRead::Exact;
    const std::string_view* first = w.w;
    size_t n = w.n;
    const std::string_view m = w.w[0];
    if (same(m, "ABT")) {
        how = DateRead::About;
        ++first, --n;
    } else if (same(m, "EST") || same(m, "CAL") || same(m, "BEF") || same(m, "AFT")) {
        how = DateRead::Changed;
        ++first, --n;
    } else if (same(m, "INT")) {
        // The interpreted date, without the phrase it was read from.
        how = DateRead::Changed;
        ++first, --n;
        for (size_t i = 0; i < n; ++i)
            if (!first[i].empty() && first[i][0] == '(') {
                n = i;
                break;
            }
    } else if (same(m, "BET") || same(m, "FROM") || same(m, "TO")) {
        // The first date of the range or period stands for it.
        how = DateRead::Changed;
        Period p;
        bool bet = same(m, "BET");
        if (!splitperiod(w, bet ? "BET" : "FROM", bet ? "AND" : "TO", p)) return out;
        first = p.nfrom > 0 ? p.from : p.to;
        n = p.nfrom > 0 ? p.nfrom : p.nto;
    }
    std::optional<Reading> r = readdate(first, n, true);
    if (!r) return out;
    out.digits = r->digits;
    out.how = r->changed && how == DateRead::Exact ? DateRead::Changed : how;
    return out;
}

PeriodDate readperiodvalue(std::string_view value) {
    PeriodDate out;
    std::string_view v = trimends(value);
    if (v.empty()) return out;
    if (usualperiod(v, out.db, out.de)) {
        out.how = DateRead::Exact;
        return out;
    }
    const bool phrase = isphrase(v);
    Words w = words(phrase ? v.substr(1, v.size() - 2) : v);
    if (w.overflow || w.n == 0) return out;
    DateRead how = DateRead::Exact;
    const bool bet = !phrase && same(w.w[0], "BET");
    if (bet || same(w.w[0], "FROM") || same(w.w[0], "TO")) {
        if (bet) how = DateRead::Changed;
        Period p;
        if (!splitperiod(w, bet ? "BET" : "FROM", bet ? "AND" : "TO", p)) return out;
        auto part = [&](const std::string_view* words, size_t n, std::string& digits) {
            if (n == 0) return true;
            if (phrase) {
                std::optional<std::string> d = phrasedate(words, n);
                if (!d) return false;
                digits = *d;
                return true;
            }
            std::optional<Reading> r = readdate(words, n, true);
            if (!r) return false;
            if (r->changed) how = DateRead::Changed;
            digits = r->digits;
            return true;
        };
        if (!part(p.from, p.nfrom, out.db) || !part(p.to, p.nto, out.de)) {
            out.db.clear();
            out.de.clear();
            return out;
        }
        out.how = how;
        return out;
    }
    // One date: the beginning of the period.
    SingleDate d = readdatevalue(v);
    out.db = d.digits;
    out.how = d.how == DateRead::About ? DateRead::Changed : d.how;
    return out;
}

}  // namespace kx
