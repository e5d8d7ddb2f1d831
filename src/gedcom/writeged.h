// The records of a transfer file written as GEDCOM 5.5.1, lineage-linked,
// in UTF-8.
#pragma once
#include <string>

#include "gedcom/losses.h"
#include "gedcom/model.h"
#include "gedcom/sink.h"
#include "platform/workers.h"

namespace kx {

struct GedcomCounts {
    int persons = 0;
    int families = 0;  // couples and families made for children
    int made = 0;      // of them, made for children
    int notes = 0;
    int addresses = 0;
};

// Writes the whole GEDCOM file to out (finished), its records made in pieces on the
// workers' threads. date is the day it is written, as GEDCOM writes dates
// ("24 DEC 2026"); version the program's. Everything that reading the file
// back would not give as it stands is listed in losses, with the transfer
// file's line. m is a model readtransfer read, its references checked.
void writegedcom(const TransferModel& m, const std::string& date, const std::string& version, OutputSink& out,
                 Losses& losses, GedcomCounts& counts, Workers& workers);

}  // namespace kx
