// The wait a user sees in a real terminal, against the benchmark's figure:
// the real kelxfer in tmux (80 x 25), timed from the key that starts the
// job (F4 or F5, with the answers to its questions typed ahead, as a user
// who knows them types) to the moment "Finished at" reaches the terminal;
// beside it the same job through xfer_driver, as a whole process and as
// the function's own time inside it. The terminal's figure holds the
// drawing of the counters; the driver's screen is in memory only.
//
//   terminal_wait DIR [RUNS]
//
// DIR is one size's folder that transfer_bench --work left behind
// (WORK/32767): its src holds the database and the transfer file, dst the
// database the import fills. Each run is a fresh kelxfer; the import's
// database is emptied before each run. The time is taken on this side of
// tmux: from just before `tmux send-keys` starts to the moment the bytes of
// the message come out of the pane (tmux pipe-pane), so it is, if anything,
// a little long.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "suite/defaults.h"

extern char** environ;

namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
const char* const SESSION = "kxwait";

// Runs a command to its end; its output into out when asked for.
int run(const Args& args, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out) {
        if (::pipe(pipefd) != 0) return -1;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (out) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        ::close(pipefd[0]);
    }
    if (started != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string screen() {
    std::string out;
    run({"tmux", "capture-pane", "-p", "-t", SESSION}, &out);
    return out;
}

bool waitfor(const std::string& text, double seconds) {
    const auto t = Clock::now();
    while (since(t) < seconds) {
        if (screen().find(text) != std::string::npos) return true;
        ::usleep(20000);
    }
    return false;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "terminal_wait: %s\n", what.c_str());
    run({"tmux", "kill-session", "-t", SESSION});
    std::exit(1);
}

// Reads what the pane shows as it is drawn and notes when a text first
// comes out of it.
struct PaneWatch {
    std::string fifo;
    std::string text;
    std::atomic<bool> seen{false};
    Clock::time_point when;
    std::thread reader;

    PaneWatch(const std::string& path, const std::string& marker) : fifo(path), text(marker) {
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) != 0) fail("cannot make " + fifo);
        reader = std::thread([this] { watch(); });
        if (run({"tmux", "pipe-pane", "-t", SESSION, "cat > '" + fifo + "'"}) != 0) fail("tmux pipe-pane failed");
    }
    ~PaneWatch() {
        run({"tmux", "pipe-pane", "-t", SESSION});
        reader.join();
        ::unlink(fifo.c_str());
    }
    void watch() {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        std::string tail;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            if (seen) continue;
            tail.append(buf, static_cast<size_t>(n));
            if (tail.find(text) != std::string::npos) {
                when = Clock::now();
                seen = true;
            }
            if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
        }
        ::close(fd);
    }
};

void writesettings(const std::string& dir) { std::ofstream(dir + "/KELDORA.SET") << kx::defaultsettings(); }

std::string besideself(const std::string& name) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + name;
}

// A fresh 80 x 25 session running cmd, in place of any earlier one.
void startsession(const std::string& cmd) {
    run({"tmux", "kill-session", "-t", SESSION});
    if (run({"tmux", "-f", "/dev/null", "new-session", "-d", "-s", SESSION, "-x", "80", "-y", "25", cmd}) != 0)
        fail("tmux could not start a session");
}

// Seconds from just before `tmux send-keys` of keys starts to the moment
// marker comes out of the pane; what it says, with the screen, when
// marker has not come within limit seconds.
double timekeys(const Args& keys, const std::string& marker, double limit, const std::string& failure) {
    PaneWatch watch("/tmp/terminal_wait.fifo", marker);
    ::usleep(50000);  // the pipe is open before the keys go
    Args send{"tmux", "send-keys", "-t", SESSION};
    send.insert(send.end(), keys.begin(), keys.end());
    ::sync();  // what earlier runs left for the disk goes first, as in transfer_bench
    const auto t = Clock::now();
    if (run(send) != 0) fail("tmux send-keys failed");
    const auto sent = Clock::now();
    while (!watch.seen && since(sent) < limit) ::usleep(100);
    if (!watch.seen) fail(failure + ":\n" + screen());
    return std::chrono::duration<double>(watch.when - t).count();
}

