/*
 * Gives each fuzz run its own working folder, a ready program state, databases to work on and the
 * checks made once the run is over. A target enters the scratch folder through an InScratch,
 * copies a state, writes the database images there, runs the program and ends with endofrun.
 * Folder, state and databases are built on first use and kept for the life of the process, so that
 * later runs pay only for copies. Failed checks end in finding, which uses the shared homefd to
 * return to the starting folder before it aborts.
 */
#include "fuzzkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/settings.h"
#include "db/db.h"
#include "suite/randomdb.h"
#include "suite/sample.h"
#include "testkit.h"

namespace kxf {

namespace {

// Takes /dev/shm only when it is a folder this process can write to, then a TMPDIR that is set and
// not empty, then /tmp.
std::string makescratch() {
    struct stat st {};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (tmp && *tmp ? tmp : "/tmp");
    std::string tmpl = base + "/kelxfer-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null byte.
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) finding("cannot make a scratch folder under " + base);
    // Static, because the exit handler below captures nothing and still needs the path when the
    // process ends.
    static std::string made = buf.data();
    // The folder goes with the process; a crash leaves it for the finding.
    std::atexit([] {
        std::string cmd = "rm -rf '" + made + "'";
        if (std::system(cmd.c_str()) != 0) return;
    });
    return made;
}

// open hands out the lowest free number, so opening and closing at once tells which one comes next
// without keeping it. A failed open gives -1.
int freedescriptor() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

// Every name in the folder but . and .., hidden ones too.
std::vector<std::string> namesin(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

}  // namespace

const std::string& scratchdir() {
    static std::string dir = makescratch();
    return dir;
}

// The folder the fuzzer works in while a run is in the scratch folder: a
// finding goes back there, so that libFuzzer writes the input where it
// was told to.
static int homefd = -1;

InScratch::InScratch() {
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Set before the chdir, so that a finding raised by a failed chdir already knows the way home.
    homefd = back_;
    if (back_ < 0 || ::chdir(scratchdir().c_str()) != 0) finding("cannot enter the scratch folder");
    // Probed after back_ is opened: the descriptor this object holds is then part of the starting
    // level and not counted as a leak.
    freefd_ = freedescriptor();
}

InScratch::~InScratch() {
    // Cleared before back_ is closed, or a later finding would call fchdir on a number that is
    // closed or belongs to another file.
    homefd = -1;
    if (::fchdir(back_) != 0) std::abort();
    ::close(back_);
}

kx::State freshstate() {
    static const kx::State proto = [] {
        // The environment is set before startedstate is called, so that whatever the start reads
        // from it already points to /dev/null.
        for (const char* port : {"KELDORA_LPT1", "KELDORA_LPT2", "KELDORA_COM1", "KELDORA_COM2"})
            ::setenv(port, "/dev/null", 1);
        ::setenv("KELDORA_LOG", "/dev/null", 1);
        auto st = kxt::startedstate();
        st->plat.log.path = "/dev/null";
        return *st;
    }();
    return proto;
}

namespace {

kx::DbBuilder buildsmall(bool addrlong) {
    using namespace kx;
    DbBuilder db({1234, 56, 7890}, addrlong);
    // The numbers returned here tie the later records to their owners, so a person or family has
    // to be added before anything that refers to it.
    int16_t adam = addperson(db, "STONE", "ADAM", 'M');
    int16_t eve = addperson(db, "HILL", "EVE", 'F');
    int16_t ruth = addperson(db, "BROOK", "RUTH", 'F');
    int16_t cain = addchild(db, adam, eve, "STONE", "CAIN", 'M');
    editperson(db, cain, [](Person& p) {
        p.byear = 1901;
        p.bmmdd = 1224;
        p.qualflags = 0x35;
    });
    int16_t first = addfamily(db, adam, eve, {1900, 101});
    addfamily(db, adam, ruth, {1910, 0}, "Married", "Divorced", {1912, 300});
    addplaces(db, ofperson(cain), "LONDON", "PARIS");
    addplaces(db, offamily(first), "YORK", "");
    addcomment(db, ofperson(adam), "A comment long enough to take more than one record of the MISC file.");
    addcomment(db, offamily(first), "Wed in the spring.");
    int16_t home = addaddress(db, ofperson(eve), "1 MAIN STREET", "FLAT 2", "TOWN", "ST", "12345", "555-123-4567");
    addcomment(db, ofaddress(home), "Until 1920.");
    int16_t school = addeducation(db, cain, "COLLEGE", "LATIN", "GREEK", "BA", {1919, 900}, {1923, 600});
    addaddress(db, ofrecord(db, school), "COLLEGE ROAD");
    addwork(db, adam, "FARMER");
    addmilitary(db, cain, "PRIVATE", "1918", {1917, 0});
    addmedical(db, eve, "FEVER", "1905");
    makeindex(db);
    makeselection(db, {});
    return db;
}

}  // namespace

const kx::DbBuilder& smalldatabase(bool addrlong) {
    // Both layouts are built on the first call, whichever is asked for. Callers get a shared
    // constant and must copy it before changing it.
    static const kx::DbBuilder dbs[2] = {buildsmall(false), buildsmall(true)};
    return dbs[addrlong ? 1 : 0];
}

const kx::DbBuilder& sampledatabase() {
    static const kx::DbBuilder db = [] {
        // This enters and leaves the scratch folder itself, and leaving resets homefd. The first
        // call therefore belongs before the caller's own InScratch, as the export target does it.
        InScratch here;
        kx::State st = freshstate();
        std::string message;
        if (!kx::writesampledatabase(st.set, message)) finding("the sample database: " + message);
        kx::DbBuilder read = kx::readdatabase(st.set);
        // The files go once they are read back, or endofrun of the first run would report those it
        // does not expect as stray.
        for (const auto& name : namesin(scratchdir())) ::unlink((scratchdir() + "/" + name).c_str());
        return read;
    }();
    return db;
}

namespace {

constexpr kx::DbFile ALLFILES[] = {kx::DbFile::Name, kx::DbFile::Addr, kx::DbFile::Misc, kx::DbFile::Indx,
                                   kx::DbFile::Select};

}  // namespace

void writefiles(const kx::DbBuilder& db, const kx::Settings& set) {
    // Same order as ALLFILES, since the loop pairs image and file name by position.
    const kx::Bytes* images[] = {&db.name, &db.addr, &db.misc, &db.indx, &db.select};
    for (size_t i = 0; i < 5; ++i)
        kxt::writefile(kx::dbfilename(set, ALLFILES[i]), std::string(images[i]->begin(), images[i]->end()));
}

kx::DbBuilder readfiles(const kx::Settings& set, const kx::DbBuilder& like) {
    // Starting from a copy of like keeps what the files do not carry; only the five images are
    // replaced.
    kx::DbBuilder db = like;
    for (auto f : ALLFILES) {
        std::string bytes = kxt::readfile(kx::dbfilename(set, f));
        kx::image(db, f).assign(bytes.begin(), bytes.end());
    }
    return db;
}

const kx::DbBuilder& randomdatabase(uint8_t seed, bool addrlong) {
    static std::map<int, kx::DbBuilder> made;
    // One key for each seed and layout: seed 7 gives 14 for short and 15 for long. References
    // handed out earlier stay valid, as a map does not move its entries when it grows.
    const int key = seed * 2 + (addrlong ? 1 : 0);
    auto it = made.find(key);
    if (it == made.end()) {
        kx::RandomDbOptions opt;
        opt.addrlong = addrlong;
        opt.persons = 6;
        it = made.emplace(key, kx::randomdatabase(seed, opt)).first;
    }
    return it->second;
}

std::vector<std::string> databasenames(const kx::Settings& set) {
    std::vector<std::string> names;
    for (auto f : ALLFILES) names.push_back(kx::dbfilename(set, f));
    return names;
}

std::string transfername(const kx::Settings& set) { return kx::trimright(set.filenames[kx::FILE_TRANSFER]); }

void runtoend(kx::State& st, void (*function)(kx::State&), const std::string& what) {
    try {
        function(st);
    } catch (const kx::ScriptExhausted&) {
        // Files are closed on this path too, before finding ends the process. Other exceptions are
        // not caught here.
        kx::closeall(st);
        finding(what + " waited for more keys than its questions take");
    }
    kx::closeall(st);
}

std::string text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

std::vector<std::string> readerlines(const std::string& file) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < file.size();) {
        // Without a further line feed find gives npos, which min turns into the end of the file.
        // So "a\r\nb" gives "a" and "b", "a\n" gives just "a", and an empty file gives no lines.
        size_t nl = std::min(file.find('\n', pos), file.size());
        lines.push_back(file.substr(pos, nl - pos));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        pos = nl + 1;
    }
    return lines;
}

