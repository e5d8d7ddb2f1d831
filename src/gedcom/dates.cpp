#include "gedcom/dates.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace kx {

namespace {

const char* const MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const MONTHNAMES[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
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

std::string digitsof(const Parts& p) {
    char t[16];
    std::snprintf(t, sizeof t, "%04d%02d%02d", p.year % 10000, p.month % 100, p.day % 100);
    return t;
}

bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysin(int month, int year) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

bool validmonthday(int month, int day, int year) {
    return month >= 1 && month <= 12 && (day == 0 || (day >= 1 && day <= daysin(month, year)));
}

bool stateable(const Parts& p) { return p.year >= 1 && ((p.month == 0 && p.day == 0) || validmonthday(p.month, p.day, p.year)); }

std::string statedform(const Parts& p) {
    std::string s;
    if (p.day > 0) s = std::to_string(p.day) + " ";
    if (p.month > 0) s += std::string(MONTHS[p.month - 1]) + " ";
    return s + std::to_string(p.year);
}

// Inside a phrase: the stated form, a day and month or a month without
// the year (2000 being a leap year allows 29 FEB), else the digits.
std::string phrasepart(std::string_view digits) {
    Parts p = partsof(digits);
    if (stateable(p)) return statedform(p);
    if (p.year == 0 && validmonthday(p.month, p.day, 2000)) {
        std::string s = p.day > 0 ? std::to_string(p.day) + " " : "";
        return s + MONTHS[p.month - 1];
    }
    return digitsof(p);
}

// ---- reading ----

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) w.push_back(upper(s.substr(i, j - i)));
        i = j;
    }
    return w;
}

bool alldigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int monthof(const std::string& w) {
    for (int m = 0; m < 12; ++m)
        if (w == MONTHS[m] || w == MONTHNAMES[m]) return m + 1;
    return 0;
}

struct Reading {
    std::string digits;
    bool changed = false;
};

