// Files as the program sees them: random-access files of fixed-length
// records, sequential CRLF text files, delete and rename. Every failure
// is reported as an IoError for the calling function's error trap.
//
// A database file holds at most 32767 records of at most 152 bytes, so a
// record file keeps its whole image in memory: reads are memory accesses,
// writes update the image and reach the OS at recflush (or when the file is
// closed) in one write of the changed range.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kx {

struct IoError : std::runtime_error {
    explicit IoError(const std::string& what, int err = 0) : std::runtime_error(what), err(err) {}
    int err;  // the system's error number; 0 when it gave none
};

// The file operations that a test can make fail. SyncDir forces a
// directory's entries (a file created, renamed or removed) to the disk.
enum class FsOp { Open, Create, Read, Write, Flush, Delete, Rename, SyncDir };

// The lock a function holds on a file while it has it open (flock): shared
// while it only reads the file, exclusive while it writes it. Another
// process's lock that conflicts makes the open fail at once.
enum class Lock { None, Shared, Exclusive };

// The status a process ends with at a crash point (Fs::crashat).
constexpr int CRASHEXIT = 86;

struct Fs {
    // Test hook: returning true makes the operation on that path fail.
    std::function<bool(FsOp, const std::string& path)> fault;
    // Test hook: with crashat n > 0 the process ends (_exit(CRASHEXIT))
    // just before its n-th operation that may change a file (every one but
    // Open and Read), as a crash or a power cut there would end it.
    long crashat = 0;
    long changes = 0;  // operations that may change a file, so far
};

// Every file operation passes here first, so that the test hooks reach
// the real code path. Raises IoError for a failure the hook asks for.
// Inline, and two tests when no hook is set (every run of the program):
// the export and the import pass here for every line and record.
void hookedfaultpoint(Fs& fs, FsOp op, const std::string& path);
inline void faultpoint(Fs* fs, FsOp op, const std::string& path) {
    if (fs && (fs->crashat > 0 || fs->fault)) hookedfaultpoint(*fs, op, path);
}

// The name as the file system should see it: trailing blanks trimmed, and
// when no file has that exact name, an existing file in the same directory
// whose name matches without regard to case.
std::string resolvename(std::string_view name);
std::string trimright(std::string_view s);

// Throws IoError when no file of that name can be opened for reading.
void checkexists(Fs& fs, std::string_view name);
bool fileexists(std::string_view name);
// A write past the file-size limit (SIGXFSZ) or into a pipe whose reader
// has gone (SIGPIPE) then fails with an error for the caller's message,
// instead of ending the process with the file cut short.
void ignorewritesignals();
// True when both names lead to one existing file (through links or the
// case-blind match too).
bool samefile(std::string_view a, std::string_view b);
// True when name leads to the same existing file as any of others.
bool sameasany(std::string_view name, const std::vector<std::string_view>& others);
void deletefile(Fs& fs, std::string_view name);
// Forces the directory that holds name to the disk, so that a file created,
// renamed or removed there stays so after a power cut.
void syncdir(Fs& fs, std::string_view name);
void renamefile(Fs& fs, std::string_view from, std::string_view to);

