#include "transfer/counters.h"

#include <cstring>

#include "forms/display.h"
#include "forms/text.h"

namespace kx {

namespace {

// Counter kind k stands at row COUNTROW + k; five positions from COUNTCOL.
constexpr int COUNTROW = 14;
constexpr int COUNTCOL = 43;

}  // namespace

namespace {

constexpr int WIDTH = 5;
constexpr int32_t MAXSHOWN = 99999;

// The text of count c right-aligned in five positions, "*****" past them.
// One more than the count the text stood for carries from its last digit.
void counttext(State::CounterText& t, int32_t c) {
    if (c == t.count + 1 && c > 1 && c <= MAXSHOWN) {
        int i = WIDTH - 1;
        for (; t.text[static_cast<size_t>(i)] == '9'; --i) t.text[static_cast<size_t>(i)] = '0';
        char& d = t.text[static_cast<size_t>(i)];
        d = d == ' ' ? '1' : static_cast<char>(d + 1);
    } else {
        t.text.fill(c > MAXSHOWN ? '*' : ' ');
        if (c <= MAXSHOWN) digitsbefore(t.text.data() + WIDTH, static_cast<unsigned long>(c < 0 ? 0 : c));
    }
    t.count = c;
}

}  // namespace

void tally(State& st, int kind) {
    if (kind < 0 || kind >= NUMCOUNTERS) return;
    int32_t& c = st.counters[static_cast<size_t>(kind)];
    if (c < INT32_MAX) ++c;
    // The cells are set directly, so that the colours and the cursor of what
    // is being drawn stay as they are. A walk tallies every record it
    // writes, so the digits go into the five cells from the right, without a
    // text being made first. A count beyond five positions shows as
    // "*****", never cut to its last digits.
    State::CounterText& t = st.countertext[static_cast<size_t>(kind)];
    counttext(t, c);
    const uint8_t attr = roleattr(st, ROLE_COUNT);
    Screen& s = st.plat.con.screen;
    // The five cells of a row lie side by side.
    Cell* cells = &s.cells[static_cast<size_t>((COUNTROW + kind - 1) * COLS + COUNTCOL - 1)];
    for (int i = 0; i < WIDTH; ++i) cells[i] = Cell{static_cast<uint8_t>(t.text[static_cast<size_t>(i)]), attr};
    s.dirty = true;
}

void clearcounters(State& st) {
    setrole(st, ROLE_NORMAL);
    for (int k = 0; k < NUMCOUNTERS; ++k) {
        writeat(st, COUNTROW + k, COUNTCOL, "     ");
        st.counters[static_cast<size_t>(k)] = 0;
    }
}

}  // namespace kx
