// The shared settings file: its round trip, its write-back, and how the
// programs answer a malformed or missing one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/settings.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "shell/startup.h"
#include "suite/defaults.h"
#include "testkit.h"

using namespace kx;
using kxt::filesin;
using kxt::readfile;
using kxt::writefile;

namespace {

// For texts that must be accepted: a refusal is shown with its line and fault. The result is
// returned so that callers can stop with ASSERT_TRUE instead of going on with half-filled
// settings. Tests of faulty texts call parsesettings themselves.
bool parse(const std::string& text, Settings& s) {
    int line = 0;
    std::string fault;
    bool ok = parsesettings(text, s, line, fault);
    EXPECT_TRUE(ok) << "line " << line << ": " << fault;
    return ok;
}

std::string allbytes() {
    std::string b;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int c = 0; c < 256; ++c) b += static_cast<char>(c);
    return b;
}

// A file as KELMENU might keep it: comments, blank lines, settings of other
// programs between ours, CR LF line ends, a 20-byte file name entry,
// lower-case escapes, and no line end after the last line.
const std::string FIXTURE = "# KELDORA settings\r\n"
                            "tonefreq=800\r\n"
                            "\r\n"
                            "tonedur=3\r\n"
                            "menucolour=3,4\r\n"
                            "framechars=\"\\xc9\\xcd\\xbb\\xba\\xba\\xc8\\xcd\\xbc\"\r\n"
                            "fgcolor=7,7,15,14,14,12,15,0,1,0,8,11,3\r\n"
                            "bgcolor=1,1,1,1,1,1,1,7,3,2,1,1,0\r\n"
                            "   # indented comment \\x\r\n"
                            "prtparms0=\"\\x01\\x00\\x50\\x42\\x07\"\r\n"
                            "prtparms3=\"\\x0D\\x0A\"\r\n"
                            "lastprogram=\"KELEDIT\"\r\n"
                            "filenames0=\"SCRN:\"\r\n"
                            "filenames2=\"KELNAME.DAT         \"\r\n"
                            "filenames5=\"\"\r\n"
                            "filenames10=\"KELXFER.TXT   \"";

}  // namespace

// ---- reading and writing ----

TEST(SettingsFile, EveryByteValueRoundTripsInAString) {
    const std::string all = allbytes();
    std::string text = defaultsettings();
    // The 12 characters replaced are the name, the equals sign and two quotes. If the default
    // settings stop having an empty prtparms1, find returns npos and replace throws.
    text.replace(text.find("prtparms1=\"\""), 12, "prtparms1=" + quotebytes(all));
    Settings s;
    // "other" is no setting of this program. The line is there to show that a foreign entry,
    // whatever bytes it holds, does not stop the parse.
    ASSERT_TRUE(parse(text + "other=" + quotebytes(all) + "\n", s));
    EXPECT_EQ(s.prtparms[1], all);
    // Stored as an edited value and read back.
    s.filenames[5] = all;
    // The length is given by hand: backslash, quote, 7F, FF and a blank make 5 bytes. The first
    // two need escaping inside quotes, and the blank at the end must not be trimmed.
    s.prtparms[2] = std::string("\\\"\x7F\xFF ", 5);
    text = formatsettings(s);
    // The written text is plain printable ASCII with line ends, so control bytes and those from 7F
    // up have to appear as escapes.
    for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
    Settings back;
    ASSERT_TRUE(parse(text, back));
    EXPECT_EQ(back.filenames[5], all);
    EXPECT_EQ(back.prtparms[2], s.prtparms[2]);
    EXPECT_EQ(back.prtparms[1], all);
    // Formatting what was just read gives the same text again, so repeated saves do not make the
    // file drift.
    EXPECT_EQ(formatsettings(back), text);
}

