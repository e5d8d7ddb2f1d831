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
#include <vector>

#include "gedcom/model.h"

namespace kx {

struct KinFamily {
    int husb = -1, wife = -1;
    std::vector<int> chil;
    bool couple = false;  // a couple record, not a family made for children
};

struct KinPerson {
    int famc = -1;          // birth family
    std::vector<int> fams;  // families as a partner, in order
    bool ordered = false;   // the children are listed in order
    std::vector<int> children;
};

struct Kinship {
    std::vector<KinPerson> persons;
    std::vector<KinFamily> families;
};

struct DerivedLinks {
    // Per person.
    std::vector<int> fa, mo, fy, my, oc, of;
    // Per family.
    std::vector<int> ho, wo;
};

DerivedLinks derivelinks(const Kinship& k);

// The transfer file's numbering and order of the records: persons in
// their order, each followed by the families that became due, numbered in
// the order they were first named (as the export numbers them). number
// holds each family's number, 0 for families that are not couples.
void orderrecords(const Kinship& k, const DerivedLinks& d, std::vector<RecordPlace>& order, std::vector<int>& number);

}  // namespace kx
