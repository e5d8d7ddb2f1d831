// Export and import at the size limit of the 16-bit ids, through the real
// F4 and F5 drivers, timed beside copying the same files with cp.
//
//   transfer_bench [persons] [workdir]   the table below (32767 persons by default)
//   transfer_bench export DIR            one export of DIR/src
//   transfer_bench import DIR            one import of DIR/src's transfer file into
//                                        a new empty database in DIR/dst
//
// DIR is one size's folder that a table run with a workdir left behind
// (workdir/32767): the single steps let a whole-process timer compare one
// export or import with cp of the same files.
//
// For 1/8, 1/2 and all of the persons it builds a database with families,
// places, comments, education, work, military and medical records and
// addresses, exports it in full, imports that transfer file into an empty
// database, and prints each time beside the time that cp takes for the same
// files (for the import, cp and then fsync of the copies, since a durable
// import cannot be faster than that). Every time is the best of a few runs,
// so that a moment of load on the machine does not count. With a workdir the
// databases stay there, ready for the single-step forms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bigdatabase.h"
#include "db/db.h"
#include "forms/display.h"
#include "platform/files.h"
#include "shell/functions.h"
#include "shell/startup.h"
#include "suite/dbbuilder.h"

using namespace kx;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

double timecommand(const std::string& cmd) {
    auto t = std::chrono::steady_clock::now();
    shell(cmd);
    return seconds(t);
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

struct Names {
    std::string name, addr, misc, indx, xfer;
};

Names filenames(const Settings& set) {
    return {trimright(set.filenames[FILE_NAME]), trimright(set.filenames[FILE_ADDR]),
            trimright(set.filenames[FILE_MISC]), trimright(set.filenames[FILE_INDX]),
            trimright(set.filenames[FILE_TRANSFER])};
}

void enter(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        std::exit(1);
    }
}

// In DIR/dst: an empty database of the same stamp and a copy of the
// transfer file, ready for an import.
void emptydestination(const Settings& set, const Names& n, const std::string& dir) {
    enter(dir + "/dst");
    shell("rm -f ./*");
    DbBuilder empty;
    writedatabase(empty, set);
    shell("cp ../src/" + n.xfer + " .");
}

double exportonce(const Settings& set, const std::string& dir) {
    enter(dir + "/src");
    return runexport(set);
}

double importonce(const Settings& set, const Names& n, const std::string& dir) {
    emptydestination(set, n, dir);
    return runimport(set);
}

constexpr int RUNS = 3;

struct Row {
    int persons;
    double ex, excp, im, imcp;
};

Row measure(const Settings& set, const Names& n, const std::string& dir, int persons) {
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/src' '" + dir + "/dst' '" + dir + "/copy'");
    enter(dir + "/src");
    DbBuilder db = bigdatabase(persons);
    std::printf("records: %d persons, %d MISC, %d ADDR\n", personcount(db), misccount(db), addrcount(db));
    writedatabase(db, set);
    Row r{persons, 1e9, 1e9, 1e9, 1e9};
    const std::string exportfiles = n.name + " " + n.addr + " " + n.misc + " " + n.indx + " " + n.xfer;
    const std::string importfiles = n.xfer + " " + n.name + " " + n.addr + " " + n.misc;
    for (int i = 0; i < RUNS; ++i) {
        r.ex = std::min(r.ex, exportonce(set, dir));
        // The copies of the run before go first, as the export replaces the
        // transfer file it wrote before.
        r.excp = std::min(r.excp, timecommand("rm -f ../copy/* && cp " + exportfiles + " ../copy/"));
        r.im = std::min(r.im, importonce(set, n, dir));
        r.imcp = std::min(r.imcp, timecommand("rm -f ../copy/* && cp " + importfiles + " ../copy/ && sync ../copy/*"));
    }
    return r;
}

// "2.05" for t over the time before it: linear growth doubles the time
// when the persons double.
std::string growth(double t, double before) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "x%.2f", t / before);
    return buf;
}

void table(int full, const std::string& work) {
    const Settings set = defaults();
    const Names n = filenames(set);
    std::printf("Export (F4) of every record in id order, from the opens to the transfer file written\n"
                "and closed, and import (F5) of that file into an empty database, to the raised counts\n"
                "on the disk; beside cp of the same files (for the import: cp, then sync of the copies).\n"
                "Seconds, best of %d runs. Goals: each ratio at most 3, and the times growing linearly\n"
                "with the persons (x2 from 1/2 to all).\n\n",
                RUNS);
    std::vector<Row> rows;
    for (int persons : {full / 8, full / 2, full}) {
        rows.push_back(measure(set, n, work + "/" + std::to_string(persons), persons));
        std::fflush(stdout);
    }
    std::printf("\n%-8s %9s %9s %7s   %9s %9s %7s\n", "persons", "export", "cp", "ratio", "import", "cp+sync", "ratio");
    for (const Row& r : rows)
        std::printf("%-8d %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f\n", r.persons, r.ex, r.excp, r.ex / r.excp, r.im,
                    r.imcp, r.im / r.imcp);
    const Row& half = rows[1];
    const Row& all = rows[2];
    std::printf("growth from %d to %d persons: export %s, import %s\n", half.persons, all.persons,
                growth(all.ex, half.ex).c_str(), growth(all.im, half.im).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "export" || mode == "import") && argc == 3) {
        // One step on a database a table run left in DIR, for timing the
        // whole process from outside.
        const Settings set = defaults();
        const std::string dir = argv[2];
        double s = mode == "export" ? exportonce(set, dir) : importonce(set, filenames(set), dir);
        std::printf("%s %.3f s\n", mode.c_str(), s);
        return 0;
    }
    int full = argc > 1 ? std::atoi(argv[1]) : 32767;
    if (full < 8 || full > 32767) {
        std::fprintf(stderr, "usage: transfer_bench [persons 8-32767] [workdir] | export DIR | import DIR\n");
        return 2;
    }
    std::string work = argc > 2 ? argv[2] : "";
    const bool keep = !work.empty();
    if (!keep) {
        char tmpl[] = "/tmp/kelxfer-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    table(full, work);
    if (!keep) shell("rm -rf '" + work + "'");
    return 0;
}
