// The import's top-level record builders: a person (II record) becomes a
// person record of the NAME file, a marriage (FI record) a family record of
// the MISC file; each may add a places record and hands the nested records
// among its sub-lines to the sub-record builders.
//
// Links to persons are resolved at once (transfer id n is person
// namebase + n); links to marriages are written as the provisional id
// miscbase + k and rewritten by the family pointer fix-up.
#pragma once
#include "core/state.h"

namespace kx {

// Entered with the II record line current (level 0, a transfer id); returns
// with the first line of level 0 after the record current. A transfer id
// below 1, or one whose person id would not fit 16 bits, is an unprocessed
// line and writes nothing.
void personbuilder(State& st);
// Entered with the FI record line current; returns with the next unused
// line current. A marriage that is not imported (spouse records off, a
// number outside 1 to marrlimit, no MISC id left) is an unprocessed line.
void familybuilder(State& st);
// The records from the current line on, each line to the builder of its
// record, up to the end: the line "0ND", the last line of the file (which
// is never taken), or, when stopat is given, the first line at the top
// level that begins at or after that position of the file.
void buildrecords(State& st, off_t stopat = -1);
// True for the line that ends the records.
bool atend(const TransferLine& l);

}  // namespace kx
