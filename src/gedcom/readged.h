// GEDCOM records read into the records of a transfer file: persons in the
// order of the INDI records, couples from the FAM records, values cut to
// the suite's widths and turned into code page 437, and what has no field
// here kept in its owner's comment in a short readable form.
#pragma once

#include "gedcom/gedlines.h"
#include "gedcom/losses.h"
#include "gedcom/model.h"
#include "gedcom/sink.h"

namespace kx {

struct GedReadOptions {
    bool extras = true;               // what has no field goes into comments
    Layout layout = Layout::Unknown;  // Unknown: as the file says, else Long
};

struct GedReadSummary {
    int persons = 0, families = 0, notes = 0, addresses = 0;
    Layout layout = Layout::Long;
    // What an import into an empty database would need: more than 32767 of
    // either do not fit the 16-bit ids.
    long miscrecords = 0, addrrecords = 0;
};

// Reads the records of the scanned file and writes them to out as a
// transfer file (finished): the families, then what every person gives the
// links, and then the persons, made as the file is written, in runs on the
// workers' threads. False with err, and nothing written, when the records
// cannot all be held: more persons or couples than the 16-bit ids number.
bool readgedcom(const GedFile& f, const GedReadOptions& o, OutputSink& out, Losses& losses, GedReadSummary& s,
                InputError& err, Workers& workers);

}  // namespace kx
