// The functions of the main menu. Each runs to its end and returns to the
// menu loop, whatever its outcome.
#pragma once
#include "core/state.h"

namespace kx {

void editfilenames(State& st);    // F1
void editprinter(State& st);      // F2
void transferoptions(State& st);  // F3
void exportfile(State& st);       // F4
void importfile(State& st);       // F5
void listfile(State& st);         // F6
void convertaddr(State& st);      // F7

}  // namespace kx
