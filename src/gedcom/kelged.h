// kelged: transfer files to and from GEDCOM 5.5.1. The two conversions work
// on bytes in memory; the program around them reads the input whole,
// writes the output under a temporary name and renames it into place only
// when it is complete.
#pragma once
#include <string>
#include <string_view>

#include "gedcom/losses.h"
#include "gedcom/model.h"
#include "gedcom/readged.h"
#include "gedcom/readtransfer.h"
#include "gedcom/sink.h"
#include "gedcom/writeged.h"
#include "platform/workers.h"

namespace kx {

// A transfer file's bytes as GEDCOM. date as GEDCOM writes it ("24 DEC 2026").
// The input is read whole before the first byte goes out, so that a fault
// in it stops the conversion before anything is written. The work is
// shared among the workers' threads; the output, the losses and the counts
// are the same for any number of them.
bool togedcom(std::string_view transfer, const std::string& date, OutputSink& out, Losses& losses, GedcomCounts& counts,
              InputError& err, Workers& workers);
inline bool togedcom(std::string_view transfer, const std::string& date, OutputSink& out, Losses& losses,
                     GedcomCounts& counts, InputError& err) {
    Workers alone(1);
    return togedcom(transfer, date, out, losses, counts, err, alone);
}

// A GEDCOM file's bytes, in any of the character sets it may come in, as a
// transfer file.
bool fromgedcom(std::string_view gedcom, const GedReadOptions& o, OutputSink& out, Losses& losses,
                GedReadSummary& summary, InputError& err, Workers& workers);
inline bool fromgedcom(std::string_view gedcom, const GedReadOptions& o, OutputSink& out, Losses& losses,
                       GedReadSummary& summary, InputError& err) {
    Workers alone(1);
    return fromgedcom(gedcom, o, out, losses, summary, err, alone);
}

// The program: its exit status (0 written, 1 input or output failed, 2
// usage). threads: how many share the work; 0 chooses by the machine.
int kelgedmain(int argc, char** argv, int threads = 0);

}  // namespace kx
