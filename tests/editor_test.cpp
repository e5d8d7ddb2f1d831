// The field editor, driven over the fields of the menu screen and of the
// header form.
#include <gtest/gtest.h>

#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "testkit.h"

using namespace kx;
using kxt::textat;

namespace {

struct Pos {
    int row, col;
};

// The printer block of the menu screen, as the F2 screen edits it.
int editprinterblock(State& st, std::initializer_list<int> keys) {
    typekeys(st.plat.con, keys);
    return editfields(st, 6, 8, 53, 73, 6, 54);
}

// The file-name block, as the F1 screen edits it, from the field at row.
int editfileblock(State& st, int row, std::initializer_list<int> keys) {
    typekeys(st.plat.con, keys);
    return editfields(st, 6, 11, 19, 32, row, 19);
}

// The menu screen with the header form drawn over its options panel, as
// the export shows it.
std::unique_ptr<State> headerstate() {
    auto st = kxt::startedstate();
    clearframe(*st, 12, 41);
    setform(*st, HEADERFORM);
    drawform(*st);
    return st;
}

int editheader(State& st, int row, int col, std::initializer_list<int> keys) {
    typekeys(st.plat.con, keys);
    return editfields(st, 15, 23, 42, 78, row, col);
}

Pos fieldpos(const State& st) { return {st.form.field.row, st.form.field.first}; }

Pos cursorpos(const State& st) { return {st.plat.con.screen.row, st.plat.con.screen.col}; }

bool operator==(Pos a, Pos b) { return a.row == b.row && a.col == b.col; }

std::ostream& operator<<(std::ostream& os, Pos p) { return os << "(" << p.row << ", " << p.col << ")"; }

}  // namespace

TEST(FieldEditor, TabVisitsThePrinterFieldsInOrderSkippingLabels) {
    // pdest, psetup, fwidth, flength, fmargin, foffset, and round again.
    const Pos after[] = {{6, 70}, {7, 53}, {7, 66}, {8, 53}, {8, 66}, {6, 54}};
    const int lengths[] = {1, 3, 3, 2, 3, 5};
    for (int tabs = 1; tabs <= 6; ++tabs) {
        auto st = kxt::startedstate();
        for (int i = 0; i < tabs; ++i) typekeys(st->plat.con, {K_TAB});
        EXPECT_EQ(editprinterblock(*st, {fkey(1)}), SCAN_F1);
        EXPECT_EQ(fieldpos(*st), after[tabs - 1]) << tabs << " tabs";
        EXPECT_EQ(cursorpos(*st), after[tabs - 1]) << tabs << " tabs";
        EXPECT_EQ(st->form.field.length, lengths[tabs - 1]) << tabs << " tabs";
        EXPECT_EQ(st->plat.con.tones, 0);
    }
}

TEST(FieldEditor, BackwardAndRegionEndMoves) {
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        Pos field;
    };
    const Case cases[] = {
        {"Shift-Tab from the first field wraps to the last", {ext(SCAN_SHIFTTAB)}, {8, 66}},
        {"Shift-Tab twice", {ext(SCAN_SHIFTTAB), ext(SCAN_SHIFTTAB)}, {8, 53}},
        {"Shift-Tab back over a label", {K_TAB, K_TAB, ext(SCAN_SHIFTTAB)}, {6, 70}},
        {"End goes to the last field", {ext(SCAN_END)}, {8, 66}},
        {"Home goes to the first field", {K_TAB, K_TAB, K_TAB, ext(SCAN_HOME)}, {6, 54}},
        {"Shift-Tab from psetup finds pdest's first column", {K_TAB, ext(SCAN_SHIFTTAB)}, {6, 54}},
    };
    for (const auto& c : cases) {
        auto st = kxt::startedstate();
        typekeys(st->plat.con, c.keys);
        EXPECT_EQ(editprinterblock(*st, {fkey(1)}), SCAN_F1) << c.what;
        EXPECT_EQ(fieldpos(*st), c.field) << c.what;
        EXPECT_EQ(cursorpos(*st), c.field) << c.what;
    }
}

TEST(FieldEditor, EnterMovesToTheNextRowsFieldAndWraps) {
    {
        auto st = kxt::startedstate();
        // From inside NFS (two columns in) to the first column of AFS.
        EXPECT_EQ(editfileblock(*st, 6, {ext(SCAN_RIGHT), ext(SCAN_RIGHT), K_ENTER, fkey(1)}), SCAN_F1);
        EXPECT_EQ(cursorpos(*st), (Pos{7, 19}));
    }
    {
        auto st = kxt::startedstate();
        EXPECT_EQ(editfileblock(*st, 11, {K_ENTER, fkey(1)}), SCAN_F1);
        EXPECT_EQ(cursorpos(*st), (Pos{6, 19}));
    }
    {
        // A region of several rows never ends on Enter.
        auto st = kxt::startedstate();
        EXPECT_EQ(editfileblock(*st, 6, {K_ENTER, K_ENTER, K_ENTER, K_ENTER, K_ENTER, K_ENTER, K_ENTER, fkey(1)}),
                  SCAN_F1);
        EXPECT_EQ(cursorpos(*st), (Pos{7, 19}));
        EXPECT_EQ(st->plat.con.tones, 0);
    }
}

