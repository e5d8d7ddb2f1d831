#include "platform/errorlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kx {

std::string errorlogpath() {
    const char* p = std::getenv("KELDORA_LOG");
    return (p && *p) ? p : "KELXFER.LOG";
}

void logline(ErrorLog& log, const Clock& clock, std::string_view what, std::string_view cause) {
    if (log.path.empty()) log.path = errorlogpath();
    std::string line = today(clock) + " " + timeofday(clock) + " ";
    line.append(what).append(": ").append(cause).append("\n");
    int fd = ::open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write: lines of programs that share the log never interleave.
    for (;;) {
        ssize_t n = ::write(fd, line.data(), line.size());
        if (n >= 0 || errno != EINTR) break;
    }
    ::close(fd);
}

}  // namespace kx
