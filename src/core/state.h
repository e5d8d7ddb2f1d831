// The program-wide state: everything the functions of the program share,
// in one struct passed by reference. Each subsystem keeps its own part.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "db/dbstate.h"
#include "export/exportstate.h"
#include "forms/formstate.h"
#include "import/importstate.h"
#include "listing/listingstate.h"
#include "platform/platform.h"

namespace kx {

// Colour roles: indices into the shared colour tables.
enum Role {
    ROLE_NORMAL = 1,
    ROLE_COUNT = 4,
    ROLE_HEADING = 6,
    ROLE_TEXTFIELD = 7,
    ROLE_CAPSFIELD = 8,
    ROLE_NUMFIELD = 9,
    ROLE_INACTIVE = 10,
    ROLE_ACTIVE = 11,
};

// The information types of the transfer options, as bits of infomask.
enum InfoBit : uint16_t {
    INFO_PLACES = 1,
    INFO_SPOUSE = 2,
    INFO_EDUCATION = 4,
    INFO_WORK = 8,
    INFO_MILITARY = 16,
    INFO_MEDICAL = 32,
    INFO_ADDRESS = 64,
    INFO_COMMENT = 128,
};
// The information types whose records the MISC file holds: all but the
// addresses, which have a file of their own.
constexpr unsigned INFO_INMISC = 0xFF & ~INFO_ADDRESS;

// The type counters of export and import, by kind: records written or
// read, and the transfer file lines the import does not use.
enum Counter : int {
    COUNT_NAME = 0,
    COUNT_PLACES = 1,
    COUNT_FAMILY = 2,
    COUNT_EDUCATION = 3,
    COUNT_WORK = 4,
    COUNT_MILITARY = 5,
    COUNT_MEDICAL = 6,
    COUNT_ADDRESS = 7,
    COUNT_COMMENT = 8,
    COUNT_UNPROCESSED = 9,
};
constexpr int NUMCOUNTERS = 10;

// The fields of the header form, 1 to NUMHEADERFIELDS in form order.
constexpr int NUMHEADERFIELDS = 10;

// The files a function may hold open. The main menu closes them all when a
// function ends, whatever its outcome.
struct OpenFiles {
    RecordFile name;     // file 1: NAME
    RecordFile addr;     // file 2: ADDR
    RecordFile misc;     // file 3: MISC
    RecordFile newaddr;  // file 3 of the address conversion: the new ADDR file
    TextWriter xferout;  // file 4: the transfer file being written
    TextReader xferin;   // file 4: the transfer file being read
    RecordFile indx;     // file 5: INDX
    RecordFile select;   // file 5: SELECT work file
    Device out;          // the printer or listing output
};

struct State {
    Platform plat;
    Settings set;

    // Program-wide values prepared at start.
    uint8_t normattr = 7;
    int16_t psetup = 0;
    int16_t fwidth = 0;
    int16_t flength = 0;
    int16_t fmargin = 0;
    int16_t foffset = 0;
    std::array<std::string, NUMHEADERFIELDS + 1> hdrvals;  // 1-10: the header form's fields
    uint16_t infomask = 255;
    std::array<std::string, 2> layoutname{"Short", "Long"};
    int16_t marrlimit = 1000;
    // The selection table, rewritten by the export into the sequence
    // reference table: one element per person id.
    std::vector<int16_t> seqtable = std::vector<int16_t>(3, 0);
    // The family table of the MISC file, reused by the import as marrtable.
    std::vector<int16_t> famtable = std::vector<int16_t>(3, 0);
    // The type counters of export and import (impcount). Wider than the
    // 16-bit ids: an import into a full MISC file drops lines past 65535,
    // and a wrapped count would show a small, false number.
    std::array<int32_t, NUMCOUNTERS> counters{};
    // The five cells each counter was last drawn with and the count they
    // stand for, so that a count one higher is drawn by carrying one digit
    // instead of making all five again.
    struct CounterText {
        int32_t count = -1;
        std::array<Cell, 5> cells{};
    };
    std::array<CounterText, NUMCOUNTERS> countertext{};
    int menukey = 0;

    OpenFiles files;

    FormState form;
    DbState db;
    ExportState exp;
    ImportState imp;
    ListingState list;
};

}  // namespace kx
