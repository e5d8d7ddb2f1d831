// The form definitions of every screen and the operations that draw them
// and find their fields. The screen itself holds the field values: a
// caller writes values into the fields and reads them back from the screen.
#pragma once
#include <string>

#include "core/state.h"

namespace kx {

// The definition stream: blocks of a count line and that many items.
extern const FormItem FORMDEFS[];

// Where the blocks start in the definition stream.
enum FormAt : int {
    MAINFORM = 0,          // the main menu screen
    MAIN_PRINTERDEST = 16, // item "Printer DEST:" of the main form, 12 items left
    OPTIONSFORM = 37,      // the transfer options panel
    UNPROCADDON = 49,      // "Unprocessed Data Lines", drawn by the import
    HEADERFORM = 51,       // the transfer file header record
    NAMECNTADDON = 70,     // "(# Name Recs=    )" and NAMECNT, drawn by the import
};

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

// A frame in the current colours from (row, col) to (24, 79).
void drawframe(State& st, int row, int col);
// Blanks the inside of such a frame in the normal colours.
void clearframe(State& st, int row, int col);

}  // namespace kx
