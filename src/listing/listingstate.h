// State of one transfer file listing (F6).
#pragma once
#include <string>

namespace kx {

constexpr int LISTLINELEN = 133;  // the listing line
constexpr int SCREENWIDTH = 79;   // the print width on the screen

struct ListingState {
    int dest = 0;          // 1 the screen, 2 the printer destination, 0 cancelled
    std::string outname;   // "SCRN:" or the printer destination as set
    std::string xfername;  // the 14-character transfer name field
    std::string line;      // the listing line, all blanks between lines
    int lmargin = 0;       // columns in front of every line
    int pagecount = 0;     // lines put on the current page
    bool stopped = false;  // the user gave up after a failed write
    int stopkey = 0;       // last key at the pause or the write-failure prompt
};

}  // namespace kx
