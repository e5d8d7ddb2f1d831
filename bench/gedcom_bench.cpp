// kelged on the export of a database at the size limit of the 16-bit ids,
// timed as whole processes beside cp of the same input to the output's
// name: to-gedcom on the transfer file, from-gedcom on the GEDCOM file it
// wrote, at 1/8, 1/2 and all of the persons.
//
//   gedcom_bench [persons] [workdir]
//
// Each figure is the median of paired runs, kelged and cp in turn, so that
// a change in the machine's speed touches both; the ratio is the median of
// the ratios of the pairs. The goals: each ratio at most 3, and the times
// growing linearly with the persons (x2 from 1/2 to all). The GEDCOM file
// read back must give the transfer file byte for byte; the table says so.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bigdatabase.h"
#include "platform/files.h"
#include "platform/wholefile.h"

extern char** environ;

using namespace kx;

namespace {

constexpr int PAIRS = 11;

// The seconds a program takes from its start to its end, its output
// thrown away.
double timeprocess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 01 /* O_WRONLY */, 0);
    auto t = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figure {
    double kelged, cp, ratio;
};

// kelged and cp in turn, writing the same output name.
Figure paired(const std::vector<std::string>& kelged, const std::string& input, const std::string& output) {
    std::vector<double> a, b, r;
    timeprocess(kelged);  // once before, so that both meet warm caches
    for (int i = 0; i < PAIRS; ++i) {
        a.push_back(timeprocess(kelged));
        b.push_back(timeprocess({"/bin/cp", input, output}));
        r.push_back(a.back() / b.back());
    }
    return {median(a), median(b), median(r)};
}

bool samebytes(const std::string& x, const std::string& y) {
    Fs fs;
    WholeFile a, b;
    readwholefile(fs, x, a);
    readwholefile(fs, y, b);
    return a.bytes() == b.bytes();
}

struct Row {
    int persons;
    Figure to, from;
    bool exact;
};

Row measure(const std::string& dir, int persons) {
    if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()) != 0 || ::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", dir.c_str());
        std::exit(1);
    }
    const Settings set = defaults();
    DbBuilder db = bigdatabase(persons);
    writedatabase(db, set);
    runexport(set);
    const std::string xfer = trimright(set.filenames[10]);
    Row r{persons, {}, {}, false};
    r.to = paired({KELGED_BIN, "to-gedcom", xfer, "family.ged"}, xfer, "family.ged");
    // The last to-gedcom run's file was replaced by cp's copy: written again.
    timeprocess({KELGED_BIN, "to-gedcom", xfer, "family.ged"});
    r.from = paired({KELGED_BIN, "from-gedcom", "family.ged", "BACK.TXT"}, "family.ged", "BACK.TXT");
    timeprocess({KELGED_BIN, "from-gedcom", "family.ged", "BACK.TXT"});
    r.exact = samebytes(xfer, "BACK.TXT");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int full = argc > 1 ? std::atoi(argv[1]) : 32767;
    const std::string work = argc > 2 ? argv[2] : "/tmp/gedcom_bench";
    std::printf("kelged on the F4 export of a database of about %d persons, whole processes beside cp of the\n"
                "same input to the output's name; medians of %d pairs run in turn. Goals: each ratio at most 3,\n"
                "and the times growing linearly with the persons (x2 from 1/2 to all).\n\n",
                full, PAIRS);
    std::vector<Row> rows;
    for (int persons : {full / 8, full / 2, full}) {
        rows.push_back(measure(work + "/" + std::to_string(persons), persons));
        std::fflush(stdout);
    }
    std::printf("%-8s %11s %9s %7s   %11s %9s %7s   %s\n", "persons", "to-gedcom", "cp", "ratio", "from-gedcom", "cp",
                "ratio", "back");
    for (const Row& r : rows)
        std::printf("%-8d %11.3f %9.3f %7.2f   %11.3f %9.3f %7.2f   %s\n", r.persons, r.to.kelged, r.to.cp, r.to.ratio,
                    r.from.kelged, r.from.cp, r.from.ratio, r.exact ? "byte for byte" : "DIFFERS");
    const Row& half = rows[1];
    const Row& all = rows[2];
    std::printf("growth from %d to %d persons: to-gedcom x%.2f, from-gedcom x%.2f\n", half.persons, all.persons,
                all.to.kelged / half.to.kelged, all.from.kelged / half.from.kelged);
    return rows.back().exact ? 0 : 1;
}
