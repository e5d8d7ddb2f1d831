// The export and the import at 1/8, 1/4, 1/2 and all of the persons a
// database can hold, each held against its floor: a program doing the same
// I/O and nothing else (xfer_floor). Both are whole processes, a fresh one
// per run, as a user's run is: the program through xfer_driver, which runs
// the real F4 and F5 functions with a key script on the test backend. Runs
// are paired and interleaved (program, floor, then floor, program, ...),
// every figure is the median of the runs, and the ratio is the median of
// the ratios of the pairs, so that the machine's drift between runs does
// not count. cp of the same output bytes (for the import cp, then sync of
// the copies) is shown for orientation. Peak memory is each child's own
// (wait4).
//
//   transfer_bench [--runs N] [--persons N] [--work DIR] [--reference DRIVER]
//                  [--jobs export,import]
//
// --reference names an xfer_driver built from an earlier version of the
// program: its outputs at every size are compared byte for byte with this
// version's. --work keeps the databases in DIR (DIR/PERSONS/src and dst)
// for the single steps of xfer_driver and xfer_floor. The targets are
// printed PASS or FAIL at the end; the status is 1 when one fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Args = std::vector<std::string>;

struct Options {
    int runs = 15;
    int persons = 32767;
    std::string work;
    std::string reference;
    std::vector<std::string> jobs{"export", "import"};
};

// ---- processes ----

struct Run {
    double seconds = 0;
    long rsskib = 0;
    int status = 0;
};

// One whole process, from its start to its end as the parent sees it;
// what it prints goes to /dev/null unless shown.
Run spawn(const Args& args, bool show = false) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!show) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    Run r;
    pid_t pid = 0;
    const auto t = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    posix_spawn_file_actions_destroy(&fa);
    r.rsskib = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void mustrun(const Args& args, bool show = false) {
    Run r = spawn(args, show);
    if (r.status != 0) {
        std::string cmd;
        for (const std::string& a : args) cmd += a + " ";
        std::fprintf(stderr, "failed (status %d): %s\n", r.status, cmd.c_str());
        std::exit(2);
    }
}

// A run timed from a settled start: what earlier runs left for the disk
// goes first, so that it is not written back during this one.
Run timed(const Args& args) {
    ::sync();
    Run r = spawn(args);
    if (r.status != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), r.status);
        std::exit(2);
    }
    return r;
}

// ---- files ----

// Files are compared and copied a buffer at a time: the runner's memory
// stays below that of every process it times, since a child's peak as
// wait4 reports it includes the memory of the parent it was started from.
constexpr size_t CHUNK = 1 << 16;

bool samebytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(CHUNK), bb(CHUNK);
    for (;;) {
        fa.read(ba.data(), CHUNK);
        fb.read(bb.data(), CHUNK);
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
        if (fa.gcount() == 0) return true;
    }
}

void copyfile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(CHUNK);
    while (in.read(buf.data(), CHUNK) || in.gcount() > 0) out.write(buf.data(), in.gcount());
}

long filesize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string besideself(const std::string& name) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return name;
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + name;
}

