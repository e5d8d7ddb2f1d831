#include "gedcom/charsets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gedcom/textbits.h"
#include "platform/cp437.h"

namespace kx {

namespace {

// ---- UTF-8 ----

void pututf8(char32_t u, std::string& out) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

constexpr char32_t BAD = 0xFFFD;

// The code point at i, which moves past it; BAD for a byte that does not
// start a valid sequence (i then moves by one byte only).
char32_t nextutf8(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    const int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size()) {
        ++i;
        return BAD;
    }
    char32_t u = b & (n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07);
    for (int k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return BAD;
        }
        u = (u << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if ((n == 2 && u < 0x800) || (n == 3 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF)) {
        ++i;
        return BAD;
    }
    i += static_cast<size_t>(n) + 1;
    return u;
}

// ---- code page 437 ----

// The bytes whose symbols would come back as control codes that break the
// file or command a printer: bell, backspace, tab, line feed, form feed,
// carriage return, end of file, escape.
constexpr uint32_t UNSAFEBITS = (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13) | (1u << 26) |
                                (1u << 27);

bool unsafe(uint8_t b) { return b < 32 && ((UNSAFEBITS >> b) & 1u) != 0; }

constexpr char32_t NULPICTURE = 0x2400;

// Each byte's UTF-8 form, up to three bytes.
struct Utf8Form {
    char bytes[4];
    uint8_t length;
};

struct Utf8Table {
    Utf8Form form[256];
    // The bytes that stand for themselves in a GEDCOM value: printable
    // ASCII but "@".
    bool plain[256];
    Utf8Table() {
        for (int b = 0; b < 256; ++b) {
            char32_t u = b == 0 ? NULPICTURE : cp437tounicode(static_cast<uint8_t>(b));
            std::string s;
            pututf8(u, s);
            Utf8Form& f = form[b];
            f.length = static_cast<uint8_t>(s.size());
            std::copy(s.begin(), s.end(), f.bytes);
            plain[b] = b >= 0x20 && b < 0x7F && b != '@';
        }
    }
};

const Utf8Table UTF8TABLE;
const Utf8Table& utf8table() { return UTF8TABLE; }

// The byte of a code page 437 symbol of bytes 1-31 that comes back as
// itself; -1 for any other character.
int lowsymbol(char32_t u) {
    for (int b = 1; b < 32; ++b)
        if (cp437tounicode(static_cast<uint8_t>(b)) == u) return unsafe(static_cast<uint8_t>(b)) ? -1 : b;
    return -1;
}

// ---- the closest code page 437 letters ----

// U+00C0 to U+017F: the letters code page 437 has are reached before this
// table; the others become their base letter (or two), the double acute
// of Hungarian the umlaut the code page has.
const char* const LATIN[] = {
    // U+00C0
    "A",
    "A",
    "A",
    "A",
    "\x8E",
    "\x8F",
    "\x92",
    "\x80",
    "E",
    "\x90",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    "D",
    "\xA5",
    "O",
    "O",
    "O",
    "O",
    "\x99",
    "x",
    "O",
    "U",
    "U",
    "U",
    "\x9A",
    "Y",
    "Th",
    "\xE1",
    "\x85",
    "\xA0",
    "\x83",
    "a",
    "\x84",
    "\x86",
    "\x91",
    "\x87",
    "\x8A",
    "\x82",
    "\x88",
    "\x89",
    "\x8D",
    "\xA1",
    "\x8C",
    "\x8B",
    "d",
    "\xA4",
    "\x95",
    "\xA2",
    "\x93",
    "o",
    "\x94",
    "\xF6",
    "o",
    "\x97",
    "\xA3",
    "\x96",
    "\x81",
    "y",
    "th",
    "\x98",
    // U+0100
    "A",
    "a",
    "A",
    "a",
    "A",
    "a",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "D",
    "d",
    "D",
    "d",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "G",
    "g",
    "G",
    "g",
    "G",
    "g",
    "G",
    "g",
    "H",
    "h",
    "H",
    "h",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "IJ",
    "ij",
    "J",
    "j",
    "K",
    "k",
    "k",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "N",
    "n",
    "N",
    "n",
    "N",
    "n",
    "'n",
    "N",
    "n",
    "O",
    "o",
    "O",
    "o",
    "\x99",
    "\x94",
    "OE",
    "oe",
    "R",
    "r",
    "R",
    "r",
    "R",
    "r",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    "T",
    "t",
    "T",
    "t",
    "T",
    "t",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "\x9A",
    "\x81",
    "U",
    "u",
    "W",
    "w",
    "Y",
    "y",
    "Y",
    "Z",
    "z",
    "Z",
    "z",
    "Z",
    "z",
    "s",
};

// U+1E00 to U+1E9B, pairs of capital and small letter by their base.
const char LATINADDITIONAL[] =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSs"
    "TtTtTtTtUuUuUuUuUuVvVvWwWwWwWwWwXxXxYyZzZzZzhtwyas";
static_assert(sizeof LATINADDITIONAL - 1 == 0x1E9B - 0x1E00 + 1, "one letter for each of U+1E00 to U+1E9B");
static_assert(sizeof LATIN / sizeof LATIN[0] == 0x17F - 0xC0 + 1, "one entry for each of U+00C0 to U+017F");

// Vietnamese, U+1EA0 to U+1EF9: runs of one base letter.
struct Run {
    char32_t from, to;
    char capital, small;
};
const Run VIETNAMESE[] = {{0x1EA0, 0x1EB7, 'A', 'a'}, {0x1EB8, 0x1EC7, 'E', 'e'}, {0x1EC8, 0x1ECB, 'I', 'i'},
                          {0x1ECC, 0x1EE3, 'O', 'o'}, {0x1EE4, 0x1EF1, 'U', 'u'}, {0x1EF2, 0x1EF9, 'Y', 'y'}};

struct Replacement {
    char32_t u;
    const char* text;
};

// Single characters of other blocks.
const Replacement OTHERS[] = {
    // Latin Extended-B
    {0x0180, "b"},
    {0x0181, "B"},
    {0x0187, "C"},
    {0x0188, "c"},
    {0x0189, "D"},
    {0x018A, "D"},
    {0x0191, "\x9F"},
    {0x0197, "I"},
    {0x019A, "l"},
    {0x01A0, "O"},
    {0x01A1, "o"},
    {0x01AF, "U"},
    {0x01B0, "u"},
    {0x01B5, "Z"},
    {0x01B6, "z"},
    {0x01C4, "DZ"},
    {0x01C5, "Dz"},
    {0x01C6, "dz"},
    {0x01C7, "LJ"},
    {0x01C8, "Lj"},
    {0x01C9, "lj"},
    {0x01CA, "NJ"},
    {0x01CB, "Nj"},
    {0x01CC, "nj"},
    {0x01CD, "A"},
    {0x01CE, "a"},
    {0x01CF, "I"},
    {0x01D0, "i"},
    {0x01D1, "O"},
    {0x01D2, "o"},
    {0x01D3, "U"},
    {0x01D4, "u"},
    {0x01D5, "\x9A"},
    {0x01D6, "\x81"},
    {0x01D7, "\x9A"},
    {0x01D8, "\x81"},
    {0x01D9, "\x9A"},
    {0x01DA, "\x81"},
    {0x01DB, "\x9A"},
    {0x01DC, "\x81"},
    {0x01E2, "\x92"},
    {0x01E3, "\x91"},
    {0x01E6, "G"},
    {0x01E7, "g"},
    {0x01E8, "K"},
    {0x01E9, "k"},
    {0x01EA, "O"},
    {0x01EB, "o"},
    {0x01F0, "j"},
    {0x01F4, "G"},
    {0x01F5, "g"},
    {0x01F8, "N"},
    {0x01F9, "n"},
    {0x01FA, "\x8F"},
    {0x01FB, "\x86"},
    {0x01FC, "\x92"},
    {0x01FD, "\x91"},
    {0x01FE, "O"},
    {0x01FF, "o"},
    {0x0218, "S"},
    {0x0219, "s"},
    {0x021A, "T"},
    {0x021B, "t"},
    {0x0237, "j"},
    {0x0259, "e"},
    {0x1E9E, "SS"},
    // spacing marks, punctuation and symbols
    {0x00A4, "?"},
    {0x00A6, "|"},
    {0x00A8, "\""},
    {0x00A9, "(C)"},
    {0x00AD, "-"},
    {0x00AE, "(R)"},
    {0x00AF, "-"},
    {0x00B3, "3"},
    {0x00B4, "'"},
    {0x00B8, ","},
    {0x00B9, "1"},
    {0x00BE, "3/4"},
    {0x02B9, "'"},
    {0x02BA, "\""},
    {0x02BB, "'"},
    {0x02BC, "'"},
    {0x02C6, "^"},
    {0x02DC, "~"},
    {0x2010, "-"},
    {0x2011, "-"},
    {0x2012, "-"},
    {0x2013, "-"},
    {0x2014, "-"},
    {0x2015, "-"},
    {0x2018, "'"},
    {0x2019, "'"},
    {0x201A, ","},
    {0x201B, "'"},
    {0x201C, "\""},
    {0x201D, "\""},
    {0x201E, "\""},
    {0x201F, "\""},
    {0x2020, "+"},
    {0x2021, "+"},
    {0x2022, "\xF9"},
    {0x2026, "..."},
    {0x2030, "%o"},
    {0x2032, "'"},
    {0x2033, "\""},
    {0x2039, "<"},
    {0x203A, ">"},
    {0x2044, "/"},
    {0x20AC, "EUR"},
    {0x2113, "l"},
    {0x2116, "No"},
    {0x2117, "(P)"},
    {0x2122, "TM"},
    {0x2190, "<-"},
    {0x2192, "->"},
    {0x2212, "-"},
    {0x25A1, "\xFE"},
    {0x25D8, "\xDB"},
    {0x25CB, "o"},
    {0x25D9, "\xDB"},
    {0x2640, "f"},
    {0x266A, "?"},
    {0x266D, "b"},
    {0x266F, "#"},
    {0xFEFF, ""},
};

// Cyrillic U+0400 to U+045F, and Ukrainian U+0490, U+0491. The hard and
// the soft sign have no letter of their own and are left out.
const char* const CYRILLIC[] = {
    // U+0400
    "E", "Yo", "Dj", "Gj", "Ye", "Dz", "I",  "Yi", "J",  "Lj",   "Nj", "C", "Kj", "I", "U",  "Dz",
    "A", "B",  "V",  "G",  "D",  "E",  "Zh", "Z",  "I",  "Y",    "K",  "L", "M",  "N", "O",  "P",
    "R", "S",  "T",  "U",  "F",  "Kh", "Ts", "Ch", "Sh", "Shch", "",   "Y", "",   "E", "Yu", "Ya",
    "a", "b",  "v",  "g",  "d",  "e",  "zh", "z",  "i",  "y",    "k",  "l", "m",  "n", "o",  "p",
    "r", "s",  "t",  "u",  "f",  "kh", "ts", "ch", "sh", "shch", "",   "y", "",   "e", "yu", "ya",
    "e", "yo", "dj", "gj", "ye", "dz", "i",  "yi", "j",  "lj",   "nj", "c", "kj", "i", "u",  "dz",
};
static_assert(sizeof CYRILLIC / sizeof CYRILLIC[0] == 0x60, "one entry for each of U+0400 to U+045F");

// Greek U+0386 to U+03CE, spoken values in Latin letters.
const char* const GREEK[] = {
    // U+0386
    "A",
    "",
    "E",
    "I",
    "I",
    "",
    "O",
    "",
    "Y",
    "O",
    "i",
    // U+0391
    "A",
    "V",
    "G",
    "D",
    "E",
    "Z",
    "I",
    "Th",
    "I",
    "K",
    "L",
    "M",
    "N",
    "X",
    "O",
    "P",
    "R",
    "",
    "S",
    "T",
    "Y",
    "F",
    "Ch",
    "Ps",
    "O",
    "I",
    "Y",
    // U+03AC
    "a",
    "e",
    "i",
    "i",
    "y",
    // U+03B1
    "a",
    "v",
    "g",
    "d",
    "e",
    "z",
    "i",
    "th",
    "i",
    "k",
    "l",
    "m",
    "n",
    "x",
    "o",
    "p",
    "r",
    "s",
    "s",
    "t",
    "y",
    "f",
    "ch",
    "ps",
    "o",
    "i",
    "y",
    "o",
    "y",
    "o",
};
static_assert(sizeof GREEK / sizeof GREEK[0] == 0x3CE - 0x386 + 1, "one entry for each of U+0386 to U+03CE");

bool isgreek(char32_t u) { return u >= 0x0386 && u <= 0x03CE; }

// A Greek letter that code page 437 has (its mathematical letters).
int greekdirect(char32_t u) {
    if (u == 0x03BC) return 0xE6;  // mu, shown as the micro sign
    if (u == 0x03B2) return 0xE1;  // beta, which the code page shares with sharp s
    return unicodetocp437(u);
}

const char* greekletters(char32_t u) { return isgreek(u) ? GREEK[u - 0x0386] : nullptr; }

const char* cyrillicletters(char32_t u) {
    if (u >= 0x0400 && u <= 0x045F) return CYRILLIC[u - 0x0400];
    if (u == 0x0490) return "G";
    if (u == 0x0491) return "g";
    return nullptr;
}

bool iscapital(char32_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 0x0400 && u <= 0x042F) || (u >= 0x0391 && u <= 0x03AB) ||
           (u >= 0x00C0 && u <= 0x00DE && u != 0x00D7);
}
bool isletter(char32_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0x00C0 && u <= 0x024F) ||
           (u >= 0x0386 && u <= 0x03CE) || (u >= 0x0400 && u <= 0x045F);
}