// A year: one to four digits, perhaps a dual year ("1750/51"), which
// keeps its first year.
std::optional<int> yearof(const std::string& w, bool& changed) {
    std::string y = w;
    size_t slash = w.find('/');
    if (slash != std::string::npos) {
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
std::optional<Reading> readdate(std::vector<std::string> w, bool yearless) {
    Reading r;
    // Calendar escapes: the Gregorian one changes nothing; the Julian
    // one keeps the same month names; others have months of their own and
    // do not read.
    if (!w.empty() && w[0].rfind("@#", 0) == 0) {
        std::string esc = w[0];
        size_t n = 1;
        while (esc.back() != '@' && n < w.size()) esc += " " + w[n++];
        w.erase(w.begin(), w.begin() + static_cast<long>(n));
        if (esc == "@#DJULIAN@")
            r.changed = true;
        else if (esc != "@#DGREGORIAN@")
            return std::nullopt;
    }
    Parts p;
    if (!w.empty() && (w.back() == "B.C." || w.back() == "BC" || w.back() == "BCE" || w.back() == "(B.C.)"))
        return std::nullopt;
    if (w.empty() || w.size() > 3) return std::nullopt;
    size_t i = 0;
    if (w.size() == 3 || (w.size() == 2 && yearless && alldigits(w[0]) && monthof(w[1]) > 0)) {
        if (!alldigits(w[0]) || w[0].size() > 2) return std::nullopt;
        p.day = number(w[0]);
        if (p.day < 1 || p.day > 31) return std::nullopt;
        ++i;
    }
    if (i < w.size() && monthof(w[i]) > 0) {
        p.month = monthof(w[i]);
        ++i;
    } else if (p.day > 0) {
        return std::nullopt;
    }
    if (i < w.size()) {
        std::optional<int> y = yearof(w[i], r.changed);
        if (!y) return std::nullopt;
        p.year = *y;
        ++i;
    } else if (!yearless || p.month == 0) {
        return std::nullopt;
    }
    if (i != w.size()) return std::nullopt;
    r.digits = digitsof(p);
    return r;
}

// The text inside a phrase of this program's own: eight digits, or a
// date with or without its year.
std::optional<std::string> phrasedate(std::string_view s) {
    std::vector<std::string> w = words(s);
    if (w.size() == 1 && w[0].size() == 8 && alldigits(w[0])) return w[0];
    std::optional<Reading> r = readdate(w, true);
    if (!r || r->changed) return std::nullopt;
    return r->digits;
}

// The parts of a period phrase, "FROM a TO b", "FROM a", "TO b".
bool splitperiod(const std::vector<std::string>& w, std::vector<std::string>& from, std::vector<std::string>& to) {
    size_t i = 0;
    if (i < w.size() && w[i] == "FROM") {
        ++i;
        while (i < w.size() && w[i] != "TO") from.push_back(w[i++]);
        if (from.empty()) return false;
    }
    if (i < w.size() && w[i] == "TO") {
        ++i;
        while (i < w.size()) to.push_back(w[i++]);
        if (to.empty()) return false;
    }
    return i == w.size() && (!from.empty() || !to.empty());
}

std::string join(const std::vector<std::string>& w) {
    std::string s;
    for (const std::string& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

std::string_view trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool isphrase(std::string_view v) { return v.size() >= 2 && v.front() == '(' && v.back() == ')'; }

}  // namespace

std::string gedcomdate(std::string_view digits) {
    Parts p = partsof(digits);
    return stateable(p) ? statedform(p) : std::string();
}

std::string datevalueof(std::string_view digits) {
    std::string d = gedcomdate(digits);
    return d.empty() ? "(" + phrasepart(digits) + ")" : d;
}

std::string periodvalueof(std::string_view db, std::string_view de) {
    bool plain = (db.empty() || !gedcomdate(db).empty()) && (de.empty() || !gedcomdate(de).empty());
    std::string s;
    if (!db.empty()) s = "FROM " + phrasepart(db);
    if (!de.empty()) s += (s.empty() ? "TO " : " TO ") + phrasepart(de);
    if (s.empty() || plain) return s;
    return "(" + s + ")";
}

SingleDate readdatevalue(std::string_view value) {
    SingleDate out;
    std::string_view v = trimmed(value);
    if (v.empty()) return out;
    if (isphrase(v)) {
        if (std::optional<std::string> d = phrasedate(v.substr(1, v.size() - 2))) {
            out.digits = *d;
            out.how = DateRead::Exact;
        }
        return out;
    }
    std::vector<std::string> w = words(v);
    DateRead how = DateRead::Exact;
    const std::string first = w[0];
    if (first == "ABT") {
        how = DateRead::About;
        w.erase(w.begin());
    } else if (first == "EST" || first == "CAL" || first == "BEF" || first == "AFT") {
        how = DateRead::Changed;
        w.erase(w.begin());
    } else if (first == "INT") {
        // The interpreted date, without the phrase it was read from.
        how = DateRead::Changed;
        w.erase(w.begin());
        for (size_t i = 0; i < w.size(); ++i)
            if (!w[i].empty() && w[i][0] == '(') {
                w.resize(i);
                break;
            }
    } else if (first == "BET" || first == "FROM" || first == "TO") {
        // The first date of the range or period stands for it.
        how = DateRead::Changed;
        std::vector<std::string> from, to;
        std::vector<std::string> ww = w;
        if (first == "BET") {
            ww[0] = "FROM";
            for (std::string& x : ww)
                if (x == "AND") x = "TO";
        }
        if (!splitperiod(ww, from, to)) return out;
        w = from.empty() ? to : from;
    }
    std::optional<Reading> r = readdate(w, false);
    if (!r) return out;
    out.digits = r->digits;
    out.how = r->changed && how == DateRead::Exact ? DateRead::Changed : how;
    return out;
}

PeriodDate readperiodvalue(std::string_view value) {
    PeriodDate out;
    std::string_view v = trimmed(value);
    if (v.empty()) return out;
    bool phrase = isphrase(v);
    std::vector<std::string> w = words(phrase ? v.substr(1, v.size() - 2) : v);
    if (w.empty()) return out;
    DateRead how = DateRead::Exact;
    if (!phrase && w[0] == "BET") {
        how = DateRead::Changed;
        w[0] = "FROM";
        for (std::string& x : w)
            if (x == "AND") x = "TO";
    }
    if (w[0] == "FROM" || w[0] == "TO") {
        std::vector<std::string> from, to;
        if (!splitperiod(w, from, to)) return out;
        auto part = [&](const std::vector<std::string>& p, std::string& digits) {
            if (p.empty()) return true;
            if (phrase) {
                std::optional<std::string> d = phrasedate(join(p));
                if (!d) return false;
                digits = *d;
                return true;
            }
            std::optional<Reading> r = readdate(p, false);
            if (!r) return false;
            if (r->changed) how = DateRead::Changed;
            digits = r->digits;
            return true;
        };
        if (!part(from, out.db) || !part(to, out.de)) {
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
