#include "gedcom/gedlines.h"

#include <algorithm>

#include "gedcom/bytescan.h"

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
    int number = 0;
    int level = 0;
    size_t start = 0;  // in the text, blanks before the level included
    std::string_view xref, tag;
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
    // The same for the usual line, "1 TAG value", whose tag ends within
    // sixteen bytes: split with one look at those bytes, which most lines
    // of a file end in too. False, with nothing taken, for any other line.
    bool nextusual(GedLine& out);
    int lines() const { return lineno_; }
    size_t position() const { return pos_; }

private:
    // Any other line up to its tag, which starts at i: its level, its
    // cross-reference. False for a blank line, or with err.
    bool splitstart(std::string_view line, GedLine& out, size_t& i, InputError& err);
    const char* base_;
    size_t pos_, end_;
    int lineno_;
};

// The first CR or LF from p on, else end.
const char* lineend(const char* p, const char* end) { return findeither(p, end, '\n', '\r'); }

// The first blank or tab from p on, in a line that ends at end. A tag is
// short: sixteen bytes are looked at in one go even past the end of the
// line where the text goes on, and the result held to the line.
const char* blankat(const char* p, const char* end, const char* textend) {
    const char* limit = end - p < 16 && textend - p >= 16 ? p + 16 : end;
    const char* b = findeither(p, limit, ' ', '\t');
    return b < end ? b : end;
}

// The usual line, "1 TAG value": one digit, one blank, the tag; its tag
// starts at its third byte.
bool usualline(const char* p, size_t n) {
    return n >= 3 && p[0] >= '0' && p[0] <= '9' && p[1] == ' ' && !blank(p[2]) && p[2] != '@';
}

// The node of a line whose tag runs from tag to tagend, in a line that
// ends at stop: the value starts after the one delimiter that follows the
// tag.
GedNode nodeof(const char* base, const char* tag, const char* tagend, const char* stop) {
    GedNode n;
    n.at = static_cast<uint32_t>(tag - base);
    n.lengths = static_cast<uint32_t>(tagend - tag) |
                (tagend < stop ? static_cast<uint32_t>(stop - tagend - 1) << GedNode::VALUESHIFT : 0u);
    return n;
}

// A line of a person after its first, as the scan split it, in four bytes:
// its level; how far its tag starts past the end of the line before (the
// end of that line's value, then its line end, this line's level and
// blanks); its tag's length and its value's. Its node is put together from
// these and the line before. A line far from the one before (blank lines
// between), with a long tag or a value of more than 8191 bytes does not
// fit; nor does a level of 0, so that a shape of level 0 ends a record's
// shapes, and says whether its lines follow one another without a blank
// line between.
class LineShape {
public:
    static constexpr uint32_t LEVELBITS = 7, GAPBITS = 6, TAGBITS = 6, VALUEBITS = 13;
    // Where the line of node n ends, for the gap of the next.
    static uint32_t endof(const GedNode& n) { return n.at + (n.lengths & 0xFF) + (n.lengths >> GedNode::VALUESHIFT); }
    // The shape of node n at level, whose line before ends at before; false
    // when it does not fit. The scan asks for every line of every person,
    // so the fields are tested in one go.
    static bool make(int level, const GedNode& n, uint32_t before, uint32_t& shape) {
        const uint32_t lv = static_cast<uint32_t>(level), gap = n.at - before, tag = n.lengths & 0xFF,
                       value = n.lengths >> GedNode::VALUESHIFT;
        shape = lv | gap << LEVELBITS | tag << (LEVELBITS + GAPBITS) | value << (LEVELBITS + GAPBITS + TAGBITS);
        return lv != 0 && ((lv >> LEVELBITS) | (gap >> GAPBITS) | (tag >> TAGBITS) | (value >> VALUEBITS)) == 0;
    }
    static int level(uint32_t shape) { return static_cast<int>(shape & ((1u << LEVELBITS) - 1)); }
    static uint32_t end(bool dense) { return dense ? 0 : 1u << LEVELBITS; }
    static bool dense(uint32_t end) { return end == 0; }
    // The node of the line whose line before ends at before.
    static GedNode node(uint32_t shape, uint32_t before) {
        GedNode n;
        n.at = before + (shape >> LEVELBITS & ((1u << GAPBITS) - 1));
        n.lengths = (shape >> (LEVELBITS + GAPBITS) & ((1u << TAGBITS) - 1)) |
                    (shape >> (LEVELBITS + GAPBITS + TAGBITS)) << GedNode::VALUESHIFT;
        return n;
    }
};

