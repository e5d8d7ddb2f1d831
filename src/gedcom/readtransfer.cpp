#include "gedcom/readtransfer.h"

#include <algorithm>
#include <cstring>

#include "db/records.h"
#include "gedcom/charsets.h"
#include "gedcom/textbits.h"
#include "transfer/linereader.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr size_t MAXID = 32767;

// Only blanks: a NUL byte is a character of the text here.
std::string_view trimblanks(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// The value of a line from column 5, whole.
std::string_view rawvalue(std::string_view line) { return line.size() > 4 ? line.substr(4) : std::string_view{}; }

bool tagis(const TransferLine& l, const char* tag) { return l.linetag[0] == tag[0] && l.linetag[1] == tag[1]; }

// The tags whose value is a reference to a person or a family.
bool referencetag(char a, char b) {
    static const char* const TAGS[] = {"FA", "MO", "FY", "MY", "OC", "OF", "HU", "WF", "HO", "WO"};
    for (const char* t : TAGS)
        if (a == t[0] && b == t[1]) return true;
    return false;
}

// The digits of a number as the export writes them, from i up to the
// character that ends them (which must follow); false for any other form,
// which the import's lenient reading then reads. Nine digits at most, so
// that the value is the one that reading gives.
bool plainnumber(std::string_view s, size_t& i, long long& v) {
    const size_t from = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - from < 9) v = v * 10 + (s[i++] - '0');
    return i > from && (i == s.size() || s[i] < '0' || s[i] > '9');
}

// The number of a number line ("1AF 25 "): from column 5 on.
long long numbervalue(std::string_view line) {
    size_t i = 4;
    long long v = 0;
    if (plainnumber(line, i, v) && (i == line.size() || line[i] == ' ')) return v;
    return linenumber(line, 5, line.size());
}

// A record line ("0@5@II", "0@M3@FI") or a reference line ("1FA @3@*",
// "1OF @M2@") in the form the export writes, split as splitline splits
// it; false for any other form.
bool splitplain(std::string_view l, TransferLine& t) {
    long long n = 0;
    if (l.size() < 5) return false;
    t.linelevel = l[0] >= '0' && l[0] <= '9' ? l[0] - '0' : 0;
    t.lineid = t.lineref = 0;
    t.linequal = ' ';
    if (l[1] == '@') {
        size_t i = l[2] == 'M' ? 3 : 2;
        if (!plainnumber(l, i, n) || i + 3 != l.size() || l[i] != '@') return false;
        t.lineid = n;
        t.linetag[0] = l[i + 1];
        t.linetag[1] = l[i + 2];
        return true;
    }
    if (l[4] != '@') return false;
    size_t i = l.size() > 5 && l[5] == 'M' ? 6 : 5;
    if (!plainnumber(l, i, n) || i == l.size() || l[i] != '@') return false;
    t.linetag[0] = l[1];
    t.linetag[1] = l[2];
    t.lineref = n;
    if (i + 1 < l.size()) t.linequal = l[i + 1];
    return true;
}

// The lines of the file one after another, split as the import's line
// reader splits them: at each line feed, a carriage return before it
// dropped.
class LineCursor {
public:
    explicit LineCursor(std::string_view bytes) : bytes_(bytes) {}
    // The next line; false at the end.
    bool next(std::string_view& line) {
        if (pos_ >= bytes_.size()) return false;
        const char* start = bytes_.data() + pos_;
        const void* nl = std::memchr(start, '\n', bytes_.size() - pos_);
        size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes_.data()) : bytes_.size();
        size_t n = end - pos_;
        if (n > 0 && bytes_[end - 1] == '\r') --n;
        line = bytes_.substr(pos_, n);
        pos_ = nl ? end + 1 : bytes_.size();
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
    int number_ = 0;
};

class TransferReader {
public:
    TransferReader(std::string_view bytes, TransferModel& m, Losses& losses) : lines_(bytes), m_(m), losses_(losses) {}

