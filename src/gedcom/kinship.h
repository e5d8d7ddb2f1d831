// The links between persons and families as GEDCOM gives them, and the
// links of the transfer file read from them.
//
// GEDCOM links a child to a family (FAMC) and the family to its partners
// (HUSB, WIFE) and children (CHIL); a person lists the families in which
// he or she is a partner (FAMS). The transfer file links a child to each
// parent (FA, MO), each parent to the eldest child (OC) and each child to
// the next younger sibling through the father (FY) and through the mother
// (MY), and each person to a first family (OF) and each family to the
// partners' next families (HO, WO). From GEDCOM:
//
//  - a child's parents are the partners of its birth family;
//  - a parent's children, eldest first, are the children of his or her
//    families in the order of FAMS, each family's in the order of CHIL,
//    unless the parent lists them in order (ASSO ... RELA Child lines);
//  - a person's families, first first, are the couples among FAMS.
//
// Persons and families are indices here; -1 is none.
#pragma once
#include <initializer_list>
#include <vector>

#include "gedcom/model.h"
#include "platform/workers.h"

namespace kx {

// Lists of indices, one for each of a run of owners, in two flat arrays:
// owner i's list is items[start[i]] to items[start[i + 1]]. A large file
// has one or two entries for most owners, and a vector of its own for each
// would cost more than the work on them.
struct Lists {
    BigVector<int> start{0}, items;
    size_t owners() const { return start.size() - 1; }
    const int* begin(size_t i) const { return items.data() + start[i]; }
    const int* end(size_t i) const { return items.data() + start[i + 1]; }
    size_t size(size_t i) const { return static_cast<size_t>(start[i + 1] - start[i]); }
    // Built owner by owner: the items of the next owner, then close().
    void add(int item) { items.push_back(item); }
    void close() { start.push_back(static_cast<int>(items.size())); }
    void clear() {
        start.assign(1, 0);
        items.clear();
    }
    // The lists of more owners after these.
    void append(const Lists& more);
};

// The lists of owners 0 ... owners - 1 from (owner, item) pairs in the
// order given; with once, an item already in its owner's list is not
// added again.
Lists makelists(size_t owners, const BigVector<std::pair<int, int>>& pairs, bool once);

// The lists of owners 0 ... owners - 1 of the items 0 ... n - 1 of the
// arrays ownerof, each item under each owner an array gives it (-1 for
// none; an owner given it twice lists it once), in the items' order. The
// same lists as makelists of the pairs, without the pairs.
Lists groupby(size_t owners, std::initializer_list<const BigVector<int>*> ownerof);

struct Kinship {
    // Per person.
    BigVector<int> famc;      // birth family
    BigVector<char> ordered;  // the children are listed in order
    Lists fams;               // families as a partner, in order
    Lists children;           // the children as listed, eldest first
    // Per family.
    BigVector<int> husb, wife;
    BigVector<char> couple;  // a couple record, not a family made for children
    Lists chil;
    size_t persons() const { return famc.size(); }
    size_t families() const { return husb.size(); }
};

struct DerivedLinks {
    // Per person.
    BigVector<int> fa, mo, fy, my, oc, of;
    // Per family.
    BigVector<int> ho, wo;
};

// The links for each person in runs on the workers' threads.
DerivedLinks derivelinks(const Kinship& k, Workers& workers);

// The links one person's children (eldest first) and families as a
// partner (first first) give: its OC and OF, the FY of each child it
// fathered and the MY of each it mothered (fa, mo: each child's parents),
// the HO or WO of each of its couples but the last. It sets only what the
// person owns, so that persons are linked side by side.
void linkperson(const Kinship& k, const BigVector<int>& fa, const BigVector<int>& mo, int p, const int* children,
                size_t nchildren, const int* fams, const int* famsend, DerivedLinks& d);

// The transfer file's numbering and order of the records: persons in
// their order, each followed by the families that became due, numbered in
// the order they were first named (as the export numbers them). number
// holds each family's number, 0 for families that are not couples.
void orderrecords(const Kinship& k, const DerivedLinks& d, BigVector<RecordPlace>& order, BigVector<int>& number);

}  // namespace kx
