// The platform layer: big arrays, record and text files, file names, output devices,
// the scripted console and the terminal's colours.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/bigmemory.h"
#include "platform/console.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/pagesahead.h"
#include "platform/terminal.h"
#include "platform/workers.h"
#include "testkit.h"

#if defined(__SANITIZE_ADDRESS__)
#define KXT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KXT_ASAN 1
#endif
#endif
#ifdef KXT_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace kx;
using kxt::readfile;
using kxt::writefile;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string rec(RecordFile& f, long n) {
    auto r = recread(f, n);
    return {r.begin(), r.end()};
}

}  // namespace

// ---- big arrays ----

// Sizes a little short of whole steps, so that the steps are the same with
// or without the room a sanitizer build keeps after each array.
constexpr size_t steps(size_t n) { return n * BIGARRAY - 1000; }

// The pool is the process's: arrays other tests gave back would be found
// first. The checks run in a fresh process of their own (the test program
// started again for this test alone), where only this test's arrays are free.
static void cutfromgivenback() {
    char* whole = static_cast<char*>(bigarray(steps(8)));
    std::memset(whole, 'w', steps(8));
    freebigarray(whole, steps(8));

    char* front = static_cast<char*>(bigarray(steps(3)));
    char* rest = static_cast<char*>(bigarray(steps(5)));
    bool ok = true;
    auto check = [&ok](bool held, const char* what) {
        if (!held) std::fprintf(stderr, "not so: %s\n", what);
        ok = ok && held;
    };
    check(front == whole, "the front of the array given back is the first one taken");
    check(rest == whole + 3 * BIGARRAY, "its rest is the second one");
    // Each is its own: filling one leaves the other as it was.
    std::memset(front, 'f', steps(3));
    std::memset(rest, 'r', steps(5));
    check(front[steps(3) - 1] == 'f' && rest[0] == 'r', "each keeps its own bytes");
    char* fresh = static_cast<char*>(bigarray(steps(1)));
    check(fresh < whole || fresh >= whole + 8 * BIGARRAY, "nothing was free, so a new array lies elsewhere");
    freebigarray(front, steps(3));
    freebigarray(rest, steps(5));
    freebigarray(fresh, steps(1));
    std::exit(ok ? 0 : 1);
}

TEST(BigArrays, AnArrayGivenBackServesTheNextOnesCutToTheirSizes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cutfromgivenback(), ::testing::ExitedWithCode(0), "");
}

#ifdef KXT_ASAN
TEST(BigArrays, UnderTheSanitizerOnlyWhatIsHandedOutIsAddressable) {
    // Larger than the arrays the other tests give back, so that it is this
    // one that is taken again.
    char* array = static_cast<char*>(bigarray(steps(40)));
    EXPECT_EQ(__asan_region_is_poisoned(array, steps(40)), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(array + steps(40)));
    freebigarray(array, steps(40));
    EXPECT_TRUE(__asan_address_is_poisoned(array));
    EXPECT_DEATH(std::memset(array, 0, 16), "use-after-poison");
    // Taken again, cut from what was given back: addressable once more.
    char* again = static_cast<char*>(bigarray(steps(39)));
    EXPECT_EQ(again, array);
    EXPECT_EQ(__asan_region_is_poisoned(again, steps(39)), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(again + steps(39)));
    freebigarray(again, steps(39));
}
#endif

// ---- record files ----

// Batches that follow one another at once, of every size from none to
// more than there are threads, so that helpers still busy with one batch
// or just waking meet the next: each job runs once, on a thread of the
// pool, and a failing job fails its batch only.
TEST(Workers, EveryJobOfEveryBatchRunsOnceAndAFailureStaysInItsBatch) {
    for (int threads : {1, 2, 8}) {
        Workers w(threads);
        for (int batch = 0; batch < 3000; ++batch) {
            const int n = batch % 40;
            std::vector<std::atomic<int>> ran(static_cast<size_t>(n));
            std::atomic<bool> outside{false};
            w.run(n, [&](int k, int thread) {
                ran[static_cast<size_t>(k)].fetch_add(1);
                if (thread < 0 || thread >= threads) outside = true;
            });
            for (int k = 0; k < n; ++k) ASSERT_EQ(ran[static_cast<size_t>(k)].load(), 1) << threads << " " << batch;
            ASSERT_FALSE(outside);
            if (batch % 100 == 7 && n > 0) {
                EXPECT_THROW(w.run(n,
                                   [&](int k, int) {
                                       if (k == n / 2) throw std::runtime_error("job failed");
                                   }),
                             std::runtime_error);
            }
        }
    }
}

// More jobs than one batch holds run in several, each job once.
TEST(Workers, MoreJobsThanABatchHoldsRunEachOnce) {
    Workers w(2);
    const int n = (1 << 20) + 5;
    std::atomic<long long> sum{0};
    std::atomic<int> count{0};
    w.run(n, [&](int k, int) {
        sum.fetch_add(k, std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_relaxed);
    });
    EXPECT_EQ(count.load(), n);
    EXPECT_EQ(sum.load(), static_cast<long long>(n) * (n - 1) / 2);
}

