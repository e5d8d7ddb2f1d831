#include "gedcom/readtransfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "db/records.h"
#include "gedcom/bytescan.h"
#include "gedcom/charsets.h"
#include "gedcom/textbits.h"
#include "platform/pagesahead.h"
#include "transfer/linereader.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr size_t MAXID = 32767;

// Only blanks: a NUL byte is a character of the text here.
std::string_view trimblanks(std::string_view s) { return s.substr(0, withoutblanks(s.data(), s.size())); }

// The value of a line from column 5, whole.
std::string_view rawvalue(std::string_view line) { return line.size() > 4 ? line.substr(4) : std::string_view{}; }

// A tag's two letters as one number, compared at once.
constexpr int code(char a, char b) { return static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b); }
constexpr int code(const char (&tag)[3]) { return code(tag[0], tag[1]); }

// The tags of a person's detail records, and the kind of each.
bool detailtag(int tag, DetailKind& kind) {
    static const struct {
        int tag;
        DetailKind kind;
    } DETAILS[] = {{code("ER"), DetailKind::Education},
                   {code("WR"), DetailKind::Work},
                   {code("MI"), DetailKind::Military},
                   {code("ME"), DetailKind::Medical}};
    for (const auto& d : DETAILS)
        if (tag == d.tag) {
            kind = d.kind;
            return true;
        }
    return false;
}

