#include "shell/menu.h"

#include "db/db.h"
#include "forms/display.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "shell/functions.h"

namespace kx {

namespace {

constexpr int LABELCOL = 8;

void writelabel(State& st, int code, int role) {
    setrole(st, role);
    int row = code == SCAN_F9 ? 23 : code - 44;
    writeat(st, row, LABELCOL, "F" + std::to_string(code - 58));
}

void runfunction(State& st, int code) {
    switch (code) {
    case SCAN_F1: editfilenames(st); break;
    case SCAN_F2: editprinter(st); break;
    case SCAN_F3: transferoptions(st); break;
    case SCAN_F4: exportfile(st); break;
    case SCAN_F5: importfile(st); break;
    case SCAN_F6: listfile(st); break;
    case SCAN_F7: convertaddr(st); break;
    default: break;
    }
}

// The top of the loop: what every function comes back to.
void menutop(State& st) {
    closeall(st);
    setrole(st, ROLE_NORMAL);
    showcursor(st.plat.con.screen, false);
    clearmessage(st);
    if (st.menukey != 0) writelabel(st, st.menukey, ROLE_NORMAL);
}

}  // namespace

namespace {

// The refusal of the write-back, with both ways on from it. A long path
// gives up its start, so that the choices stay on the line.
void showunwritable(State& st) {
    const std::string before = "Unable to write settings file ";
    const std::string after = "... Any key retries, Esc gives up";
    const size_t room = 78 - before.size() - after.size();
    std::string path = trimright(st.set.path);
    if (path.size() > room) path = "..." + path.substr(path.size() - (room - 3));
    const std::string text = before + path + after;
    message(st, static_cast<int>((80 - text.size()) / 2), text);  // centred, from column 1 at the longest
}

// Writes the settings file back; on a failure the user may retry or, with
// Esc, stay in the program so that no edited setting is lost.
bool savebeforehandback(State& st) {
    for (;;) {
        try {
            writebacksettings(st.plat.fs, st.set);
            return true;
        } catch (const IoError&) {
            errtone(st);
            showunwritable(st);
            int k = getkey(st).code;
            clearmessage(st);
            if (k == K_ESC) {
                // The outer frame was drawn whole for the hand-back, over
                // the corners of the options panel.
                activeframe(st, Frame::Menu);
                return false;
            }
        }
    }
}

}  // namespace

bool handback(State& st) {
    closeall(st);
    setrole(st, ROLE_ACTIVE);
    drawframe(st, 1, 1);
    setrole(st, ROLE_NORMAL);
    if (!savebeforehandback(st)) return false;
    std::string kelmenu = findprogram(st.plat.env, "kelmenu", "KELDORA_KELMENU");
    for (;;) {
        if (execprogram(st.plat.con, st.plat.suite, st.plat.env, kelmenu)) return true;
        setrole(st, ROLE_NORMAL);
        message(st, 22, "Put PROGRAM disk in default drive...");
        getkey(st);
        clearmessage(st);
        kelmenu = findprogram(st.plat.env, "kelmenu", "KELDORA_KELMENU");
    }
}

void menuloop(State& st) {
    menutop(st);
    for (;;) {
        setrole(st, ROLE_HEADING);
        Keystroke k = getkey(st);
        int code = k.code;
        if (code == SCAN_F9) {
            writelabel(st, SCAN_F9, ROLE_HEADING);
            if (handback(st)) return;
            writelabel(st, SCAN_F9, ROLE_NORMAL);  // the user stays: F9 is not running
            menutop(st);
            continue;
        }
        if (code >= SCAN_F1 && code <= SCAN_F7) {
            st.menukey = code;
            writelabel(st, code, ROLE_HEADING);
            setrole(st, ROLE_NORMAL);
            runfunction(st, code);
            menutop(st);
            continue;
        }
        errtone(st);
    }
}

}  // namespace kx
