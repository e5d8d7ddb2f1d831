// The program's side of the benchmark: one export or import, in a process
// of its own, through the real F4 and F5 functions on the test backend
// (keys from a script, the screen in memory), with everything a user's run
// does between the key that starts the job and "Finished at".
//
//   xfer_driver build PERSONS DIR   the benchmark database in DIR/src and an
//                                   empty one of the same stamp in DIR/empty
//   xfer_driver export DIR          DIR/src's database to DIR/src's transfer file
//   xfer_driver import DIR          DIR/src's transfer file into the database in
//                                   DIR/dst (the runner puts an empty one there)
//   xfer_driver reset DIR           DIR/dst emptied and given the empty database
//
// export and import print the seconds the function took inside the process
// and end with status 1 when it did not finish.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bigdatabase.h"
#include "db/db.h"
#include "platform/screen.h"
#include "shell/functions.h"
#include "shell/startup.h"

using namespace kx;

namespace {

void enter(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        std::exit(2);
    }
}

std::unique_ptr<State> started() {
    auto st = std::make_unique<State>();
    st->set = defaults();
    st->plat.clock.fake = true;
    startup(*st);
    return st;
}

// The message of the last screen; the function ran to its end when it
// says so.
bool finished(const State& st) {
    return textat(st.plat.con.screen, ROWS, 1, COLS).find("Finished at") != std::string::npos;
}

int run(const std::string& what, void (*function)(State&), std::unique_ptr<State> st) {
    auto t = std::chrono::steady_clock::now();
    function(*st);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    const bool ok = finished(*st);
    closeall(*st);
    std::printf("%s %.4f s%s\n", what.c_str(), s, ok ? "" : " (not finished)");
    return ok ? 0 : 1;
}

// All records, id order, no mixed case, the header as it stands. The walk
// polls the keyboard at every person: the key that ends the export waits
// until the walk is over.
int exportonce(const std::string& dir) {
    enter(dir + "/src");
    auto st = started();
    typekeys(st->plat.con, {'1', '2', 'N', fkey(1), keydelay(1 << 30), K_ENTER});
    return run("export", exportfile, std::move(st));
}

// The highest marriage limit, no printing. The import looks at the keyboard
// after each buffer it reads: the key that ends it waits until it is over.
int importonce(const std::string& dir) {
    enter(dir + "/dst");
    auto st = started();
    typetext(st->plat.con, "32767");
    typekeys(st->plat.con, {K_ENTER, 'N', 'Y', keydelay(1 << 30), K_ENTER});
    return run("import", importfile, std::move(st));
}

void writeorfail(const DbBuilder& db, const Settings& set, const std::string& dir) {
    try {
        writedatabase(db, set, dir);
    } catch (const IoError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
}

// The transfer file is read from DIR/src, where the export leaves it.
void reset(const std::string& dir) {
    const Settings set = defaults();
    const std::string dst = dir + "/dst/";
    for (DbFile f : {DbFile::Name, DbFile::Addr, DbFile::Misc, DbFile::Indx, DbFile::Select})
        ::unlink(dbfilename(set, f, dst).c_str());
    // A count journal an import left (it is removed when the counts are up).
    ::unlink((dbfilename(set, DbFile::Name, dst) + "-journal").c_str());
    const std::string xfer = dst + trimright(set.filenames[FILE_TRANSFER]);
    ::unlink(xfer.c_str());
    if (::symlink(("../src/" + trimright(set.filenames[FILE_TRANSFER])).c_str(), xfer.c_str()) != 0) {
        std::perror(xfer.c_str());
        std::exit(2);
    }
    writeorfail(DbBuilder(), set, dst);
}

int build(int persons, const std::string& dir) {
    const Settings set = defaults();
    for (const char* sub : {"", "/src", "/dst"}) ::mkdir((dir + sub).c_str(), 0777);
    DbBuilder db = bigdatabase(persons);
    writeorfail(db, set, dir + "/src/");
    std::printf("%d persons, %d MISC, %d ADDR records\n", personcount(db), misccount(db), addrcount(db));
    reset(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "build" && argc == 4) return build(std::atoi(argv[2]), argv[3]);
    if (mode == "export" && argc == 3) return exportonce(argv[2]);
    if (mode == "import" && argc == 3) return importonce(argv[2]);
    if (mode == "reset" && argc == 3) {
        reset(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: xfer_driver build PERSONS DIR | export DIR | import DIR | reset DIR\n");
    return 2;
}
