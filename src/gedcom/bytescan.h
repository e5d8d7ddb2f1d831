// Looking through text for a byte: the readers look for line ends and
// blanks in every one of hundreds of thousands of short lines, so sixteen
// bytes are looked at in one go where the processor can (SSE2, which every
// x86-64 has), else one by one.
#pragma once
#include <cstddef>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kx {

// The first byte from p on that is a or b, else end.
inline const char* findeither(const char* p, const char* end, char a, char b) {
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
        if (hit) return p + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    while (p < end && *p != a && *p != b) ++p;
    return p;
}

// How many bytes from p to end are c. The matches of sixteen bytes are
// counted in sixteen counters at once, which are added up before any can
// pass 255.
inline size_t countbyte(const char* p, const char* end, char c) {
    size_t n = 0;
#ifdef __SSE2__
    const __m128i vc = _mm_set1_epi8(c);
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, vc));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; p < end; ++p) n += *p == c;
    return n;
}

// How many lines end from p up to end: CR LF is one line end, CR alone and
// LF alone are one each; so every CR is one, and every LF not right after
// a CR. A GEDCOM reader counts them for the line numbers of its values,
// over a record's text at a time. Sixteen bytes at a time: each is counted
// in its own counter, added up before any can pass 255.
inline size_t countlineends(const char* p, const char* end) {
    size_t n = 0;
    bool cr = false;  // the byte before p is a CR
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r');
    __m128i lastcr = _mm_setzero_si128();  // the CRs of the sixteen bytes before
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i isr = _mm_cmpeq_epi8(v, crs);
            // Whether the byte before each is a CR.
            const __m128i after = _mm_or_si128(_mm_slli_si128(isr, 1), _mm_srli_si128(lastcr, 15));
            const __m128i alonelf = _mm_andnot_si128(after, _mm_cmpeq_epi8(v, lf));
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, isr), alonelf);  // a match is -1
            lastcr = isr;
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    cr = _mm_movemask_epi8(lastcr) >> 15 & 1;
#endif
    for (; p < end; ++p) {
        n += *p == '\r' || (*p == '\n' && !cr);
        cr = *p == '\r';
    }
    return n;
}

// Whether every byte of s is printable ASCII, a blank to a tilde: the
// reader asks of nearly every value it keeps, most a few words long, so
// eight bytes are tested at a time (the last eight overlapping the ones
// before), a byte is below a blank when subtracting a blank from it
// borrows, above a tilde when adding one to it reaches the top bit.
inline bool printable(const char* s, size_t n) {
    constexpr uint64_t ONES = 0x0101010101010101ull, TOPS = 0x8080808080808080ull;
    auto word = [&](const char* p) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);
        return (((w - 0x20 * ONES) & ~w) | ((w + ONES) | w)) & TOPS;
    };
    if (n >= 8) {
        uint64_t bad = word(s + n - 8);
        for (size_t i = 0; i + 8 < n && !bad; i += 8) bad = word(s + i);
        return bad == 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) >= 0x7F) return false;
    return true;
}

// The length of s without the blanks at its end, eight bytes at a time
// over a run of them (fixed-width values end in many).
inline size_t withoutblanks(const char* s, size_t n) {
    constexpr uint64_t BLANKS = 0x2020202020202020ull;
    while (n >= 8) {
        uint64_t w;
        __builtin_memcpy(&w, s + n - 8, 8);
        if (w != BLANKS) break;
        n -= 8;
    }
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

}  // namespace kx
