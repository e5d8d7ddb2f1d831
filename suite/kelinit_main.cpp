// kelinit: a stand-in for the suite's initialiser. It sets up a new
// installation — the shared settings, the printer SETUP table file and a
// sample database — and then starts the suite's menu program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/cmdline.h"
#include "core/settings.h"
#include "suite/defaults.h"
#include "suite/sample.h"
#include "suite/setupfile.h"

namespace {

const char* HELP =
    "kelinit - initialiser of the KELDORA genealogy suite\n"
    "\n"
    "Writes the default shared settings of the suite (replacing the settings\n"
    "file), a printer SETUP table file when there is none, and a sample\n"
    "database when the NAME file named in the settings does not exist; an\n"
    "existing database file is never overwritten. Then it starts kelmenu.\n"
    "Takes no arguments.\n"
    "\n"
    "Settings file: KELDORA.SET in the current directory, or the file named by\n"
    "KELDORA_SETTINGS. The database and SETUP table files are named in it,\n"
    "relative to the current directory.\n"
    "\n"
    "Environment:\n"
    "  KELDORA_SETTINGS   path of the shared settings file\n"
    "  KELDORA_KELMENU    the menu program (default: kelmenu beside kelinit, or on PATH)\n";

// The default settings, read as any program of the suite reads them.
bool defaults(kx::Settings& set) {
    int line = 0;
    std::string fault;
    if (kx::parsesettings(kx::defaultsettings(), set, line, fault)) return true;
    std::fprintf(stderr, "kelinit: the built-in settings are faulty: line %d: %s\n", line, fault.c_str());
    return false;
}

bool writesettings(kx::Fs& fs, const kx::Settings& set) {
    try {
        kx::savesettings(fs, set);
    } catch (const kx::IoError& e) {
        std::fprintf(stderr, "kelinit: cannot write the settings file %s: %s\n", set.path.c_str(), e.what());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = kx::standardarguments(argc, argv, "kelinit", HELP); status >= 0) return status;

    kx::Platform plat;
    kx::Settings set;
    set.path = kx::settingspath();
    if (!defaults(set) || !writesettings(plat.fs, set)) return 1;
    std::string message;
    if (!kx::writesetupfile(plat.fs, set.filenames[1], message) || !kx::writesampledatabase(set, message)) {
        std::fprintf(stderr, "kelinit: %s\n", message.c_str());
        return 1;
    }
    std::string kelmenu = kx::findprogram("kelmenu", "KELDORA_KELMENU");
    kx::execprogram(plat.con, plat.suite, kelmenu);
    std::fprintf(stderr, "kelinit: cannot start kelmenu%s%s: %s\n", kelmenu.empty() ? "" : " at ", kelmenu.c_str(),
                 kelmenu.empty() ? "not found beside kelinit or on PATH" : std::strerror(errno));
    return 1;
}
