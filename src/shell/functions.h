// The functions of the main menu. Each runs to its end and returns to the
// menu loop, whatever its outcome. F4 to F7 live in folders of their own.
#pragma once
#include "convert/convert.h"
#include "core/state.h"
#include "export/export.h"
#include "import/import.h"
#include "listing/listing.h"

namespace kx {

void editfilenames(State& st);    // F1
void editprinter(State& st);      // F2
void transferoptions(State& st);  // F3

}  // namespace kx