bool LineScanner::nextusual(GedLine& out) {
#ifdef __SSE2__
    // Sixteen bytes after the level's; and none once the last line of the
    // stretch ended at its end without a line end.
    if (pos_ >= end_ || end_ - pos_ < 18) return false;
    const char* p = base_ + pos_;
    if (p[0] < '0' || p[0] > '9' || p[1] != ' ' || blank(p[2]) || p[2] == '@' || p[2] == '\n' || p[2] == '\r')
        return false;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    auto mask = [&](char a, char b) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)))));
    };
    const unsigned ends = mask('\n', '\r'), blanks = mask(' ', '\t');
    if ((ends | blanks) == 0) return false;
    const unsigned first = static_cast<unsigned>(__builtin_ctz(ends | blanks));
    const char* tagend = p + 2 + first;
    // A line end first ends the tag and the line; a blank first, the tag,
    // and the line ends at the first line end after it.
    const char* stop = ends & (1u << first) ? tagend
                       : ends != 0          ? p + 2 + __builtin_ctz(ends)
                                            : lineend(p + 18, base_ + end_);
    if (static_cast<size_t>(stop - tagend) > GedNode::MAXVALUE + 1) return false;
    const size_t end = static_cast<size_t>(stop - base_);
    out.number = ++lineno_;
    out.start = pos_;
    out.xref = {};
    out.level = p[0] - '0';
    out.node = nodeof(base_, p + 2, tagend, stop);
    out.tag = {p + 2, first};
    pos_ = end + 1;
    if (end < end_ && base_[end] == '\r' && pos_ < end_ && base_[pos_] == '\n') ++pos_;
    return true;
#else
    (void)out;
    return false;
#endif
}

bool LineScanner::next(GedLine& out, InputError& err) {
    while (pos_ < end_) {
        if (nextusual(out)) return true;
        // The line ends at the first CR or LF: CR LF is one line end.
        const char* start = base_ + pos_;
        const char* stop = lineend(start, base_ + end_);
        const size_t end = static_cast<size_t>(stop - base_);
        const std::string_view line(start, end - pos_);
        ++lineno_;
        pos_ = end + 1;
        if (end < end_ && base_[end] == '\r' && pos_ < end_ && base_[pos_] == '\n') ++pos_;

        out.number = lineno_;
        out.start = static_cast<size_t>(start - base_);
        out.xref = {};
        size_t i;
        if (usualline(line.data(), line.size())) {
            out.level = line[0] - '0';
            i = 2;
        } else if (!splitstart(line, out, i, err)) {
            if (!err.message.empty()) return false;
            continue;  // a blank line
        }
        const size_t tagstart = i;
        i = static_cast<size_t>(blankat(line.data() + i, line.data() + line.size(), base_ + end_) - line.data());
        if (i == tagstart) {
            err = {lineno_, "no tag on the line: " + quoted(line)};
            return false;
        }
        if (i - tagstart > 255 || line.size() - i > GedNode::MAXVALUE + 1) {
            err = {lineno_, "a line too long for GEDCOM: " + quoted(line)};
            return false;
        }
        out.node = nodeof(base_, line.data() + tagstart, line.data() + i, stop);
        out.tag = line.substr(tagstart, i - tagstart);
        return true;
    }
    return false;
}

bool LineScanner::splitstart(std::string_view line, GedLine& out, size_t& i, InputError& err) {
    i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return false;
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
    return true;
}

// The lines of one record put together as a tree, one after another as
// the scan checked them: node 0 is its level-0 line, and each line hangs
// under the last line before it of one level less.
class TreeBuilder {
public:
    explicit TreeBuilder(std::vector<GedNode>& nodes) : nodes_(nodes) {}
    void add(const GedLine& l) {
        const size_t level = static_cast<size_t>(l.level);
        const int index = static_cast<int>(nodes_.size());
        last_[level] = index;
        lastchild_[level + 1] = -1;
        if (level > 0) {
            int& prevsib = lastchild_[level];
            // A line's first line below it is the next line of the file.
            if (prevsib >= 0)
                nodes_[static_cast<size_t>(prevsib)].next = index;
            else
                nodes_[static_cast<size_t>(last_[level - 1])].lengths |= GedNode::BELOW;
            prevsib = index;
        }
        nodes_.push_back(l.node);
    }

private:
    // The last line of each level, and the last child of each; levels have
    // two digits at most, and only the entries up to the current level
    // count.
    static constexpr size_t LEVELS = 100;
    std::vector<GedNode>& nodes_;
    int last_[LEVELS];
    int lastchild_[LEVELS + 1];
};

