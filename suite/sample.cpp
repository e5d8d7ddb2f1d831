#include "suite/sample.h"

namespace kx {

// Not built yet.
bool writesampledatabase(const Settings&, std::string&) { return true; }

}  // namespace kx
