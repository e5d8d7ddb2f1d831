/*
 * Keeps a text screen as a grid of character and attribute cells, addressed by row and column from
 * 1. Placed text is clipped at the edges, while streamed output wraps and scrolls above the last
 * row. Both write in the current attribute, move the shared cursor and set the dirty flag.
 */
#include "platform/screen.h"

namespace kx {

void attrcolours(uint8_t attr, int& fg, int& bg) {
    // Attribute 158 gives foreground 14 + 16 = 30 and background 30 / 16 = 1: the top bit goes to
    // the foreground.
    fg = attr % 16 + (attr >= 128 ? 16 : 0);
    bg = (attr % 128) / 16;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

Cell& cellat(Screen& s, int row, int col) {
    return s.cells[(clamp(row, 1, ROWS) - 1) * COLS + clamp(col, 1, COLS) - 1];
}

const Cell& cellat(const Screen& s, int row, int col) {
    return s.cells[(clamp(row, 1, ROWS) - 1) * COLS + clamp(col, 1, COLS) - 1];
}

void puttext(Screen& s, int row, int col, std::string_view text) {
    if (row < 1 || row > ROWS) return;
    int c = col;
    for (char ch : text) {
        if (c > COLS) break;
        // Columns left of the screen use up characters unseen: "ABCD" at column -1 shows C in
        // column 1 and D in column 2.
        if (c >= 1) cellat(s, row, c) = Cell{static_cast<uint8_t>(ch), s.attr};
        ++c;
    }
    s.row = row;
    s.col = clamp(c, 1, COLS);
    s.dirty = true;
}

void putrepeat(Screen& s, int row, int col, int n, uint8_t ch) {
    if (n > 0) puttext(s, row, col, std::string(static_cast<size_t>(n), static_cast<char>(ch)));
}

void locate(Screen& s, int row, int col) {
    s.row = clamp(row, 1, ROWS);
    s.col = clamp(col, 1, COLS);
    s.dirty = true;
}

void showcursor(Screen& s, bool shown) {
    s.cursorshown = shown;
    s.dirty = true;
}

void clearscreen(Screen& s) {
    for (auto& c : s.cells) c = Cell{' ', s.attr};
    s.row = 1;
    s.col = 1;
    s.dirty = true;
}

std::string textat(const Screen& s, int row, int col, int len) {
    std::string out;
    for (int i = 0; i < len; ++i) {
        int c = col + i;
        out += (c >= 1 && c <= COLS) ? static_cast<char>(cellat(s, row, c).ch) : ' ';
    }
    return out;
}

uint8_t attrat(const Screen& s, int row, int col) { return cellat(s, row, col).attr; }

void scrollup(Screen& s) {
    // The last row is neither moved nor cleared.
    for (int r = 1; r < ROWS - 1; ++r)
        for (int c = 1; c <= COLS; ++c) cellat(s, r, c) = cellat(s, r + 1, c);
    for (int c = 1; c <= COLS; ++c) cellat(s, ROWS - 1, c) = Cell{' ', s.attr};
    s.dirty = true;
}

static void newline(Screen& s) {
    s.col = 1;
    if (s.row >= ROWS - 1)
        scrollup(s);
    else
        ++s.row;
}

void screenout(Screen& s, std::string_view bytes) {
    if (s.row > ROWS - 1) s.row = ROWS - 1;
    for (char ch : bytes) {
        // A line feed right after a carriage return belongs to it.
        bool follows = s.lastcr;
        // Kept in the screen, so a pair split between two calls still makes one line break.
        s.lastcr = ch == '\r';
        if (ch == '\r' || (ch == '\n' && !follows)) {
            newline(s);
            continue;
        }
        if (ch == '\n') continue;
        // Wrapping waits for the next character, so a full line followed by a carriage return
        // advances one row, not two.
        if (s.col > COLS) newline(s);
        cellat(s, s.row, s.col) = Cell{static_cast<uint8_t>(ch), s.attr};
        ++s.col;
    }
    s.dirty = true;
}

}  // namespace kx