// Whether the scan keeps only a record's kinship lines.
bool scannedagain(std::string_view tag) { return is(tag, "INDI"); }

bool kinshiptag(std::string_view tag) { return is(tag, "FAMC") || is(tag, "FAMS") || is(tag, "ASSO"); }

// A level-0 line as the scan of its piece finds it: its line counts
// within the piece until the pieces before are known.
struct PieceRecord {
    const GedNode* nodes = nullptr;
    uint32_t count = 0;
    int line = 0;
    uint32_t xrefat = 0, xreflen = 0;
    uint32_t from = 0, to = 0;
    const uint32_t* shapes = nullptr;
    bool dense = false;  // of the kept lines
};

// The shapes of a person's lines as the scan goes, each record's kept
// when it ends; a line that does not fit leaves the record without.
class ShapeBuilder {
public:
    ShapeBuilder() { shapes_.reserve(256); }
    void start(const GedNode& first) {
        shapes_.clear();
        fits_ = true;
        before_ = LineShape::endof(first);
    }
    // Kept even when it does not fit: the record's shapes are dropped at
    // its end, and one test a line is all the scan pays.
    void add(int level, const GedNode& n) {
        uint32_t shape;
        fits_ &= LineShape::make(level, n, before_, shape);
        shapes_.push_back(shape);
        before_ = LineShape::endof(n);
    }
    // The record's lines, its first included.
    int lines() const { return static_cast<int>(shapes_.size()) + 1; }
    const uint32_t* keep(Arena& arena, bool dense) {
        if (!fits_) return nullptr;
        shapes_.push_back(LineShape::end(dense));
        return arena.keep(shapes_).items;
    }

private:
    std::vector<uint32_t> shapes_;
    uint32_t before_ = 0;
    bool fits_ = false;
};

// What one piece of the file gives: its kept lines as nodes, its level-0
// lines, its line count, where it stopped.
struct ScanPiece {
    size_t from = 0, to = 0;
    int lines = 0;
    // The kept lines of each record side by side, in blocks that never
    // move: an array grown as the scan goes would leave the memory of each
    // size it had behind.
    Arena nodes;
    // A few thousand, in the pool's memory, which the cross-reference index
    // takes over once they are copied to the file's list: room for one
    // record in every 256 bytes of the piece (a person of a large file
    // takes about 300), the rest grown into where a piece has more.
    BigVector<PieceRecord> records;
    bool trailer = false;  // it holds the trailer, and its scan stopped there
    bool failed = false;
    InputError err;
    bool first = false;  // the file's first piece
};

