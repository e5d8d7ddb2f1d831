// The floor of the benchmark: the I/O of one export or import and nothing
// else, in a process of its own, so that the program's time can be held
// against the least any program doing the same job could take.
//
//   xfer_floor export DIR XFERBYTES
//       reads DIR/src's NAME, ADDR and MISC files as the export reads them
//       (each looked at first, then opened for reading and writing, locked
//       shared, mapped, and every page of it read) and writes a
//       new transfer file of XFERBYTES bytes as the export does: beside the
//       old one, locked, in the export's write sizes (one write per 256 KiB
//       buffered), synced, renamed over the old one, and the directory
//       synced.
//   xfer_floor import DIR NAMEBYTES ADDRBYTES MISCBYTES
//       reads DIR/dst's transfer file (locked shared) in the import's 64 KiB
//       reads, opens and locks the three database files there as the import
//       does, and writes them up to the sizes given the way the import does:
//       the new records of each file in one write and a sync, NAME, ADDR,
//       MISC; the count journal beside the NAME file written and synced, and
//       the directory; each control record written and synced, ADDR, MISC,
//       NAME; the journal removed and the directory synced.
//   xfer_floor convert IN OUT OUTBYTES
//       kelged's I/O in either direction: IN mapped whole and read (its
//       pages mapped as they are first read), a temporary file beside OUT
//       written with OUTBYTES bytes in
//       kelged's write sizes (a megabyte at a time, the rest at the end),
//       and renamed over OUT.
//
// Memory is not I/O: the bytes written are a pattern held in memory once.
// The file names are
// those of the default settings. Name look-ups that only ask whether a file
// exists, or look for it without regard to case (a few dozen stats and
// directory reads), are left out: they cost microseconds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t TEXTBUF = 1 << 16;    // the program's reads
constexpr size_t TEXTWRITE = 1 << 18;  // the program's writes
const char* const NAMEFILE = "KELNAME.DAT";
const char* const ADDRFILE = "KELADDR.DAT";
const char* const MISCFILE = "KELMISC.DAT";
const char* const XFERFILE = "KELXFER.TXT";
const char* const XFERNEW = "KELXFER.TXT.tmp";
const char* const JOURNAL = "KELNAME.DAT-journal";
// About what the journal holds: the three files' record lengths and counts.
constexpr size_t JOURNALBYTES = 112;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "xfer_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int openfile(const char* name, int flags) {
    int fd = ::open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) fail(std::string("open ") + name);
    return fd;
}

size_t sizeof_(int fd, const char* name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(std::string("stat ") + name);
    return static_cast<size_t>(st.st_size);
}

void lock(int fd, int how, const char* name) {
    if (::flock(fd, how | LOCK_NB) != 0) fail(std::string("lock ") + name);
}

// A record file is opened as the program opens one: looked at for reading
// first (a missing file is reported, never created), then opened for
// reading and writing and locked.
int opendb(const char* name, int how, size_t& size) {
    int look = openfile(name, O_RDONLY);
    sizeof_(look, name);
    ::close(look);
    int fd = openfile(name, O_RDWR);
    size = sizeof_(fd, name);
    lock(fd, how, name);
    return fd;
}

void syncdir() {
    int fd = openfile(".", O_RDONLY | O_DIRECTORY);
    if (::fsync(fd) != 0) fail("sync directory");
    ::close(fd);
}

// A whole file mapped, as a record file held for reading is opened, and
// every page of it read once, as the export's walk reads them all.
size_t readwhole(const char* name) {
    size_t size = 0;
    int fd = opendb(name, LOCK_SH, size);
    if (size == 0) return 0;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) fail(std::string("map ") + name);
    unsigned sum = 0;
    for (size_t at = 0; at < size; at += 4096) sum += static_cast<const unsigned char*>(map)[at];
    return size + (sum == 1);  // the file stays open, locked and mapped until the process ends
}

void writeall(int fd, const char* data, size_t n, off_t at, const char* name) {
    while (n > 0) {
        ssize_t w = at < 0 ? ::write(fd, data, n) : ::pwrite(fd, data, n, at);
        if (w <= 0) fail(std::string("write ") + name);
        data += w;
        n -= static_cast<size_t>(w);
        if (at >= 0) at += w;
    }
}

void sync(int fd, const char* name) {
    if (::fsync(fd) != 0) fail(std::string("sync ") + name);
}

void enter(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) fail("enter " + dir);
}

