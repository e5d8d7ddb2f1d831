// kelxfer: the export/import program of the KELDORA genealogy suite.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "platform/terminal.h"
#include "shell/cmdline.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace {

// One string, joined by the compiler from the adjacent literals, which main hands to
// standardarguments. The name KELDORA_KELINIT and its default kelinit are spelled again in
// startkelinit, so a change to either has to be made in both places.
const char* HELP = "kelxfer - export/import program of the KELDORA genealogy suite\n"
                   "\n"
                   "Writes people, families and their records from the KELDORA database to a\n"
                   "transfer file, reads such a file back, lists it, and converts the address\n"
                   "file between its Short and Long layouts. It is started by the suite's menu\n"
                   "program KELMENU and takes no arguments; F9 hands control back to it.\n"
                   "\n"
                   "Settings file: the shared settings of the suite, KELDORA.SET in the current\n"
                   "directory or the file named by KELDORA_SETTINGS. Without it (or with\n"
                   "tonefreq 0) the suite's initialiser kelinit is started instead.\n"
                   "\n"
                   "Environment:\n"
                   "  KELDORA_SETTINGS   path of the shared settings file\n"
                   "  KELDORA_KELMENU    the menu program (default: kelmenu beside kelxfer, or on PATH)\n"
                   "  KELDORA_KELINIT    the initialiser (default: kelinit beside kelxfer, or on PATH)\n"
                   "  KELDORA_LPT1, KELDORA_LPT2, KELDORA_COM1, KELDORA_COM2\n"
                   "                     where the printer ports go: a path, or |command;\n"
                   "                     unset, output is appended to LPT1.PRN (and so on)\n"
                   "  KELDORA_LOG        the error log, where each failure's cause is kept\n"
                   "                     (default: KELXFER.LOG in the current directory)\n"
                   "\n"
                   "Keys: F1-F10, arrows, Home, End, PgUp, PgDn, Ins, Del, Tab, Shift-Tab,\n"
                   "Enter, Backspace and Esc as on the DOS keyboard; Ctrl-End too.\n";

// Without the settings the suite's initialiser runs in place of this
// program; it is given nothing.
int startkelinit(kx::State& st) {
    std::string kelinit = kx::findprogram(st.plat.env, "kelinit", "KELDORA_KELINIT");
    // A successful start does not come back here, so the lines below are the failure path and need
    // no test of a result.
    kx::execprogram(st.plat.con, st.plat.suite, st.plat.env, kelinit);
    // An empty path means that the search found nothing, and errno is then not consulted.
    // Otherwise errno must still hold the cause of the failed start, so no call that could change
    // it may come between.
    std::fprintf(stderr, "kelxfer: cannot start kelinit%s%s: %s\n", kelinit.empty() ? "" : " at ", kelinit.c_str(),
                 kelinit.empty() ? "not found beside kelxfer or on PATH" : std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A status of 0 or more ends the program with that exit code; a negative one lets the start go
    // on.
    if (int status = kx::standardarguments(argc, argv, "kelxfer", HELP); status >= 0) return status;

    kx::State st;
    st.set.path = kx::settingspath(st.plat.env);
    bool missing = false;
    std::string message;
    // A file that is missing leads to the initialiser, while any other failure is reported with
    // the loader's message and exit code 2.
    if (!kx::loadsettings(st.plat.fs, st.set, missing, message)) {
        if (missing) return startkelinit(st);
        std::fprintf(stderr, "kelxfer: %s\n", message.c_str());
        return 2;
    }
    // Settings that loaded but hold tonefreq 0 count as not yet initialised.
    if (st.set.tonefreq == 0) return startkelinit(st);

    // Opened only after both ways into kelinit, which therefore gets the terminal untouched; the
    // messages above also go to a plain stderr.
    st.plat.con.term = kx::terminal_open();
    if (!st.plat.con.term) {
        std::fprintf(stderr, "kelxfer: needs a terminal: %s\n", kx::terminal_error());
        return 2;
    }
    kx::startup(st);
    kx::menuloop(st);
    // Reached when the menu loop returns; the terminal opened above is given back before exit code
    // 0.
    kx::terminal_close(st.plat.con.term);
    return 0;
}
