// The export's record writers for the header, the persons and their
// families, and the line helpers that every writer of the transfer file
// shares.
//
// The writers raise IoError when the transfer file cannot be written; the
// export driver's error trap answers it.
#pragma once
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/state.h"
#include "transfer/counters.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

static_assert(std::tuple_size<decltype(RecordWriter::counts)>::value == NUMCOUNTERS, "a count for every counter");

// ---- writers ----
// The header record from the header form on the screen (the definition
// cursor free), through the main thread's writer; the ten values are
// stored into hdrvals.
void writeheader(State& st);
// Plans person p: numbers the family the person names and every family
// that becomes due after the person, and appends the person and those
// families to plan. Reads links only, on the thread that plans the walk.
void planperson(State& st, int p, std::vector<PlanItem>& plan);
// The text of the planned persons and families [from, to) through x.
// Leaves curlevel at 0. Reads the database and the sequence table only,
// so that runs of the plan can be written on several threads at once.
void writeplanned(const State& st, RecordWriter& x, const PlanItem* from, const PlanItem* to);
// The number of family record m, numbering it and queueing it for writing
// when it is met for the first time; 0 for a link outside the family table.
int familynumber(State& st, int m);

// ---- shared by the writers ----
// The person's number in the transfer file; 0 when the person is not
// exported or the id lies outside the sequence reference table.
// Inline, as the helpers below: each is asked for every record written.
inline int seqof(const State& st, int id) {
    if (id < 1 || static_cast<size_t>(id) >= st.seqtable.size()) return 0;
    const int v = st.seqtable[static_cast<size_t>(id)];
    return v > 0 ? v : 0;
}
// curlevel and leveltext together.
inline void setlevel(RecordWriter& x, int level) {
    x.curlevel = level;
    x.leveltext = levelchar(level);
}
// One more record of counter kind k.
inline void count(RecordWriter& x, int k) { ++x.counts[static_cast<size_t>(k)]; }
// A line and its CR LF.
void putline(RecordWriter& x, std::string_view line);
// The line forms are put straight into the output's buffer, and inline:
// the export writes hundreds of thousands of lines.
//
// The short line forms of transfer.h are written in place, at the end of
// the output's buffer, as putshort(x, personrefline(lineroom(x), ...)):
// lineroom gives SHORTLINE characters of room, fieldroom the same after
// the head of a field line at leveltext, and putshort ends the line where
// the form ended.
inline char* lineroom(RecordWriter& x) { return textlineroom(*x.out, SHORTLINE); }
// The head of a field line at leveltext, with room for a value of n
// characters after it.
inline char* fieldhead(RecordWriter& x, std::string_view tag, size_t n) {
    char* out = textlineroom(*x.out, 4 + n);
    out[0] = x.leveltext;
    out[1] = tag[0];
    out[2] = tag[1];
    out[3] = ' ';
    return out + 4;
}
inline char* fieldroom(RecordWriter& x, std::string_view tag) { return fieldhead(x, tag, SHORTLINE); }
inline void putshort(RecordWriter& x, char* end) { textendline(*x.out, end); }
// A field line at leveltext: the tag (two letters, or with its blank) and
// the value.
inline void putfield(RecordWriter& x, std::string_view tag, std::string_view value) {
    char* out = fieldhead(x, tag, value.size());
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    putshort(x, out + value.size());
}
// A record's field: its N characters copied at once, the line ending after
// its length.
template <size_t N>
void putfield(RecordWriter& x, std::string_view tag, const FixedText<N>& value) {
    char* out = fieldhead(x, tag, N);
    std::memcpy(out, value.padded(), N);
    putshort(x, out + value.size());
}
// The same, for a field that is not all blanks.
template <size_t N>
void putunblank(RecordWriter& x, std::string_view tag, const FixedText<N>& value) {
    if (!allblank(value)) putfield(x, tag, value);
}
// A date field at leveltext: the tag and the date text.
void putdate(RecordWriter& x, std::string_view tag, int year, int mmdd);
// Turns the text into title case, in place, when mixed case was asked for.
void titled(RecordWriter& x, std::string& text);
template <size_t N>
void titled(RecordWriter& x, FixedText<N>& text) {
    if (x.mixcase) text = titlecase(x.cases, text);
}
// A link that names a record of a file of count records (1 to count).
inline bool inrange(int id, int count) { return id >= 1 && id <= count; }

// Walks along a chain: startwalk before the first step, then metbefore for
// every record id, which is true when the walk has come back to it.
inline void startwalk(WalkMarks& w, int count) {
    const size_t n = static_cast<size_t>(count < 0 ? 0 : count) + 1;
    if (w.limit < n) w.limit = n;
    w.steps = 0;
}
// metbefore for a walk that has gone past its short list.
bool metbeforelong(WalkMarks& w, int id);
inline bool metbefore(WalkMarks& w, int id) {
    if (id < 0 || static_cast<size_t>(id) >= w.limit) return true;
    if (w.steps >= WalkMarks::SHORT) return metbeforelong(w, id);
    for (int i = 0; i < w.steps; ++i)
        if (w.recent[static_cast<size_t>(i)] == id) return true;
    w.recent[static_cast<size_t>(w.steps++)] = id;
    return false;
}

}  // namespace kx