TEST(RecordFile, RecordNSitsAtItsOffsetAndUnwrittenRecordsReadAsZeros) {
    kxt::ScratchDir dir;
    Fs fs;
    RecordFile f;
    recopen(fs, f, "REC.DAT", 10, true);
    recwrite(f, 3, bytes("CCCCCCCCCC"));
    recwrite(f, 1, bytes("AAAAAAAAAA"));
    EXPECT_EQ(readfile("REC.DAT"), "");  // nothing reaches the file before a flush
    recflush(f, true);
    EXPECT_EQ(readfile("REC.DAT"), "AAAAAAAAAA" + std::string(10, '\0') + "CCCCCCCCCC");
    EXPECT_EQ(reccountof(f), 3);
    EXPECT_EQ(rec(f, 2), std::string(10, '\0'));
    EXPECT_EQ(rec(f, 9), std::string(10, '\0'));  // beyond the end
    EXPECT_THROW(recwrite(f, 0, bytes("x")), IoError);
    EXPECT_TRUE(recclose(f));

    // Opened again, with a partial last record; held shared (for reading)
    // the file is mapped, and its first change moves it into memory of its
    // own: either way it reads and changes alike.
    writefile("REC.DAT", readfile("REC.DAT") + "DDD");
    const std::string before = readfile("REC.DAT");
    for (Lock lock : {Lock::None, Lock::Shared}) {
        SCOPED_TRACE(lock == Lock::Shared ? "shared" : "unlocked");
        writefile("REC.DAT", before);
        recopen(fs, f, "REC.DAT", 10, false, lock);
        EXPECT_EQ(reccountof(f), 4);
        EXPECT_EQ(rec(f, 3), "CCCCCCCCCC");
        EXPECT_EQ(rec(f, 4), std::string("DDD") + std::string(7, '\0'));
        recwrite(f, 2, bytes("BBBBBBBBBB"));
        recwrite(f, 5, bytes("EEEEEEEEEE"));
        EXPECT_EQ(readfile("REC.DAT"), before);  // the file only at the flush
        EXPECT_EQ(rec(f, 2), "BBBBBBBBBB");
        recflush(f, false);
        EXPECT_EQ(readfile("REC.DAT"), "AAAAAAAAAABBBBBBBBBBCCCCCCCCCCDDD" + std::string(7, '\0') + "EEEEEEEEEE");
        EXPECT_TRUE(recclose(f));
    }
}

// The image has room for every record an id can address, taken at the
// open: the last of them is written like the first, the records passed over
// read as zeros, and a record beyond what the file can ever hold is refused.
TEST(RecordFile, TheRecordOfTheHighestIdFitsTheImageAndNothingBeyondItsRoom) {
    kxt::ScratchDir dir;
    Fs fs;
    RecordFile f;
    recopen(fs, f, "REC.DAT", 100, true);
    recwrite(f, 32768, bytes(std::string(100, 'Z')));
    EXPECT_EQ(reccountof(f), 32768);
    EXPECT_EQ(rec(f, 32767), std::string(100, '\0'));
    EXPECT_EQ(rec(f, 32768), std::string(100, 'Z'));
    EXPECT_THROW(recwrite(f, 70001, bytes("x")), IoError);
    recflush(f, false);
    EXPECT_EQ(readfile("REC.DAT").size(), 3276800u);
    EXPECT_TRUE(recclose(f));
}

// An image grown a record at a time, as the import grows it, has its pages
// faulted in ahead of the writing on another thread: every record keeps
// the bytes written to it, the records passed over stay zero, and so do
// the records of a file that already had some.
TEST(RecordFile, AnImageGrownRecordByRecordKeepsEveryRecordAsWritten) {
    kxt::ScratchDir dir;
    Fs fs;
    const int len = 99;  // records straddle the pages
    auto record = [&](long n) {
        std::string r(static_cast<size_t>(len), static_cast<char>('A' + n % 26));
        std::memcpy(&r[0], &n, sizeof n);
        return r;
    };
    std::string want;
    RecordFile f;
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "appended to an existing file" : "a new file");
        recopen(fs, f, "REC.DAT", len, true);
        const long first = existing ? reccountof(f) + 1 : 1;
        for (long n = first; n < first + 30000; ++n) {
            if (n % 1000 == 7) continue;  // passed over
            recwrite(f, n, bytes(record(n)));
        }
        recflush(f, true);
        EXPECT_TRUE(recclose(f));
        want.resize(static_cast<size_t>((first + 29999) * len), '\0');
        for (long n = first; n < first + 30000; ++n)
            if (n % 1000 != 7) want.replace(static_cast<size_t>((n - 1) * len), static_cast<size_t>(len), record(n));
        ASSERT_EQ(readfile("REC.DAT"), want);
    }
}

