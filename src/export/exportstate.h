// State of one export.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "transfer/values.h"

namespace kx {

// Marks of the records met on one walk along a chain, so that a chain of a
// damaged database that runs in a circle is cut where it comes back. Nearly
// every chain is a few records long: its ids are kept in a short list and
// looked through. Only a walk that goes further marks its records in a
// table of the file's ids, taken at the first such walk (a table for each
// of four files would cost the export of a large database the faults of
// half a megabyte of new memory). A new walk is a new mark value, so nothing
// is cleared between walks.
struct WalkMarks {
    static constexpr int SHORT = 16;
    std::array<int, SHORT> recent{};  // the ids met so far, while a walk is short
    int steps = 0;                    // records met on this walk
    size_t limit = 0;                 // ids from limit on are outside every file walked
    std::vector<uint32_t> seen;       // per record id: the long walk that last met it
    uint32_t walk = 0;
};

struct ExportState {
    CaseState cases;

    // The answers of the export's questions.
    bool exportall = false;  // all records, not the SELECT work file's
    bool byindex = false;    // INDX order, not id order
    bool mixcase = false;    // texts in capitals become mixed case

    // Writer state, reset before the header is written.
    int curlevel = 0;          // level of the record being written; 0 between records
    char leveltext = '1';      // digit of the level the current block's fields are at
    std::string_view tagtext;  // a two-letter tag (and its blank), for the "CT" groups
    int famdone = 0;           // families written so far
    int famqueued = 0;         // families given a number so far
    int queuetail = 0;         // MISC id of the last family waiting (0: none waits)
    int curpartner = 0;        // person id last examined for husband and wife

    // The comment being cut into lines: the text held and the column at
    // which the next piece goes.
    std::string cmtbuf;
    int cmtpos = 1;

    // Record buffers, reused for every record read so that the walk over a
    // large database does not allocate per record.
    Person person;  // the person being written
    Person other;   // siblings, children and partners looked at on the way
    Family family;
    Places places;  // the places of the person or family being written
    Detail detail;
    Address addr;
    Comment cmt;
    std::string name;  // the person's name text

    // Chains cut where they come back.
    WalkMarks personwalk, detailwalk, addrwalk, cmtwalk;
    // Persons already written: a damaged index may name one twice.
    std::vector<uint8_t> written;
    // Where the "Records selected for export" line starts on row 11.
    int countcol = 39;
};

}  // namespace kx
