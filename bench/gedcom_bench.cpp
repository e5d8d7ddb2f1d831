// kelged on the export of a database at the size limit of the 16-bit ids,
// timed as whole processes, a fresh one per run, beside its floor and cp:
// to-gedcom on the transfer file, from-gedcom on the GEDCOM file it wrote,
// at 1/8, 1/4, 1/2 and all of the persons.
//
//   gedcom_bench [--reference KELGED] [persons] [workdir]
//
// The floor (gedcom_floor) does the input and output work of the same
// conversion and nothing else: it maps the input as kelged does and writes
// the output's bytes under the output's name in kelged's write sizes,
// through a temporary file and a rename. cp copies the input to the
// output's name, for orientation (it copies inside the kernel, which no
// program that formats text can do).
//
// Each round runs kelged, the floor and cp in turn, the one that starts a
// round changing from round to round, so that a drift in the machine's
// speed touches all three alike; each figure is the median over the
// rounds, each ratio the median of the rounds' ratios. Peak RSS is the
// largest of kelged's runs.
//
// Goals at the full size: to-gedcom within 1.5x its floor and from-gedcom
// within 2x its floor; each within 3x cp; and the time per person at the
// full size at most 1.2x that at 1/8. The GEDCOM file read back must give
// the transfer file byte for byte, and with --reference (a kelged built
// before a change) both outputs must equal the reference's at every size.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bigdatabase.h"
#include "platform/files.h"
#include "platform/wholefile.h"

extern char** environ;

using namespace kx;

namespace {

constexpr int ROUNDS = 11;

struct Run {
    double seconds = 0;
    double peakmib = 0;
};

// A program from its start to its end, its output thrown away; run here,
// in the launcher.
Run spawnandwait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 01 /* O_WRONLY */, 0);
    Run r;
    auto t = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        r.seconds = -1;
        return r;
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    r.peakmib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
    return r;
}

// The programs are started by a small process forked before the database
// is built: a child's peak RSS counts the memory of the process it was
// started from, and the benchmark's own holds the whole database.
struct Launcher {
    int ask = -1, answer = -1;
};
Launcher launcher;

