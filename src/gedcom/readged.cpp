#include "gedcom/readged.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "gedcom/bytescan.h"
#include "gedcom/charsets.h"
#include "gedcom/dates.h"
#include "gedcom/dialect.h"
#include "gedcom/kinship.h"
#include "gedcom/textbits.h"
#include "gedcom/writetransfer.h"

namespace kx {

namespace {

constexpr size_t MAXRECORDS = 32767;
// Comment lines: the export's width, and the longest line kept whole at
// the end of a note (the import holds 170 characters at a time, and a
// continuation may start 38 in).
constexpr size_t COMMENTWIDTH = 76;
constexpr size_t LASTLINEWIDTH = 132;

// Runs of blanks as one; line ends as blanks.
std::string oneline(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        bool b = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (b) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::vector<std::string_view> splitlines(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    for (;;) {
        size_t nl = s.find('\n', pos);
        lines.push_back(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

// A line of a comment cut into lines of the export's width at blanks,
// each cut line keeping its blank; a line without a blank is cut hard.
void cutcommentline(std::string line, bool last, std::vector<std::string>& out) {
    if (line.size() <= COMMENTWIDTH || (last && line.size() <= LASTLINEWIDTH)) {
        out.push_back(std::move(line));
        return;
    }
    while (line.size() > COMMENTWIDTH) {
        size_t cut = line.rfind(' ', COMMENTWIDTH - 1);
        size_t n = cut == std::string::npos || cut == 0 ? COMMENTWIDTH : cut + 1;
        out.push_back(line.substr(0, n));
        line.erase(0, n);
    }
    if (!line.empty()) out.push_back(std::move(line));
}

// The tags of metadata that has no place in a family history: left out
// and counted, not kept in comments.
bool metadata(std::string_view tag) {
    static const char* const TAGS[] = {"CHAN", "REFN", "RIN",  "_UID",    "RFN",   "AFN", "RESN",
                                       "SUBM", "ANCI", "DESI", "_FSFTID", "_PRIV", "LANG"};
    for (const char* t : TAGS)
        if (tag == t) return true;
    return false;
}

// A comment being put together: the owner's notes, then what has no field
// of its own.
struct CommentBuild {
    int line = 0;
    std::vector<std::string> lines;  // UTF-8
    BigVector<int> from;             // the GEDCOM line of each
    size_t extrasfrom = std::string::npos;
};

// What a family that is not a couple holds, for the comment and the
// addresses of its one partner.
struct Leftover {
    int family = 0;
    int partner = 0;
    CommentBuild cb;
    Span<AddressRecord> addrs;
};

// What the readers of one file share: the records by kind, and what the
// families give the persons. While the readers work side by side, each
// writes only the entries of its own records.
struct GedShared {
    GedShared(const GedFile& f, const GedReadOptions& o) : f(f), o(o) {}
    const GedFile& f;
    const GedReadOptions& o;
    bool longlayout = true;
    BigVector<int> indis, fams;  // record numbers
    // Per record: the person (0, 1, 2 ...) or family (-2, -3, -4 ...) it
    // is; -1 for any other record.
    BigVector<int> recordat;
    int personof(int record) const {
        return record >= 0 && recordat[static_cast<size_t>(record)] >= 0 ? recordat[static_cast<size_t>(record)] : -1;
    }
    int familyof(int record) const {
        return record >= 0 && recordat[static_cast<size_t>(record)] <= -2 ? -2 - recordat[static_cast<size_t>(record)]
                                                                          : -1;
    }
    Kinship kin;
    Records<FamilyRecord> families;  // one for each FAM; only couples are kept
    BigVector<char> famcqual[2];     // per person: the father's and the mother's qualifier
    // What families that are not couples hold, in the order of the
    // families, and each person's of them.
    std::vector<Leftover> leftovers;
    Lists leftoverof;
};

// What a run of families or persons gives besides its records: its lists
// of the kinship and its leftovers, put together in the runs' order.
struct RunLists {
    Lists first, second;  // families: children; persons: families as a partner, listed children
    std::vector<Leftover> leftovers;
};

class GedReader {
public:
    GedReader(GedShared& sh, Arena& arena, Losses& losses)
        : sh_(sh), f_(sh.f), o_(sh.o), arena_(arena), losses_(losses) {}

    void header(HeaderRecord& h, Layout& layout, long& sentcount);
    void readfamily(size_t j, RunLists& out);
    // What a person's record gives the links of all: its families as a
    // partner, the children it lists, its birth family and its parents'
    // qualifiers. Every person's is read before any person is made, as
    // the links are worked out from all of them.
    void readkinship(size_t i, RunLists& out);
    // Person i, made in the reader's arena, its links not yet set; what of
    // its record cannot be kept is reported here.
    PersonRecord& readperson(size_t i);
    int notes = 0, addresses = 0;

private:
    GedShared& sh_;
    const GedFile& f_;
    const GedReadOptions& o_;
    Arena& arena_;
    Losses& losses_;
    GedTree t_{};                              // the record being read
    RecordLines own_, others_;                 // a person's lines: its own, another's it names
    BigVector<int> famcs_;                     // the FAMC lines of the person being read
    std::string scratch_;                      // a value put together from CONC and CONT lines
    std::vector<std::string_view> freelines_;  // the free-form lines of the address being read
    std::string partstore_[9];                 // its parts made of CONC lines
    // The lists of the record being read, kept as spans when it ends.
    std::vector<AddressRecord> addrs_;
    std::vector<DetailRecord> details_;
    std::vector<std::pair<size_t, AddressRecord>> detailaddrs_;  // by detail
    std::vector<Text> cmlines_;

    GedLineView node(int i) const { return t_.node(i); }
    // Whether s lies in the file's text, which lives as long as the model.
    bool intext(std::string_view s) const {
        return s.data() >= f_.text.data() && s.data() + s.size() <= f_.text.data() + f_.text.size();
    }
    // Record r as a tree, whose node 0 is its line; the tree serves until
    // the next record is looked up.
    const GedTree& otherrecord(int r) { return others_.of(f_, static_cast<size_t>(r)); }

    Text convert(std::string_view utf8, size_t width, LineOf line, const char* what);
    std::string notetext(int noteline);
    bool noteis(int noteline, std::string_view phrase);
    void addnote(CommentBuild& cb, int noteline);
    void addextra(CommentBuild& cb, int line, std::string_view kind, const std::string& text);
    void eventextras(CommentBuild& cb, int ev, std::string_view label);
    std::string eventline(int ev, std::string_view label);
    std::string sourceline(int cite);
    std::string personname(int indi);
    CommentBlock finish(CommentBuild& cb);
    void leftout(int line, std::string_view what, std::string detail = {}) {
        losses_.add(line, LossWay::LeftOut, what, std::move(detail));
    }
    void other(CommentBuild& cb, int c);

    void readname(int nameline, PersonRecord& p, CommentBuild& cb);
    void lifeevent(int ev, int person, DateLine& d, Text& time, Text& place, CommentBuild& cb);
    AddressRecord addressof(int resi);
    void period(int date, Text& db, Text& de, CommentBuild& cb);
    DateRead eventdate(int date, std::string_view label, bool qualified, Text& digits, CommentBuild& cb);
    void addressparts(int addr, AddressRecord& a);
    void placeaddress(const std::string& place, int line, AddressRecord& a, CommentBuild& cb);
    Text phoneof(std::string_view text, LineOf line, CommentBuild& cb);
    DetailRecord detailof(int ev, DetailKind kind);
    void endevent(int ev, FamilyRecord& f, CommentBuild& cb, bool& haveend);
    std::string sortname(int indi);
    bool repeatsnames(std::string_view description, int a, int b = -1);
    // The FAMC line of the birth family: the first marked as such, else
    // the first; -1 when none.
    int birthline(const BigVector<int>& famcs);
    // The person an ASSO line names as a child, listed in order; -1 when
    // it names none so.
    int childassociate(int asso);
};

Text GedReader::convert(std::string_view utf8, size_t width, LineOf line, const char* what) {
    utf8 = trimend(utf8);
    if (utf8.empty()) return {};
    // Printable ASCII that fits is the code page's text as it stands: the
    // view itself, nothing to convert or keep. (The file's text lives as
    // long as the model.)
    if (intext(utf8) && utf8.size() <= width && printable(utf8.data(), utf8.size())) return utf8;
    std::string cp;
    cp.reserve(utf8.size());
    if (utf8tocp437(utf8, cp)) losses_.add(line, LossWay::Changed, what, std::string(utf8));
    if (cp.size() > width) {
        losses_.add(line, LossWay::Cut, what, std::string(utf8));
        cp.resize(width);
    }
    while (!cp.empty() && cp.back() == ' ') cp.pop_back();
    return arena_.keep(cp);
}

std::string GedReader::notetext(int noteline) {
    int rec = pointed(f_, node(noteline).value());
    if (rec >= 0) return fulltext(otherrecord(rec), 0);
    if (ispointer(node(noteline).value())) return {};
    return fulltext(t_, noteline);
}

// A note that is one of this program's own phrases, compared without
// putting the note together.
bool GedReader::noteis(int noteline, std::string_view phrase) {
    int rec = pointed(f_, node(noteline).value());
    std::string scratch;
    if (rec >= 0) return textof(otherrecord(rec), 0, scratch) == phrase;
    return textof(t_, noteline, scratch) == phrase;
}

void GedReader::addnote(CommentBuild& cb, int noteline) {
    if (cb.line == 0) cb.line = node(noteline).line;
    std::string text = notetext(noteline);
    for (std::string_view l : splitlines(text)) {
        cb.lines.emplace_back(l);
        cb.from.push_back(node(noteline).line);
    }
}

void GedReader::addextra(CommentBuild& cb, int line, std::string_view kind, const std::string& text) {
    if (!o_.extras) {
        leftout(line, kind, text);
        return;
    }
    losses_.add(line, LossWay::Kept, kind, text);
    if (cb.line == 0) cb.line = line;
    if (cb.extrasfrom == std::string::npos) cb.extrasfrom = cb.lines.size();
    // Each ends as a sentence, so that the comment reads when its lines run
    // together.
    std::string s = text;
    if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?') s += '.';
    cb.lines.push_back(std::move(s));
    cb.from.push_back(line);
}

CommentBlock GedReader::finish(CommentBuild& cb) {
    CommentBlock c;
    if (cb.lines.empty()) return c;
    c.line = cb.line;
    std::vector<std::string> cut;
    for (size_t i = 0; i < cb.lines.size(); ++i) {
        std::string cp;
        const bool extra = i >= cb.extrasfrom;
        if (utf8tocp437(cb.lines[i], cp) && !extra) losses_.add(cb.from[i], LossWay::Changed, "comment", cb.lines[i]);
        cutcommentline(std::move(cp), i + 1 == cb.lines.size(), cut);
    }
    // A comment of nothing but empty lines is no comment.
    bool any = false;
    for (const std::string& l : cut) any = any || !l.empty();
    if (!any) return c;
    cmlines_.clear();
    for (const std::string& l : cut) cmlines_.push_back(arena_.keep(l));
    c.lines() = arena_.keep(cmlines_);
    ++notes;
    return c;
}

std::string GedReader::personname(int indi) {
    const GedTree& t = otherrecord(indi);
    int n = child(t, 0, "NAME");
    if (n < 0) return "?";
    std::string v = fulltext(t, n);
    v.erase(std::remove(v.begin(), v.end(), '/'), v.end());
    return oneline(v);
}

std::string GedReader::sourceline(int cite) {
    const GedLineView c = node(cite);
    std::string text;
    int rec = pointed(f_, c.value());
    if (rec >= 0) {
        const GedTree& t = otherrecord(rec);
        int titl = child(t, 0, "TITL");
        if (titl < 0) titl = child(t, 0, "ABBR");
        text = titl >= 0 ? fulltext(t, titl) : std::string(f_.records[static_cast<size_t>(rec)].xref());
    } else {
        text = fulltext(t_, cite);
    }
    int page = child(t_, cite, "PAGE");
    if (page >= 0) text += ", " + fulltext(t_, page);
    return "Source: " + oneline(text);
}

std::string GedReader::eventline(int ev, std::string_view label) {
    std::string s(label);
    std::string value = oneline(fulltext(t_, ev));
    if (!value.empty() && value != "Y") s += " " + value;
    int date = child(t_, ev, "DATE");
    if (date >= 0) s += " " + oneline(node(date).value());
    int plac = child(t_, ev, "PLAC");
    if (plac >= 0) s += ", " + oneline(fulltext(t_, plac));
    return s;
}

// An event or attribute without a field: its line, its notes and sources;
// what else hangs under it is counted as left out.
void GedReader::eventextras(CommentBuild& cb, int ev, std::string_view label) {
    const GedLineView e = node(ev);
    addextra(cb, e.line, e.tag(), eventline(ev, label));
    for (int c : children(t_, ev)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "DATE") || is(x.tag(), "PLAC") || is(x.tag(), "TYPE") || is(x.tag(), "CONC") ||
            is(x.tag(), "CONT"))
            continue;
        if (is(x.tag(), "NOTE"))
            addextra(cb, x.line, "note on an event", std::string(label) + " note: " + oneline(notetext(c)));
        else if (is(x.tag(), "SOUR"))
            addextra(cb, x.line, "source", std::string(label) + " " + sourceline(c));
        else
            leftout(x.line, "detail of an event", std::string(e.tag()) + " " + std::string(x.tag()));
    }
}

// A line of a person or family that has no field of its own.
void GedReader::other(CommentBuild& cb, int c) {
    const GedLineView x = node(c);
    if (metadata(x.tag())) {
        leftout(x.line, x.tag());
    } else if (is(x.tag(), "SOUR")) {
        addextra(cb, x.line, "source", sourceline(c));
    } else if (is(x.tag(), "OBJE")) {
        int rec = pointed(f_, x.value());
        const GedTree& t = rec >= 0 ? otherrecord(rec) : t_;
        int from = rec >= 0 ? 0 : c;
        int file = child(t, from, "FILE");
        int titl = child(t, from, "TITL");
        std::string what = titl >= 0 ? fulltext(t, titl) : file >= 0 ? fulltext(t, file) : std::string(x.value());
        addextra(cb, x.line, "media", "Media: " + oneline(what));
    } else {
        int type = child(t_, c, "TYPE");
        bool typed = (is(x.tag(), "EVEN") || is(x.tag(), "FACT")) && type >= 0;
        eventextras(cb, c, typed ? std::string_view(node(type).value()) : x.tag());
    }
}

// "Surname, Given" of a person's first name, the form in which programs
// (Gramps among them) make descriptions like "Birth of Smith, John".
std::string GedReader::sortname(int indi) {
    const GedTree& t = otherrecord(indi);
    int n = child(t, 0, "NAME");
    if (n < 0) return {};
    std::string v = fulltext(t, n);
    size_t a = v.find('/');
    if (a == std::string::npos) return std::string(trimends(v));
    size_t b = v.find('/', a + 1);
    std::string surname(
        trimends(std::string_view(v).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)));
    std::string given(trimends(std::string_view(v).substr(0, a)));
    return surname + ", " + given;
}

// A description that says nothing but what happened to whom ("Marriage of
// Smith, John and Jones, Mary"): the event and the names are carried already.
bool GedReader::repeatsnames(std::string_view d, int a, int b) {
    size_t of = d.find(" of ");
    if (of == std::string_view::npos) return false;
    std::string_view who = trimends(d.substr(of + 4));
    // The names are put together only for the persons whose events have
    // descriptions.
    auto name = [&](int p) { return p < 0 ? std::string() : sortname(sh_.indis[static_cast<size_t>(p)]); };
    const std::string na = name(a), nb = name(b);
    if (!na.empty() && who == na) return true;
    if (!nb.empty() && who == nb) return true;
    return !na.empty() && !nb.empty() && (who == na + " and " + nb || who == nb + " and " + na);
}

// ---- header ----

void GedReader::header(HeaderRecord& h, Layout& layout, long& sentcount) {
    h.present = true;
    t_ = keptlines(f_, 0);
    const int head = 0;
    int subm = -1;
    Layout marked = Layout::Unknown;
    for (int c : children(t_, head)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "SOUR")) {
            int data = child(t_, c, "DATA");
            if (data >= 0) h.v[5] = convert(node(data).value(), 3, node(data).line, "source code of the header");
        } else if (is(x.tag(), "DEST")) {
            h.v[6] = convert(x.value(), 3, x.line, "destination code of the header");
        } else if (is(x.tag(), "SUBM")) {
            subm = pointed(f_, x.value());
        } else if (is(x.tag(), "NOTE")) {
            // The comment's three lines, and this program's line for the
            // address layout.
            static const size_t WIDTHS[3] = {28, 35, 35};
            int next = 7;
            const std::string note = notetext(c);
            for (std::string_view l : splitlines(note)) {
                if (l == LONGLAYOUTLINE || l == SHORTLAYOUTLINE) {
                    marked = l == LONGLAYOUTLINE ? Layout::Long : Layout::Short;
                    continue;
                }
                if (countofline(l) >= 0) {
                    sentcount = countofline(l);
                    continue;
                }
                if (trimend(l).empty()) continue;
                if (next >= 10) {
                    losses_.add(x.line, LossWay::LeftOut, "header comment line", std::string(l));
                    continue;
                }
                h.v[next] = convert(l, WIDTHS[next - 7], x.line, "header comment");
                ++next;
            }
        }
    }
    if (subm < 0)
        for (size_t r = 0; r < f_.records.size(); ++r)
            if (is(f_.records[r].tag(), "SUBM")) {
                subm = static_cast<int>(r);
                break;
            }
    if (subm >= 0) {
        // The submitter as the record being read.
        t_ = keptlines(f_, static_cast<size_t>(subm));
        for (int c : children(t_, 0)) {
            const GedLineView x = node(c);
            if (is(x.tag(), "NAME")) {
                h.v[0] = convert(x.value(), 30, x.line, "submitter");
            } else if (is(x.tag(), "ADDR")) {
                // The free-form lines; without them, the structured parts.
                std::vector<std::string> lines;
                const std::string free = fulltext(t_, c);
                for (std::string_view l : splitlines(free))
                    if (!trimend(l).empty()) lines.emplace_back(l);
                if (lines.empty()) {
                    std::string place;
                    for (const char* tag : {"CITY", "STAE", "POST"}) {
                        int part = child(t_, c, tag);
                        if (part >= 0) place += (place.empty() ? "" : " ") + std::string(trimends(node(part).value()));
                    }
                    for (const char* tag : {"ADR1", "ADR2"}) {
                        int part = child(t_, c, tag);
                        if (part >= 0) lines.emplace_back(trimends(node(part).value()));
                    }
                    if (!place.empty()) lines.push_back(place);
                    int ctry = child(t_, c, "CTRY");
                    if (ctry >= 0) lines.emplace_back(trimends(node(ctry).value()));
                }
                for (size_t n = 0; n < lines.size(); ++n) {
                    if (n < 3)
                        h.v[1 + n] = convert(lines[n], 27, x.line, "submitter address");
                    else
                        losses_.add(x.line, LossWay::LeftOut, "submitter address line", lines[n]);
                }
            } else if (is(x.tag(), "PHON")) {
                h.v[4] = convert(x.value(), 14, x.line, "submitter phone");
            }
        }
    }
    layout = o_.layout != Layout::Unknown ? o_.layout : marked != Layout::Unknown ? marked : Layout::Long;
}

// ---- persons ----

void GedReader::readname(int nameline, PersonRecord& p, CommentBuild& cb) {
    // Views of the name where it stands, so that a plain name is not copied.
    std::string whole;
    const std::string_view v = textof(t_, nameline, whole);
    const size_t slashes = countbyte(v.data(), v.data() + v.size(), '/');
    // The GIVN and SURN lines count only where the name has not two slashes.
    const int givn = slashes == 2 ? -1 : child(t_, nameline, "GIVN");
    const int surn = slashes == 2 ? -1 : child(t_, nameline, "SURN");
    std::string_view given, surname, suffix;
    std::string givnstore, surnstore;
    if (slashes == 2 || ((slashes == 1 || slashes > 2) && givn < 0 && surn < 0)) {
        size_t a = v.find('/');
        size_t b = v.find('/', a + 1);
        given = v.substr(0, a);
        surname = v.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
        if (b != std::string_view::npos && slashes == 2) suffix = trimends(v.substr(b + 1));
    } else if (givn >= 0 || surn >= 0) {
        if (givn >= 0) given = textof(t_, givn, givnstore);
        if (surn >= 0) surname = textof(t_, surn, surnstore);
    } else {
        given = v;
    }
    given = trimend(given);
    std::string withsuffix;
    if (!suffix.empty()) {
        withsuffix = std::string(given) + (given.empty() ? "" : " ") + std::string(suffix);
        given = withsuffix;
    }
    // A surname of several words keeps one blank between them, as the
    // name text needs.
    std::string onesurname;
    surname = trimends(surname);
    if (surname.find("  ") != std::string_view::npos || surname.find('\t') != std::string_view::npos) {
        onesurname = oneline(surname);
        surname = onesurname;
    }
    const LineOf line = node(nameline).line;
    p.surname = convert(surname, 20, line, "surname");
    p.given = convert(given, 30, line, "given names");
    // The name text keeps what fits after the surname, its comma and a
    // blank in 40 characters.
    size_t room = 38 - p.surname.size();
    if (p.given.size() > room) {
        losses_.add(line, LossWay::Cut, "given names", std::string(given));
        std::string_view g = p.given.view().substr(0, room);
        while (!g.empty() && g.back() == ' ') g.remove_suffix(1);
        p.given = g;
    }
    for (int c : children(t_, nameline)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "GIVN") || is(x.tag(), "SURN") || is(x.tag(), "NSFX") || is(x.tag(), "SPFX") ||
            is(x.tag(), "TYPE") || is(x.tag(), "CONC") || is(x.tag(), "CONT"))
            continue;
        if (is(x.tag(), "NPFX"))
            addextra(cb, x.line, "name prefix", "Name prefix: " + oneline(x.value()));
        else if (is(x.tag(), "NICK"))
            addextra(cb, x.line, "nickname", "Nickname: " + oneline(x.value()));
        else if (is(x.tag(), "NOTE"))
            addextra(cb, x.line, "note on a name", "Name note: " + oneline(notetext(c)));
        else if (is(x.tag(), "SOUR"))
            addextra(cb, x.line, "source", "Name " + sourceline(c));
        else
            leftout(x.line, "detail of a name", std::string(x.tag()));
    }
}

