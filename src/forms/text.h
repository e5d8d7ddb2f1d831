// Fixed-width texts and numbers in texts, as every screen and file of the
// program uses them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kx {

// The text left-aligned in exactly width characters: padded with blanks or
// cut.
std::string fit(std::string_view text, size_t width);
// The same into out's storage, for the readers that run once per line or
// record of a large file; text must not lie in out.
void fit(std::string_view text, size_t width, std::string& out);
// True when the text holds nothing but blanks (or is empty). Eight columns
// at a time, and inline: the export and the import test every text field
// they write.
inline bool allblank(std::string_view text) {
    constexpr uint64_t BLANKS = 0x2020202020202020ULL;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w != BLANKS) return false;
    }
    for (; p < end; ++p)
        if (*p != ' ') return false;
    return true;
}
// The decimal digits of n without sign: a negative n gives the digits of its
// magnitude.
std::string digits(long n);
// Room for the digits of any long and a sign.
constexpr size_t NUMBERROOM = 21;
// "00" to "99", each pair of digits at twice its value.
extern const char DIGITPAIRS[201];
inline unsigned long digitmagnitude(long n) {
    return n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
}
// The digits of m written backwards, ending just before end, two for each
// division; returns where they begin.
inline char* digitsbefore(char* end, unsigned long m) {
    for (; m >= 100; m /= 100) {
        end -= 2;
        std::memcpy(end, &DIGITPAIRS[2 * (m % 100)], 2);
    }
    if (m < 10) {
        *--end = static_cast<char>('0' + m);
        return end;
    }
    end -= 2;
    std::memcpy(end, &DIGITPAIRS[2 * m], 2);
    return end;
}
// The digits of n, as digits gives them, written from out on (at most
// NUMBERROOM - 1 of them); returns their end. For the texts put together by
// the hundred thousand (the transfer file's lines), which need no string of
// their own: inline, the numbers of 16-bit ids a pair of digits at a time,
// longer ones counted first by comparisons that wait on no division, so
// that the digits go straight to their places.
inline char* writedigits(char* out, long n) {
    const unsigned long m = digitmagnitude(n);
    if (m < 100) {
        if (m < 10) {
            *out = static_cast<char>('0' + m);
            return out + 1;
        }
        std::memcpy(out, &DIGITPAIRS[2 * m], 2);
        return out + 2;
    }
    if (m < 100000) {
        // Pairs of a four-digit remainder, in 32-bit steps.
        const auto v = static_cast<uint32_t>(m);
        const uint32_t low = v % 10000, hi = low / 100, lo = low % 100;
        if (v >= 10000) *out++ = static_cast<char>('0' + v / 10000);
        if (v >= 1000) {
            std::memcpy(out, &DIGITPAIRS[2 * hi], 2);
            out += 2;
        } else {
            *out++ = static_cast<char>('0' + hi);
        }
        std::memcpy(out, &DIGITPAIRS[2 * lo], 2);
        return out + 2;
    }
    size_t len = 6;
    for (unsigned long power = 1000000; len < 20 && m >= power; power *= 10) ++len;
    digitsbefore(out + len, m);
    return out + len;
}
// n right-aligned in width positions (a minus sign for negatives, as the
// screen shows numbers). Wider numbers are shown whole.
std::string rightalign(long n, size_t width);
// The last n decimal digits of v's magnitude, with leading zeros, over the
// n characters of text from index at: 2026 with n 2 gives "26", 7 gives "07".
// Inline: dates, times and phone numbers are made of such parts.
inline void putdigits(char* text, size_t n, long v) {
    unsigned long m = digitmagnitude(v);
    for (; n >= 2; n -= 2, m /= 100) std::memcpy(text + n - 2, &DIGITPAIRS[2 * (m % 100)], 2);
    if (n == 1) text[0] = static_cast<char>('0' + m % 10);
}
inline void putdigits(std::string& text, size_t at, size_t n, long v) { putdigits(&text[at], n, v); }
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
// readnumber, rounded. A number without a decimal point, as nearly every
// number of a transfer file is, is read without floating point.
long long numberof(std::string_view text);
// The same for such a number alone: false, with v untouched, when the text
// has a decimal point, whose fraction needs readnumber and roundnumber.
bool readwhole(std::string_view text, long long& v);

}  // namespace kx
