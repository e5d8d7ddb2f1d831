// Reading a transfer file, as the export writes it and the import reads
// it, into the records of the model.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gedcom/losses.h"
#include "gedcom/model.h"
#include "platform/workers.h"

namespace kx {

struct InputError {
    int line = 0;  // 0 when the fault is not on one line
    std::string message;
};

// Reads the file's bytes, which the model's texts then point into, in
// pieces on the workers' threads. Every line that the model cannot hold as
// it stands is listed in losses, but for the lines of persons, which are
// read whole only as each is written (rereadperson). False with err when
// the bytes are not a transfer file: the first line is neither the
// header's nor a record's start, or the end line is missing.
bool readtransfer(std::string_view bytes, TransferModel& m, Losses& losses, InputError& err, Workers& workers);

// What reading a person's lines reports, and where it goes among what the
// reading of the file reported.
struct PlacedLoss {
    uint32_t at = 0;  // before the item of that index
    Loss loss;
};

// Person i of a model that readtransfer filled, read whole from its lines
// into the arena, where it stays until the arena is rewound; what its
// reading reports goes to losses. Its links are the model's (a reference
// to a record not in the file is 0 there).
const PersonRecord& rereadperson(const TransferModel& m, size_t i, Arena& arena, std::vector<PlacedLoss>& losses);

// The persons' losses, in the order of the persons, put among those the
// reading of the file listed (and after which more may have been added),
// each before the item its place names: the list is then as one reading of
// the whole file, line after line, would have given it.
void placelosses(Losses& losses, std::vector<PlacedLoss>& placed);

// The surname and given names of a name line's value, split so that the
// export's name text of them gives the value back.
// Texts made on the way go to the arena.
void splitnametext(std::string_view value, Arena& store, Text& surname, Text& given);

}  // namespace kx
