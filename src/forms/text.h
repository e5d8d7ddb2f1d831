// Fixed-width texts and numbers in texts, as every screen and file of the
// program uses them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// The text left-aligned in exactly width characters: padded with blanks or
// cut.
std::string fit(std::string_view text, size_t width);
// True when the text holds nothing but blanks (or is empty).
bool allblank(std::string_view text);
// The decimal digits of n without sign: a negative n gives the digits of its
// magnitude.
std::string digits(long n);
// n right-aligned in width positions (a minus sign for negatives, as the
// screen shows numbers). Wider numbers are shown whole.
std::string rightalign(long n, size_t width);
// Last n characters of text (the whole text when shorter).
std::string lastchars(std::string_view text, size_t n);
// Letters a-z as capitals.
std::string capitals(std::string_view text);

// Lenient number reading: leading blanks are skipped, then an optional
// sign, then digits with at most one decimal point, up to the first
// character that cannot continue the number. Blanks inside a number end it.
// A text without digits reads as 0.
double readnumber(std::string_view text);
// Rounds to the nearest whole number; an exact half goes away from zero
// (2.5 gives 3, -2.5 gives -3). Values beyond +-1e15 are held there.
long long roundnumber(double v);
// readnumber, rounded.
long long numberof(std::string_view text);

// 16-bit little-endian signed integers in record images.
int16_t getint(const uint8_t* p);
void putint(uint8_t* p, int16_t v);

}  // namespace kx