// An entry whose value did not change must keep its own spelling. Writing all entries anew would
// turn the fixture's \xc9 into upper case, lose its CR LF ends and add a line end after the last
// line.
TEST(SettingsFile, AFileWrittenBackUnchangedIsByteIdentical) {
    kxt::ScratchDir dir;
    writefile("KELDORA.SET", FIXTURE);
    Settings s;
    s.path = "KELDORA.SET";
    bool missing = true;
    std::string message;
    Fs fs;
    ASSERT_TRUE(loadsettings(fs, s, missing, message)) << message;
    // Blanks inside the quotes belong to the value and are kept as read.
    EXPECT_EQ(s.filenames[2], "KELNAME.DAT         ");
    EXPECT_EQ(s.prtparms[3], "\r\n");
    EXPECT_EQ(s.framechars, "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC");
    savesettings(fs, s);
    EXPECT_EQ(readfile("KELDORA.SET"), FIXTURE);
    EXPECT_EQ(filesin("."), std::vector<std::string>{"KELDORA.SET"});  // no temporary left behind
}

TEST(SettingsFile, AnEditedEntryKeepsItsPlaceItsLengthAndItsLineEnd) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    st->set.path = "KELDORA.SET";
    writefile("KELDORA.SET", FIXTURE);
    bool missing = true;
    std::string message;
    ASSERT_TRUE(loadsettings(st->plat.fs, st->set, missing, message)) << message;
    // The state must have its settings loaded before startup, and startup must run before the form
    // is opened.
    startup(*st);
    // F1: a new NAME file name, typed in small letters, then F1.
    typekeys(st->plat.con, {ext(SCAN_CTRLEND)});
    typetext(st->plat.con, "new.dat");
    typekeys(st->plat.con, {fkey(1)});
    editfilenames(*st);
    // The form stores capitals and pads to the 20 characters the entry had: 7 for the name and 13
    // blanks. Nothing of the longer old name is left behind.
    ASSERT_EQ(st->set.filenames[2], "NEW.DAT             ");
    // The printer parameters as a set-up would change them.
    st->set.prtparms[1] = std::string("\x1B@", 2);
    savesettings(st->plat.fs, st->set);

    std::string expected = FIXTURE;
    // The ASSERT inside leaves only the lambda, not the test. A text that is not found is reported
    // there, and the comparison at the end then fails too.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Only the value between the quotes differs. The CR LF after it stays, although the line added
    // below gets a bare LF.
    replace("filenames2=\"KELNAME.DAT         \"\r\n", "filenames2=\"NEW.DAT             \"\r\n");
    // An entry the file did not have is added at its end.
    expected += "\nprtparms1=\"\\x1B@\"\n";
    // The fixture's last line has no end, so a line end goes in before the new entry. Without it
    // both would run together on one line.
    EXPECT_EQ(readfile("KELDORA.SET"), expected);
}

TEST(SettingsFile, WriteBackGoesThroughATemporaryInTheSameDirectory) {
    kxt::ScratchDir dir;
    ::mkdir("suite", 0755);
    writefile("suite/KELDORA.SET", defaultsettings());
    Settings s;
    s.path = "suite/KELDORA.SET";
    ASSERT_TRUE(parse(defaultsettings(), s));
    s.filenames[10] = fit("OUT.TXT", 14);
    std::vector<std::string> created;
    Fs fs;
    // The hook sees each file operation with its path. Returning false lets the operation go on,
    // so this one only takes notes; the tests of failures return true.
    fs.fault = [&](FsOp op, const std::string& path) {
        if (op == FsOp::Create) created.push_back(path);
        return false;
    };
    savesettings(fs, s);
    ASSERT_EQ(created.size(), 1u);
    // The temporary has to lie beside the settings file because a rename works only within one
    // file system.
    EXPECT_EQ(created[0].substr(0, 6), "suite/");
    // The file itself is never created directly, so a crash during the write cannot leave it half
    // written.
    EXPECT_NE(created[0], s.path);
    EXPECT_EQ(filesin("suite"), std::vector<std::string>{"KELDORA.SET"});
    Settings back;
    back.path = s.path;
    bool missing = true;
    std::string message;
    ASSERT_TRUE(loadsettings(fs, back, missing, message)) << message;
    EXPECT_EQ(back.filenames[10], "OUT.TXT       ");
}

