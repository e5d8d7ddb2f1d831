// The ncurses backend of the console. Only console.cpp and the programs'
// main files talk to it.
#pragma once
#include <deque>

#include "platform/screen.h"

namespace kx {

struct Terminal;

// Takes over the terminal; nullptr when stdin/stdout are not a terminal.
Terminal* terminal_open();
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

}  // namespace kx