// Memory of the program's own for a record file's image: room for the file
// at its largest, taken at the open as address space only. A page is
// touched when it is first written and reads as zeros until then, so that
// appending records (an import appends tens of thousands) neither moves the
// image nor clears the new records. As the image grows, its next pages are
// faulted in ahead of the writer on another thread (platform/pagesahead.h).
// Huge pages are not asked for: see platform/bigmemory.h.
class ImageMemory {
public:
    ImageMemory() = default;
    // A copy holds the same bytes in room of its own (a program-wide state
    // copied whole, as a test's prototype is).
    ImageMemory(const ImageMemory& other) { *this = other; }
    ImageMemory& operator=(const ImageMemory& other);
    ImageMemory(ImageMemory&& other) noexcept { *this = std::move(other); }
    ImageMemory& operator=(ImageMemory&& other) noexcept;
    ~ImageMemory() { release(); }
    // Room for room bytes, none of them in use; what was held goes. Raises
    // IoError when the memory cannot be had.
    void take(size_t room, const std::string& path);
    void release();
    uint8_t* data() { return base_; }
    const uint8_t* data() const { return base_; }
    size_t size() const { return size_; }
    size_t room() const { return room_; }
    // The first n bytes in use, n within the room; it never shrinks, so the
    // bytes it takes in have never been written and read as zeros.
    void use(size_t n) {
        if (n > size_) size_ = n;
    }
    // Bytes up to here are written without asking for pages ahead.
    size_t ready() const { return ready_; }
    // Bytes [at, upto) are about to be written, upto past ready and within
    // the room: the pages from there to some way past them are asked for,
    // and ready moves on to halfway through those, so that the writer asks
    // again while the helper is still ahead of it.
    void askahead(size_t at, size_t upto);
    // Another image's room, used in place (what is held goes): the records
    // of the import's pieces are built on several threads straight into the
    // file's one image, each thread keeping its own size. Ready to the end
    // of the room, so that no thread asks for pages ahead; never released
    // by this one.
    void borrow(const ImageMemory& owner);
    // room bytes at base, zeros and the caller's, used in place in the same
    // way: for images that are parts of one mapping of the caller's.
    void borrow(uint8_t* base, size_t room);

private:
    uint8_t* base_ = nullptr;
    size_t room_ = 0;
    size_t size_ = 0;
    size_t ready_ = 0;
    size_t asked_ = 0;       // pages below this have been asked for
    bool borrowed_ = false;  // the room is another image's
};

struct RecordFile {
    Fs* fs = nullptr;
    std::string path;
    int reclen = 0;
    int fd = -1;
    bool readonly = false;  // opened for reading only: writes are refused
    // The file's bytes: mapped (privately: a change stays in memory until it
    // is written) when a function holds the file shared, for reading, so
    // that nothing is copied; else, and from its first change on, read into
    // image. recbytes and recsize give whichever holds them.
    uint8_t* map = nullptr;
    size_t mapsize = 0;
    ImageMemory image;
    size_t dirtylo = 0;  // changed byte range not yet written
    size_t dirtyhi = 0;
    bool unsynced = false;      // written to the OS since the last fsync
    std::vector<uint8_t> sink;  // a sink's one record (see recsink)
};

bool recisopen(const RecordFile& f);
inline const uint8_t* recbytes(const RecordFile& f) { return f.map ? f.map : f.image.data(); }
inline size_t recsize(const RecordFile& f) { return f.map ? f.mapsize : f.image.size(); }
// Opens an existing file (or, with create, a new or existing one) for
// random access with the given record length, holding the lock asked for.
void recopen(Fs& fs, RecordFile& f, std::string_view name, int reclen, bool create = false, Lock lock = Lock::None);
// Record n (from 1) into buf of reclen bytes; past the end of the file the
// record reads as zero bytes.
void recread(const RecordFile& f, long n, uint8_t* buf);
std::vector<uint8_t> recread(const RecordFile& f, long n);
// Record n's reclen bytes where they lie whole in the file's image, for a
// record decoded without a copy of its own; null when they do not (n below
// 1 or at the end of the file), which recread then gives. Valid until the
// next write to the file.
inline const uint8_t* recwhole(const RecordFile& f, long n) {
    faultpoint(f.fs, FsOp::Read, f.path);
    const size_t len = static_cast<size_t>(f.reclen);
    if (n < 1 || static_cast<size_t>(n) * len > recsize(f)) return nullptr;
    return recbytes(f) + static_cast<size_t>(n - 1) * len;
}
void recwrite(RecordFile& f, long n, const uint8_t* buf);
// Record n's reclen bytes in the file's image, for a record written in
// place (as recwrite writes it, without a copy of its own): the image grows
// to hold it, new records zero, and the record counts as written. Valid
// until the next write to the file.
// Inline: the import writes each record in place, a hundred thousand of
// them; recslotslow takes what is not a record in the ready part of the
// room of a file open for writing in memory of its own (and raises IoError
// for what cannot be written).
uint8_t* recslotslow(RecordFile& f, long n);
inline uint8_t* recslot(RecordFile& f, long n) {
    const size_t len = static_cast<size_t>(f.reclen);
    const size_t at = static_cast<size_t>(n - 1) * len;
    if (f.fd < 0 || n < 1 || f.readonly || f.map || at + len > f.image.ready()) return recslotslow(f, n);
    faultpoint(f.fs, FsOp::Write, f.path);
    const size_t lo = at < f.image.size() ? at : f.image.size();
    // New records read as zeros: the room taken at the open has never been
    // written past the bytes in use.
    f.image.use(at + len);
    if (f.dirtyhi == f.dirtylo) {
        f.dirtylo = lo;
        f.dirtyhi = at + len;
    } else {
        f.dirtylo = f.dirtylo < lo ? f.dirtylo : lo;
        f.dirtyhi = f.dirtyhi > at + len ? f.dirtyhi : at + len;
    }
    return f.image.data() + at;
}
void recwrite(RecordFile& f, long n, const std::vector<uint8_t>& buf);
// Record files for records built on several threads, each thread through a
// record file of its own that never reads or writes the file itself (it
// shares the file's descriptor, so that it counts as open, and is never
// closed):
// - in place: writes go straight into owner's image, whose room must hold
//   them (owner held in memory of its own, not mapped), each thread's to
//   records no other thread touches; recadopt then counts what part wrote
//   as written to owner.
// - scratch: room as large as owner's at room (zeros, the caller's, to
//   outlast part), for records that are built only to be counted;
// - sink: every write lands in the same record's room, for records built
//   only to be counted that are never read back.
void recborrow(RecordFile& part, const RecordFile& owner);
void recscratch(RecordFile& part, const RecordFile& owner, uint8_t* room);
void recsink(RecordFile& part, const RecordFile& owner);
void recadopt(RecordFile& owner, const RecordFile& part);
// True when the file's records are in memory of its own (not mapped), so
// that they can be written in place.
inline bool recinimage(const RecordFile& f) { return f.fd >= 0 && !f.map && !f.readonly && f.image.data(); }

