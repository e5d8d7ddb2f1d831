/*
 * Gives the tests a private place to work, a program state with known contents, and a way to run
 * the real binaries. ScratchDir moves the whole process into a temporary directory, so relative
 * paths in tests and in the programs they start resolve there while it lives. States get the
 * default settings, a fixed clock and none of the suite's environment variables. runprogram starts
 * a binary with a filtered environment and gathers its status and output through temporary files.
 * The remaining helpers read the simulated screen and compare files byte for byte.
 */
#include "testkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "forms/display.h"
#include "shell/startup.h"
#include "suite/defaults.h"

namespace kxt {

// The old directory has to be noted before the chdir, since the destructor returns to it. mkdtemp
// overwrites the X characters in place, so it needs a writable, terminated copy of the template.
ScratchDir::ScratchDir() {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
    old_ = cwd;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelxfer-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path_ = buf.data();
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

// Leaves the directory before deleting it. If the way back fails, nothing is removed. Nested
// objects must end in reverse order for the working directory to be restored properly.
ScratchDir::~ScratchDir() {
    if (::chdir(old_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
}

// Where a test's hand-back writes the settings unless the test names its own
// file: never the directory the tests were started in.
static std::string scratchsettings() {
    // The initialiser runs once per process, on the first call, so all states share one directory,
    // which is removed at normal exit.
    static std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelxfer-set-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
        // Static so that the handler below can use it without a capture: std::atexit takes a plain
        // function pointer, and a capturing lambda does not convert to one.
        static std::string dir = buf.data();
        std::atexit([] {
            std::string cmd = "rm -rf '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) return;
        });
        return dir + "/KELDORA.SET";
    }();
    return path;
}

std::unique_ptr<kx::State> newstate() {
    auto st = std::make_unique<kx::State>();
    // Whatever the environment the tests run in holds, the program sees
    // none of its own variables; a test gives those it needs.
    for (const char* var : {"KELDORA_SETTINGS", "KELDORA_KELMENU", "KELDORA_KELINIT", "KELDORA_KELXFER", "KELDORA_LPT1",
                            "KELDORA_LPT2", "KELDORA_COM1", "KELDORA_COM2", "KELDORA_LOG"})
        st->plat.env.given[var] = std::nullopt;
    // Only the path is set. The settings are parsed from memory below, so no file needs to exist
    // there.
    st->set.path = scratchsettings();
    // Failures logged by a test go beside that file, never into the
    // directory the test works in (some tests list it).
    st->plat.log.path = st->set.path.substr(0, st->set.path.rfind('/') + 1) + "KELXFER.LOG";
    int line = 0;
    std::string fault;
    if (!kx::parsesettings(kx::defaultsettings(), st->set, line, fault))
        throw std::runtime_error("default settings: " + fault);
    // A fixed time and date let tests compare output that contains them.
    st->plat.clock.fake = true;
    st->plat.clock.faketime = "10:11:12";
    st->plat.clock.fakedate = "12-22-2026";
    return st;
}

// For tests content with the defaults. One that needs its own variables or settings file must set
// them between newstate and startup, as handbackinchild does.
std::unique_ptr<kx::State> startedstate() {
    auto st = newstate();
    kx::startup(*st);
    return st;
}

// The persons come first because the family, the address and the comment refer to the numbers
// addperson returns.
kx::DbBuilder smalldatabase() {
    kx::DbBuilder db;
    int16_t john = addperson(db, "OLD", "JOHN", 'M');
    int16_t mary = addperson(db, "OLD", "MARY", 'F');
    addfamily(db, john, mary);
    addaddress(db, kx::ofperson(john), "OLD STREET");
    addcomment(db, kx::ofperson(mary), "An old note.");
    return db;
}

std::string rowtext(const kx::State& st, int row) { return kx::textat(st.plat.con.screen, row, 1, kx::COLS); }

std::string textat(const kx::State& st, int row, int col, int len) {
    return kx::textat(st.plat.con.screen, row, col, len);
}

uint8_t attrat(const kx::State& st, int row, int col) { return kx::attrat(st.plat.con.screen, row, col); }

// True only if every cell has the role's attribute; a len of 0 is true without looking at the
// screen.
bool inrole(const kx::State& st, int row, int col, int len, int role) {
    uint8_t a = kx::roleattr(st, role);
    for (int c = col; c < col + len; ++c)
        if (attrat(st, row, c) != a) return false;
    return true;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check for existence separately.
std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Skips names that begin with a dot, which covers the entries . and .. as well. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> filesin(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Only CR LF ends a line; a lone LF stays inside it. A final CR LF adds no empty line: both
// "a\r\nb\r\n" and "a\r\nb" give a and b.
std::vector<std::string> crlflines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t e = bytes.find("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, e - pos));
        pos = e + 2;
    }
    return lines;
}

namespace {

// The caller owns both the open descriptor and the file, and must close the one and unlink the
// other.
int tempfile(std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelxfer-run-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    path = buf.data();
    return fd;
}

// In the child: never returns.
[[noreturn]] void startchild(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int outfd, int errfd) {
    // The suite's variables from the surrounding environment are dropped, so the program sees only
    // those in env. An entry without an equals sign becomes a variable that is set but empty.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELDORA_", 8) != 0) entries.emplace_back(*e);
    for (const auto& e : env) entries.push_back(e.find('=') == std::string::npos ? e + "=" : e);
    // The pointers lead into the strings of entries, so they are taken only once it has stopped
    // growing; a reallocation would leave them dangling.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outfd, 1);
    ::dup2(errfd, 2);
    // The path is also the program's own name, argument 0. execve does no PATH search, and if it
    // fails the child ends with 127, as in a shell.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

RunResult runprogram(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                     int timeoutsec) {
    // Files, unlike pipes, cannot fill up and block a program that writes much before anyone
    // reads.
    std::string outpath, errpath;
    int outfd = tempfile(outpath);
    int errfd = tempfile(errpath);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) startchild(path, args, env, outfd, errfd);
    ::close(outfd);
    ::close(errfd);
    RunResult r;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutsec);
    for (;;) {
        // WNOHANG returns at once while the program still runs, so the loop can watch the deadline
        // between naps of 5 ms.
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // A program that overruns is killed and reaped, and r.status keeps the value RunResult
        // starts with.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.out = readfile(outpath);
    r.err = readfile(errpath);
    ::unlink(outpath.c_str());
    ::unlink(errpath.c_str());
    return r;
}

// The execute permission must be added afterwards, as writefile creates an ordinary file.
void writescript(const std::string& path, const std::string& body) {
    writefile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

}  // namespace kxt
