#include "transfer/values.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kx {

int keycap(int key) { return key & 95; }

// ---- dates ----

std::string datetext(int year, int mmdd) {
    char t[8];
    return std::string(t, datetext(t, year, mmdd));
}

namespace {

// The text of columns from (1-based) for n characters, empty past the end.
std::string_view columns(std::string_view text, size_t from, size_t n) {
    if (from - 1 >= text.size()) return {};
    return text.substr(from - 1, n);
}

}  // namespace

DatePair datevalue(std::string_view text) {
    // Four columns read at most 9999 and two at most 99, so both results
    // fit 16 bits whatever the text holds.
    DatePair d;
    // Eight digits, as the export writes every date, need no lenient
    // reading: they are tested all at once, each byte of the word less its
    // "0" a value from 0 to 9.
    if (text.size() >= 8) {
        uint64_t w;
        std::memcpy(&w, text.data(), 8);
        const uint64_t v = w - 0x3030303030303030ULL;
        if (((w | v | (v + 0x7676767676767676ULL)) & 0x8080808080808080ULL) == 0) {
            const auto digit = [&](int i) { return static_cast<int>((v >> (8 * i)) & 0xFF); };
            d.year = static_cast<int16_t>(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3));
            d.mmdd = static_cast<int16_t>((digit(4) * 10 + digit(5)) * 100 + digit(6) * 10 + digit(7));
            return d;
        }
    }
    d.year = static_cast<int16_t>(numberof(columns(text, 1, 4)));
    long long month = 0, day = 0;
    if (readwhole(columns(text, 5, 2), month) && readwhole(columns(text, 7, 2), day)) {
        d.mmdd = static_cast<int16_t>(month * 100 + day);
        return d;
    }
    double mmdd = readnumber(columns(text, 5, 2)) * 100 + readnumber(columns(text, 7, 2));
    d.mmdd = static_cast<int16_t>(roundnumber(mmdd));
    return d;
}

// ---- phone numbers ----

void phonevalue(Address& a, std::string_view text) { setphone(a, text); }

// ---- names ----

char* nametext(const Person& p, char* t) {
    constexpr size_t WIDTH = NAMETEXTLEN;
    constexpr size_t SURNAME = 20;
    // The stored surname is 20 characters and blanks follow it in the
    // 40-character text, so the search below ends by column 21.
    std::memset(t, ' ', WIDTH);
    std::memcpy(t, p.surname.padded(), SURNAME);
    // The surname ends at its first blank that no word follows: i (0-based)
    // is the first blank in column 1 or after another blank, where the next
    // word would have started.
    size_t i = 0;
#ifdef __SSE2__
    // Every column of the first 32 that holds a blank, as one bit each: the
    // first blank with a blank (or the start) before it is the lowest bit
    // of those that have their lower neighbour set too.
    const __m128i blank = _mm_set1_epi8(' ');
    const auto blanks = [&](const char* at) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), blank)));
    };
    const uint32_t b = blanks(t) | (blanks(t + 16) << 16);
    i = static_cast<size_t>(__builtin_ctz(b & ((b << 1) | 1)));
#else
    while (t[i] != ' ' || (i > 0 && t[i - 1] != ' ')) ++i;
#endif
    if (i == 0) i = 1;
    // The comma goes just before i, the given names one column after it,
    // over whatever the surname holds there.
    t[i - 1] = ',';
    const size_t from = i + 1;
    if (from < WIDTH) {
        std::memset(t + from, ' ', WIDTH - from);
        std::memcpy(t + from, p.given.data(), std::min(p.given.size(), WIDTH - from));
    }
    return t + WIDTH;
}

void nametext(const Person& p, std::string& t) {
    t.resize(NAMETEXTLEN);
    nametext(p, &t[0]);
}

std::string nametext(const Person& p) {
    std::string t;
    nametext(p, t);
    return t;
}

void namevalue(Person& p, std::string_view line) {
    constexpr size_t VALUE = 4;  // column 5, 0-based
    std::string_view value = line.size() > VALUE ? line.substr(VALUE) : std::string_view{};
    size_t s1 = value.find('/');
    if (s1 != std::string_view::npos) {
        if (s1 > 0) fit(value.substr(0, s1), 30, p.given);
        std::string_view rest = value.substr(s1 + 1);
        size_t s2 = rest.find('/');
        fit(s2 == std::string_view::npos ? rest.substr(0, 20) : rest.substr(0, s2), 20, p.surname);
        return;
    }
    size_t c = value.find(',');
    if (c == std::string_view::npos) {
        fit(value, 30, p.given);
        return;
    }
    if (c > 0) fit(value.substr(0, c), 20, p.surname);
    // The given names start after the comma and its blank.
    fit(c + 2 < value.size() ? value.substr(c + 2) : std::string_view{}, 30, p.given);
}

// ---- mixed case ----

namespace {

// Runs the conversion over the work text in place.
void convertcase(CaseState& cs, std::string& work) {
    size_t e = work.find("     ");
    // No run of five blanks, or one at the very start: nothing to convert.
    if (e == std::string::npos || e == 0) return;
    for (size_t i = 0; i < e; ++i) {
        auto c = static_cast<unsigned char>(work[i]);
        if (c == '.')
            cs.casenb = 0;
        else if (c != ' ')
            ++cs.casenb;
        if (c < 'A' || c > 'z') {
            cs.caserun = 0;
            continue;
        }
        if (c > 96) return;  // a lower-case letter: the text is mixed already
        if (c > 'Z') {       // the six characters between "Z" and "a"
            cs.caserun = 0;
            continue;
        }
        ++cs.caserun;
        bool stays = cs.caserun < 2 && (cs.casenb == 1 || cs.casefirst);
        if (!stays) work[i] = static_cast<char>(c + 32);
    }
}

// Puts the text into the work text, converts, and gives the text back at
// its own length; what lies beyond the work text is kept unconverted.
std::string convert(CaseState& cs, std::string_view text) {
    std::string work = fit(text, CASEWORKLEN);
    convertcase(cs, work);
    if (text.size() <= CASEWORKLEN) {
        work.resize(text.size());
        return work;
    }
    std::string out(text);
    out.replace(0, CASEWORKLEN, work);
    return out;
}

}  // namespace

std::string titlecase(CaseState& cs, std::string_view text) {
    cs.casefirst = true;
    cs.caserun = 0;
    cs.casenb = 0;
    std::string out = convert(cs, text);
    cs.casefirst = false;
    return out;
}

std::string sentencecase(CaseState& cs, std::string_view text) {
    cs.casefirst = false;
    return convert(cs, text);
}

void resetcase(CaseState& cs) {
    cs.caserun = 0;
    cs.casenb = 0;
}

}  // namespace kx
