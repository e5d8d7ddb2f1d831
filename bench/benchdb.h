// The benchmark's databases: persons in couples over generations, with
// every kind of attached record, at any size up to the limit of the 16-bit
// ids. The same size gives the same bytes on every run, so that outputs of
// two builds of the program can be compared file for file.
#pragma once
#include <string>

#include "core/settings.h"
#include "suite/dbbuilder.h"

namespace kxb {

// About `persons` persons, with MISC and ADDR files that stay within the
// 16-bit ids, and an INDX file in id order.
kx::DbBuilder bigdatabase(int persons);
// The settings the programs of the benchmark run with: kelinit's defaults.
kx::Settings benchsettings();

}  // namespace kxb