void GedReader::lifeevent(int ev, int person, DateLine& d, Text& time, Text& place, CommentBuild& cb) {
    const GedLineView e = node(ev);
    bool uncertain = false, certain = false, dated = false;
    for (int c : children(t_, ev)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "DATE")) {
            DateRead how = eventdate(c, e.tag(), true, d.digits, cb);
            dated = how != DateRead::None;
            uncertain = uncertain || (dated && how != DateRead::Exact);
            int tm = child(t_, c, "TIME");
            if (tm >= 0) time = arena_.keep(timedigits(trimends(node(tm).value())));
        } else if (is(x.tag(), "TIME")) {
            time = arena_.keep(timedigits(trimends(x.value())));
            if (time.empty() && !trimends(x.value()).empty()) leftout(x.line, "time", std::string(x.value()));
        } else if (is(x.tag(), "PLAC")) {
            place = convert(textof(t_, c, scratch_), 22, x.line, "place");
        } else if (is(x.tag(), "NOTE") && (noteis(c, DATEUNCERTAIN) || noteis(c, DATECERTAIN))) {
            (noteis(c, DATECERTAIN) ? certain : uncertain) = true;
        } else if (is(x.tag(), "NOTE")) {
            addextra(cb, x.line, "note on an event", std::string(e.tag()) + " note: " + oneline(notetext(c)));
        } else if (is(x.tag(), "SOUR")) {
            addextra(cb, x.line, "source", std::string(e.tag()) + " " + sourceline(c));
        } else if (is(x.tag(), "TYPE") && repeatsnames(x.value(), person)) {
            leftout(x.line, "description that repeats the names", std::string(x.value()));
        } else if (is(x.tag(), "TYPE")) {
            addextra(cb, x.line, "description of an event", std::string(e.tag()) + " " + oneline(x.value()));
        } else if (is(x.tag(), "AGE") || is(x.tag(), "CAUS") || is(x.tag(), "AGNC")) {
            addextra(cb, x.line, "detail of an event",
                     std::string(e.tag()) + " " + std::string(x.tag()) + " " + oneline(x.value()));
        } else {
            leftout(x.line, "detail of an event", std::string(e.tag()) + " " + std::string(x.tag()));
        }
    }
    if (!dated && (uncertain || certain)) d.digits = "00000000";
    d.qual = uncertain && certain ? '@' : uncertain ? '?' : certain ? '!' : ' ';
}