// The tags whose value is a reference to a person or a family.
bool referencetag(int tag) {
    switch (tag) {
    case code("FA"):
    case code("MO"):
    case code("FY"):
    case code("MY"):
    case code("OC"):
    case code("OF"):
    case code("HU"):
    case code("WF"):
    case code("HO"):
    case code("WO"): return true;
    default: return false;
    }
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

// The lines of the file (or of a piece of it) one after another, split as
// the import's line reader splits them: at each line feed, a carriage
// return before it dropped. number() counts them on from the lines before
// the piece.
class LineCursor {
public:
    LineCursor(std::string_view bytes, int before) : bytes_(bytes), number_(before) {}
    // The next line; false at the end.
    bool next(std::string_view& line) {
        if (pos_ >= bytes_.size()) return false;
        const char* start = bytes_.data() + pos_;
        const char* stop = bytes_.data() + bytes_.size();
        const char* nl = findeither(start, stop, '\n', '\n');
        const size_t end = static_cast<size_t>(nl - bytes_.data());
        size_t n = end - pos_;
        if (n > 0 && bytes_[end - 1] == '\r') --n;
        line = bytes_.substr(pos_, n);
        pos_ = nl < stop ? end + 1 : bytes_.size();
        ++number_;
        return true;
    }
    int number() const { return number_; }
    // Where the next line starts.
    size_t position() const { return pos_; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
    int number_ = 0;
};

// What one piece of the file gives: its records (families and order
// entries numbered within the piece), what it lost, its votes on the
// address layout, and whether the end line is in it.
struct TransferPiece {
    std::string_view bytes;
    size_t at = 0;   // where the bytes start in the file
    int before = 0;  // lines in the pieces before it
    int lines = 0;
    BigVector<PersonLinks> persons;
    Records<FamilyRecord> families;
    BigVector<RecordPlace> order;
    Losses losses;
    int shortvotes = 0, longvotes = 0;
    bool ended = false;   // the end line is in the piece
    size_t afterend = 0;  // where the line after it starts
    int endline = 0;
    InputError err;
    bool failed = false;
    Arena* arena = nullptr;
    // The file's reading keeps of each person only its links (scanperson);
    // a person read again (rereadperson) is read whole into the piece's
    // arena.
    bool rereading = false;
    PersonRecord* reread = nullptr;
};

class TransferReader {
public:
    TransferReader(TransferPiece& piece)
        : lines_(piece.bytes, piece.before), piece_(piece), arena_(*piece.arena), losses_(piece.losses) {}

    // The first piece: the file's first line, the header, then records.
    void runfirst(HeaderRecord& h);
    // Any other: records from its first line on.
    void runrest();

private:
    LineCursor lines_;
    TransferPiece& piece_;
    Arena& arena_;  // where what is read is kept
    Losses& losses_;
    std::string_view line_;
    bool atend_ = false;
    TransferLine cur_;
    int code_ = 0;  // of the line's tag
    bool is(const char (&tag)[3]) const { return code_ == code(tag); }
    // The lists of the record being read, by depth: its own, those of a
    // detail record in it, those of an address; each becomes a span in the
    // arena when its owner ends.
    std::vector<Text> cmlines_[3];
    std::vector<AddressRecord> addrs_[2];
    std::vector<DetailRecord> details_;

    void load() {
        if (!lines_.next(line_)) {
            atend_ = true;
            clearline(cur_);
            code_ = code(cur_.linetag[0], cur_.linetag[1]);
            return;
        }
        const std::string_view l = line_;
        // Most lines are field lines, of which a reader needs only the
        // level and the tag; record lines and references are split by the
        // import's own line reader.
        if (l.size() >= 3 && l[1] != '@' && !referencetag(code(l[1], l[2]))) {
            cur_.linelevel = l[0] >= '0' && l[0] <= '9' ? l[0] - '0' : 0;
            cur_.lineid = 0;
            cur_.lineref = 0;
            cur_.linequal = ' ';
            code_ = code(l[1], l[2]);
            return;
        }
        if (!splitplain(l, cur_)) {
            cur_.linetext = l;
            splitline(cur_);
        }
        code_ = code(cur_.linetag[0], cur_.linetag[1]);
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
        return arena_.keep(datetext(d.year, d.mmdd));
    }
    // The number of the record a reference line names; 0 for none.
    int referenced() const {
        return cur_.lineref < 1 || cur_.lineref > static_cast<long long>(MAXID) ? 0 : static_cast<int>(cur_.lineref);
    }
    // A reference to a person or family by its number; 0 for none.
    int reference() {
        const int n = referenced();
        if (n == 0) leftout("reference without a number");
        return n;
    }

    void header(HeaderRecord& h);
    void records();
    void person();
    void scanperson();
    void addressvote();
    void family();
    template <class Line>
    void sublines(int level, Line line);
    template <class Record, class More>
    void recordlines(Record& r, More more);
    void takecomment(CommentBlock& into, int depth, int level);
    CommentBlock keepcomment(CommentBlock c, int depth);
    AddressRecord address(int level);
    DetailRecord detail(int level, DetailKind kind);
    bool detailfield(DetailRecord& d);
    void persontag(PersonRecord& p);
    void familytag(FamilyRecord& f);
    void layoutvote(size_t shortwidth, size_t longwidth);
};

void TransferReader::layoutvote(size_t shortwidth, size_t longwidth) {
    size_t n = rawvalue(line()).size();
    if (n == shortwidth) ++piece_.shortvotes;
    if (n == longwidth) ++piece_.longvotes;
}

void TransferReader::header(HeaderRecord& h) {
    h.present = true;
    static const size_t WIDTHS[HEADERVALUES] = {30, 27, 27, 27, 14, 3, 3, 28, 35, 35};
    int next = -1;  // the value a CT line fills
    advance();
    while (!atend_ && cur_.linelevel == 1 && cur_.lineid == 0) {
        int index = -1;
        if (is("HI")) {
            h.hi = static_cast<long>(numbervalue(line()));
            h.hashi = true;
        } else if (is("HN")) {
            index = 0;
        } else if (is("HA")) {
            index = 1;
        } else if (is("HP")) {
            index = 4;
        } else if (is("HS")) {
            index = 5;
        } else if (is("HD")) {
            index = 6;
        } else if (is("HC")) {
            index = 7;
        } else if (is("CT") && next >= 0 && next < HEADERVALUES) {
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

// A comment's lines at the level, into the lines of its owner at depth: a
// record has one comment, and a second one further down is appended to
// it, as the import appends it to the record's chain.
void TransferReader::takecomment(CommentBlock& into, int depth, int level) {
    std::vector<Text>& lines = cmlines_[depth];
    if (lines.empty()) into.line = lineno();
    lines.push_back(rawvalue(line()));
    advance();
    while (!atend_ && cur_.linelevel == level && cur_.lineid == 0 && (is("CT") || is("CM"))) {
        lines.push_back(rawvalue(line()));
        advance();
    }
}

// The comment of an owner that has ended, its lines kept in the arena.
CommentBlock TransferReader::keepcomment(CommentBlock c, int depth) {
    c.lines() = arena_.keep(cmlines_[depth]);
    cmlines_[depth].clear();
    return c;
}

AddressRecord TransferReader::address(int level) {
    AddressRecord a;
    a.line = lineno();
    bool afterad = false;  // a CT line then holds the second address line
    sublines(level, [&] {
        if (is("CM")) {
            takecomment(a.cm, 2, level + 1);
            afterad = false;
            return true;
        }
        addressvote();
        if (is("DB")) {
            a.db = datedigits();
        } else if (is("DE")) {
            a.de = datedigits();
        } else if (is("AD")) {
            a.line1 = value(30, "address line");
            afterad = true;
        } else if (is("CT") && afterad) {
            a.line2 = value(30, "address line");
        } else if (is("CY")) {
            a.city = value(20, "city");
        } else if (is("ST")) {
            a.state = value(12, "state");
        } else if (is("ZC")) {
            a.zip = value(12, "postal code");
        } else if (is("CN")) {
            a.country = value(16, "country");
        } else if (is("PH")) {
            a.hasphone = true;
            a.phone = value(14, "phone");
        } else {
            unknownline();
        }
        return false;
    });
    a.cm = keepcomment(a.cm, 2);
    return a;
}

bool TransferReader::detailfield(DetailRecord& d) {
    switch (d.kind) {
    case DetailKind::Education:
        if (is("EL")) {
            d.f[0] = value(8, "education level");
        } else if (is("SU")) {
            Text s = value(9, "subject");
            // As the import fills them: the first subject while it is
            // blank, else the second.
            (d.f[1].empty() ? d.f[1] : d.f[2]) = s;
        } else if (is("DG")) {
            d.f[3] = value(4, "degree");
        } else {
            return false;
        }
        return true;
    case DetailKind::Work:
        if (!is("WT")) return false;
        d.f[0] = value(30, "work title");
        return true;
    case DetailKind::Military:
    case DetailKind::Medical:
        if (code_ == (d.kind == DetailKind::Military ? code("MR") : code("DI"))) {
            d.f[0] = value(22, d.kind == DetailKind::Military ? "military record" : "diagnosis");
        } else if (is("ES")) {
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
        if (is("CM")) {
            takecomment(d.cm, 1, level + 1);
            return true;
        }
        if (is("AR")) {
            addrs_[1].push_back(address(level + 1));
            return true;
        }
        if (is("DB"))
            d.db = datedigits();
        else if (is("DE"))
            d.de = datedigits();
        else if (!detailfield(d))
            unknownline();
        return false;
    });
    d.cm = keepcomment(d.cm, 1);
    d.addrs = arena_.keep(addrs_[1]);
    addrs_[1].clear();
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
    if (is("AF")) {
        p.af = static_cast<long>(numbervalue(l));
        p.hasaf = true;
    } else if (is("NM")) {
        splitnametext(rawvalue(l), arena_, p.surname, p.given);
    } else if (is("US")) {
        p.us = l.size() > 4 && l[4] == 'Y';
    } else if (is("SX")) {
        p.sex = l.size() > 4 ? l[4] : ' ';
    } else if (is("BD") || is("DD")) {
        DateLine& d = is("BD") ? p.bd : p.dd;
        d.digits = datedigits();
        d.qual = qualifier(l.size() > 12 ? l[12] : ' ', " ?!@", losses_, lineno());
    } else if (is("TB") || is("TD")) {
        Text& time = is("TB") ? p.tb : p.td;
        const std::string_view raw = rawvalue(l).substr(0, std::min<size_t>(4, rawvalue(l).size()));
        long long t = linenumber(l, 5, 8);
        if (raw.size() == 4 && alldigits(raw) && t > 0)
            time = raw;
        else if (t > 0)
            time = arena_.keep(shortline([&](char* s) { return timetext(s, static_cast<int>(t)); }));
        else
            leftout("time of 0");
    } else if (is("BP")) {
        p.bp = value(22, "place");
    } else if (is("DP")) {
        p.dp = value(22, "place");
    } else if (is("FA")) {
        p.fa = reference();
        p.faq = qualifier(cur_.linequal, " *?I", losses_, lineno());
    } else if (is("MO")) {
        p.mo = reference();
        p.moq = qualifier(cur_.linequal, " *?I", losses_, lineno());
    } else if (is("FY")) {
        p.fy = reference();
    } else if (is("MY")) {
        p.my = reference();
    } else if (is("OC")) {
        p.oc = reference();
    } else if (is("OF")) {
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
        if (is("CM")) {
            takecomment(r.cm, 0, 1);
            return true;
        }
        if (is("AR")) {
            addrs_[0].push_back(address(1));
            return true;
        }
        return more();
    });
    r.cm = keepcomment(r.cm, 0);
    r.addrs = arena_.keep(addrs_[0]);
    addrs_[0].clear();
}

void TransferReader::person() {
    if (!piece_.rereading) {
        scanperson();
        return;
    }
    PersonRecord p;
    p.line = lineno();
    p.id = static_cast<int>(cur_.lineid);
    recordlines(p, [&] {
        DetailKind kind;
        if (detailtag(code_, kind)) {
            details_.push_back(detail(1, kind));
            return true;
        }
        persontag(p);
        return false;
    });
    p.details = arena_.keep(details_);
    details_.clear();
    if (!piece_.reread) piece_.reread = arena_.make<PersonRecord>(p);
}

// A person as the file's reading takes it: where its lines are, its links,
// and where what its reading reports goes among the rest. Its lines are
// read whole, and reported, only as it is written (rereadperson), a person
// at a time; here only the lines that its links and the address layout
// are read from are looked at, as person() and its sub-records read them:
//  - a line at level 1 begins a part of the record: a link, an address
//    (AR), a detail record (ER, WR, MI, ME), a comment or a field;
//  - an address's lines are one level below it, a detail's one level
//    below the detail, and a detail's address lines one level lower still;
//  - every other line (a comment's, a field's, one the format does not
//    hold there) gives nothing here.
// The layout is voted on here because the header that names it is written
// before any person.
void TransferReader::scanperson() {
    const size_t from = static_cast<size_t>(line_.data() - piece_.bytes.data());
    PersonLinks l;
    l.line = lineno();
    l.id = static_cast<int>(cur_.lineid);
    l.lossat = static_cast<uint32_t>(losses_.items.size());
    int addresslevel = 0;  // of the address the lines belong to; 0 for none
    bool indetail = false;
    advance();
    while (!atend_ && cur_.linelevel > 0) {
        const int level = cur_.linelevel;
        if (level == 1) {
            addresslevel = 0;
            indetail = false;
            if (cur_.lineid == 0) {
                switch (code_) {
                case code("FA"): l.fa = referenced(); break;
                case code("MO"): l.mo = referenced(); break;
                case code("FY"): l.fy = referenced(); break;
                case code("MY"): l.my = referenced(); break;
                case code("OC"): l.oc = referenced(); break;
                case code("OF"): l.of = referenced(); break;
                case code("AR"): addresslevel = 1; break;
                default: {
                    DetailKind kind;
                    indetail = detailtag(code_, kind);
                }
                }
            }
        } else if (level == 2 && indetail) {
            // Any line of the detail's own ends an address in it.
            addresslevel = cur_.lineid == 0 && is("AR") ? 2 : 0;
        } else if (level == addresslevel + 1 && addresslevel > 0 && cur_.lineid == 0) {
            addressvote();
        }
        advance();
    }
    const size_t to = atend_ ? piece_.bytes.size() : static_cast<size_t>(line_.data() - piece_.bytes.data());
    l.from = static_cast<uint32_t>(piece_.at + from);
    l.to = static_cast<uint32_t>(piece_.at + to);
    piece_.order.push_back({false, static_cast<int>(piece_.persons.size())});
    piece_.persons.push_back(l);
}

// An address line's vote on the address layout: the widths of its parts
// differ, and only the Long layout has a country.
void TransferReader::addressvote() {
    if (is("CY"))
        layoutvote(15, 20);
    else if (is("ST"))
        layoutvote(4, 12);
    else if (is("ZC"))
        layoutvote(5, 12);
    else if (is("CN"))
        ++piece_.longvotes;
}

void TransferReader::familytag(FamilyRecord& f) {
    if (is("HU"))
        f.hu = reference();
    else if (is("WF"))
        f.wf = reference();
    else if (is("HO"))
        f.ho = reference();
    else if (is("WO"))
        f.wo = reference();
    else if (is("MS"))
        f.ms = value(12, "marriage status");
    else if (is("MD"))
        f.md = datedigits();
    else if (is("PM"))
        f.pm = value(22, "place");
    else if (is("ES"))
        f.es = value(12, "end status");
    else if (is("DE"))
        f.de = datedigits();
    else if (is("PD"))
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
    piece_.order.push_back({true, static_cast<int>(piece_.families.size())});
    piece_.families.add(arena_.make<FamilyRecord>(f));
}

// The record lines up to the end line, or up to the end of the piece.
void TransferReader::records() {
    while (!atend_) {
        if (cur_.linelevel == 0 && is("ND")) {
            piece_.ended = true;
            piece_.afterend = lines_.position();
            piece_.endline = lineno();
            return;
        }
        if (cur_.linelevel == 0 && cur_.lineid > 0 && cur_.lineid <= static_cast<long long>(MAXID) &&
            (is("II") || is("FI"))) {
            if (is("II"))
                person();
            else
                family();
            continue;
        }
        unknownline();
        advance();
    }
}

void TransferReader::runfirst(HeaderRecord& h) {
    load();
    if (atend_) {
        piece_.failed = true;
        piece_.err = {0, "is empty, not a transfer file"};
        return;
    }
    const bool headerline = cur_.linelevel == 0 && is("HH") && line()[0] == '0' && cur_.lineid == 0;
    const bool recordline = cur_.linelevel == 0 && cur_.lineid > 0 && (is("II") || is("FI"));
    if (!headerline && !recordline) {
        piece_.failed = true;
        piece_.err = {1, "not a transfer file: it does not start with the header line 0HH or a record line"};
        return;
    }
    if (headerline) header(h);
    records();
}

void TransferReader::runrest() {
    load();
    records();
}

// The lines after the end line, each left out.
void afterend(std::string_view rest, int before, Losses& losses) {
    LineCursor lines(rest, before);
    for (std::string_view l; lines.next(l);)
        losses.add(lines.number(), LossWay::LeftOut, "line after the end line", utf8of(l));
}

// References that name no record of the file are left out: GEDCOM links
// only records that are there. The references are checked in runs on the
// threads.
void checkreferences(TransferModel& m, Losses& losses, Workers& workers) {
    const size_t np = m.persons.size(), nf = m.families.size();
    BigVector<int>& person = m.personof;
    BigVector<int>& family = m.familyof;
    person.assign(MAXID + 1, -1);
    family.assign(MAXID + 1, -1);
    // A number used twice: the import keeps the later record.
    for (size_t i = 0; i < np; ++i) {
        int& slot = person[static_cast<size_t>(m.persons[i].id)];
        if (slot >= 0)
            losses.add(m.persons[static_cast<size_t>(slot)].line, LossWay::LeftOut,
                       "person record whose number comes again");
        slot = static_cast<int>(i);
    }
    for (size_t j = 0; j < nf; ++j) {
        int& slot = family[static_cast<size_t>(m.families[j].id)];
        if (slot >= 0)
            losses.add(m.families[static_cast<size_t>(slot)].line, LossWay::LeftOut,
                       "family record whose number comes again");
        slot = static_cast<int>(j);
    }
    // Only the records kept stay in the order.
    size_t kept = 0;
    for (const RecordPlace& r : m.order) {
        const size_t index = static_cast<size_t>(r.index);
        const int id = r.family ? m.families[index].id : m.persons[index].id;
        if ((r.family ? family : person)[static_cast<size_t>(id)] == r.index) m.order[kept++] = r;
    }
    m.order.resize(kept);
    auto check = [&](int& ref, const BigVector<int>& table, int line, const char* what, Losses& to) {
        if (ref > 0 && table[static_cast<size_t>(ref)] < 0) {
            to.add(line, LossWay::LeftOut, what, "number " + std::to_string(ref) + " is not in the file");
            ref = 0;
        }
    };
    std::vector<Losses> personruns(runcount(workers, np)), familyruns(runcount(workers, nf));
    inruns(workers, np, [&](size_t run, size_t from, size_t to, int) {
        for (size_t i = from; i < to; ++i) {
            PersonLinks& p = m.persons[i];
            for (int* r : {&p.fa, &p.mo, &p.fy, &p.my, &p.oc})
                check(*r, person, p.line, "reference to a person not in the file", personruns[run]);
            check(p.of, family, p.line, "reference to a family not in the file", personruns[run]);
        }
    });
    inruns(workers, nf, [&](size_t run, size_t from, size_t to, int) {
        for (size_t j = from; j < to; ++j) {
            FamilyRecord& f = m.families[j];
            for (int* r : {&f.hu, &f.wf})
                check(*r, person, f.line, "reference to a person not in the file", familyruns[run]);
            for (int* r : {&f.ho, &f.wo})
                check(*r, family, f.line, "reference to a family not in the file", familyruns[run]);
        }
    });
    for (Losses& r : personruns) losses.append(r);
    for (Losses& r : familyruns) losses.append(r);
}

// The lines of a piece that end in a line feed.
int countlines(std::string_view bytes) {
    return static_cast<int>(countbyte(bytes.data(), bytes.data() + bytes.size(), '\n'));
}

// The file cut into about n pieces, each but the first starting at a
// record line ("0@" after a line feed), where the reader of the whole file
// would stand between records too.
std::vector<std::string_view> cutatrecords(std::string_view bytes, int n) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (int k = 1; k < n; ++k) {
        size_t at = std::max(from, bytes.size() / static_cast<size_t>(n) * static_cast<size_t>(k));
        size_t cut = std::string_view::npos;
        while (at < bytes.size()) {
            const size_t nl = bytes.find('\n', at);
            if (nl == std::string_view::npos || nl + 2 >= bytes.size()) break;
            if (bytes[nl + 1] == '0' && bytes[nl + 2] == '@') {
                cut = nl + 1;
                break;
            }
            at = nl + 1;
        }
        if (cut == std::string_view::npos) break;
        if (cut > from) pieces.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(bytes.substr(from));
    return pieces;
}

// The pieces' records into the model, in order, up to the piece with the
// end line. The arrays they go into are fresh memory, a megabyte and more:
// their pages are faulted in first, each piece's part on a thread of its
// own, and not one by one as this thread copies.
void joinpieces(std::vector<TransferPiece>& pieces, size_t last, TransferModel& m, Losses& losses, Workers& workers) {
    size_t np = 0, nf = 0, no = 0;
    std::vector<size_t> personsat(last + 1), orderat(last + 1);
    for (size_t k = 0; k <= last; ++k) {
        personsat[k] = np;
        orderat[k] = no;
        np += pieces[k].persons.size();
        nf += pieces[k].families.size();
        no += pieces[k].order.size();
    }
    m.persons.reserve(np);
    m.families.reserve(nf);
    m.order.reserve(no);
    workers.run(static_cast<int>(last + 1), [&](int piece, int) {
        const size_t k = static_cast<size_t>(piece);
        pagesin(m.persons.data() + personsat[k], pieces[k].persons.size() * sizeof(PersonLinks));
        pagesin(m.order.data() + orderat[k], pieces[k].order.size() * sizeof(RecordPlace));
    });
    for (size_t k = 0; k <= last; ++k) {
        TransferPiece& p = pieces[k];
        const int pbase = static_cast<int>(m.persons.size()), fbase = static_cast<int>(m.families.size());
        const uint32_t lossbase = static_cast<uint32_t>(losses.items.size());
        m.persons.insert(m.persons.end(), p.persons.begin(), p.persons.end());
        for (size_t i = static_cast<size_t>(pbase); i < m.persons.size(); ++i) m.persons[i].lossat += lossbase;
        m.families.append(p.families);
        for (RecordPlace r : p.order) {
            r.index += r.family ? fbase : pbase;
            m.order.push_back(r);
        }
        losses.append(p.losses);
    }
}

}  // namespace

bool readtransfer(std::string_view bytes, TransferModel& m, Losses& losses, InputError& err, Workers& workers) {
    // The persons' places in the file are held in 32 bits.
    if (bytes.size() > UINT32_MAX) {
        err = {0, "is larger than 4 GiB, more than this program reads"};
        return false;
    }
    const std::vector<std::string_view> cut = cutatrecords(bytes, workers.piecesfor(bytes.size()));
    std::vector<TransferPiece> pieces(cut.size());
    m.bytes = bytes;
    for (size_t k = 0; k < cut.size(); ++k) {
        pieces[k].bytes = cut[k];
        pieces[k].at = static_cast<size_t>(cut[k].data() - bytes.data());
        pieces[k].arena = &m.newarena();
    }
    workers.run(static_cast<int>(pieces.size()), [&](int k, int) {
        TransferPiece& p = pieces[static_cast<size_t>(k)];
        p.lines = countlines(p.bytes);
    });
    for (size_t k = 1; k < pieces.size(); ++k) pieces[k].before = pieces[k - 1].before + pieces[k - 1].lines;
    workers.run(static_cast<int>(pieces.size()), [&](int k, int) {
        TransferPiece& p = pieces[static_cast<size_t>(k)];
        // Room for the records at once: a person takes ten lines or more.
        p.persons.reserve(static_cast<size_t>(p.lines) / 10 + 1);
        p.order.reserve(static_cast<size_t>(p.lines) / 8 + 1);
        TransferReader r(p);
        if (k == 0)
            r.runfirst(m.header);
        else
            r.runrest();
    });
    if (pieces[0].failed) {
        err = pieces[0].err;
        return false;
    }
    size_t last = 0;
    while (last + 1 < pieces.size() && !pieces[last].ended) ++last;
    if (!pieces[last].ended) {
        // Every line counted, a last one without its line feed too.
        const int lines = pieces[last].before + pieces[last].lines + (!bytes.empty() && bytes.back() != '\n');
        err = {lines, "the end line \"0ND \" is missing: the file is not complete"};
        return false;
    }
    joinpieces(pieces, last, m, losses, workers);
    const TransferPiece& e = pieces[last];
    const size_t endat = static_cast<size_t>(e.bytes.data() - bytes.data()) + e.afterend;
    afterend(bytes.substr(endat), e.endline, losses);
    checkreferences(m, losses, workers);
    int shortvotes = 0, longvotes = 0;
    for (size_t k = 0; k <= last; ++k) {
        shortvotes += pieces[k].shortvotes;
        longvotes += pieces[k].longvotes;
    }
    if (longvotes > 0 && shortvotes == 0) m.layout = Layout::Long;
    if (shortvotes > 0 && longvotes == 0) m.layout = Layout::Short;
    return true;
}

const PersonRecord& rereadperson(const TransferModel& m, size_t i, Arena& arena, std::vector<PlacedLoss>& losses) {
    const PersonLinks& l = m.persons[i];
    TransferPiece piece;
    piece.bytes = m.bytes.substr(l.from, l.to - l.from);
    piece.before = l.line - 1;
    piece.arena = &arena;
    piece.rereading = true;
    TransferReader(piece).runrest();
    PersonRecord* p = piece.reread ? piece.reread : arena.make<PersonRecord>();
    // The line, number and links as the model holds them: the references
    // were checked there.
    p->line = l.line;
    p->id = l.id;
    p->fa = l.fa;
    p->mo = l.mo;
    p->fy = l.fy;
    p->my = l.my;
    p->oc = l.oc;
    p->of = l.of;
    for (Loss& x : piece.losses.items) losses.push_back({l.lossat, std::move(x)});
    return *p;
}

void placelosses(Losses& losses, std::vector<PlacedLoss>& placed) {
    if (placed.empty()) return;
    std::vector<Loss> all;
    all.reserve(losses.items.size() + placed.size());
    size_t next = 0;
    for (size_t k = 0; k <= losses.items.size(); ++k) {
        for (; next < placed.size() && placed[next].at <= k; ++next) all.push_back(std::move(placed[next].loss));
        if (k < losses.items.size()) all.push_back(std::move(losses.items[k]));
    }
    losses.items = std::move(all);
    placed.clear();
}

void splitnametext(std::string_view value, Arena& store, Text& surname, Text& given) {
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
    surname = store.keep(trimblanks(p.surname));
    given = store.keep(trimblanks(p.given));
}

}  // namespace kx
