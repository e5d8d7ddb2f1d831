// The form definitions of every screen and the operations that draw them
// and find their fields. The screen itself holds the field values: a
// caller writes values into the fields and reads them back from the screen.
#pragma once
#include <string>

#include "core/state.h"

namespace kx {

// The definition stream: blocks of a count line and that many items.
extern const FormItem* const FORMDEFS;

// Where the blocks start in the definition stream, counted from the
// definitions themselves.
extern const int MAINFORM;      // the main menu screen
extern const int OPTIONSFORM;   // the transfer options panel
extern const int UNPROCADDON;   // "Unprocessed Data Lines", drawn by the import
extern const int HEADERFORM;    // the transfer file header record
extern const int NAMECNTADDON;  // "(# Name Recs=    )" and NAMECNT, drawn by the import
// The printer parameter fields of the main form, pdest to foffset, as a
// block of their own: setform(st, PRINTERFIELDS, NUMPRINTERITEMS).
extern const int PRINTERFIELDS;
extern const int NUMPRINTERITEMS;

// Sets the definition cursor. With left >= 0 the cursor is inside a block
// with that many items left; otherwise it is at a count line.
void setform(State& st, int at, int left = -1);
// Reads the count line at the definition cursor.
void takecount(State& st);
// Draws the block at the definition cursor; the cursor ends after it.
void drawform(State& st);
// Makes the next field of the block the current field (its colours current,
// the cursor on its first column, hidden). False when the block has none.
bool nextfield(State& st);
// nextfield, then the field's text as the screen shows it.
bool takefield(State& st, std::string& name, std::string& text);
// The current field's text as the screen shows it, trailing blanks kept.
std::string readfield(State& st);

// The length of the nth field (from 1) of the block at `at`; 0 when the
// block has fewer.
int fieldlength(int at, int n);

// Where a run of fields stands on the screen: the rows and columns that
// the fields from the one named first to the one named last (in definition
// order) cover, and where the first begins. The field editor's region for
// editing them.
struct FieldArea {
    int firstrow, lastrow, leftcol, rightcol;
    int startrow, startcol;
};
FieldArea fieldarea(const char* first, const char* last);

// A frame in the current colours from (row, col) to (24, 79).
void drawframe(State& st, int row, int col);
// Blanks the inside of such a frame in the normal colours.
void clearframe(State& st, int row, int col);

}  // namespace kx
