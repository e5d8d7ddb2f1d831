// What the export and the import share beyond the transfer format: the
// type counters they show as records go by, and the test of the
// information types the transfer options switch on.
#pragma once
#include <cstring>

#include "core/state.h"

namespace kx {

// Counter kind k stands at row COUNTERROW + k; COUNTERWIDTH positions from
// COUNTERCOL.
constexpr int COUNTERROW = 14;
constexpr int COUNTERCOL = 43;
constexpr int COUNTERWIDTH = 5;

// The cells of counter kind put on the screen. They are set directly, so
// that the colours and the cursor of what is being drawn stay as they are;
// the five cells of a row lie side by side.
inline void showcount(State& st, int kind) {
    Screen& s = st.plat.con.screen;
    const State::CounterText& t = st.countertext[static_cast<size_t>(kind)];
    std::memcpy(&s.cells[static_cast<size_t>((COUNTERROW + kind - 1) * COLS + COUNTERCOL - 1)], t.cells.data(),
                sizeof t.cells);
    s.dirty = true;
}
// tally for a count whose cells change beyond the last digit.
void tallyslow(State& st, int kind);
// Adds 1 to counter kind (0-9) and shows it, right-aligned in five
// positions ("*****" past 99999), at row 14 + kind, column 43 in the count
// colours. The screen's colours and cursor are left as they were.
// Inline: the export and the import count every record, and nine counts in
// ten only add 1 to the last digit of the count shown, drawn in the count
// colours by the count before (colours do not change while records go by).
inline void tally(State& st, int kind) {
    if (kind >= 0 && kind < NUMCOUNTERS) {
        int32_t& c = st.counters[static_cast<size_t>(kind)];
        State::CounterText& t = st.countertext[static_cast<size_t>(kind)];
        uint8_t& last = t.cells[COUNTERWIDTH - 1].ch;
        if (c == t.count && c > 0 && last >= '0' && last < '9') {
            ++last;
            t.count = ++c;
            showcount(st, kind);
            return;
        }
    }
    tallyslow(st, kind);
}
// Adds n to counter kind and shows it, as tally does for 1.
void tallyby(State& st, int kind, int32_t n);
// Every counter off the screen (blanks in the normal colours) and back to 0.
void clearcounters(State& st);
// True when any of the information types in bits is switched on.
inline bool infoon(const State& st, unsigned bits) { return (st.infomask & bits) != 0; }

}  // namespace kx