// Faulting pages in writes nothing: bytes written while the helper faults
// the same pages in are kept, the rest read as zeros; once forgotten, the
// range can be unmapped at once.
TEST(PagesAhead, PagesFaultedInBesideTheWriterKeepItsBytesAndTheRestReadAsZeros) {
    constexpr size_t size = size_t(8) << 20;
    auto* m = static_cast<unsigned char*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    for (size_t at = 0; at < size; at += size_t(1) << 20) pagesahead(m + at, size_t(1) << 20);
    for (size_t at = 0; at < size; at += 4093) m[at] = static_cast<unsigned char>(at / 4093 % 255 + 1);
    pagesforget(m, size);
    bool right = true;
    for (size_t at = 0; at < size && right; ++at)
        right = m[at] == (at % 4093 == 0 ? static_cast<unsigned char>(at / 4093 % 255 + 1) : 0);
    EXPECT_TRUE(right);
    ::munmap(m, size);
}

// Where the system can fault pages in for writing, asking for them makes
// them resident without the caller touching them.
TEST(PagesAhead, ThePagesAskedForBecomeResident) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t size = size_t(1) << 20;
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    // The system's own answer, on a page of its own that the count leaves out.
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool can = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, page);
    std::vector<unsigned char> in(size / page);
    auto resident = [&] {
        ::mincore(m, size, in.data());
        return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
    };
    EXPECT_EQ(resident(), 0u);
    pagesahead(m, size);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (can && resident() < in.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(resident(), can ? in.size() : 0u);
    pagesforget(m, size);
    ::munmap(m, size);
}

// Faulting pages in at once takes in every page the range touches, the
// first and the last partly too, and writes nothing to them: what was
// written before stays, the rest reads as zeros.
TEST(PagesAhead, PagesFaultedInAtOnceAreResidentAndKeepTheirBytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t size = size_t(1) << 20;
    auto* m = static_cast<unsigned char*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool can = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, page);
    const size_t written[] = {100, 3 * page + 5, size - 2 * page + 1};
    for (size_t at : written) m[at] = 7;
    pagesin(m + 50, size - 100);
    std::vector<unsigned char> in(size / page);
    ::mincore(m, size, in.data());
    EXPECT_EQ(static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })),
              can ? in.size() : size_t(3));
    bool right = true;
    for (size_t at = 0; at < size && right; ++at)
        right = m[at] == (std::find(std::begin(written), std::end(written), at) != std::end(written) ? 7 : 0);
    EXPECT_TRUE(right);
    ::munmap(m, size);
}