int exportfloor(const std::string& dir, size_t xferbytes) {
    enter(dir + "/src");
    const size_t bytes = readwhole(NAMEFILE) + readwhole(ADDRFILE) + readwhole(MISCFILE);
    // The new transfer file beside the old one, which it replaces at the end.
    int fd = openfile(XFERNEW, O_WRONLY | O_CREAT);
    lock(fd, LOCK_EX, XFERNEW);
    sizeof_(fd, XFERNEW);
    if (::ftruncate(fd, 0) != 0) fail("truncate transfer file");
    std::vector<char> buf(TEXTWRITE + TEXTBUF, 'x');
    for (size_t left = xferbytes; left > 0;) {
        size_t n = left < TEXTWRITE ? left : TEXTWRITE;
        writeall(fd, buf.data(), n, -1, XFERNEW);
        left -= n;
    }
    sync(fd, XFERNEW);
    if (::rename(XFERNEW, XFERFILE) != 0) fail("rename transfer file");
    if (::close(fd) != 0) fail("close transfer file");
    syncdir();
    return bytes == 0;
}

struct DbFile {
    const char* name;
    int fd;
    size_t reclen;
    size_t to;  // the size the import leaves it at
};

DbFile openforimport(const char* name, size_t reclen, size_t to) {
    size_t size = 0;
    int fd = opendb(name, LOCK_EX, size);
    std::vector<char> ctl(std::min(reclen, size));
    if (::pread(fd, ctl.data(), ctl.size(), 0) < 0) fail(std::string("read ") + name);
    return DbFile{name, fd, reclen, to};
}

int importfloor(const std::string& dir, size_t namebytes, size_t addrbytes, size_t miscbytes) {
    enter(dir + "/dst");
    int in = openfile(XFERFILE, O_RDONLY);
    sizeof_(in, XFERFILE);
    lock(in, LOCK_SH, XFERFILE);
    std::vector<char> buf(TEXTBUF);
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) fail("read transfer file");
    DbFile files[3] = {openforimport(NAMEFILE, 100, namebytes), openforimport(ADDRFILE, 108, addrbytes),
                       openforimport(MISCFILE, 50, miscbytes)};
    while ((r = ::read(in, buf.data(), buf.size())) > 0) {
    }
    if (r < 0) fail("read transfer file");
    size_t most = 0;
    for (const DbFile& f : files) most = std::max(most, f.to);
    std::vector<char> bytes(most, 'x');
    for (const DbFile& f : files) {
        if (f.to <= f.reclen) continue;
        writeall(f.fd, bytes.data(), f.to - f.reclen, static_cast<off_t>(f.reclen), f.name);
        sync(f.fd, f.name);
    }
    int journal = openfile(JOURNAL, O_WRONLY | O_CREAT | O_TRUNC);
    writeall(journal, bytes.data(), JOURNALBYTES, -1, JOURNAL);
    sync(journal, JOURNAL);
    ::close(journal);
    syncdir();
    for (int i : {1, 2, 0}) {
        writeall(files[i].fd, bytes.data(), files[i].reclen, 0, files[i].name);
        sync(files[i].fd, files[i].name);
    }
    if (::unlink(JOURNAL) != 0) fail("remove journal");
    syncdir();
    for (const DbFile& f : files) ::close(f.fd);
    ::close(in);
    return 0;
}

// kelged hands its output to the system a megabyte at a time (the pieces
// made on its threads gathered into one write), the rest at the end.
constexpr size_t CONVERTWRITE = 1 << 20;

int convertfloor(const std::string& in, const std::string& out, size_t outbytes) {
    int fd = openfile(in.c_str(), O_RDONLY);
    const size_t size = sizeof_(fd, in.c_str());
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (map == MAP_FAILED) fail("map " + in);
    ::close(fd);
    unsigned sum = 0;
    for (size_t at = 0; at < size; at += 4096) sum += static_cast<const unsigned char*>(map)[at];
    std::string temp = out.substr(0, out.rfind('/') + 1) + ".kelged-XXXXXX";
    int tf = ::mkostemp(&temp[0], O_CLOEXEC);
    if (tf < 0) fail("create " + temp);
    std::vector<char> buf(CONVERTWRITE, 'x');
    for (size_t left = outbytes; left > 0;) {
        const size_t n = std::min(left, CONVERTWRITE);
        writeall(tf, buf.data(), n, -1, temp.c_str());
        left -= n;
    }
    if (::close(tf) != 0) fail("close " + temp);
    if (::rename(temp.c_str(), out.c_str()) != 0) fail("rename " + temp);
    if (map) ::munmap(map, size);
    return sum == 1;  // never: the sum keeps the reads from being left out
}

size_t number(const char* text) { return static_cast<size_t>(std::strtoull(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "export" && argc == 4) return exportfloor(argv[2], number(argv[3]));
    if (mode == "import" && argc == 6) return importfloor(argv[2], number(argv[3]), number(argv[4]), number(argv[5]));
    if (mode == "convert" && argc == 5) return convertfloor(argv[2], argv[3], number(argv[4]));
    std::fprintf(stderr,
                 "usage: xfer_floor export DIR XFERBYTES | import DIR NAMEBYTES ADDRBYTES MISCBYTES | convert IN OUT "
                 "OUTBYTES\n");
    return 2;
}