    bool run(InputError& err);

private:
    LineCursor lines_;
    TransferModel& m_;
    Losses& losses_;
    std::string_view line_;
    bool atend_ = false;
    TransferLine cur_;
    int shortvotes_ = 0, longvotes_ = 0;

    void load() {
        if (!lines_.next(line_)) {
            atend_ = true;
            clearline(cur_);
            return;
        }
        const std::string_view l = line_;
        // Most lines are field lines, of which a reader needs only the
        // level and the tag; record lines and references are split by the
        // import's own line reader.
        if (l.size() >= 3 && l[1] != '@' && !referencetag(l[1], l[2])) {
            cur_.linelevel = l[0] >= '0' && l[0] <= '9' ? l[0] - '0' : 0;
            cur_.lineid = 0;
            cur_.linetag[0] = l[1];
            cur_.linetag[1] = l[2];
            cur_.lineref = 0;
            cur_.linequal = ' ';
            return;
        }
        if (splitplain(l, cur_)) return;
        cur_.linetext = l;
        splitline(cur_);
    }
    void advance() { load(); }
    int lineno() const { return lines_.number(); }
    std::string_view line() const { return line_; }

    // The value cut to width w; a cut of more than blanks is reported.
    Text value(size_t w, const char* what) {
        std::string_view raw = rawvalue(line());
        if (raw.size() > w && !trimblanks(raw.substr(w)).empty())
            losses_.add(lineno(), LossWay::Cut, what, utf8of(trimblanks(raw)));
        return trimblanks(raw.substr(0, std::min(raw.size(), w)));
    }
    void leftout(const char* what) { losses_.add(lineno(), LossWay::LeftOut, what, utf8of(line())); }
    void unknownline() { leftout("line the transfer format does not hold there"); }

    // The eight digits of a date line; a date the export did not write is
    // read as the import reads it and written as the export would.
    Text datedigits() {
        std::string_view raw = rawvalue(line());
        if (raw.size() >= 8 && alldigits(raw.substr(0, 8))) return raw.substr(0, 8);
        DatePair d = datevalue(raw.substr(0, std::min<size_t>(8, raw.size())));
        return m_.store.keep(datetext(d.year, d.mmdd));
    }
    // A reference to a person or family by its number; 0 for none.
    int reference() {
        if (cur_.lineref < 1 || cur_.lineref > static_cast<long long>(MAXID)) {
            leftout("reference without a number");
            return 0;
        }
        return static_cast<int>(cur_.lineref);
    }

    void header();
    void person();
    void family();
    template <class Line>
    void sublines(int level, Line line);
    template <class Record, class More>
    void recordlines(Record& r, More more);
    void takecomment(CommentBlock& into, int level);
    CommentBlock comment(int level);
    AddressRecord address(int level);
    DetailRecord detail(int level, DetailKind kind);
    bool detailfield(DetailRecord& d);
    void persontag(PersonRecord& p);
    void familytag(FamilyRecord& f);
    void layoutvote(size_t shortwidth, size_t longwidth);
    void checkreferences();
};

void TransferReader::layoutvote(size_t shortwidth, size_t longwidth) {
    size_t n = rawvalue(line()).size();
    if (n == shortwidth) ++shortvotes_;
    if (n == longwidth) ++longvotes_;
}

