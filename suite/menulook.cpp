/*
 * Draws the parts that the menu and the index rebuild screens share. drawsuitescreen wipes
 * everything and so comes first; showsetting then fills in rows, and suitemessage replaces the
 * message line.
 */
#include "suite/menulook.h"

#include "forms/display.h"
#include "forms/forms.h"

namespace kx {

namespace {

constexpr int VALUECOL = 26;
constexpr int VALUEWIDTH = 78 - VALUECOL;

}  // namespace

void drawsuitescreen(State& st, const std::string& heading) {
    Screen& s = st.plat.con.screen;
    setrole(st, ROLE_NORMAL);
    clearscreen(s);
    showcursor(s, false);
    setrole(st, ROLE_ACTIVE);
    drawframe(st, 1, 1);
    const std::string title = "* * *  KELDORA Genealogy Suite  * * *";
    setrole(st, ROLE_HEADING);
    writeat(st, 3, (80 - static_cast<int>(title.size())) / 2 + 1, title);
    writeat(st, 5, 5, heading);
    clearmessage(st);
}

std::string shownvalue(const std::string& value) {
    std::string t = trimright(value);
    if (static_cast<int>(t.size()) <= VALUEWIDTH) return t;
    // The dots count towards the 52 columns: a value of 60 characters becomes "..." and its last
    // 49.
    return "..." + t.substr(t.size() - static_cast<size_t>(VALUEWIDTH - 3));
}

void showsetting(State& st, int row, const std::string& label, const std::string& value) {
    setrole(st, ROLE_NORMAL);
    writeat(st, row, SUITELABELCOL, label);
    setrole(st, ROLE_COUNT);
    writeat(st, row, VALUECOL, shownvalue(value));
}

void suitemessage(State& st, const std::string& text) {
    // Cutting first also keeps the unsigned 80 - size from wrapping; a full 78 characters start at
    // column 1.
    const std::string line = text.substr(0, 78);
    message(st, static_cast<int>((80 - line.size()) / 2), line);
}

}  // namespace kx
