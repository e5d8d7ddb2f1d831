// What the suite's initialiser sets up on a new installation: the shared
// settings and the printer SETUP table file.
#pragma once
#include <string>

namespace kx {

// The complete default settings file.
std::string defaultsettings();

}  // namespace kx