void TransferReader::header() {
    HeaderRecord& h = m_.header;
    h.present = true;
    static const size_t WIDTHS[HEADERVALUES] = {30, 27, 27, 27, 14, 3, 3, 28, 35, 35};
    int next = -1;  // the value a CT line fills
    advance();
    while (!atend_ && cur_.linelevel == 1 && cur_.lineid == 0) {
        int index = -1;
        if (tagis(cur_, "HI")) {
            h.hi = static_cast<long>(numbervalue(line()));
            h.hashi = true;
        } else if (tagis(cur_, "HN")) {
            index = 0;
        } else if (tagis(cur_, "HA")) {
            index = 1;
        } else if (tagis(cur_, "HP")) {
            index = 4;
        } else if (tagis(cur_, "HS")) {
            index = 5;
        } else if (tagis(cur_, "HD")) {
            index = 6;
        } else if (tagis(cur_, "HC")) {
            index = 7;
        } else if (tagis(cur_, "CT") && next >= 0 && next < HEADERVALUES) {
            index = next;
        } else {
            unknownline();
        }
        if (index >= 0) {
            h.v[index] = value(WIDTHS[index], "header value");
            next = index + 1;
        }
        advance();
    }
}

CommentBlock TransferReader::comment(int level) {
    CommentBlock c;
    c.line = lineno();
    c.lines.push_back(rawvalue(line()));
    advance();
    while (!atend_ && cur_.linelevel == level && cur_.lineid == 0 && (tagis(cur_, "CT") || tagis(cur_, "CM"))) {
        c.lines.push_back(rawvalue(line()));
        advance();
    }
    return c;
}

AddressRecord TransferReader::address(int level) {
    AddressRecord a;
    a.line = lineno();
    bool afterad = false;  // a CT line then holds the second address line
    sublines(level, [&] {
        if (tagis(cur_, "CM")) {
            takecomment(a.cm, level + 1);
            afterad = false;
            return true;
        }
        if (tagis(cur_, "DB")) {
            a.db = datedigits();
        } else if (tagis(cur_, "DE")) {
            a.de = datedigits();
        } else if (tagis(cur_, "AD")) {
            a.line1 = value(30, "address line");
            afterad = true;
        } else if (tagis(cur_, "CT") && afterad) {
            a.line2 = value(30, "address line");
        } else if (tagis(cur_, "CY")) {
            layoutvote(15, 20);
            a.city = value(20, "city");
        } else if (tagis(cur_, "ST")) {
            layoutvote(4, 12);
            a.state = value(12, "state");
        } else if (tagis(cur_, "ZC")) {
            layoutvote(5, 12);
            a.zip = value(12, "postal code");
        } else if (tagis(cur_, "CN")) {
            ++longvotes_;
            a.country = value(16, "country");
        } else if (tagis(cur_, "PH")) {
            a.hasphone = true;
            a.phone = value(14, "phone");
        } else {
            unknownline();
        }
        return false;
    });
    return a;
}

bool TransferReader::detailfield(DetailRecord& d) {
    switch (d.kind) {
    case DetailKind::Education:
        if (tagis(cur_, "EL")) {
            d.f[0] = value(8, "education level");
        } else if (tagis(cur_, "SU")) {
            Text s = value(9, "subject");
            // As the import fills them: the first subject while it is
            // blank, else the second.
            (d.f[1].empty() ? d.f[1] : d.f[2]) = s;
        } else if (tagis(cur_, "DG")) {
            d.f[3] = value(4, "degree");
        } else {
            return false;
        }
        return true;
    case DetailKind::Work:
        if (!tagis(cur_, "WT")) return false;
        d.f[0] = value(30, "work title");
        return true;
    case DetailKind::Military:
    case DetailKind::Medical:
        if (tagis(cur_, d.kind == DetailKind::Military ? "MR" : "DI")) {
            d.f[0] = value(22, d.kind == DetailKind::Military ? "military record" : "diagnosis");
        } else if (tagis(cur_, "ES")) {
            d.f[1] = value(8, "end status");
        } else {
            return false;
        }
        return true;
    }
    return false;
}

DetailRecord TransferReader::detail(int level, DetailKind kind) {
    DetailRecord d;
    d.line = lineno();
    d.kind = kind;
    sublines(level, [&] {
        if (tagis(cur_, "CM")) {
            takecomment(d.cm, level + 1);
            return true;
        }
        if (tagis(cur_, "AR")) {
            d.addrs.push_back(address(level + 1));
            return true;
        }
        if (tagis(cur_, "DB"))
            d.db = datedigits();
        else if (tagis(cur_, "DE"))
            d.de = datedigits();
        else if (!detailfield(d))
            unknownline();
        return false;
    });
    return d;
}

