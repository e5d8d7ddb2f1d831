#include "forms/editor.h"

#include "forms/display.h"

namespace kx {

namespace {

constexpr int KEY_RIGHTCHAR = 28;  // ordinary codes that move like the arrows
constexpr int KEY_LEFTCHAR = 29;

struct Region {
    int firstrow, lastrow, leftcol, rightcol;
};

struct Editor {
    State& st;
    Region rg;
    int row;  // the cursor
    int col;
};

uint8_t attrof(const Editor& ed, int row, int col) { return attrat(ed.st.plat.con.screen, row, col); }

uint8_t fieldattr(const Field& f) { return attribute(f.fg, f.bg); }

bool hasfield(const Editor& ed) {
    for (int r = ed.rg.firstrow; r <= ed.rg.lastrow; ++r)
        for (int c = ed.rg.leftcol; c <= ed.rg.rightcol; ++c)
            if (attrof(ed, r, c) != ed.st.normattr) return true;
    return false;
}

// Makes the field that starts at (row, first) current, clipped to the
// region's right column, and puts the cursor on its first column. Its kind
// comes from its colours, so the colour tables decide what it accepts.
void takeextent(Editor& ed, int row, int first) {
    uint8_t a = attrof(ed, row, first);
    int last = first;
    while (last < ed.rg.rightcol && attrof(ed, row, last + 1) == a) ++last;
    Field& f = ed.st.form.field;
    f.row = row;
    f.first = first;
    f.last = last;
    f.length = last - first + 1;
    attrcolours(a, f.fg, f.bg);
    f.numeric = a == roleattr(ed.st, ROLE_NUMFIELD);
    f.capitals = a == roleattr(ed.st, ROLE_CAPSFIELD);
    ed.st.plat.con.screen.attr = a;
    ed.row = row;
    ed.col = first;
}

// Enough steps to visit every cell of the region once more than a full
// round; the searches only start once the region is known to hold a field.
long searchlimit(const Editor& ed) {
    long rows = ed.rg.lastrow - ed.rg.firstrow + 1;
    long cols = ed.rg.rightcol - ed.rg.leftcol + 1;
    return (rows + 1) * (cols + 1) + 1;
}

// From (row, col) rightwards and down, wrapping around the region, to the
// first cell that is not in the normal colours: a field starts there.
void searchforward(Editor& ed, int row, int col) {
    for (long n = searchlimit(ed); n > 0; --n) {
        if (col > ed.rg.rightcol) {
            col = ed.rg.leftcol;
            ++row;
        }
        if (row > ed.rg.lastrow) row = ed.rg.firstrow;
        if (attrof(ed, row, col) != ed.st.normattr) {
            takeextent(ed, row, col);
            return;
        }
        ++col;
    }
}

// From (row, col) leftwards and up, wrapping around the region, to the last
// cell of a field; the field is then followed back to its first column.
void searchbackward(Editor& ed, int row, int col) {
    for (long n = searchlimit(ed); n > 0; --n) {
        if (col < ed.rg.leftcol) {
            col = ed.rg.rightcol;
            --row;
        }
        if (row < ed.rg.firstrow) row = ed.rg.lastrow;
        uint8_t a = attrof(ed, row, col);
        if (a != ed.st.normattr) {
            while (col >= ed.rg.leftcol && attrof(ed, row, col) == a) --col;
            takeextent(ed, row, col + 1);
            return;
        }
        --col;
    }
}

// Every write goes through here: one character of the current field, in
// the field's own colours, so that no attribute on the screen changes.
void putch(Editor& ed, int col, int ch) {
    const Field& f = ed.st.form.field;
    if (col < f.first || col > f.last) return;
    Screen& s = ed.st.plat.con.screen;
    s.attr = fieldattr(f);
    puttext(s, f.row, col, std::string(1, static_cast<char>(ch)));
}

void cursorright(Editor& ed) {
    if (ed.col < ed.st.form.field.last)
        ++ed.col;
    else
        errtone(ed.st);
}

void cursorleft(Editor& ed) {
    if (ed.col > ed.st.form.field.first)
        --ed.col;
    else
        errtone(ed.st);
}

void deletechar(Editor& ed) {
    const Field& f = ed.st.form.field;
    const Screen& s = ed.st.plat.con.screen;
    for (int c = ed.col; c < f.last; ++c) putch(ed, c, cellat(s, f.row, c + 1).ch);
    putch(ed, f.last, ' ');
}

void blanktoend(Editor& ed) {
    for (int c = ed.col; c <= ed.st.form.field.last; ++c) putch(ed, c, ' ');
}

bool accepts(const Field& f, int k) {
    if (f.numeric) return k == ' ' || (k >= '(' && k <= ':');
    return k >= 32;
}

// An ordinary key; returns the result key when it ends editing, else 0.
int ordinarykey(Editor& ed, int k) {
    const Field& f = ed.st.form.field;
    switch (k) {
    case K_ENTER:
        if (ed.rg.firstrow == ed.rg.lastrow) return K_ENTER;
        searchforward(ed, ed.row, ed.rg.rightcol + 1);
        return 0;
    case K_BACKSPACE:
        putch(ed, ed.col, ' ');
        cursorleft(ed);
        return 0;
    case K_TAB: searchforward(ed, ed.row, f.last + 1); return 0;
    case KEY_RIGHTCHAR: cursorright(ed); return 0;
    case KEY_LEFTCHAR: cursorleft(ed); return 0;
    default: break;
    }
    if (!accepts(f, k)) {
        errtone(ed.st);
        return 0;
    }
    if (f.capitals && k >= 'a' && k <= 'z') k -= 32;
    putch(ed, ed.col, k);
    if (ed.col < f.last)
        ++ed.col;
    else
        searchforward(ed, ed.row, f.last + 1);
    return 0;
}

// An extended key by its scan code; returns the result key when it ends
// editing, else 0.
int extendedkey(Editor& ed, int s) {
    const Field& f = ed.st.form.field;
    switch (s) {
    case SCAN_DEL: deletechar(ed); return 0;
    case SCAN_SHIFTTAB: searchbackward(ed, ed.row, f.first - 1); return 0;
    case SCAN_HOME: searchforward(ed, ed.rg.firstrow, ed.rg.leftcol); return 0;
    case SCAN_END: searchbackward(ed, ed.rg.lastrow, ed.rg.rightcol); return 0;
    case SCAN_RIGHT: cursorright(ed); return 0;
    case SCAN_LEFT: cursorleft(ed); return 0;
    case SCAN_CTRLEND: blanktoend(ed); return 0;
    default: break;
    }
    if (s >= SCAN_F1 && s <= SCAN_F10) return s;
    errtone(ed.st);
    return 0;
}

int keyloop(Editor& ed) {
    Screen& scr = ed.st.plat.con.screen;
    for (;;) {
        locate(scr, ed.row, ed.col);
        showcursor(scr, true);
        Keystroke k = getkey(ed.st);
        // Esc leaves the cursor as it is: the caller decides what follows.
        if (!k.extended && k.code == K_ESC) return K_ESC;
        showcursor(scr, false);
        int result = k.extended ? extendedkey(ed, k.code) : ordinarykey(ed, k.code);
        if (result != 0) {
            locate(scr, ed.row, ed.col);
            return result;
        }
    }
}

int runeditor(State& st, const Region& rg, int startrow, int startcol) {
    Editor ed{st, rg, startrow, startcol};
    // The searches end only on a field; without one there is nothing to
    // edit, and the caller gets a cancel.
    if (!hasfield(ed)) {
        Field& f = st.form.field;
        f.row = startrow;
        f.first = startcol;
        f.last = startcol - 1;
        f.length = 0;
        errtone(st);
        return K_ESC;
    }
    bool inside = startrow >= rg.firstrow && startrow <= rg.lastrow && startcol >= rg.leftcol &&
                  startcol <= rg.rightcol;
    if (!inside)
        searchforward(ed, rg.firstrow, rg.leftcol);
    else if (attrof(ed, startrow, startcol) == st.normattr)
        searchforward(ed, startrow, startcol);
    else
        takeextent(ed, startrow, startcol);
    int result = keyloop(ed);
    st.plat.con.screen.attr = fieldattr(st.form.field);
    return result;
}

}  // namespace

int editfields(State& st, int firstrow, int lastrow, int leftcol, int rightcol, int startrow, int startcol) {
    return runeditor(st, Region{firstrow, lastrow, leftcol, rightcol}, startrow, startcol);
}

int editfields(State& st, const FieldArea& a) {
    return runeditor(st, Region{a.firstrow, a.lastrow, a.leftcol, a.rightcol}, a.startrow, a.startcol);
}

int editfields(State& st, int row, int leftcol, int rightcol) {
    return runeditor(st, Region{row, row, leftcol, rightcol}, row, leftcol);
}

}  // namespace kx