// A child of fork() has its parent's memory but not its threads: it leaves
// its pages to its own faults and never waits for a helper it does not
// have, even when the parent had requests pending at the fork (a crash
// test runs the import in such a child).
TEST(PagesAhead, AChildOfForkNeitherWaitsNorFaultsAhead) {
    constexpr size_t size = size_t(64) << 20;
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    pagesahead(m, size);
    // Forked while the helper is at work on them, where it can be.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned char first = 0;
    while (!(first & 1) && std::chrono::steady_clock::now() < started) ::mincore(m, 4096, &first);
    pid_t pid = ::fork();
    if (pid == 0) {
        pagesahead(m, size);
        pagesforget(m, size);
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the child waited for a helper it does not have";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    pagesforget(m, size);
    ::munmap(m, size);
}

TEST(RecordFile, OpeningAMissingFileFailsAndCreatesNothing) {
    kxt::ScratchDir dir;
    Fs fs;
    RecordFile f;
    EXPECT_THROW(recopen(fs, f, "NONE.DAT", 50), IoError);
    EXPECT_FALSE(fileexists("NONE.DAT"));
    EXPECT_FALSE(recisopen(f));
    EXPECT_THROW(recread(f, 1), IoError);
}

TEST(RecordFile, FailedWritesAndFlushesAreReportedAndLoseNothingPending) {
    kxt::ScratchDir dir;
    Fs fs;
    FsOp failing = FsOp::Write;
    bool fail = false;
    fs.fault = [&](FsOp op, const std::string&) { return fail && op == failing; };
    RecordFile f;
    recopen(fs, f, "REC.DAT", 4, true);
    fail = true;
    EXPECT_THROW(recwrite(f, 1, bytes("ABCD")), IoError);

    fail = false;
    recwrite(f, 1, bytes("ABCD"));
    failing = FsOp::Flush;
    fail = true;
    EXPECT_THROW(recflush(f, false), IoError);
    EXPECT_EQ(readfile("REC.DAT"), "");
    // The change is still pending and reaches the file once flushing works.
    fail = false;
    recflush(f, true);
    EXPECT_EQ(readfile("REC.DAT"), "ABCD");

    recwrite(f, 2, bytes("EFGH"));
    fail = true;
    EXPECT_FALSE(recclose(f));  // the close says that data was lost
}

// A count is written only after the records it stands for were forced to
// the disk: each durable flush must force whatever reached the OS since the
// last successful one, a plain flush's writes and a failed force included.
TEST(RecordFile, ADurableFlushForcesEverythingWrittenSinceTheLastOne) {
    kxt::ScratchDir dir;
    Fs fs;
    int flushes = 0;  // writes to the OS and forces to the disk
    bool fail = false;
    fs.fault = [&](FsOp op, const std::string&) {
        if (op != FsOp::Flush) return false;
        ++flushes;
        return fail;
    };
    RecordFile f;
    recopen(fs, f, "REC.DAT", 4, true);
    recwrite(f, 1, bytes("ABCD"));
    recflush(f, false);
    EXPECT_EQ(flushes, 1);
    recflush(f, true);  // forces what the plain flush wrote
    EXPECT_EQ(flushes, 2);
    recflush(f, true);  // nothing new
    EXPECT_EQ(flushes, 2);

    recwrite(f, 2, bytes("EFGH"));
    recflush(f, false);
    fail = true;
    EXPECT_THROW(recflush(f, true), IoError);
    fail = false;
    recflush(f, true);  // the failed force is tried again
    EXPECT_EQ(flushes, 5);
    EXPECT_EQ(readfile("REC.DAT"), "ABCDEFGH");
    EXPECT_TRUE(recclose(f));
}

// ---- text files ----

// Every line of a file, copied (textreadline) or as views (textnextline).
// Each view is taken only after textateof has asked what follows it: it
// must stay whole until the next line is read.
std::vector<std::string> alllines(const std::string& path, bool views) {
    Fs fs;
    TextReader r;
    textopen(fs, r, path);
    std::vector<std::string> got;
    std::string line;
    std::string_view view;
    while (views ? textnextline(r, view) : textreadline(r, line)) {
        if (views) {
            textateof(r);
            line.assign(view);
        }
        got.push_back(line);
    }
    EXPECT_TRUE(textateof(r));
    EXPECT_FALSE(views ? textnextline(r, view) : textreadline(r, line));
    textclose(r);
    return got;
}

TEST(TextFile, ReadsCrlfAndBareLfLinesAndALastLineWithoutLineEnd) {
    kxt::ScratchDir dir;
    writefile("T.TXT", "one\r\ntwo\n\r\nmid\rdle\r\nlast");
    for (bool views : {false, true})
        EXPECT_EQ(alllines("T.TXT", views), (std::vector<std::string>{"one", "two", "", "mid\rdle", "last"}));
    writefile("N.TXT", "one\r\n");
    for (bool views : {false, true}) EXPECT_EQ(alllines("N.TXT", views), (std::vector<std::string>{"one"}));
    // A line end that is the last byte of a buffer's read.
    const std::string full(65534, 'x');
    writefile("F.TXT", full + "\r\nnext");
    for (bool views : {false, true}) EXPECT_EQ(alllines("F.TXT", views), (std::vector<std::string>{full, "next"}));

    Fs fs;
    TextReader r;
    std::string line;

    writefile("E.TXT", "");
    textopen(fs, r, "E.TXT");
    EXPECT_TRUE(textateof(r));
    EXPECT_FALSE(textreadline(r, line));
    textclose(r);
    EXPECT_TRUE(alllines("E.TXT", true).empty());
}

TEST(TextFile, LargeFilesRoundTripAcrossBufferBoundaries) {
    kxt::ScratchDir dir;
    // Lines of every length up to 300, one 200000 bytes long, and a CR LF
    // split between two reads of the reader's buffer.
    std::vector<std::string> lines;
    size_t at = 0;
    for (int i = 0; at < 65535 - 400; ++i) {
        lines.push_back(std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + i % 26)));
        at += lines.back().size() + 2;
    }
    lines.push_back(std::string(65535 - at, 'x'));  // its CR is byte 65535, the LF byte 65536
    lines.push_back(std::string(200000, 'y'));
    for (int i = 0; i < 20000; ++i) lines.push_back("line " + std::to_string(i));
    // A line longer than two of the writer's writes, the buffer grown for
    // it: what passes the last whole write stays for the next.
    lines.push_back(std::string(2 * TEXTWRITESIZE + 1234, 'z'));
    for (int i = 0; i < 100; ++i) lines.push_back("after " + std::to_string(i));

    Fs fs;
    TextWriter w;
    textcreate(fs, w, "BIG.TXT");
    for (const auto& l : lines) textwriteline(w, l);
    EXPECT_TRUE(textclose(w));
    std::string image = readfile("BIG.TXT");
    ASSERT_EQ(image.substr(65535, 2), "\r\n");

    for (bool views : {false, true}) {
        std::vector<std::string> got = alllines("BIG.TXT", views);
        ASSERT_EQ(got.size(), lines.size()) << (views ? "views" : "copies");
        for (size_t n = 0; n < lines.size(); ++n) ASSERT_EQ(got[n], lines[n]) << "line " << n + 1;
    }
}

TEST(TextFile, AFullDiskIsReportedNotIgnored) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    Fs fs;
    TextWriter w;
    textcreate(fs, w, "/dev/full");
    textwriteline(w, "something");
    EXPECT_THROW(textflush(w, false), IoError);
    textwriteline(w, "more");
    EXPECT_FALSE(textclose(w));
}

// ---- file names ----

