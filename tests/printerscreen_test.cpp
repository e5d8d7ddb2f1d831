// F2: the printer destination and parameters, and the loading of a printer
// set-up from the SETUP table file.
#include <gtest/gtest.h>

#include "forms/display.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "shell/printerscreen.h"
#include "shell/startup.h"
#include "testkit.h"

using namespace kx;
using kxt::textat;

namespace {

// The F2 printer form is driven by queued key codes and judged by the stored parameters, the
// running values such as psetup, and the text on the screen. A test enters a scratch directory,
// often writes a table of set-ups there, builds a state through startup, queues its keys and calls
// editprinter, which takes them in order. The directory comes first because the table has a
// relative name. Keys that run out raise ScriptExhausted, and some tests use that to stop at a
// prompt or in mid typing and look at the screen.
const char* const SETUPFILE = "KELSETUP.DAT";  // filenames 1 of the default settings

// One set-up record. Each control string is given as the bytes of its whole
// slot (shorter ones are padded with byte 255, the end mark); the bytes
// between the slots, which are not read, hold "#".
struct SetupRecord {
    bool initialised = true;
    // Ends up as the second byte of element 0, so 9 here gives {3, 9, ...} once set-up 3 is
    // loaded.
    uint8_t byte7 = 0;
    uint8_t width = 0;
    uint8_t length = 0;
    std::string a, b, lineend, pageend, fifth;
};

// from counts from 1 like the byte numbers of the record, hence the - 1: slot 12 of length 10
// fills rec[11] to rec[20]. Bytes beyond len are dropped, so a string that fills its slot gets no
// end mark.
void putslot(std::string& rec, size_t from, size_t len, const std::string& bytes) {
    for (size_t i = 0; i < len; ++i) rec[from - 1 + i] = i < bytes.size() ? bytes[i] : '\xff';
}

std::string setuprecord(const SetupRecord& s) {
    std::string rec(80, '#');
    if (s.initialised) rec.replace(0, 5, "PRINT");
    rec[6] = static_cast<char>(s.byte7);
    rec[7] = static_cast<char>(s.width);
    rec[8] = static_cast<char>(s.length);
    putslot(rec, 12, 10, s.a);
    putslot(rec, 23, 6, s.b);
    putslot(rec, 30, 6, s.lineend);
    putslot(rec, 37, 6, s.pageend);
    putslot(rec, 44, 6, s.fifth);
    return rec;
}

// A SETUP table file whose set-up n is setups[n - 1]; records 1 and 2 hold
// nothing this program reads.
void writesetupfile(const std::vector<SetupRecord>& setups) {
    // Two 80-byte records come first, so set-up n begins at offset 80 * (n + 1): set-up 1 at 160,
    // set-up 3 at 320.
    std::string file = std::string(80, 'H') + std::string(80, 'H');
    for (const auto& s : setups) file += setuprecord(s);
    kxt::writefile(SETUPFILE, file);
}

// Set-up 3: width 132, length 72, and control strings of every kind.
std::vector<SetupRecord> threesetups() {
    SetupRecord plain;
    plain.width = 80;
    plain.length = 66;
    SetupRecord wide;
    wide.byte7 = 9;
    wide.width = 132;
    wide.length = 72;
    // The escape byte is octal because a hex escape takes all hex digits that follow: "\x1bE"
    // would be read as one number, 0x1bE. An octal escape ends after three digits at most.
    wide.a = "\033E";
    wide.b = "\x1b(s16H";
    wide.lineend = "\r\n";
    wide.pageend = "\f";
    wide.fifth = "\x01\x02";
    return {plain, plain, wide};
}

// The menu screen with set-up 1, width 80, length 66, and two bytes after
// the fourth in element 0.
std::unique_ptr<State> printerstate() {
    auto st = kxt::newstate();
    // The length is given because the second byte is zero and would end a plain C string after one
    // character. 0x50 is width 80 and 0x42 is length 66; 7 and 11 must come through a load
    // unchanged.
    st->set.prtparms[0] = std::string("\x01\x00\x50\x42\x07\x0b", 6);
    startup(*st);
    return st;
}

void editprinterwith(State& st, std::initializer_list<int> keys) {
    // The keys must be queued first, since editprinter reads them at once and throws
    // ScriptExhausted if the list ends before the form does.
    typekeys(st.plat.con, keys);
    editprinter(st);
}

// Element 0 as numbers.
std::vector<int> parmbytes(const State& st) {
    std::vector<int> out;
    // char may be signed, and then width 132 would come out as -124 without the cast.
    for (char c : st.set.prtparms[0]) out.push_back(static_cast<uint8_t>(c));
    return out;
}

struct Shown {
    std::string setup, width, length, margin, offset;
};

Shown shown(const State& st) {
    return {textat(st, 6, 70, 1), textat(st, 7, 53, 3), textat(st, 7, 66, 3), textat(st, 8, 53, 2),
            textat(st, 8, 66, 3)};
}

void expectshown(const State& st, const Shown& want, const std::string& what) {
    Shown s = shown(st);
    EXPECT_EQ(s.setup, want.setup) << what;
    EXPECT_EQ(s.width, want.width) << what;
    EXPECT_EQ(s.length, want.length) << what;
    EXPECT_EQ(s.margin, want.margin) << what;
    EXPECT_EQ(s.offset, want.offset) << what;
}

std::string row25(const State& st) { return kxt::rowtext(st, 25).substr(0, 78); }

}  // namespace

