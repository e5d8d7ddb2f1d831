// A crash before every file operation: an import, an address conversion,
// an export and the settings write-back, each run in a forked child that
// ends (_exit, through the platform's fault hook) just before its n-th
// operation that may change a file, for every n until the child gets to
// its end. After each crash a fresh start finishes what it can, and the
// files then hold exactly what they held before or exactly what the whole
// run leaves: never a mixture, and never a database the consistency check
// finds a fault in. The same holds when, in turn, each file operation of
// the run fails instead.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "db/db.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "suite/dbbuilder.h"
#include "suite/randomdb.h"
#include "testkit.h"

using namespace kx;

namespace {

struct Scenario {
    std::function<void(State&)> prepare;  // writes the files the run starts from
    std::vector<int> keys;                // the run's answers
    std::function<void(State&)> call;     // the run
    // What the run may change, as one text: either as before or as after
    // the whole run.
    std::function<std::string(const State&)> snapshot;
    // The database as the fresh start finds it is whole.
    bool checkdatabase = true;
};

// The records a file's count covers (and its control record): what the
// program sees of it. Records beyond the count are invisible.
std::string counted(const std::string& image, size_t reclen) {
    if (image.size() < 5) return image;
    const auto* p = reinterpret_cast<const uint8_t*>(image.data());
    const size_t count = static_cast<size_t>(std::max<int16_t>(getint(p + ctlat::reccount), 0));
    return image.substr(0, std::min(image.size(), (count + 1) * reclen));
}

std::string databasefiles(const State& st) {
    auto file = [&](DbFile f) { return kxt::readfile(dbfilename(st.set, f)); };
    const std::string addr = file(DbFile::Addr);
    const bool longlayout = addr.size() > 2 && (addr[1] != 0 || addr[2] != 0);
    return counted(file(DbFile::Name), NAMELEN) + "|" + counted(addr, longlayout ? LONGADDRLEN : SHORTADDRLEN) + "|" +
           counted(file(DbFile::Misc), MISCLEN) + "|" + file(DbFile::Indx) + "|" + file(DbFile::Select);
}

void clearfolder() {
    for (const std::string& f : kxt::filesin(".")) ::unlink(f.c_str());
}

// The scenario's run in a child that ends before its n-th change to a file
// (never, for 0). Its exit status: 0 when the run got to its end.
int runchild(const Scenario& sc, long n) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 0;
        try {
            auto st = kxt::startedstate();
            st->plat.fs.crashat = n;
            for (int k : sc.keys) typekeys(st->plat.con, {k});
            sc.call(*st);
            closeall(*st);  // as the menu does when the function ends
        } catch (...) {
            rc = 97;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A fresh start: what it says on row 25 takes a key.
void freshstart() {
    auto st = kxt::newstate();
    typekeys(st->plat.con, {'k', 'k', 'k'});
    startup(*st);
}

// The files as before the run and as after the whole run.
struct Outcomes {
    std::string before, after;
};

Outcomes outcomes(const Scenario& sc, State& st) {
    clearfolder();
    sc.prepare(st);
    Outcomes o;
    o.before = sc.snapshot(st);
    EXPECT_EQ(runchild(sc, 0), 0);
    o.after = sc.snapshot(st);
    EXPECT_NE(o.after, o.before);
    return o;
}

// After a crash or a failure at point n and a fresh start: one of the two
// outcomes, a whole database, no journal left.
void expectoneoutcome(const Scenario& sc, const State& st, const Outcomes& o, const std::string& at) {
    const std::string now = sc.snapshot(st);
    EXPECT_TRUE(now == o.before || now == o.after) << at;
    EXPECT_FALSE(fileexists(trimright(st.set.filenames[FILE_NAME]) + "-journal")) << at;
    if (!sc.checkdatabase) return;
    DbBuilder db = readdatabase(st.set);
    // An import leaves the index and the selection to the suite's other
    // programs.
    db.indx.clear();
    db.select.clear();
    const auto faults = checkdatabase(db);
    EXPECT_TRUE(faults.empty()) << at << ": " << faults.front();
}

// Point after point from 1 on: brokenat(n) runs the scenario with its
// n-th point armed and says whether the run got there; after each a fresh
// start must find one of the outcomes.
void ateverypoint(const Scenario& sc, const char* what, const std::function<bool(long)>& brokenat) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    const Outcomes o = outcomes(sc, *st);
    long n = 1;
    for (;; ++n) {
        clearfolder();
        sc.prepare(*st);
        if (!brokenat(n)) break;  // no n-th point: every one has been tried
        freshstart();
        expectoneoutcome(sc, *st, o, what + std::to_string(n));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(n, 5);
}

void crashateverypoint(const Scenario& sc) {
    ateverypoint(sc, "crash point ", [&](long n) {
        const int status = runchild(sc, n);
        EXPECT_TRUE(status == 0 || status == CRASHEXIT) << "crash point " << n << ": status " << status;
        return status != 0;
    });
}

// The same with the n-th file operation of any kind failing, in the
// program itself: the run reports the failure and ends as it can (a key
// for each message is typed after its answers).
void failateverypoint(const Scenario& sc) {
    ateverypoint(sc, "failure at ", [&](long n) {
        auto run = kxt::startedstate();
        long ops = 0;
        run->plat.fs.fault = [&](FsOp, const std::string&) { return ++ops == n; };
        for (int k : sc.keys) typekeys(run->plat.con, {k});
        typekeys(run->plat.con, {'k', 'k', 'k', 'k'});
        EXPECT_NO_THROW(sc.call(*run)) << "failure at " << n;
        run->plat.fs.fault = nullptr;
        closeall(*run);
        return ops >= n;
    });
}

// A transfer file of a random database, exported once.
std::string randomtransfer() {
    static const std::string text = [] {
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        writedatabase(randomdatabase(12, RandomDbOptions{false, 8}), st->set);
        typekeys(st->plat.con, {'1', '2', 'n', fkey(1), keydelay(100000), K_ENTER});
        exportfile(*st);
        closeall(*st);
        return kxt::readfile(trimright(st->set.filenames[FILE_TRANSFER]));
    }();
    return text;
}

Scenario importscenario() {
    Scenario sc;
    sc.prepare = [](State& st) {
        writedatabase(kxt::smalldatabase(), st.set);
        kxt::writefile(trimright(st.set.filenames[FILE_TRANSFER]), randomtransfer());
    };
    // The first new id, the marriage limit, no printing, go on, done.
    sc.keys = {K_ENTER, K_ENTER, 'n', 'y', K_ENTER};
    sc.call = importfile;
    sc.snapshot = databasefiles;
    return sc;
}

Scenario conversionscenario() {
    Scenario sc;
    sc.prepare = [](State& st) { writedatabase(kxt::smalldatabase(), st.set); };
    sc.keys = {'y', 'y', keydelay(1000), 'x'};
    sc.call = convertaddr;
    sc.snapshot = [](const State& st) { return kxt::readfile(dbfilename(st.set, DbFile::Addr)); };
    return sc;
}

Scenario exportscenario() {
    Scenario sc;
    sc.prepare = [](State& st) {
        writedatabase(randomdatabase(5, RandomDbOptions{false, 6}), st.set);
        kxt::writefile(trimright(st.set.filenames[FILE_TRANSFER]), "0HH\r\n1HN FROM ELSEWHERE\r\n0ND \r\n");
    };
    sc.keys = {'1', '2', 'n', fkey(1), keydelay(100000), K_ENTER};
    sc.call = exportfile;
    sc.snapshot = [](const State& st) {
        return kxt::readfile(trimright(st.set.filenames[FILE_TRANSFER])) + "|" + databasefiles(st);
    };
    return sc;
}

Scenario settingsscenario() {
    Scenario sc;
    sc.prepare = [](State& st) { savesettings(st.plat.fs, st.set); };
    sc.call = [](State& st) {
        st.set.filenames[FILE_TRANSFER] = fit("OTHER.TXT", 14);
        st.plat.suite.exechook = [](const std::string&) { return true; };
        handback(st);
    };
    sc.snapshot = [](const State& st) { return kxt::readfile(st.set.path); };
    sc.checkdatabase = false;
    return sc;
}

}  // namespace

TEST(CrashPoint, ImportIsAllOrNothing) { crashateverypoint(importscenario()); }
TEST(CrashPoint, AddressConversionIsAllOrNothing) { crashateverypoint(conversionscenario()); }
TEST(CrashPoint, ExportReplacesTheTransferFileOrLeavesIt) { crashateverypoint(exportscenario()); }
TEST(CrashPoint, SettingsWriteBackReplacesTheFileOrLeavesIt) { crashateverypoint(settingsscenario()); }

TEST(FailurePoint, ImportIsAllOrNothing) { failateverypoint(importscenario()); }
TEST(FailurePoint, AddressConversionIsAllOrNothing) { failateverypoint(conversionscenario()); }
TEST(FailurePoint, ExportReplacesTheTransferFileOrLeavesIt) { failateverypoint(exportscenario()); }
TEST(FailurePoint, SettingsWriteBackReplacesTheFileOrLeavesIt) { failateverypoint(settingsscenario()); }