TEST(FileNames, TrailingBlanksAreTrimmedAndCaseIsMatchedOnlyWhenNeeded) {
    kxt::ScratchDir dir;
    Fs fs;
    writefile("kelname.dat", "lower");
    ::mkdir("sub", 0755);
    writefile("sub/Mixed.Dat", "mixed");
    writefile("BOTH.DAT", "upper");
    writefile("both.dat", "lower");

    EXPECT_EQ(resolvename("KELNAME.DAT   "), "kelname.dat");
    EXPECT_EQ(resolvename("sub/MIXED.DAT"), "sub/Mixed.Dat");
    EXPECT_EQ(resolvename("BOTH.DAT"), "BOTH.DAT");  // an exact name wins
    checkexists(fs, "KELNAME.DAT ");
    EXPECT_THROW(checkexists(fs, "OTHER.DAT"), IoError);
    EXPECT_THROW(checkexists(fs, "      "), IoError);
    EXPECT_THROW(checkexists(fs, "sub"), IoError);  // a directory is no file

    TextReader r;
    textopen(fs, r, "KELNAME.DAT  ");
    std::string line;
    ASSERT_TRUE(textreadline(r, line));
    EXPECT_EQ(line, "lower");
    textclose(r);

    // A new file takes the name as given, without its trailing blanks; an
    // existing one is written under its own name.
    TextWriter w;
    textcreate(fs, w, "NEW.TXT   ");
    textclose(w);
    EXPECT_TRUE(fileexists("NEW.TXT"));
    EXPECT_EQ(readfile("NEW.TXT"), "");
    RecordFile f;
    recopen(fs, f, "KELNAME.DAT", 5, true);
    recwrite(f, 1, bytes("UPPER"));
    recclose(f);
    EXPECT_EQ(readfile("kelname.dat"), "UPPER");
}

// ---- output devices ----

TEST(Devices, PortsGoToTheirVariablesPathOrCommandOrElseAppendToAPrnFile) {
    kxt::ScratchDir dir;
    Env env;
    env.given = {
        {"KELDORA_LPT1", "printer.out"}, {"KELDORA_LPT2", "|tr a-z A-Z > piped.out"}, {"KELDORA_COM1", std::nullopt}};
    Fs fs;
    Console con;
    Device d;
    for (const char* part : {"abc", "def"}) {
        devopen(fs, env, con, d, "LPT1:");
        devwrite(d, part);
        EXPECT_TRUE(devclose(d));
    }
    EXPECT_EQ(readfile("printer.out"), "abcdef");

    devopen(fs, env, con, d, "lpt2:   ");
    devwrite(d, "through a command\r\n");
    EXPECT_TRUE(devclose(d));
    EXPECT_EQ(readfile("piped.out"), "THROUGH A COMMAND\r\n");

    writefile("COM1.PRN", "before|");
    devopen(fs, env, con, d, "COM1:");
    devwrite(d, "after");
    EXPECT_TRUE(devclose(d));
    EXPECT_EQ(readfile("COM1.PRN"), "before|after");
}

TEST(Devices, AFileNameIsCreatedOrEmptied) {
    kxt::ScratchDir dir;
    Env env;
    Fs fs;
    Console con;
    Device d;
    writefile("LIST.TXT", "an older listing");
    devopen(fs, env, con, d, "LIST.TXT  ");
    devwrite(d, "new");
    EXPECT_TRUE(devclose(d));
    EXPECT_EQ(readfile("LIST.TXT"), "new");
    devopen(fs, env, con, d, "FRESH.TXT");
    EXPECT_TRUE(devclose(d));
    EXPECT_EQ(readfile("FRESH.TXT"), "");
    EXPECT_THROW(devwrite(d, "closed"), IoError);
}

TEST(Devices, ScreenOutputScrollsRowsOneTo24AndNeverRow25) {
    Env env;
    Fs fs;
    Console con;
    Screen& s = con.screen;
    s.attr = 0x1F;
    puttext(s, 25, 1, "MESSAGE LINE");
    locate(s, 1, 1);
    Device d;
    devopen(fs, env, con, d, "SCRN:");
    for (int i = 1; i <= 30; ++i) devwrite(d, "L" + std::to_string(i) + "\r\n");
    devwrite(d, std::string(85, 'w'));  // wraps at column 80
    devclose(d);
    EXPECT_EQ(textat(s, 1, 1, 4), "L9  ");
    EXPECT_EQ(textat(s, 22, 1, 4), "L30 ");
    EXPECT_EQ(textat(s, 23, 1, 80), std::string(80, 'w'));
    EXPECT_EQ(textat(s, 24, 1, 6), "wwwww ");
    EXPECT_EQ(textat(s, 25, 1, 12), "MESSAGE LINE");
    EXPECT_EQ(attrat(s, 25, 1), 0x1F);
}

TEST(Devices, AFailedCommandIsAnErrorNotTheEndOfTheProgram) {
    kxt::ScratchDir dir;
    Env env;
    env.given["KELDORA_LPT1"] = "|exit 3";
    Fs fs;
    Console con;
    Device d;
    devopen(fs, env, con, d, "LPT1:");
    // The command has gone: writing into its pipe must come back as an
    // error (no SIGPIPE ending the process), whenever the pipe notices.
    bool failed = false;
    std::string block(1 << 16, 'x');
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed && std::chrono::steady_clock::now() < until) {
        try {
            devwrite(d, block);
        } catch (const IoError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(devclose(d));  // and its exit status counts
}

// ---- the scripted console ----

TEST(KeyScript, WaitingOnAnEmptyScriptRaisesButPollingDoesNot) {
    Console con;
    EXPECT_FALSE(pollkey(con).has_value());
    EXPECT_THROW(waitkey(con), ScriptExhausted);
    typekeys(con, {fkey(1), 'a'});
    EXPECT_EQ(waitchar(con), 0);  // an extended key: 0, then its scan code
    EXPECT_EQ(waitchar(con), SCAN_F1);
    Keystroke k = waitkey(con);
    EXPECT_FALSE(k.extended);
    EXPECT_EQ(k.code, 'a');
    EXPECT_THROW(waitchar(con), ScriptExhausted);
}

TEST(KeyScript, DelaysHoldBackPollsButNotWaits) {
    Console con;
    typekeys(con, {keydelay(2), 'a', keydelay(5), 'b'});
    EXPECT_FALSE(pollkey(con).has_value());
    EXPECT_FALSE(pollkey(con).has_value());
    auto k = pollkey(con);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->code, 'a');
    EXPECT_EQ(waitkey(con).code, 'b');  // a wait lets the time pass
}

