// The error log keeps the cause of a failure that row 25 only names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db/db.h"
#include "forms/text.h"
#include "platform/errorlog.h"
#include "platform/files.h"
#include "shell/functions.h"
#include "testkit.h"

using namespace kx;

namespace {

std::string row25(const State& st) { return kxt::rowtext(st, 25).substr(0, 78); }

}  // namespace

TEST(ErrorLog, LinesAreAppendedWithTheTimeAndWhere) {
    kxt::ScratchDir dir;
    Clock clock;
    clock.fake = true;
    ErrorLog log;
    Env env;
    env.given["KELDORA_LOG"] = "errors.log";
    logline(log, env, clock, "F4 export", "cannot write X: No space left on device");
    // The log stays where its first line went.
    env.given["KELDORA_LOG"] = std::nullopt;
    logline(log, env, clock, "F5 import", "cannot read Y: Input/output error");
    EXPECT_EQ(kxt::readfile("errors.log"), "01-01-2000 12:00:00 F4 export: cannot write X: No space left on device\n"
                                           "01-01-2000 12:00:00 F5 import: cannot read Y: Input/output error\n");
}

// A text file whose last lines are refused at the close keeps the reason,
// for the export's failure to report.
TEST(ErrorLog, AFailedCloseKeepsItsCause) {
    Fs fs;
    TextWriter w;
    textcreate(fs, w, "/dev/full");
    textwriteline(w, "0ND ");
    EXPECT_FALSE(textclose(w));
    EXPECT_EQ(w.fault, "cannot write /dev/full: No space left on device");
}

// Row 25 stays as it always was; the log says what the system answered.
TEST(ErrorLog, FailuresKeepTheSystemsCause) {
    kxt::ScratchDir dir;
    {
        SCOPED_TRACE("a transfer file in a folder that does not exist");
        auto st = kxt::newstate();
        st->plat.log.path = "create.log";
        st->set.filenames[FILE_TRANSFER] = fit("NODIR/OUT.TXT", 14);
        st->menukey = SCAN_F4;
        typekeys(st->plat.con, {'k'});
        EXPECT_FALSE(opentransferwrite(*st));
        EXPECT_EQ(row25(*st), fit(std::string(22, ' ') + "Unable to Open File NODIR/OUT.TXT...", 78));
        EXPECT_EQ(kxt::readfile("create.log"),
                  "12-22-2026 10:11:12 F4 export: cannot create NODIR/OUT.TXT.tmp: No such file or directory\n");
    }
    {
        SCOPED_TRACE("a printer on a full disk");
        auto st = kxt::startedstate();
        st->plat.log.path = "full.log";
        kxt::writefile(trimright(st->set.filenames[FILE_TRANSFER]), "0HH\r\n0ND \r\n");
        st->set.filenames[FILE_PDEST] = "LPT1:";
        st->menukey = SCAN_F6;
        st->plat.env.given["KELDORA_LPT1"] = "/dev/full";
        typekeys(st->plat.con, {'2', 'k', K_ESC});  // the printer; the failure's key; Esc at the question again
        listfile(*st);
        EXPECT_EQ(kxt::readfile("full.log"),
                  "12-22-2026 10:11:12 F6 listing: cannot write to /dev/full: No space left on device\n");
    }
}
