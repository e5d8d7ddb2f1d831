// GEDCOM text as lines: the file scanned once, in pieces side by side,
// its lines checked and kept as the trees of its records (the level-0
// lines), each line a node under the nearest line above it of one level
// less.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gedcom/arena.h"
#include "gedcom/readtransfer.h"  // InputError
#include "platform/workers.h"

namespace kx {

// A line of a record. Its level is in the tree's shape, and its value
// follows its tag on the line. A large file has hundreds of thousands of
// lines, of which those of the families and other records are held at
// once, and each of their bytes is fresh memory, which costs more than
// anything done with it: a node is 12 bytes, its tag an
// offset into the file's text, its first line below it, when it has one,
// the line after it, and its line number counted from its record's when
// asked for (by a loss, which few lines have).
struct GedNode {
    // The tag's length in the low 8 bits, then whether lines hang below
    // it, then the value's length.
    static constexpr uint32_t TAGBITS = 8, BELOW = uint32_t(1) << TAGBITS, VALUESHIFT = TAGBITS + 1;
    static constexpr size_t MAXVALUE = (size_t(1) << (32 - VALUESHIFT)) - 1;
    uint32_t at = 0;  // the tag, from the start of the text
    uint32_t lengths = 0;
    int next = -1;  // next line beside it
};
static_assert(sizeof(GedNode) == 12, "a node is kept small");

struct GedTree;

// A line's number in the file (from 1), counted from its record's line when
// asked for: the readers hand one to every value they convert, and few
// values give a loss to report.
class LineOf {
public:
    LineOf(const GedTree& t, int node) : t_(&t), n_(node) {}
    LineOf(int known) : t_(nullptr), n_(known) {}
    operator int() const;

private:
    const GedTree* t_;  // none when the number is known
    int n_;             // the line's node in the tree, else its number
};

// A node read where it stands: its texts as views.
struct GedLineView {
    const char* at;
    uint32_t lengths;
    LineOf line;
    int first;  // first line below it, -1 when none
    int next;
    // In capitals as GEDCOM writes tags.
    std::string_view tag() const { return {at, lengths & 0xFF}; }
    // After the one blank that follows the tag, as it stands.
    std::string_view value() const {
        const uint32_t n = lengths >> GedNode::VALUESHIFT;
        return n ? std::string_view(at + (lengths & 0xFF) + 1, n) : std::string_view{};
    }
};

// How many lines end from p up to end: CR LF is one line end, CR alone and
// LF alone are one each.
size_t lineends(const char* p, const char* end);

// One record's lines, where the scan keeps them; node 0 is its level-0
// line, and the links of the nodes count from it.
// Plain data, without initial values, as the records that hold one are
// made side by side (GedFile): GedTree{} is an empty tree.
struct GedTree {
    const char* text;  // what the nodes' offsets count from
    const GedNode* nodes;
    // Whether the nodes are lines that follow one another in the file, no
    // line left out or blank between them, so that a node's line number
    // is counted in nodes, not in line ends of the text (a bit of the
    // count: there is a tree for every record).
    uint32_t count : 31, dense : 1;
    int line;  // of node 0, in the file
    GedLineView node(int i) const {
        const GedNode& n = nodes[static_cast<size_t>(i)];
        return {text + n.at, n.lengths, {*this, i}, n.lengths & GedNode::BELOW ? i + 1 : -1, n.next};
    }
};

inline LineOf::operator int() const {
    if (!t_) return n_;
    if (t_->dense || n_ == 0) return t_->line + n_;
    const GedNode* nodes = t_->nodes;
    return t_->line + static_cast<int>(lineends(t_->text + nodes[0].at, t_->text + nodes[n_].at));
}

// A level-0 line of the file, and the lines of its record. There are tens
// of thousands, copied once: what the tree holds is not held again. A
// person's tree holds only its kinship lines (see keptlines); its other
// lines are put together again when it is read (RecordLines).
struct GedRecord {
    GedTree tree;
    uint32_t xrefat, xreflen;  // in the text
    uint32_t from, to;         // its lines in the text, up to the next record's
    // Of a person, how the scan split each line after its first, in four
    // bytes a line (see LineShape), ended by a 0: putting its nodes
    // together again from them costs a fraction of splitting its text a
    // second time. None when a line did not fit in four bytes.
    const uint32_t* shapes;
    int line() const { return tree.line; }
    std::string_view tag() const { return tree.node(0).tag(); }
    // Without its "@"s; empty when none.
    std::string_view xref() const { return {tree.text + xrefat, xreflen}; }
};

// The records by their cross-reference: a large file has tens of
// thousands of them and hundreds of thousands of pointers. Most files
// name their records with a capital and a number ("I12", "F3"): such a
// name is found in a table of its capital by its number, where a look-up
// touches one entry instead of a slot, a record and its name, which lie
// anywhere in memory. Any other name (and a number far beyond the count of
// records) is in open-addressed tables by its hash, spread over shards
// so that the shards are filled side by side; a slot holds a record and
// a part of its name's hash, and the name is compared in the record.
class XrefIndex {
public:
    // The first record of a name is the one found.
    void build(const FillVector<GedRecord>& records, Workers& workers);
    int find(std::string_view xref) const;  // -1 when none

private:
    struct Slot {
        uint32_t check = 0;  // checkof the name's hash
        int record = -1;
    };
    static constexpr int SHARDBITS = 4;
    std::vector<BigVector<Slot>> shards_;
    const GedRecord* records_ = nullptr;
    // By capital, the record of each number; -1 where none.
    std::vector<BigVector<int>> numbered_;
    uint32_t numberlimit_ = 0;  // names of larger numbers are hashed
    // A name that is a capital and a number below the limit, without
    // leading zeros: its capital (0 for A) and number; else -1.
    int numbered(std::string_view xref, uint32_t& number) const;
    static uint64_t hash(std::string_view s);
    static size_t shardof(uint64_t h) { return static_cast<size_t>(h >> (64 - SHARDBITS)); }
    // Bits of the hash that neither the shard nor the slot are picked by.
    static uint32_t checkof(uint64_t h) { return static_cast<uint32_t>(h >> 28); }
};

struct GedFile {
    std::string_view text;          // what the views point into
    FillVector<GedRecord> records;  // up to the trailer, which is the last
    XrefIndex byxref;
    std::vector<Arena> nodes;  // the kept lines, piece by piece
};

// Scans UTF-8 text (which the file's views then point into), in pieces on
// the workers' threads: CR, LF or CR LF ends, blanks and tabs before the
// level skipped, blank lines skipped; what follows the trailer is not part
// of the file. False with err when a line has no level or no tag, skips a
// level, when the file does not start with "0 HEAD" or does not end with
// "0 TRLR". Every line is checked, but of the persons' lines only their
// kinship lines are kept: a large file is mostly persons, and their lines,
// all held at once, took more memory than anything else of a conversion
// and the time of its fresh pages. Of each of their lines the scan keeps
// four bytes instead of a node's twelve, from which the nodes are put
// together again when the person is read, for a fraction of what
// splitting the text a second time costs.
bool scangedcom(std::string_view text, GedFile& f, InputError& err, Workers& workers);

// The lines of record r as the scan kept them: all of them, but of a
// person (INDI) its level-0 line and its FAMC, FAMS and ASSO lines with what
// hangs below them, which is all its kinship is read from.
inline const GedTree& keptlines(const GedFile& f, size_t r) { return f.records[r].tree; }

// A record's lines, all of them: the kept ones, else a person's put
// together again (from the scan's shapes, else from the text) into nodes
// of the holder's own, which serve one record at a time (the next one
// read through the holder takes them over).
// Each thread reads through holders of its own.
class RecordLines {
public:
    const GedTree& of(const GedFile& f, size_t r);

private:
    std::vector<GedNode> nodes_;
    GedTree tree_{};
    // Each true when the lines follow one another without a blank line.
    bool fromshapes(const GedRecord& rec);
    bool fromtext(const GedFile& f, const GedRecord& rec);
};

// The children of a node.
struct Children {
    const GedTree* t;
    int first;
    struct Iter {
        const GedTree* t;
        int i;
        int operator*() const { return i; }
        Iter& operator++() {
            i = t->nodes[static_cast<size_t>(i)].next;
            return *this;
        }
        bool operator!=(const Iter& o) const { return i != o.i; }
    };
    Iter begin() const { return {t, first}; }
    Iter end() const { return {t, -1}; }
};
inline Children children(const GedTree& t, int node) {
    return {&t, t.nodes[static_cast<size_t>(node)].lengths & GedNode::BELOW ? node + 1 : -1};
}

// A tag compared with a literal, the literal's length known when compiled:
// the reader compares hundreds of thousands of tags, a dozen for a line in
// its long chains of tags, where the compiler would rather call this than
// fold it into a compare of a few bytes.
template <size_t N>
[[gnu::always_inline]] inline bool is(std::string_view tag, const char (&literal)[N]) {
    return tag.size() == N - 1 && std::char_traits<char>::compare(tag.data(), literal, N - 1) == 0;
}

// The first child with the tag; -1 when none.
int child(const GedTree& t, int node, std::string_view tag);
// The same for a literal, compared as is() compares.
template <size_t N>
int child(const GedTree& t, int node, const char (&tag)[N]) {
    for (int c : children(t, node))
        if (is(t.node(c).tag(), tag)) return c;
    return -1;
}
// The text of a line with its CONC and CONT lines: CONC joins directly,
// CONT starts a new line ("\n"); "@@" is one "@".
std::string fulltext(const GedTree& t, int node);
// The same without a copy for a line that has neither (the usual case):
// the value itself, else the text put together in scratch.
std::string_view textof(const GedTree& t, int node, std::string& scratch);
// The lines of a text, without a copy when none needs putting together
// (no CONC line, no "@@", the usual case): the line's value and each CONT
// line's; else the lines of fulltext, kept in scratch.
void textlines(const GedTree& t, int node, std::vector<std::string_view>& lines, std::string& scratch);
// The record a pointer value ("@I12@") names; -1 when it names none.
int pointed(const GedFile& f, std::string_view value);
bool ispointer(std::string_view value);

}  // namespace kx
