// State of one export.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "platform/files.h"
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

// The walk's plan: the persons in the order they are written, each with
// the families that become due after it. Numbering the families is cheap
// (links only) but depends on the order, so it is done as the walk is
// planned, on the one thread that also watches the keyboard; the text is
// then made from the plan in runs, on as many threads as pay.
struct PlanItem {
    enum Kind : uint8_t { PERSON, FAMILY };
    Kind kind = PERSON;
    uint8_t numbered = 0;  // families first given a number while this one was planned (for the counter)
    int16_t id = 0;        // the person's id, or the family's MISC id
    int16_t number = 0;    // the person's family number ("OF"), or the family's own
    // A family's partners (ids, 0 for none) and their next families'
    // numbers ("HO", "WO").
    int16_t husband = 0, wife = 0, ho = 0, wo = 0;
};

// What one thread needs to make the text of the records: the record
// buffers, reused for every record read so that the walk over a large
// database does not allocate per record, the chains' walk marks, the
// comment being cut and the level the lines are at. Each thread has one of
// its own; the database images and the sequence table it reads are shared
// and not changed during the walk. Writers lie in cache lines of their own,
// as each changes its own all the time.
struct alignas(64) RecordWriter {
    TextWriter* out = nullptr;  // where the lines go: the transfer file, or a run's text
    // The answer to the mixed case question, kept here: the planning
    // changes the export's state beside it all the time, and the threads
    // would keep taking that memory from each other.
    bool mixcase = false;
    CaseState cases;
    // What the records written have counted, by the type counters' kinds,
    // until it is shown.
    std::array<int32_t, 10> counts{};

    int curlevel = 0;          // level of the record being written; 0 between records
    char leveltext = '1';      // digit of the level the current block's fields are at
    std::string_view tagtext;  // a two-letter tag (and its blank), for the "CT" groups

    // The comment being cut into lines: the text held and the column at
    // which the next piece goes.
    std::string cmtbuf;
    int cmtpos = 1;

    Person person;  // the person being written
    Person other;   // siblings and children looked at on the way
    Family family;
    Places places;  // the places of the person or family being written
    Detail detail;
    Address addr;
    Comment cmt;
    std::string name;  // the person's name text

    // Chains cut where they come back.
    WalkMarks personwalk, detailwalk, addrwalk, cmtwalk;
};

struct ExportState {
    // The answers of the export's questions.
    bool exportall = false;  // all records, not the SELECT work file's
    bool byindex = false;    // INDX order, not id order
    bool mixcase = false;    // texts in capitals become mixed case

    // The numbering of the families, done as the walk is planned.
    int famdone = 0;     // families planned so far
    int famqueued = 0;   // families given a number so far
    int queuetail = 0;   // MISC id of the last family waiting (0: none waits)
    int curpartner = 0;  // person id last examined for husband and wife
    // A person and a family read whole for the plan, where the file's
    // image does not hold the record whole (the plan reads the links of
    // the others in place).
    Person partner;
    Family family;
    // Persons already planned: a damaged index may name one twice.
    std::vector<uint8_t> written;

    // How the walk is shared out: persons per run, and the threads (0: as
    // many as the database's size and the processors make worth it). Tests
    // set both to take the threads' path with small databases.
    int runpersons = 64;
    int threads = 0;

    // The writer of the main thread (the header's, and every record's when
    // the walk is not shared out).
    RecordWriter main;
    // Where the "Records selected for export" line starts on row 11.
    int countcol = 39;
};

}  // namespace kx