TEST(SettingsFile, AFailedWriteBackLeavesTheOldFileAndNoTemporary) {
    kxt::ScratchDir dir;
    writefile("KELDORA.SET", FIXTURE);
    Settings s;
    s.path = "KELDORA.SET";
    ASSERT_TRUE(parse(FIXTURE, s));
    s.filenames[2] = fit("OTHER.DAT", 20);
    Fs failing;
    // Each create fails, so the save ends before there is a temporary, and the old file has not
    // been touched.
    failing.fault = [](FsOp op, const std::string&) { return op == FsOp::Create; };
    EXPECT_THROW(savesettings(failing, s), IoError);
    EXPECT_EQ(readfile("KELDORA.SET"), FIXTURE);

    // The rename fails: a directory stands where the file should go.
    ::mkdir("HELD.SET", 0755);
    // In this second case the temporary does get written and only the last step fails, so the save
    // has to clean up after itself. The listing below would show a leftover.
    writefile("HELD.SET/inside", "x");
    s.path = "HELD.SET";
    Fs fs;
    EXPECT_THROW(savesettings(fs, s), IoError);
    EXPECT_EQ(filesin("."), (std::vector<std::string>{"HELD.SET", "KELDORA.SET"}));
}

// Two copies of the program on one settings file: each hand-back writes
// only what its own run changed, so neither undoes the other's edits.
TEST(SettingsFile, TheHandBackWritesOnlyTheEntriesItsRunChanged) {
    kxt::ScratchDir dir;
    writefile("KELDORA.SET", FIXTURE);
    Fs fs;
    // Both copies load the same file before either writes. Each then holds a view that the other's
    // hand-back makes out of date.
    Settings first, second;
    first.path = second.path = "KELDORA.SET";
    bool missing = false;
    std::string message;
    ASSERT_TRUE(loadsettings(fs, first, missing, message)) << message;
    ASSERT_TRUE(loadsettings(fs, second, missing, message)) << message;
    first.filenames[2] = fit("FIRST.DAT", 20);
    second.filenames[10] = fit("SECOND.TXT", 14);
    second.prtparms[1] = "\x1B@";
    writebacksettings(fs, first);
    // The second copy still has KELNAME.DAT in filenames[2], the value it loaded. As it did not
    // change that entry, FIRST.DAT must stay in the file.
    writebacksettings(fs, second);
    std::string expected = FIXTURE;
    auto replace = [&](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    replace("filenames2=\"KELNAME.DAT         \"", "filenames2=\"FIRST.DAT           \"");
    replace("filenames10=\"KELXFER.TXT   \"", "filenames10=\"SECOND.TXT    \"");
    expected += "\nprtparms1=\"\\x1B@\"\n";
    EXPECT_EQ(readfile("KELDORA.SET"), expected);
    Settings back;
    back.path = "KELDORA.SET";

    // The file is read through the program's file layer, so its faults are
    // reported like any other.
    Fs failing;
    failing.fault = [](FsOp op, const std::string&) { return op == FsOp::Read; };
    EXPECT_FALSE(loadsettings(failing, back, missing, message));
    EXPECT_EQ(message, "KELDORA.SET: cannot read: Input/output error");
    // A file that is there but cannot be read is not the same as a missing one, for which the
    // programs start kelinit.
    EXPECT_FALSE(missing);

    // A file that can no longer be read as settings gets this run's whole.
    writefile("KELDORA.SET", "damaged\n");
    // There are no entries left to merge into, so the changed one is written together with all the
    // others and the file can be loaded again.
    writebacksettings(fs, first);
    back.path = "KELDORA.SET";
    ASSERT_TRUE(loadsettings(fs, back, missing, message)) << message;
    EXPECT_EQ(back.filenames[2], fit("FIRST.DAT", 20));
}

// The field editor tells the normal text and the three kinds of field
// apart by their colours alone.
TEST(SettingsFile, FieldRolesNeedFourDifferentColourPairs) {
    // Roles count from 0, so role 7 is the eighth number in each list. In the first case it is 7
    // on 1, the same pair as role 1, and the text is refused.
    struct Case {
        const char* fg;
        const char* bg;
        const char* fault;  // empty: accepted
    };
    const Case cases[] = {
        {"7,7,15,14,14,12,15,7,1,0,8,11", "1,1,1,1,1,1,1,1,3,2,1,1", "roles 1 and 7 are both 7 on 1"},
        {"7,7,15,14,14,12,15,0,7,0,8,11", "1,1,1,1,1,1,1,7,1,2,1,1", "roles 1 and 8 are both 7 on 1"},
        {"7,7,15,14,14,12,15,0,0,0,8,11", "1,1,1,1,1,1,1,7,2,2,1,1", "roles 8 and 9 are both 0 on 2"},
        // The same foreground on another background, or blinking, differs.
        {"7,7,15,14,14,12,15,7,1,0,8,11", "1,1,1,1,1,1,1,2,3,2,1,1", ""},
        {"7,7,15,14,14,12,15,23,1,0,8,11", "1,1,1,1,1,1,1,1,3,2,1,1", ""},
        // Roles outside the four may share the normal colours.
        {"7,7,7,7,7,7,7,0,1,0,7,7", "1,1,1,1,1,1,1,7,3,2,1,1", ""},
    };
    const std::string base = defaultsettings();
    const long bgat = static_cast<long>(base.find("bgcolor="));
    // Line numbers start at 1: the line ends before the entry, plus one. Working it out keeps the
    // test right when entries are added to the defaults.
    const int bgline = 1 + static_cast<int>(std::count(base.begin(), base.begin() + bgat, '\n'));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fg) + " / " + c.bg);
        std::string text = base;
        // 37 and 31 are the lengths of the two default lines being searched for. When the default
        // colours change, the texts and lengths here must change with them.
        text.replace(text.find("fgcolor=7,7,15,14,14,12,15,0,1,0,8,11"), 37, std::string("fgcolor=") + c.fg);
        text.replace(text.find("bgcolor=1,1,1,1,1,1,1,7,3,2,1,1"), 31, std::string("bgcolor=") + c.bg);
        Settings s;
        int line = 0;
        std::string fault;
        bool ok = parsesettings(text, s, line, fault);
        // An empty fault text stands for a case that must be accepted, and there is then nothing
        // more to check.
        EXPECT_EQ(ok, *c.fault == 0) << fault;
        if (ok) continue;
        // A clash takes both lists to see, and it is reported at the bgcolor line, not at fgcolor.
        EXPECT_EQ(line, bgline);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        EXPECT_NE(fault.find("roles 1, 7, 8 and 9 must have four different colour pairs"), std::string::npos) << fault;
    }
}