// Number of whole or partial records in the file.
long reccountof(const RecordFile& f);
// Writes the changed range to the OS; durable also forces what was written
// to the disk (a file with nothing written since its last fsync has
// nothing to force).
void recflush(RecordFile& f, bool durable);
// Writes what is pending and closes; never throws (a close is not a point
// where a failure can be answered). Returns false when pending data was lost.
bool recclose(RecordFile& f);

// What a text file's buffer holds after it is read.
constexpr size_t TEXTBUFSIZE = 1 << 16;
// What a text file's writer gathers before it hands it to the system. A
// few large writes cost the system less than many small ones between which
// the program's own work has had the processor's caches: the export's 9 MB
// in writes of 64 KiB took the system half as long again.
constexpr size_t TEXTWRITESIZE = 1 << 18;

// The longest line a reader keeps; what a longer line holds beyond it is
// skipped. No line of the suite's text files comes near it.
constexpr size_t TEXTMAXLINE = 1 << 20;

struct TextReader {
    Fs* fs = nullptr;
    std::string path;
    int fd = -1;
    std::vector<char> buf;
    size_t pos = 0;
    size_t len = 0;
    bool end = false;     // the OS reported the end of the file
    bool failed = false;  // a read of the file raised IoError
    // Where the next read begins, for a reader of part of a file that reads
    // at positions of its own (see textpiece); -1 for one that reads on from
    // the file's own position.
    off_t at = -1;
    // When set, asked after each read that brought bytes into the buffer:
    // once a buffer, never once a line. A file that never ends (/dev/zero,
    // a pipe) is read buffer after buffer, and this is where its reader
    // offers a way out; true stops the reading with ReadStopped. Each open
    // starts without it.
    std::function<bool()> stopasked;
};

// Raised by a read that TextReader::stopasked stopped.
struct ReadStopped : std::runtime_error {
    ReadStopped() : std::runtime_error("reading stopped") {}
};