// The replacement of one character, or nullptr when there is none.
const char* nearform(char32_t u, std::string& scratch) {
    if (u >= 0x00C0 && u <= 0x017F) return LATIN[u - 0x00C0];
    if (u >= 0x1E00 && u <= 0x1E9B) {
        scratch.assign(1, LATINADDITIONAL[u - 0x1E00]);
        return scratch.c_str();
    }
    for (const Run& r : VIETNAMESE)
        if (u >= r.from && u <= r.to) {
            scratch.assign(1, (u - r.from) % 2 == 0 ? r.capital : r.small);
            return scratch.c_str();
        }
    if (const char* c = cyrillicletters(u)) return c;
    if (const char* g = greekletters(u)) return g;
    for (const Replacement& r : OTHERS)
        if (r.u == u) return r.text;
    return nullptr;
}

// A letter with a combining mark after it, as the code page 437 letter
// when there is one.
struct Composition {
    char base;
    char32_t mark;
    char32_t letter;
};
const Composition COMPOSED[] = {
    {'a', 0x300, 0xE0}, {'e', 0x300, 0xE8}, {'i', 0x300, 0xEC}, {'o', 0x300, 0xF2}, {'u', 0x300, 0xF9},
    {'a', 0x301, 0xE1}, {'e', 0x301, 0xE9}, {'i', 0x301, 0xED}, {'o', 0x301, 0xF3}, {'u', 0x301, 0xFA},
    {'E', 0x301, 0xC9}, {'a', 0x302, 0xE2}, {'e', 0x302, 0xEA}, {'i', 0x302, 0xEE}, {'o', 0x302, 0xF4},
    {'u', 0x302, 0xFB}, {'n', 0x303, 0xF1}, {'N', 0x303, 0xD1}, {'a', 0x308, 0xE4}, {'e', 0x308, 0xEB},
    {'i', 0x308, 0xEF}, {'o', 0x308, 0xF6}, {'u', 0x308, 0xFC}, {'y', 0x308, 0xFF}, {'A', 0x308, 0xC4},
    {'O', 0x308, 0xD6}, {'U', 0x308, 0xDC}, {'a', 0x30A, 0xE5}, {'A', 0x30A, 0xC5}, {'c', 0x327, 0xE7},
    {'C', 0x327, 0xC7}, {'o', 0x30B, 0xF6}, {'u', 0x30B, 0xFC}, {'O', 0x30B, 0xD6}, {'U', 0x30B, 0xDC},
};

