/*
 * Draws text through the screen's current attribute and reads single keys as answers. The message
 * functions switch to the normal role and leave it set, so a caller that draws on in other colours
 * must set them again.
 */
#include "forms/display.h"

namespace kx {

void setrole(State& st, int role) { st.plat.con.screen.attr = roleattr(st, role); }

void setcolours(State& st, int fg, int bg) { st.plat.con.screen.attr = attribute(fg, bg); }

void writeat(State& st, int row, int col, std::string_view text) { puttext(st.plat.con.screen, row, col, text); }

void blankrow(State& st, int row, int from, int to) {
    // An empty span is skipped, as when message starts at column 1 or its text reaches column 78.
    if (to >= from) putrepeat(st.plat.con.screen, row, from, to - from + 1, ' ');
}

void message(State& st, int col, std::string_view text) {
    setrole(st, ROLE_NORMAL);
    blankrow(st, ROWS, 1, col - 1);
    writeat(st, ROWS, col, text);
    int end = col + static_cast<int>(text.size());
    blankrow(st, ROWS, end, 78);
}

void messageat(State& st, int col, std::string_view text) {
    setrole(st, ROLE_NORMAL);
    writeat(st, ROWS, col, text);
}

void clearmessage(State& st) {
    setrole(st, ROLE_NORMAL);
    blankrow(st, ROWS, 1, 78);
}

void errtone(State& st) { tone(st.plat.con, st.set.tonefreq, st.set.tonedur); }

int answerkey(State& st) {
    Keystroke k = getkey(st);
    return k.extended ? 0 : k.code;
}

int askkey(State& st, int col, std::string_view question) {
    message(st, col, question);
    return answerkey(st);
}

bool askyesno(State& st, int col, std::string_view question) {
    // The question is drawn once; after a rejected key only the next key is read. Extended keys
    // arrive as 0 and so are rejected too.
    for (int k = askkey(st, col, question);; k = answerkey(st)) {
        if (k == 'Y' || k == 'y') return true;
        if (k == 'N' || k == 'n' || k == K_ESC) return false;
        errtone(st);
    }
}

Keystroke getkey(State& st) { return waitkey(st.plat.con); }

int getchar1(State& st) { return waitchar(st.plat.con); }

}  // namespace kx