// The lines of one piece checked, and kept as the trees of its records:
// each record is put together in nodes used again for the next, then
// copied to the piece's. Of a person, the lines of a level-1 line that is
// not a kinship line are left out of its tree: what is left is a tree
// too, as no level is skipped in it.
void scanpiece(std::string_view text, ScanPiece& p) {
    LineScanner lines(text, p.from, p.to, 0);
    std::vector<GedNode> rec;
    rec.reserve(1024);
    p.records.reserve((p.to - p.from) / 256 + 16);
    TreeBuilder tree(rec);
    ShapeBuilder shapes;
    int prev = -1;  // the last line's level
    bool person = false, leftout = false;
    int lastline = 0, keptline = 0;  // the numbers of the last line and the last kept one
    GedLine l;
    auto keep = [&](size_t to) {
        if (rec.empty()) return;
        PieceRecord& r = p.records.back();
        r.to = static_cast<uint32_t>(to);
        const Span<GedNode> kept = p.nodes.keep(rec);
        r.nodes = kept.items;
        r.count = kept.count;
        // Lines that follow one another are as many as their numbers span.
        r.dense = static_cast<int>(kept.count) == keptline - r.line + 1;
        if (person) r.shapes = shapes.keep(p.nodes, shapes.lines() == lastline - r.line + 1);
        rec.clear();
    };
    // The usual line split here, in line, without a call for each line.
    while (lines.nextusual(l) || lines.next(l, p.err)) {
        const std::string_view tag = l.tag;
        if (p.first && p.records.empty() && (l.level != 0 || tag != "HEAD")) {
            p.err = {l.number, "not a GEDCOM file: it does not start with the header line 0 HEAD"};
            p.failed = true;
            return;
        }
        if (l.level > prev + 1) {
            p.err = {l.number, "level " + std::to_string(l.level) + " follows level " + std::to_string(prev) +
                                   ": a level is missing"};
            p.failed = true;
            return;
        }
        prev = l.level;
        if (l.level == 0) {
            keep(l.start);
            PieceRecord r;
            r.line = l.number;
            r.xrefat = static_cast<uint32_t>(l.xref.data() - text.data());
            r.xreflen = static_cast<uint32_t>(l.xref.size());
            r.from = static_cast<uint32_t>(l.start);
            p.records.push_back(r);
            person = scannedagain(tag);
            leftout = false;
            if (person) shapes.start(l.node);
        } else {
            if (l.level == 1) leftout = person && !kinshiptag(tag);
            if (person) shapes.add(l.level, l.node);
        }
        lastline = l.number;
        if (!leftout) {
            tree.add(l);
            keptline = l.number;
        }
        if (l.level == 0 && is(tag, "TRLR")) {
            p.trailer = true;
            break;
        }
    }
    if (!p.err.message.empty()) {
        p.failed = true;
        return;
    }
    keep(p.trailer ? lines.position() : p.to);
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
            pieces.emplace_back();
            pieces.back().from = from;
            pieces.back().to = cut;
        }
        from = cut;
    }
    pieces.emplace_back();
    pieces.back().from = from;
    pieces.back().to = text.size();
    pieces[0].first = true;
    return pieces;
}

}  // namespace

bool scangedcom(std::string_view text, GedFile& f, InputError& err, Workers& workers) {
    f.text = text;
    f.records.clear();
    f.nodes.clear();
    if (text.size() > UINT32_MAX) {
        err = {0, "is larger than 4 GiB, more than this program reads"};
        return false;
    }
    std::vector<ScanPiece> pieces = cutatlevel0(text, workers.piecesfor(text.size()));
    workers.run(static_cast<int>(pieces.size()), [&](int k, int) { scanpiece(text, pieces[static_cast<size_t>(k)]); });
    // The pieces in order, up to the first that failed or held the trailer;
    // each one's lines numbered on from the lines before it, its records
    // put after the records before it, side by side.
    int before = 0;
    size_t records = 0, kept = 0;
    std::vector<int> linesbefore;
    std::vector<size_t> recordsbefore;
    for (const ScanPiece& p : pieces) {
        if (p.failed) {
            err = p.err;
            err.line += before;
            return false;
        }
        ++kept;
        linesbefore.push_back(before);
        recordsbefore.push_back(records);
        before += p.lines;
        records += p.records.size();
        if (p.trailer) break;
    }
    f.records.resize(records);
    workers.run(static_cast<int>(kept), [&](int k, int) {
        const ScanPiece& p = pieces[static_cast<size_t>(k)];
        GedRecord* to = f.records.data() + recordsbefore[static_cast<size_t>(k)];
        for (const PieceRecord& pr : p.records) {
            GedRecord& rec = *to++;
            rec.tree = {text.data(), pr.nodes, pr.count, pr.dense, pr.line + linesbefore[static_cast<size_t>(k)]};
            rec.xrefat = pr.xrefat;
            rec.xreflen = pr.xreflen;
            rec.from = pr.from;
            rec.to = pr.to;
            rec.shapes = pr.shapes;
        }
    });
    // The nodes stay where the records' trees point; the pieces' own lists
    // go back to the pool for the index to take.
    for (size_t k = 0; k < kept; ++k) f.nodes.push_back(std::move(pieces[k].nodes));
    pieces.clear();
    if (f.records.empty()) {
        err = {0, "is empty, not a GEDCOM file"};
        return false;
    }
    if (!is(f.records.back().tag(), "TRLR")) {
        err = {before, "the trailer 0 TRLR is missing: the file is not complete"};
        return false;
    }
    f.byxref.build(f.records, workers);
    return true;
}

