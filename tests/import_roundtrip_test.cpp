// Export, import into an empty database, export again: the two transfer
// files carry the same records.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/db.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;

namespace {

// F4 over every person in id order, capitals kept, the header as it stands.
std::vector<std::string> exportall(State& st) {
    typekeys(st.plat.con, {'1', '2', 'n', fkey(1), keydelay(100000), K_ENTER});
    exportfile(st);
    closeall(st);
    return kxt::crlflines(kxt::readfile(trimright(st.set.filenames[10])));
}

// The sender's own ids ("AF") are the only values that may change.
std::vector<std::string> withoutaf(std::vector<std::string> lines) {
    for (auto& l : lines)
        if (l.compare(1, 3, "AF ") == 0) l = l.substr(0, 4);
    return lines;
}

void importall(State& st) {
    typekeys(st.plat.con, {K_ENTER, 'n', 'y', K_ENTER});
    importfile(st);
    closeall(st);
}

// The file exported from the database as written, and the one exported
// after importing it into an empty database.
struct Trip {
    std::vector<std::string> sent, back;
};

Trip sendandreturn(State& st, const DbBuilder& db) {
    writedatabase(db, st.set);
    Trip t;
    t.sent = exportall(st);
    writedatabase(DbBuilder(), st.set);
    importall(st);
    t.back = exportall(st);
    return t;
}

}  // namespace

TEST(ImportRoundTrip, TheSampleDatabaseComesBackTheSame) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    std::string msg;
    ASSERT_TRUE(writesampledatabase(st->set, msg)) << msg;
    std::vector<std::string> first = exportall(*st);
    ASSERT_GT(first.size(), 200u);
    writedatabase(DbBuilder({1987, 11, 23}, false), st->set);
    importall(*st);
    EXPECT_EQ(withoutaf(exportall(*st)), withoutaf(first));
}

// Both qualifier bits ("I" after a parent, "@" after a date) and a comment
// that holds three blanks in a row come back as they were sent; a blank sex
// is not written, and a new person's sex is "U".
TEST(ImportRoundTrip, OnlyABlankSexComesBackChanged) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    int16_t father = addperson(db, "FATHER", "ONE", 'M');
    int16_t child = addperson(db, "CHILD", "TWO", ' ');
    linkchild(db, child, father, 0);
    editperson(db, child, [](Person& p) {
        p.qualflags = 0x03 | 0x30;
        p.byear = 1900;
    });
    addcomment(db, ofperson(child),
               "FIRST PART OF THE NOTE   AND THEN THE REST OF IT, WHICH GOES ON FOR A WHILE LONGER THAN ONE LINE");
    const Trip t = sendandreturn(*st, db);
    const std::vector<std::string>& first = t.sent;

    const std::vector<std::string> sent = {
        "1BD 19000000@", "1FA @1@I", "1CM FIRST PART OF THE NOTE   AND THEN THE REST OF IT, WHICH GOES ON FOR A WHILE ",
        "1CT  LONGER THAN ONE LINE "};
    auto at = std::search(first.begin(), first.end(), sent.begin(), sent.end());
    ASSERT_NE(at, first.end()) << ::testing::PrintToString(first);
    std::vector<std::string> expected(first.begin(), at);
    expected.push_back("1SX U");
    expected.insert(expected.end(), at, first.end());
    EXPECT_EQ(t.back, expected);
}

// A couple of two women, reached through the man's wife: the export calls
// the partner it looks at first the wife, and the import stores the husband
// first, so the second export looks at the other one first.
TEST(ImportRoundTrip, ACoupleWithoutAManComesBackWithTheRolesTurned) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    DbBuilder db;
    int16_t man = addperson(db, "SMITH", "JOHN", 'M');
    int16_t first = addperson(db, "JONES", "MARY", 'F');
    int16_t second = addperson(db, "BROWN", "ANN", 'F');
    addfamily(db, man, first);
    addfamily(db, first, second);
    Trip t = sendandreturn(*st, db);
    auto couple = [](const std::vector<std::string>& lines) {
        auto at = std::find(lines.begin(), lines.end(), "0@M2@FI");
        return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, at + 3);
    };
    ASSERT_EQ(couple(t.sent), (std::vector<std::string>{"1HU @3@", "1WF @2@"}));
    ASSERT_EQ(couple(t.back), (std::vector<std::string>{"1HU @2@", "1WF @3@"}));
    // Nothing else changes.
    for (auto* lines : {&t.sent, &t.back}) {
        auto at = std::find(lines->begin(), lines->end(), "0@M2@FI");
        lines->erase(at + 1, at + 3);
    }
    EXPECT_EQ(withoutaf(t.back), withoutaf(t.sent));
}
