// GEDCOM text as a tree of its lines: each line a node under the nearest
// line above it of one level less.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gedcom/readtransfer.h"  // InputError

namespace kx {

struct GedNode {
    int line = 0;  // in the file, from 1
    int level = 0;
    std::string_view xref;   // without its "@"s; empty when none
    std::string_view tag;    // in capitals as GEDCOM writes tags
    std::string_view value;  // after the one blank that follows the tag, as it stands
    int first = -1;          // first line below it
    int next = -1;           // next line beside it
};

struct GedTree {
    std::vector<GedNode> nodes;
    std::vector<int> records;  // the level-0 lines
    std::unordered_map<std::string_view, int> byxref;
};

// Splits UTF-8 text (which the tree's views then point into) into its
// lines: CR, LF or CR LF ends, blanks and tabs before the level skipped,
// blank lines skipped. False with err when a line has no level or no tag,
// skips a level, when the file does not start with "0 HEAD" or does not
// end with "0 TRLR".
bool parsegedcom(std::string_view text, GedTree& t, InputError& err);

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
inline Children children(const GedTree& t, int node) { return {&t, t.nodes[static_cast<size_t>(node)].first}; }

// The first child with the tag; -1 when none.
int child(const GedTree& t, int node, std::string_view tag);
// The text of a line with its CONC and CONT lines: CONC joins directly,
// CONT starts a new line ("\n"); "@@" is one "@".
std::string fulltext(const GedTree& t, int node);
// The record a pointer value ("@I12@") names; -1 when it names none.
int pointed(const GedTree& t, std::string_view value);
bool ispointer(std::string_view value);

}  // namespace kx
