/*
 * Appends each failure as one dated line, opening and closing the log every time.
 */
#include "platform/errorlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

std::string errorlogpath(const Env& env) {
    std::string p = envvalue(env, "KELDORA_LOG");
    return !p.empty() ? p : "KELXFER.LOG";
}

void logline(ErrorLog& log, const Env& env, const Clock& clock, std::string_view what, std::string_view cause) {
    // An empty path is filled in once and kept, so a later change of KELDORA_LOG does not move
    // this log.
    if (log.path.empty()) log.path = errorlogpath(env);
    std::string line = today(clock) + " " + timeofday(clock) + " ";
    line.append(what).append(": ").append(cause).append("\n");
    int fd = ::open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write: lines of programs that share the log never interleave.
    for (;;) {
        ssize_t n = ::write(fd, line.data(), line.size());
        // Only an interrupted write is tried again.
        if (n >= 0 || errno != EINTR) break;
    }
    ::close(fd);
}

}  // namespace kx
