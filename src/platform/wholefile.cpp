#include "platform/wholefile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fdio.h"

namespace kx {

namespace {

void injected(Fs* fs, FsOp op, const std::string& path) {
    if (fs && fs->fault && fs->fault(op, path)) throw IoError("simulated failure on " + path);
}

}  // namespace

WholeFile::~WholeFile() {
    if (map_) ::munmap(map_, size_);
}

void readwholefile(Fs& fs, const std::string& path, WholeFile& f) {
    injected(&fs, FsOp::Open, path);
    if (path.empty()) throw IoError("no file name given");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot open", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw IoError(path + " is a directory");
    }
    injected(&fs, FsOp::Read, path);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // Not populated here: the pages are mapped as the reader's threads
        // first look at their pieces, side by side, where populating would
        // map all of them on this one thread first (a few milliseconds for
        // a large file).
        void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            ::close(fd);
            f.map_ = m;
            f.data_ = static_cast<const char*>(m);
            f.size_ = static_cast<size_t>(st.st_size);
            return;
        }
    }
    // A pipe, a device, or a file that cannot be mapped: read as it comes.
    std::string& bytes = f.read_;
    bytes.clear();
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(std::max<size_t>(bytes.size() * 2, 1 << 16));
        ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw IoError(errtext("cannot read", path, err));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    f.data_ = bytes.data();
    f.size_ = got;
}

void pendingopen(Fs& fs, PendingFile& f, const std::string& path) {
    pendingdiscard(f);
    injected(&fs, FsOp::Create, path);
    if (path.empty()) throw IoError("no file name given");
    // Beside the final name, so that the rename stays on one file system
    // and is a single step.
    std::string dir = dirof(path);
    std::string temp = (dir == "." && path.find('/') == std::string::npos ? std::string() : dir + "/") +
                       ".kelged-XXXXXX";
    int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) throw IoError(errtext("cannot create a file in", dir, errno));
    // mkostemp makes the file readable by its owner only; the output gets
    // the permissions a newly created file would have.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    f.fs = &fs;
    f.path = path;
    f.temp = temp;
    f.fd = fd;
}

void pendingwrite(PendingFile& f, std::string_view bytes) {
    if (f.fd < 0) throw IoError("file not open");
    injected(f.fs, FsOp::Write, f.path);
    constexpr size_t CHUNK = 1 << 20;
    const char* data = bytes.data();
    size_t n = bytes.size();
    // In pieces of a megabyte: the write sizes the benchmark's floor
    // makes too.
    for (size_t k; n > 0; data += k, n -= k) {
        k = std::min(n, CHUNK);
        writeall(f.fd, data, k, 0, false, f.path);
    }
}

void pendingwrite(PendingFile& f, const std::string_view* parts, size_t count) {
    if (f.fd < 0) throw IoError("file not open");
    injected(f.fs, FsOp::Write, f.path);
    std::vector<struct iovec> io;
    io.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!parts[i].empty()) io.push_back({const_cast<char*>(parts[i].data()), parts[i].size()});
    writevall(f.fd, io.data(), io.size(), f.path);
}

void pendingcommit(PendingFile& f) {
    if (f.fd < 0) throw IoError("file not open");
    try {
        injected(f.fs, FsOp::Flush, f.path);
        // Some file systems report a failed write only at the close.
        int fd = f.fd;
        f.fd = -1;
        if (::close(fd) != 0) throw IoError(errtext("cannot write", f.path, errno));
        injected(f.fs, FsOp::Rename, f.path);
        if (::rename(f.temp.c_str(), f.path.c_str()) != 0) throw IoError(errtext("cannot write", f.path, errno));
        f.temp.clear();
    } catch (const IoError&) {
        pendingdiscard(f);
        throw;
    }
}

void pendingdiscard(PendingFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (!f.temp.empty()) ::unlink(f.temp.c_str());
    f.temp.clear();
}

void removeexact(const std::string& path) { ::unlink(path.c_str()); }

bool samefileexact(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isdirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kx
