// F5: the import of a transfer file into the database.
#pragma once
#include "core/state.h"

namespace kx {

// Runs the import to its end, whatever its outcome; the menu loop then
// closes the files and the printer.
void importfile(State& st);

}  // namespace kx
