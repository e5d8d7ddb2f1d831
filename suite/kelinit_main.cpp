// kelinit: a stand-in for the suite's initialiser. It sets up a new
// installation — the shared settings, the printer SETUP table file and a
// sample database — and then starts the suite's menu program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "platform/platform.h"
#include "shell/cmdline.h"
#include "suite/defaults.h"
#include "suite/sample.h"
#include "suite/setupfile.h"

namespace {

const char* HELP = "kelinit - initialiser of the KELDORA genealogy suite\n"
                   "\n"
                   "Writes the default shared settings of the suite (replacing the settings\n"
                   "file), a printer SETUP table file when there is none, and a sample\n"
                   "database when the NAME file named in the settings does not exist; an\n"
                   "existing database file is never overwritten. Then it starts kelmenu.\n"
                   "\n"
                   "usage: kelinit [--empty [--long] | --help | --version]\n"
                   "  --empty   an empty database in place of the sample one: NAME, ADDR and\n"
                   "            MISC files of their control records, an INDX file of its\n"
                   "            header, no SELECT work file; refused (nothing written) when\n"
                   "            any database file of those names exists\n"
                   "  --long    the empty ADDR file in the Long layout (default Short)\n"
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

struct Options {
    bool empty = false;
    bool addrlong = false;
};

// --empty and --long, or the standard arguments. Returns the exit status
// when the program is to end here, or -1 when it goes on.
int options(int argc, char** argv, Options& o) {
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--empty") == 0) {
        o.empty = true;
        ++i;
        if (i < argc && std::strcmp(argv[i], "--long") == 0) {
            o.addrlong = true;
            ++i;
        }
    }
    if (i == argc) return -1;
    const bool standard = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    if (argc == 2 && standard) return kx::standardarguments(argc, argv, "kelinit", HELP);
    std::fprintf(stderr, "usage: kelinit [--empty [--long] | --help | --version]\n");
    return 2;
}

// The database of a new installation, with its files named in set.
bool writedatabase(const Options& o, const kx::Settings& set, std::string& message) {
    if (!o.empty) return kx::writesampledatabase(set, message);
    kx::Clock clock;
    return kx::writeemptydatabase(set, o.addrlong, kx::newstamp(clock), message);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int status = options(argc, argv, o); status >= 0) return status;

    // Past a file-size limit a write fails and says so.
    kx::ignorewritesignals();
    kx::Platform plat;
    kx::Settings set;
    set.path = kx::settingspath(plat.env);
    if (!defaults(set)) return 1;
    std::string message;
    // Asked for an empty database where one is: nothing is written at all,
    // not even the settings, which may be that database's.
    if (o.empty && !kx::emptydatabasepossible(set, message)) {
        std::fprintf(stderr, "kelinit: %s\n", message.c_str());
        return 1;
    }
    if (!writesettings(plat.fs, set)) return 1;
    if (!kx::writesetupfile(plat.fs, set.filenames[kx::FILE_SETUP], message) || !writedatabase(o, set, message)) {
        std::fprintf(stderr, "kelinit: %s\n", message.c_str());
        return 1;
    }
    std::string kelmenu = kx::findprogram(plat.env, "kelmenu", "KELDORA_KELMENU");
    kx::execprogram(plat.con, plat.suite, plat.env, kelmenu);
    std::fprintf(stderr, "kelinit: cannot start kelmenu%s%s: %s\n", kelmenu.empty() ? "" : " at ", kelmenu.c_str(),
                 kelmenu.empty() ? "not found beside kelinit or on PATH" : std::strerror(errno));
    return 1;
}
