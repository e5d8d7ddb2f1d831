/*
 * Turns a name into an open screen, pipe or file and sends bytes to it. devopen settles the kind
 * and fills in what goes with it; devwrite and devclose then choose their path by that kind. A
 * failed open or write raises IoError, while a failed close is only a false result. The Device
 * keeps pointers to the Fs and the Console, so both must outlive its use.
 */
#include "platform/devices.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kx {

namespace {

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

}  // namespace

bool isdevicename(std::string_view name) {
    std::string n = upper(trimright(name));
    return n == "LPT1:" || n == "LPT2:" || n == "COM1:" || n == "COM2:" || n == "SCRN:";
}

bool devisopen(const Device& d) { return d.kind != DevKind::None; }

void devopen(Fs& fs, const Env& env, Console& con, Device& d, std::string_view name) {
    // The earlier output is closed here without its result being passed on, so a caller that needs
    // it calls devclose first. The kind is None from here until an open succeeds, so a throw below
    // leaves the device closed.
    devclose(d);
    std::string n = trimright(name);
    std::string dev = upper(n);
    d.fs = &fs;
    d.con = &con;
    d.name = n;
    if (dev == "SCRN:") {
        faultpoint(&fs, FsOp::Open, dev);
        d.kind = DevKind::Screen;
        d.path = dev;
        return;
    }
    bool port = isdevicename(dev);
    std::string target;
    bool append = port;
    if (port) {
        // LPT1: looks up KELDORA_LPT1, without the colon; an empty value counts as unset and gives
        // LPT1.PRN.
        std::string v = envvalue(env, "KELDORA_" + dev.substr(0, 4));
        target = !v.empty() ? v : dev.substr(0, 4) + ".PRN";
    } else {
        target = resolvename(n);
    }
    faultpoint(&fs, FsOp::Open, target);
    if (target.empty()) throw IoError("no output name given");
    if (target[0] == '|') {
        // A failed write to a command that has ended must come back as an
        // error, not end the program.
        std::signal(SIGPIPE, SIG_IGN);
        // What the command itself prints (lp's request id, say) would land on
        // the screen the program draws; it goes nowhere instead.
        std::string cmd = "( " + target.substr(1) + " ) >/dev/null 2>&1";
        FILE* p = ::popen(cmd.c_str(), "w");
        if (!p) throw IoError("cannot start " + target.substr(1) + ": " + std::strerror(errno));
        d.kind = DevKind::Pipe;
        d.pipe = p;
        d.path = target;
        return;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(target.c_str(), flags, 0666);
    if (fd < 0) throw IoError("cannot open " + target + ": " + std::strerror(errno));
    d.kind = DevKind::File;
    d.fd = fd;
    d.path = target;
}

void devwrite(Device& d, std::string_view bytes) {
    switch (d.kind) {
    case DevKind::None: throw IoError("output not open");
    case DevKind::Screen:
        faultpoint(d.fs, FsOp::Write, d.path);
        screenout(d.con->screen, bytes);
        present(*d.con, false);
        return;
    case DevKind::Pipe:
        faultpoint(d.fs, FsOp::Write, d.path);
        // Flushed at once, so that a refused write is reported by this call and does not wait in
        // stdio's buffer.
        if (std::fwrite(bytes.data(), 1, bytes.size(), d.pipe) != bytes.size() || std::fflush(d.pipe) != 0)
            throw IoError("cannot write to " + d.path.substr(1) + ": " + std::strerror(errno));
        return;
    case DevKind::File: {
        faultpoint(d.fs, FsOp::Write, d.path);
        const char* p = bytes.data();
        size_t n = bytes.size();
        // If 60 of 100 bytes are taken, the next round offers the other 40.
        while (n > 0) {
            ssize_t w = ::write(d.fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw IoError("cannot write to " + d.path + ": " + std::strerror(errno));
            p += w;
            n -= static_cast<size_t>(w);
        }
        return;
    }
    }
}

bool devclose(Device& d) {
    bool ok = true;
    // pclose waits for the command to end and gives its status, so a command that exits nonzero
    // makes the result false even when each write went through.
    if (d.kind == DevKind::Pipe && d.pipe) ok = ::pclose(d.pipe) == 0;
    if (d.kind == DevKind::File && d.fd >= 0) ok = ::close(d.fd) == 0;
    d.kind = DevKind::None;
    d.pipe = nullptr;
    d.fd = -1;
    return ok;
}

}  // namespace kx