std::string absolute(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

const char* const XFER = "KELXFER.TXT";
const char* const DBFILES[] = {"KELNAME.DAT", "KELADDR.DAT", "KELMISC.DAT"};

// ---- figures ----

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Figures {
    int persons = 0;
    double time = 0, floor = 0, ratio = 0, cp = 0;
    double rssmib = 0;    // the program's peak, the largest of the runs
    double filesmib = 0;  // the files the job reads and writes
    double floorrssmib = 0;
};

// A job at one size: how to run the program, its floor and cp, and what
// must stand before each run.
struct Job {
    Args program, floor;
    std::vector<Args> cp;  // run one after the other, timed together
    Args prepare;          // before every run, untimed; empty for none
};

Figures measure(const Job& job, int runs) {
    std::vector<double> t, f, ratio, cp;
    Figures fig;
    long rss = 0, floorrss = 0;
    for (int r = 0; r < runs; ++r) {
        // The pair in turns, so that neither side always runs first.
        for (int side = 0; side < 2; ++side) {
            const bool programturn = (side == 0) == (r % 2 == 0);
            if (!job.prepare.empty()) mustrun(job.prepare);
            Run run = timed(programturn ? job.program : job.floor);
            (programturn ? t : f).push_back(run.seconds);
            (programturn ? rss : floorrss) = std::max(programturn ? rss : floorrss, run.rsskib);
        }
        ratio.push_back(t.back() / f.back());
        double c = 0;
        for (const Args& a : job.cp) c += timed(a).seconds;
        cp.push_back(c);
    }
    fig.time = median(t);
    fig.floor = median(f);
    fig.ratio = median(ratio);
    fig.cp = median(cp);
    fig.rssmib = rss / 1024.0;
    fig.floorrssmib = floorrss / 1024.0;
    return fig;
}

// ---- the jobs ----

struct Sizes {
    std::string dir;
    int persons = 0;
};

// Outputs of the reference driver, kept in DIR/ref, and the same outputs
// of this version compared with them. False when one differs.
bool sameas(const std::string& dir, const std::vector<std::string>& outputs, const char* what) {
    bool same = true;
    for (const std::string& out : outputs) {
        const std::string name = out.substr(out.rfind('/') + 1);
        if (!samebytes(dir + "/ref/" + name, out)) {
            std::printf("  %s: %s differs from the reference's\n", what, name.c_str());
            same = false;
        }
    }
    return same;
}

void keepreference(const std::string& dir, const std::vector<std::string>& outputs) {
    ::mkdir((dir + "/ref").c_str(), 0777);
    for (const std::string& out : outputs) copyfile(out, dir + "/ref/" + out.substr(out.rfind('/') + 1));
}

struct Tools {
    std::string driver, floor, reference;
};

// One check run of each direction (against the reference when there is
// one); it leaves the outputs whose sizes the floors are given.
bool checkrun(const Tools& tl, const Sizes& s) {
    const std::vector<std::string> xout{s.dir + "/src/" + XFER};
    std::vector<std::string> iout;
    for (const char* f : DBFILES) iout.push_back(s.dir + "/dst/" + f);
    bool same = true;
    if (!tl.reference.empty()) {
        mustrun({tl.reference, "export", s.dir});
        keepreference(s.dir, xout);
    }
    mustrun({tl.driver, "export", s.dir});
    if (!tl.reference.empty()) same = sameas(s.dir, xout, "export") && same;
    if (!tl.reference.empty()) {
        mustrun({tl.driver, "reset", s.dir});
        mustrun({tl.reference, "import", s.dir});
        keepreference(s.dir, iout);
    }
    mustrun({tl.driver, "reset", s.dir});
    mustrun({tl.driver, "import", s.dir});
    if (!tl.reference.empty()) same = sameas(s.dir, iout, "import") && same;
    ::mkdir((s.dir + "/out").c_str(), 0777);
    ::mkdir((s.dir + "/copy").c_str(), 0777);
    for (const std::string& f : iout) copyfile(f, s.dir + "/out/" + f.substr(f.rfind('/') + 1));
    return same;
}

Job exportjob(const Tools& tl, const Sizes& s) {
    Job j;
    j.program = {tl.driver, "export", s.dir};
    j.floor = {tl.floor, "export", s.dir, std::to_string(filesize(s.dir + "/src/" + XFER))};
    j.cp = {{"cp", s.dir + "/src/" + XFER, s.dir + "/copy/" + XFER}};
    return j;
}

double exportfiles(const Sizes& s) {
    double bytes = static_cast<double>(filesize(s.dir + "/src/" + XFER));
    for (const char* f : DBFILES) bytes += static_cast<double>(filesize(s.dir + "/src/" + f));
    return bytes / (1 << 20);
}

Job importjob(const Tools& tl, const Sizes& s) {
    Job j;
    j.program = {tl.driver, "import", s.dir};
    j.floor = {tl.floor, "import", s.dir};
    Args cp{"cp"}, sync{"sync"};
    for (const char* f : DBFILES) {
        j.floor.push_back(std::to_string(filesize(s.dir + "/out/" + f)));
        cp.push_back(s.dir + "/out/" + f);
        sync.push_back(s.dir + "/copy/" + f);
    }
    cp.push_back(s.dir + "/copy/");
    j.cp = {cp, sync};
    j.prepare = {tl.driver, "reset", s.dir};
    return j;
}

double importfiles(const Sizes& s) {
    double bytes = static_cast<double>(filesize(s.dir + "/src/" + XFER));
    for (const char* f : DBFILES) bytes += static_cast<double>(filesize(s.dir + "/out/" + f));
    return bytes / (1 << 20);
}

// ---- the report ----

void printtable(const char* title, const std::vector<Figures>& rows) {
    std::printf("\n%s\n", title);
    std::printf("%-8s %9s %9s %7s %9s %9s %9s %9s %10s\n", "persons", "time", "floor", "ratio", "cp", "RSS MiB",
                "floor RSS", "files MiB", "us/person");
    for (const Figures& r : rows)
        std::printf("%-8d %9.4f %9.4f %7.2f %9.4f %9.1f %9.1f %9.1f %10.3f\n", r.persons, r.time, r.floor, r.ratio,
                    r.cp, r.rssmib, r.floorrssmib, r.filesmib, 1e6 * r.time / r.persons);
}

struct Verdicts {
    int failed = 0;
    void target(bool pass, const std::string& text) {
        std::printf("%s  %s\n", pass ? "PASS" : "FAIL", text.c_str());
        if (!pass) ++failed;
    }
};

std::string fixed(double v, int places = 2) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    return buf;
}