// The phone of an address: the Long layout keeps its text; the Short one
// holds three numbers and takes a phone that has their digits.
Text GedReader::phoneof(std::string_view text, LineOf line, CommentBuild& cb) {
    std::string_view v = trimend(text);
    if (sh_.longlayout) return convert(v, 14, line, "phone");
    // The usual phone, "413-555-1000", as it stands.
    if (v.size() == 12 && v[3] == '-' && v[7] == '-' && alldigits(v.substr(0, 3)) && alldigits(v.substr(4, 3)) &&
        alldigits(v.substr(8)))
        return intext(v) ? Text(v) : Text(arena_.keep(v));
    std::string d;
    for (char c : v)
        if (c >= '0' && c <= '9') d += c;
    if (v.size() == 12 && v[3] == '-' && v[7] == '-' && d.size() == 10) return arena_.keep(v);
    if (d.size() == 10 || d.size() == 7) {
        if (d.size() == 7) d = "000" + d;
        std::string form = d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
        losses_.add(line, LossWay::Changed, "phone", std::string(v) + " as " + form);
        return arena_.keep(form);
    }
    if (!v.empty()) addextra(cb, line, "phone the Short layout cannot hold", "Phone: " + std::string(v));
    return {};
}

void GedReader::addressparts(int addr, AddressRecord& a) {
    const LineOf line = node(addr).line;
    // The parts as views, each with room of its own (the reader's, kept
    // for the next address) for a part made of CONC lines; the free-form
    // lines are compared with them without their blanks around.
    std::string_view adr[3];
    std::string_view parts[9];
    size_t nparts = 0;
    bool structured = false;  // parts besides the country
    for (int c : children(t_, addr)) {
        const GedLineView x = node(c);
        const std::string_view tag = x.tag();
        if (is(tag, "CONC") || is(tag, "CONT")) continue;
        Text* to = nullptr;
        size_t width = 0;
        const char* what = "";
        const bool adrline = is(tag, "ADR1") || is(tag, "ADR2") || is(tag, "ADR3");
        if (adrline) {
        } else if (is(tag, "CITY")) {
            to = &a.city, width = sh_.longlayout ? 20 : 15, what = "city";
        } else if (is(tag, "STAE")) {
            to = &a.state, width = sh_.longlayout ? 12 : 4, what = "state";
        } else if (is(tag, "POST")) {
            to = &a.zip, width = sh_.longlayout ? 12 : 5, what = "postal code";
        } else if (is(tag, "CTRY")) {
            to = &a.country, width = 16, what = "country";
        } else {
            leftout(x.line, "detail of an address", std::string(tag));
            continue;
        }
        if (nparts == 9) {
            leftout(x.line, "detail of an address", std::string(tag));
            continue;
        }
        const std::string_view v = textof(t_, c, partstore_[nparts]);
        parts[nparts++] = trimends(v);
        if (adrline) {
            adr[tag[3] - '1'] = v;
            structured = true;
        } else if (is(tag, "CTRY") && !sh_.longlayout) {
            leftout(x.line, "country (the Short layout has none)", std::string(x.value()));
        } else {
            structured = structured || !is(tag, "CTRY");
            *to = convert(v, width, x.line, what);
        }
    }
    // The free-form lines: nothing of their own when each is one of the
    // parts (as this program and Gramps write them); else, beside a
    // country alone, they are the address lines.
    std::string freestore;
    textlines(t_, addr, freelines_, freestore);
    std::string l1, l2;
    for (std::string_view raw : freelines_) {
        const std::string_view l = trimends(raw);
        if (l.empty()) continue;
        bool inparts = false;
        for (size_t k = 0; k < nparts && !inparts; ++k) inparts = parts[k] == l;
        if (inparts) continue;
        if (structured)
            leftout(line, "free-form address line beside its parts", std::string(l));
        else if (l1.empty())
            l1 = std::string(l);
        else
            l2 += (l2.empty() ? "" : ", ") + std::string(l);
    }
    if (structured) {
        a.line1 = convert(adr[0], 30, line, "address line");
        std::string second(adr[1]);
        if (!adr[2].empty()) second += (second.empty() ? "" : ", ") + std::string(adr[2]);
        a.line2 = adr[2].empty() ? convert(adr[1], 30, line, "address line")
                                 : convert(second, 30, line, "address line");
        return;
    }
    a.line1 = convert(l1, 30, line, "address line");
    a.line2 = convert(l2, 30, line, "address line");
}

