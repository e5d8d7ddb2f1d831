// What the export and the import share beyond the transfer format: the
// type counters they show as records go by, and the test of the
// information types the transfer options switch on.
#pragma once
#include "core/state.h"

namespace kx {

// Adds 1 to counter kind (0-9) and shows it, right-aligned in five
// positions ("*****" past 99999), at row 14 + kind, column 43 in the count
// colours. The screen's
// colours and cursor are left as they were.
void tally(State& st, int kind);
// Every counter off the screen (blanks in the normal colours) and back to 0.
void clearcounters(State& st);
// True when any of the information types in bits is switched on.
inline bool infoon(const State& st, unsigned bits) { return (st.infomask & bits) != 0; }

}  // namespace kx