TEST(KeyScript, FlushDiscardsWhatWasTypedAheadUpToTheBarrier) {
    Console con;
    typekeys(con, {'a', fkey(2), KEY_BARRIER, 'c'});
    EXPECT_EQ(waitchar(con), 'a');
    EXPECT_EQ(waitchar(con), 0);  // half of F2 read, its scan code pending
    flushkeys(con);
    EXPECT_EQ(waitkey(con).code, 'c');
    // Keys after the last barrier are typed later: a flush leaves them.
    typekeys(con, {'d'});
    flushkeys(con);
    EXPECT_EQ(waitkey(con).code, 'd');
}

// ---- the terminal's colours ----

TEST(TerminalColours, EveryAttributeHasADistinctLookOnEveryKindOfTerminal) {
    struct Kind {
        int colours, pairs;
        Palette palette;
    };
    const Kind kinds[] = {{256, 65536, Palette::Sixteen},
                          {16, 256, Palette::Sixteen},
                          {8, 256, Palette::Eight},
                          {8, 64, Palette::Shared8},
                          {0, 0, Palette::Mono}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.colours);
        ASSERT_EQ(choosepalette(k.colours, k.pairs), k.palette);
        std::vector<std::string> looks;
        for (int a = 0; a < 256; ++a) {
            CellStyle cs = cellstyle(k.palette, k.pairs, static_cast<uint8_t>(a));
            EXPECT_EQ(cs.blink, a >= 128) << a;
            EXPECT_GE(cs.pair, 0);
            if (k.pairs > 0) {
                EXPECT_LT(cs.pair, k.pairs) << a;
            }
            if (a < 128)
                looks.push_back(std::to_string(cs.pair) + "/" + std::to_string(cs.fg) + "/" + std::to_string(cs.bg) +
                                (cs.bold ? "b" : "") + (cs.reverse ? "r" : ""));
        }
        if (k.palette == Palette::Mono) continue;
        std::sort(looks.begin(), looks.end());
        EXPECT_EQ(std::unique(looks.begin(), looks.end()), looks.end()) << "two colour pairs look alike";
    }
}

TEST(TerminalColours, DosColourOrderAndBrightness) {
    // DOS: 1 blue, 3 cyan, 4 red, 6 brown; curses: 4 blue, 6 cyan, 1 red, 3 yellow.
    const int dos2curses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int c = 0; c < 8; ++c) {
        CellStyle cs = cellstyle(Palette::Sixteen, 256, static_cast<uint8_t>(c * 16 + c + 8));
        EXPECT_EQ(cs.bg, dos2curses[c]);
        EXPECT_EQ(cs.fg, dos2curses[c] + 8);  // the bright colour itself
        EXPECT_FALSE(cs.bold);
        CellStyle e = cellstyle(Palette::Eight, 256, static_cast<uint8_t>(c * 16 + c + 8));
        EXPECT_EQ(e.fg, dos2curses[c]);
        EXPECT_TRUE(e.bold);  // bright as bold where only 8 colours exist
    }
    // On 64 pairs the terminal's own pair 0 serves light grey on black only.
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(cellstyle(Palette::Shared8, 64, static_cast<uint8_t>(a)).pair == 0, a % 8 == 7 && a / 16 == 0) << a;
    // Without colours, fields (dark on light) stand out from normal text.
    EXPECT_FALSE(cellstyle(Palette::Mono, 0, attribute(7, 1)).reverse);
    EXPECT_TRUE(cellstyle(Palette::Mono, 0, attribute(0, 7)).reverse);
    EXPECT_TRUE(cellstyle(Palette::Mono, 0, attribute(1, 3)).reverse);
}

TEST(RecordFile, AReadOnlyFileCanBeReadButNotWritten) {
    kxt::ScratchDir dir;
    writefile("RO.DAT", "ABCDEFGH");
    ::chmod("RO.DAT", 0444);
    // Rights that ignore file modes (root) still stop at an immutable file.
    struct Immutable {
        bool on = false;
        ~Immutable() {
            if (on && std::system("chattr -i RO.DAT 2>/dev/null") != 0) return;
        }
    } immutable;
    if (::access("RO.DAT", W_OK) == 0) {
        immutable.on = std::system("chattr +i RO.DAT 2>/dev/null") == 0;
        if (!immutable.on) GTEST_SKIP() << "cannot make a file read-only for these rights";
    }
    Fs fs;
    RecordFile f;
    recopen(fs, f, "RO.DAT", 4);
    EXPECT_EQ(rec(f, 2), "EFGH");
    EXPECT_THROW(recwrite(f, 1, bytes("XXXX")), IoError);
    EXPECT_TRUE(recclose(f));
    EXPECT_EQ(readfile("RO.DAT"), "ABCDEFGH");
}

