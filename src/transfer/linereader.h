// Reading the lines of a transfer file: splitting a line into its level,
// record id, tag and reference, and taking values out of it.
//
// Columns are counted from 1, as in the transfer format. The value of an
// ordinary line starts in column 5; column 4 is never examined.
//
// Numbers are read leniently (forms/text.h numberof) and returned as read,
// without being wrapped or held to 16 bits: a record id or reference above
// 32767 (or below -32768) comes back as that larger value, held only at
// +-1e15, so that the import can refuse it (fitsint16) instead of writing
// over records at or below its base ids.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/records.h"
#include "platform/files.h"

namespace kx {

// The current line of the transfer file, as the line reader leaves it.
struct TransferLine {
    // The whole line, without its line end: a view into the reader's buffer
    // (or, from splitline(text), into the caller's text), valid until the
    // next line is read.
    std::string_view linetext;
    int linelevel = 0;     // column 1 as a digit; any other character gives 0
    long long lineid = 0;  // the number of a record line; 0 when none
    // Two characters; two blanks when none. Held in the line itself, and
    // taken by the builders as one number (tagcode) or as a view.
    FixedText<2> linetag{std::string_view("  ")};
    long long lineref = 0;  // the number of a reference value; 0 when none
    char linequal = ' ';    // the character after a reference; a blank when none
};

// A two-letter tag as one number, so that a builder takes its lines in one
// switch: case tagcode("NM"), over tagcode(l.linetag). Fewer than two
// characters give 0.
constexpr int tagcode(std::string_view t) {
    return t.size() < 2 ? 0 : (static_cast<unsigned char>(t[0]) << 8) | static_cast<unsigned char>(t[1]);
}

// Level 0, no id, no tag, no reference: what a reader sees at the end of
// the file. The text is left as it was.
void clearline(TransferLine& l);
// Splits l.linetext into the other fields:
//  - a record line ("0@5@II", "0@M3@FI") has its id up to the next "@"
//    and its tag after it; without that "@" it has no id and no tag;
//  - any other line has its tag in columns 2-3;
//  - a value starting with "@" in the column three after the tag's start is
//    a reference: an "M" directly after the "@" is skipped, the number runs
//    up to the next "@" (or, with none, for six columns, the missing "@"
//    taken to stand in the seventh), and the qualifier is the character
//    after that "@".
void splitline(TransferLine& l);
// The same for the lines the quick split below leaves: record lines,
// references and lines shorter than five characters.
void splitrecordline(TransferLine& l);
// The digits from index from up to the next "@", read as they go, as the
// export writes every id and reference: false for anything else (another
// character first, no "@", or more digits than a 16-bit id could need),
// which splitrecordline then reads leniently.
inline bool digitsupto(std::string_view t, size_t from, size_t& close, long long& v) {
    long long m = 0;
    for (size_t i = from; i < t.size() && i < from + 9; ++i) {
        const unsigned d = static_cast<unsigned char>(t[i]) - static_cast<unsigned>('0');
        if (d <= 9) {
            m = m * 10 + d;
            continue;
        }
        if (t[i] != '@' || i == from) return false;
        close = i;
        v = m;
        return true;
    }
    return false;
}

// Inline: the import splits hundreds of thousands of lines, nearly all a
// level, a tag, a blank and a value that is no reference, or a reference
// of digits ("1FA @12@*").
inline void splitline(TransferLine& l) {
    const std::string_view t = l.linetext;
    if (t.size() < 5 || t[1] == '@') return splitrecordline(l);
    long long ref = 0;
    size_t close = 0;
    if (t[4] == '@') {
        const size_t from = t.size() > 5 && t[5] == 'M' ? 6 : 5;
        if (!digitsupto(t, from, close, ref)) return splitrecordline(l);
    }
    const char c1 = t[0];
    l.linelevel = c1 >= '0' && c1 <= '9' ? c1 - '0' : 0;
    l.lineid = 0;
    l.lineref = ref;
    l.linequal = close > 0 && close + 1 < t.size() ? t[close + 1] : ' ';
    // Both characters in one store: the builders read them as one (tagcode),
    // and two stores read back as one stall the processor.
    std::memcpy(l.linetag.data(), t.data() + 1, 2);
}
// The line of text split; its linetext views text itself.
TransferLine splitline(std::string_view text);
// Reads the next line of the transfer file into l and splits it. At the
// end of the file nothing is read, l is cleared (its text stays) and the
// result is false.
// Read errors raise IoError for the caller's error trap.
inline bool readtransferline(TextReader& r, TransferLine& l) {
    // At the end nothing is read, so the previous text stays in place.
    if (!textnextline(r, l.linetext)) {
        clearline(l);
        return false;
    }
    splitline(l);
    return true;
}

// The value cut to width w: columns 5 to 4 + w, blank-padded to w when the
// line is shorter.
std::string linevalue(std::string_view line, size_t w);
// The same into out's storage (out must not be line itself).
void linevalue(std::string_view line, size_t w, std::string& out);
// The same as a view into the line, not padded: shorter when the line is.
std::string_view valueview(std::string_view line, size_t w);
// The same into a record's field.
template <size_t N>
void linevalue(std::string_view line, size_t w, FixedText<N>& out) {
    out.fit(valueview(line, w), w);
}
// The number in columns a to b (lenient, rounded, not held to 16 bits).
long long linenumber(std::string_view line, size_t a, size_t b);

// True when v can be stored in a 16-bit signed field unchanged.
constexpr bool fitsint16(long long v) { return v >= INT16_MIN && v <= INT16_MAX; }

}  // namespace kx
