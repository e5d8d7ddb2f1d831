#include "transfer/counters.h"

#include <cstring>

#include "forms/display.h"
#include "forms/text.h"

namespace kx {

namespace {

constexpr int32_t MAXSHOWN = 99999;

// The cells of count c right-aligned in five positions, "*****" past them,
// in the attribute attr. One more than the count they stood for carries
// from their last digit.
void countcells(State::CounterText& t, int32_t c, uint8_t attr) {
    auto& cells = t.cells;
    if (c == t.count + 1 && c > 1 && c <= MAXSHOWN) {
        int i = COUNTERWIDTH - 1;
        for (; cells[static_cast<size_t>(i)].ch == '9'; --i) cells[static_cast<size_t>(i)].ch = '0';
        uint8_t& d = cells[static_cast<size_t>(i)].ch;
        d = d == ' ' ? '1' : static_cast<uint8_t>(d + 1);
    } else {
        char text[COUNTERWIDTH];
        std::memset(text, c > MAXSHOWN ? '*' : ' ', COUNTERWIDTH);
        if (c <= MAXSHOWN) digitsbefore(text + COUNTERWIDTH, static_cast<unsigned long>(c < 0 ? 0 : c));
        for (int i = 0; i < COUNTERWIDTH; ++i) cells[static_cast<size_t>(i)].ch = static_cast<uint8_t>(text[i]);
    }
    if (cells[0].attr != attr)
        for (Cell& cell : cells) cell.attr = attr;
    t.count = c;
}

}  // namespace

void tallyslow(State& st, int kind) {
    if (kind < 0 || kind >= NUMCOUNTERS) return;
    int32_t& c = st.counters[static_cast<size_t>(kind)];
    if (c < INT32_MAX) ++c;
    // The cells are set directly, so that the colours and the cursor of what
    // is being drawn stay as they are. A count beyond five positions shows
    // as "*****", never cut to its last digits.
    State::CounterText& t = st.countertext[static_cast<size_t>(kind)];
    countcells(t, c, roleattr(st, ROLE_COUNT));
    showcount(st, kind);
}

void tallyby(State& st, int kind, int32_t n) {
    if (kind < 0 || kind >= NUMCOUNTERS || n <= 0) return;
    if (n == 1) return tally(st, kind);
    int32_t& c = st.counters[static_cast<size_t>(kind)];
    c = n > INT32_MAX - c ? INT32_MAX : c + n;
    State::CounterText& t = st.countertext[static_cast<size_t>(kind)];
    countcells(t, c, roleattr(st, ROLE_COUNT));
    showcount(st, kind);
}

void clearcounters(State& st) {
    setrole(st, ROLE_NORMAL);
    for (int k = 0; k < NUMCOUNTERS; ++k) {
        writeat(st, COUNTERROW + k, COUNTERCOL, "     ");
        st.counters[static_cast<size_t>(k)] = 0;
    }
}

}  // namespace kx
