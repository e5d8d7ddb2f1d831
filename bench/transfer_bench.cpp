// Every job of the transfer file, at 1/8, 1/4, 1/2 and all of the persons a
// database can hold, held against its floor: a program doing the same I/O
// and nothing else (xfer_floor). The jobs: the export (F4) and the import
// (F5), through xfer_driver, which runs the real functions with a key
// script on the test backend, and kelged in both directions on the
// export's file. Both sides are whole processes, a fresh one per run, as a
// user's run is. Runs are paired and interleaved (program, floor, then
// floor, program, ...), every figure is the median of the runs, and the
// ratio is the median of the ratios of the pairs, so that the machine's
// drift between runs does not count. cp of the same output bytes (for the
// import cp, then sync of the copies) is shown for orientation, and kelged
// is held to 3x cp besides its floor (cp copies inside the kernel, which no
// program that formats text can do; for kelged, cp copies its input over
// the name of its output, as a user would set the two side by side). Peak
// memory is each child's own (wait4).
//
//   transfer_bench [--runs N] [--persons N] [--work DIR] [--reference BUILDDIR]
//                  [--jobs export,import,to-gedcom,from-gedcom] [--idle SECONDS] [--new-output]
//
// --idle waits that long before every timed run, as a user's run follows a
// pause (the import starts when "Y" is pressed): on a virtual machine that
// hands the memory it frees back to its host after a few seconds, the
// first touch of fresh memory then costs what it costs a user, not what it
// costs a run that follows another at once and is given the memory the
// one before freed.
// --new-output removes kelged's output (and so the floor's and cp's, which
// write the same name) before every run, as when a user converts into a
// file of a new name. Otherwise each run replaces the file the run before
// wrote, as when a conversion is made again; ext4 then starts the writing
// out of the new file's data at the rename that replaces the old one
// (about 16 ms for 12 MB here), in the floor as in kelged.
// --reference names the build folder of an earlier version of the program
// (its bench/xfer_driver and kelged are run): every output at every size is
// compared byte for byte with this version's. --work keeps the databases
// in DIR (DIR/PERSONS/src, dst, ged) for the single steps of xfer_driver
// and xfer_floor. The targets are printed PASS or FAIL at the end; the
// status is 1 when one fails.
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
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Args = std::vector<std::string>;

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
// goes first, so that it is not written back during this one; then the
// machine is left idle for idle seconds.
Run timed(const Args& args, double idle) {
    ::sync();
    if (idle > 0) std::this_thread::sleep_for(std::chrono::duration<double>(idle));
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
    double cpratio = 0;   // the median of the runs' program / cp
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

Figures measure(const Job& job, int runs, double idle) {
    std::vector<double> t, f, ratio, cp, cpratio;
    Figures fig;
    long rss = 0, floorrss = 0;
    for (int r = 0; r < runs; ++r) {
        // The pair in turns, so that neither side always runs first.
        for (int side = 0; side < 2; ++side) {
            const bool programturn = (side == 0) == (r % 2 == 0);
            if (!job.prepare.empty()) mustrun(job.prepare);
            Run run = timed(programturn ? job.program : job.floor, idle);
            (programturn ? t : f).push_back(run.seconds);
            (programturn ? rss : floorrss) = std::max(programturn ? rss : floorrss, run.rsskib);
        }
        ratio.push_back(t.back() / f.back());
        if (!job.prepare.empty()) mustrun(job.prepare);
        double c = 0;
        for (const Args& a : job.cp) c += timed(a, idle).seconds;
        cp.push_back(c);
        cpratio.push_back(t.back() / c);
    }
    fig.time = median(t);
    fig.floor = median(f);
    fig.ratio = median(ratio);
    fig.cp = median(cp);
    fig.cpratio = median(cpratio);
    fig.rssmib = rss / 1024.0;
    fig.floorrssmib = floorrss / 1024.0;
    return fig;
}

// ---- the jobs ----

struct Tools {
    std::string driver, floor, kelged;
    std::string refdriver, refkelged;  // of the earlier build; empty without --reference
};

// One size's folder: src holds the database and the export's transfer
// file, dst the database the import fills, ged kelged's files, ref the
// reference's outputs, out the outputs the floors are sized by.
struct Sizes {
    std::string dir;
    int persons = 0;
    std::string in(const char* sub, const char* name) const { return dir + "/" + sub + "/" + name; }
};

const char* const GEDFILE = "family.ged";
const char* const BACKFILE = "BACK.TXT";

// What a job is: how to run the program, its floor and cp at one size,
// what must stand before each run, the outputs compared with the
// reference's, and the files it reads and writes.
struct JobKind {
    const char* name;
    const char* title;
    double limit;    // the ratio to the floor it must keep
    double cplimit;  // the ratio to cp it must keep; 0: none
    Args (*program)(const std::string& bin, const Sizes& s);
    Args (*floor)(const Tools& tl, const Sizes& s);
    std::vector<Args> (*cp)(const Sizes& s);
    bool reset;  // the import's database is emptied before every run
    std::vector<std::string> (*outputs)(const Sizes& s);
    std::vector<std::string> (*files)(const Sizes& s);
};

std::string num(long v) { return std::to_string(v); }

std::vector<std::string> dbfiles(const Sizes& s, const char* sub) {
    std::vector<std::string> f;
    for (const char* name : DBFILES) f.push_back(s.in(sub, name));
    return f;
}

const JobKind JOBS[] = {
    {"export", "Export (F4) of every record in id order", 1.5, 0,
     [](const std::string& bin, const Sizes& s) {
         return Args{bin, "export", s.dir};
     },
     [](const Tools& tl, const Sizes& s) {
         return Args{tl.floor, "export", s.dir, num(filesize(s.in("src", XFER)))};
     },
     [](const Sizes& s) {
         return std::vector<Args>{{"cp", s.in("src", XFER), s.in("copy", XFER)}};
     },
     false, [](const Sizes& s) { return std::vector<std::string>{s.in("src", XFER)}; },
     [](const Sizes& s) {
         std::vector<std::string> f = dbfiles(s, "src");
         f.push_back(s.in("src", XFER));
         return f;
     }},
    {"import", "Import (F5) of that file into an empty database; cp: the three files, then sync of the copies", 2.0, 0,
     [](const std::string& bin, const Sizes& s) {
         return Args{bin, "import", s.dir};
     },
     [](const Tools& tl, const Sizes& s) {
         Args a{tl.floor, "import", s.dir};
         for (const char* name : DBFILES) a.push_back(num(filesize(s.in("out", name))));
         return a;
     },
     [](const Sizes& s) {
         Args cp{"cp"}, sync{"sync"};
         for (const char* name : DBFILES) {
             cp.push_back(s.in("out", name));
             sync.push_back(s.in("copy", name));
         }
         cp.push_back(s.dir + "/copy/");
         return std::vector<Args>{cp, sync};
     },
     true, [](const Sizes& s) { return dbfiles(s, "dst"); },
     [](const Sizes& s) {
         std::vector<std::string> f = dbfiles(s, "out");
         f.push_back(s.in("src", XFER));
         return f;
     }},
    {"to-gedcom", "kelged to-gedcom of that file", 1.5, 3.0,
     [](const std::string& bin, const Sizes& s) {
         return Args{bin, "to-gedcom", s.in("src", XFER), s.in("ged", GEDFILE)};
     },
     [](const Tools& tl, const Sizes& s) {
         return Args{tl.floor, "convert", s.in("src", XFER), s.in("ged", GEDFILE), num(filesize(s.in("out", GEDFILE)))};
     },
     [](const Sizes& s) {
         return std::vector<Args>{{"cp", s.in("src", XFER), s.in("ged", GEDFILE)}};
     },
     false, [](const Sizes& s) { return std::vector<std::string>{s.in("ged", GEDFILE)}; },
     [](const Sizes& s) {
         return std::vector<std::string>{s.in("src", XFER), s.in("out", GEDFILE)};
     }},
    {"from-gedcom", "kelged from-gedcom of the GEDCOM file it wrote", 2.0, 3.0,
     [](const std::string& bin, const Sizes& s) {
         return Args{bin, "from-gedcom", s.in("out", GEDFILE), s.in("ged", BACKFILE)};
     },
     [](const Tools& tl, const Sizes& s) {
         return Args{tl.floor, "convert", s.in("out", GEDFILE), s.in("ged", BACKFILE),
                     num(filesize(s.in("src", XFER)))};
     },
     [](const Sizes& s) {
         return std::vector<Args>{{"cp", s.in("out", GEDFILE), s.in("ged", BACKFILE)}};
     },
     false, [](const Sizes& s) { return std::vector<std::string>{s.in("ged", BACKFILE)}; },
     [](const Sizes& s) {
         return std::vector<std::string>{s.in("out", GEDFILE), s.in("src", XFER)};
     }},
};

bool isexport(const JobKind& k) { return std::string(k.name) == "export" || std::string(k.name) == "import"; }

const std::string& binary(const JobKind& k, const Tools& tl, bool reference) {
    if (isexport(k)) return reference ? tl.refdriver : tl.driver;
    return reference ? tl.refkelged : tl.kelged;
}

Job jobat(const JobKind& k, const Tools& tl, const Sizes& s, bool newoutput) {
    Job j;
    j.program = k.program(binary(k, tl, false), s);
    j.floor = k.floor(tl, s);
    j.cp = k.cp(s);
    if (k.reset) j.prepare = {tl.driver, "reset", s.dir};
    if (newoutput && !isexport(k)) {
        j.prepare = {"rm", "-f"};
        for (const std::string& f : k.outputs(s)) j.prepare.push_back(f);
    }
    return j;
}

double mib(const std::vector<std::string>& files) {
    double bytes = 0;
    for (const std::string& f : files) bytes += static_cast<double>(filesize(f));
    return bytes / (1 << 20);
}

std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One run of the job by the program, its outputs kept in out (what the
// floors are sized by, what cp copies, and what the next job reads) and
// compared with those of one run by the reference. False when one differs.
bool checkrun(const JobKind& k, const Tools& tl, const Sizes& s) {
    const std::vector<std::string> outputs = k.outputs(s);
    bool same = true;
    for (bool reference : {true, false}) {
        if (reference && tl.refdriver.empty()) continue;
        if (k.reset) mustrun({tl.driver, "reset", s.dir});
        mustrun(k.program(binary(k, tl, reference), s));
        for (const std::string& f : outputs) {
            const std::string kept = s.dir + (reference ? "/ref/" : "/out/") + basename(f);
            if (reference) {
                copyfile(f, kept);
            } else if (!tl.refdriver.empty() && !samebytes(s.dir + "/ref/" + basename(f), f)) {
                std::printf("  %s: %s differs from the reference's\n", k.name, basename(f).c_str());
                same = false;
            }
            if (!reference) copyfile(f, kept);
        }
    }
    return same;
}

// The floors overwrite what the program wrote: the program's outputs are
// put back, for the jobs after this one.
void restore(const JobKind& k, const Sizes& s) {
    for (const std::string& f : k.outputs(s)) copyfile(s.dir + "/out/" + basename(f), f);
}

// ---- the report ----

void printtable(const char* title, const std::vector<Figures>& rows) {
    std::printf("\n%s\n", title);
    std::printf("%-8s %9s %9s %7s %9s %7s %9s %9s %9s %10s\n", "persons", "time", "floor", "ratio", "cp", "x cp",
                "RSS MiB", "floor RSS", "files MiB", "us/person");
    for (const Figures& r : rows)
        std::printf("%-8d %9.4f %9.4f %7.2f %9.4f %7.2f %9.1f %9.1f %9.1f %10.3f\n", r.persons, r.time, r.floor,
                    r.ratio, r.cp, r.cpratio, r.rssmib, r.floorrssmib, r.filesmib, 1e6 * r.time / r.persons);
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

// The targets at the full size: the ratio to the floor (and to cp, where
// the job has a limit for it), linear growth (the time per person at the
// full size against that at the smallest), and peak memory against the
// files the job reads and writes.
void judge(Verdicts& v, const JobKind& k, const std::vector<Figures>& rows) {
    const Figures& small = rows.front();
    const Figures& full = rows.back();
    const char* job = k.name;
    v.target(full.ratio <= k.limit,
             std::string(job) + " within " + fixed(k.limit, 1) + "x its floor: " + fixed(full.ratio) + "x");
    if (k.cplimit > 0)
        v.target(full.cpratio <= k.cplimit,
                 std::string(job) + " within " + fixed(k.cplimit, 1) + "x cp: " + fixed(full.cpratio) + "x");
    const double growth = (full.time / full.persons) / (small.time / small.persons);
    v.target(growth <= 1.2, std::string(job) + " time per person at " + std::to_string(full.persons) +
                                " persons at most 1.2x that at " + std::to_string(small.persons) + ": " +
                                fixed(growth) + "x");
    v.target(full.rssmib <= 1.5 * full.filesmib,
             std::string(job) + " peak RSS at most 1.5x the files it reads and writes: " + fixed(full.rssmib, 1) +
                 " MiB of " + fixed(full.filesmib, 1) + " MiB (" + fixed(full.rssmib / full.filesmib) + "x)");
}

struct Options {
    int runs = 15;
    int persons = 32767;
    std::string work;
    std::string reference;   // a build folder of an earlier version
    double idle = 0;         // seconds before every timed run
    bool newoutput = false;  // kelged's output removed before every run
    std::vector<std::string> jobs{"export", "import", "to-gedcom", "from-gedcom"};
};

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
        } else if (a == "--idle" && more) {
            o.idle = std::max(0.0, std::atof(argv[++i]));
        } else if (a == "--new-output") {
            o.newoutput = true;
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
                         "usage: transfer_bench [--runs N] [--persons 8-32767] [--work DIR] [--reference BUILDDIR] "
                         "[--jobs export,import,to-gedcom,from-gedcom] [--idle SECONDS] [--new-output]\n");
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
    Tools tl{besideself("xfer_driver"), besideself("xfer_floor"), besideself("../kelged"), "", ""};
    if (!o.reference.empty()) {
        tl.refdriver = o.reference + "/bench/xfer_driver";
        tl.refkelged = o.reference + "/kelged";
    }

    std::printf("Every job as a whole process (start-up, the files opened, the job, the outputs written and,\n"
                "where the job does, synced and renamed into place) against its floor: the same reads,\n"
                "writes and syncs and nothing else. Seconds, median of %d paired runs; ratio: median of\n"
                "the pairs' ratios. The database, at each size: persons in couples over generations, with\n"
                "places, comments, education, work, military, medical records and addresses.\n",
                o.runs);
    if (o.idle > 0)
        std::printf("Every timed run follows %.1f s of the machine idle, as a user's run follows a pause.\n", o.idle);
    if (o.newoutput) std::printf("kelged writes a file of a new name every run: no file is replaced.\n");
    Verdicts v;
    bool same = true;
    std::vector<std::vector<Figures>> rows(sizeof JOBS / sizeof JOBS[0]);
    for (int persons : {o.persons / 8, o.persons / 4, o.persons / 2, o.persons}) {
        Sizes s{o.work + "/" + std::to_string(persons), persons};
        std::printf("\n%d persons: ", persons);
        std::fflush(stdout);
        mustrun({tl.driver, "build", std::to_string(persons), s.dir}, true);
        for (const char* sub : {"/ged", "/ref", "/out", "/copy"}) ::mkdir((s.dir + sub).c_str(), 0777);
        // Every job runs once first, in order: each reads what the one before wrote.
        for (const JobKind& k : JOBS) same = checkrun(k, tl, s) && same;
        for (size_t j = 0; j < rows.size(); ++j) {
            const JobKind& k = JOBS[j];
            if (!wanted(o, k.name)) continue;
            Figures f = measure(jobat(k, tl, s, o.newoutput), o.runs, o.idle);
            restore(k, s);
            f.persons = persons;
            f.filesmib = mib(k.files(s));
            rows[j].push_back(f);
        }
    }
    for (size_t j = 0; j < rows.size(); ++j)
        if (!rows[j].empty()) printtable(JOBS[j].title, rows[j]);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("\nPeak RSS as wait4 gives it: no figure can show less than the runner's own %.1f MiB.\n",
                self.ru_maxrss / 1024.0);
    std::printf("\nTargets at %d persons:\n", o.persons);
    for (size_t j = 0; j < rows.size(); ++j)
        if (!rows[j].empty()) judge(v, JOBS[j], rows[j]);
    v.target(samebytes(o.work + "/" + std::to_string(o.persons) + "/out/" + BACKFILE,
                       o.work + "/" + std::to_string(o.persons) + "/src/" + XFER),
             "kelged from-gedcom gives the export's transfer file back byte for byte");
    if (o.reference.empty())
        std::printf("----  outputs not compared with an earlier build (no --reference)\n");
    else
        v.target(same, "outputs byte for byte those of the reference at every size");
    if (!keep) mustrun({"rm", "-rf", o.work});
    return v.failed > 0 ? 1 : 0;
}