// ---- the programs and a settings file ----

namespace {

const std::string KELINITRAN = "kelinit.ran";

// A stand-in for kelinit that records that it ran and with how many
// arguments.
std::string fakekelinit() {
    // "$#" is the shell's count of arguments, so a start without any leaves "0" and a line end in
    // the file.
    kxt::writescript("fakeinit", "echo \"$#\" > " + KELINITRAN + "\nexit 0\n");
    // The result is an environment entry to hand to runprogram. The path is relative, so the
    // program must run in the scratch directory where the script was written.
    return "KELDORA_KELINIT=./fakeinit";
}

// The default settings with the entry `name` replaced by `line` (or
// removed, when line is empty); `at` is the line number it stands on.
std::string withline(const std::string& name, const std::string& line, int& at) {
    std::string text = defaultsettings();
    // The line end in front and the equals sign behind make this match a whole name at the start
    // of a line, so prtparms1 is not found in prtparms10. The step forward below then skips the
    // line end.
    size_t pos = text.find("\n" + name + "=");
    EXPECT_NE(pos, std::string::npos) << name;
    ++pos;
    at = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
    size_t end = text.find('\n', pos);
    if (line.empty()) {
        text.erase(pos, end - pos + 1);
        // A missing entry is noticed only when the whole text has been read, so the line expected
        // is the one after the last: with 30 lines left it is 31.
        at = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    } else {
        text.replace(pos, end - pos, line);
    }
    return text;
}

}  // namespace

