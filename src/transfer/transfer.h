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
#include <string>
#include <string_view>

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
char levelchar(int level);

// Level-0 lines that open and close the file.
std::string headerstart();  // "0HH"
std::string endline();      // "0ND "

// Record-start lines: person n gives "0@7@II", family n gives "0@M1@FI".
char* personstart(char* out, int level, int n);
char* familystart(char* out, int level, int n);

// The start of a field line (the level digit, the two-letter tag and a
// blank; the value follows it): the whole start line of a sub-record,
// "1ER ".
char* linehead(char* out, int level, std::string_view tag);
// The number form of "HI" and "AF": the digits followed by a blank, as in
// "1HI 25 ". A negative n gives the digits of its magnitude.
char* numberline(char* out, int level, std::string_view tag, long n);

// Reference lines: "1FY @3@" to person 3, "1FA @12@*" (with its
// qualifier), "1OF @M3@" to family 3.
char* personrefline(char* out, int level, std::string_view tag, int n);
char* personrefline(char* out, int level, std::string_view tag, int n, char qual);
char* familyrefline(char* out, int level, std::string_view tag, int n);

// The qualifier character of a pair of bits: a blank plus (code - 32) of the
// first character when the first bit is set, plus that of the second when
// the second is set.
char qualchar(bool first, bool second, char firstchar, char secondchar);
// Dates: " ", "?", "!", and "@" for both bits.
char datequal(bool first, bool second);
// Parent links: " ", "*", "?", and "I" for both bits.
char linkqual(bool first, bool second);

// The date text followed by its qualifier character: "18520000?".
char* datewithqual(char* out, int year, int mmdd, bool first, bool second);
// A time as the last four digits with leading zeros: 930 gives "0930".
// The writers leave out times of 0 or less.
char* timetext(char* out, int t);

}  // namespace kx
