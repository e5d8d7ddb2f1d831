// The family pointer fix-up: after the last line of the transfer file, the
// provisional family ids (miscbase + marriage number) that the builders
// wrote into persons' famref and families' nextrec and wifenext are
// replaced by the MISC ids the marriages really received (marrtable), or
// by 0 for a marriage that was not imported. Links to persons (FA, MO, FY,
// MY, OC, HU, WF) that name a transfer id no II record of the file used
// become 0 too: such an id lies beyond the new persons, and the next
// import would give it to somebody else.
#pragma once
#include "core/state.h"

namespace kx {

// True when a provisional family id may not name its family (other MISC
// records were made between the families, or a marriage that was linked to
// got another id than miscbase + its number, or none: the file numbered its
// marriages out of order, with gaps, or linked to one it does not hold, as
// a file cut short before its families does), or when a link names a
// person the file does not hold.
bool fixupneeded(const State& st);
// Pass 1 over the persons this import wrote, pass 2 over its families.
void familyfixup(State& st);

}  // namespace kx
