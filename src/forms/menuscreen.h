// The main menu screen, drawn from the form definitions, and the parts of
// it that the functions draw again as they go.
#pragma once
#include "core/state.h"

namespace kx {

// The file names of the main form's fields, in form order.
constexpr FileSlot MENUFILES[] = {FILE_NAME, FILE_ADDR, FILE_MISC, FILE_INDX, FILE_SELECT, FILE_TRANSFER};

// The two frames of the menu screen: the outer one round the whole screen
// and the panel at the lower right, where the options, the header form and
// the counters appear. The frame that has the keyboard is drawn active.
constexpr int PANELROW = 12;
constexpr int PANELCOL = 41;
enum class Frame { Menu, Panel };
void activeframe(State& st, Frame active);
// Blanks the inside of the panel.
void clearpanel(State& st);

// The header values start as the header form's own texts.
void takeheaderdefaults(State& st);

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

}  // namespace kx
