#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx {

namespace {

// Ids are 16-bit, so no record beyond this is ever addressed; a larger file
// (not one of ours) is only held up to here.
constexpr long MAXRECORDS = 70000;
constexpr size_t TEXTBUF = 1 << 16;

std::string errtext(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

void injected(Fs* fs, FsOp op, const std::string& path) {
    if (fs && fs->fault && fs->fault(op, path)) throw IoError("simulated failure on " + path);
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

}  // namespace

std::string trimright(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

bool fileexists(std::string_view name) {
    struct stat st{};
    return ::stat(resolvename(name).c_str(), &st) == 0;
}

bool samefile(std::string_view a, std::string_view b) {
    struct stat sa{}, sb{};
    if (::stat(resolvename(a).c_str(), &sa) != 0 || ::stat(resolvename(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string resolvename(std::string_view name) {
    std::string path = trimright(name);
    if (path.empty()) return path;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) return path;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, base.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty()) return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

void checkexists(Fs& fs, std::string_view name) {
    std::string path = resolvename(name);
    injected(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open", path, errno));
    struct stat st{};
    bool isdir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (isdir) throw IoError(path + " is a directory");
}

void deletefile(Fs& fs, std::string_view name) {
    std::string path = resolvename(name);
    injected(&fs, FsOp::Delete, path);
    if (::unlink(path.c_str()) != 0) throw IoError(errtext("cannot delete", path, errno));
}

void renamefile(Fs& fs, std::string_view from, std::string_view to) {
    std::string src = resolvename(from);
    std::string dst = trimright(to);
    injected(&fs, FsOp::Rename, src);
    if (dst.empty()) throw IoError("no file name given");
    // DOS refuses to rename onto an existing file; so do we, so that a
    // rename never destroys a file silently.
    if (fileexists(dst)) throw IoError("cannot rename " + src + ": " + dst + " exists");
    if (::rename(src.c_str(), dst.c_str()) != 0) throw IoError(errtext("cannot rename", src, errno));
}

// ---- record files ----

bool recisopen(const RecordFile& f) { return f.fd >= 0; }

void recopen(Fs& fs, RecordFile& f, std::string_view name, int reclen, bool create) {
    recclose(f);
    std::string path = resolvename(name);
    injected(&fs, create ? FsOp::Create : FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC, 0666);
    bool readonly = false;
    if (fd < 0 && !create && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file on read-only media or without write permission can still be
        // read (an export, a printer set-up); writing it is refused instead.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        readonly = fd >= 0;
    }
    if (fd < 0) throw IoError(errtext("cannot open", path, errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(path + " is not a regular file");
    }
    size_t size = std::min<size_t>(static_cast<size_t>(st.st_size), static_cast<size_t>(MAXRECORDS * reclen));
    std::vector<uint8_t> image(size);
    size_t got = 0;
    while (got < size) {
        ssize_t r = ::pread(fd, image.data() + got, size - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            int err = r < 0 ? errno : EIO;
            ::close(fd);
            throw IoError(errtext("cannot read", path, err));
        }
        got += static_cast<size_t>(r);
    }
    f.fs = &fs;
    f.path = path;
    f.reclen = reclen;
    f.fd = fd;
    f.readonly = readonly;
    f.image = std::move(image);
    f.dirtylo = f.dirtyhi = 0;
}

void recread(RecordFile& f, long n, uint8_t* buf) {
    if (!recisopen(f)) throw IoError("file not open");
    injected(f.fs, FsOp::Read, f.path);
    size_t len = static_cast<size_t>(f.reclen);
    std::memset(buf, 0, len);
    if (n < 1) return;
    size_t at = static_cast<size_t>(n - 1) * len;
    if (at < f.image.size()) std::memcpy(buf, f.image.data() + at, std::min(len, f.image.size() - at));
}

std::vector<uint8_t> recread(RecordFile& f, long n) {
    std::vector<uint8_t> buf(static_cast<size_t>(f.reclen));
    recread(f, n, buf.data());
    return buf;
}

void recwrite(RecordFile& f, long n, const uint8_t* buf) {
    if (!recisopen(f)) throw IoError("file not open");
    if (n < 1 || n > MAXRECORDS) throw IoError("record number out of range in " + f.path);
    if (f.readonly) throw IoError("cannot write " + f.path + ": the file is read-only");
    injected(f.fs, FsOp::Write, f.path);
    size_t len = static_cast<size_t>(f.reclen);
    size_t at = static_cast<size_t>(n - 1) * len;
    size_t lo = std::min(at, f.image.size());
    if (f.image.size() < at + len) f.image.resize(at + len, 0);
    std::memcpy(f.image.data() + at, buf, len);
    if (f.dirtyhi == f.dirtylo) {
        f.dirtylo = lo;
        f.dirtyhi = at + len;
    } else {
        f.dirtylo = std::min(f.dirtylo, lo);
        f.dirtyhi = std::max(f.dirtyhi, at + len);
    }
}

void recwrite(RecordFile& f, long n, const std::vector<uint8_t>& buf) {
    std::vector<uint8_t> rec(buf);
    rec.resize(static_cast<size_t>(f.reclen), ' ');
    recwrite(f, n, rec.data());
}

long reccountof(const RecordFile& f) {
    if (f.reclen <= 0) return 0;
    return static_cast<long>((f.image.size() + static_cast<size_t>(f.reclen) - 1) / static_cast<size_t>(f.reclen));
}

void recflush(RecordFile& f, bool durable) {
    if (!recisopen(f)) return;
    if (f.dirtyhi > f.dirtylo) {
        injected(f.fs, FsOp::Flush, f.path);
        writeall(f.fd, reinterpret_cast<const char*>(f.image.data()) + f.dirtylo, f.dirtyhi - f.dirtylo,
                 static_cast<off_t>(f.dirtylo), true, f.path);
        f.dirtylo = f.dirtyhi = 0;
    }
    if (durable) {
        injected(f.fs, FsOp::Flush, f.path);
        if (::fsync(f.fd) != 0) throw IoError(errtext("cannot flush", f.path, errno));
    }
}

bool recclose(RecordFile& f) {
    if (!recisopen(f)) return true;
    bool ok = true;
    try {
        recflush(f, false);
    } catch (const IoError&) {
        ok = false;
    }
    ::close(f.fd);
    f.fd = -1;
    f.image.clear();
    f.image.shrink_to_fit();
    f.dirtylo = f.dirtyhi = 0;
    return ok;
}

// ---- text files ----

bool textisopen(const TextReader& r) { return r.fd >= 0; }

void textopen(Fs& fs, TextReader& r, std::string_view name) {
    textclose(r);
    std::string path = resolvename(name);
    injected(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open", path, errno));
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw IoError(path + " is a directory");
    }
    r.fs = &fs;
    r.path = path;
    r.fd = fd;
    r.buf.assign(TEXTBUF, 0);
    r.pos = r.len = 0;
    r.end = false;
}

static bool refill(TextReader& r) {
    if (r.pos < r.len) return true;
    if (r.end) return false;
    injected(r.fs, FsOp::Read, r.path);
    for (;;) {
        ssize_t n = ::read(r.fd, r.buf.data(), r.buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw IoError(errtext("cannot read", r.path, errno));
        r.pos = 0;
        r.len = static_cast<size_t>(n);
        if (n == 0) r.end = true;
        return n > 0;
    }
}

bool textateof(TextReader& r) {
    if (!textisopen(r)) return true;
    return !refill(r);
}

bool textreadline(TextReader& r, std::string& line) {
    line.clear();
    if (!textisopen(r) || !refill(r)) return false;
    for (;;) {
        const char* start = r.buf.data() + r.pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', r.len - r.pos));
        if (nl) {
            line.append(start, static_cast<size_t>(nl - start));
            r.pos += static_cast<size_t>(nl - start) + 1;
            break;
        }
        line.append(start, r.len - r.pos);
        r.pos = r.len;
        if (!refill(r)) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void textclose(TextReader& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    r.buf.clear();
    r.pos = r.len = 0;
    r.end = false;
}

bool textisopen(const TextWriter& w) { return w.fd >= 0; }

void textcreate(Fs& fs, TextWriter& w, std::string_view name, bool append) {
    textclose(w);
    std::string path = resolvename(name);
    injected(&fs, FsOp::Create, path);
    if (path.empty()) throw IoError("no file name given");
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) throw IoError(errtext("cannot create", path, errno));
    w.fs = &fs;
    w.path = path;
    w.fd = fd;
    w.buf.clear();
}

void textwrite(TextWriter& w, std::string_view bytes) {
    if (!textisopen(w)) throw IoError("file not open");
    injected(w.fs, FsOp::Write, w.path);
    w.buf.append(bytes);
    if (w.buf.size() >= TEXTBUF) textflush(w, false);
}

void textwriteline(TextWriter& w, std::string_view line) {
    textwrite(w, line);
    textwrite(w, "\r\n");
}

void textflush(TextWriter& w, bool durable) {
    if (!textisopen(w)) return;
    if (!w.buf.empty()) {
        injected(w.fs, FsOp::Flush, w.path);
        std::string data;
        data.swap(w.buf);
        writeall(w.fd, data.data(), data.size(), 0, false, w.path);
    }
    if (durable) {
        injected(w.fs, FsOp::Flush, w.path);
        if (::fsync(w.fd) != 0 && errno != EINVAL) throw IoError(errtext("cannot flush", w.path, errno));
    }
}

bool textclose(TextWriter& w) {
    if (!textisopen(w)) return true;
    bool ok = true;
    try {
        textflush(w, false);
    } catch (const IoError&) {
        ok = false;
    }
    ::close(w.fd);
    w.fd = -1;
    w.buf.clear();
    return ok;
}

}  // namespace kx
