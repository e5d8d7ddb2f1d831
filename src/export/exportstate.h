// State of one export.
#pragma once

namespace kx {

// The state of the mixed-case conversion (export/values.h). casefirst is
// true only while a title-case conversion runs; caserun counts the capitals
// of the current run of letters, casenb the non-blank characters since the
// last full stop.
struct CaseState {
    bool casefirst = false;
    int caserun = 0;
    int casenb = 0;
};

struct ExportState {
    CaseState cases;
};

}  // namespace kx