// A residence given only as a place (as Gramps writes the addresses it has
// made places of): its parts, as many as fit, on the two address lines, and
// the whole place in the address's comment when they do not all fit.
void GedReader::placeaddress(const std::string& place, int line, AddressRecord& a, CommentBuild& cb) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= place.size()) {
        size_t comma = place.find(',', pos);
        std::string part(trimends(
            std::string_view(place).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    std::string lines[2];
    size_t used = 0;
    for (std::string& l : lines)
        while (used < parts.size() && (l.empty() ? parts[used].size() : l.size() + 2 + parts[used].size()) <= 30) {
            l += (l.empty() ? "" : ", ") + parts[used];
            ++used;
        }
    if (used < parts.size() || (lines[0].empty() && !place.empty())) {
        if (lines[0].empty()) lines[0] = place;
        addextra(cb, line, "address longer than its lines", "Address: " + place);
    }
    a.line1 = convert(lines[0], 30, line, "address line");
    a.line2 = convert(lines[1], 30, line, "address line");
}

// The date of an event: its digits, or, when it cannot be read, its text
// kept in the owner's comment; how it was read. A date carried nearly is
// reported; so is one about a date where no qualifier can say so.
DateRead GedReader::eventdate(int date, std::string_view label, bool qualified, Text& digits, CommentBuild& cb) {
    const GedLineView x = node(date);
    SingleDate r = readdatevalue(textof(t_, date, scratch_));
    if (r.how == DateRead::None) {
        addextra(cb, x.line, "date GEDCOM cannot state here", std::string(label) + " date " + oneline(x.value()));
        return r.how;
    }
    if (r.how == DateRead::Changed || (r.how == DateRead::About && !qualified))
        losses_.add(x.line, LossWay::Changed, "date",
                    std::string(x.value()) + (qualified ? " taken as uncertain" : " taken as the date"));
    digits = arena_.keep(r.digits);
    return r.how;
}

// The dates of a record that runs from one date to another: a period, or
// one date as its beginning; a date that cannot be read is kept in the
// record's comment.
void GedReader::period(int date, Text& db, Text& de, CommentBuild& cb) {
    const GedLineView x = node(date);
    PeriodDate p = readperiodvalue(textof(t_, date, scratch_));
    if (p.how == DateRead::None) {
        addextra(cb, x.line, "date GEDCOM cannot state here", "Dates " + oneline(x.value()));
        return;
    }
    if (p.how != DateRead::Exact) losses_.add(x.line, LossWay::Changed, "date", std::string(x.value()));
    db = arena_.keep(p.db);
    de = arena_.keep(p.de);
}

// An address from a RESI event (or an ADDR line of a person): its dates,
// the address, the phone, its notes.
AddressRecord GedReader::addressof(int resi) {
    AddressRecord a;
    const GedLineView r = node(resi);
    a.line = r.line;
    CommentBuild cb;
    if (is(r.tag(), "ADDR")) addressparts(resi, a);
    bool haveaddr = is(r.tag(), "ADDR");
    for (int c : children(t_, resi)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "DATE")) {
            period(c, a.db, a.de, cb);
        } else if (is(x.tag(), "ADDR") && !is(r.tag(), "ADDR")) {
            if (haveaddr) {
                addextra(cb, x.line, "second address of an event", "Address " + oneline(fulltext(t_, c)));
                continue;
            }
            addressparts(c, a);
            haveaddr = true;
        } else if (is(x.tag(), "PHON")) {
            if (a.hasphone) {
                addextra(cb, x.line, "second phone of an address", "Phone: " + oneline(x.value()));
                continue;
            }
            a.phone = phoneof(x.value(), x.line, cb);
            a.hasphone = !a.phone.empty() || trimend(x.value()).empty();
        } else if (is(x.tag(), "NOTE")) {
            addnote(cb, c);
        } else if (is(x.tag(), "PLAC") && !haveaddr && child(t_, resi, "ADDR") < 0) {
            placeaddress(oneline(fulltext(t_, c)), x.line, a, cb);
            haveaddr = true;
        } else if (is(x.tag(), "TYPE") || is(x.tag(), "CONC") || is(x.tag(), "CONT") || is(x.tag(), "ADR1") ||
                   is(x.tag(), "ADR2") || is(x.tag(), "ADR3") || is(x.tag(), "CITY") || is(x.tag(), "STAE") ||
                   is(x.tag(), "POST") || is(x.tag(), "CTRY")) {
            continue;
        } else {
            other(cb, c);
        }
    }
    a.cm = finish(cb);
    ++addresses;
    return a;
}

