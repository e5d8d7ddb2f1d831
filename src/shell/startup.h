// Start-up: the program-wide values, then the menu screen.
#pragma once
#include "core/state.h"

namespace kx {

// Prepares every program-wide value from the shared settings in st.set,
// draws the menu screen, and finishes what a crash cut short (an import's
// raise of the counts, an address conversion), saying so on row 25. The
// caller then enters menuloop.
void startup(State& st);

}  // namespace kx
