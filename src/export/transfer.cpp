/*
 * Builds the lines of the transfer file as strings, without line ends and without writing them
 * anywhere. Field and reference lines begin with the level digit and the tag, while record lines
 * carry their numbered mark before the tag. A pair of qualifier flags is packed into one character
 * that closes a date or a reference.
 */
#include "export/transfer.h"

#include "export/values.h"
#include "forms/text.h"

namespace kx {

// The first digit of the level's magnitude, as digits gives it.
char levelchar(int level) {
    // Negating in unsigned arithmetic gives the magnitude even of the lowest int, whose signed
    // negation would overflow; level -12 becomes 12 and yields '1'.
    unsigned long m = level < 0 ? 0UL - static_cast<unsigned long>(level) : static_cast<unsigned long>(level);
    while (m >= 10) m /= 10;
    return static_cast<char>('0' + m);
}

namespace {

// The level digit and the tag: the start of every line but the record lines.
std::string linehead(int level, std::string_view tag, size_t rest) {
    std::string s;
    s.reserve(1 + tag.size() + rest);
    s += levelchar(level);
    s += tag;
    return s;
}

std::string recordstart(int level, std::string_view mark, int n, std::string_view tag) {
    std::string num = digits(n);
    std::string s;
    s.reserve(2 + mark.size() + num.size() + tag.size());
    s += levelchar(level);
    s += mark;
    s += num;
    s += '@';
    s += tag;
    return s;
}

// qual 0: the line ends at the closing "@".
std::string refline(int level, std::string_view tag, std::string_view mark, int n, char qual) {
    std::string num = digits(n);
    std::string s = linehead(level, tag, 1 + mark.size() + num.size() + 2);
    s += ' ';
    s += mark;
    s += num;
    s += '@';
    // Only a zero character is left out: the blank that linkqual gives for two clear flags is
    // still written.
    if (qual) s += qual;
    return s;
}

}  // namespace

std::string headerstart() { return "0HH"; }
std::string endline() { return "0ND "; }

std::string personstart(int level, int n) { return recordstart(level, "@", n, "II"); }
// The M in the mark keeps family 12, "@M12@", apart from person 12, "@12@".
std::string familystart(int level, int n) { return recordstart(level, "@M", n, "FI"); }

std::string fieldline(int level, std::string_view tag, std::string_view value) {
    std::string s = linehead(level, tag, 1 + value.size());
    s += ' ';
    s += value;
    return s;
}

std::string numberline(int level, std::string_view tag, long n) {
    std::string num = digits(n);
    std::string s = linehead(level, tag, num.size() + 2);
    s += ' ';
    s += num;
    s += ' ';
    return s;
}

std::string personref(int n) { return "@" + digits(n) + "@"; }
std::string familyref(int n) { return "@M" + digits(n) + "@"; }

std::string personrefline(int level, std::string_view tag, int n) {
    return refline(level, tag, "@", n, 0);
}
std::string personrefline(int level, std::string_view tag, int n, char qual) {
    return refline(level, tag, "@", n, qual);
}
std::string familyrefline(int level, std::string_view tag, int n) {
    return refline(level, tag, "@M", n, 0);
}

char qualchar(bool first, bool second, char firstchar, char secondchar) {
    // Each set flag adds its character's distance from the blank, so no flag gives a blank and one
    // flag gives its own character. For dates, both flags give 32 + 31 + 1 = 64, '@'; for links,
    // 32 + 10 + 31 = 73, 'I'.
    int code = 32;
    if (first) code += static_cast<unsigned char>(firstchar) - 32;
    if (second) code += static_cast<unsigned char>(secondchar) - 32;
    return static_cast<char>(code);
}

char datequal(bool first, bool second) { return qualchar(first, second, '?', '!'); }
char linkqual(bool first, bool second) { return qualchar(first, second, '*', '?'); }

std::string datewithqual(int year, int mmdd, bool first, bool second) {
    std::string s = datetext(year, mmdd);
    s += datequal(first, second);
    return s;
}

std::string timetext(int t) {
    std::string s = "0000";
    putdigits(s, 0, 4, t);
    return s;
}

}  // namespace kx
