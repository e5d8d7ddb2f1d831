// Start-up: the program-wide values, then the menu screen.
#pragma once
#include "core/state.h"

namespace kx {

// Prepares every program-wide value from the shared settings in st.set and
// draws the menu screen. The caller then enters menuloop.
void startup(State& st);

}  // namespace kx
