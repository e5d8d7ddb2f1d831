#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/fdio.h"
#include "platform/pagesahead.h"

namespace kx {

namespace {

// Ids are 16-bit, so no record beyond this is ever addressed; a larger file
// (not one of ours) is only held up to here.
constexpr long MAXRECORDS = 70000;
constexpr size_t TEXTBUF = TEXTBUFSIZE;
constexpr size_t MAXLINE = TEXTMAXLINE;

// The lock on an open file; a conflicting lock of another process refuses
// it. A file system without locks (some network ones) is used unlocked, as
// before locks were taken at all.
void lockfile(int fd, Lock lock, const std::string& path) {
    if (lock == Lock::None) return;
    const int how = (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (::flock(fd, how) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        throw IoError("cannot open " + path + ": in use by another program", EWOULDBLOCK);
    }
}

// The bytes waiting in a writer's buffer.
size_t waiting(const TextWriter& w) { return static_cast<size_t>(w.at - w.buf.data()); }

// The buffer at n bytes (n at least what waits), and the marks in it.
void sizebuffer(TextWriter& w, size_t n) {
    const size_t held = waiting(w);
    w.buf.resize(n, held);
    w.at = w.buf.data() + held;
    w.full = w.buf.data() + (w.inmemory ? n : std::min(n, TEXTWRITESIZE));
    w.room = w.buf.data() + n;
}

// A writer whose file is closed holds nothing.
void emptywriter(TextWriter& w) {
    w.buf.clear();
    w.at = w.full = w.room = nullptr;
}

void addbytes(TextWriter& w, std::string_view bytes) {
    if (bytes.empty()) return;
    if (static_cast<size_t>(w.room - w.at) < bytes.size()) sizebuffer(w, waiting(w) + bytes.size());
    std::memcpy(w.at, bytes.data(), bytes.size());
    w.at += bytes.size();
}

}  // namespace

void hookedfaultpoint(Fs& fs, FsOp op, const std::string& path) {
    if (fs.crashat > 0 && op != FsOp::Open && op != FsOp::Read && ++fs.changes == fs.crashat) ::_exit(CRASHEXIT);
    if (fs.fault && fs.fault(op, path)) throw IoError("simulated failure on " + path);
}

std::string trimright(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

void ignorewritesignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool fileexists(std::string_view name) {
    struct stat st {};
    return ::stat(resolvename(name).c_str(), &st) == 0;
}

bool samefile(std::string_view a, std::string_view b) { return sameasany(a, {b}); }

bool sameasany(std::string_view name, const std::vector<std::string_view>& others) {
    struct stat held {};
    // A name that leads to no file is none of the others: they are not
    // looked up at all (each a search of its directory when it is missing).
    if (::stat(resolvename(name).c_str(), &held) != 0) return false;
    for (std::string_view other : others) {
        struct stat st {};
        if (::stat(resolvename(other).c_str(), &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino)
            return true;
    }
    return false;
}

std::string resolvename(std::string_view name) {
    std::string path = trimright(name);
    if (path.empty()) return path;
    struct stat st {};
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
    faultpoint(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open", path, errno));
    struct stat st {};
    bool isdir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (isdir) throw IoError(path + " is a directory");
}

void deletefile(Fs& fs, std::string_view name) {
    std::string path = resolvename(name);
    faultpoint(&fs, FsOp::Delete, path);
    if (::unlink(path.c_str()) != 0) throw IoError(errtext("cannot delete", path, errno));
}

void syncdir(Fs& fs, std::string_view name) {
    const std::string dir = dirof(trimright(name));
    faultpoint(&fs, FsOp::SyncDir, dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open folder", dir, errno), errno);
    // A file system that cannot force a directory (EINVAL) keeps its
    // entries in order by itself.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    if (!ok) throw IoError(errtext("cannot flush folder", dir, err), err);
}

void renamefile(Fs& fs, std::string_view from, std::string_view to) {
    std::string src = resolvename(from);
    std::string dst = trimright(to);
    faultpoint(&fs, FsOp::Rename, src);
    if (dst.empty()) throw IoError("no file name given");
    // DOS refuses to rename onto an existing file; so do we, so that a
    // rename never destroys a file silently.
    if (fileexists(dst)) throw IoError("cannot rename " + src + ": " + dst + " exists");
    if (::rename(src.c_str(), dst.c_str()) != 0) throw IoError(errtext("cannot rename", src, errno));
}

// ---- record files ----

ImageMemory& ImageMemory::operator=(ImageMemory&& other) noexcept {
    if (this == &other) return *this;
    release();
    base_ = other.base_;
    room_ = other.room_;
    size_ = other.size_;
    ready_ = other.ready_;
    asked_ = other.asked_;
    borrowed_ = other.borrowed_;
    other.base_ = nullptr;
    other.room_ = other.size_ = other.ready_ = other.asked_ = 0;
    other.borrowed_ = false;
    return *this;
}

ImageMemory& ImageMemory::operator=(const ImageMemory& other) {
    if (this == &other) return *this;
    release();
    if (!other.base_) return *this;
    take(other.room_, "a copy of a file image");
    use(other.size_);
    std::memcpy(base_, other.base_, size_);
    return *this;
}

void ImageMemory::take(size_t room, const std::string& path) {
    release();
    if (room == 0) return;
    void* m = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) throw IoError(errtext("not enough memory for", path, errno), errno);
    base_ = static_cast<uint8_t*>(m);
    room_ = room;
    size_ = ready_ = asked_ = 0;
}

void ImageMemory::release() {
    if (base_ && !borrowed_) {
        pagesforget(base_, room_);
        ::munmap(base_, room_);
    }
    base_ = nullptr;
    room_ = size_ = ready_ = asked_ = 0;
    borrowed_ = false;
}

void ImageMemory::borrow(const ImageMemory& owner) {
    borrow(owner.base_, owner.room_);
    size_ = owner.size_;
}

void ImageMemory::borrow(uint8_t* base, size_t room) {
    release();
    base_ = base;
    room_ = room;
    ready_ = asked_ = room_;
    borrowed_ = base_ != nullptr;
}

void ImageMemory::askahead(size_t at, size_t upto) {
    // As far ahead as the image is large, within bounds: a small file is
    // not given megabytes it will never use, and a large one keeps the
    // helper some milliseconds ahead of the writer.
    constexpr size_t LEAST = size_t(64) << 10, MOST = size_t(2) << 20;
    const size_t ahead = std::clamp(upto, LEAST, MOST);
    const size_t to = std::min(room_, upto + ahead);
    const size_t from = std::max({asked_, at, size_});
    if (to > from) {
        pagesahead(base_ + from, to - from);
        asked_ = to;
    }
    ready_ = std::min(room_, std::max(ready_, upto + ahead / 2));
}

bool recisopen(const RecordFile& f) { return f.fd >= 0; }

void recopen(Fs& fs, RecordFile& f, std::string_view name, int reclen, bool create, Lock lock) {
    recclose(f);
    std::string path = resolvename(name);
    faultpoint(&fs, create ? FsOp::Create : FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC, 0666);
    bool readonly = false;
    if (fd < 0 && !create && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file on read-only media or without write permission can still be
        // read (an export, a printer set-up); writing it is refused instead.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        readonly = fd >= 0;
    }
    if (fd < 0) throw IoError(errtext("cannot open", path, errno), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(path + " is not a regular file");
    }
    try {
        lockfile(fd, lock, path);
    } catch (const IoError&) {
        ::close(fd);
        throw;
    }
    size_t size = std::min<size_t>(static_cast<size_t>(st.st_size), static_cast<size_t>(MAXRECORDS * reclen));
    f.fs = &fs;
    f.path = path;
    f.reclen = reclen;
    f.fd = fd;
    f.readonly = readonly;
    f.dirtylo = f.dirtyhi = 0;
    f.unsynced = false;
    // A file held for reading is mapped: its pages are the system's own
    // copy, touched in place. The lock keeps the suite's writers away from
    // it while it is.
    if (lock == Lock::Shared && size > 0) {
        void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            f.map = static_cast<uint8_t*>(m);
            f.mapsize = size;
            return;
        }
    }
    f.fd = -1;
    ImageMemory image;
    // Room for the file at its largest, every record an id can address;
    // room not used is address space only.
    image.take(readonly ? size : std::max(size, static_cast<size_t>(MAXRECORDS * reclen)), path);
    image.use(size);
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
    f.fd = fd;
    f.image = std::move(image);
}

namespace {

// A mapped file about to change: its bytes move into an image of the
// program's own, with room for the file at its largest, and the mapping
// goes.
void ownimage(RecordFile& f) {
    if (!f.map) return;
    ImageMemory image;
    image.take(f.readonly ? f.mapsize : std::max(f.mapsize, static_cast<size_t>(MAXRECORDS * f.reclen)), f.path);
    image.use(f.mapsize);
    std::memcpy(image.data(), f.map, f.mapsize);
    ::munmap(f.map, f.mapsize);
    f.map = nullptr;
    f.mapsize = 0;
    f.image = std::move(image);
}

}  // namespace

void recread(const RecordFile& f, long n, uint8_t* buf) {
    if (!recisopen(f)) throw IoError("file not open");
    faultpoint(f.fs, FsOp::Read, f.path);
    const size_t len = static_cast<size_t>(f.reclen);
    const size_t size = recsize(f);
    const size_t at = n < 1 ? size : static_cast<size_t>(n - 1) * len;
    const size_t have = at < size ? std::min(len, size - at) : 0;
    if (have > 0) std::memcpy(buf, recbytes(f) + at, have);
    std::memset(buf + have, 0, len - have);
}

std::vector<uint8_t> recread(const RecordFile& f, long n) {
    std::vector<uint8_t> buf(static_cast<size_t>(f.reclen));
    recread(f, n, buf.data());
    return buf;
}

uint8_t* recslotslow(RecordFile& f, long n) {
    if (!recisopen(f)) throw IoError("file not open");
    if (!f.sink.empty()) return f.sink.data();
    if (n < 1 || n > MAXRECORDS) throw IoError("record number out of range in " + f.path);
    if (f.readonly) throw IoError("cannot write " + f.path + ": the file is read-only");
    ownimage(f);
    const size_t len = static_cast<size_t>(f.reclen);
    const size_t at = static_cast<size_t>(n - 1) * len;
    if (at + len > f.image.room()) throw IoError("record number out of range in " + f.path);
    if (at + len > f.image.ready()) f.image.askahead(at, at + len);
    return recslot(f, n);
}

void recwrite(RecordFile& f, long n, const uint8_t* buf) {
    std::memcpy(recslot(f, n), buf, static_cast<size_t>(f.reclen));
}

void recwrite(RecordFile& f, long n, const std::vector<uint8_t>& buf) {
    std::vector<uint8_t> rec(buf);
    rec.resize(static_cast<size_t>(f.reclen), ' ');
    recwrite(f, n, rec.data());
}

// What part shares with owner: the file it stands for, nothing written yet.
static void likefile(RecordFile& part, const RecordFile& owner) {
    part.fs = owner.fs;
    part.path = owner.path;
    part.reclen = owner.reclen;
    part.fd = owner.fd;
    part.readonly = false;
    part.map = nullptr;
    part.mapsize = 0;
    part.dirtylo = part.dirtyhi = 0;
    part.unsynced = false;
    part.sink.clear();
}

void recborrow(RecordFile& part, const RecordFile& owner) {
    likefile(part, owner);
    part.image.borrow(owner.image);
}

void recsink(RecordFile& part, const RecordFile& owner) {
    likefile(part, owner);
    part.image.release();
    part.sink.assign(static_cast<size_t>(owner.reclen), 0);
}

void recscratch(RecordFile& part, const RecordFile& owner, uint8_t* room) {
    likefile(part, owner);
    part.image.borrow(room, owner.image.room());
}

void recadopt(RecordFile& owner, const RecordFile& part) {
    if (part.dirtyhi <= part.dirtylo) return;
    owner.image.use(part.image.size());
    if (owner.dirtyhi <= owner.dirtylo) {
        owner.dirtylo = part.dirtylo;
        owner.dirtyhi = part.dirtyhi;
    } else {
        owner.dirtylo = std::min(owner.dirtylo, part.dirtylo);
        owner.dirtyhi = std::max(owner.dirtyhi, part.dirtyhi);
    }
}

long reccountof(const RecordFile& f) {
    if (f.reclen <= 0) return 0;
    return static_cast<long>((recsize(f) + static_cast<size_t>(f.reclen) - 1) / static_cast<size_t>(f.reclen));
}

void recflush(RecordFile& f, bool durable) {
    if (!recisopen(f)) return;
    if (f.dirtyhi > f.dirtylo) {
        faultpoint(f.fs, FsOp::Flush, f.path);
        f.unsynced = true;
        writeall(f.fd, reinterpret_cast<const char*>(f.image.data()) + f.dirtylo, f.dirtyhi - f.dirtylo,
                 static_cast<off_t>(f.dirtylo), true, f.path);
        f.dirtylo = f.dirtyhi = 0;
    }
    if (durable && f.unsynced) {
        faultpoint(f.fs, FsOp::Flush, f.path);
        if (::fsync(f.fd) != 0) throw IoError(errtext("cannot flush", f.path, errno));
        f.unsynced = false;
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
    if (f.map) ::munmap(f.map, f.mapsize);
    f.map = nullptr;
    f.mapsize = 0;
    f.image.release();
    f.dirtylo = f.dirtyhi = 0;
    f.unsynced = false;
    return ok;
}

// ---- text files ----

bool textisopen(const TextReader& r) { return r.fd >= 0; }

void textopen(Fs& fs, TextReader& r, std::string_view name, Lock lock) {
    textclose(r);
    std::string path = resolvename(name);
    faultpoint(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open", path, errno), errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw IoError(path + " is a directory");
    }
    try {
        lockfile(fd, lock, path);
    } catch (const IoError&) {
        ::close(fd);
        throw;
    }
    r.fs = &fs;
    r.path = path;
    r.fd = fd;
    r.buf.assign(TEXTBUF, 0);
    r.pos = r.len = 0;
    r.end = false;
    r.failed = false;
}

// A read of the file; a failure raises IoError, and the reader keeps that
// it was a read that failed.
static ssize_t readsome(TextReader& r, char* into, size_t n) {
    try {
        faultpoint(r.fs, FsOp::Read, r.path);
    } catch (const IoError&) {
        r.failed = true;
        throw;
    }
    for (;;) {
        const ssize_t got = r.at >= 0 ? ::pread(r.fd, into, n, r.at) : ::read(r.fd, into, n);
        if (got >= 0) {
            if (r.at >= 0) r.at += got;
            return got;
        }
        if (errno == EINTR) continue;
        r.failed = true;
        throw IoError(errtext("cannot read", r.path, errno));
    }
}

static bool refill(TextReader& r) {
    if (r.pos < r.len) return true;
    if (r.end) return false;
    const ssize_t n = readsome(r, r.buf.data(), TEXTBUF);
    r.pos = 0;
    r.len = static_cast<size_t>(n);
    if (n == 0) r.end = true;
    if (n > 0 && r.stopasked && r.stopasked()) throw ReadStopped();
    return n > 0;
}

// Reads the next TEXTBUF bytes after what the buffer holds. The bytes
// before from are done with: they make room first, moved out by the bytes
// after them. False at the end of the file.
static bool readmore(TextReader& r, size_t from) {
    if (r.end) return false;
    if (from > 0) {
        std::memmove(r.buf.data(), r.buf.data() + from, r.len - from);
        r.len -= from;
        r.pos -= std::min(r.pos, from);
    }
    if (r.buf.size() < r.len + TEXTBUF) r.buf.resize(r.len + TEXTBUF);
    const ssize_t n = readsome(r, r.buf.data() + r.len, TEXTBUF);
    r.len += static_cast<size_t>(n);
    if (n == 0) r.end = true;
    if (n > 0 && r.stopasked && r.stopasked()) throw ReadStopped();
    return n > 0;
}

bool textateof(TextReader& r) {
    if (!textisopen(r)) return true;
    return !refill(r);
}

void textpiece(TextReader& piece, const TextReader& whole, off_t from) {
    piece.fs = whole.fs;
    piece.path = whole.path;
    piece.fd = whole.fd;
    piece.buf.assign(TEXTBUF, 0);
    piece.pos = piece.len = 0;
    piece.end = piece.failed = false;
    piece.at = from;
    piece.stopasked = nullptr;
}

off_t textoffset(const TextReader& r, const char* p) {
    const off_t after = r.at >= 0 ? r.at : ::lseek(r.fd, 0, SEEK_CUR);
    return after - static_cast<off_t>(r.len) + static_cast<off_t>(p - r.buf.data());
}

off_t textfindline(const TextReader& r, off_t from, char first, off_t end) {
    // Lines are short: a line end is nearly always in the first window.
    std::array<char, 4096> window;
    bool afterend = false;  // the window begins right after a line end
    for (off_t at = from; at < end;) {
        const ssize_t got = ::pread(r.fd, window.data(), window.size(), at);
        if (got <= 0) return end;
        const char* p = window.data();
        const char* stop = p + got;
        if (afterend && *p == first) return at;
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)))) {
            if (nl + 1 == stop) break;
            if (nl[1] == first) return std::min(end, at + static_cast<off_t>(nl + 1 - window.data()));
            p = nl + 1;
        }
        afterend = stop[-1] == '\n';
        at += got;
    }
    return end;
}

off_t textfilesize(const TextReader& r) {
    struct stat st {};
    if (::fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

LineRead textreadline(TextReader& r, std::string& line, const std::function<bool()>& stop) {
    line.clear();
    if (!textisopen(r) || !refill(r)) return LineRead::End;
    LineRead result = LineRead::Line;
    for (;;) {
        const char* start = r.buf.data() + r.pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', r.len - r.pos));
        const size_t n = nl ? static_cast<size_t>(nl - start) : r.len - r.pos;
        // A file that is no text file (one endless "line") must not fill the
        // memory: what passes the limit is skipped up to the line end.
        if (line.size() < MAXLINE) line.append(start, std::min(n, MAXLINE - line.size()));
        r.pos += nl ? n + 1 : n;
        if (nl) break;
        if (stop && stop()) {
            result = LineRead::Stopped;
            break;
        }
        if (!refill(r)) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return result;
}

bool textreadline(TextReader& r, std::string& line) { return textreadline(r, line, nullptr) != LineRead::End; }

bool textlinerest(TextReader& r, std::string_view& line) {
    if (!textisopen(r)) return false;
    size_t start = r.pos;
    size_t scanned = start;  // no line end before this
    const char* nl = nullptr;
    for (;;) {
        nl = static_cast<const char*>(std::memchr(r.buf.data() + scanned, '\n', r.len - scanned));
        if (nl || r.end) break;
        // What passes the longest line kept holds no line end: it is
        // dropped, so that a file that is no text file cannot fill the
        // memory, and the reading goes on for the line end.
        r.len = std::min(r.len, start + MAXLINE);
        // The line moves to the front of the buffer, the next bytes after it.
        scanned = r.len - start;
        const bool more = readmore(r, start);
        start = 0;
        if (!more) break;
    }
    size_t end = nl ? static_cast<size_t>(nl - r.buf.data()) : r.len;
    r.pos = nl ? end + 1 : end;
    if (!nl && end == start) return false;
    // A line that ends the bytes held: the next ones are read now, after it
    // (moved to the front when the room is short), so that the view stays
    // whole until the next line is asked for.
    if (r.pos == r.len && !r.end) {
        const size_t from = r.buf.size() - r.len >= TEXTBUF ? 0 : start;
        readmore(r, from);
        start -= from;
        end -= from;
    }
    end = std::min(end, start + MAXLINE);
    if (end > start && r.buf[end - 1] == '\r') --end;
    line = std::string_view(r.buf.data() + start, end - start);
    return true;
}

void textclose(TextReader& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    r.buf.clear();
    r.pos = r.len = 0;
    r.end = false;
    r.stopasked = nullptr;
}

bool textisopen(const TextWriter& w) { return w.fd >= 0; }

static void startwriter(Fs& fs, TextWriter& w, const std::string& path, int fd) {
    w.fs = &fs;
    w.path = path;
    w.fd = fd;
    w.target.clear();
    w.inmemory = false;
    // The buffer is written out once it holds TEXTWRITESIZE bytes; the room
    // beyond takes the line that passes the mark, so that the buffer grows
    // only for a line longer than TEXTBUF.
    w.buf.clear();
    w.at = w.buf.data();
    sizebuffer(w, TEXTWRITESIZE + TEXTBUF);
    w.fault.clear();
}

void textcreate(Fs& fs, TextWriter& w, std::string_view name, bool append) {
    textclose(w);
    std::string path = resolvename(name);
    faultpoint(&fs, FsOp::Create, path);
    if (path.empty()) throw IoError("no file name given");
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) throw IoError(errtext("cannot create", path, errno), errno);
    startwriter(fs, w, path, fd);
}

void textinmemory(TextWriter& w, size_t room) {
    textclose(w);
    w.fs = nullptr;
    w.path.clear();
    w.inmemory = true;
    w.buf.clear();
    w.at = w.buf.data();
    sizebuffer(w, std::max<size_t>(room, 1));
}

void textrestart(TextWriter& w) { w.at = w.buf.data(); }

void textwrite(TextWriter& w, std::string_view bytes) {
    if (!textisopen(w)) throw IoError("file not open");
    faultpoint(w.fs, FsOp::Write, w.path);
    // A text that passes a piece is not copied into the buffer whole,
    // which would make it grow: the buffer is filled to a piece and
    // written, whole pieces after that go straight from the text, and only
    // the rest is kept.
    while (waiting(w) < TEXTWRITESIZE && waiting(w) + bytes.size() >= TEXTWRITESIZE) {
        if (waiting(w) == 0) {
            faultpoint(w.fs, FsOp::Flush, w.path);
            writeall(w.fd, bytes.data(), TEXTWRITESIZE, 0, false, w.path);
            bytes.remove_prefix(TEXTWRITESIZE);
            continue;
        }
        const size_t fill = TEXTWRITESIZE - waiting(w);
        addbytes(w, bytes.substr(0, fill));
        bytes.remove_prefix(fill);
        textpass(w);
    }
    addbytes(w, bytes);
    if (w.at >= w.full) textpass(w);
}

void textwriteline(TextWriter& w, std::string_view line) { textwriteline(w, {line}); }

void textwriteline(TextWriter& w, std::initializer_list<std::string_view> pieces) {
    size_t n = 0;
    for (std::string_view piece : pieces) n += piece.size();
    char* out = textlineroom(w, n);
    for (std::string_view piece : pieces) out = std::copy(piece.begin(), piece.end(), out);
    textendline(w, out);
}

char* textlineroomslow(TextWriter& w, size_t n) {
    if (!textisopen(w) && !w.inmemory) throw IoError("file not open");
    faultpoint(w.fs, FsOp::Write, w.path);
    // The buffer is flushed once it holds TEXTWRITESIZE bytes and has
    // TEXTBUF beyond, so only a line longer than that makes it grow.
    if (static_cast<size_t>(w.room - w.at) < n + 2) sizebuffer(w, waiting(w) + n + 2);
    return w.at;
}

void textpass(TextWriter& w) {
    if (!textisopen(w)) return;
    faultpoint(w.fs, FsOp::Flush, w.path);
    const size_t n = waiting(w);
    const size_t whole = n - n % TEXTWRITESIZE;
    // As in textflush, what the OS refused is dropped, the rest with it.
    w.at = w.buf.data();
    writeall(w.fd, w.buf.data(), whole, 0, false, w.path);
    std::memmove(w.buf.data(), w.buf.data() + whole, n - whole);
    w.at = w.buf.data() + (n - whole);
}

size_t textwritepiece(TextWriter& w, const std::string_view* parts, size_t count) {
    if (!textisopen(w)) throw IoError("file not open");
    faultpoint(w.fs, FsOp::Flush, w.path);
    const size_t held = waiting(w);
    // As in textflush, what the OS refused is dropped, the rest with it.
    w.at = w.buf.data();
    // On the stack: the writer of a piece may be a thread that has never
    // allocated, and should not have to.
    iovec iov[TEXTPIECEPARTS + 1];
    size_t used = 0;
    const size_t want = TEXTWRITESIZE > held ? TEXTWRITESIZE - held : 0;
    if (held > 0) iov[used++] = iovec{w.buf.data(), held};
    size_t taken = 0;
    for (size_t i = 0; i < std::min(count, TEXTPIECEPARTS) && taken < want; ++i) {
        const size_t n = std::min(parts[i].size(), want - taken);
        if (n > 0) iov[used++] = iovec{const_cast<char*>(parts[i].data()), n};
        taken += n;
    }
    writevall(w.fd, iov, used, w.path);
    return taken;
}

void textflush(TextWriter& w, bool durable) {
    if (!textisopen(w)) return;
    if (waiting(w) > 0) {
        faultpoint(w.fs, FsOp::Flush, w.path);
        // What the OS refused is dropped: it is not offered again with the
        // next lines.
        const size_t n = waiting(w);
        w.at = w.buf.data();
        writeall(w.fd, w.buf.data(), n, 0, false, w.path);
    }
    if (durable) {
        faultpoint(w.fs, FsOp::Flush, w.path);
        if (::fsync(w.fd) != 0 && errno != EINVAL) throw IoError(errtext("cannot flush", w.path, errno));
    }
}

bool textclose(TextWriter& w) {
    if (!textisopen(w)) return true;
    if (!w.target.empty()) {
        textdiscard(w);
        return true;
    }
    bool ok = true;
    try {
        textflush(w, false);
    } catch (const IoError& e) {
        ok = false;
        w.fault = e.what();
    }
    // Some file systems report a failed write only at the close.
    if (::close(w.fd) != 0 && ok) {
        ok = false;
        w.fault = errtext("cannot close", w.path, errno);
    }
    w.fd = -1;
    emptywriter(w);
    return ok;
}

// ---- new versions ----

namespace {

// The file a new version replaces: the one a link leads to, so that the
// link stays a link.
std::string replacedfile(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target = real;
    std::free(real);
    return target;
}

// The temporary, created or taken over from an earlier writer that ended
// without removing it, locked, and emptied only once the lock is held: the
// lock keeps a second writer off it, and a temporary that was renamed into
// place between the open and the lock is left alone.
int opentemporary(const std::string& tmp) {
    for (int tries = 0; tries < 8; ++tries) {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw IoError(errtext("cannot create", tmp, errno), errno);
        try {
            lockfile(fd, Lock::Exclusive, tmp);
        } catch (const IoError&) {
            ::close(fd);
            throw;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(tmp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            if (::ftruncate(fd, 0) == 0) return fd;
            int err = errno;
            ::close(fd);
            throw IoError(errtext("cannot create", tmp, err), err);
        }
        ::close(fd);
    }
    throw IoError("cannot create " + tmp + ": in use by another program", EWOULDBLOCK);
}

// The file a new version of path replaces, and whether it is there: the
// one a link leads to. Empty for one that is there but is no regular file
// (a device, a pipe), which is written where it is.
std::string versiontarget(const std::string& path, struct stat& old, bool& exists) {
    const std::string target = replacedfile(path);
    exists = ::stat(target.c_str(), &old) == 0;
    return exists && !S_ISREG(old.st_mode) ? std::string() : target;
}

}  // namespace

std::string newversionname(std::string_view name) {
    const std::string path = resolvename(name);
    struct stat old {};
    bool exists = false;
    const std::string target = path.empty() ? path : versiontarget(path, old, exists);
    return target.empty() ? target : target + ".tmp";
}

void textcreatenew(Fs& fs, TextWriter& w, std::string_view name) {
    textclose(w);
    const std::string path = resolvename(name);
    if (path.empty()) throw IoError("no file name given");
    struct stat old {};
    bool exists = false;
    const std::string target = versiontarget(path, old, exists);
    if (target.empty()) {
        textcreate(fs, w, path);
        return;
    }
    const std::string tmp = target + ".tmp";
    faultpoint(&fs, FsOp::Create, tmp);
    int fd = opentemporary(tmp);
    // The new version keeps the permissions of the file it replaces.
    if (exists) ::fchmod(fd, old.st_mode & 07777);
    startwriter(fs, w, tmp, fd);
    w.target = target;
}

bool textcommit(TextWriter& w) {
    if (!textisopen(w)) throw IoError("file not open");
    if (w.target.empty()) {
        try {
            textflush(w, true);
        } catch (const IoError&) {
            textclose(w);
            throw;
        }
        if (!textclose(w)) throw IoError(w.fault);
        return true;
    }
    try {
        textflush(w, true);
        faultpoint(w.fs, FsOp::Rename, w.path);
        if (::rename(w.path.c_str(), w.target.c_str()) != 0)
            throw IoError(errtext("cannot replace " + w.target + " by", w.path, errno), errno);
    } catch (const IoError&) {
        textdiscard(w);
        throw;
    }
    // The lock is given up only now that the temporary has its new name.
    ::close(w.fd);
    w.fd = -1;
    Fs& fs = *w.fs;
    const std::string target = w.target;
    w.target.clear();
    emptywriter(w);
    try {
        syncdir(fs, target);
    } catch (const IoError& e) {
        w.fault = e.what();
        return false;
    }
    return true;
}

void textdiscard(TextWriter& w) {
    if (!textisopen(w)) return;
    if (!w.target.empty()) ::unlink(w.path.c_str());
    ::close(w.fd);
    w.fd = -1;
    w.target.clear();
    emptywriter(w);
}

// ---- small files ----

std::string readsmallfile(Fs& fs, std::string_view name, size_t limit) {
    const std::string path = resolvename(name);
    faultpoint(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot read", path, errno), errno);
    std::string text;
    char buf[4096];
    for (;;) {
        try {
            faultpoint(&fs, FsOp::Read, path);
        } catch (const IoError&) {
            ::close(fd);
            throw;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw IoError(errtext("cannot read", path, err), err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > limit) {
            ::close(fd);
            throw IoError("cannot read " + path + ": longer than " + std::to_string(limit) + " bytes", EFBIG);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace kx