TEST(SettingsStart, AMalformedFileIsReportedOnOneLineAndLeftAlone) {
    struct Case {
        const char* name;  // the entry replaced
        // A case may put another name here than the one it replaces. With filenames2 in the place
        // of filenames3, the repeated entry is reported where it stands the second time.
        std::string line;  // its new line; empty removes it
        const char* fault;
    };
    const Case cases[] = {
        {"tonedur", "tonedur 3", "expected name=value"},
        {"tonedur", " tonedur=3", "not a setting name"},
        {"tonefreq", "tonefreq=eight hundred", "not a 16-bit integer"},
        {"tonefreq", "tonefreq=40000", "not a 16-bit integer"},
        {"tonefreq", "", "tonefreq missing"},
        {"framechars", "framechars=\"\\xC9\\xCD\"", "8 characters"},
        {"framechars", "framechars=\"\\xC9\\xCD\\xBB\\xBA\\xBA\\xC8\\xCD\\xBC", "closing quote"},
        {"prtparms1", "prtparms1=\"\\q\"", "unknown escape"},
        {"prtparms1", "prtparms1=\"\xC9\"", "escape"},
        {"prtparms0", "prtparms0=\"\\x01\\x00\\x50\"", "at least 4 bytes"},
        {"prtparms0", "", "prtparms0 missing"},
        {"fgcolor", "fgcolor=7,7,15", "at least 12"},
        {"bgcolor", "bgcolor=1,1,1,1,1,1,1,8,3,2,1,1", "0-7"},
        {"filenames2", "filenames2=12", "quoted string"},
        {"filenames3", "filenames2=\"TWICE.DAT     \"", "given twice"},
        {"bgcolor", "bgcolor=1,1,1,1,1,1,1,7,3,7,1,1", "roles 7 and 9 are both 0 on 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.empty() ? std::string(c.name) + " removed" : c.line);
        kxt::ScratchDir dir;
        int at = 0;
        std::string text = withline(c.name, c.line, at);
        writefile("bad.set", text);
        auto r = kxt::runprogram(KELXFER_BIN, {}, {"KELDORA_SETTINGS=bad.set", fakekelinit()});
        EXPECT_EQ(r.status, 2);
        // One line end means one line of report, holding the file, the line number and the fault
        // together.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("bad.set"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("line " + std::to_string(at) + ":"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
        EXPECT_EQ(readfile("bad.set"), text);
        EXPECT_FALSE(fileexists(KELINITRAN)) << "kelinit would overwrite the user's settings";
        EXPECT_EQ(filesin("."), (std::vector<std::string>{"bad.set", "fakeinit"}));
    }
}

TEST(SettingsStart, WithoutSettingsKelinitRunsInstead) {
    kxt::ScratchDir dir;
    // withline needs somewhere to put the line number, but nothing here looks at it.
    int at = 0;
    // tonefreq 0 means no settings were handed over, whatever else is there.
    const std::string zero = withline("tonefreq", "tonefreq=0", at);
    writefile("zero.set", zero);
    auto r = kxt::runprogram(KELXFER_BIN, {}, {"KELDORA_SETTINGS=zero.set", fakekelinit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(KELINITRAN), "0\n");  // started with nothing
    EXPECT_EQ(readfile("zero.set"), zero);

    ::unlink(KELINITRAN.c_str());
    // A file that does not exist leads the same way as a zero tonefreq, and the program does not
    // create it. The trace was removed just before, so finding it again proves a new start.
    r = kxt::runprogram(KELXFER_BIN, {}, {"KELDORA_SETTINGS=absent.set", fakekelinit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileexists(KELINITRAN));
    EXPECT_FALSE(fileexists("absent.set"));

    // Without KELDORA_SETTINGS the file is KELDORA.SET here.
    ::unlink(KELINITRAN.c_str());
    writefile("KELDORA.SET", zero);
    r = kxt::runprogram(KELXFER_BIN, {}, {fakekelinit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileexists(KELINITRAN));

    // A kelinit that cannot be started is said so.
    r = kxt::runprogram(KELXFER_BIN, {}, {"KELDORA_KELINIT=./nothing-here"});
    // Status 1 is for a kelinit that will not start; a malformed settings file and wrong arguments
    // give 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot start kelinit at ./nothing-here"), std::string::npos) << r.err;
}

TEST(SettingsStart, HelpVersionAndUsageOfEveryProgram) {
    kxt::ScratchDir dir;
    for (const char* bin : {KELXFER_BIN, KELMENU_BIN, KELINIT_BIN}) {
        // The name is the part of the path after the last slash, and the help, version and usage
        // texts must all begin with or contain it.
        std::string name = std::string(bin).substr(std::string(bin).rfind('/') + 1);
        SCOPED_TRACE(name);
        auto help = kxt::runprogram(bin, {"--help"});
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // output begins with the name.
        EXPECT_EQ(help.out.rfind(name + " - ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("KELDORA_SETTINGS"), std::string::npos);
        EXPECT_NE(help.out.find("KELDORA.SET"), std::string::npos);
        auto version = kxt::runprogram(bin, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " + KELXFER_VERSION + "\n");
        // An unknown option, a file name, and a valid option with something after it: all three
        // are refused with status 2 and the usage text.
        for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"KELDORA.SET"}, {"--help", "more"}}) {
            auto r = kxt::runprogram(bin, args);
            EXPECT_EQ(r.status, 2) << args[0];
            EXPECT_EQ(r.err, "usage: " + name +
                                 (name == "kelinit" ? " [--empty [--long] | --help | --version]\n"
                                                    : " [--help | --version]\n"));
            EXPECT_EQ(r.out, "");
        }
    }
    // The directory started empty, so the options were also answered without any settings file to
    // read.
    EXPECT_TRUE(filesin(".").empty());  // none of it touched a file
    auto help = kxt::runprogram(KELXFER_BIN, {"--help"});
    for (const char* var : {"KELDORA_KELMENU", "KELDORA_KELINIT", "KELDORA_LPT1"})
        EXPECT_NE(help.out.find(var), std::string::npos) << var;
}

TEST(SettingsFile, WriteBackKeepsPermissionsAndReplacesALinkedFileWhereItLies) {
    kxt::ScratchDir dir;
    ::mkdir("real", 0755);
    writefile("real/KELDORA.SET", defaultsettings());
    ::chmod("real/KELDORA.SET", 0600);
    // The target is relative to the directory of the link, so it leads into real/ below the
    // scratch directory.
    ASSERT_EQ(::symlink("real/KELDORA.SET", "KELDORA.SET"), 0);
    Settings s;
    s.path = "KELDORA.SET";
    ASSERT_TRUE(parse(defaultsettings(), s));
    s.filenames[10] = fit("OUT.TXT", 14);
    Fs fs;
    savesettings(fs, s);
    struct stat link {
    }, real{};
    // lstat looks at the link itself, stat below at the file it leads to. Renaming a temporary
    // onto the link's own name would have put a plain file here.
    ASSERT_EQ(::lstat("KELDORA.SET", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(::stat("real/KELDORA.SET", &real), 0);
    // A replaced file is a new one and would get default permissions, so the 0600 has to be
    // carried over. Otherwise a private file could become readable to others after a save.
    EXPECT_EQ(real.st_mode & 0777, 0600u);
    EXPECT_NE(readfile("real/KELDORA.SET").find("OUT.TXT"), std::string::npos);
    // The temporary belongs in the directory of the real file, not in that of the link, and must
    // be gone from there afterwards.
    EXPECT_EQ(filesin("real"), std::vector<std::string>{"KELDORA.SET"});
}
