// The databases of the benchmarks: persons in couples over generations,
// with every kind of attached record, at any size up to the limit of the
// 16-bit ids. The same size gives the same bytes on every run, so that the
// outputs of two builds of the program can be compared file for file.
#pragma once
#include "core/settings.h"
#include "suite/dbbuilder.h"

namespace kx {

// The default settings of kelinit.
Settings defaults();
// A database of about `persons` persons in couples over generations, with
// MISC and ADDR files that stay within the 16-bit ids.
DbBuilder bigdatabase(int persons);

}  // namespace kx
