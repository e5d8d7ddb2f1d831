/*
 * Formats the local time and date through one strftime helper, whose 32-byte buffer holds their 8
 * or 10 characters; a fake clock bypasses it.
 */
#include "platform/clock.h"

#include <ctime>

namespace kx {

static std::string formatnow(const char* fmt) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

std::string timeofday(const Clock& c) { return c.fake ? c.faketime : formatnow("%H:%M:%S"); }

std::string today(const Clock& c) { return c.fake ? c.fakedate : formatnow("%m-%d-%Y"); }

}  // namespace kx
