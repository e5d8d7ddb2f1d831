// The 80 x 25 text screen held in memory. Every part of the program reads
// and writes this array; the terminal backend only renders it. Rows and
// columns count from 1, as on the DOS console the program was made for.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

constexpr int ROWS = 25;
constexpr int COLS = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
};

struct Screen {
    std::array<Cell, ROWS * COLS> cells{};
    int row = 1;  // cursor row
    int col = 1;  // cursor column
    bool cursorshown = false;
    uint8_t attr = 7;     // attribute used by every write
    bool dirty = true;    // changed since the last render
    bool lastcr = false;  // teletype output: the last byte was a CR
};

// Text attribute of a colour pair: foreground 0-15 (16-31 blinking),
// background 0-7. Inline: every counter the export and the import raise
// is drawn in it.
inline uint8_t attribute(int fg, int bg) {
    int a = (fg % 16) + 16 * (bg % 8);
    if (fg >= 16) a += 128;
    return static_cast<uint8_t>(a);
}
// The colour pair an attribute stands for (foreground 16-31 when blinking).
void attrcolours(uint8_t attr, int& fg, int& bg);

Cell& cellat(Screen& s, int row, int col);
const Cell& cellat(const Screen& s, int row, int col);

// Writes text at (row, col) in the current attribute; the cursor ends after
// the last character written. Nothing is written beyond column 80.
void puttext(Screen& s, int row, int col, std::string_view text);
// Writes n copies of ch at (row, col).
void putrepeat(Screen& s, int row, int col, int n, uint8_t ch);
void locate(Screen& s, int row, int col);
void showcursor(Screen& s, bool shown);
// Blanks the whole screen in the current attribute; cursor to (1, 1).
void clearscreen(Screen& s);
// Characters of a run of cells on one row.
std::string textat(const Screen& s, int row, int col, int len);
uint8_t attrat(const Screen& s, int row, int col);

// Teletype output as to the DOS device SCRN:: characters go to the cursor,
// carriage return (and line feed) start the next row, a full row wraps, and
// rows 1-24 scroll up when output passes row 24. Row 25 never scrolls.
void screenout(Screen& s, std::string_view bytes);
void scrollup(Screen& s);

}  // namespace kx