// The qualifier characters the format has: a blank and its two bits.
char qualifier(char c, const char* known, Losses& losses, int line) {
    for (const char* k = known; *k; ++k)
        if (c == *k) return c;
    losses.add(line, LossWay::Changed, "qualifier", std::string("\"") + c + "\" read as none");
    return ' ';
}

void TransferReader::persontag(PersonRecord& p) {
    const std::string_view l = line();
    if (tagis(cur_, "AF")) {
        p.af = static_cast<long>(numbervalue(l));
        p.hasaf = true;
    } else if (tagis(cur_, "NM")) {
        splitnametext(rawvalue(l), m_.store, p.surname, p.given);
    } else if (tagis(cur_, "US")) {
        p.us = l.size() > 4 && l[4] == 'Y';
    } else if (tagis(cur_, "SX")) {
        p.sex = l.size() > 4 ? l[4] : ' ';
    } else if (tagis(cur_, "BD") || tagis(cur_, "DD")) {
        DateLine& d = tagis(cur_, "BD") ? p.bd : p.dd;
        d.digits = datedigits();
        d.qual = qualifier(l.size() > 12 ? l[12] : ' ', " ?!@", losses_, lineno());
    } else if (tagis(cur_, "TB") || tagis(cur_, "TD")) {
        Text& time = tagis(cur_, "TB") ? p.tb : p.td;
        const std::string_view raw = rawvalue(l).substr(0, std::min<size_t>(4, rawvalue(l).size()));
        long long t = linenumber(l, 5, 8);
        if (raw.size() == 4 && alldigits(raw) && t > 0)
            time = raw;
        else if (t > 0)
            time = m_.store.keep(shortline([&](char* s) { return timetext(s, static_cast<int>(t)); }));
        else
            leftout("time of 0");
    } else if (tagis(cur_, "BP")) {
        p.bp = value(22, "place");
    } else if (tagis(cur_, "DP")) {
        p.dp = value(22, "place");
    } else if (tagis(cur_, "FA")) {
        p.fa = reference();
        p.faq = qualifier(cur_.linequal, " *?I", losses_, lineno());
    } else if (tagis(cur_, "MO")) {
        p.mo = reference();
        p.moq = qualifier(cur_.linequal, " *?I", losses_, lineno());
    } else if (tagis(cur_, "FY")) {
        p.fy = reference();
    } else if (tagis(cur_, "MY")) {
        p.my = reference();
    } else if (tagis(cur_, "OC")) {
        p.oc = reference();
    } else if (tagis(cur_, "OF")) {
        p.of = reference();
    } else {
        unknownline();
    }
}

// The lines of a record after its start line, which stands at level: each
// line one level deeper goes to line(), which returns true when it read on
// past its line (a sub-record, a comment); deeper lines are not the
// format's.
template <class Line>
void TransferReader::sublines(int level, Line line) {
    advance();
    while (!atend_ && cur_.linelevel > level) {
        if (cur_.linelevel > level + 1 || cur_.lineid != 0) {
            unknownline();
            advance();
        } else if (!line()) {
            advance();
        }
    }
}

// A person or family record: its comment, its addresses and, for each
// other line, more().
template <class Record, class More>
void TransferReader::recordlines(Record& r, More more) {
    sublines(0, [&] {
        if (tagis(cur_, "CM")) {
            takecomment(r.cm, 1);
            return true;
        }
        if (tagis(cur_, "AR")) {
            r.addrs.push_back(address(1));
            return true;
        }
        return more();
    });
}

