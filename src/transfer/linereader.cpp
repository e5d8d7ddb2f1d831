#include "transfer/linereader.h"

#include <cstring>

#include "forms/text.h"

namespace kx {

namespace {

// The characters from index from (0-based) for n characters, empty past
// the end of the text.
std::string_view part(std::string_view text, size_t from, size_t n) {
    if (from >= text.size()) return {};
    return text.substr(from, n);
}

// A number of digits only, as the export writes every id and reference,
// read at once; any other text leniently.
long long idnumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return numberof(text);
    long long v = 0;
    for (char c : text) {
        const unsigned d = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        if (d > 9) return numberof(text);
        v = v * 10 + d;
    }
    return v;
}

// The first "@" at or after index from, or npos: a loop, as ids and
// references are a few digits, fewer than memchr takes to start.
size_t findat(std::string_view t, size_t from) {
    for (size_t i = from; i < t.size(); ++i)
        if (t[i] == '@') return i;
    return std::string_view::npos;
}

}  // namespace

void clearline(TransferLine& l) {
    l.linelevel = 0;
    l.lineid = 0;
    l.linetag = "  ";
    l.lineref = 0;
    l.linequal = ' ';
}

void splitrecordline(TransferLine& l) {
    const std::string_view t = l.linetext;
    // Indices below are 0-based: column c is index c - 1. Past the end of
    // the line every column reads as a blank.
    const auto at = [&](size_t i) { return i < t.size() ? t[i] : ' '; };
    const char c1 = at(0);
    l.linelevel = c1 >= '0' && c1 <= '9' ? c1 - '0' : 0;
    l.lineid = 0;
    l.lineref = 0;
    l.linequal = ' ';

    size_t tagstart = 1;
    if (at(1) == '@') {
        // A marriage number carries an "M" before its digits. Column 3 is
        // not "@" here, so the closing "@" is never before the id's start.
        const size_t idstart = at(2) == 'M' ? 3 : 2;
        size_t close = 0;
        long long id = 0;
        if (!digitsupto(t, idstart, close, id)) {
            close = findat(t, 2);
            if (close == std::string_view::npos) {  // no id, no tag
                l.linetag[0] = l.linetag[1] = ' ';
                return;
            }
            id = idnumber(t.substr(idstart, close - idstart));
        }
        l.lineid = id;
        tagstart = close + 1;
    }
    // Both characters in one store: the builders read them as one (tagcode),
    // and two stores read back as one stall the processor.
    const char tag[2] = {at(tagstart), at(tagstart + 1)};
    std::memcpy(l.linetag.data(), tag, 2);

    size_t p = tagstart + 3;
    if (at(p) != '@') return;
    ++p;
    if (at(p) == 'M') ++p;  // only directly after the opening "@"
    size_t close = 0;
    long long ref = 0;
    if (!digitsupto(t, p, close, ref)) {
        close = findat(t, p);
        if (close == std::string_view::npos) close = p + 6;
        ref = idnumber(part(t, p, close - p));
    }
    l.lineref = ref;
    l.linequal = at(close + 1);
}

TransferLine splitline(std::string_view text) {
    TransferLine l;
    l.linetext = text;
    splitline(l);
    return l;
}

std::string linevalue(std::string_view line, size_t w) { return fit(part(line, 4, w), w); }

void linevalue(std::string_view line, size_t w, std::string& out) { fit(part(line, 4, w), w, out); }

std::string_view valueview(std::string_view line, size_t w) { return part(line, 4, w); }

long long linenumber(std::string_view line, size_t a, size_t b) {
    if (a < 1 || b < a) return 0;
    return numberof(part(line, a - 1, b - a + 1));
}

}  // namespace kx
