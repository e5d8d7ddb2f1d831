// State of one export.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "transfer/values.h"

namespace kx {

// Marks of the records met on one walk along a chain, so that a chain of a
// damaged database that runs in a circle is cut where it comes back. A new
// walk is a new mark value, so nothing is cleared between walks.
struct WalkMarks {
    std::vector<uint32_t> seen;  // per record id: the walk that last met it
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
