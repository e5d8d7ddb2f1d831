// State of one export.
#pragma once

namespace kx {

struct ExportState {};

}  // namespace kx
