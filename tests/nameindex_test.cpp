// The name index made again from the NAME file, as kelmenu offers it after
// an import has left the INDX and SELECT work files behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "db/db.h"
#include "forms/text.h"
#include "suite/dbbuilder.h"
#include "suite/nameindex.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;
using kxt::filesin;

namespace {

const char* const FILES[] = {"KELNAME.DAT", "KELADDR.DAT", "KELMISC.DAT", "KELINDX.DAT", "KELSELW.DAT"};

std::vector<std::string> contents() {
    std::vector<std::string> c;
    for (const char* f : FILES) c.push_back(kxt::readfile(f));
    return c;
}

// The sample database with persons appended as an import appends them:
// the INDX and SELECT work files are left as they were.
std::unique_ptr<State> sampleafterimport() {
    auto st = kxt::newstate();
    std::string msg;
    if (!writesampledatabase(st->set, msg)) ADD_FAILURE() << msg;
    DbBuilder db = readdatabase(st->set);
    addperson(db, "AARON", "ZEB");
    addperson(db, "ASHDOWN", "ELIZA");  // the same name as a person before her
    addperson(db, "ASHDOWNE", "ANN");   // a longer surname after a shorter one
    db.writeindx = db.writeselect = false;
    writedatabase(db, st->set);
    return st;
}

// The lowest file descriptor free: one a failure did not give back moves
// it up.
int freedescriptor() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

}  // namespace

TEST(NameIndex, EveryPersonInNameOrderAndNobodySelected) {
    kxt::ScratchDir dir;
    auto st = sampleafterimport();
    const std::vector<std::string> before = filesin(".");
    std::vector<FsOp> renames;
    st->plat.fs.fault = [&](FsOp op, const std::string&) {
        if (op == FsOp::Rename || op == FsOp::SyncDir) renames.push_back(op);
        return false;
    };
    int persons = 0;
    ASSERT_TRUE(rebuildindexfiles(*st, persons));
    EXPECT_EQ(persons, 16);
    EXPECT_EQ(filesin("."), before);  // no temporary left
    // Each rename is forced to the disk with its folder: a power cut cannot
    // give back the old file.
    EXPECT_EQ(renames, (std::vector<FsOp>{FsOp::Rename, FsOp::SyncDir, FsOp::Rename, FsOp::SyncDir}));

    // The order, worked out here from the records.
    DbBuilder db = readdatabase(st->set);
    std::vector<std::tuple<std::string, std::string, int16_t>> names;
    for (int16_t id = 1; id <= personcount(db); ++id) {
        Person p = person(db, id);
        names.emplace_back(trimright(p.surname), trimright(p.given), id);
    }
    std::sort(names.begin(), names.end());

    // The export's own opens take both files.
    ASSERT_TRUE(opennamefile(*st));
    ASSERT_TRUE(openindxfile(*st));
    indxrewind(*st);
    for (const auto& n : names) EXPECT_EQ(indxentry(*st), std::get<2>(n)) << std::get<0>(n) << ", " << std::get<1>(n);
    EXPECT_EQ(std::get<2>(names[0]), 14);  // AARON, the first of all
    EXPECT_TRUE(buildselection(*st, false));
    EXPECT_EQ(st->db.numselected, 0);
    EXPECT_EQ(st->db.numcovered, 16);
    EXPECT_TRUE(st->plat.con.script.empty());
    EXPECT_EQ(st->plat.con.tones, 0);
}

// A refusal or a failed write replaces neither file and leaves no
// temporary behind.
TEST(NameIndex, RefusedOrFailedLeavesEveryFileAsItWas) {
    struct Case {
        const char* what;
        size_t entry;         // the file name entry changed, or 0
        const char* name;     // to this
        FsOp op;              // or this operation fails
        const char* on;       // on the path that ends so
        const char* message;  // row 25
    };
    const Case cases[] = {
        {"INDX on the NAME file", 7, "kelname.dat", FsOp::Open, "",
         "INDX File kelname.dat is another database file..."},
        {"SELECT on the MISC file", 9, "KELMISC.DAT", FsOp::Open, "",
         "SELECT File KELMISC.DAT is another database file..."},
        {"SELECT on the INDX file", 9, "kelindx.dat", FsOp::Open, "", "INDX File and SELECT File are one file..."},
        {"no INDX file named", 7, "", FsOp::Open, "", "No INDX File is named in the settings..."},
        {"second temporary", 0, "", FsOp::Create, "KELSELW.DAT.tmp", "Unable to write file KELSELW.DAT..."},
        {"first rename", 0, "", FsOp::Rename, "KELINDX.DAT.tmp", "Unable to write file KELINDX.DAT..."},
        {"flush", 0, "", FsOp::Flush, "KELINDX.DAT.tmp", "Unable to write file KELINDX.DAT..."},
        {"write", 0, "", FsOp::Write, "KELSELW.DAT.tmp", "Unable to write file KELSELW.DAT..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        auto st = sampleafterimport();
        const std::vector<std::string> names = filesin(".");
        const std::vector<std::string> before = contents();
        if (c.entry != 0) st->set.filenames[c.entry] = fit(c.name, 14);
        const std::string on = c.on;
        const FsOp op = c.op;
        if (!on.empty()) {
            st->plat.fs.fault = [&](FsOp o, const std::string& path) {
                return o == op && path.size() >= on.size() && path.compare(path.size() - on.size(), on.size(), on) == 0;
            };
        }
        typekeys(st->plat.con, {'x'});  // answers the message
        const int freefd = freedescriptor();
        int persons = -1;
        EXPECT_FALSE(rebuildindexfiles(*st, persons));
        EXPECT_EQ(persons, 0);
        EXPECT_NE(kxt::rowtext(*st, 25).find(c.message), std::string::npos) << kxt::rowtext(*st, 25);
        EXPECT_EQ(st->plat.con.tones, 1);
        EXPECT_TRUE(st->plat.con.script.empty());
        recclose(st->files.name);
        EXPECT_EQ(freedescriptor(), freefd);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(filesin("."), names);
    }
}
