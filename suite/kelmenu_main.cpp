// kelmenu: a stand-in for the suite's menu program KELMENU. One screen:
// the settings it holds, and the programs it can start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/state.h"
#include "forms/display.h"
#include "forms/forms.h"
#include "platform/terminal.h"
#include "shell/cmdline.h"
#include "suite/menulook.h"
#include "suite/nameindex.h"
#include "suite/sample.h"

namespace {

const char* HELP = "kelmenu - menu program of the KELDORA genealogy suite (stand-in)\n"
                   "\n"
                   "Shows the shared settings it holds and starts the suite's programs:\n"
                   "  1  Export/Import program (kelxfer)\n"
                   "  2  Rebuild the name index: the INDX file of every person in name order\n"
                   "     and a SELECT work file with nobody selected, from the NAME file\n"
                   "  3  New empty database under the file names of the settings\n"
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

using kx::showsetting;
using kx::SUITELABELCOL;

// Draws the whole menu from the settings in memory, without reading the file again.
// drawsuitescreen clears the screen, so it has to run before any row is written.
void drawsuitemenu(kx::State& st) {
    kx::drawsuitescreen(st, "Shared Settings:");
    showsetting(st, 6, "Settings file:", st.set.path);
    showsetting(st, 7, "NAME file:", st.set.filenames[kx::FILE_NAME]);
    showsetting(st, 8, "TRANSFER file:", st.set.filenames[kx::FILE_TRANSFER]);
    showsetting(st, 9, "Printer DEST:", st.set.filenames[kx::FILE_PDEST]);
    showsetting(st, 10, "SETUP table:", st.set.filenames[kx::FILE_SETUP]);
    // A role holds for every write until the next setrole, and showsetting leaves the count
    // colours on. Without the calls here the prompt and the choices would appear in those colours.
    kx::setrole(st, kx::ROLE_HEADING);
    kx::writeat(st, 14, 5, "PRESS Key to Select Option");
    kx::setrole(st, kx::ROLE_NORMAL);
    kx::writeat(st, 16, SUITELABELCOL, "1  Export/Import program");
    kx::writeat(st, 17, SUITELABELCOL, "2  Rebuild the name index");
    kx::writeat(st, 18, SUITELABELCOL, "3  New empty database");
    kx::writeat(st, 20, SUITELABELCOL, "Q  Quit");
}

// A database of no persons under the names in the settings (which F1 of
// kelxfer changes), in the ADDR layout asked for here.
void newemptydatabase(kx::State& st) {
    kx::suitemessage(st, "ADDR File Layout:  1) Short  2) Long");
    // Only Esc, 1 or 2 ends the wait; another key sounds the tone and leaves the question on the
    // screen.
    for (;;) {
        kx::Keystroke k = kx::getkey(st);
        if (!k.extended && k.code == kx::K_ESC) {
            kx::clearmessage(st);
            return;
        }
        // Extended keys are shut out, since one whose code happened to equal '1' or '2' would
        // otherwise start writing files.
        if (!k.extended && (k.code == '1' || k.code == '2')) {
            std::string said;
            // The key itself gives the layout flag: '1' passes false for Short, '2' passes true
            // for Long. The text in said is shown on success and failure alike; failure adds the
            // tone.
            bool ok = kx::writeemptydatabase(st.set, k.code == '2', kx::newstamp(st.plat.clock), said);
            if (!ok) kx::errtone(st);
            kx::suitemessage(st, said);
            return;
        }
        kx::errtone(st);
    }
}

// Hands the settings to kelxfer; comes back only when it could not start.
void startkelxfer(kx::State& st) {
    std::string path = kx::findprogram(st.plat.env, "kelxfer", "KELDORA_KELXFER");
    if (kx::execprogram(st.plat.con, st.plat.suite, st.plat.env, path)) return;
    // Copied at once, because the calls made for the tone could change errno before strerror reads
    // it. With an empty path the error number is not used, as the message then says that the
    // program was not found.
    int err = errno;
    kx::errtone(st);
    kx::message(st, 10,
                path.empty() ? "Cannot find kelxfer beside kelmenu or on PATH"
                             : "Cannot start " + kx::shownvalue(path) + ": " + std::strerror(err));
}

// Runs until Q is pressed; the other choices come back to this loop, so main can close the
// terminal in one place after it.
void menu(kx::State& st) {
    drawsuitemenu(st);
    for (;;) {
        kx::Keystroke k = kx::getkey(st);
        if (!k.extended && k.code == '1') {
            kx::clearmessage(st);
            startkelxfer(st);
        } else if (!k.extended && k.code == '2') {
            kx::rebuildnameindex(st);
            // The rebuild puts its own screen over the menu, whether it succeeds or is refused, so
            // the menu is drawn again. Choice 3 writes only on the message row and needs no
            // redrawing, which leaves its result readable while the loop waits for the next key.
            drawsuitemenu(st);
        } else if (!k.extended && k.code == '3') {
            newemptydatabase(st);
        } else if (!k.extended && (k.code == 'q' || k.code == 'Q')) {
            return;
        } else {
            kx::errtone(st);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A status of 0 or more ends the program with that exit code; a negative one means that the
    // menu is to start.
    if (int status = kx::standardarguments(argc, argv, "kelmenu", HELP); status >= 0) return status;

    kx::State st;
    // Set before loadsettings, which gets the path only through st.set.
    st.set.path = kx::settingspath(st.plat.env);
    bool missing = false;
    std::string message;
    if (!kx::loadsettings(st.plat.fs, st.set, missing, message)) {
        if (missing)
            std::fprintf(stderr, "kelmenu: no settings file %s; run kelinit to set up the suite\n",
                         st.set.path.c_str());
        else
            std::fprintf(stderr, "kelmenu: %s\n", message.c_str());
        return 2;
    }
    // A file can load and still hold no usable settings; a tone frequency of 0 is taken as the
    // sign of that.
    if (st.set.tonefreq == 0) {
        std::fprintf(stderr, "kelmenu: %s holds no settings (tonefreq is 0); run kelinit to set up the suite\n",
                     st.set.path.c_str());
        return 2;
    }
    st.plat.con.tonefreq = st.set.tonefreq;
    st.plat.con.tonedur = st.set.tonedur;
    // Opened last, after the settings have passed their checks, so that the earlier errors are
    // printed as ordinary lines and no early return leaves a terminal open.
    st.plat.con.term = kx::terminal_open();
    if (!st.plat.con.term) {
        std::fprintf(stderr, "kelmenu: needs a terminal: %s\n", kx::terminal_error());
        return 2;
    }
    menu(st);
    kx::terminal_close(st.plat.con.term);
    return 0;
}
