// The printer SETUP table file that kelinit sets up: a file of 80-byte
// records in which set-up n is record n + 2.
//
//   bytes 1-5   "PRINT" when the record holds an initialised set-up
//   byte 7      printer kind, taken into byte 2 of prtparms0
//   bytes 8, 9  forms width and length
//   bytes 12-21 start string A, 23-28 start string B, 30-35 line end,
//               37-42 page end, 44-49 fifth control string; a string
//               shorter than its slot ends with a byte 255
//   bytes 50-80 what the set-up is for, for people reading the table
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/layout.h"
#include "platform/files.h"

namespace kx {

constexpr int SETUPRECLEN = 80;
constexpr int SETUPSLOTS = 9;  // set-ups 1-9: what the one-digit SETUP # field can name

struct PrinterSetup {
    std::string name;  // empty: an uninitialised set-up
    uint8_t kind = 0;
    uint8_t width = 80;
    uint8_t length = 66;
    std::string starta;  // at most 10 bytes
    std::string startb;  // the others at most 6
    std::string lineend;
    std::string pageend;
    std::string fifth;
};

// Set-ups 1 to SETUPSLOTS as kelinit writes them.
std::vector<PrinterSetup> defaultsetups();
// The record of a set-up (blanks for an uninitialised one).
std::vector<uint8_t> setuprecord(const PrinterSetup& p);
// Writes the table under that name unless a file of that name exists
// (a table the user has set up is never replaced). False with a message
// when it could not be written.
bool writesetupfile(Fs& fs, std::string_view name, std::string& message);

}  // namespace kx
