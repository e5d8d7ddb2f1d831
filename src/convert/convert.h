// F7: the address file rewritten from its layout into the other one, and
// the names of its work files.
#pragma once
#include <string>

#include "core/state.h"

namespace kx {

// Runs the conversion to its end, whatever its outcome; the menu loop then
// closes the files.
void convertaddr(State& st);

// At start: a conversion that a crash cut short between its two renames
// left no ADDR file, the old file as TEMPWORK.OAF and the new one, whole and
// on the disk before the first rename, as TEMPWORK.NAF. The second rename is
// done now, and row 25 says so. Nothing else is touched.
void finishconversion(State& st);

// The new file's name: the 14-character ADDR name with everything after its
// first ":" (all of it when there is none) overwritten by "TEMPWORK.NAF  ",
// never past the 14 characters. So B:KELADDR.DAT gives B:TEMPWORK.NAF and a
// name without a drive TEMPWORK.NAF and two blanks.
std::string newaddrname(const std::string& addrname);
// The old file's name: the new one with the "N" of NAF made an "O". A name
// whose colon stands so far right that no "N" is left comes back unchanged.
std::string oldaddrname(const std::string& newname);

}  // namespace kx