TEST(PrinterScreen, NewSetupNumberLoadsItsSetupUnlessASizeWasTyped) {
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        std::vector<int> element0;
        Shown screen;
    };
    // Tab leaves the destination for SETUP, whose one character fills the field and moves on to
    // WIDTH. So '1', '0', '0' after '3' is a typed width, which wins over the 132 of the record
    // while length 72 is still loaded. In the third case a tab skips WIDTH, and " 60" wins over
    // 72.
    const Case cases[] = {
        {"set-up alone", {K_TAB, '3', fkey(1)}, {3, 9, 132, 72, 7, 11}, {"3", "132", " 72", " 0", "  0"}},
        {"set-up and a new width",
         {K_TAB, '3', '1', '0', '0', fkey(1)},
         {3, 9, 100, 72, 7, 11},
         {"3", "100", " 72", " 0", "  0"}},
        {"set-up and a new length",
         {K_TAB, '3', K_TAB, ' ', '6', '0', fkey(1)},
         {3, 9, 132, 60, 7, 11},
         {"3", "132", " 60", " 0", "  0"}},
    };
    for (const auto& c : cases) {
        kxt::ScratchDir dir;
        writesetupfile(threesetups());
        auto st = printerstate();
        editprinterwith(*st, c.keys);
        EXPECT_EQ(parmbytes(*st), c.element0) << c.what;
        expectshown(*st, c.screen, c.what);
        EXPECT_EQ(st->psetup, 3) << c.what;
        EXPECT_EQ(st->set.prtparms[1], "\033E") << c.what;
        EXPECT_EQ(st->set.prtparms[2], "\x1b(s16H") << c.what;
        EXPECT_EQ(st->set.prtparms[3], "\r\n") << c.what;
        EXPECT_EQ(st->set.prtparms[4], "\f") << c.what;
        // The fifth string comes back as its whole six-byte slot, padding included; the other four
        // stop at the end mark.
        EXPECT_EQ(st->set.prtparms[5], "\x01\x02\xff\xff\xff\xff") << c.what;
        EXPECT_EQ(st->plat.con.tones, 0) << c.what;
    }
}

