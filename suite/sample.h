// The sample database that kelinit sets up on a new installation.
#pragma once
#include "core/settings.h"

namespace kx {

// Creates the sample NAME, ADDR, MISC, INDX and SELECT work files named in
// the settings when the NAME file does not exist. Never overwrites an
// existing database file. Returns false with a message when it could not.
bool writesampledatabase(const Settings& set, std::string& message);

}  // namespace kx
