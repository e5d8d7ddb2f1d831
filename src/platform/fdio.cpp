/*
 * Repeats short and interrupted writes until all bytes are out, and turns a refusal into an
 * IoError that names the path.
 */
#include "platform/fdio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"

namespace kx {

std::string errtext(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

std::string dirof(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the slash itself is the folder; cutting before it would leave an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

void writeall(int fd, const char* data, size_t n, off_t at, bool positioned, const std::string& path) {
    while (n > 0) {
        ssize_t w = positioned ? ::pwrite(fd, data, n, at) : ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw IoError(errtext("cannot write", path, errno));
        }
        data += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
}

void writevall(int fd, iovec* parts, size_t count, const std::string& path) {
    while (count > 0) {
        // writev refuses more than IOV_MAX parts in one call, so the others wait for a later
        // round.
        ssize_t w = ::writev(fd, parts, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
        if (w < 0) {
            if (errno == EINTR) continue;
            throw IoError(errtext("cannot write", path, errno));
        }
        // Past what was written, which may end inside a part.
        auto n = static_cast<size_t>(w);
        // With parts of 10 and 20 bytes and 15 written, the first is passed and n falls to 5; the
        // second then starts 5 bytes in, with 15 left. Empty parts are passed as well.
        for (; count > 0 && n >= parts->iov_len; --count, ++parts) n -= parts->iov_len;
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + n;
            parts->iov_len -= n;
        }
    }
}

}  // namespace kx
