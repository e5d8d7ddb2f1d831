// kelmenu: a stand-in for the suite's menu program KELMENU. One screen:
// the settings it holds, and the programs it can start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/display.h"
#include "forms/forms.h"
#include "platform/terminal.h"
#include "shell/cmdline.h"
#include "core/settings.h"
#include "core/state.h"

namespace {

const char* HELP =
    "kelmenu - menu program of the KELDORA genealogy suite (stand-in)\n"
    "\n"
    "Shows the shared settings it holds and starts the suite's programs:\n"
    "  1  Export/Import program (kelxfer)\n"
    "  Q  Quit\n"
    "Takes no arguments.\n"
    "\n"
    "Settings file: KELDORA.SET in the current directory, or the file named by\n"
    "KELDORA_SETTINGS; kelinit writes one.\n"
    "\n"
    "Environment:\n"
    "  KELDORA_SETTINGS   path of the shared settings file\n"
    "  KELDORA_KELXFER    the export/import program (default: kelxfer beside\n"
    "                     kelmenu, or on PATH)\n";

constexpr int LABELCOL = 8;
constexpr int VALUECOL = 26;
constexpr int VALUEWIDTH = 78 - VALUECOL;

// A value too long for the screen shows its end, where a path says most.
std::string shown(const std::string& v) {
    std::string t = kx::trimright(v);
    if (static_cast<int>(t.size()) <= VALUEWIDTH) return t;
    return "..." + t.substr(t.size() - static_cast<size_t>(VALUEWIDTH - 3));
}

void showsetting(kx::State& st, int row, const char* label, const std::string& value) {
    kx::setrole(st, kx::ROLE_NORMAL);
    kx::writeat(st, row, LABELCOL, label);
    kx::setrole(st, kx::ROLE_COUNT);
    kx::writeat(st, row, VALUECOL, shown(value));
}

void drawsuitemenu(kx::State& st) {
    kx::Screen& s = st.plat.con.screen;
    kx::setrole(st, kx::ROLE_NORMAL);
    kx::clearscreen(s);
    kx::showcursor(s, false);
    kx::setrole(st, kx::ROLE_ACTIVE);
    kx::drawframe(st, 1, 1);
    const std::string title = "* * *  KELDORA Genealogy Suite  * * *";
    kx::setrole(st, kx::ROLE_HEADING);
    kx::writeat(st, 3, (80 - static_cast<int>(title.size())) / 2 + 1, title);
    kx::writeat(st, 5, 5, "Shared Settings:");
    showsetting(st, 6, "Settings file:", st.set.path);
    showsetting(st, 7, "NAME file:", st.set.filenames[2]);
    showsetting(st, 8, "TRANSFER file:", st.set.filenames[10]);
    showsetting(st, 9, "Printer DEST:", st.set.filenames[0]);
    showsetting(st, 10, "SETUP table:", st.set.filenames[1]);
    kx::setrole(st, kx::ROLE_HEADING);
    kx::writeat(st, 14, 5, "PRESS Key to Select Option");
    kx::setrole(st, kx::ROLE_NORMAL);
    kx::writeat(st, 16, LABELCOL, "1  Export/Import program");
    kx::writeat(st, 18, LABELCOL, "Q  Quit");
    kx::clearmessage(st);
}

// Hands the settings to kelxfer; comes back only when it could not start.
void startkelxfer(kx::State& st) {
    std::string path = kx::findprogram("kelxfer", "KELDORA_KELXFER");
    if (kx::execprogram(st.plat.con, st.plat.suite, path)) return;
    int err = errno;
    kx::errtone(st);
    kx::message(st, 10, path.empty() ? "Cannot find kelxfer beside kelmenu or on PATH"
                                     : "Cannot start " + shown(path) + ": " + std::strerror(err));
}

void menu(kx::State& st) {
    drawsuitemenu(st);
    for (;;) {
        kx::Keystroke k = kx::getkey(st);
        if (!k.extended && k.code == '1') {
            kx::clearmessage(st);
            startkelxfer(st);
        } else if (!k.extended && (k.code == 'q' || k.code == 'Q')) {
            return;
        } else {
            kx::errtone(st);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = kx::standardarguments(argc, argv, "kelmenu", HELP); status >= 0) return status;

    kx::State st;
    st.set.path = kx::settingspath();
    bool missing = false;
    std::string message;
    if (!kx::loadsettings(st.set, missing, message)) {
        if (missing)
            std::fprintf(stderr, "kelmenu: no settings file %s; run kelinit to set up the suite\n", st.set.path.c_str());
        else
            std::fprintf(stderr, "kelmenu: %s\n", message.c_str());
        return 2;
    }
    if (st.set.tonefreq == 0) {
        std::fprintf(stderr, "kelmenu: %s holds no settings (tonefreq is 0); run kelinit to set up the suite\n",
                     st.set.path.c_str());
        return 2;
    }
    st.plat.con.tonefreq = st.set.tonefreq;
    st.plat.con.tonedur = st.set.tonedur;
    st.plat.con.term = kx::terminal_open();
    if (!st.plat.con.term) {
        std::fprintf(stderr, "kelmenu: needs a terminal: %s\n", kx::terminal_error());
        return 2;
    }
    menu(st);
    kx::terminal_close(st.plat.con.term);
    return 0;
}