bool textisopen(const TextReader& r);
void textopen(Fs& fs, TextReader& r, std::string_view name, Lock lock = Lock::None);
// True when no byte is left to read.
bool textateof(TextReader& r);
// A reader of whole's file from position from on, sharing its descriptor:
// for pieces of a file read side by side on several threads, each by a
// reader of its own. It must never be closed (whole closes the file), and
// asks nobody whether to stop.
void textpiece(TextReader& piece, const TextReader& whole, off_t from);
// The position in the file of p, a byte in the reader's buffer.
off_t textoffset(const TextReader& r, const char* p);
// The position of the first line after from (the line that begins after
// the first line end at or after it) whose first byte is first, read from
// r's file without moving r; end when no such line begins before end.
off_t textfindline(const TextReader& r, off_t from, char first, off_t end);
// The size of a regular file; -1 for anything else.
off_t textfilesize(const TextReader& r);
// The next line without its line end (CR LF, or a bare LF); false at the end.
bool textreadline(TextReader& r, std::string& line);
// The same line as a view into the reader's buffer, for a reader of
// hundreds of thousands of lines: nothing is copied. The view stays whole
// until the next line is read: the reader has by then looked ahead far
// enough that textateof answers without reading.
bool textnextline(TextReader& r, std::string_view& line);
// The part of textnextline for a line that reaches the end of the bytes
// held (or the end of the file).
bool textlinerest(TextReader& r, std::string_view& line);
// The same for a file that may hold no line end at all (a device that never
// ends): stop() is asked after each buffer read, and when it says so the
// line ends there, Stopped.
enum class LineRead { Line, End, Stopped };
LineRead textreadline(TextReader& r, std::string& line, const std::function<bool()>& stop);
void textclose(TextReader& r);

// A text writer's buffer. Its bytes are always written before they are
// read, so it is not cleared when it is made: a buffer of hundreds of
// kilobytes, cleared, costs the thread that makes it a page fault for every
// 4 KiB at once, where writing it spreads them over the threads that write
// the text.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer& other) { *this = other; }
    TextBuffer& operator=(const TextBuffer& other) {
        if (this != &other) {
            resize(other.size_, 0);
            if (size_ > 0) std::memcpy(bytes_.get(), other.bytes_.get(), size_);
        }
        return *this;
    }
    TextBuffer(TextBuffer&&) noexcept = default;
    TextBuffer& operator=(TextBuffer&&) noexcept = default;

    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // Room for n bytes, the first keep of them those held before.
    void resize(size_t n, size_t keep) {
        if (n == size_) return;
        std::unique_ptr<char[]> bytes(n > 0 ? new char[n] : nullptr);
        if (keep > 0) std::memcpy(bytes.get(), bytes_.get(), std::min(keep, std::min(n, size_)));
        bytes_ = std::move(bytes);
        size_ = n;
    }
    void clear() {
        bytes_.reset();
        size_ = 0;
    }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

struct TextWriter {
    Fs* fs = nullptr;
    std::string path;
    int fd = -1;
    // Its bytes from the start up to at wait to be written; a line that
    // ends at or past full hands them to the system, and room ends the
    // buffer. All three are null while the file is not open (and the
    // writer holds no text in memory), so that the one test for room also
    // finds a file that is not open.
    TextBuffer buf;
    char* at = nullptr;
    char* full = nullptr;
    char* room = nullptr;
    std::string fault;      // why the last close failed, kept after it
    std::string target;     // the file a new version replaces at its commit; empty when writing the file itself
    bool inmemory = false;  // holds its text for a file written later (textinmemory)
};

