#include "transfer/transfer.h"

namespace kx {

// The first digit of the level's magnitude, as digits gives it, for a level
// of more than one digit.
char levelcharof(int level) {
    unsigned long m = digitmagnitude(level);
    while (m >= 10) m /= 10;
    return static_cast<char>('0' + m);
}

std::string headerstart() { return "0HH"; }
std::string endline() { return "0ND "; }

}  // namespace kx