// The targets at the full size: the ratio to the floor, linear growth (the
// time per person at the full size against that at the smallest), and peak
// memory against the files the job reads and writes.
void judge(Verdicts& v, const char* job, const std::vector<Figures>& rows, double limit) {
    const Figures& small = rows.front();
    const Figures& full = rows.back();
    v.target(full.ratio <= limit,
             std::string(job) + " within " + fixed(limit, 1) + "x its floor: " + fixed(full.ratio) + "x");
    const double growth = (full.time / full.persons) / (small.time / small.persons);
    v.target(growth <= 1.2, std::string(job) + " time per person at " + std::to_string(full.persons) +
                                " persons at most 1.2x that at " + std::to_string(small.persons) + ": " +
                                fixed(growth) + "x");
    v.target(full.rssmib <= 1.5 * full.filesmib,
             std::string(job) + " peak RSS at most 1.5x the files it reads and writes: " + fixed(full.rssmib, 1) +
                 " MiB of " + fixed(full.filesmib, 1) + " MiB (" + fixed(full.rssmib / full.filesmib) + "x)");
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--runs" && more) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--persons" && more) {
            o.persons = std::atoi(argv[++i]);
        } else if (a == "--work" && more) {
            o.work = argv[++i];
        } else if (a == "--reference" && more) {
            o.reference = absolute(argv[++i]);
        } else if (a == "--jobs" && more) {
            o.jobs.clear();
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                o.jobs.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: transfer_bench [--runs N] [--persons 8-32767] [--work DIR] [--reference DRIVER] "
                         "[--jobs export,import]\n");
            std::exit(2);
        }
    }
    if (o.persons < 8 || o.persons > 32767) {
        std::fprintf(stderr, "transfer_bench: --persons must be 8 to 32767\n");
        std::exit(2);
    }
    return o;
}

bool wanted(const Options& o, const char* job) { return std::find(o.jobs.begin(), o.jobs.end(), job) != o.jobs.end(); }

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    const bool keep = !o.work.empty();
    if (!keep) {
        char tmpl[] = "/tmp/kelxfer-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return 2;
        o.work = tmpl;
    }
    ::mkdir(o.work.c_str(), 0777);
    o.work = absolute(o.work);
    const Tools tl{besideself("xfer_driver"), besideself("xfer_floor"), o.reference};

    std::printf("Export (F4) of every record in id order, and import (F5) of that transfer file into an\n"
                "empty database, each as a whole process (start-up, the files opened, the job, the\n"
                "counts raised and synced), against its floor: the same reads, writes and syncs and\n"
                "nothing else. Seconds, median of %d paired runs; ratio: median of the pairs' ratios.\n",
                o.runs);
    Verdicts v;
    bool same = true;
    std::vector<Figures> exports, imports;
    for (int persons : {o.persons / 8, o.persons / 4, o.persons / 2, o.persons}) {
        Sizes s{o.work + "/" + std::to_string(persons), persons};
        std::printf("\n%d persons: ", persons);
        std::fflush(stdout);
        mustrun({tl.driver, "build", std::to_string(persons), s.dir}, true);
        same = checkrun(tl, s) && same;
        if (wanted(o, "export")) {
            Figures f = measure(exportjob(tl, s), o.runs);
            // The floor left a file of its own bytes: the program's is put back.
            mustrun({tl.driver, "export", s.dir});
            f.persons = persons;
            f.filesmib = exportfiles(s);
            exports.push_back(f);
        }
        if (wanted(o, "import")) {
            Figures f = measure(importjob(tl, s), o.runs);
            f.persons = persons;
            f.filesmib = importfiles(s);
            imports.push_back(f);
        }
    }
    if (!exports.empty()) printtable("Export (F4)", exports);
    if (!imports.empty()) printtable("Import (F5), cp: cp of the three files, then sync of the copies", imports);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("\nPeak RSS as wait4 gives it: no figure can show less than the runner's own %.1f MiB.\n",
                self.ru_maxrss / 1024.0);
    std::printf("\nTargets at %d persons:\n", o.persons);
    if (!exports.empty()) judge(v, "export", exports, 1.5);
    if (!imports.empty()) judge(v, "import", imports, 2.0);
    if (o.reference.empty())
        std::printf("----  outputs not compared (no --reference)\n");
    else
        v.target(same, "outputs byte for byte those of the reference at every size");
    if (!keep) mustrun({"rm", "-rf", o.work});
    return v.failed > 0 ? 1 : 0;
}