bool iscombining(char32_t u) { return (u >= 0x0300 && u <= 0x036F) || (u >= 0xFE20 && u <= 0xFE2F); }

int composed(char base, char32_t mark) {
    for (const Composition& c : COMPOSED)
        if (c.base == base && c.mark == mark) return unicodetocp437(c.letter);
    return -1;
}

// A replacement of several letters for a capital is all capitals when the
// word around it is in capitals: Zh in "Zhukov", ZH in "ZHUKOV".
void putletters(const char* text, bool capitals, std::string& out) {
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (capitals && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        out += c;
    }
}

}  // namespace

void cp437toutf8(std::string_view cp437, std::string& out) {
    const Utf8Table& t = utf8table();
    const char* p = cp437.data();
    const char* end = p + cp437.size();
    while (p < end) {
        // Runs of printable ASCII, the bulk of any text, go in one piece.
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7F) ++p;
        if (p > run) out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        const Utf8Form& f = t.form[static_cast<unsigned char>(*p++)];
        out.append(f.bytes, f.length);
    }
}

bool cp437togedcom(std::string_view cp437, std::string& out) {
    const size_t at = out.size();
    out.resize(at + GEDCOMGROWTH * cp437.size() + 1);
    bool uncarried = false;
    char* end = cp437togedcom(cp437, &out[at], uncarried);
    out.resize(static_cast<size_t>(end - out.data()));
    return uncarried;
}

