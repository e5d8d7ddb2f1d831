// F6: the transfer file listed on the screen or the printer destination.
#pragma once
#include "core/state.h"

namespace kx {

// Runs the listing to its end, whatever its outcome; the menu loop then
// closes the files and the output.
void listfile(State& st);

}  // namespace kx
