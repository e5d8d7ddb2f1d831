// State of the database files while a function has them open.
#pragma once

namespace kx {

struct DbState {};

}  // namespace kx