// True when none of the eight bytes of w needs more than a copy: each is
// printable ASCII and not "@". (Each test is one for the presence of a
// byte of a kind, which these forms answer exactly.)
bool eightplain(uint64_t w) {
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
    auto haszero = [](uint64_t v) { return (v - ONES) & ~v & HIGH; };
    const uint64_t below20 = (w - 0x20 * ONES) & ~w & HIGH;  // meaningful as all bytes are below 0x80
    return ((w & HIGH) | below20 | haszero(w ^ (0x40 * ONES)) | haszero(w ^ (0x7F * ONES))) == 0;
}

char* cp437togedcom(std::string_view cp437, char* out, bool& uncarried) {
    const Utf8Table& t = utf8table();
    const char* p = cp437.data();
    const char* end = p + cp437.size();
    while (p < end) {
        // Runs of printable ASCII, the bulk of any text, go in one piece,
        // eight bytes at a time where they can.
        const char* run = p;
        for (uint64_t w; end - p >= 8 && (std::memcpy(&w, p, 8), eightplain(w));) p += 8;
        while (p < end && t.plain[static_cast<unsigned char>(*p)]) ++p;
        std::memcpy(out, run, static_cast<size_t>(p - run));
        out += p - run;
        if (p == end) break;
        const auto b = static_cast<unsigned char>(*p++);
        if (b == '@') {
            *out++ = '@';
            *out++ = '@';
            continue;
        }
        uncarried = uncarried || unsafe(b);
        std::memcpy(out, t.form[b].bytes, 4);
        out += t.form[b].length;
    }
    return out;
}