// A record has one comment; a second one further down is appended to it,
// as the import appends it to the record's chain.
void TransferReader::takecomment(CommentBlock& into, int level) {
    CommentBlock c = comment(level);
    if (into.empty())
        into = std::move(c);
    else
        into.lines.insert(into.lines.end(), c.lines.begin(), c.lines.end());
}

void TransferReader::person() {
    PersonRecord p;
    p.line = lineno();
    p.id = static_cast<int>(cur_.lineid);
    recordlines(p, [&] {
        static const struct {
            const char* tag;
            DetailKind kind;
        } DETAILS[] = {{"ER", DetailKind::Education},
                       {"WR", DetailKind::Work},
                       {"MI", DetailKind::Military},
                       {"ME", DetailKind::Medical}};
        for (const auto& d : DETAILS)
            if (tagis(cur_, d.tag)) {
                p.details.push_back(detail(1, d.kind));
                return true;
            }
        persontag(p);
        return false;
    });
    m_.order.push_back({false, static_cast<int>(m_.persons.size())});
    m_.persons.push_back(std::move(p));
}

void TransferReader::familytag(FamilyRecord& f) {
    if (tagis(cur_, "HU"))
        f.hu = reference();
    else if (tagis(cur_, "WF"))
        f.wf = reference();
    else if (tagis(cur_, "HO"))
        f.ho = reference();
    else if (tagis(cur_, "WO"))
        f.wo = reference();
    else if (tagis(cur_, "MS"))
        f.ms = value(12, "marriage status");
    else if (tagis(cur_, "MD"))
        f.md = datedigits();
    else if (tagis(cur_, "PM"))
        f.pm = value(22, "place");
    else if (tagis(cur_, "ES"))
        f.es = value(12, "end status");
    else if (tagis(cur_, "DE"))
        f.de = datedigits();
    else if (tagis(cur_, "PD"))
        f.pd = value(22, "place");
    else
        unknownline();
}

void TransferReader::family() {
    FamilyRecord f;
    f.line = lineno();
    f.id = static_cast<int>(cur_.lineid);
    recordlines(f, [&] {
        familytag(f);
        return false;
    });
    m_.order.push_back({true, static_cast<int>(m_.families.size())});
    m_.families.push_back(std::move(f));
}

// References that name no record of the file are left out: GEDCOM links
// only records that are there.
void TransferReader::checkreferences() {
    std::vector<int> person(MAXID + 1, -1), family(MAXID + 1, -1);
    // A number used twice: the import keeps the later record.
    for (size_t i = 0; i < m_.persons.size(); ++i) {
        int& slot = person[static_cast<size_t>(m_.persons[i].id)];
        if (slot >= 0)
            losses_.add(m_.persons[static_cast<size_t>(slot)].line, LossWay::LeftOut,
                        "person record whose number comes again");
        slot = static_cast<int>(i);
    }
    for (size_t i = 0; i < m_.families.size(); ++i) {
        int& slot = family[static_cast<size_t>(m_.families[i].id)];
        if (slot >= 0)
            losses_.add(m_.families[static_cast<size_t>(slot)].line, LossWay::LeftOut,
                        "family record whose number comes again");
        slot = static_cast<int>(i);
    }
    // Only the records kept stay in the order.
    std::vector<RecordPlace> order;
    for (const RecordPlace& r : m_.order) {
        int id = r.family ? m_.families[static_cast<size_t>(r.index)].id : m_.persons[static_cast<size_t>(r.index)].id;
        if ((r.family ? family : person)[static_cast<size_t>(id)] == r.index) order.push_back(r);
    }
    m_.order = std::move(order);
    auto check = [&](int& ref, const std::vector<int>& table, int line, const char* what) {
        if (ref > 0 && table[static_cast<size_t>(ref)] < 0) {
            losses_.add(line, LossWay::LeftOut, what, "number " + std::to_string(ref) + " is not in the file");
            ref = 0;
        }
    };
    for (PersonRecord& p : m_.persons) {
        for (int* r : {&p.fa, &p.mo, &p.fy, &p.my, &p.oc})
            check(*r, person, p.line, "reference to a person not in the file");
        check(p.of, family, p.line, "reference to a family not in the file");
    }
    for (FamilyRecord& f : m_.families) {
        for (int* r : {&f.hu, &f.wf}) check(*r, person, f.line, "reference to a person not in the file");
        for (int* r : {&f.ho, &f.wo}) check(*r, family, f.line, "reference to a family not in the file");
    }
}