TEST(PrinterScreen, SizesMarginAndOffsetAreStoredAsTyped) {
    kxt::ScratchDir dir;  // no SETUP file: loading one would stop at the prompt
    auto st = printerstate();
    // Width "300" fills its field and moves on to LENGTH; "-5" and " -1"
    // fill MARGIN and OFFSET.
    editprinterwith(*st, {K_TAB, K_TAB, '3', '0', '0', K_TAB, '-', '5', ' ', '-', '1', fkey(1)});
    // A size keeps one byte: 300 - 256 = 44.
    EXPECT_EQ(parmbytes(*st), (std::vector<int>{1, 0, 44, 66, 7, 11}));
    EXPECT_EQ(st->fwidth, 44);
    EXPECT_EQ(st->fmargin, -5);
    // The offset wraps as an unsigned byte, -1 becoming 255, whereas the margin above keeps its
    // sign.
    EXPECT_EQ(st->foffset, 255);
    expectshown(*st, {"1", " 44", " 66", "-5", "255"}, "after F2");
    EXPECT_FALSE(fileexists(SETUPFILE));
}

TEST(PrinterScreen, SizeOfZeroOrAsShownKeepsTheStoredByte) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    st->set.prtparms[0] = std::string("\x01\x00\x50\x42", 4);
    startup(*st);
    // A zero width and the shown length typed again change nothing.
    editprinterwith(*st, {K_TAB, K_TAB, ext(SCAN_CTRLEND), '0', K_TAB, '6', '6', ' ', fkey(1)});
    EXPECT_EQ(parmbytes(*st), (std::vector<int>{1, 0, 80, 66}));
    expectshown(*st, {"1", " 80", " 66", " 0", "  0"}, "after F2");
}

TEST(PrinterScreen, BlankOrZeroSetupLoadsNothing) {
    for (int typed : {' ', '0'}) {
        kxt::ScratchDir dir;
        writesetupfile(threesetups());
        auto st = printerstate();
        // The blank or 0 fills SETUP, so "99 " lands in WIDTH. It is stored although no set-up is
        // loaded, and set-up number 1 stays in the first byte.
        editprinterwith(*st, {K_TAB, typed, '9', '9', ' ', fkey(1)});
        EXPECT_EQ(parmbytes(*st), (std::vector<int>{1, 0, 99, 66, 7, 11})) << "typed " << typed;
        EXPECT_EQ(st->set.prtparms[1], "") << "typed " << typed;
        EXPECT_EQ(textat(*st, 6, 70, 1), "1") << "typed " << typed;
        EXPECT_EQ(st->plat.con.tones, 0);
    }
}

TEST(PrinterScreen, SetupWithoutPrintIsRefusedAndTheOldNumberShows) {
    // Set-up 3 is not initialised; set-up 5 lies past the end of the file.
    for (int n : {3, 5}) {
        std::string what = "set-up " + std::to_string(n);
        auto setups = threesetups();
        // Index 2 is set-up 3. Set-up 5 needs no change: three set-ups make a file of 400 bytes,
        // and the fifth would begin at 480.
        setups[2].initialised = false;
        {
            kxt::ScratchDir dir;
            writesetupfile(setups);
            auto st = printerstate();
            typekeys(st->plat.con, {K_TAB, n + '0', fkey(1)});
            EXPECT_THROW(editprinter(*st), ScriptExhausted);  // waiting for a key at the message
            std::string want = std::string(17, ' ') + "Table for SETUP " + std::to_string(n) +
                               "  has not been initialized...";
            EXPECT_EQ(row25(*st), want + std::string(78 - want.size(), ' ')) << what;
            EXPECT_TRUE(kxt::inrole(*st, 25, 1, 78, ROLE_NORMAL));
        }
        // The second run adds a key that dismisses the message, so editprinter returns and the
        // state can be compared.
        kxt::ScratchDir dir;
        writesetupfile(setups);
        auto st = printerstate();
        auto before = st->set.prtparms;
        editprinterwith(*st, {K_TAB, n + '0', fkey(1), 'x'});
        EXPECT_EQ(st->set.prtparms, before) << what;
        EXPECT_EQ(st->psetup, 1) << what;
        EXPECT_EQ(textat(*st, 6, 70, 1), "1") << what;
        EXPECT_EQ(row25(*st), std::string(78, ' ')) << what;
    }
}

