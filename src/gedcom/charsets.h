// Characters between the suite's code page 437 and GEDCOM: code page 437
// to UTF-8 and back, with the closest code page 437 letters for what the
// code page lacks (a transliteration: accented Latin letters it has no
// form for, Cyrillic, Greek, typographic marks), and the character sets
// GEDCOM files come in, decoded to UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Appends the UTF-8 form of code page 437 text: each byte as the screen
// shows it (bytes 1-31 as their symbols), byte 0 as the control picture of
// NUL.
void cp437toutf8(std::string_view cp437, std::string& out);
// The same as a string of its own: a text shown in a message or a report.
inline std::string utf8of(std::string_view cp437) {
    std::string s;
    cp437toutf8(cp437, s);
    return s;
}
// The same for a GEDCOM line value: an "@" is written twice, as GEDCOM
// wants it in text. True when the text holds a byte that cp437carried
// refuses.
bool cp437togedcom(std::string_view cp437, std::string& out);
// The same into room the caller made: GEDCOMGROWTH bytes for each byte of
// the text (a character takes up to three in UTF-8, an "@" two) and one
// more (each character is copied as four). Returns the end; uncarried is
// set as the result above.
constexpr size_t GEDCOMGROWTH = 3;
char* cp437togedcom(std::string_view cp437, char* out, bool& uncarried);
// False for the code page 437 bytes whose symbols come back as other
// characters: the control codes that would break a line or reach a printer
// as a command (bell, backspace, tab, line feed, form feed, carriage return,
// end of file, escape).
bool cp437carried(uint8_t b);

// Appends the code page 437 form of UTF-8 text. True when any character
// had to change: a transliteration, a dropped accent, "?" for a character
// without a near form, a blank for a control character, or a byte that is
// not UTF-8.
bool utf8tocp437(std::string_view utf8, std::string& out);

// ---- the character sets of GEDCOM files ----
enum class Charset : uint8_t { Utf8, Utf16Le, Utf16Be, Ansel, Windows1252, Latin1, Cp437 };

// The character set of a GEDCOM file: a byte order mark first, then the
// look of UTF-16 without one, then the CHAR line of its header (ANSEL, ANSI,
// UTF-8, UNICODE, ASCII, IBMPC ...); a file without a usable CHAR line is
// UTF-8 when it is valid UTF-8, else Windows-1252. bomlength is the number
// of bytes the mark takes.
Charset detectcharset(std::string_view bytes, size_t& bomlength, std::string& charline);
// The same without the look at every byte: byvalidity says that the set
// is UTF-8 when the bytes are valid UTF-8 and Windows-1252 when not, which
// the caller finds out (a large file is checked in pieces side by side).
Charset declaredcharset(std::string_view bytes, size_t& bomlength, std::string& charline, bool& byvalidity);
const char* charsetname(Charset c);

// Decodes bytes of the character set into UTF-8. The numbers of the lines
// (counted from 1 from the first byte given) that held bytes the set does
// not define are listed in badlines; such bytes become U+FFFD. ANSEL's
// combining marks, which come before their letter, follow it in UTF-8.
void decodetoutf8(std::string_view bytes, Charset cs, std::string& out, std::vector<int>& badlines);
// True when the bytes are valid UTF-8 throughout.
bool validutf8(std::string_view bytes);

}  // namespace kx
