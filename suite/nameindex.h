// The name index made again from the NAME file: an INDX file of every
// person in name order and a SELECT work file with nobody selected, for
// when they no longer match the NAME file (after an import, say) and the
// export refuses them. Each file is written under a temporary name and
// renamed into place, so that a failure leaves the old one whole.
#pragma once
#include <cstdint>

#include "core/state.h"
#include "db/records.h"

namespace kx {

// Name order: surname, then given names, then id; the texts byte by byte.
bool innameorder(const Person& a, const Person& b);

// Rebuilds both files from the NAME file named in the settings. Progress
// and refusals go to row 25; a refusal waits for a key. True with the
// number of persons indexed when both files were replaced.
bool rebuildindexfiles(State& st, int& persons);

// kelmenu's "2  Rebuild the name index": its screen, the rebuild, and what
// it did, until a key leads back to the menu.
void rebuildnameindex(State& st);

}  // namespace kx
