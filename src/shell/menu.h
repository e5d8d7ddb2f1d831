// The main menu: the program's only resting state.
#pragma once
#include "core/state.h"

namespace kx {

// The menu key loop. Returns only when the program ends (F9 handed control
// to KELMENU, which in a real run replaces this process).
void menuloop(State& st);
// F9: writes the settings back and starts KELMENU. Returns true when
// KELMENU was started, false when the user chose to stay in the program.
bool handback(State& st);

}  // namespace kx
