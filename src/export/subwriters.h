// The export's writers of the chains a person, a family and the chained
// records own: education, work, military and medical records, addresses
// and comments. Each chain becomes one block per record, its start line at
// the owner's field level and its fields one level deeper.
//
// A chain ends at 0, at a link outside its file's records, or where it
// comes back to a record it has already passed (a damaged database).
#pragma once
#include "core/state.h"
#include "db/records.h"

namespace kx {

// The chains starting at MISC id s.
void writeeducation(const State& st, RecordWriter& x, int s);
void writework(const State& st, RecordWriter& x, int s);
void writemilitary(const State& st, RecordWriter& x, int s);
void writemedical(const State& st, RecordWriter& x, int s);
// The address chain starting at ADDR id s.
void writeaddresses(const State& st, RecordWriter& x, int s);
// The comment chain starting at MISC id s, as comment lines at leveltext.
void writecomments(const State& st, RecordWriter& x, int s);
// The comments and then the addresses attached to a family, education,
// work, military or medical record, as its chained block names them.
void writeattachments(const State& st, RecordWriter& x, const Chain& c);

}  // namespace kx
