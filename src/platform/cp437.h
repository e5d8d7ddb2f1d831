// Code page 437, the character set of the DOS screen, and Unicode.
#pragma once
#include <cstdint>

namespace kx {

// The Unicode character that CP437 byte b shows as.
char32_t cp437tounicode(uint8_t b);
// The CP437 byte for a Unicode character; -1 when CP437 has none.
int unicodetocp437(char32_t u);

}  // namespace kx
