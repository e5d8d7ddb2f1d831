// The main menu: the program's only resting state.
#pragma once
#include "core/state.h"

namespace kx {

// Draws the whole menu screen.
void drawmenu(State& st);
// Writes the file names, the printer parameters and the information-type
// digits into the drawn menu screen.
void showfiles(State& st);
// Writes the printer parameters and the information-type digits.
void showprinter(State& st);
// Writes the eight information-type digits.
void showmarks(State& st);
// Writes the ten header values into the drawn header form's fields.
void showhdrvals(State& st);
// Writes the digit k + 1 (k 0-7) in the heading colours when type k + 1 is
// selected, else in the normal colours.
void showmark(State& st, int k);

// Closes every file a function left open.
void closeall(State& st);

// The menu key loop. Returns only when the program ends (F9 handed control
// to KELMENU, which in a real run replaces this process).
void menuloop(State& st);
// F9: writes the settings back and starts KELMENU. Returns true when
// KELMENU was started, false when the user chose to stay in the program.
bool handback(State& st);

}  // namespace kx
