// The field editor: moves between the input fields of a drawn form and
// types into them. The screen is the edit buffer; a field is a run of cells
// on one row in one attribute other than normattr, and its colours tell its
// kind (free text, capitals, numeric). Typing overwrites.
#pragma once
#include "core/state.h"
#include "forms/forms.h"

namespace kx {

// Region entry: edits the fields in rows firstrow-lastrow, columns leftcol-rightcol, starting on the field that begins at (startrow, startcol). Returns the result key: 27 (Esc) or the scan code 59-68 of F1-F10.
int editfields(State& st, int firstrow, int lastrow, int leftcol, int rightcol, int startrow, int startcol);
// The region of a run of fields of the form definitions, from its first field.
int editfields(State& st, const FieldArea& area);
// Single-row entry: the region is that one row; the cursor starts at leftcol, the first column of a field. Returns 27, 13 (Enter) or 59-68.
int editfields(State& st, int row, int leftcol, int rightcol);

}  // namespace kx
