// kelged as a program: its command line, its messages and exit status, the
// output put in place only when complete, the input never changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "testkit.h"

namespace {

// Runs the built program as a child process and judges it from outside, by its exit status, its
// two output streams and the files it leaves. Each test makes its ScratchDir first and then uses
// relative names, so files() lists just what the test and the program made. Status 0 is success, 1
// a conversion that failed and 2 a command line that is wrong or refused.
const char* const KELGED = KELGED_BIN;

kxt::RunResult kelged(const std::vector<std::string>& args) { return kxt::runprogram(KELGED, args); }

// stat follows symbolic links, so a link to nothing counts as absent, as does a path on which stat
// fails for another reason.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The files of the current directory, so that a test sees that nothing
// was left behind (a temporary file among them).
std::vector<std::string> files() {
    std::vector<std::string> out;
    // -A lists names that begin with a dot, so a hidden temporary file shows up. With its output
    // captured and not on a terminal, ls writes one name to a line, which the loop below relies
    // on.
    kxt::RunResult r = kxt::runprogram("/bin/ls", {"-A"});
    std::string name;
    for (char c : r.out) {
        if (c == '\n') {
            out.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return out;
}

const std::string TRANSFER =
    "0HH\r\n1HI 2 \r\n0@1@II\r\n1AF 7 \r\n1NM SMITH, JOHN                             \r\n1SX M\r\n"
    "1OF @M1@\r\n0@M1@FI\r\n1HU @1@\r\n1WF @2@\r\n1MD 18701105\r\n0@2@II\r\n1AF 9 \r\n"
    "1NM JONES, MARY                             \r\n1SX F\r\n1OF @M1@\r\n1ZZ NOT A TAG\r\n0ND \r\n";

}  // namespace

TEST(GedcomProgram, HelpVersionAndUsage) {
    kxt::ScratchDir dir;
    kxt::RunResult help = kelged({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("kelged to-gedcom TRANSFER OUT.ged"), std::string::npos);
    kxt::RunResult version = kelged({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelged ") + KELXFER_VERSION + "\n");
    // The files a and b do not exist here, yet the status is 2 and not the 1 of a missing input,
    // so the command line has to be judged first.
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"to-gedcom"},
                                                                  {"to-gedcom", "a"},
                                                                  {"to-gedcom", "a", "b", "c"},
                                                                  {"convert", "a", "b"},
                                                                  {"to-gedcom", "a", "b", "--bogus"},
                                                                  {"to-gedcom", "a", "b", "--report"},
                                                                  {"to-gedcom", "a", "b", "--no-extra"},
                                                                  {"from-gedcom", "a", "b", "--layout", "wide"}}) {
        kxt::RunResult r = kelged(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.err.rfind("usage: kelged to-gedcom TRANSFER OUT.ged | from-gedcom IN.ged TRANSFER", 0), 0u)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(GedcomProgram, BothWaysWithTheSummaryAndTheReport) {
    kxt::ScratchDir dir;
    kxt::writefile("KELXFER.TXT", TRANSFER);
    kxt::RunResult to = kelged({"to-gedcom", "KELXFER.TXT", "family.ged", "--report", "to.txt"});
    ASSERT_EQ(to.status, 0) << to.err;
    EXPECT_NE(to.err.find("wrote family.ged: 2 persons, 1 families, 0 notes, 0 addresses"), std::string::npos)
        << to.err;
    EXPECT_NE(to.err.find("left out: 1 (1 line the transfer format does not hold there)"), std::string::npos) << to.err;
    EXPECT_NE(
        kxt::readfile("to.txt").find("line 17: left out: line the transfer format does not hold there: 1ZZ NOT A TAG"),
        std::string::npos)
        << kxt::readfile("to.txt");
    EXPECT_EQ(kxt::readfile("KELXFER.TXT"), TRANSFER);

    kxt::RunResult back = kelged({"from-gedcom", "family.ged", "BACK.TXT"});
    ASSERT_EQ(back.status, 0) << back.err;
    std::string expected = TRANSFER;
    // The line has 13 characters and its CR LF, which makes 15. The rest must return byte for
    // byte, the AF numbers 7 and 9 and the blanks after the names included.
    expected.erase(expected.find("1ZZ NOT A TAG\r\n"), 15);
    EXPECT_EQ(kxt::readfile("BACK.TXT"), expected);
    EXPECT_EQ(files(), (std::vector<std::string>{"BACK.TXT", "KELXFER.TXT", "family.ged", "to.txt"}));
}

TEST(GedcomProgram, BadInputWritesNothingAndNamesTheFileAndLine) {
    kxt::ScratchDir dir;
    // The length is given because the bytes hold zeros, and a plain C string would end at the
    // first, after 7 of the 14. The literal is split after \x7F so that the E of ELF is not taken
    // as another hex digit.
    kxt::writefile("junk.bin", std::string("\x7F"
                                           "ELF\x02\x01\x01\0\0\0\x03\0>\0",
                                           14));
    kxt::writefile("letter.txt", "Dear Anna,\nhere are the names.\n");
    kxt::writefile("broken.ged", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n2 NAME A /B/\n0 TRLR\n");
    kxt::writefile("cut.txt", "0HH\r\n1HI 1 \r\n0@1@II\r\n1NM A, B\r\n");
    kxt::writefile("old.out", "what was there before");
    // The last two cases name outputs that cannot be written. Their input cut.txt is bad as well,
    // but the message has to tell of the output.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"to-gedcom", "missing.txt", "old.out"}, "missing.txt"},
        {{"from-gedcom", "missing.ged", "old.out"}, "missing.ged"},
        {{"to-gedcom", "junk.bin", "old.out"}, "junk.bin: line 1: not a transfer file"},
        {{"from-gedcom", "junk.bin", "old.out"}, "junk.bin: line 1: no level number"},
        {{"to-gedcom", "letter.txt", "old.out"}, "letter.txt: line 1: not a transfer file"},
        {{"from-gedcom", "letter.txt", "old.out"}, "letter.txt: line 1: no level number"},
        {{"from-gedcom", "broken.ged", "old.out"}, "broken.ged: line 4: level 2 follows level 0"},
        {{"to-gedcom", "cut.txt", "old.out"}, "cut.txt: line 4: the end line \"0ND \" is missing"},
        {{"to-gedcom", "cut.txt", "nodir/out.ged"}, "nodir"},
        {{"to-gedcom", "cut.txt", "."}, "is a directory"},
    };
    // Taken after the inputs are written and before the first run. It holds names only, so the
    // contents of old.out are compared separately.
    const std::vector<std::string> before = files();
    for (const auto& c : cases) {
        kxt::RunResult r = kelged(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(files(), before) << c.says;
        EXPECT_EQ(kxt::readfile("old.out"), "what was there before");
    }
}

TEST(GedcomProgram, AnOutputThatNamesTheInputIsRefused) {
    kxt::ScratchDir dir;
    kxt::writefile("KELXFER.TXT", TRANSFER);
    ::symlink("KELXFER.TXT", "link.txt");
    // Comparing paths as text would miss the second and third cases, where ./KELXFER.TXT and
    // link.txt reach the input under other names. In the last case it is the report and the output
    // that are the same file.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"to-gedcom", "KELXFER.TXT", "KELXFER.TXT"},
                                               {"to-gedcom", "KELXFER.TXT", "./KELXFER.TXT"},
                                               {"to-gedcom", "KELXFER.TXT", "link.txt"},
                                               {"to-gedcom", "KELXFER.TXT", "out.ged", "--report", "KELXFER.TXT"},
                                               {"to-gedcom", "KELXFER.TXT", "out.ged", "--report", "out.ged"}}) {
        kxt::RunResult r = kelged(args);
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        EXPECT_EQ(kxt::readfile("KELXFER.TXT"), TRANSFER);
        EXPECT_FALSE(exists("out.ged"));
    }
}