const GedTree& RecordLines::of(const GedFile& f, size_t r) {
    const GedRecord& rec = f.records[r];
    if (!scannedagain(rec.tag())) return rec.tree;
    nodes_.clear();
    const bool dense = rec.shapes ? fromshapes(rec) : fromtext(f, rec);
    if (nodes_.empty()) return rec.tree;
    tree_ = {f.text.data(), nodes_.data(), static_cast<uint32_t>(nodes_.size()), dense, rec.tree.line};
    return tree_;
}

bool RecordLines::fromshapes(const GedRecord& rec) {
    TreeBuilder tree(nodes_);
    GedLine l;
    l.level = 0;
    l.node = rec.tree.nodes[0];
    l.node.lengths &= ~GedNode::BELOW;  // set again as its lines below come
    l.node.next = -1;
    tree.add(l);
    uint32_t before = LineShape::endof(l.node);
    const uint32_t* s = rec.shapes;
    for (; LineShape::level(*s) != 0; ++s) {
        l.level = LineShape::level(*s);
        l.node = LineShape::node(*s, before);
        before = LineShape::endof(l.node);
        tree.add(l);
    }
    return LineShape::dense(*s);
}

bool RecordLines::fromtext(const GedFile& f, const GedRecord& rec) {
    // The scan checked these lines: they split and nest as they did then,
    // so that the usual line, "1 TAG value", is split here without the
    // checks and the count of lines, and only any other goes through the
    // scanner (the record's first line, a blank one, one with blanks
    // before its level or a level of two digits).
    TreeBuilder tree(nodes_);
    const char* base = f.text.data();
    const char* end = base + rec.to;
    GedLine l;
    InputError err;
    int prev = -1;
    bool dense = true;
    for (const char* p = base + rec.from; p < end;) {
        const char* stop = lineend(p, end);
        if (usualline(p, static_cast<size_t>(stop - p)) && !nodes_.empty()) {
            l.level = p[0] - '0';
            l.node = nodeof(base, p + 2, blankat(p + 2, stop, end), stop);
        } else {
            LineScanner one(f.text, static_cast<size_t>(p - base), static_cast<size_t>(stop - base), 0);
            if (!one.next(l, err)) l.level = -1;  // a blank line
        }
        if (l.level >= 0) {
            if (l.level > prev + 1 || (l.level > 0) == nodes_.empty()) break;
            tree.add(l);
            prev = l.level;
        } else {
            dense = false;
        }
        p = stop + 1;
        if (stop < end && *stop == '\r' && p < end && *p == '\n') ++p;
    }
    return dense;
}

uint64_t XrefIndex::hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The top bits pick the shard: mixed down from the whole.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

int XrefIndex::numbered(std::string_view xref, uint32_t& number) const {
    if (xref.size() < 2 || xref.size() > 10 || xref[0] < 'A' || xref[0] > 'Z' || xref[1] < '1' || xref[1] > '9')
        return -1;
    uint64_t n = 0;
    for (size_t i = 1; i < xref.size(); ++i) {
        if (xref[i] < '0' || xref[i] > '9') return -1;
        n = n * 10 + static_cast<uint64_t>(xref[i] - '0');
    }
    if (n >= numberlimit_) return -1;
    number = static_cast<uint32_t>(n);
    return xref[0] - 'A';
}

