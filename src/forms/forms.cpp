/*
 * Joins the form tables at compile time into one flat stream of definitions, which a cursor in
 * st.form then walks. A walk begins with setform; takecount loads the number of items, and
 * nextfield or takefield goes on from there until the block runs out, while drawform does its own
 * counting. That cursor, the last item and the current field are shared by every caller, so
 * starting a second walk abandons the first. fieldlength and fieldarea read the definitions alone
 * and leave that state untouched.
 */
#include "forms/forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "forms/display.h"

namespace kx {

namespace {

// The main form.
constexpr FormItem MAINITEMS[] = {
    {6, 3, 0, "", "* * * KLD GEDCOM Export/Import Program  * * *"},
    {6, 5, 5, "", "FILE Names:"},
    {1, 6, 8, "", "NAME File:"},
    {8, 6, 19, "NFS", "              "},
    {1, 7, 8, "", "ADDR File:"},
    {8, 7, 19, "AFS", "              "},
    {1, 8, 8, "", "MISC File:"},
    {8, 8, 19, "MFS", "              "},
    {1, 9, 8, "", "INDX File:"},
    {8, 9, 19, "IFS", "              "},
    {1, 10, 8, "", "SELECT   :"},
    {8, 10, 19, "SFW", "              "},
    {1, 11, 8, "", "TRANSFER :"},
    {8, 11, 19, "TFW", "              "},
    {6, 5, 38, "", "PRINTER Parameters:"},
    {1, 6, 40, "", "Printer DEST:"},
    {8, 6, 54, "pdest", "     "},
    {1, 6, 61, "", "SETUP #:"},
    {9, 6, 70, "psetup", " "},
    {1, 7, 40, "", "Forms WIDTH:"},
    {9, 7, 53, "fwidth", "   "},
    {1, 7, 58, "", "LENGTH:"},
    {9, 7, 66, "flength", "   "},
    {1, 8, 45, "", "MARGIN:"},
    {9, 8, 53, "fmargin", "  "},
    {1, 8, 58, "", "OFFSET:"},
    {9, 8, 66, "foffset", "   "},
    {6, 14, 5, "", "PRESS Function Key to Select Option"},
    {1, 15, 8, "", "F1  Change FILE Names"},
    {1, 16, 8, "", "F2  Change PRINTER Parameters"},
    {1, 17, 8, "", "F3  Change TRANSFER Information"},
    {1, 18, 8, "", "F4  EXPORT Information"},
    {1, 19, 8, "", "F5  IMPORT Information"},
    {1, 20, 8, "", "F6  LIST Exported Data File"},
    {1, 21, 8, "", "F7  CONVERT Address File"},
    {1, 23, 8, "", "F9  RETURN to MAIN MENU"},
};

// The transfer options panel.
constexpr FormItem OPTIONSITEMS[] = {
    {6, 13, 49, "", "Information to TRANSFER"},
    {6, 14, 51, "", "0"},
    {1, 14, 52, "", ".Name Record"},
    {1, 15, 51, "", "1.Places (Birth,Death,Marr)"},
    {1, 16, 51, "", "2.Spouse Record"},
    {1, 17, 51, "", "3.Education Record"},
    {1, 18, 51, "", "4.Work Record"},
    {1, 19, 51, "", "5.Military Record"},
    {1, 20, 51, "", "6.Medical Record"},
    {1, 21, 51, "", "7.Address Records"},
    {1, 22, 51, "", "8.Comment Records"},
};

// The unprocessed-lines add-on, drawn by the import below the options.
constexpr FormItem UNPROCITEMS[] = {
    {6, 23, 51, "", "Unprocessed Data Lines"},
};

// The transfer file header record.
constexpr FormItem HEADERITEMS[] = {
    {6, 13, 47, "", "Transfer File Header Record"},
    {1, 14, 42, "", "Submitted by"},
    {1, 15, 44, "", "Name:"},
    {7, 15, 49, "SUBNAME", "                              "},
    {1, 16, 44, "", "Address:"},
    {7, 16, 52, "ADDRESS1", "                           "},
    {7, 17, 52, "ADDRESS2", "                           "},
    {7, 18, 52, "ADDRESS3", "                           "},
    {1, 19, 44, "", "Phone:"},
    {9, 19, 50, "PHONE", "(000) 000-0000"},
    {1, 20, 42, "", "System:  Source="},
    {8, 20, 58, "SOURCE", "KLD"},
    {1, 20, 62, "", "Destination="},
    {8, 20, 74, "DEST", "KLD"},
    {1, 21, 42, "", "Comments:"},
    {7, 21, 51, "COMMENT1", "                            "},
    {7, 22, 44, "COMMENT2", "                                   "},
    {7, 23, 44, "COMMENT3", "                                   "},
};

// The name-count add-on, drawn by the import into the header form.
constexpr FormItem NAMECNTITEMS[] = {
    {1, 14, 61, "", "(# Name Recs=    )"},
    {4, 14, 74, "NAMECNT", "    "},
};

// The definition stream: each block its count line, then its items. The
// count lines and the places of the blocks are counted here, from the
// blocks themselves.
template <size_t... N>
constexpr std::array<FormItem, (0 + ... + (N + 1))> formstream(const FormItem (&... blocks)[N]) {
    std::array<FormItem, (0 + ... + (N + 1))> stream{};
    size_t at = 0;
    auto append = [&](const FormItem* items, size_t n) {
        // Kind 0 is what tells a count line from an item, so no table entry may use it as its
        // colour role.
        stream[at++] = FormItem{0, static_cast<int>(n), 0, "", ""};
        for (size_t i = 0; i < n; ++i) stream[at++] = items[i];
    };
    (append(blocks, N), ...);
    return stream;
}

constexpr auto STREAM = formstream(MAINITEMS, OPTIONSITEMS, UNPROCITEMS, HEADERITEMS, NAMECNTITEMS);
// Counts the count lines too, so it is the end of the stream and serves as the "not found" index.
constexpr int NUMDEFS = static_cast<int>(STREAM.size());

template <size_t N>
constexpr int blocklength(const FormItem (&)[N]) {
    // The extra one is the block's count line: the 36 items of the main form put OPTIONSFORM at
    // 37.
    return static_cast<int>(N) + 1;
}

// Compares whole names and minds case, so "DEST" and "pdest" stay apart; written out so that it
// can run in constant expressions.
constexpr bool samename(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The place in the stream of the item named name; NUMDEFS when none is.
constexpr int itemnamed(const char* name) {
    for (int i = 0; i < NUMDEFS; ++i) {
        const FormItem& it = STREAM[static_cast<size_t>(i)];
        // The first match wins, so a name looked up this way should occur once in all the blocks
        // together.
        if (it.kind != 0 && samename(it.name, name)) return i;
    }
    return NUMDEFS;
}

}  // namespace

const FormItem* const FORMDEFS = STREAM.data();
extern const int MAINFORM = 0;
extern const int OPTIONSFORM = MAINFORM + blocklength(MAINITEMS);
extern const int UNPROCADDON = OPTIONSFORM + blocklength(OPTIONSITEMS);
extern const int HEADERFORM = UNPROCADDON + blocklength(UNPROCITEMS);
extern const int NAMECNTADDON = HEADERFORM + blocklength(HEADERITEMS);
extern const int PRINTERFIELDS = itemnamed("pdest");
// Labels between the fields count as well: pdest is at 17 and foffset at 27, which gives 11 items
// for 6 fields.
extern const int NUMPRINTERITEMS = itemnamed("foffset") - itemnamed("pdest") + 1;
// A renamed or reordered printer field stops the build here instead of giving a wrong start or
// count.
static_assert(itemnamed("foffset") < NUMDEFS && itemnamed("pdest") < itemnamed("foffset"),
              "the printer fields run from pdest to foffset");

void setform(State& st, int at, int left) {
    st.form.cursor = at;
    // At a count line nothing is left until takecount has run. With an explicit count takecount
    // must not be called: the cursor is then on an item, and the count would drop to 0.
    st.form.left = left < 0 ? 0 : left;
}

void takecount(State& st) {
    FormState& f = st.form;
    if (f.cursor < NUMDEFS && FORMDEFS[f.cursor].kind == 0)
        st.form.left = FORMDEFS[f.cursor++].row;
    else
        st.form.left = 0;
}

// Reads the next item of the block and counts it off.
static bool takeitem(State& st) {
    FormState& f = st.form;
    // Stopping at the block's own count keeps the next block's count line from being taken for an
    // item.
    if (f.left <= 0 || f.cursor >= NUMDEFS) return false;
    f.item = FORMDEFS[f.cursor++];
    --f.left;
    return true;
}

static int itemcolumn(const FormItem& it) {
    if (it.col != 0) return it.col;
    int len = static_cast<int>(std::string(it.text).size());
    // Centres within 79 columns, an exact half going right: a text of 45 characters starts at 17,
    // one of 44 at 18 (17.5 rounded).
    return static_cast<int>(std::lround((79 - len) / 2.0));
}

// Walks the block without the cursor, counting named items only. at has to be a count line,
// because its row is read as the number of items. In the main form n = 8 reaches psetup and gives
// 1; n below 1 gives 0.
int fieldlength(int at, int n) {
    const int end = at + 1 + FORMDEFS[at].row;
    for (int i = at + 1; i < end; ++i) {
        const FormItem& it = FORMDEFS[i];
        if (it.name[0] != '\0' && --n == 0) return static_cast<int>(std::string_view(it.text).size());
    }
    return 0;
}

// Grows a box around the named items, passing over labels. From pdest to foffset it gives rows 6-8
// and columns 53-70, yet the start is (6, 54): the first field need not stand in the box's corner.
// first has to be a defined name, since its entry is read before the loop.
FieldArea fieldarea(const char* first, const char* last) {
    const FormItem& f = FORMDEFS[itemnamed(first)];
    FieldArea a{f.row, f.row, itemcolumn(f), 0, f.row, itemcolumn(f)};
    for (int i = itemnamed(first); i <= itemnamed(last) && i < NUMDEFS; ++i) {
        const FormItem& it = FORMDEFS[i];
        if (it.name[0] == '\0') continue;
        const int col = itemcolumn(it);
        a.firstrow = std::min(a.firstrow, it.row);
        a.lastrow = std::max(a.lastrow, it.row);
        a.leftcol = std::min(a.leftcol, col);
        a.rightcol = std::max(a.rightcol, col + static_cast<int>(std::string_view(it.text).size()) - 1);
    }
    return a;
}

void drawform(State& st) {
    takecount(st);
    showcursor(st.plat.con.screen, false);
    while (takeitem(st)) {
        // The item's kind doubles as its colour role. Fields are drawn with their default texts,
        // so stored values have to be written after this.
        setrole(st, st.form.item.kind);
        writeat(st, st.form.item.row, itemcolumn(st.form.item), st.form.item.text);
    }
}

bool nextfield(State& st) {
    FormState& f = st.form;
    while (takeitem(st)) {
        if (f.item.name[0] == '\0') continue;
        Field& fd = f.field;
        fd.row = f.item.row;
        fd.first = itemcolumn(f.item);
        fd.length = static_cast<int>(std::string(f.item.text).size());
        fd.last = fd.first + fd.length - 1;
        int role = f.item.kind;
        // A role beyond the colour tables falls back to 7 on 0.
        fd.fg = role < static_cast<int>(st.set.fgcolor.size()) ? st.set.fgcolor[role] : 7;
        fd.bg = role < static_cast<int>(st.set.bgcolor.size()) ? st.set.bgcolor[role] : 0;
        // Left current on return, so a caller can write the field's value straight away in the
        // right colours.
        setrole(st, role);
        locate(st.plat.con.screen, fd.row, fd.first);
        showcursor(st.plat.con.screen, false);
        return true;
    }
    // Clears the last item, so its name reads as empty after the end; the current field still
    // describes the last one found.
    f.item = FormItem{0, 0, 0, "", ""};
    return false;
}

bool takefield(State& st, std::string& name, std::string& text) {
    if (!nextfield(st)) {
        name.clear();
        text.clear();
        return false;
    }
    name = st.form.item.name;
    text = readfield(st);
    return true;
}

std::string readfield(State& st) {
    const Field& fd = st.form.field;
    st.form.readback = textat(st.plat.con.screen, fd.row, fd.first, fd.length);
    return st.form.readback;
}

void drawframe(State& st, int row, int col) {
    const std::string& fc = st.set.framechars;
    // Positions in framechars count from 1; a string that is too short gives blanks for the
    // missing parts.
    auto ch = [&](int i) { return static_cast<uint8_t>(i - 1 < static_cast<int>(fc.size()) ? fc[i - 1] : ' '); };
    Screen& s = st.plat.con.screen;
    showcursor(s, false);
    putrepeat(s, row, col, 1, ch(1));
    // The edge fills columns col + 1 to 78, between the corners: 37 cells when col is 41.
    putrepeat(s, row, col + 1, 78 - col, ch(2));
    putrepeat(s, row, 79, 1, ch(3));
    for (int i = row + 1; i <= 23; ++i) {
        putrepeat(s, i, col, 1, ch(4));
        putrepeat(s, i, 79, 1, ch(5));
    }
    putrepeat(s, 24, col, 1, ch(6));
    putrepeat(s, 24, col + 1, 78 - col, ch(7));
    putrepeat(s, 24, 79, 1, ch(8));
}

void clearframe(State& st, int row, int col) {
    setrole(st, ROLE_NORMAL);
    // Stays one cell inside the border on each side, so the frame remains: for a frame at (12, 41)
    // rows 13-23 and columns 42-78. The normal colours stay current afterwards.
    for (int i = row + 1; i <= 23; ++i) blankrow(st, i, col + 1, 78);
}

}  // namespace kx
