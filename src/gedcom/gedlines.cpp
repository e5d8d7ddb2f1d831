#include "gedcom/gedlines.h"

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Appends the value with each "@@" as one "@".
void appendundoubled(std::string_view v, std::string& s) {
    for (size_t at; (at = v.find("@@")) != std::string_view::npos; v.remove_prefix(at + 2)) s.append(v.data(), at + 1);
    s.append(v);
}

// A line shown in a message: its start, control bytes (of a file that is no
// text at all) as "?".
std::string quoted(std::string_view s) {
    std::string q(s.substr(0, 60));
    for (char& c : q)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "\"" + q + (s.size() > 60 ? "..." : "") + "\"";
}

// One line split into its parts.
struct GedLine {
    size_t start = 0;  // where the line starts in the text
    int number = 0;
    int level = 0;
    std::string_view xref;
    GedNode node;
};

// The lines of a stretch of the text one after another, blank ones
// skipped: CR LF is one line end, CR alone and LF alone are one each.
class LineScanner {
public:
    LineScanner(std::string_view text, size_t from, size_t to, int before)
        : base_(text.data()), pos_(from), end_(to), lineno_(before) {}

    // The next line that is not blank; false at the end of the stretch, or
    // with err when the line is not a GEDCOM line.
    bool next(GedLine& l, InputError& err);
    int lines() const { return lineno_; }

private:
    const char* base_;
    size_t pos_, end_;
    int lineno_;
};

bool LineScanner::next(GedLine& out, InputError& err) {
    while (pos_ < end_) {
        // The line ends at the next LF, or at a CR before it (CR LF, or a
        // CR alone).
        const char* start = base_ + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base_) : end_;
        const void* cr = std::memchr(start, '\r', end - pos_);
        if (cr) end = static_cast<size_t>(static_cast<const char*>(cr) - base_);
        const std::string_view line(start, end - pos_);
        ++lineno_;
        pos_ = end + 1;
        if (end < end_ && base_[end] == '\r' && pos_ < end_ && base_[pos_] == '\n') ++pos_;

        size_t i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) continue;
        out.start = static_cast<size_t>(start - base_);
        out.number = lineno_;
        out.xref = {};
        const size_t d = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == d || i - d > 2 || i == line.size() || !blank(line[i])) {
            err = {lineno_, "no level number at the start of the line: " + quoted(line.substr(d))};
            return false;
        }
        out.level = i - d == 1 ? line[d] - '0' : (line[d] - '0') * 10 + (line[d + 1] - '0');
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == '@') {
            const size_t close = line.find('@', i + 1);
            if (close == std::string_view::npos || close == i + 1) {
                err = {lineno_, "a cross-reference without its closing @: " + quoted(line)};
                return false;
            }
            out.xref = line.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < line.size() && blank(line[i])) ++i;
        }
        const size_t tagstart = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i == tagstart) {
            err = {lineno_, "no tag on the line: " + quoted(line)};
            return false;
        }
        if (i - tagstart > 255 || line.size() - i > (1u << 24)) {
            err = {lineno_, "a line too long for GEDCOM: " + quoted(line)};
            return false;
        }
        GedNode& n = out.node;
        n.at = line.data() + tagstart;
        // The value starts after the one delimiter that follows the tag.
        n.lengths = static_cast<uint32_t>(i - tagstart) |
                    (i < line.size() ? static_cast<uint32_t>(line.size() - i - 1) << 8 : 0u);
        n.line = lineno_;
        n.first = n.next = -1;
        return true;
    }
    return false;
}

// What one piece of the file gives: its level-0 lines, its line count
// (line numbers within the piece, counted on once the pieces before are
// known), where it stopped.
struct ScanPiece {
    size_t from = 0, to = 0;
    int lines = 0;
    std::vector<GedRecord> records;
    bool trailer = false;  // it holds the trailer, and its scan stopped there
    bool failed = false;
    InputError err;
    bool first = false;  // the file's first piece
};