// One job in the terminal: seconds from the starting key to "Finished at".
double interminal(const std::string& kelxfer, const std::string& dir, const Args& keys) {
    startsession("cd '" + dir + "' && KELDORA_SETTINGS='" + dir + "/KELDORA.SET' '" + kelxfer + "'");
    if (!waitfor("PRESS Function Key to Select Option", 30)) fail("no menu in " + dir + ":\n" + screen());
    const double seconds = timekeys(keys, "Finished at", 60, "the job did not finish");
    if (!waitfor("Finished at", 5)) fail("no finished message on the screen");
    run({"tmux", "kill-session", "-t", SESSION});
    return seconds;
}

// What the way of timing adds by itself: from the send-keys to a word's
// coming out of a pane whose program (cat, in raw mode as kelxfer's
// terminal is) writes back what it reads. The keys and the message take the
// same hops as a job's do (the tmux client started, the server, the pane's
// terminal, pipe-pane, the fifo), with no work between.
double tmuxlatency() {
    startsession("stty raw -echo && cat");
    ::usleep(200000);  // the stty has run before the word goes
    const double seconds = timekeys({"kxmark"}, "kxmark", 10, "the word typed into cat did not come back");
    run({"tmux", "kill-session", "-t", SESSION});
    return seconds;
}

// The same job through the driver: the whole process, and the function's
// own time as the driver prints it.
void bydriver(const std::string& driver, const std::string& job, const std::string& dir, double& whole,
              double& inside) {
    std::string out;
    ::sync();
    const auto t = Clock::now();
    if (run({driver, job, dir}, &out) != 0) fail(driver + " " + job + " failed");
    whole = since(t);
    inside = std::atof(out.c_str() + out.find(' ') + 1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: terminal_wait DIR [RUNS]\n");
        return 2;
    }
    char real[PATH_MAX];
    if (!::realpath(argv[1], real)) {
        std::fprintf(stderr, "terminal_wait: no folder %s\n", argv[1]);
        return 2;
    }
    const std::string dir = real;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    const std::string kelxfer = besideself("../kelxfer");
    const std::string driver = besideself("xfer_driver");
    writesettings(dir + "/src");
    writesettings(dir + "/dst");

    struct Job {
        const char* name;
        const char* sub;
        Args keys;
        bool reset;
    } jobs[] = {
        {"export", "src", {"F4", "1", "2", "N", "F1"}, false},
        {"import", "dst", {"F5", "3", "2", "7", "6", "7", "Enter", "N", "Y"}, true},
    };
    std::printf("The wait in a real terminal (tmux, the real kelxfer) from the starting key to \"Finished at\",\n"
                "beside the driver's whole process and the function's time inside it; medians of %d runs.\n"
                "tmux: what the way of timing adds by itself (a word typed into cat and back), taken\n"
                "between the runs; the wait is the terminal's figure without it.\n\n",
                runs);
    std::printf("%-8s %10s %10s %10s %10s %10s %12s\n", "job", "terminal", "tmux", "wait", "driver", "inside",
                "wait/driver");
    for (const Job& j : jobs) {
        std::vector<double> term, tmux, whole, inside;
        for (int r = 0; r < runs; ++r) {
            tmux.push_back(tmuxlatency());
            if (j.reset) run({driver, "reset", dir});
            writesettings(dir + "/dst");
            term.push_back(interminal(kelxfer, dir + "/" + j.sub, j.keys));
            if (j.reset) run({driver, "reset", dir});
            double w = 0, in = 0;
            bydriver(driver, j.name, dir, w, in);
            whole.push_back(w);
            inside.push_back(in);
        }
        const double wait = median(term) - median(tmux);
        std::printf("%-8s %10.4f %10.4f %10.4f %10.4f %10.4f %12.2f\n", j.name, median(term), median(tmux), wait,
                    median(whole), median(inside), wait / median(whole));
    }
    return 0;
}
