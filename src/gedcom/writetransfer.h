// The records of the model written as a transfer file: the lines the
// export writes, in its order, each value at its width, CR LF ended.
#pragma once
#include <string>

#include "gedcom/model.h"
#include "gedcom/sink.h"
#include "platform/workers.h"

namespace kx {

// Persons made as they are written instead of held in the model: a file
// of tens of thousands of them would hold them all only to write each
// once. The writer asks on the thread that writes the piece of the file
// a person is in; what that thread made for one piece may go once it
// begins the next.
class PersonMaker {
public:
    virtual ~PersonMaker() = default;
    // Before the first piece: how many there are.
    virtual void pieces(int n) = 0;
    // Before the records of a piece, on the thread that writes it.
    virtual void begin(int piece, int thread) = 0;
    // Person i of the model's order, made on that thread.
    virtual const PersonRecord& person(size_t i, int piece, int thread) = 0;
    // Once the piece is handed to the file, in the pieces' order.
    virtual void taken(int piece) = 0;
};

// Writes the whole file to out (finished), its records made in pieces on the workers'
// threads: the model's header and families, and the persons of its order
// as the maker makes them. The layout gives the widths of city, state and
// postal code, and whether countries are written (Long); Unknown is Long.
void writetransfer(const TransferModel& m, Layout layout, PersonMaker& persons, OutputSink& out, Workers& workers);

}  // namespace kx