TEST(FieldEditor, FieldKindsComeFromTheColours) {
    auto st = headerstate();
    // SOURCE is a capitals field, SUBNAME a text field, PHONE numeric.
    EXPECT_EQ(editheader(*st, 20, 58, {'a', 'b', fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 20, 58, 3), "ABD");
    EXPECT_TRUE(st->form.field.capitals);
    EXPECT_FALSE(st->form.field.numeric);
    EXPECT_EQ(editheader(*st, 15, 49, {'a', 'B', '~', fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 15, 49, 4), "aB~ ");
    EXPECT_FALSE(st->form.field.capitals);
    EXPECT_FALSE(st->form.field.numeric);
    EXPECT_EQ(st->plat.con.tones, 0);
    // A letter, "'" (39) and ";" (59), just outside the range, are refused.
    EXPECT_EQ(editheader(*st, 19, 50, {'x', '\'', ';', fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 19, 50, 14), "(000) 000-0000");
    EXPECT_TRUE(st->form.field.numeric);
    EXPECT_EQ(st->plat.con.tones, 3);
    EXPECT_EQ(cursorpos(*st), (Pos{19, 50}));
}

TEST(FieldEditor, PhonePatternIsAcceptedAndTheLastCharacterMovesOn) {
    auto st = headerstate();
    typetext(st->plat.con, "(555) 123-4567");
    EXPECT_EQ(editheader(*st, 19, 50, {fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 19, 50, 14), "(555) 123-4567");
    EXPECT_EQ(st->plat.con.tones, 0);
    // The 14th character put the cursor on the next field, SOURCE.
    EXPECT_EQ(fieldpos(*st), (Pos{20, 58}));
    EXPECT_EQ(cursorpos(*st), (Pos{20, 58}));

    // The same for a 14-character file name field.
    auto menu = kxt::startedstate();
    typetext(menu->plat.con, "abcdefghijklmn");
    EXPECT_EQ(editfileblock(*menu, 6, {fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*menu, 6, 19, 14), "ABCDEFGHIJKLMN");
    EXPECT_EQ(cursorpos(*menu), (Pos{7, 19}));
}

TEST(FieldEditor, BackspaceBlanksAndStopsAtTheFirstColumn) {
    auto st = kxt::startedstate();  // NFS shows "KELNAME.DAT   "
    EXPECT_EQ(editfileblock(*st, 6, {ext(SCAN_RIGHT), K_BACKSPACE, fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 6, 19, 14), "K LNAME.DAT   ");
    EXPECT_EQ(cursorpos(*st), (Pos{6, 19}));
    EXPECT_EQ(st->plat.con.tones, 0);
    EXPECT_EQ(editfileblock(*st, 6, {K_BACKSPACE, fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 6, 19, 14), "  LNAME.DAT   ");
    EXPECT_EQ(cursorpos(*st), (Pos{6, 19}));
    EXPECT_EQ(st->plat.con.tones, 1);
}

TEST(FieldEditor, DelAndCtrlEndWorkWithinTheField) {
    auto st = headerstate();
    EXPECT_EQ(editheader(*st, 20, 58, {ext(SCAN_DEL), fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 20, 58, 4), "LD  ");  // the label after it untouched
    EXPECT_EQ(cursorpos(*st), (Pos{20, 58}));
    // Del at the last column blanks it alone.
    EXPECT_EQ(editheader(*st, 20, 74, {ext(SCAN_RIGHT), ext(SCAN_RIGHT), ext(SCAN_DEL), fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*st, 20, 74, 3), "KL ");

    auto menu = kxt::startedstate();
    EXPECT_EQ(editfileblock(*menu, 6, {28, 28, 28, ext(SCAN_CTRLEND), 29, fkey(1)}), SCAN_F1);
    EXPECT_EQ(textat(*menu, 6, 19, 14), "KEL           ");
    EXPECT_EQ(cursorpos(*menu), (Pos{6, 21}));  // codes 28 and 29 moved it like Right and Left
    EXPECT_EQ(menu->plat.con.tones, 0);
}

TEST(FieldEditor, RejectedKeysSoundTheToneAndChangeNothing) {
    const std::initializer_list<int> rejected[] = {
        {ext(SCAN_UP)},
        {ext(SCAN_DOWN)},
        {ext(SCAN_INS)},
        {ext(SCAN_PGUP)},
        {ext(SCAN_PGDN)},
        {1},                                                             // Ctrl-A
        {ext(SCAN_LEFT)},                                                // at the first column
        {K_TAB, K_TAB, K_TAB, K_TAB, ext(SCAN_RIGHT), ext(SCAN_RIGHT)},  // past fmargin's last column
    };
    for (const auto& keys : rejected) {
        auto st = kxt::startedstate();
        typekeys(st->plat.con, keys);
        typekeys(st->plat.con, {fkey(1)});
        auto before = st->plat.con.screen.cells;
        EXPECT_EQ(editfields(*st, 6, 8, 53, 73, 6, 54), SCAN_F1);
        EXPECT_EQ(st->plat.con.tones, 1) << "key " << *keys.begin();
        auto after = st->plat.con.screen.cells;
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].ch, before[i].ch) << "cell " << i;
    }
}

TEST(FieldEditor, ResultKeysAndTheCursorAfterwards) {
    for (int n = 1; n <= 10; ++n) {
        auto st = kxt::startedstate();
        EXPECT_EQ(editfileblock(*st, 6, {fkey(n)}), SCAN_F1 + n - 1);
        EXPECT_FALSE(st->plat.con.screen.cursorshown) << "F" << n;
    }
    auto st = kxt::startedstate();
    EXPECT_EQ(editfileblock(*st, 6, {K_TAB, K_ESC}), K_ESC);
    EXPECT_TRUE(st->plat.con.screen.cursorshown);
    // The field editing ended on stays current, in its own colours.
    EXPECT_EQ(fieldpos(*st), (Pos{7, 19}));
    EXPECT_EQ(readfield(*st), "KELADDR.DAT   ");
    EXPECT_EQ(st->plat.con.screen.attr, roleattr(*st, ROLE_CAPSFIELD));
}

TEST(FieldEditor, SingleRowEntryEndsOnEnter) {
    auto st = kxt::startedstate();
    setrole(*st, ROLE_NUMFIELD);
    writeat(*st, 25, 60, " 1000");
    typekeys(st->plat.con, {'2', '5', ext(SCAN_CTRLEND), K_ENTER});
    EXPECT_EQ(editfields(*st, 25, 60, 64), K_ENTER);
    EXPECT_EQ(readfield(*st), "25   ");
    EXPECT_FALSE(st->plat.con.screen.cursorshown);
}

TEST(FieldEditor, OneFieldRegionKeepsTheCursorInTheClippedField) {
    // COMMENT2 runs from column 44 to 78; the region cuts it at column 50.
    auto st = headerstate();
    typetext(st->plat.con, "abcdefgh");
    typekeys(st->plat.con, {K_TAB, 'Z', K_ENTER});
    EXPECT_EQ(editfields(*st, 22, 44, 50), K_ENTER);
    // "h" wrapped to the first column, and so did Tab.
    EXPECT_EQ(textat(*st, 22, 44, 8), "Zbcdefg ");
    EXPECT_EQ(st->form.field.length, 7);
    EXPECT_EQ(cursorpos(*st), (Pos{22, 45}));
}

TEST(FieldEditor, NeverChangesAnAttribute) {
    auto st = headerstate();
    auto before = st->plat.con.screen.cells;
    typetext(st->plat.con, "John Smith, the elder of the two");
    typekeys(st->plat.con, {K_ENTER, ext(SCAN_DEL), ext(SCAN_CTRLEND), K_BACKSPACE, K_BACKSPACE, ext(SCAN_END), 'x',
                            '9', ext(SCAN_SHIFTTAB), ext(SCAN_HOME), K_TAB, K_TAB, K_TAB, K_TAB});
    typetext(st->plat.con, "(123) 456-7890kld");
    typekeys(st->plat.con, {ext(SCAN_UP), 28, 29, 8, fkey(10)});
    EXPECT_EQ(editfields(*st, 15, 23, 42, 78, 15, 49), SCAN_F10);
    auto after = st->plat.con.screen.cells;
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].attr, before[i].attr) << "cell " << i;
    EXPECT_EQ(textat(*st, 19, 50, 14), "(123) 456-7890");
    EXPECT_EQ(textat(*st, 20, 58, 3), "KLD");
}

TEST(FieldEditor, RegionWithoutFieldsReturnsAtOnce) {
    auto st = kxt::startedstate();
    // Rows 15-23, columns 8-30 hold only labels; no key is scripted, so a
    // wait for one would throw.
    EXPECT_EQ(editfields(*st, 15, 23, 8, 30, 15, 8), K_ESC);
    clearmessage(*st);
    EXPECT_EQ(editfields(*st, 25, 1, 78), K_ESC);
}