bool cp437carried(uint8_t b) { return !unsafe(b); }

bool utf8tocp437(std::string_view s, std::string& out) {
    bool changed = false;
    std::string scratch;
    // The last letter written, while a combining mark may still join it.
    char lastbase = 0;
    size_t lastat = 0;
    // Inside a run of Greek letters: spelt in Latin letters as a whole,
    // unless the code page has every one of them.
    size_t greekend = 0;
    bool greeklatin = false;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            lastbase = static_cast<char>(b);
            lastat = out.size();
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const size_t at = i;
        char32_t u = nextutf8(s, i);
        if (iscombining(u)) {
            int c = lastbase ? composed(lastbase, u) : -1;
            if (c >= 0) out[lastat] = static_cast<char>(c);
            changed = changed || c < 0;
            lastbase = 0;
            continue;
        }
        lastbase = 0;
        if (u == BAD) {
            out += '?';
            changed = true;
            continue;
        }
        if (u < 0x20 || u == 0x7F) {
            out += ' ';
            changed = true;
            continue;
        }
        if (u == NULPICTURE) {
            out += '\0';
            continue;
        }
        if (isgreek(u)) {
            if (at >= greekend) {
                // Find the run and decide once for all of it.
                size_t j = at;
                greeklatin = false;
                while (j < s.size()) {
                    size_t k = j;
                    char32_t g = nextutf8(s, k);
                    if (!isgreek(g) && !iscombining(g)) break;
                    if (isgreek(g) && greekdirect(g) < 0) greeklatin = true;
                    j = k;
                }
                greekend = j;
            }
            if (!greeklatin) {
                out += static_cast<char>(greekdirect(u));
                continue;
            }
        } else {
            int c = unicodetocp437(u);
            if (c >= 0) {
                out += static_cast<char>(c);
                continue;
            }
            c = lowsymbol(u);
            if (c >= 0) {
                out += static_cast<char>(c);
                continue;
            }
        }
        changed = true;
        const char* near = nearform(u, scratch);
        if (!near) {
            out += '?';
            continue;
        }
        bool capitals = false;
        if (iscapital(u) && std::strlen(near) > 1) {
            size_t k = i;
            char32_t next = k < s.size() ? nextutf8(s, k) : 0;
            bool prevcapital = false;
            if (at > 0) {
                // The character before, found by stepping back over its
                // continuation bytes.
                size_t p = at - 1;
                while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
                size_t q = p;
                prevcapital = iscapital(nextutf8(s, q));
            }
            capitals = iscapital(next) || (!isletter(next) && prevcapital);
        }
        size_t before = out.size();
        putletters(near, capitals, out);
        if (out.size() == before + 1 && static_cast<unsigned char>(out.back()) < 0x80) {
            lastbase = out.back();
            lastat = before;
        }
    }
    return changed;
}