uint64_t hashof(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    // Read as unsigned char, since a signed byte of 128 or more would be sign-extended and change
    // the upper bits too.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string firstdifference(const std::string& want, const std::string& got) {
    // Stops at the end of the shorter string at the latest, so substr stays in range: "ab" against
    // "abc" parts at byte 2, with nothing left to show of the first.
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    auto shown = [&](const std::string& s) { return kx::quotebytes(s.substr(at, 24)); };
    return "(byte " + std::to_string(at) + ": " + shown(want) + " wanted, " + shown(got) + " found)";
}

void finding(const std::string& what) {
    // Comes before the abort because libFuzzer saves the input from its abort handling, relative
    // to the current folder. If it fails, the finding is still reported.
    if (homefd >= 0 && ::fchdir(homefd) != 0) std::fprintf(stderr, "cannot leave the scratch folder\n");
    std::fprintf(stderr, "\n*** finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void nofaults(const std::string& what, const std::vector<std::string>& faults) {
    if (faults.empty()) return;
    std::string all = what;
    for (const auto& f : faults) all += "\n    " + f;
    finding(all);
}

// Expected names are compared with bare directory entries, so they must carry no path. One that is
// absent is no finding.
void InScratch::endofrun(const std::vector<std::string>& expected) {
    if (freedescriptor() != freefd_) finding("a file descriptor was left open");
    std::vector<std::string> stray;
    for (const auto& name : namesin(scratchdir())) {
        bool known = std::find(expected.begin(), expected.end(), name) != expected.end();
        // Strays are collected first and reported after the loop, so that the message names them
        // all and the folder is emptied either way.
        if (!known) stray.push_back(name);
        ::unlink((scratchdir() + "/" + name).c_str());
    }
    if (!stray.empty()) {
        std::string names;
        for (const auto& n : stray) names += " " + n;
        finding("files left in the scratch folder:" + names);
    }
}

}  // namespace kxf