TEST(TextFile, AnEndlessLineIsCutAndTheNextLineStillRead) {
    kxt::ScratchDir dir;
    std::string longline(3000000, 'x');
    writefile("LONG.TXT", longline + "\r\nnext\r\n");
    for (bool views : {false, true}) {
        std::vector<std::string> got = alllines("LONG.TXT", views);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].size(), size_t{1} << 20);
        EXPECT_EQ(got[0], longline.substr(0, got[0].size()));
        EXPECT_EQ(got[1], "next");
    }
}

TEST(TextFile, ReadingAFileWithoutLineEndsStopsWhenAsked) {
    Fs fs;
    TextReader r;
    textopen(fs, r, "/dev/zero");
    std::string line;
    int asked = 0;
    EXPECT_EQ(textreadline(r, line, [&] { return ++asked == 3; }), LineRead::Stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(line.empty());
    textclose(r);
}

// A piece of a file is found at the first line after a position that
// begins with the byte asked for, wherever the line ends fall against the
// pages it is read in; a reader of the piece reads its lines from there,
// leaving the whole file's reader where it stands, and tells where each
// line lies in the file.
TEST(TextFile, PiecesBeginAtTheLineAskedForAndAreReadOnTheirOwn) {
    kxt::ScratchDir dir;
    // The line end before "0C" is the last byte of the first page read, and
    // the line after it is longer than a page.
    const std::string head = "0A\r\n1B\n";
    const std::string fill = "1" + std::string(4096 - head.size() - 3, 'x') + "\r\n";
    const std::string longline = "1" + std::string(5000, 'L');
    const std::string text = head + fill + "0C\r\n" + longline + "\r\n1D\r\n0E";
    ASSERT_EQ(text.find("0C"), 4096u);
    writefile("P.TXT", text);
    Fs fs;
    TextReader whole;
    textopen(fs, whole, "P.TXT");
    const auto end = static_cast<off_t>(text.size());
    struct Case {
        off_t from;
        off_t found;
    };
    const off_t c = static_cast<off_t>(text.find("0C")), e = static_cast<off_t>(text.find("0E"));
    for (const Case k :
         {Case{0, c}, Case{1, c}, Case{4, c}, Case{c - 1, c}, Case{c, e}, Case{e - 1, e}, Case{e, end}}) {
        SCOPED_TRACE(k.from);
        EXPECT_EQ(textfindline(whole, k.from, '0', end), k.found);
    }
    EXPECT_EQ(textfindline(whole, 0, '0', c - 1), c - 1) << "no line found before the end given";
    EXPECT_EQ(textfilesize(whole), end);

    TextReader piece;
    textpiece(piece, whole, c);
    std::string_view line;
    std::vector<std::string> lines;
    std::vector<off_t> at;
    while (textnextline(piece, line)) {
        lines.emplace_back(line);
        at.push_back(textoffset(piece, line.data()));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"0C", longline, "1D", "0E"}));
    EXPECT_EQ(at, (std::vector<off_t>{c, c + 4, e - 4, e}));
    std::string first;
    ASSERT_TRUE(textreadline(whole, first));
    EXPECT_EQ(first, "0A") << "the whole file's reader is where it was";
    textclose(whole);
}

// ---- new versions of a file ----