// ---- character sets of GEDCOM files ----

bool validutf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        // ASCII, the usual case, is passed 32 bytes at a time, else eight.
        if (i + 32 <= n) {
            uint64_t w[4];
            std::memcpy(w, bytes.data() + i, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0) {
                i += 32;
                continue;
            }
        }
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        if (nextutf8(bytes, i) == BAD) return false;
    }
    return true;
}

namespace {

// The value of the header's CHAR line, looked for in the file's first
// lines (all character sets but UTF-16 keep ASCII as it is).
std::string findcharline(std::string_view bytes) {
    size_t limit = std::min<size_t>(bytes.size(), 1 << 16);
    size_t pos = 0;
    bool first = true;
    while (pos < limit) {
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        size_t a = line.find_first_not_of(" \t");
        if (a != std::string_view::npos) {
            line = line.substr(a);
            // The header ends at the next record.
            if (!first && line.size() > 1 && line[0] == '0' && (line[1] == ' ' || line[1] == '\t')) break;
            first = false;
            if (line.size() > 7 && line[0] == '1' && upper(line.substr(1, 6)) == " CHAR ") {
                std::string_view v = line.substr(7);
                size_t e = v.find_last_not_of(" \t");
                return upper(e == std::string_view::npos ? std::string_view{} : v.substr(0, e + 1));
            }
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace

Charset detectcharset(std::string_view bytes, size_t& bomlength, std::string& charline) {
    bool byvalidity = false;
    const Charset c = declaredcharset(bytes, bomlength, charline, byvalidity);
    if (!byvalidity) return c;
    return validutf8(bytes) ? Charset::Utf8 : Charset::Windows1252;
}

Charset declaredcharset(std::string_view bytes, size_t& bomlength, std::string& charline, bool& byvalidity) {
    byvalidity = false;
    bomlength = 0;
    charline.clear();
    auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        bomlength = 3;
        charline = findcharline(bytes.substr(3));
        return Charset::Utf8;
    }
    if (at(0) == 0xFF && at(1) == 0xFE) {
        bomlength = 2;
        return Charset::Utf16Le;
    }
    if (at(0) == 0xFE && at(1) == 0xFF) {
        bomlength = 2;
        return Charset::Utf16Be;
    }
    // "0 HEAD" in UTF-16 without a mark: every second byte is zero.
    if (at(0) == '0' && at(1) == 0) return Charset::Utf16Le;
    if (at(0) == 0 && at(1) == '0') return Charset::Utf16Be;
    charline = findcharline(bytes);
    const std::string& c = charline;
    if (c == "ANSEL") return Charset::Ansel;
    if (c == "ANSI" || c == "WINDOWS" || c == "WINDOWS-1252" || c == "CP1252" || c == "IBM WINDOWS")
        return Charset::Windows1252;
    if (c == "LATIN1" || c == "ISO-8859-1" || c == "ISO8859-1" || c == "ISO-LATIN-1") return Charset::Latin1;
    if (c == "IBMPC" || c == "IBM-PC" || c == "IBM PC" || c == "CP437" || c == "IBM DOS" || c == "MSDOS")
        return Charset::Cp437;
    // UTF-8, UNICODE (as UTF-8 when the bytes are 8-bit), ASCII, none or
    // anything else: UTF-8 when the bytes are UTF-8, which ASCII is too.
    byvalidity = true;
    return Charset::Utf8;
}

const char* charsetname(Charset c) {
    switch (c) {
    case Charset::Utf8: return "UTF-8";
    case Charset::Utf16Le: return "UTF-16 (little-endian)";
    case Charset::Utf16Be: return "UTF-16 (big-endian)";
    case Charset::Ansel: return "ANSEL";
    case Charset::Windows1252: return "Windows-1252";
    case Charset::Latin1: return "ISO-8859-1";
    case Charset::Cp437: return "code page 437";
    }
    return "";
}

namespace {

const char32_t WINDOWS1252[32] = {0x20AC, BAD,    0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, BAD,    0x017D, BAD,
                                  BAD,    0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, BAD,    0x017E, 0x0178};

// ANSEL (ANSI/NISO Z39.47) with the additions GEDCOM uses: 0xA1-0xC8 and
// 0xCF spacing characters, 0xE0-0xFE combining marks. 0 is undefined.
char32_t anselchar(unsigned char b) {
    static const char32_t SPACING[] = {// 0xA1
                                       0x0141, 0x00D8, 0x0110, 0x00DE, 0x00C6, 0x0152, 0x02B9, 0x00B7, 0x266D, 0x00AE,
                                       0x00B1, 0x01A0, 0x01AF, 0x02BC, 0, 0x02BB, 0x0142, 0x00F8, 0x0111, 0x00FE,
                                       0x00E6, 0x0153, 0x02BA, 0x0131, 0x00A3, 0x00F0, 0, 0x01A1, 0x01B0, 0x25A1,
                                       0x25A0, 0x00B0, 0x2113, 0x2117, 0x00A9, 0x266F, 0x00BF, 0x00A1, 0x00DF, 0x20AC,
                                       // 0xC9
                                       0, 0, 0, 0, 0, 0, 0x00DF};
    static const char32_t COMBINING[] = {// 0xE0
                                         0x0309, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,
                                         0x0308, 0x030C, 0x030A, 0xFE20, 0xFE21, 0x0315, 0x030B, 0x0310,
                                         0x0327, 0x0328, 0x0323, 0x0324, 0x0325, 0x0333, 0x0332, 0x0326,
                                         0x031C, 0x032E, 0xFE22, 0xFE23, 0,      0,      0x0313};
    if (b >= 0xA1 && b <= 0xCF) return SPACING[b - 0xA1];
    if (b >= 0xE0 && b <= 0xFE) return COMBINING[b - 0xE0];
    return 0;
}

void decodeansel(std::string_view bytes, std::string& out, std::vector<int>& badlines, int& line) {
    std::string pending;  // combining marks waiting for their letter
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\n') ++line;
        if (b < 0x80) {
            // A mark before a line end has no letter and is dropped; before
            // any other character it follows that character.
            if (b == '\r' || b == '\n') pending.clear();
            out += ch;
            out += pending;
            pending.clear();
            continue;
        }
        // The non-spacing controls and joiners of ANSEL carry no letter.
        if (b == 0x88 || b == 0x89 || b == 0x8D || b == 0x8E) continue;
        char32_t u = anselchar(b);
        if (u == 0) {
            if (badlines.empty() || badlines.back() != line) badlines.push_back(line);
            pututf8(BAD, out);
            continue;
        }
        if (b >= 0xE0) {
            pututf8(u, pending);
            continue;
        }
        pututf8(u, out);
        if (!pending.empty()) {
            out += pending;
            pending.clear();
        }
    }
    out += pending;
}

void decodeutf16(std::string_view bytes, bool little, std::string& out, std::vector<int>& badlines, int& line) {
    auto unit = [&](size_t i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    };
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            char32_t lo = unit(i);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                i += 2;
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (badlines.empty() || badlines.back() != line) badlines.push_back(line);
            u = BAD;
        }
        if (u == '\n') ++line;
        pututf8(u, out);
    }
    if (i < bytes.size() && (badlines.empty() || badlines.back() != line)) badlines.push_back(line);
}

void decodeeightbit(std::string_view bytes, Charset cs, std::string& out, std::vector<int>& badlines, int& line) {
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\n') ++line;
        if (b < 0x80) {
            out += ch;
            continue;
        }
        char32_t u;
        if (cs == Charset::Cp437)
            u = cp437tounicode(b);
        else if (cs == Charset::Windows1252 && b < 0xA0)
            u = WINDOWS1252[b - 0x80];
        else
            u = b;
        if (u == BAD && (badlines.empty() || badlines.back() != line)) badlines.push_back(line);
        pututf8(u, out);
    }
}

}  // namespace

void decodetoutf8(std::string_view bytes, Charset cs, std::string& out, std::vector<int>& badlines) {
    int line = 1;
    switch (cs) {
    case Charset::Utf8: {
        // Bytes that are not UTF-8 are read as Windows-1252, which is
        // what such a file most likely holds there.
        size_t i = 0;
        while (i < bytes.size()) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b < 0x80) {
                if (b == '\n') ++line;
                out += static_cast<char>(b);
                ++i;
                continue;
            }
            size_t at = i;
            char32_t u = nextutf8(bytes, i);
            if (u == BAD) {
                if (badlines.empty() || badlines.back() != line) badlines.push_back(line);
                decodeeightbit(bytes.substr(at, 1), Charset::Windows1252, out, badlines, line);
                continue;
            }
            out.append(bytes.substr(at, i - at));
        }
        break;
    }
    case Charset::Utf16Le:
    case Charset::Utf16Be: decodeutf16(bytes, cs == Charset::Utf16Le, out, badlines, line); break;
    case Charset::Ansel: decodeansel(bytes, out, badlines, line); break;
    case Charset::Windows1252:
    case Charset::Latin1:
    case Charset::Cp437: decodeeightbit(bytes, cs, out, badlines, line); break;
    }
}

}  // namespace kx
