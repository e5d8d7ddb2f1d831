#include "forms/text.h"

#include <cmath>

namespace kx {

std::string fit(std::string_view text, size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

bool allblank(std::string_view text) {
    for (char c : text)
        if (c != ' ') return false;
    return true;
}

std::string digits(long n) {
    unsigned long m = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    return std::to_string(m);
}

std::string rightalign(long n, size_t width) {
    std::string s = std::to_string(n);
    if (s.size() >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

std::string lastchars(std::string_view text, size_t n) {
    if (text.size() <= n) return std::string(text);
    return std::string(text.substr(text.size() - n));
}

std::string capitals(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

double readnumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0;
    bool fraction = false;
    double scale = 0.1;  // place value of the next digit after the point
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !fraction) {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (!fraction) {
                value = value * 10 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

long long roundnumber(double v) {
    constexpr double LIMIT = 1e15;
    if (!(v > -LIMIT)) return static_cast<long long>(-LIMIT);
    if (v > LIMIT) return static_cast<long long>(LIMIT);
    return static_cast<long long>(std::round(v));
}

long long numberof(std::string_view text) { return roundnumber(readnumber(text)); }

int16_t getint(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void putint(uint8_t* p, int16_t v) {
    auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace kx
