// The main menu screen and the parts of it that the functions draw again:
// the file names, the printer parameters, the information-type marks and
// the header form's values.
#include "forms/menuscreen.h"

#include "forms/display.h"
#include "forms/forms.h"
#include "forms/text.h"

namespace kx {

namespace {

// A stored name shows in its field's width: a shorter entry leaves the
// field's blanks after it (so nothing typed and refused stays visible), a
// longer one never spills over the cells beside the field.
void writefieldvalue(State& st, const std::string& value) {
    writeat(st, st.form.field.row, st.form.field.first, fit(value, static_cast<size_t>(st.form.field.length)));
}

}  // namespace

void activeframe(State& st, Frame active) {
    // The outer frame goes first: the panel's frame lies over its bottom
    // row and its right column.
    setrole(st, active == Frame::Menu ? ROLE_ACTIVE : ROLE_INACTIVE);
    drawframe(st, 1, 1);
    setrole(st, active == Frame::Panel ? ROLE_ACTIVE : ROLE_INACTIVE);
    drawframe(st, PANELROW, PANELCOL);
}

void clearpanel(State& st) { clearframe(st, PANELROW, PANELCOL); }

void takeheaderdefaults(State& st) {
    setform(st, HEADERFORM);
    takecount(st);
    for (int i = 1; i <= NUMHEADERFIELDS; ++i) {
        nextfield(st);
        st.hdrvals[static_cast<size_t>(i)] = st.form.item.text;
    }
}

void showmark(State& st, int k) {
    setrole(st, (st.infomask >> k) & 1 ? ROLE_HEADING : ROLE_NORMAL);
    writeat(st, k + 15, 51, std::to_string(k + 1));
    showcursor(st.plat.con.screen, false);
}

void showmarks(State& st) {
    for (int k = 0; k < 8; ++k) showmark(st, k);
}

void showhdrvals(State& st) {
    setform(st, HEADERFORM);
    takecount(st);
    for (int i = 1; i <= NUMHEADERFIELDS; ++i) {
        nextfield(st);
        writefieldvalue(st, st.hdrvals[static_cast<size_t>(i)]);
    }
}

void showprinter(State& st) {
    setform(st, PRINTERFIELDS, NUMPRINTERITEMS);
    const long values[5] = {st.psetup, st.fwidth, st.flength, st.fmargin, st.foffset};
    const size_t widths[5] = {1, 3, 3, 2, 3};
    nextfield(st);
    writefieldvalue(st, st.set.filenames[FILE_PDEST]);
    for (int i = 0; i < 5; ++i) {
        nextfield(st);
        // A set-up number of 10 or more does not fit its one position (it
        // would spill into the cell beside the field); "*" says so and reads
        // back as 0, so leaving it alone loads no set-up.
        std::string text = i == 0 && values[0] > 9 ? "*" : rightalign(values[i], widths[i]);
        writeat(st, st.form.field.row, st.form.field.first, text);
    }
    showmarks(st);
}

void showfiles(State& st) {
    showcursor(st.plat.con.screen, false);
    setform(st, MAINFORM);
    takecount(st);
    for (FileSlot k : MENUFILES) {
        nextfield(st);
        writefieldvalue(st, st.set.filenames[k]);
    }
    showprinter(st);
}

void drawmenu(State& st) {
    activeframe(st, Frame::Menu);
    setform(st, MAINFORM);
    drawform(st);
    setform(st, OPTIONSFORM);
    drawform(st);
    showfiles(st);
}

}  // namespace kx
