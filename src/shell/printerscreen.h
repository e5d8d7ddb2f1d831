// The printer screen's loading of a printer set-up from the SETUP table
// file, exposed for its tests.
#pragma once
#include "core/state.h"

namespace kx {

// Loads set-up n from the SETUP table file (filenames 1) into prtparms:
// element 0 bytes 1-4 and the control strings of elements 1-5. A record
// that holds no set-up loads nothing and says so; a file that cannot be
// read asks for the diskette until it can, or until the user gives up.
void loadsetup(State& st, int n);

}  // namespace kx