TEST(PrinterScreen, MissingSetupFileAsksForTheDiskette) {
    {
        kxt::ScratchDir dir;
        auto st = printerstate();
        typekeys(st->plat.con, {K_TAB, '3', fkey(1)});
        EXPECT_THROW(editprinter(*st), ScriptExhausted);
        std::string want = std::string(12, ' ') + "Place diskette with KELSETUP.DAT   in default drive...";
        EXPECT_EQ(row25(*st), want + std::string(78 - want.size(), ' '));
    }
    // Esc gives up: nothing loaded, and no file made.
    kxt::ScratchDir dir;
    auto st = printerstate();
    auto before = st->set.prtparms;
    editprinterwith(*st, {K_TAB, '3', fkey(1), 'x', K_ESC});
    EXPECT_EQ(st->set.prtparms, before);
    EXPECT_EQ(textat(*st, 6, 70, 1), "1");
    EXPECT_EQ(st->plat.con.tones, 2);  // asked twice: 'x' tried again
    EXPECT_FALSE(fileexists(SETUPFILE));
    EXPECT_EQ(row25(*st), std::string(78, ' '));
}

TEST(PrinterScreen, AnyOtherKeyRetriesTheFailedRead) {
    kxt::ScratchDir dir;
    writesetupfile(threesetups());
    auto st = printerstate();
    // The first open and the first read of the table fail, as from a
    // diskette not yet in the drive.
    int opens = 0, reads = 0;
    // Returning true makes the operation fail. First try: open 1 fails. After 'x': open 2 works,
    // read 1 fails. After F1: open 3 and read 2 work. The hook holds the counters by reference, so
    // they must outlive the call to editprinter.
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        if (path.find("KELSETUP") == std::string::npos) return false;
        if (op == FsOp::Open) return ++opens == 1;
        if (op == FsOp::Read) return ++reads == 1;
        return false;
    };
    editprinterwith(*st, {K_TAB, '3', fkey(1), 'x', ext(SCAN_F1)});
    EXPECT_EQ(parmbytes(*st), (std::vector<int>{3, 9, 132, 72, 7, 11}));
    EXPECT_EQ(st->plat.con.tones, 2);
    // Both prompts took a key, F1 included; at the prompt F1 is a retry and does not close the
    // form.
    EXPECT_TRUE(st->plat.con.script.empty());
}

TEST(LoadSetup, ControlStringsEndAtByte255ExceptTheFifth) {
    kxt::ScratchDir dir;
    SetupRecord s;
    // 255 is an ordinary value here and in width, not an end mark. A loaded length of 0 is stored
    // too, unlike a width of 0 typed on the form.
    s.byte7 = 0xff;
    s.width = 255;
    s.length = 0;
    s.a = std::string("\033E\377junk!!!", 10);  // two bytes, the end mark, then anything
    s.b = "ABCDEF";                             // fills its slot: no end mark
    s.lineend = std::string("\r\n\xff\r\n\r", 6);
    s.pageend = "";  // starts with the end mark
    s.fifth = std::string("\xff\x01\xff\x02\x00\x03", 6);
    writesetupfile({s});
    auto st = printerstate();
    loadsetup(*st, 1);
    EXPECT_EQ(parmbytes(*st), (std::vector<int>{1, 255, 255, 0, 7, 11}));
    const auto& p = st->set.prtparms;
    EXPECT_EQ(p[1], "\033E");
    EXPECT_EQ(p[2], "ABCDEF");
    EXPECT_EQ(p[3], "\r\n");
    EXPECT_EQ(p[4], "");
    EXPECT_EQ(p[5], std::string("\xff\x01\xff\x02\x00\x03", 6));
    EXPECT_EQ(st->plat.con.tones, 0);
}

