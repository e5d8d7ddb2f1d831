#include "shell/functions.h"

namespace kx {

// Not built yet: the menu shows the label highlighted and comes back.
void importfile(State&) {}

}  // namespace kx
