// Drawing on the screen in the colours of the shared colour roles, the
// message line (row 25) and the error tone.
#pragma once
#include <string_view>

#include "core/state.h"

namespace kx {

// The attribute of a colour role. Inline, as attribute is.
inline uint8_t roleattr(const State& st, int role) {
    const auto& fg = st.set.fgcolor;
    const auto& bg = st.set.bgcolor;
    int f = role >= 0 && role < static_cast<int>(fg.size()) ? fg[static_cast<size_t>(role)] : 7;
    int b = role >= 0 && role < static_cast<int>(bg.size()) ? bg[static_cast<size_t>(role)] : 0;
    return attribute(f, b);
}
// Makes the colours of a role the current colours.
void setrole(State& st, int role);
void setcolours(State& st, int fg, int bg);
// Writes text at (row, col) in the current colours.
void writeat(State& st, int row, int col, std::string_view text);
// Blanks columns from to to of a row in the current colours.
void blankrow(State& st, int row, int from, int to);

// A message on row 25 in the normal colours: blanks from column 1 up to
// col, the text, then blanks up to column 78.
void message(State& st, int col, std::string_view text);
// The text alone at col of row 25, in the normal colours.
void messageat(State& st, int col, std::string_view text);
// Blanks row 25, columns 1-78, in the normal colours.
void clearmessage(State& st);

// The error tone, for every rejected key and failed operation.
void errtone(State& st);

// ---- one-key questions ----
// One keystroke as an answer, without echo: its character, or 0 for an
// extended key, so that no scan code is ever taken for an answer or for
// the key typed next.
int answerkey(State& st);
// The question on row 25 from col, as message writes it, and its answer.
int askkey(State& st, int col, std::string_view question);
// A question that only Y and N answer: true for Y, false for N or Esc,
// letters without regard to case; any other key sounds the error tone and
// the question waits on.
bool askyesno(State& st, int col, std::string_view question);

// Keyboard, as the functions of the program use it.
Keystroke getkey(State& st);
int getchar1(State& st);  // one character; an extended key gives 0, then its scan code

}  // namespace kx
