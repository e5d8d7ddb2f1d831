// State of one transfer file listing.
#pragma once

namespace kx {

struct ListingState {};

}  // namespace kx
