// The ncurses backend of the console. Only console.cpp, suite.cpp and the
// programs' main files talk to it.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/screen.h"

namespace kx {

struct Terminal;

// Takes over the terminal; nullptr when stdin/stdout are not a terminal or
// the terminal type is unknown (why is then in terminal_error()).
Terminal* terminal_open();
const char* terminal_error();
// Gives the terminal back in the state it was found in.
void terminal_close(Terminal* t);
// Gives the terminal back for a moment (before an exec) and takes it again.
void terminal_suspend(Terminal& t);
void terminal_resume(Terminal& t);

void terminal_render(Terminal& t, const Screen& s);
// Decodes typed keys into key values (bytes, ext() codes). With wait, blocks
// until at least one key value is there.
void terminal_readkeys(Terminal& t, bool wait, std::deque<int>& out);
void terminal_beep(Terminal& t);

// How the DOS colours can be shown on a terminal with so many colours and
// colour pairs.
enum class Palette {
    Mono,     // no colours: reverse video for light backgrounds, bold for bright
    Shared8,  // 8 colours, 64 pairs: light grey on black shares pair 0
    Eight,    // 8 colours, 65 or more pairs; bright foregrounds as bold
    Sixteen,  // 16 colours and 129 or more pairs: bright colours themselves
};
Palette choosepalette(int colours, int pairs);

// The look of one cell attribute: a colour pair and the video attributes.
// Colours are curses colour numbers (0 black, 1 red, 2 green, 3 yellow,
// 4 blue, 5 magenta, 6 cyan, 7 white, + 8 for the bright ones).
struct CellStyle {
    int pair = 0;
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};
// The style of a DOS attribute byte (foreground 0-15 in bits 0-3, background
// 0-7 in bits 4-6, blink in bit 7) on a palette with that many pairs.
CellStyle cellstyle(Palette p, int pairs, uint8_t attr);

}  // namespace kx
