// F1: the file names, edited in place on the menu screen.
#include <gtest/gtest.h>

#include "db/db.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "testkit.h"

using namespace kx;
using kxt::textat;

namespace {

// The six file fields in form order, and the entries they are bound to.
struct FileField {
    int row;
    int entry;
};
const FileField FIELDS[] = {{6, 2}, {7, 3}, {8, 4}, {9, 7}, {10, 9}, {11, 10}};

// Types each name into its field (Ctrl-End first, Enter after) and ends
// with the key given.
void typenames(State& st, const std::vector<std::string>& names, int endkey) {
    for (const auto& n : names) {
        typekeys(st.plat.con, {ext(SCAN_CTRLEND)});
        typetext(st.plat.con, n);
        if (n.size() < 14) typekeys(st.plat.con, {K_ENTER});
    }
    typekeys(st.plat.con, {endkey});
}

}  // namespace

TEST(FileNames, TypedNamesAreStoredInCapitalsInTheirEntriesLength) {
    auto st = kxt::newstate();
    // KELMENU decides each entry's length; a shorter one cuts the name.
    st->set.filenames[3] = "KELADDR.DAT ";
    startup(*st);
    typenames(*st, {"new.dat", "abcdefghijklmn", "misc", "indx.x", "sel", "c:xfer.txt"}, fkey(10));
    editfilenames(*st);
    const char* expected[] = {"NEW.DAT       ", "ABCDEFGHIJKL",   "MISC          ",
                              "INDX.X        ", "SEL           ", "C:XFER.TXT    "};
    for (int i = 0; i < 6; ++i) {
        const std::string& entry = st->set.filenames[FIELDS[i].entry];
        EXPECT_EQ(entry, expected[i]) << "entry " << FIELDS[i].entry;
        EXPECT_EQ(textat(*st, FIELDS[i].row, 19, static_cast<int>(entry.size())), entry);
    }
    EXPECT_EQ(st->set.filenames[1], "KELSETUP.DAT  ");  // not on this screen
    EXPECT_EQ(st->plat.con.tones, 0);
}

TEST(FileNames, EscWritesTheStoredNamesBack) {
    auto st = kxt::startedstate();
    auto stored = st->set.filenames;
    typenames(*st, {"one", "two", "three"}, K_ESC);
    editfilenames(*st);
    EXPECT_EQ(st->set.filenames, stored);
    for (const auto& f : FIELDS) EXPECT_EQ(textat(*st, f.row, 19, 14), fit(stored[f.entry], 14)) << "row " << f.row;
    EXPECT_FALSE(st->plat.con.screen.cursorshown);
}

TEST(FileNames, AskOnTheMessageLineWhileEditing) {
    auto st = kxt::startedstate();
    EXPECT_THROW(editfilenames(*st), ScriptExhausted);  // waiting in the editor
    std::string row25 = kxt::rowtext(*st, 25);
    EXPECT_EQ(row25.substr(0, 23), std::string(23, ' '));
    EXPECT_EQ(row25.substr(23, 55), fit("Change FILE Names, then Press F1", 55));
    EXPECT_TRUE(kxt::inrole(*st, 25, 1, 78, ROLE_NORMAL));
    EXPECT_EQ(st->plat.con.screen.row, 6);
    EXPECT_EQ(st->plat.con.screen.col, 19);
    EXPECT_TRUE(st->plat.con.screen.cursorshown);
}

TEST(FileNames, MenuF1ThenF9HandsBackTheEditedNames) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    savesettings(st->plat.fs, st->set);
    int started = 0;
    st->plat.suite.exechook = [&](const std::string&) { return ++started > 0; };
    typekeys(st->plat.con, {fkey(1)});
    typenames(*st, {"family.dat"}, fkey(1));
    typekeys(st->plat.con, {fkey(9)});
    menuloop(*st);
    EXPECT_EQ(started, 1);

    Settings back;
    back.path = st->set.path;
    bool missing = false;
    std::string msg;
    ASSERT_TRUE(loadsettings(st->plat.fs, back, missing, msg)) << msg;
    EXPECT_EQ(back.filenames[2], "FAMILY.DAT    ");
    EXPECT_EQ(back.filenames[3], "KELADDR.DAT   ");
    EXPECT_EQ(back.filenames[5], "KELNOTE.DAT   ");  // not this program's, kept
    EXPECT_EQ(textat(*st, 6, 19, 14), "FAMILY.DAT    ");
    // The loop took the highlight off the label and cleared the message.
    EXPECT_TRUE(kxt::inrole(*st, 15, 8, 2, ROLE_NORMAL));
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), std::string(78, ' '));
}
