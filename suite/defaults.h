// What the suite's initialiser sets up on a new installation: the shared
// settings (the printer SETUP table file is in setupfile.h).
#pragma once
#include <string>

namespace kx {

// The complete default settings file. Roles 1, 7, 8 and 9 (normal text and
// the three kinds of input field) have four distinct colour pairs, since the
// field editor knows a field by its colours; the printer parameters are
// those of set-up 1 of the SETUP table.
std::string defaultsettings();

}  // namespace kx
