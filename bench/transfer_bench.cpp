// Export and import at the size limit of the 16-bit ids, through the real
// F4 and F5 drivers, timed beside copying the same files with cp.
//
//   transfer_bench [persons] [workdir]
//
// For 1/8, 1/2 and all of the persons (32767 by default) it builds a
// database with families, places, comments, education, work, military and
// medical records and addresses, exports it in full, imports that transfer
// file into an empty database, and prints each time beside the time that cp
// takes for the same files (for the import, cp and then fsync of the
// copies, since a durable import cannot be faster than that).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/db.h"
#include "forms/display.h"
#include "platform/files.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "suite/dbbuilder.h"
#include "suite/defaults.h"

using namespace kx;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double timecommand(const std::string& cmd) {
    auto t = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return seconds(t);
}

Settings defaults() {
    Settings set;
    int line = 0;
    std::string fault;
    if (!parsesettings(defaultsettings(), set, line, fault)) {
        std::fprintf(stderr, "default settings: %s\n", fault.c_str());
        std::exit(1);
    }
    return set;
}

// A database of about `persons` persons in couples over generations, with
// MISC and ADDR files that stay within the 16-bit ids.
DbBuilder bigdatabase(int persons) {
    DbBuilder db;
    int16_t father = 0, mother = 0;
    int made = 0;
    while (made < persons) {
        int i = made;
        int16_t p;
        char sex = i % 2 == 0 ? 'M' : 'F';
        if (father && mother && i % 4 < 2)
            p = addchild(db, father, mother, "SURNAME" + std::to_string(i % 997), "GIVEN NAMES " + std::to_string(i), sex);
        else
            p = addperson(db, "SURNAME" + std::to_string(i % 997), "GIVEN NAMES " + std::to_string(i), sex);
        ++made;
        editperson(db, p, [&](Person& r) {
            r.byear = static_cast<int16_t>(1800 + i % 200);
            r.bmmdd = static_cast<int16_t>(100 * (1 + i % 12) + 1 + i % 28);
            if (i % 3 == 0) r.dyear = static_cast<int16_t>(1850 + i % 150);
        });
        if (i % 5 == 0) addplaces(db, ofperson(p), "BIRTH PLACE " + std::to_string(i), "DEATH PLACE");
        if (i % 10 == 0) addcomment(db, ofperson(p), "A SHORT NOTE ON THIS PERSON, NUMBER " + std::to_string(i) + ".");
        if (i % 64 == 0)
            addcomment(db, ofperson(p),
                       "A LONGER NOTE THAT RUNS OVER SEVERAL COMMENT RECORDS, SO THAT THE COMMENT WRITER HAS TO "
                       "JOIN PIECES AND CUT LINES AT BLANKS.");
        if (i % 16 == 1) addeducation(db, p, "COLLEGE", "HISTORY", "LATIN", "BA", {1820, 900}, {1824, 600});
        if (i % 16 == 3) {
            int16_t w = addwork(db, p, "CLERK", {1830, 0}, {1860, 0});
            if (i % 64 == 3) addaddress(db, ofrecord(db, w), "1 OFFICE ROW", "", "BOSTON", "MA", "02109");
        }
        if (i % 32 == 5) addmilitary(db, p, "INFANTRY", "SGT", {1861, 0}, {1865, 0});
        if (i % 32 == 7) addmedical(db, p, "FEVER", "1870");
        if (i % 10 != 9)
            addaddress(db, ofperson(p), std::to_string(i) + " MAIN STREET", "", "SPRINGFIELD", "MA", "01101",
                       "413-555-" + std::to_string(1000 + i % 9000));
        // Every second pair of persons marries; their children follow.
        if (sex == 'F' && i % 4 == 1) {
            father = static_cast<int16_t>(p - 1);
            mother = p;
            int16_t fam = addfamily(db, father, mother, {static_cast<int16_t>(1820 + i % 100), 601});
            if (i % 16 == 1) addplaces(db, offamily(fam), "CHURCH " + std::to_string(i), "");
        }
    }
    makeindex(db);
    return db;
}

std::unique_ptr<State> benchstate(const Settings& set) {
    auto st = std::make_unique<State>();
    st->set = set;
    st->plat.clock.fake = true;
    startup(*st);
    return st;
}

// Export: all records, id order, no mixed case, the header as it stands.
double runexport(const Settings& set) {
    auto st = benchstate(set);
    // The walk polls the keyboard at every person: the key that ends the
    // export waits until the walk is over.
    typekeys(st->plat.con, {'1', '2', 'N', fkey(1), keydelay(1 << 30), K_ENTER});
    auto t = std::chrono::steady_clock::now();
    exportfile(*st);
    double s = seconds(t);
    closeall(*st);
    return s;
}

// Import into an empty database: the highest marriage limit, no printing.
double runimport(const Settings& set) {
    auto st = benchstate(set);
    typetext(st->plat.con, "32767");
    typekeys(st->plat.con, {K_ENTER, 'N', 'Y', K_ENTER});
    auto t = std::chrono::steady_clock::now();
    importfile(*st);
    double s = seconds(t);
    closeall(*st);
    return s;
}

std::string trimmed(const std::string& s) { return trimright(s); }

}  // namespace

int main(int argc, char** argv) {
    int full = argc > 1 ? std::atoi(argv[1]) : 32767;
    std::string work = argc > 2 ? argv[2] : "";
    if (work.empty()) {
        char tmpl[] = "/tmp/kelxfer-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    Settings set = defaults();
    std::string name = trimmed(set.filenames[2]), addr = trimmed(set.filenames[3]), misc = trimmed(set.filenames[4]),
                indx = trimmed(set.filenames[7]), xfer = trimmed(set.filenames[10]);

    std::printf("%-8s %9s %9s %7s   %9s %9s %7s\n", "persons", "export s", "cp s", "ratio", "import s", "cp+sync", "ratio");
    for (int persons : {full / 8, full / 2, full}) {
        std::string dir = work + "/" + std::to_string(persons);
        std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/src' '" + dir + "/dst' '" + dir + "/copy'";
        if (std::system(cmd.c_str()) != 0) return 1;
        if (::chdir((dir + "/src").c_str()) != 0) return 1;
        DbBuilder db = bigdatabase(persons);
        std::fprintf(stderr, "records: %d persons, %d MISC, %d ADDR\n", personcount(db), misccount(db), addrcount(db));
        writedatabase(db, set);
        double ex = runexport(set);
        double excp = timecommand("cp " + name + " " + addr + " " + misc + " " + indx + " " + xfer + " ../copy/");

        // An empty database of the same stamp receives the import.
        if (::chdir((dir + "/dst").c_str()) != 0) return 1;
        DbBuilder empty;
        writedatabase(empty, set);
        if (std::system(("cp ../src/" + xfer + " .").c_str()) != 0) return 1;
        double im = runimport(set);
        double imcp = timecommand("rm -f ../copy/* && cp " + xfer + " " + name + " " + addr + " " + misc +
                                  " ../copy/ && sync ../copy/*");
        std::printf("%-8d %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f\n", persons, ex, excp, ex / excp, im, imcp, im / imcp);
        std::fflush(stdout);
    }
    std::string cleanup = "rm -rf '" + work + "'";
    if (argc <= 2 && std::system(cleanup.c_str()) != 0) return 1;
    return 0;
}