// A detail record; its addresses go to the addresses of the person's
// details, as those of the detail about to be added.
DetailRecord GedReader::detailof(int ev, DetailKind kind) {
    static const size_t WIDTHS[4][4] = {{8, 9, 9, 4}, {30, 0, 0, 0}, {22, 8, 0, 0}, {22, 8, 0, 0}};
    static const char* const WHAT[4][4] = {{"education level", "subject", "subject", "degree"},
                                           {"work title", "", "", ""},
                                           {"military record", "end status", "", ""},
                                           {"diagnosis", "end status", "", ""}};
    DetailRecord d;
    const GedLineView e = node(ev);
    d.line = e.line;
    d.kind = kind;
    const int k = static_cast<int>(kind);
    const size_t n = static_cast<size_t>(fieldcount(kind));
    std::string value = fulltext(t_, ev);
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::vector<std::string> slots = splitslots(value, n);
    for (size_t i = 0; i < n; ++i) d.f[i] = convert(slots[i], WIDTHS[k][i], e.line, WHAT[k][i]);
    CommentBuild cb;
    for (int c : children(t_, ev)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "DATE")) {
            period(c, d.db, d.de, cb);
        } else if (is(x.tag(), "NOTE")) {
            addnote(cb, c);
        } else if (is(x.tag(), "ADDR")) {
            // The place of the education or work, with the event's phone.
            AddressRecord a;
            a.line = x.line;
            addressparts(c, a);
            int phon = child(t_, ev, "PHON");
            if (phon >= 0) {
                a.phone = phoneof(node(phon).value(), node(phon).line, cb);
                a.hasphone = !a.phone.empty();
            }
            ++addresses;
            detailaddrs_.emplace_back(details_.size(), a);
        } else if (is(x.tag(), "PHON") || is(x.tag(), "CONC") || is(x.tag(), "CONT") ||
                   (is(x.tag(), "TYPE") && (kind == DetailKind::Military || kind == DetailKind::Medical))) {
            continue;
        } else if (is(x.tag(), "PLAC")) {
            addextra(cb, x.line, "place of a record", "Place: " + oneline(fulltext(t_, c)));
        } else {
            other(cb, c);
        }
    }
    d.cm = finish(cb);
    return d;
}

DetailKind eventkind(const GedTree& t, int ev, bool& isdetail) {
    const GedLineView e = t.node(ev);
    isdetail = true;
    if (is(e.tag(), "EDUC")) return DetailKind::Education;
    if (is(e.tag(), "OCCU")) return DetailKind::Work;
    if (is(e.tag(), "_MILT")) return DetailKind::Military;
    if (is(e.tag(), "_MDCL")) return DetailKind::Medical;
    if (is(e.tag(), "EVEN")) {
        int type = child(t, ev, "TYPE");
        std::string ty = type >= 0 ? upper(trimends(t.node(type).value())) : "";
        if (ty == upper(MILITARYTYPE) || ty == "MILITARY" || ty == "MILITARY SERVICE") return DetailKind::Military;
        if (ty == upper(MEDICALTYPE) || ty == "MEDICAL" || ty == "MEDICAL CONDITION") return DetailKind::Medical;
    }
    isdetail = false;
    return DetailKind::Education;
}

// The detail kind whose addresses a RESI of that type holds; false for
// any other RESI.
bool addressowner(const GedTree& t, int resi, DetailKind& kind) {
    int type = child(t, resi, "TYPE");
    if (type < 0) return false;
    std::string_view v = trimends(t.node(type).value());
    for (DetailKind k : {DetailKind::Education, DetailKind::Work, DetailKind::Military, DetailKind::Medical})
        if (v == addresstype(k)) {
            kind = k;
            return true;
        }
    return false;
}

int GedReader::birthline(const BigVector<int>& famcs) {
    for (int c : famcs) {
        int pedi = child(t_, c, "PEDI");
        if (pedi >= 0 && upper(trimends(node(pedi).value())) == "BIRTH") return c;
    }
    return famcs.empty() ? -1 : famcs[0];
}

int GedReader::childassociate(int asso) {
    const int rela = child(t_, asso, "RELA");
    const int who = sh_.personof(pointed(f_, node(asso).value()));
    return rela >= 0 && trimends(node(rela).value()) == CHILDRELATION ? who : -1;
}

void GedReader::readkinship(size_t i, RunLists& out) {
    t_ = keptlines(f_, static_cast<size_t>(sh_.indis[i]));
    Kinship& kin = sh_.kin;
    BigVector<int>& famcs = famcs_;
    famcs.clear();
    for (int c : children(t_, 0)) {
        const GedLineView x = node(c);
        const std::string_view tag = x.tag();
        if (is(tag, "FAMC")) {
            famcs.push_back(c);
        } else if (is(tag, "FAMS")) {
            const int f = sh_.familyof(pointed(f_, x.value()));
            if (f >= 0) out.first.add(f);
        } else if (is(tag, "ASSO")) {
            const int who = childassociate(c);
            if (who >= 0) {
                kin.ordered[i] = 1;
                out.second.add(who);
            }
        }
    }
    out.first.close();
    out.second.close();
    const int birth = birthline(famcs);
    const int f = birth >= 0 ? sh_.familyof(pointed(f_, node(birth).value())) : -1;
    if (f < 0) return;
    kin.famc[i] = f;
    const int pedi = child(t_, birth, "PEDI");
    const std::string_view pv = pedi >= 0 ? trimends(node(pedi).value()) : std::string_view{};
    auto qual = [&](int q) {
        const std::string_view v = q >= 0 ? trimends(node(q).value()) : pv;
        return v == "*" || v == "?" || v == "I" ? v[0] : ' ';
    };
    sh_.famcqual[0][i] = qual(child(t_, birth, "_FREL"));
    sh_.famcqual[1][i] = qual(child(t_, birth, "_MREL"));
}

