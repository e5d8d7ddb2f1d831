// The suite around the program: the hand-back to KELMENU through a real
// exec, and the stand-ins kelinit and kelmenu.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "forms/text.h"
#include "platform/cp437.h"
#include "shell/menu.h"
#include "shell/printerscreen.h"
#include "shell/startup.h"
#include "suite/defaults.h"
#include "suite/setupfile.h"
#include "testkit.h"

using namespace kx;
using kxt::readfile;
using kxt::writefile;

namespace {

// Runs body in a forked child, so that a real exec can replace it, and
// gives its exit status.
int inchild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        // An exception that left the child here would unwind into the parent's test runner and run
        // the remaining tests twice, so it becomes a status, and the child ends with _exit, which
        // runs no atexit handlers.
        try {
            // When body's exec succeeds this assignment never happens, and the status the parent
            // collects is that of the program now running in the child.
            rc = body();
        } catch (const std::exception&) {
            rc = 98;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, as a shell reports it: signal
    // 11 becomes 139, clear of the small codes the tests use.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stand-in for KELMENU: keeps a copy of the settings file it was handed
// (found as every program of the suite finds it) and the number of its
// arguments, and ends with status 7.
void fakekelmenu() {
    // Both files land in the current directory, so a ScratchDir has to be in place first. Whether
    // menu.args exists also tells a test if the script ran at all.
    kxt::writescript("fakemenu",
                     "cp \"${KELDORA_SETTINGS:-KELDORA.SET}\" received.set\necho \"$#\" > menu.args\nexit 7\n");
}

// Settings as a KELMENU might keep them: CR LF line ends, a comment, a
// setting of another program, a 20-byte file name entry.
std::string keptsettings() {
    std::string text;
    for (char c : defaultsettings()) {
        if (c == '\n') text += '\r';
        text += c;
    }
    size_t at = text.find("filenames2=");
    // The replacement stops before the CR, so the entry keeps its line end. KELNAME.DAT is 11
    // characters and the 9 blanks after it make the 20.
    text.replace(at, text.find('\r', at) - at, "filenames2=\"KELNAME.DAT         \"");
    return "# kept by KELMENU\r\nlastrun=\"12-21-2026\"\r\n" + text;
}

// In the child: the program started on the settings file, then F9, with
// kelmenu the program that KELDORA_KELMENU names.
int handbackinchild(const std::string& kelmenu, const std::function<void(State&)>& edit) {
    // The child's result tells how far it got: 90 if the settings did not load, 0 if the prompt
    // ran out of keys, 91 if handback returned. A started kelmenu gives its own status instead.
    auto st = kxt::newstate();
    st->plat.env.given["KELDORA_SETTINGS"] = "KELDORA.SET";
    st->plat.env.given["KELDORA_KELMENU"] = kelmenu;
    // This replaces the scratch path that newstate set, so the hand-back writes to KELDORA.SET in
    // the test's own directory.
    st->set.path = settingspath(st->plat.env);
    bool missing = false;
    std::string message;
    if (!loadsettings(st->plat.fs, st->set, missing, message)) return 90;
    startup(*st);
    edit(*st);
    try {
        handback(*st);
    } catch (const ScriptExhausted&) {
        // KELMENU did not start: the prompt waits for a key.
        writefile("row25", kxt::rowtext(*st, 25));
        return 0;
    }
    return 91;
}

// Changes the first occurrence only. If from is absent the test is marked as failed, but the text
// comes back unchanged and the caller goes on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// ---- hand-back ----

TEST(HandBack, KelmenuIsStartedWithTheSettingsAsWrittenBack) {
    // Comparison is byte for byte, so the CR LF ends, the comment, the lastrun line and the
    // 20-byte entry must all survive the write-back, and an edit may alter only its own line.
    const std::string kept = keptsettings();
    struct Case {
        const char* what;
        std::function<void(State&)> edit;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing edited", [](State&) {}, kept},
        {"file name and printer edited",
         [](State& st) {
             // The new name is padded to the size of the old entry: OUT.TXT is 7 characters and
             // gets 7 blanks to fill the 14 of KELXFER.TXT with its padding.
             st.set.filenames[10] = fit("OUT.TXT", st.set.filenames[10].size());
             // 132 is hex 84, which is expected as an escape, while the unedited hex 42 after it
             // is expected as a plain B. An escape takes two hex digits, so \x84B is two bytes.
             st.set.prtparms[0][2] = static_cast<char>(132);
         },
         replaced(replaced(kept, "filenames10=\"KELXFER.TXT   \"", "filenames10=\"OUT.TXT       \""),
                  "prtparms0=\"\\x01\\x00\\x50\\x42\"", "prtparms0=\"\\x01\\x00\\x84B\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        writefile("KELDORA.SET", kept);
        fakekelmenu();
        int status = inchild([&] { return handbackinchild("./fakemenu", c.edit); });
        EXPECT_EQ(status, 7) << "KELMENU did not replace the program";
        EXPECT_EQ(readfile("received.set"), c.expected);
        EXPECT_EQ(readfile("KELDORA.SET"), c.expected);
        EXPECT_EQ(readfile("menu.args"), "0\n");
        EXPECT_FALSE(fileexists("row25"));
    }
}

TEST(HandBack, AKelmenuThatCannotBeStartedAsksForTheProgramDisk) {
    kxt::ScratchDir dir;
    writefile("KELDORA.SET", keptsettings());
    // writefile sets no execute permission, so the exec is refused although the file exists.
    writefile("notaprogram", "not executable");
    // One key tries again; then the prompt waits for the next.
    int status = inchild(
        [] { return handbackinchild("./notaprogram", [](State& st) { typekeys(st.plat.con, {'x'}); }); });
    // row25 is written only on the path that returns 0, so the checks on the row make sense only
    // after this one.
    ASSERT_EQ(status, 0);
    std::string row = readfile("row25");
    EXPECT_EQ(row.substr(0, 21), std::string(21, ' '));
    EXPECT_EQ(row.substr(21, 37), "Put PROGRAM disk in default drive... ");
    EXPECT_EQ(readfile("KELDORA.SET"), keptsettings());
}

// ---- kelinit ----

TEST(Kelinit, SetsUpANewInstallationThenStartsKelmenu) {
    kxt::ScratchDir dir;
    fakekelmenu();
    auto r = kxt::runprogram(KELINIT_BIN, {}, {"KELDORA_KELMENU=./fakemenu"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(readfile("KELDORA.SET"), defaultsettings());
    EXPECT_EQ(readfile("received.set"), defaultsettings());

    // The SETUP table as the printer screen reads it.
    std::string table = readfile("KELSETUP.DAT");
    // The table holds two records more than there are slots.
    ASSERT_EQ(table.size(), static_cast<size_t>((SETUPSLOTS + 2) * SETUPRECLEN));
    EXPECT_NE(table.substr(0, 5), "PRINT");
    EXPECT_NE(table.substr(80, 5), "PRINT");
    auto st = kxt::startedstate();
    std::vector<PrinterSetup> setups = defaultsetups();
    for (int n = 1; n <= SETUPSLOTS; ++n) {
        SCOPED_TRACE(n);
        const PrinterSetup& p = setups[static_cast<size_t>(n) - 1];
        // A copy, not a reference, so that it can show afterwards that loadsetup changed nothing.
        auto before = st->set.prtparms;
        // The key must be queued before loadsetup is called, since the message it shows for an
        // empty slot waits for one and the script would otherwise run out.
        if (p.name.empty()) typekeys(st->plat.con, {'x'});  // answers the message
        loadsetup(*st, n);
        const std::string& p0 = st->set.prtparms[0];
        if (p.name.empty()) {
            EXPECT_EQ(st->set.prtparms, before) << "an uninitialised set-up loads nothing";
            continue;
        }
        // The bytes are read as unsigned because char may be signed: a width of 132 would
        // otherwise compare as -124.
        EXPECT_EQ(static_cast<uint8_t>(p0[0]), n);
        EXPECT_EQ(static_cast<uint8_t>(p0[1]), p.kind);
        EXPECT_EQ(static_cast<uint8_t>(p0[2]), p.width);
        EXPECT_EQ(static_cast<uint8_t>(p0[3]), p.length);
        EXPECT_EQ(st->set.prtparms[1], p.starta);
        EXPECT_EQ(st->set.prtparms[2], p.startb);
        EXPECT_EQ(st->set.prtparms[3], p.lineend);
        EXPECT_EQ(st->set.prtparms[4], p.pageend);
        EXPECT_EQ(st->set.prtparms[5].size(), 6u);
    }
    EXPECT_EQ(setups[0].width, 80);
    EXPECT_EQ(setups[1].width, 132);
    // Three bytes: the @ is not a hex digit, so it ends the first escape.
    EXPECT_EQ(setups[1].starta, "\x1B@\x0F");
    // With the last slot empty, the loop above goes through its branch for uninitialised set-ups
    // at least once.
    EXPECT_TRUE(setups.back().name.empty());
}

TEST(Kelinit, KeepsAnExistingSetupTableAndWritesWhereTheVariableSays) {
    kxt::ScratchDir dir;
    fakekelmenu();
    ::mkdir("conf", 0755);
    // The table is there under a lower-case name and with contents that are no valid table, and it
    // must still be left alone.
    writefile("kelsetup.dat", "the user's own table");
    auto r = kxt::runprogram(KELINIT_BIN, {}, {"KELDORA_KELMENU=./fakemenu", "KELDORA_SETTINGS=conf/suite.set"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(readfile("kelsetup.dat"), "the user's own table");
    EXPECT_FALSE(fileexists("KELDORA.SET"));
    EXPECT_EQ(readfile("conf/suite.set"), defaultsettings());
    // stat looks for this exact spelling, so on a case-sensitive file system the user's lower-case
    // file does not satisfy it.
    struct stat sb {};
    EXPECT_NE(::stat("KELSETUP.DAT", &sb), 0) << "a second table beside the user's";
}

TEST(Kelinit, WhatItCannotDoIsReportedAndKelmenuIsNotStarted) {
    struct Case {
        std::vector<std::string> env;
        const char* says;
    };
    // The first case names a kelmenu that would start, so only the missing directory nodir can
    // stop it. In the second the settings can be written and the start itself fails.
    const Case cases[] = {
        {{"KELDORA_KELMENU=./fakemenu", "KELDORA_SETTINGS=nodir/KELDORA.SET"}, "nodir/KELDORA.SET"},
        {{"KELDORA_KELMENU=./nothing-here"}, "cannot start kelmenu at ./nothing-here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        kxt::ScratchDir dir;
        fakekelmenu();
        auto r = kxt::runprogram(KELINIT_BIN, {}, c.env);
        EXPECT_EQ(r.status, 1);
        // One line end in the error output means the failure is reported in exactly one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fileexists("menu.args"));
    }
}

TEST(DefaultSettings, FieldsAndFramesCanBeToldApart) {
    auto st = kxt::newstate();
    const Settings& s = st->set;
    // The field editor knows a field by its colours.
    std::vector<std::pair<int, int>> pairs;
    for (int role : {1, 7, 8, 9}) pairs.emplace_back(s.fgcolor[role], s.bgcolor[role]);
    // std::unique drops only neighbouring duplicates, so equal pairs must be brought together
    // first. It returns the end only if all four pairs differ.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(std::unique(pairs.begin(), pairs.end()), pairs.end());
    EXPECT_NE(std::make_pair(s.fgcolor[10], s.bgcolor[10]), std::make_pair(s.fgcolor[11], s.bgcolor[11]));
    // Frames in the CP437 box-drawing characters.
    ASSERT_EQ(s.framechars.size(), 8u);
    for (char c : s.framechars) {
        // Without the cast a byte such as 0xC4 could reach the conversion as a negative number
        // where char is signed.
        char32_t u = cp437tounicode(static_cast<uint8_t>(c));
        EXPECT_TRUE(u >= 0x2500 && u <= 0x257F) << std::hex << static_cast<int>(u);
    }
}

// ---- kelmenu ----

TEST(Kelmenu, RefusesToRunWithoutUsableSettings) {
    struct Case {
        const char* what;
        std::string file;  // empty: no settings file
        const char* says;
    };
    std::string zero = replaced(defaultsettings(), "tonefreq=800", "tonefreq=0");
    // Each case reaches a later obstacle or a different one: a zero tonefreq is well formed yet
    // refused, and the malformed line is reported by its number. The last has good settings and
    // fails because runprogram connects the program to /dev/null and plain files.
    const Case cases[] = {
        {"no file", "", "run kelinit"},
        {"tonefreq 0", zero, "holds no settings"},
        {"malformed", replaced(defaultsettings(), "tonedur=3", "tonedur=x"), "KELDORA.SET: line 3:"},
        {"no terminal", defaultsettings(), "needs a terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxt::ScratchDir dir;
        if (!c.file.empty()) writefile("KELDORA.SET", c.file);
        auto r = kxt::runprogram(KELMENU_BIN, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal must not rewrite the file, not even a malformed one.
        if (!c.file.empty()) {
            EXPECT_EQ(readfile("KELDORA.SET"), c.file);
        }
    }
}
