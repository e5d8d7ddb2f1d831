#include "transfer/transfer.h"

#include <algorithm>

#include "forms/text.h"
#include "transfer/values.h"

namespace kx {

// The first digit of the level's magnitude, as digits gives it.
char levelchar(int level) {
    unsigned long m = level < 0 ? 0UL - static_cast<unsigned long>(level) : static_cast<unsigned long>(level);
    while (m >= 10) m /= 10;
    return static_cast<char>('0' + m);
}

namespace {

char* put(char* out, std::string_view s) { return std::copy(s.begin(), s.end(), out); }

// At most the two letters, so that every short form keeps to SHORTLINE.
char* puttag(char* out, std::string_view tag) {
    for (size_t i = 0; i < 2 && i < tag.size(); ++i) *out++ = tag[i];
    return out;
}

char* recordstart(char* out, int level, std::string_view mark, int n, std::string_view tag) {
    *out++ = levelchar(level);
    out = put(out, mark);
    out = writedigits(out, n);
    *out++ = '@';
    return puttag(out, tag);
}

// qual 0: the line ends at the closing "@".
char* refline(char* out, int level, std::string_view tag, std::string_view mark, int n, char qual) {
    out = linehead(out, level, tag);
    out = put(out, mark);
    out = writedigits(out, n);
    *out++ = '@';
    if (qual) *out++ = qual;
    return out;
}

}  // namespace

std::string headerstart() { return "0HH"; }
std::string endline() { return "0ND "; }

char* personstart(char* out, int level, int n) { return recordstart(out, level, "@", n, "II"); }
char* familystart(char* out, int level, int n) { return recordstart(out, level, "@M", n, "FI"); }

char* linehead(char* out, int level, std::string_view tag) {
    *out++ = levelchar(level);
    out = puttag(out, tag);
    *out++ = ' ';
    return out;
}

char* numberline(char* out, int level, std::string_view tag, long n) {
    out = linehead(out, level, tag);
    out = writedigits(out, n);
    *out++ = ' ';
    return out;
}

char* personrefline(char* out, int level, std::string_view tag, int n) { return refline(out, level, tag, "@", n, 0); }
char* personrefline(char* out, int level, std::string_view tag, int n, char qual) {
    return refline(out, level, tag, "@", n, qual);
}
char* familyrefline(char* out, int level, std::string_view tag, int n) { return refline(out, level, tag, "@M", n, 0); }

char qualchar(bool first, bool second, char firstchar, char secondchar) {
    int code = 32;
    if (first) code += static_cast<unsigned char>(firstchar) - 32;
    if (second) code += static_cast<unsigned char>(secondchar) - 32;
    return static_cast<char>(code);
}

char datequal(bool first, bool second) { return qualchar(first, second, '?', '!'); }
char linkqual(bool first, bool second) { return qualchar(first, second, '*', '?'); }

char* datewithqual(char* out, int year, int mmdd, bool first, bool second) {
    out = datetext(out, year, mmdd);
    *out++ = datequal(first, second);
    return out;
}

char* timetext(char* out, int t) {
    putdigits(out, 4, t);
    return out + 4;
}

}  // namespace kx
