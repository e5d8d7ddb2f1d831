#include "forms/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

void fit(std::string_view text, size_t width, std::string& out) {
    // Written over out's characters in place: the readers that call this
    // once per line or record find out at its width from the last time.
    if (out.size() != width) out.resize(width);
    const size_t n = std::min(text.size(), width);
    if (n > 0) std::memcpy(&out[0], text.data(), n);
    if (width > n) std::memset(&out[n], ' ', width - n);
}

std::string fit(std::string_view text, size_t width) {
    std::string out;
    fit(text, width, out);
    return out;
}

// "00" to "99": two digits for each division, so that a number waits on
// half as many of them.
const char DIGITPAIRS[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

std::string digits(long n) {
    char buf[NUMBERROOM];
    return std::string(buf, writedigits(buf, n));
}

std::string rightalign(long n, size_t width) {
    char buf[NUMBERROOM];
    char* end = buf + NUMBERROOM;
    char* from = digitsbefore(end, digitmagnitude(n));
    if (n < 0) *--from = '-';
    const size_t len = static_cast<size_t>(end - from);
    std::string s(std::max(width, len), ' ');
    std::copy(from, end, s.end() - static_cast<long>(len));
    return s;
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

namespace {

// Rounded values are held at +-1e15 (roundnumber).
constexpr long long NUMBERLIMIT = 1000000000000000LL;

}  // namespace

bool readwhole(std::string_view text, long long& v) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p == ' ') ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long m = 0;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9) {
            if (*p == '.') return false;
            break;
        }
        m = m * 10 + d;
        // Held at the limit, whatever digits or fraction follow.
        if (m > NUMBERLIMIT) {
            m = NUMBERLIMIT;
            break;
        }
    }
    v = negative ? -m : m;
    return true;
}

long long roundnumber(double v) {
    constexpr double LIMIT = static_cast<double>(NUMBERLIMIT);
    if (!(v > -LIMIT)) return static_cast<long long>(-LIMIT);
    if (v > LIMIT) return static_cast<long long>(LIMIT);
    return static_cast<long long>(std::round(v));
}

long long numberof(std::string_view text) {
    long long v = 0;
    return readwhole(text, v) ? v : roundnumber(readnumber(text));
}

}  // namespace kx