PersonRecord& GedReader::readperson(size_t i) {
    const int indi = sh_.indis[i];
    t_ = own_.of(f_, static_cast<size_t>(indi));
    PersonRecord& p = *arena_.make<PersonRecord>();
    const Kinship& kin = sh_.kin;
    p.line = node(0).line;
    p.id = static_cast<int>(i) + 1;
    p.af = p.id;
    CommentBuild cb, extras;
    bool named = false, born = false, died = false;
    BigVector<int>& famcs = famcs_;
    famcs.clear();
    addrs_.clear();
    details_.clear();
    detailaddrs_.clear();
    for (int c : children(t_, 0)) {
        const GedLineView x = node(c);
        const std::string_view tag = x.tag();
        int type = is(tag, "FACT") ? child(t_, c, "TYPE") : -1;
        std::string_view tv = type >= 0 ? trimends(node(type).value()) : std::string_view{};
        if (is(tag, "NAME")) {
            if (named) {
                addextra(extras, x.line, "further name", "Also named " + oneline(fulltext(t_, c)));
                continue;
            }
            named = true;
            readname(c, p, extras);
        } else if (is(tag, "SEX")) {
            const std::string_view v = trimends(x.value());
            const char c = v.size() != 1 ? '\0' : v[0] >= 'a' && v[0] <= 'z' ? static_cast<char>(v[0] - 32) : v[0];
            if (c == 'M' || c == 'F' || c == 'U') {
                p.sex = c;
            } else {
                p.sex = 'U';
                losses_.add(x.line, LossWay::Changed, "sex", std::string(x.value()) + " as U");
            }
        } else if (is(tag, "FACT") && tv == SEXCODETYPE) {
            std::string cp;
            utf8tocp437(x.value().substr(0, 4), cp);
            if (!cp.empty()) p.sex = cp[0];
        } else if (is(tag, "FACT") && tv == USFLAGTYPE) {
            p.us = trimends(x.value()) == "Y";
        } else if (is(tag, "RIN") || (is(tag, "FACT") && tv == "RIN")) {
            std::string_view v = trimends(x.value());
            bool number = !v.empty() && v.size() <= 9 &&
                          std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            if (number)
                p.af = std::accumulate(v.begin(), v.end(), 0L, [](long n, char d) { return n * 10 + (d - '0'); });
            else
                leftout(x.line, "RIN", std::string(v));
        } else if ((is(tag, "BIRT") && !born) || (is(tag, "DEAT") && !died)) {
            (is(tag, "BIRT") ? born : died) = true;
            if (is(tag, "BIRT"))
                lifeevent(c, static_cast<int>(i), p.bd, p.tb, p.bp, extras);
            else
                lifeevent(c, static_cast<int>(i), p.dd, p.td, p.dp, extras);
        } else if (is(tag, "FAMC")) {
            famcs.push_back(c);
        } else if (is(tag, "FAMS")) {
            if (sh_.familyof(pointed(f_, x.value())) < 0)
                leftout(x.line, "link to a family not in the file", std::string(x.value()));
        } else if (is(tag, "ASSO")) {
            // A child listed in order is one of the links (readkinship).
            if (childassociate(c) < 0) {
                int rela = child(t_, c, "RELA");
                const int who = sh_.personof(pointed(f_, x.value()));
                std::string name = who >= 0 ? personname(sh_.indis[static_cast<size_t>(who)]) : "?";
                addextra(extras, x.line, "association",
                         "Associate " + name + (rela >= 0 ? " (" + oneline(node(rela).value()) + ")" : ""));
            }
        } else if (is(tag, "NOTE")) {
            addnote(cb, c);
        } else if (is(tag, "RESI") || is(tag, "ADDR")) {
            DetailKind k;
            if (is(tag, "RESI") && addressowner(t_, c, k)) {
                // The address of the record of that kind just before it.
                size_t owner = details_.size();
                while (owner > 0 && details_[owner - 1].kind != k) --owner;
                if (owner > 0) {
                    detailaddrs_.emplace_back(owner - 1, addressof(c));
                    continue;
                }
            }
            addrs_.push_back(addressof(c));
        } else {
            bool isdetail = false;
            DetailKind k = eventkind(t_, c, isdetail);
            if (isdetail)
                details_.push_back(detailof(c, k));
            else
                other(extras, c);
        }
    }
    // The birth family is one of the links (readkinship); the others are
    // kept in the comment.
    const int birth = birthline(famcs);
    for (int c : famcs) {
        const int f = sh_.familyof(pointed(f_, node(c).value()));
        if (f < 0) {
            leftout(node(c).line, "link to a family not in the file", std::string(node(c).value()));
            continue;
        }
        int pedi = child(t_, c, "PEDI");
        std::string pv = pedi >= 0 ? std::string(trimends(node(pedi).value())) : "";
        if (c == birth) {
            if (!pv.empty() && upper(pv) != "BIRTH" && sh_.famcqual[0][i] == ' ')
                addextra(extras, node(pedi).line, "kind of parents", "Parents: " + oneline(pv));
            continue;
        }
        std::string parents;
        for (int q : {kin.husb[static_cast<size_t>(f)], kin.wife[static_cast<size_t>(f)]})
            if (q >= 0) parents += (parents.empty() ? "" : " and ") + personname(sh_.indis[static_cast<size_t>(q)]);
        addextra(extras, node(c).line, "further parents",
                 "Also a child of " + (parents.empty() ? std::string("a family") : parents) +
                     (pv.empty() ? "" : " (" + oneline(pv) + ")"));
    }
    // Notes first, then what has no field, then what the person's families
    // that are not couples hold.
    auto append = [&](const CommentBuild& more) {
        for (size_t k = 0; k < more.lines.size(); ++k) {
            if (cb.line == 0) cb.line = more.line;
            if (cb.extrasfrom == std::string::npos) cb.extrasfrom = cb.lines.size();
            cb.lines.push_back(more.lines[k]);
            cb.from.push_back(more.from[k]);
        }
    };
    append(extras);
    const Lists& mine = sh_.leftoverof;
    for (const int* l = mine.begin(i); l != mine.end(i); ++l) append(sh_.leftovers[static_cast<size_t>(*l)].cb);
    for (const int* l = mine.begin(i); l != mine.end(i); ++l)
        for (const AddressRecord& a : sh_.leftovers[static_cast<size_t>(*l)].addrs) addrs_.push_back(a);
    p.cm = finish(cb);
    p.addrs = arena_.keep(addrs_);
    // Each detail's addresses, in the order they came.
    for (size_t d = 0; d < details_.size(); ++d) {
        addrs_.clear();
        for (const auto& da : detailaddrs_)
            if (da.first == d) addrs_.push_back(da.second);
        details_[d].addrs = arena_.keep(addrs_);
    }
    p.details = arena_.keep(details_);
    return p;
}

// ---- families ----

void GedReader::endevent(int ev, FamilyRecord& f, CommentBuild& cb, bool& haveend) {
    const GedLineView e = node(ev);
    int type = child(t_, ev, "TYPE");
    std::string_view tv = type >= 0 ? trimends(node(type).value()) : std::string_view{};
    if (haveend) {
        other(cb, ev);
        return;
    }
    haveend = true;
    if (is(e.tag(), "DIV"))
        f.es = tv.empty() ? Text("Divorced") : convert(tv, 12, e.line, "end status");
    else if (is(e.tag(), "ANUL"))
        f.es = "Annulled";
    else
        f.es = convert(textof(t_, ev, scratch_), 12, e.line, "end status");
    for (int c : children(t_, ev)) {
        const GedLineView x = node(c);
        if (is(x.tag(), "DATE")) {
            eventdate(c, e.tag(), false, f.de, cb);
        } else if (is(x.tag(), "PLAC")) {
            f.pd = convert(textof(t_, c, scratch_), 22, x.line, "place");
        } else if (is(x.tag(), "TYPE") || is(x.tag(), "CONC") || is(x.tag(), "CONT")) {
            continue;
        } else if (is(x.tag(), "NOTE")) {
            addextra(cb, x.line, "note on an event", std::string(e.tag()) + " note: " + oneline(notetext(c)));
        } else {
            leftout(x.line, "detail of an event", std::string(e.tag()) + " " + std::string(x.tag()));
        }
    }
}

