// Time of day and date, from the local clock or, in tests, fixed values.
#pragma once
#include <string>

namespace kx {

struct Clock {
    bool fake = false;
    std::string faketime = "12:00:00";
    std::string fakedate = "01-01-2000";
};

std::string timeofday(const Clock& c);  // hh:mm:ss
std::string today(const Clock& c);      // mm-dd-yyyy

}  // namespace kx
