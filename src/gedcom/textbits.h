// Small pieces of text work the GEDCOM files need in several places.
#pragma once
#include <string>
#include <string_view>

namespace kx {

// Without the blanks and tabs at its end (at both ends). (Not files.h's
// trimright: a GEDCOM value keeps its NUL bytes, and is a view.)
inline std::string_view trimend(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    return s.substr(0, n);
}
inline std::string_view trimends(std::string_view s) {
    s = trimend(s);
    size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
    return s.substr(a);
}

// The letters a-z in capitals, as GEDCOM writes its keywords.
inline std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

// True when the text is digits only (and not empty).
inline bool alldigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace kx
