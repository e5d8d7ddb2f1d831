// The databases that kelinit sets up on a new installation: the sample one,
// or an empty one to import into.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "platform/clock.h"

namespace kx {

// Creates the sample NAME, ADDR, MISC, INDX and SELECT work files named in
// the settings when the NAME file does not exist. Never overwrites an
// existing database file. Returns false with a message when it could not.
bool writesampledatabase(const Settings& set, std::string& message);

// An empty database under the names in the settings: NAME, ADDR (Short or
// Long layout) and MISC files of their control records alone, an INDX file
// of its header alone, and no SELECT work file. Refused, with every file
// left as it was, when any database file of those names exists.
bool writeemptydatabase(const Settings& set, bool addrlong, const std::array<int16_t, 3>& stamp, std::string& message);

// Whether writeemptydatabase would go ahead; false with why.
bool emptydatabasepossible(const Settings& set, std::string& message);

// A file-set stamp for a new database, from the date and the time of day.
std::array<int16_t, 3> newstamp(const Clock& clock);

}  // namespace kx