// The levels of one piece's lines checked, its records listed.
void scanpiece(std::string_view text, ScanPiece& p) {
    LineScanner lines(text, p.from, p.to, 0);
    int prev = -1;  // the last line's level
    GedLine l;
    bool any = false;
    while (lines.next(l, p.err)) {
        const std::string_view tag = l.node.tag();
        if (p.first && !any && (l.level != 0 || tag != "HEAD")) {
            p.err = {l.number, "not a GEDCOM file: it does not start with the header line 0 HEAD"};
            p.failed = true;
            return;
        }
        any = true;
        if (l.level > prev + 1) {
            p.err = {l.number, "level " + std::to_string(l.level) + " follows level " + std::to_string(prev) +
                                   ": a level is missing"};
            p.failed = true;
            return;
        }
        prev = l.level;
        if (l.level == 0) {
            GedRecord r;
            r.offset = l.start;
            r.line = l.number;
            r.tag = tag;
            r.xref = l.xref;
            p.records.push_back(r);
            if (is(tag, "TRLR")) {
                p.trailer = true;
                break;
            }
        }
    }
    if (!p.err.message.empty()) p.failed = true;
    p.lines = lines.lines();
}

// The text cut into about n pieces, each but the first starting at a
// level-0 line ("0 " right after a line feed). The first holds the file's
// first line that is not blank, which must be the header's.
std::vector<ScanPiece> cutatlevel0(std::string_view text, int n) {
    std::vector<ScanPiece> pieces;
    size_t from = 0;
    const size_t firstline = text.find_first_not_of(" \t\r\n");
    for (int k = 1; k < n && firstline != std::string_view::npos; ++k) {
        size_t at = std::max({from, firstline, text.size() / static_cast<size_t>(n) * static_cast<size_t>(k)});
        size_t cut = std::string_view::npos;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            if (nl == std::string_view::npos || nl + 2 >= text.size()) break;
            if (text[nl + 1] == '0' && blank(text[nl + 2])) {
                cut = nl + 1;
                break;
            }
            at = nl + 1;
        }
        if (cut == std::string_view::npos) break;
        if (cut > from) {
            ScanPiece p;
            p.from = from;
            p.to = cut;
            pieces.push_back(p);
        }
        from = cut;
    }
    ScanPiece last;
    last.from = from;
    last.to = text.size();
    pieces.push_back(last);
    pieces[0].first = true;
    return pieces;
}

}  // namespace

bool scangedcom(std::string_view text, GedFile& f, InputError& err, Workers& workers) {
    f.text = text;
    f.records.clear();
    std::vector<ScanPiece> pieces = cutatlevel0(text, workers.piecesfor(text.size()));
    workers.run(static_cast<int>(pieces.size()), [&](int k, int) { scanpiece(text, pieces[static_cast<size_t>(k)]); });
    // The pieces in order, up to the first that failed or held the trailer.
    int before = 0;
    size_t records = 0;
    for (const ScanPiece& p : pieces) records += p.records.size();
    f.records.reserve(records);
    for (ScanPiece& p : pieces) {
        if (p.failed) {
            err = p.err;
            err.line += before;
            return false;
        }
        for (GedRecord& r : p.records) {
            r.line += before;
            f.records.push_back(r);
        }
        before += p.lines;
        if (p.trailer) break;
    }
    if (f.records.empty()) {
        err = {0, "is empty, not a GEDCOM file"};
        return false;
    }
    if (!is(f.records.back().tag, "TRLR")) {
        err = {before, "the trailer 0 TRLR is missing: the file is not complete"};
        return false;
    }
    f.byxref.reserve(f.records.size());
    for (size_t r = 0; r < f.records.size(); ++r)
        if (!f.records[r].xref.empty()) f.byxref.add(f.records[r].xref, static_cast<int>(r));
    return true;
}

