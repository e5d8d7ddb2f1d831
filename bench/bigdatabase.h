// The databases of the benchmarks: one at the size limit of the 16-bit ids,
// with every kind of record, and the export of it through the real F4.
#pragma once
#include <memory>

#include "core/settings.h"
#include "core/state.h"
#include "suite/dbbuilder.h"

namespace kx {

// The default settings of kelinit.
Settings defaults();
// A database of about `persons` persons in couples over generations, with
// MISC and ADDR files that stay within the 16-bit ids.
DbBuilder bigdatabase(int persons);
// A program state on the test backend, started.
std::unique_ptr<State> benchstate(const Settings& set);
// Export: all records, id order, no mixed case, the header as it stands.
// Returns the seconds the export took.
double runexport(const Settings& set);

}  // namespace kx