void GedReader::readfamily(size_t j, RunLists& out) {
    const int fam = sh_.fams[j];
    t_ = keptlines(f_, static_cast<size_t>(fam));
    FamilyRecord& f = *arena_.make<FamilyRecord>();
    sh_.families.set(j, &f);
    int& husb = sh_.kin.husb[j];
    int& wife = sh_.kin.wife[j];
    f.line = node(0).line;
    CommentBuild cb, extras;
    bool made = false, married = false, haveend = false;
    addrs_.clear();
    for (int c : children(t_, 0)) {
        const GedLineView x = node(c);
        int type = is(x.tag(), "EVEN") ? child(t_, c, "TYPE") : -1;
        std::string_view tv = type >= 0 ? trimends(node(type).value()) : std::string_view{};
        if (is(x.tag(), "HUSB") || is(x.tag(), "WIFE") || is(x.tag(), "CHIL")) {
            const int who = sh_.personof(pointed(f_, x.value()));
            if (who < 0) {
                leftout(x.line, "link to a person not in the file", std::string(x.value()));
            } else if (is(x.tag(), "CHIL")) {
                out.first.add(who);
            } else {
                int& slot = is(x.tag(), "HUSB") ? husb : wife;
                if (slot >= 0) leftout(x.line, "second partner of a family", std::string(x.value()));
                if (slot < 0) slot = who;
            }
        } else if (is(x.tag(), "MARR")) {
            if (married) {
                other(extras, c);
                continue;
            }
            married = true;
            for (int m : children(t_, c)) {
                const GedLineView y = node(m);
                if (is(y.tag(), "TYPE") && repeatsnames(y.value(), husb, wife)) {
                    leftout(y.line, "description that repeats the names", std::string(y.value()));
                } else if (is(y.tag(), "TYPE") && trimends(y.value()).size() > 12) {
                    // A description, not a status: the import's Married stands.
                    addextra(extras, y.line, "description of an event", "MARR " + oneline(y.value()));
                } else if (is(y.tag(), "TYPE")) {
                    f.ms = convert(textof(t_, m, scratch_), 12, y.line, "marriage status");
                } else if (is(y.tag(), "DATE")) {
                    eventdate(m, "MARR", false, f.md, extras);
                } else if (is(y.tag(), "PLAC")) {
                    f.pm = convert(textof(t_, m, scratch_), 22, y.line, "place");
                } else if (is(y.tag(), "NOTE")) {
                    addextra(extras, y.line, "note on an event", "MARR note: " + oneline(notetext(m)));
                } else if (is(y.tag(), "SOUR")) {
                    addextra(extras, y.line, "source", "MARR " + sourceline(m));
                } else if (!is(y.tag(), "CONC") && !is(y.tag(), "CONT")) {
                    leftout(y.line, "detail of an event", "MARR " + std::string(y.tag()));
                }
            }
        } else if (is(x.tag(), "DIV") || is(x.tag(), "ANUL") || (is(x.tag(), "EVEN") && tv == MARRIAGEENDTYPE)) {
            endevent(c, f, extras, haveend);
        } else if (is(x.tag(), "NOTE") && noteis(c, MADEFAMILYNOTE)) {
            made = true;
        } else if (is(x.tag(), "NOTE")) {
            addnote(cb, c);
        } else if (is(x.tag(), "RESI") || (is(x.tag(), "EVEN") && tv == "Residence")) {
            addrs_.push_back(addressof(c));
        } else {
            other(extras, c);
        }
    }
    out.first.close();
    f.addrs = arena_.keep(addrs_);
    const bool couple = !made && ((husb >= 0 && wife >= 0) || ((husb >= 0 || wife >= 0) && married));
    sh_.kin.couple[j] = couple;
    for (size_t k = 0; k < extras.lines.size(); ++k) {
        if (cb.line == 0) cb.line = extras.line;
        if (cb.extrasfrom == std::string::npos) cb.extrasfrom = cb.lines.size();
        cb.lines.push_back(std::move(extras.lines[k]));
        cb.from.push_back(extras.from[k]);
    }
    if (!couple) {
        // Only couples become family records: what such a family holds
        // goes to its one partner, and without a partner it has no record
        // to go to.
        const int partner = husb >= 0 ? husb : wife;
        const bool holds = !cb.lines.empty() || !f.addrs.empty() || !f.es.empty();
        if (partner >= 0) {
            for (size_t k = 0; k < cb.lines.size(); ++k)
                if (k < cb.extrasfrom)
                    losses_.add(cb.from[k], LossWay::Kept, "note of a family that is not a couple", cb.lines[k]);
            if (!f.es.empty())
                addextra(cb, f.line, "end of a family that is not a couple", "Family ended: " + std::string(f.es));
            if (!cb.lines.empty() || !f.addrs.empty()) {
                Leftover l;
                l.family = static_cast<int>(j);
                l.partner = partner;
                l.cb = std::move(cb);
                l.addrs = f.addrs;
                out.leftovers.push_back(std::move(l));
            }
        } else if (holds) {
            leftout(f.line, "what a family without partners holds",
                    std::string(f_.records[static_cast<size_t>(fam)].xref()));
            addresses -= static_cast<int>(f.addrs.size());
        }
        return;
    }
    f.cm = finish(cb);
}

// ---- links and order ----

// The links worked out from the kinship of all the records, and each
// family's number (0 for one that is not written).
struct Links {
    DerivedLinks d;
    BigVector<int> number;
    static int person(int i) { return i >= 0 ? i + 1 : 0; }
    int family(int j) const { return j >= 0 ? number[static_cast<size_t>(j)] : 0; }
};

// The links of the families, in runs on the threads, and the order of the
// records: persons in their order, each followed by the families that
// became due, numbered as the export numbers them. Families that are not
// in the order are never written.
Links link(GedShared& sh, TransferModel& m, Workers& workers) {
    const Kinship& kin = sh.kin;
    Links l;
    l.d = derivelinks(kin, workers);
    BigVector<RecordPlace> order;
    orderrecords(kin, l.d, order, l.number);
    const DerivedLinks& d = l.d;
    inruns(workers, sh.families.size(), [&](size_t, size_t from, size_t to, int) {
        for (size_t j = from; j < to; ++j) {
            FamilyRecord& f = sh.families[j];
            f.id = l.number[j];
            f.hu = Links::person(kin.husb[j]);
            f.wf = Links::person(kin.wife[j]);
            f.ho = kin.husb[j] >= 0 ? l.family(d.ho[j]) : 0;
            f.wo = kin.wife[j] >= 0 ? l.family(d.wo[j]) : 0;
        }
    });
    m.families.reserve(sh.families.size());
    m.order.reserve(order.size());
    for (const RecordPlace& r : order) {
        if (!r.family) {
            m.order.push_back({false, r.index});
            continue;
        }
        m.order.push_back({true, static_cast<int>(m.families.size())});
        m.families.add(&sh.families[static_cast<size_t>(r.index)]);
    }
    return l;
}

// A person's links as the transfer file numbers them.
void setlinks(PersonRecord& p, size_t i, const Links& l, const GedShared& sh) {
    const DerivedLinks& d = l.d;
    p.fa = Links::person(d.fa[i]);
    p.mo = Links::person(d.mo[i]);
    p.faq = p.fa > 0 ? sh.famcqual[0][i] : ' ';
    p.moq = p.mo > 0 ? sh.famcqual[1][i] : ' ';
    p.fy = p.fa > 0 ? Links::person(d.fy[i]) : 0;
    p.my = p.mo > 0 ? Links::person(d.my[i]) : 0;
    p.oc = Links::person(d.oc[i]);
    p.of = l.family(d.of[i]);
}

// What the import will need of one record and what it holds, added to
// misc and addr.
struct Needs {
    long misc = 0, addr = 0;
    void comment(const CommentBlock& c) {
        size_t chars = 0;
        for (Text l : c.lines()) chars += l.size() + 1;
        misc += static_cast<long>((chars + 37) / 38);
    }
    void addresses(Span<AddressRecord> as) {
        addr += static_cast<long>(as.size());
        for (const AddressRecord& a : as) comment(a.cm);
    }
    void person(const PersonRecord& p) {
        if (!p.bp.empty() || !p.dp.empty()) ++misc;
        comment(p.cm);
        addresses(p.addrs);
        for (const DetailRecord& d : p.details) {
            ++misc;
            comment(d.cm);
            addresses(d.addrs);
        }
    }
    void family(const FamilyRecord& f) {
        if (!f.pm.empty() || !f.pd.empty()) ++misc;
        comment(f.cm);
        addresses(f.addrs);
    }
    void add(const Needs& n) {
        misc += n.misc;
        addr += n.addr;
    }
};

// One record for each family, each places record, each detail and each
// 38 characters of comment (the import joins the lines with a blank); the
// persons' needs counted as they were made.
void estimate(const TransferModel& m, const Needs& persons, GedReadSummary& s) {
    Needs n = persons;
    for (const FamilyRecord& f : m.families) n.family(f);
    s.miscrecords = static_cast<long>(m.families.size()) + n.misc;
    s.addrrecords = n.addr;
}

enum class RecordKind : char { Other, Person, Family };

// A record's kind; what has no place here is counted.
RecordKind kindof(const GedRecord& x, Losses& losses) {
    const std::string_view tag = x.tag();
    if (is(tag, "INDI")) return RecordKind::Person;
    if (is(tag, "FAM")) return RecordKind::Family;
    if (is(tag, "SOUR") || is(tag, "REPO") || is(tag, "OBJE") || is(tag, "SUBN")) {
        // What the persons and families cite of them is kept with the
        // citation; the record itself has no place here.
        losses.add(x.line(), LossWay::LeftOut, std::string(tag) + " record");
    } else if (!is(tag, "HEAD") && !is(tag, "TRLR") && !is(tag, "NOTE") && !is(tag, "SUBM")) {
        losses.add(x.line(), LossWay::LeftOut, "record of a kind this program does not know", std::string(tag));
    }
    return RecordKind::Other;
}