void loadrecord(const GedFile& f, size_t r, GedTree& t) {
    t.nodes.clear();
    const GedRecord& rec = f.records[r];
    // A record runs to the next level-0 line; the trailer is its line alone.
    const bool trailer = r + 1 == f.records.size();
    const size_t to = trailer ? f.text.size() : f.records[r + 1].offset;
    LineScanner lines(f.text, rec.offset, to, rec.line - 1);
    // The last node of each level, so that the next line of one level more
    // hangs under it. Levels have two digits at most; only the entries up
    // to the current level count.
    constexpr size_t LEVELS = 100;
    int last[LEVELS];
    int lastchild[LEVELS + 1];
    GedLine l;
    InputError err;  // the scan found none
    while (lines.next(l, err)) {
        const int index = static_cast<int>(t.nodes.size());
        const size_t level = static_cast<size_t>(l.level);
        last[level] = index;
        lastchild[level + 1] = -1;
        if (level > 0) {
            int& prevsib = lastchild[level];
            if (prevsib >= 0)
                t.nodes[static_cast<size_t>(prevsib)].next = index;
            else
                t.nodes[static_cast<size_t>(last[level - 1])].first = index;
            prevsib = index;
        }
        t.nodes.push_back(l.node);
        if (trailer) break;
    }
}

void XrefIndex::reserve(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    if (size > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        used_ = 0;
        for (const Slot& s : old)
            if (s.record >= 0) add(s.key, s.record);
    }
}

uint64_t XrefIndex::hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

void XrefIndex::add(std::string_view xref, int record) {
    if (2 * (used_ + 1) > slots_.size()) reserve(slots_.size() + 1);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(xref) & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.record < 0) {
            s = {xref, record};
            ++used_;
            return;
        }
        if (s.key == xref) return;
    }
}

int XrefIndex::find(std::string_view xref) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(xref) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.record < 0) return -1;
        if (s.key == xref) return s.record;
    }
}

int child(const GedTree& t, int node, std::string_view tag) {
    for (int c : children(t, node))
        if (t.nodes[static_cast<size_t>(c)].tag() == tag) return c;
    return -1;
}

std::string fulltext(const GedTree& t, int node) {
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    std::string s;
    appendundoubled(n.value(), s);
    for (int c : children(t, node)) {
        const GedNode& x = t.nodes[static_cast<size_t>(c)];
        if (is(x.tag(), "CONC")) {
            appendundoubled(x.value(), s);
        } else if (is(x.tag(), "CONT")) {
            s += '\n';
            appendundoubled(x.value(), s);
        }
    }
    return s;
}

bool ispointer(std::string_view v) {
    return v.size() >= 3 && v.front() == '@' && v.back() == '@' && v.find('@', 1) == v.size() - 1;
}

int pointed(const GedFile& f, std::string_view value) {
    if (!ispointer(value)) return -1;
    return f.byxref.find(value.substr(1, value.size() - 2));
}

void textlines(const GedTree& t, int node, std::vector<std::string_view>& lines, std::string& scratch) {
    lines.clear();
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    bool plain = n.value().find("@@") == std::string_view::npos;
    lines.push_back(n.value());
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        const GedNode& x = t.nodes[static_cast<size_t>(c)];
        if (is(x.tag(), "CONC")) plain = false;
        if (is(x.tag(), "CONT")) {
            plain = x.value().find("@@") == std::string_view::npos;
            lines.push_back(x.value());
        }
    }
    if (plain) return;
    lines.clear();
    scratch = fulltext(t, node);
    const std::string_view s = scratch;
    for (size_t pos = 0;;) {
        const size_t nl = s.find('\n', pos);
        lines.push_back(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

std::string_view textof(const GedTree& t, int node, std::string& scratch) {
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    bool plain = n.value().find("@@") == std::string_view::npos;
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        std::string_view tag = t.nodes[static_cast<size_t>(c)].tag();
        plain = !is(tag, "CONC") && !is(tag, "CONT");
    }
    if (plain) return n.value();
    scratch = fulltext(t, node);
    return scratch;
}

}  // namespace kx
