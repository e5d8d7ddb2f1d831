// The line forms of the transfer file. Each function gives one line, or one
// value of a line, without its line end: the writer adds CR LF.
//
// A level is written as one digit. The export writes levels 0 to 3; a
// level above 9 would give its first digit, as the format has room for one.
// Tags are the two letters, given without their blank ("CM", not "CM ").
//
// Every form of a bounded short length is a function that writes it from
// out on and returns its end, so that the export can put it straight into
// the transfer file's buffer. SHORTLINE characters hold any of them (the
// longest, a number line with all the digits of a long, has 25); shortline
// gives one as a string of its own.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "forms/text.h"
#include "transfer/values.h"

namespace kx {

constexpr size_t SHORTLINE = 32;

// A short form as a string of its own:
// shortline([&](char* t) { return personstart(t, 0, n); }).
template <class Form>
std::string shortline(Form form) {
    char t[SHORTLINE];
    return std::string(t, form(t));
}

// The one character a level is written as: its first digit.
char levelcharof(int level);
inline char levelchar(int level) {
    return level >= 0 && level < 10 ? static_cast<char>('0' + level) : levelcharof(level);
}

// Level-0 lines that open and close the file.
std::string headerstart();  // "0HH"
std::string endline();      // "0ND "

// The forms below are inline: the export writes hundreds of thousands of
// them, and with their tags known where they are called each is a few
// stores. Tags are at least two characters.
namespace lineparts {
inline char* put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}
inline char* puttag(char* out, std::string_view tag) {
    out[0] = tag[0];
    out[1] = tag[1];
    return out + 2;
}
inline char* recordstart(char* out, int level, std::string_view mark, int n, std::string_view tag) {
    *out++ = levelchar(level);
    out = put(out, mark);
    out = writedigits(out, n);
    *out++ = '@';
    return puttag(out, tag);
}
}  // namespace lineparts

// Record-start lines: person n gives "0@7@II", family n gives "0@M1@FI".
inline char* personstart(char* out, int level, int n) { return lineparts::recordstart(out, level, "@", n, "II"); }
inline char* familystart(char* out, int level, int n) { return lineparts::recordstart(out, level, "@M", n, "FI"); }

// The start of a field line (the level digit, the two-letter tag and a
// blank; the value follows it): the whole start line of a sub-record,
// "1ER ".
inline char* linehead(char* out, int level, std::string_view tag) {
    *out++ = levelchar(level);
    out = lineparts::puttag(out, tag);
    *out++ = ' ';
    return out;
}
// The number form of "HI" and "AF": the digits followed by a blank, as in
// "1HI 25 ". A negative n gives the digits of its magnitude.
inline char* numberline(char* out, int level, std::string_view tag, long n) {
    out = writedigits(linehead(out, level, tag), n);
    *out++ = ' ';
    return out;
}

// Reference lines: "1FY @3@" to person 3, "1FA @12@*" (with its
// qualifier), "1OF @M3@" to family 3.
namespace lineparts {
// qual 0: the line ends at the closing "@".
inline char* refline(char* out, int level, std::string_view tag, std::string_view mark, int n, char qual) {
    out = put(linehead(out, level, tag), mark);
    out = writedigits(out, n);
    *out++ = '@';
    if (qual) *out++ = qual;
    return out;
}
}  // namespace lineparts
inline char* personrefline(char* out, int level, std::string_view tag, int n) {
    return lineparts::refline(out, level, tag, "@", n, 0);
}
inline char* personrefline(char* out, int level, std::string_view tag, int n, char qual) {
    return lineparts::refline(out, level, tag, "@", n, qual);
}
inline char* familyrefline(char* out, int level, std::string_view tag, int n) {
    return lineparts::refline(out, level, tag, "@M", n, 0);
}

// The qualifier character of a pair of bits: a blank plus (code - 32) of the
// first character when the first bit is set, plus that of the second when
// the second is set.
inline char qualchar(bool first, bool second, char firstchar, char secondchar) {
    int code = 32;
    if (first) code += static_cast<unsigned char>(firstchar) - 32;
    if (second) code += static_cast<unsigned char>(secondchar) - 32;
    return static_cast<char>(code);
}
// Dates: " ", "?", "!", and "@" for both bits.
inline char datequal(bool first, bool second) { return qualchar(first, second, '?', '!'); }
// Parent links: " ", "*", "?", and "I" for both bits.
inline char linkqual(bool first, bool second) { return qualchar(first, second, '*', '?'); }

// The date text followed by its qualifier character: "18520000?".
inline char* datewithqual(char* out, int year, int mmdd, bool first, bool second) {
    out = datetext(out, year, mmdd);
    *out++ = datequal(first, second);
    return out;
}
// A time as the last four digits with leading zeros: 930 gives "0930".
// The writers leave out times of 0 or less.
inline char* timetext(char* out, int t) {
    putdigits(out, 4, t);
    return out + 4;
}

}  // namespace kx
