// The records of the model written as a transfer file: the lines the
// export writes, in its order, each value at its width, CR LF ended.
#pragma once
#include <string>

#include "gedcom/model.h"
#include "gedcom/sink.h"
#include "platform/workers.h"

namespace kx {

// Writes the whole file to out (finished), its records made in pieces on the workers'
// threads. The layout gives the widths of city, state and postal code, and
// whether countries are written (Long); Unknown is Long.
void writetransfer(const TransferModel& m, Layout layout, OutputSink& out, Workers& workers);

}  // namespace kx
