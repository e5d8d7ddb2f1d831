/*
 * Looks up a program's path and replaces the running process with it. The empty string that
 * findprogram returns when nothing matches is refused by execprogram before the terminal is
 * touched, though a hook, when set, sees the path first. Control returns from the exec only on
 * failure, so the terminal and signal changes are then undone.
 */
#include "platform/suite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/terminal.h"

namespace kx {

static bool executable(const std::string& p) {
    // Directories can pass the X_OK test too, hence the check for a regular file.
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string findprogram(const Env& env, const std::string& name, const char* envvar) {
    // Returned without the executable() test, so a wrong path shows up only when the exec fails.
    if (std::string v = envvalue(env, envvar); !v.empty()) return v;
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // readlink writes no terminating zero; n gives the length.
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/') + 1);
        if (executable(dir + name)) return dir + name;
    }
    if (std::string path = envvalue(env, "PATH"); !path.empty()) {
        std::stringstream ss(path);
        std::string d;
        while (std::getline(ss, d, ':')) {
            // An empty entry means the current directory: "/bin::/usr/bin" tries "./" + name
            // second.
            std::string p = (d.empty() ? "." : d) + "/" + name;
            if (executable(p)) return p;
        }
    }
    return "";
}

bool execprogram(Console& con, Suite& suite, const Env& env, const std::string& path) {
    if (suite.exechook) return suite.exechook(path);
    if (path.empty()) return false;
    if (con.term) terminal_suspend(*con.term);
    // Ignored signals (ignorewritesignals) would stay ignored in the
    // program started; it gets the defaults back.
    struct sigaction oldpipe {};
    struct sigaction oldxfsz {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGPIPE, &dfl, &oldpipe);
    ::sigaction(SIGXFSZ, &dfl, &oldxfsz);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    std::vector<std::string> entries = environment(env);
    std::vector<char*> envp;
    // These pointers lead into entries, which must stay unchanged until execve.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(path.c_str(), argv, envp.data());
    int err = errno;  // why the exec failed, for the caller's message
    ::sigaction(SIGPIPE, &oldpipe, nullptr);
    ::sigaction(SIGXFSZ, &oldxfsz, nullptr);
    if (con.term) terminal_resume(*con.term);
    // The restoring calls above may have overwritten errno.
    errno = err;
    return false;
}

}  // namespace kx