TEST(PrinterScreen, SetupOfTenOrMoreShowsAStarAndStays) {
    kxt::ScratchDir dir;
    writesetupfile(threesetups());
    auto st = kxt::newstate();
    st->set.prtparms[0] = std::string("\x0c\x00\x50\x42", 4);
    startup(*st);
    // 0x0c is set-up 12, which does not fit the one-character field. The blank after the star and
    // the normal role on both sides show that the field was not widened.
    EXPECT_EQ(textat(*st, 6, 70, 2), "* ");
    EXPECT_TRUE(kxt::inrole(*st, 6, 69, 1, ROLE_NORMAL));
    EXPECT_TRUE(kxt::inrole(*st, 6, 71, 1, ROLE_NORMAL));
    // Left alone, the star loads nothing; a digit typed over it loads.
    editprinterwith(*st, {fkey(1)});
    EXPECT_EQ(st->psetup, 12);
    EXPECT_EQ(st->set.prtparms[0], std::string("\x0c\x00\x50\x42", 4));
    EXPECT_EQ(textat(*st, 6, 70, 1), "*");
    editprinterwith(*st, {K_TAB, '2', fkey(1)});
    EXPECT_EQ(st->psetup, 2);
    EXPECT_EQ(textat(*st, 6, 70, 1), "2");
}

TEST(PrinterScreen, DestinationIsStoredInCapitalsAndEscDiscardsTyping) {
    kxt::ScratchDir dir;
    {
        auto st = printerstate();
        // No closing key follows, so the form is seen in mid typing: "LPT" over "SCRN:" leaves
        // "LPTN:".
        typekeys(st->plat.con, {'l', 'p', 't'});
        EXPECT_THROW(editprinter(*st), ScriptExhausted);
        std::string want = std::string(19, ' ') + "Change PRINTER Parameters, then Press F1";
        EXPECT_EQ(row25(*st), want + std::string(78 - want.size(), ' '));
        EXPECT_EQ(textat(*st, 6, 54, 5), "LPTN:");
    }
    {
        auto st = printerstate();
        editprinterwith(*st, {'l', 'p', 't', '1', ':', fkey(3)});
        EXPECT_EQ(st->set.filenames[0], "LPT1:");
    }
    auto st = printerstate();
    auto before = st->set;
    // No table exists here, so a load would stop at the diskette prompt and run out of keys; Esc
    // must return without trying one.
    editprinterwith(*st, {'l', 'p', 't', '2', ':', K_TAB, '4', '1', '2', '0', K_TAB, '-', '9', K_ESC});
    EXPECT_EQ(st->set.filenames[0], "SCRN:");
    EXPECT_EQ(st->set.prtparms, before.prtparms);
    EXPECT_EQ(st->fmargin, 0);
    EXPECT_EQ(textat(*st, 6, 54, 5), "SCRN:");
    expectshown(*st, {"1", " 80", " 66", " 0", "  0"}, "after Esc");
}

TEST(PrinterScreen, MenuF2ThenF9HandsBackTheLoadedSetup) {
    kxt::ScratchDir dir;
    writesetupfile(threesetups());
    auto st = printerstate();
    savesettings(st->plat.fs, st->set);
    int started = 0;
    st->plat.suite.exechook = [&](const std::string&) { return ++started > 0; };
    // No tab before '3': "lpt1:" fills its five-character field and the cursor moves on to SETUP.
    typekeys(st->plat.con, {fkey(2), 'l', 'p', 't', '1', ':', '3', fkey(1), fkey(9)});
    menuloop(*st);
    EXPECT_EQ(started, 1);

    // A fresh Settings read from the same path shows what reached the file, not what is still in
    // memory.
    Settings back;
    back.path = st->set.path;
    bool missing = false;
    std::string msg;
    ASSERT_TRUE(loadsettings(st->plat.fs, back, missing, msg)) << msg;
    EXPECT_EQ(back.filenames[0], "LPT1:");
    EXPECT_EQ(back.prtparms[0], std::string("\x03\x09\x84\x48\x07\x0b", 6));
    EXPECT_EQ(back.prtparms[1], "\033E");
    EXPECT_EQ(back.prtparms[5], "\x01\x02\xff\xff\xff\xff");
    EXPECT_EQ(back.filenames[2], "KELNAME.DAT   ");
}
