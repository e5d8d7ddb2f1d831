// State of the form engine: the definition cursor, the last item read and
// the current field. One set for the whole program.
#pragma once
#include <string>

namespace kx {

// One entry of the definition stream: a count line (kind 0, the count in
// row) or an item.
struct FormItem {
    int kind;  // colour role of the text; 0 marks a count line
    int row;   // screen row; for a count line the number of items
    int col;   // first column; 0 centres the text
    const char* name;
    const char* text;
};

struct Field {
    int row = 1;
    int first = 1;
    int last = 1;
    int length = 0;
    int fg = 7;
    int bg = 0;
    bool numeric = false;
    bool capitals = false;
};

struct FormState {
    int cursor = 0;                  // index into the definition stream
    int left = 0;                    // items left in the current block
    FormItem item{0, 0, 0, "", ""};  // the last item read
    Field field;                     // the current field
    std::string readback;
};

}  // namespace kx