bool TransferReader::run(InputError& err) {
    load();
    if (atend_) {
        err = {0, "is empty, not a transfer file"};
        return false;
    }
    const bool headerline = cur_.linelevel == 0 && tagis(cur_, "HH") && line()[0] == '0' && cur_.lineid == 0;
    const bool recordline = cur_.linelevel == 0 && cur_.lineid > 0 && (tagis(cur_, "II") || tagis(cur_, "FI"));
    if (!headerline && !recordline) {
        err = {1, "not a transfer file: it does not start with the header line 0HH or a record line"};
        return false;
    }
    if (headerline) header();
    for (;;) {
        if (atend_) {
            err = {lines_.number(), "the end line \"0ND \" is missing: the file is not complete"};
            return false;
        }
        if (cur_.linelevel == 0 && tagis(cur_, "ND")) break;
        if (cur_.linelevel == 0 && cur_.lineid > 0 && cur_.lineid <= static_cast<long long>(MAXID) &&
            (tagis(cur_, "II") || tagis(cur_, "FI"))) {
            if (tagis(cur_, "II"))
                person();
            else
                family();
            continue;
        }
        unknownline();
        advance();
    }
    for (advance(); !atend_; advance()) leftout("line after the end line");
    checkreferences();
    if (longvotes_ > 0 && shortvotes_ == 0) m_.layout = Layout::Long;
    if (shortvotes_ > 0 && longvotes_ == 0) m_.layout = Layout::Short;
    return true;
}

}  // namespace

bool readtransfer(std::string_view bytes, TransferModel& m, Losses& losses, InputError& err) {
    // Room for the persons at once, never moved: a person takes ten lines
    // or more (room reserved beyond that is never touched).
    size_t lines = 0;
    const char* end = bytes.data() + bytes.size();
    for (const char* p = bytes.data(); p < end; ++lines) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!p) break;
        ++p;
    }
    m.persons.reserve(lines / 8 + 1);
    m.families.reserve(lines / 24 + 1);
    m.order.reserve(lines / 6 + 1);
    TransferReader r(bytes, m, losses);
    return r.run(err);
}

void splitnametext(std::string_view value, TextStore& store, Text& surname, Text& given) {
    std::string_view t = trimblanks(value);
    // The comma the export put after the surname: the first one whose split
    // the export's name text gives back (a surname may hold a comma of its
    // own). The name text puts the comma right after a surname that has no
    // blank at either end and no two blanks together (a blank surname:
    // first), and the given names one blank after it.
    if (t.size() <= 40) {
        for (size_t c = t.find(','); c != std::string_view::npos; c = t.find(',', c + 1)) {
            if (c + 1 < t.size() && t[c + 1] != ' ') continue;
            std::string_view s = t.substr(0, c);
            std::string_view g = c + 2 <= t.size() ? trimblanks(t.substr(c + 2)) : std::string_view{};
            if (s.size() > 20 || g.size() > 30) continue;
            if (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string_view::npos)) continue;
            surname = s;
            given = g;
            return;
        }
    }
    // Not the export's form: read as the import reads it.
    Person p;
    p.surname = fit("", 20);
    p.given = fit("", 30);
    namevalue(p, "1NM " + std::string(t));
    surname = store.keep(std::string(trimblanks(p.surname)));
    given = store.keep(std::string(trimblanks(p.given)));
}

}  // namespace kx