void startlauncher() {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) std::exit(1);
    if (::fork() == 0) {
        ::close(down[1]);
        ::close(up[0]);
        FILE* in = ::fdopen(down[0], "r");
        std::vector<std::string> argv;
        char line[4096];
        // The directory to run in, then one argument a line; an empty line
        // runs them, the end of the input ends the launcher.
        while (std::fgets(line, sizeof line, in)) {
            std::string a(line);
            a.pop_back();
            if (!a.empty()) {
                argv.push_back(a);
                continue;
            }
            Run r;
            r.seconds = -1;
            if (argv.size() > 1 && ::chdir(argv[0].c_str()) == 0)
                r = spawnandwait(std::vector<std::string>(argv.begin() + 1, argv.end()));
            argv.clear();
            if (::write(up[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    launcher = {down[1], up[0]};
}

Run runprocess(const std::vector<std::string>& argv) {
    char here[4096];
    if (!::getcwd(here, sizeof here)) std::exit(1);
    std::string request = std::string(here) + "\n";
    for (const std::string& a : argv) request += a + "\n";
    request += "\n";
    Run r;
    if (::write(launcher.ask, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        ::read(launcher.answer, &r, sizeof r) != static_cast<ssize_t>(sizeof r) || r.seconds < 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figure {
    double time = 0, floor = 0, cp = 0;
    double vsfloor = 0, vscp = 0;
    double peakmib = 0;
};

struct Job {
    std::string kelged;  // the program
    std::string command, input, output;
    std::string bytes;  // the output's bytes for the floor
};

// Rounds of kelged, the floor and cp, each writing the output's name.
Figure measure(const Job& j) {
    const std::vector<std::string> commands[3] = {
        {j.kelged, j.command, j.input, j.output},
        {GEDCOM_FLOOR_BIN, j.input, j.bytes, j.output},
        {"/bin/cp", j.input, j.output},
    };
    for (const auto& c : commands) runprocess(c);  // once before, so that all meet warm caches
    std::vector<double> t[3], vsfloor, vscp;
    Figure f;
    for (int round = 0; round < ROUNDS; ++round) {
        Run r[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            r[which] = runprocess(commands[which]);
        }
        for (int k = 0; k < 3; ++k) t[k].push_back(r[k].seconds);
        vsfloor.push_back(r[0].seconds / r[1].seconds);
        vscp.push_back(r[0].seconds / r[2].seconds);
        f.peakmib = std::max(f.peakmib, r[0].peakmib);
    }
    f.time = median(t[0]);
    f.floor = median(t[1]);
    f.cp = median(t[2]);
    f.vsfloor = median(vsfloor);
    f.vscp = median(vscp);
    // The last writer may have been cp or the floor: kelged's output again.
    runprocess(commands[0]);
    return f;
}

std::string contents(const std::string& path) {
    Fs fs;
    WholeFile f;
    readwholefile(fs, path, f);
    return std::string(f.bytes());
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

struct Row {
    int persons = 0;
    double inmib = 0, outmib = 0;  // of to-gedcom; from-gedcom the other way round
    Figure to, from;
    bool back = false;      // the transfer file came back byte for byte
    bool reference = true;  // the outputs equal the reference's
};

Row measuresize(const std::string& dir, int persons, const std::string& reference) {
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    // The transfer file as the export writes it, by the driver of the
    // export's own benchmark: the database in DIR/src, its export beside it.
    runprocess({XFER_DRIVER_BIN, "build", std::to_string(persons), dir});
    runprocess({XFER_DRIVER_BIN, "export", dir});
    const std::string src = dir + "/src";
    if (::chdir(src.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", src.c_str());
        std::exit(1);
    }
    const Settings set = defaults();
    const std::string xfer = trimright(set.filenames[10]);
    Row r;
    r.persons = persons;

    // The outputs once, as the floor's bytes and for the checks.
    runprocess({KELGED_BIN, "to-gedcom", xfer, "family.ged"});
    shell("cp family.ged floor.ged");
    runprocess({KELGED_BIN, "from-gedcom", "family.ged", "BACK.TXT"});
    shell("cp BACK.TXT floor.txt");
    const std::string ged = contents("family.ged"), back = contents("BACK.TXT");
    r.back = back == contents(xfer);
    if (!reference.empty()) {
        runprocess({reference, "to-gedcom", xfer, "reference.ged"});
        runprocess({reference, "from-gedcom", "family.ged", "reference.txt"});
        r.reference = ged == contents("reference.ged") && back == contents("reference.txt");
    }
    r.inmib = static_cast<double>(contents(xfer).size()) / (1 << 20);
    r.outmib = static_cast<double>(ged.size()) / (1 << 20);

    r.to = measure({KELGED_BIN, "to-gedcom", xfer, "family.ged", "floor.ged"});
    r.from = measure({KELGED_BIN, "from-gedcom", "family.ged", "BACK.TXT", "floor.txt"});
    // Every run wrote the same bytes.
    r.back = r.back && contents("family.ged") == ged && contents("BACK.TXT") == back;
    return r;
}

const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

void printrows(const std::vector<Row>& rows, const char* name, Figure Row::*fig) {
    std::printf("%-11s %7s %9s %9s %7s %9s %7s %9s %9s\n", name, "persons", "time s", "floor s", "ratio", "cp s",
                "ratio", "us/person", "peak MiB");
    for (const Row& r : rows) {
        const Figure& f = r.*fig;
        std::printf("%-11s %7d %9.4f %9.4f %7.2f %9.4f %7.2f %9.3f %9.1f\n", "", r.persons, f.time, f.floor, f.vsfloor,
                    f.cp, f.vscp, f.time / r.persons * 1e6, f.peakmib);
    }
}

}  // namespace

int main(int argc, char** argv) {
    startlauncher();
    std::string reference;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc)
            reference = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    const int full = !rest.empty() ? std::atoi(rest[0].c_str()) : 32767;
    const std::string work = rest.size() > 1 ? rest[1] : "/tmp/gedcom_bench";
    std::printf("kelged on the F4 export of a database of about %d persons: whole processes, a fresh one per run,\n"
                "beside its floor (the same input mapped, the output's bytes written as kelged writes them) and cp;\n"
                "medians of %d rounds of the three in turn.\n\n",
                full, ROUNDS);
    std::vector<Row> rows;
    for (int persons : {full / 8, full / 4, full / 2, full}) {
        rows.push_back(measuresize(work + "/" + std::to_string(persons), persons, reference));
        std::fflush(stdout);
    }
    printrows(rows, "to-gedcom", &Row::to);
    printrows(rows, "from-gedcom", &Row::from);
    std::printf("\n%7s %10s %10s %s\n", "persons", "xfer MiB", "ged MiB", "outputs");
    bool same = true;
    for (const Row& r : rows) {
        std::printf("%7d %10.2f %10.2f %s%s\n", r.persons, r.inmib, r.outmib,
                    r.back ? "the transfer file back byte for byte" : "the transfer file DIFFERS",
                    reference.empty() ? ""
                    : r.reference     ? "; both equal the reference's"
                                      : "; NOT the reference's");
        same = same && r.back && r.reference;
    }

    const Row& eighth = rows.front();
    const Row& all = rows.back();
    auto growth = [&](Figure Row::*fig) {
        return ((all.*fig).time / all.persons) / ((eighth.*fig).time / eighth.persons);
    };
    const bool checks[] = {
        all.to.vsfloor <= 1.5, all.from.vsfloor <= 2.0, all.to.vscp <= 3.0,
        all.from.vscp <= 3.0,  growth(&Row::to) <= 1.2, growth(&Row::from) <= 1.2,
    };
    std::printf("\nat %d persons:\n", all.persons);
    std::printf("  %s to-gedcom within 1.5x its floor: %.2f\n", verdict(checks[0]), all.to.vsfloor);
    std::printf("  %s from-gedcom within 2x its floor: %.2f\n", verdict(checks[1]), all.from.vsfloor);
    std::printf("  %s to-gedcom within 3x cp: %.2f\n", verdict(checks[2]), all.to.vscp);
    std::printf("  %s from-gedcom within 3x cp: %.2f\n", verdict(checks[3]), all.from.vscp);
    std::printf("  %s to-gedcom linear: time per person x%.2f of that at %d persons (at most 1.2)\n",
                verdict(checks[4]), growth(&Row::to), eighth.persons);
    std::printf("  %s from-gedcom linear: time per person x%.2f of that at %d persons (at most 1.2)\n",
                verdict(checks[5]), growth(&Row::from), eighth.persons);
    std::printf("  %s outputs byte for byte\n", verdict(same));
    bool all_pass = same;
    for (bool c : checks) all_pass = all_pass && c;
    return all_pass ? 0 : 1;
}
