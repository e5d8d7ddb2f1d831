// State of the database files while a function has them open. The files
// themselves are in State::files.
#pragma once
#include <cstdint>

#include "db/records.h"

namespace kx {

struct DbState {
    // Control records as read by the opens.
    Control namectl;
    Control addrctl;
    Control miscctl;
    int16_t personcount = 0;  // NAME reccount at open
    int16_t addrcount = 0;    // ADDR reccount at open
    int16_t misccount = 0;    // MISC reccount at open
    int16_t alayout = 0;      // ADDR layout code as read: 0 Short, else Long
    bool addrlong = false;    // the ADDR file has 152-byte records
    long indxstart = 0;       // INDX: 2-byte record number of the start position (k + 7)
    long indxnext = 0;        // INDX: the next entry read in sequence
    int16_t numselected = 0;  // selection build: people selected
    int16_t numcovered = 0;   // selection build: people covered
};

}  // namespace kx
