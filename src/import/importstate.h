// State of one import.
#pragma once

namespace kx {

struct ImportState {};

}  // namespace kx
