// F4: the export of the database to the transfer file.
#pragma once
#include "core/state.h"

namespace kx {

// Runs the export to its end, whatever its outcome; the menu loop then
// closes the files.
void exportfile(State& st);

}  // namespace kx
