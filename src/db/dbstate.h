// State of the database files while a function has them open. The files
// themselves are in State::files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/records.h"
#include "platform/files.h"

namespace kx {

struct DbState {
    // The lock the running function takes on every database file it opens:
    // shared for those that only read them (F4), exclusive for those that
    // write them (F5, F7).
    Lock lock = Lock::None;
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
    int numselected = 0;      // selection build: people selected (selnum1 + selnum2)
    int numcovered = 0;       // selection build: people covered
    // Test hook: the most elements a table allocation may take before it
    // fails as if memory were short; 0 sets no limit.
    size_t tablelimit = 0;
    // Record buffer of the reads and writes by id, kept so that reading
    // every record of a large file does not allocate each time.
    Bytes buf;
};

}  // namespace kx