// The records by kind, in runs on the threads: each run's kinds counted,
// then the persons and families of each run numbered on from the runs
// before it.
void sortrecords(GedShared& sh, Losses& losses, Workers& workers) {
    const GedFile& f = sh.f;
    const size_t n = f.records.size();
    struct Run {
        Losses losses;
        size_t persons = 0, families = 0;
    };
    std::vector<Run> runs(runcount(workers, n));
    BigVector<RecordKind> kinds(n);
    inruns(workers, n, [&](size_t run, size_t from, size_t to, int) {
        Run& out = runs[run];
        for (size_t r = from; r < to; ++r) {
            kinds[r] = kindof(f.records[r], out.losses);
            out.persons += kinds[r] == RecordKind::Person;
            out.families += kinds[r] == RecordKind::Family;
        }
    });
    std::vector<size_t> firstperson(runs.size()), firstfamily(runs.size());
    size_t persons = 0, families = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        firstperson[k] = persons;
        firstfamily[k] = families;
        persons += runs[k].persons;
        families += runs[k].families;
        losses.append(runs[k].losses);
    }
    sh.recordat.assign(n, -1);
    sh.indis.assign(persons, 0);
    sh.fams.assign(families, 0);
    inruns(workers, n, [&](size_t run, size_t from, size_t to, int) {
        size_t i = firstperson[run], j = firstfamily[run];
        for (size_t r = from; r < to; ++r) {
            if (kinds[r] == RecordKind::Person) {
                sh.recordat[r] = static_cast<int>(i);
                sh.indis[i++] = static_cast<int>(r);
            } else if (kinds[r] == RecordKind::Family) {
                sh.recordat[r] = -2 - static_cast<int>(j);
                sh.fams[j++] = static_cast<int>(r);
            }
        }
    });
}

// What one run of records gives: its losses and counts, and its lists.
struct RunOut {
    Losses losses;
    int notes = 0, addresses = 0;
    RunLists lists;
};

// The families or the persons in runs on the workers' threads, then what
// the runs give put together in their order.
// Each thread keeps what it makes in an arena of its own.
template <class Read>
void readinruns(Workers& workers, size_t n, const std::vector<Arena*>& arenas, GedShared& sh, std::vector<RunOut>& runs,
                Read read) {
    const size_t RECORDS = std::max<size_t>(1, workers.piecerecords);
    runs.clear();
    runs.resize((n + RECORDS - 1) / RECORDS);
    workers.run(static_cast<int>(runs.size()), [&](int k, int thread) {
        RunOut& out = runs[static_cast<size_t>(k)];
        GedReader r(sh, *arenas[static_cast<size_t>(thread)], out.losses);
        const size_t from = static_cast<size_t>(k) * RECORDS, to = std::min(n, from + RECORDS);
        for (size_t i = from; i < to; ++i) read(r, i, out.lists);
        out.notes = r.notes;
        out.addresses = r.addresses;
    });
}

void takeruns(std::vector<RunOut>& runs, Losses& losses, GedReadSummary& s) {
    for (RunOut& r : runs) {
        losses.append(r.losses);
        s.notes += r.notes;
        s.addresses += r.addresses;
    }
}

// The persons made as the transfer file is written, each in the arena of
// the thread that writes its piece of the file, which the thread's next
// piece uses again: a large file's person records (11 MiB at the size
// limit) are never all held. Each piece's losses and counts are added to
// the whole in the pieces' order, so that they come as the persons do.
class PersonWriter : public PersonMaker {
public:
    PersonWriter(GedShared& sh, const Links& links, Losses& losses, int threads)
        : sh_(sh), links_(links), losses_(losses), arenas_(static_cast<size_t>(threads)) {}
    int notes = 0, addresses = 0;
    Needs needs;

    void pieces(int n) override { pieces_.resize(static_cast<size_t>(n)); }
    void begin(int piece, int thread) override {
        Arena& arena = arenas_[static_cast<size_t>(thread)];
        arena.rewind();
        Piece& p = pieces_[static_cast<size_t>(piece)];
        p.reader = std::make_unique<GedReader>(sh_, arena, p.losses);
    }
    const PersonRecord& person(size_t i, int piece, int) override {
        Piece& p = pieces_[static_cast<size_t>(piece)];
        PersonRecord& r = p.reader->readperson(i);
        setlinks(r, i, links_, sh_);
        p.needs.person(r);
        return r;
    }
    void taken(int piece) override {
        Piece& p = pieces_[static_cast<size_t>(piece)];
        losses_.append(p.losses);
        notes += p.reader->notes;
        addresses += p.reader->addresses;
        needs.add(p.needs);
        p = Piece{};
    }

private:
    struct Piece {
        std::unique_ptr<GedReader> reader;
        Losses losses;
        Needs needs;
    };
    GedShared& sh_;
    const Links& links_;
    Losses& losses_;
    std::vector<Arena> arenas_;  // per thread
    std::vector<Piece> pieces_;
};

}  // namespace

bool readgedcom(const GedFile& f, const GedReadOptions& o, OutputSink& out, Losses& losses, GedReadSummary& s,
                InputError& err, Workers& workers) {
    TransferModel m;  // the header, the families and the order; no persons
    GedShared sh(f, o);
    sortrecords(sh, losses, workers);
    const size_t np = sh.indis.size(), nf = sh.fams.size();
    if (np > MAXRECORDS) {
        err = {0, "holds " + std::to_string(np) + " persons; a transfer file numbers at most 32767"};
        return false;
    }
    std::vector<Arena*> arenas;
    for (int t = 0; t < workers.threads(); ++t) arenas.push_back(&m.newarena());
    long sentcount = -1;  // the sender's count of persons, when not theirs
    {
        GedReader r(sh, *arenas[0], losses);
        r.header(m.header, s.layout, sentcount);
        s.notes += r.notes;
        s.addresses += r.addresses;
    }
    m.layout = s.layout;
    sh.longlayout = s.layout == Layout::Long;
    sh.families.places(nf);
    Kinship& kin = sh.kin;
    kin.famc.assign(np, -1);
    kin.ordered.assign(np, 0);
    kin.husb.assign(nf, -1);
    kin.wife.assign(nf, -1);
    kin.couple.assign(nf, 0);
    sh.famcqual[0].assign(np, ' ');
    sh.famcqual[1].assign(np, ' ');

    // Partners and children first: the persons' links name them.
    std::vector<RunOut> runs;
    readinruns(workers, nf, arenas, sh, runs, [](GedReader& r, size_t j, RunLists& l) { r.readfamily(j, l); });
    takeruns(runs, losses, s);
    for (RunOut& r : runs) {
        kin.chil.append(r.lists.first);
        for (Leftover& l : r.lists.leftovers) sh.leftovers.push_back(std::move(l));
    }
    size_t couples = 0;
    for (char c : kin.couple) couples += c ? 1 : 0;
    if (couples > MAXRECORDS) {
        err = {0, "holds " + std::to_string(couples) + " couples; a transfer file numbers at most 32767"};
        return false;
    }
    BigVector<std::pair<int, int>> leftovers;
    for (size_t k = 0; k < sh.leftovers.size(); ++k)
        leftovers.emplace_back(sh.leftovers[k].partner, static_cast<int>(k));
    sh.leftoverof = makelists(np, leftovers, false);

    // Every person's links before any person is made.
    readinruns(workers, np, arenas, sh, runs, [](GedReader& r, size_t i, RunLists& l) { r.readkinship(i, l); });
    for (RunOut& r : runs) {
        kin.fams.append(r.lists.first);
        kin.children.append(r.lists.second);
    }
    const Links links = link(sh, m, workers);
    s.persons = static_cast<int>(np);
    s.families = static_cast<int>(m.families.size());
    m.header.hi = sentcount >= 0 ? sentcount : static_cast<long>(np);
    m.header.hashi = true;

    PersonWriter persons(sh, links, losses, workers.threads());
    writetransfer(m, s.layout, persons, out, workers);
    s.notes += persons.notes;
    s.addresses += persons.addresses;
    estimate(m, persons.needs, s);
    return true;
}

}  // namespace kx