void XrefIndex::build(const FillVector<GedRecord>& records, Workers& workers) {
    records_ = records.data();
    const size_t n = records.size();
    // Numbers up to a few times the count of records: what a program that
    // numbers its records gives, and a table of no more than that size.
    numberlimit_ = static_cast<uint32_t>(std::min<size_t>(4 * n + 1024, UINT32_MAX));
    // Per record its hash, or its capital and number.
    BigVector<uint64_t> keys(n);
    BigVector<char> bynumber(n);
    inruns(workers, n, [&](size_t, size_t from, size_t to, int) {
        for (size_t r = from; r < to; ++r) {
            uint32_t number = 0;
            const int capital = numbered(records[r].xref(), number);
            bynumber[r] = capital >= 0;
            keys[r] = capital >= 0              ? uint64_t(capital) << 32 | number
                      : records[r].xreflen == 0 ? 0
                                                : hash(records[r].xref());
        }
    });
    const auto isnumbered = [&](size_t r) { return bynumber[r] != 0; };
    const auto capitalof = [&](size_t r) { return static_cast<size_t>(keys[r] >> 32); };
    const auto numberof = [&](size_t r) { return static_cast<size_t>(keys[r] & 0xFFFFFFFF); };
    numbered_.assign(26, {});
    std::vector<size_t> sizes(26, 0);
    for (size_t r = 0; r < n; ++r)
        if (isnumbered(r)) sizes[capitalof(r)] = std::max(sizes[capitalof(r)], numberof(r) + 1);
    for (size_t c = 0; c < 26; ++c) numbered_[c].assign(sizes[c], -1);
    // The other names in the records' order.
    BigVector<int> hashed;
    for (size_t r = 0; r < n; ++r) {
        if (!isnumbered(r)) {
            if (records[r].xreflen != 0) hashed.push_back(static_cast<int>(r));
            continue;
        }
        int& slot = numbered_[capitalof(r)][numberof(r)];
        if (slot < 0) slot = static_cast<int>(r);
    }
    shards_.assign(size_t(1) << SHARDBITS, {});
    // Each shard takes its names in the records' order, so the first of a
    // name is kept whatever the threads do.
    workers.run(static_cast<int>(shards_.size()), [&](int k, int) {
        const size_t shard = static_cast<size_t>(k);
        size_t count = 0;
        for (int r : hashed) count += shardof(keys[static_cast<size_t>(r)]) == shard;
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        BigVector<Slot>& slots = shards_[shard];
        slots.assign(size, Slot{});
        const size_t mask = size - 1;
        for (int r : hashed) {
            const uint64_t key = keys[static_cast<size_t>(r)];
            if (shardof(key) != shard) continue;
            const uint32_t check = checkof(key);
            for (size_t i = key & mask;; i = (i + 1) & mask) {
                Slot& s = slots[i];
                if (s.record < 0) {
                    s = {check, r};
                    break;
                }
                if (s.check == check && records_[s.record].xref() == records_[r].xref()) break;
            }
        }
    });
}

int XrefIndex::find(std::string_view xref) const {
    if (shards_.empty()) return -1;
    uint32_t number = 0;
    const int capital = numbered(xref, number);
    if (capital >= 0) {
        const BigVector<int>& table = numbered_[static_cast<size_t>(capital)];
        return number < table.size() ? table[number] : -1;
    }
    const uint64_t h = hash(xref);
    const BigVector<Slot>& slots = shards_[shardof(h)];
    const uint32_t check = checkof(h);
    const size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.record < 0) return -1;
        if (s.check == check && records_[s.record].xref() == xref) return s.record;
    }
}

size_t lineends(const char* p, const char* end) { return countlineends(p, end); }

int child(const GedTree& t, int node, std::string_view tag) {
    for (int c : children(t, node))
        if (t.node(c).tag() == tag) return c;
    return -1;
}

std::string fulltext(const GedTree& t, int node) {
    const GedLineView n = t.node(node);
    std::string s;
    appendundoubled(n.value(), s);
    for (int c : children(t, node)) {
        const GedLineView x = t.node(c);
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
    if (v.size() < 3 || v.front() != '@' || v.back() != '@') return false;
    // A name of a few letters: looked through here, not by a call.
    for (size_t i = 1; i + 1 < v.size(); ++i)
        if (v[i] == '@') return false;
    return true;
}

int pointed(const GedFile& f, std::string_view value) {
    if (!ispointer(value)) return -1;
    return f.byxref.find(value.substr(1, value.size() - 2));
}

void textlines(const GedTree& t, int node, std::vector<std::string_view>& lines, std::string& scratch) {
    lines.clear();
    const GedLineView n = t.node(node);
    bool plain = n.value().find("@@") == std::string_view::npos;
    lines.push_back(n.value());
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        const GedLineView x = t.node(c);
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
    const GedLineView n = t.node(node);
    bool plain = n.value().find("@@") == std::string_view::npos;
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        std::string_view tag = t.node(c).tag();
        plain = !is(tag, "CONC") && !is(tag, "CONT");
    }
    if (plain) return n.value();
    scratch = fulltext(t, node);
    return scratch;
}

}  // namespace kx
