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

#include "core/state.h"
#include "transfer/counters.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

// ---- writers ----
// The header record from the header form on the screen (the definition
// cursor free); the ten values are stored into hdrvals.
void writeheader(State& st);
// Person p, whose record is in st.exp.person, then every family that has
// become due. Leaves curlevel at 0.
void writeperson(State& st, int p);
// The number of family record m, numbering it and queueing it for writing
// when it is met for the first time; 0 for a link outside the family table.
int familynumber(State& st, int m);
// Writes the waiting families in the order they were numbered, numbering
// the further families their husbands' and wives' links reach.
void writedue(State& st);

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
inline void setlevel(State& st, int level) {
    st.exp.curlevel = level;
    st.exp.leveltext = levelchar(level);
}
// A line and its CR LF.
void putline(State& st, std::string_view line);
// The line forms are put straight into the transfer file's buffer, and
// inline: the export writes hundreds of thousands of lines.
//
// The short line forms of transfer.h are written in place, at the end of
// the transfer file's buffer, as putshort(st, personrefline(lineroom(st),
// ...)): lineroom gives SHORTLINE characters of room, fieldroom the same
// after the head of a field line at leveltext, and putshort ends the line
// where the form ended.
inline char* lineroom(State& st) { return textlineroom(st.files.xferout, SHORTLINE); }
// The head of a field line at leveltext, with room for a value of n
// characters after it.
inline char* fieldhead(State& st, std::string_view tag, size_t n) {
    char* out = textlineroom(st.files.xferout, 4 + n);
    out[0] = st.exp.leveltext;
    out[1] = tag[0];
    out[2] = tag[1];
    out[3] = ' ';
    return out + 4;
}
inline char* fieldroom(State& st, std::string_view tag) { return fieldhead(st, tag, SHORTLINE); }
inline void putshort(State& st, char* end) { textendline(st.files.xferout, end); }
// A field line at leveltext: the tag (two letters, or with its blank) and
// the value.
inline void putfield(State& st, std::string_view tag, std::string_view value) {
    char* out = fieldhead(st, tag, value.size());
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    putshort(st, out + value.size());
}
// A record's field: its N characters copied at once, the line ending after
// its length.
template <size_t N>
void putfield(State& st, std::string_view tag, const FixedText<N>& value) {
    char* out = fieldhead(st, tag, N);
    std::memcpy(out, value.padded(), N);
    putshort(st, out + value.size());
}
// The same, for a field that is not all blanks.
template <size_t N>
void putunblank(State& st, std::string_view tag, const FixedText<N>& value) {
    if (!allblank(value)) putfield(st, tag, value);
}
// A date field at leveltext: the tag and the date text.
void putdate(State& st, std::string_view tag, int year, int mmdd);
// Turns the text into title case, in place, when mixed case was asked for.
void titled(State& st, std::string& text);
template <size_t N>
void titled(State& st, FixedText<N>& text) {
    if (st.exp.mixcase) text = titlecase(st.exp.cases, text);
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