bool textisopen(const TextWriter& w);
// A writer of no file: its lines stay in its buffer, which grows to take
// them, until textheld hands them on (with textwrite, to the file they
// belong in) and textrestart empties it for more. For text made on other
// threads than the one that writes the file.
void textinmemory(TextWriter& w, size_t room);
inline std::string_view textheld(const TextWriter& w) {
    return std::string_view(w.buf.data(), static_cast<size_t>(w.at - w.buf.data()));
}
void textrestart(TextWriter& w);
// Creates the file empty (replacing an existing one), or with append opens
// it to add to its end.
void textcreate(Fs& fs, TextWriter& w, std::string_view name, bool append = false);
void textwrite(TextWriter& w, std::string_view bytes);
void textwriteline(TextWriter& w, std::string_view line);  // adds CR LF
// A line put together from its pieces, and CR LF: the pieces go straight
// into the buffer, without the line being built first.
void textwriteline(TextWriter& w, std::initializer_list<std::string_view> pieces);
// A line written in place: textlineroom gives room for up to n bytes at the
// end of the buffer, the caller puts the line there, and textendline takes
// it, up to end, with CR LF. Nothing else may write to w in between. For the
// writers that make hundreds of thousands of short lines, which then need
// no text of their own.
char* textlineroom(TextWriter& w, size_t n);
void textendline(TextWriter& w, char* end);
// textlineroom for a file not open or a line that makes the buffer grow.
char* textlineroomslow(TextWriter& w, size_t n);
void textflush(TextWriter& w, bool durable);
// A full buffer handed to the system in whole multiples of TEXTWRITESIZE
// (whole pages, as the page cache takes them without a page written in two
// parts), the rest kept at the front of the buffer.
void textpass(TextWriter& w);
// One whole piece of TEXTWRITESIZE bytes handed to the system straight
// from where its text lies: what the buffer holds, then the texts of parts
// in their order (the first TEXTPIECEPARTS of them), as far as the piece
// goes; a piece is whole when they reach that far. Returns how many bytes
// of the parts it took; the buffer is then empty. For text made elsewhere,
// which is then not copied into the buffer first.
constexpr size_t TEXTPIECEPARTS = 32;
size_t textwritepiece(TextWriter& w, const std::string_view* parts, size_t count);
// Writes what waits and closes; false (with the cause in w.fault) when
// what was written did not all reach the file. A new version that was not
// committed is discarded.
bool textclose(TextWriter& w);

// A new version of a file, written under a temporary name beside it (beside
// the file a link leads to) and held locked: until textcommit the file keeps
// exactly what it holds, whatever happens. A device or a pipe of that name
// is written where it is instead. Two writers of one file never share the
// temporary: the second is refused as in use.
void textcreatenew(Fs& fs, TextWriter& w, std::string_view name);
// The temporary name textcreatenew writes the new version of name under;
// empty when it writes the file where it is.
std::string newversionname(std::string_view name);
// Forces the new version to the disk and renames it over the file, then
// forces the directory. Raises IoError (the temporary removed, the file as it
// was) when the new version did not take the file's place; false, with the
// cause in w.fault, when it did but the directory could not be forced.
bool textcommit(TextWriter& w);
// Closes a new version and removes it; never throws.
void textdiscard(TextWriter& w);

// The whole of a small file, a settings file say. IoError when it cannot be
// read (err ENOENT when there is none) or is longer than limit (EFBIG).
std::string readsmallfile(Fs& fs, std::string_view name, size_t limit);

// Inline: nearly every line lies whole in the buffer with more after it,
// and the import takes hundreds of thousands of them.
// The first line end in [p, end), or null. Sixteen bytes at a time where
// the processor compares that many at once (every x86-64 does), else
// eight: the lines of a transfer file are short, shorter than memchr takes
// to start.
inline const char* findlineend(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)))
            return p + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGHS = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= ONES * '\n';  // a line end becomes a zero byte
        // The lowest byte flagged is the first zero byte (little-endian).
        if (const uint64_t zero = (w - ONES) & ~w & HIGHS) return p + (__builtin_ctzll(zero) >> 3);
    }
    for (; p < end; ++p)
        if (*p == '\n') return p;
    return nullptr;
}

inline bool textnextline(TextReader& r, std::string_view& line) {
    const char* const data = r.buf.data();
    const size_t pos = r.pos;
    const char* const nl = findlineend(data + pos, data + r.len);
    if (!nl || static_cast<size_t>(nl - data) + 1 >= r.len || static_cast<size_t>(nl - data) - pos > TEXTMAXLINE)
        return textlinerest(r, line);
    const size_t end = static_cast<size_t>(nl - data);
    r.pos = end + 1;
    line = std::string_view(data + pos, end - pos - (end > pos && data[end - 1] == '\r'));
    return true;
}

// Inline, as the export writes hundreds of thousands of lines: the room is
// nearly always there.
inline char* textlineroom(TextWriter& w, size_t n) {
    if (static_cast<size_t>(w.room - w.at) < n + 2) return textlineroomslow(w, n);
    faultpoint(w.fs, FsOp::Write, w.path);
    return w.at;
}

inline void textendline(TextWriter& w, char* end) {
    end[0] = '\r';
    end[1] = '\n';
    w.at = end + 2;
    if (w.at >= w.full) textpass(w);
}

}  // namespace kx