TEST(NewVersion, TheFileStaysAsItWasUntilTheCommitAndNoTemporaryOutlivesTheWriter) {
    kxt::ScratchDir dir;
    writefile("OUT.TXT", "old\r\n");
    ::chmod("OUT.TXT", 0640);
    Fs fs;
    TextWriter w;
    textcreatenew(fs, w, "OUT.TXT");
    textwriteline(w, std::string(100000, 'n'));
    EXPECT_EQ(readfile("OUT.TXT"), "old\r\n");
    EXPECT_EQ(kxt::filesin("."), (std::vector<std::string>{"OUT.TXT", "OUT.TXT.tmp"}));
    textclose(w);  // given up
    EXPECT_EQ(kxt::filesin("."), std::vector<std::string>{"OUT.TXT"});
    EXPECT_EQ(readfile("OUT.TXT"), "old\r\n");

    textcreatenew(fs, w, "OUT.TXT");
    textwriteline(w, "new");
    EXPECT_TRUE(textcommit(w));
    EXPECT_EQ(readfile("OUT.TXT"), "new\r\n");
    EXPECT_EQ(kxt::filesin("."), std::vector<std::string>{"OUT.TXT"});
    struct stat st {};
    ::stat("OUT.TXT", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(NewVersion, AFailureAtAnyStepLeavesTheFileAsItWas) {
    for (FsOp op : {FsOp::Create, FsOp::Write, FsOp::Flush, FsOp::Rename}) {
        SCOPED_TRACE(static_cast<int>(op));
        kxt::ScratchDir dir;
        writefile("OUT.TXT", "old\r\n");
        Fs fs;
        fs.fault = [op](FsOp o, const std::string&) { return o == op; };
        TextWriter w;
        EXPECT_THROW(
            {
                textcreatenew(fs, w, "OUT.TXT");
                textwriteline(w, "new");
                textcommit(w);
            },
            IoError);
        textclose(w);
        EXPECT_EQ(readfile("OUT.TXT"), "old\r\n");
        EXPECT_EQ(kxt::filesin("."), std::vector<std::string>{"OUT.TXT"});
    }
    // The directory cannot be forced: the new version is in place all the
    // same, and the commit says what failed.
    kxt::ScratchDir dir;
    Fs fs;
    fs.fault = [](FsOp o, const std::string&) { return o == FsOp::SyncDir; };
    TextWriter w;
    textcreatenew(fs, w, "OUT.TXT");
    textwriteline(w, "new");
    EXPECT_FALSE(textcommit(w));
    EXPECT_NE(w.fault.find("simulated failure"), std::string::npos);
    EXPECT_EQ(readfile("OUT.TXT"), "new\r\n");
}

TEST(NewVersion, ALinkStaysALinkADeviceIsWrittenInPlaceAndASecondWriterIsRefused) {
    kxt::ScratchDir dir;
    ::mkdir("real", 0755);
    writefile("real/OUT.TXT", "old");
    ASSERT_EQ(::symlink("real/OUT.TXT", "OUT.TXT"), 0);
    Fs fs;
    TextWriter w, second;
    textcreatenew(fs, w, "OUT.TXT");
    EXPECT_THROW(textcreatenew(fs, second, "OUT.TXT"), IoError);
    textwriteline(w, "new");
    EXPECT_TRUE(textcommit(w));
    struct stat link {};
    ASSERT_EQ(::lstat("OUT.TXT", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(readfile("real/OUT.TXT"), "new\r\n");
    EXPECT_EQ(kxt::filesin("real"), std::vector<std::string>{"OUT.TXT"});
    textcreatenew(fs, second, "OUT.TXT");  // free again
    textdiscard(second);

    textcreatenew(fs, w, "/dev/null");
    EXPECT_EQ(w.path, "/dev/null");
    textwriteline(w, "into nothing");
    EXPECT_TRUE(textcommit(w));
}

TEST(SmallFile, ReadWholeOrRefusedWithTheCause) {
    kxt::ScratchDir dir;
    Fs fs;
    writefile("SMALL", "abc\n");
    EXPECT_EQ(readsmallfile(fs, "SMALL", 4), "abc\n");
    auto cause = [&](const char* name, size_t limit) {
        try {
            readsmallfile(fs, name, limit);
        } catch (const IoError& e) {
            return e.err;
        }
        return 0;
    };
    EXPECT_EQ(cause("SMALL", 3), EFBIG);
    EXPECT_EQ(cause("NONE", 10), ENOENT);
    fs.fault = [](FsOp o, const std::string&) { return o == FsOp::Read; };
    EXPECT_THROW(readsmallfile(fs, "SMALL", 10), IoError);
}

// ---- locks ----

TEST(FileLocks, SharedLocksGoTogetherAndAnExclusiveOneStandsAlone) {
    kxt::ScratchDir dir;
    writefile("DB.DAT", "N");
    Fs fs;
    RecordFile a, b, c;
    recopen(fs, a, "DB.DAT", 1, false, Lock::Shared);
    recopen(fs, b, "DB.DAT", 1, false, Lock::Shared);
    try {
        recopen(fs, c, "DB.DAT", 1, false, Lock::Exclusive);
        ADD_FAILURE() << "an exclusive lock beside shared ones";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open DB.DAT: in use by another program");
    }
    EXPECT_FALSE(recisopen(c));
    recclose(a);
    recclose(b);
    recopen(fs, c, "DB.DAT", 1, false, Lock::Exclusive);
    TextReader r;
    EXPECT_THROW(textopen(fs, r, "DB.DAT", Lock::Shared), IoError);
    textopen(fs, r, "DB.DAT");  // without a lock nothing is in the way
    recclose(c);
    textclose(r);
}

// ---- crash points ----

TEST(CrashPoint, TheProcessEndsJustBeforeItsNthChangeToAFile) {
    kxt::ScratchDir dir;
    // Opens and reads change nothing and are not counted.
    for (long n = 1; n <= 4; ++n) {
        ::unlink("REC.DAT");
        pid_t pid = ::fork();
        if (pid == 0) {
            Fs fs;
            fs.crashat = n;
            RecordFile f;
            recopen(fs, f, "REC.DAT", 4, true);  // 1
            recread(f, 1);
            recwrite(f, 1, bytes("ABCD"));  // 2
            recflush(f, false);             // 3
            deletefile(fs, "NONE");         // 4, fails after it
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), CRASHEXIT) << n;
        EXPECT_EQ(fileexists("REC.DAT"), n > 1) << n;
        EXPECT_EQ(readfile("REC.DAT"), n > 3 ? "ABCD" : "") << n;
    }
}
