// The main menu screen, its key loop and the transfer options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "forms/display.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "testkit.h"

using namespace kx;
using kxt::inrole;
using kxt::textat;

namespace {

struct Label {
    int row, col;
    const char* text;
    int role;
};

}  // namespace

TEST(MenuScreen, EveryItemAtItsPlaceInItsRole) {
    auto st = kxt::startedstate();
    const Label labels[] = {
        {3, 17, "* * * KLD GEDCOM Export/Import Program  * * *", ROLE_HEADING},
        {5, 5, "FILE Names:", ROLE_HEADING},
        {6, 8, "NAME File:", ROLE_NORMAL},
        {11, 8, "TRANSFER :", ROLE_NORMAL},
        {5, 38, "PRINTER Parameters:", ROLE_HEADING},
        {6, 40, "Printer DEST:", ROLE_NORMAL},
        {6, 61, "SETUP #:", ROLE_NORMAL},
        {7, 40, "Forms WIDTH:", ROLE_NORMAL},
        {7, 58, "LENGTH:", ROLE_NORMAL},
        {8, 45, "MARGIN:", ROLE_NORMAL},
        {8, 58, "OFFSET:", ROLE_NORMAL},
        {14, 5, "PRESS Function Key to Select Option", ROLE_HEADING},
        {15, 8, "F1  Change FILE Names", ROLE_NORMAL},
        {21, 8, "F7  CONVERT Address File", ROLE_NORMAL},
        {23, 8, "F9  RETURN to MAIN MENU", ROLE_NORMAL},
        {13, 49, "Information to TRANSFER", ROLE_HEADING},
        {14, 51, "0", ROLE_HEADING},
        {14, 52, ".Name Record", ROLE_NORMAL},
        {22, 52, ".Comment Records", ROLE_NORMAL},
        // Field values written by showfiles and showprinter.
        {6, 19, "KELNAME.DAT   ", ROLE_CAPSFIELD},
        {11, 19, "KELXFER.TXT   ", ROLE_CAPSFIELD},
        {6, 54, "SCRN:", ROLE_CAPSFIELD},
        {6, 70, "1", ROLE_NUMFIELD},
        {7, 53, " 80", ROLE_NUMFIELD},
        {7, 66, " 66", ROLE_NUMFIELD},
        {8, 53, " 0", ROLE_NUMFIELD},
        {8, 66, "  0", ROLE_NUMFIELD},
    };
    for (const auto& l : labels) {
        int len = static_cast<int>(std::string(l.text).size());
        EXPECT_EQ(textat(*st, l.row, l.col, len), l.text) << "row " << l.row << " col " << l.col;
        EXPECT_TRUE(inrole(*st, l.row, l.col, len, l.role)) << l.text;
    }
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(inrole(*st, 14 + k, 51, 1, ROLE_HEADING)) << "digit " << k;
}

TEST(MenuScreen, FramesShareBottomRowAndRightColumn) {
    auto st = kxt::startedstate();
    const std::string& fc = st->set.framechars;
    auto ch = [&](int r, int c) { return static_cast<char>(cellat(st->plat.con.screen, r, c).ch); };
    EXPECT_EQ(ch(1, 1), fc[0]);
    EXPECT_EQ(ch(1, 40), fc[1]);
    EXPECT_EQ(ch(1, 79), fc[2]);
    EXPECT_EQ(ch(5, 1), fc[3]);
    EXPECT_EQ(ch(5, 79), fc[4]);
    // The options frame was drawn last: its corners sit on the outer frame.
    EXPECT_EQ(ch(12, 41), fc[0]);
    EXPECT_EQ(ch(12, 79), fc[2]);
    EXPECT_EQ(ch(24, 41), fc[5]);
    EXPECT_EQ(ch(24, 79), fc[7]);
    EXPECT_EQ(ch(24, 1), fc[5]);
    EXPECT_TRUE(inrole(*st, 1, 1, 79, ROLE_ACTIVE));
    EXPECT_TRUE(inrole(*st, 12, 41, 39, ROLE_INACTIVE));
    EXPECT_TRUE(inrole(*st, 24, 41, 39, ROLE_INACTIVE));
    EXPECT_TRUE(inrole(*st, 24, 1, 40, ROLE_ACTIVE));
}

TEST(MenuScreen, PrinterBytesShowAsSetupWidthLength) {
    auto st = kxt::newstate();
    st->set.prtparms[0] = std::string("\x03\x00\x50\x42", 4);
    startup(*st);
    EXPECT_EQ(textat(*st, 6, 70, 1), "3");
    EXPECT_EQ(textat(*st, 7, 53, 3), " 80");
    EXPECT_EQ(textat(*st, 7, 66, 3), " 66");
    EXPECT_EQ(textat(*st, 8, 53, 2), " 0");
    EXPECT_EQ(textat(*st, 8, 66, 3), "  0");
}

TEST(MenuScreen, HeaderDefaultsComeFromTheHeaderForm) {
    auto st = kxt::startedstate();
    EXPECT_EQ(st->hdrvals[1], std::string(30, ' '));
    EXPECT_EQ(st->hdrvals[5], "(000) 000-0000");
    EXPECT_EQ(st->hdrvals[6], "KLD");
    EXPECT_EQ(st->hdrvals[7], "KLD");
    EXPECT_EQ(st->hdrvals[8], std::string(28, ' '));
    EXPECT_EQ(st->hdrvals[10], std::string(35, ' '));
    EXPECT_EQ(st->infomask, 255);
}

TEST(Colours, BlinkingForegroundSetsBit7) {
    EXPECT_EQ(attribute(20, 1), 148);
    EXPECT_EQ(attribute(7, 1), 23);
    int fg = 0, bg = 0;
    attrcolours(148, fg, bg);
    EXPECT_EQ(fg, 20);
    EXPECT_EQ(bg, 1);
}

// Every function waits for a key at some point (an editor, a question, or
// the key after a message that a file is missing); a script that ends there
// shows the screen while the function runs.
static std::unique_ptr<State> runninginfunction(int key) {
    auto st = kxt::startedstate();
    kxt::ScratchDir dir;  // no database files: the file functions stop at their first open
    typekeys(st->plat.con, {key});
    EXPECT_THROW(menuloop(*st), ScriptExhausted);
    return st;
}

TEST(MenuLoop, FunctionKeysHighlightTheirLabelWhileRunning) {
    for (int n = 1; n <= 7; ++n) {
        auto st = runninginfunction(fkey(n));
        EXPECT_EQ(st->menukey, SCAN_F1 + n - 1);
        EXPECT_TRUE(inrole(*st, 14 + n, 8, 2, ROLE_HEADING)) << "F" << n;
        EXPECT_EQ(textat(*st, 14 + n, 8, 2), "F" + std::to_string(n));
    }
}

TEST(MenuLoop, CharactersActAsTheFunctionKeyOfTheirCode) {
    for (int c : {';', '<', '=', '>', '?', '@', 'A'}) {
        auto st = runninginfunction(c);
        EXPECT_EQ(st->menukey, c) << static_cast<char>(c);
        EXPECT_TRUE(inrole(*st, c - 44, 8, 2, ROLE_HEADING)) << static_cast<char>(c);
    }
    auto st = kxt::startedstate();
    st->plat.suite.exechook = [](const std::string&) { return true; };
    typekeys(st->plat.con, {'C'});
    menuloop(*st);  // "C" leaves like F9; the script holds nothing else
    EXPECT_TRUE(st->plat.con.script.empty());
    EXPECT_TRUE(inrole(*st, 23, 8, 2, ROLE_HEADING));
}

TEST(MenuLoop, OtherKeysSoundTheToneAndChangeNothing) {
    auto st = kxt::startedstate();
    EXPECT_THROW(menuloop(*st), ScriptExhausted);  // the resting menu screen
    auto before = st->plat.con.screen.cells;
    typekeys(st->plat.con, {fkey(8), fkey(10), K_ENTER, ext(SCAN_UP), ext(SCAN_LEFT), 'x'});
    EXPECT_THROW(menuloop(*st), ScriptExhausted);
    EXPECT_EQ(st->plat.con.tones, 6);
    EXPECT_EQ(st->menukey, 0);
    auto after = st->plat.con.screen.cells;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].ch, before[i].ch) << i;
        EXPECT_EQ(after[i].attr, before[i].attr) << i;
    }
}

TEST(MenuLoop, AfterAFunctionItsLabelReturnsToNormal) {
    auto st = kxt::startedstate();
    typekeys(st->plat.con, {fkey(2), K_ESC, fkey(3), K_ESC});
    EXPECT_THROW(menuloop(*st), ScriptExhausted);  // back at the menu's key wait
    EXPECT_TRUE(inrole(*st, 16, 8, 2, ROLE_NORMAL));
    EXPECT_TRUE(inrole(*st, 17, 8, 2, ROLE_NORMAL));
    EXPECT_EQ(st->menukey, SCAN_F3);
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), std::string(78, ' '));
}

TEST(HandBack, PromptsForTheProgramDiskUntilKelmenuStarts) {
    auto st = kxt::startedstate();
    kxt::ScratchDir dir;
    int tries = 0;
    st->plat.suite.exechook = [&](const std::string&) { return ++tries == 3; };
    typekeys(st->plat.con, {fkey(9)});
    EXPECT_THROW(menuloop(*st), ScriptExhausted);  // waiting at the prompt
    std::string row25 = kxt::rowtext(*st, 25);
    EXPECT_EQ(row25.substr(0, 21), std::string(21, ' '));
    EXPECT_EQ(row25.substr(21, 36), "Put PROGRAM disk in default drive...");
    EXPECT_TRUE(inrole(*st, 25, 1, 78, ROLE_NORMAL));
    // Every key tries again; there is no way to stay.
    typekeys(st->plat.con, {K_ESC, 'x'});
    EXPECT_TRUE(handback(*st));
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), std::string(78, ' '));
}

// A settings file that cannot be written: the message says both ways on;
// any key tries again, Esc stays with the menu as it was drawn.
TEST(HandBack, AnUnwritableSettingsFileIsRetriedOrGivenUp) {
    kxt::ScratchDir dir;
    struct Case {
        std::string path;
        std::string shown;  // the name as the message shows it
    };
    const Case cases[] = {
        {"KELDORA.SET", "KELDORA.SET"},
        {"settings-of-the-family/KELDORA.SET", ".../KELDORA.SET"},  // its end: the choices stay on the line
    };
    // The program started, keys typed after F9 with the first `failures`
    // write-backs failing; how often KELMENU was started.
    auto run = [](const std::string& path, std::initializer_list<int> keys, int failures, int& started) {
        auto st = kxt::startedstate();
        st->set.path = path;
        st->plat.fs.fault = [failures](FsOp op, const std::string&) mutable {
            return op == FsOp::Create && failures-- > 0;
        };
        st->plat.suite.exechook = [&started](const std::string&) { return ++started > 0; };
        typekeys(st->plat.con, {fkey(9)});
        typekeys(st->plat.con, keys);
        try {
            menuloop(*st);
        } catch (const ScriptExhausted&) {
        }
        return st;
    };
    ::mkdir("settings-of-the-family", 0755);
    const Screen fresh = kxt::startedstate()->plat.con.screen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int started = 0;
        auto st = run(c.path, {}, 1, started);
        const std::string text = "Unable to write settings file " + c.shown + "... Any key retries, Esc gives up";
        EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), fit(std::string((80 - text.size()) / 2 - 1, ' ') + text, 78));
        EXPECT_TRUE(inrole(*st, 25, 1, 78, ROLE_NORMAL));
        EXPECT_EQ(st->plat.con.tones, 1);

        // Esc stays, with the menu as start-up drew it (column 80 aside) and
        // the message line blank.
        st = run(c.path, {K_ESC}, 1, started);
        EXPECT_EQ(started, 0);
        EXPECT_EQ(kxt::rowtext(*st, 25).substr(0, 78), std::string(78, ' '));
        for (int r = 1; r < ROWS; ++r)
            for (int col = 1; col <= 79; ++col) {
                const Cell& now = cellat(st->plat.con.screen, r, col);
                const Cell& was = cellat(fresh, r, col);
                EXPECT_TRUE(now.ch == was.ch && now.attr == was.attr) << "row " << r << ", column " << col;
            }

        // Any other key tries again.
        run(c.path, {'x'}, 2, started);
        EXPECT_EQ(started, 0);
        run(c.path, {'x'}, 1, started);
        EXPECT_EQ(started, 1);
    }
}

// F3.
static std::unique_ptr<State> options(std::initializer_list<int> keys) {
    auto st = kxt::startedstate();
    typekeys(st->plat.con, keys);
    transferoptions(*st);
    return st;
}

TEST(TransferOptions, DigitsToggleTheirType) {
    auto st = options({'1', '2', '8', K_ENTER});
    EXPECT_EQ(st->infomask, 124);
    for (int k = 1; k <= 8; ++k)
        EXPECT_TRUE(inrole(*st, 14 + k, 51, 1, (k == 1 || k == 2 || k == 8) ? ROLE_NORMAL : ROLE_HEADING)) << k;
    EXPECT_EQ(st->plat.con.tones, 0);
}

TEST(TransferOptions, TogglingTwiceRestores) {
    auto st = options({'7', '7', K_ESC});
    EXPECT_EQ(st->infomask, 255);
    EXPECT_TRUE(inrole(*st, 21, 51, 1, ROLE_HEADING));
}

TEST(TransferOptions, AllOffShowsEveryDigitNormal) {
    auto st = options({'1', '2', '3', '4', '5', '6', '7', '8', K_ESC});
    EXPECT_EQ(st->infomask, 0);
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(inrole(*st, 14 + k, 51, 1, ROLE_NORMAL));
    EXPECT_TRUE(inrole(*st, 14, 51, 1, ROLE_HEADING));  // the name record's 0
}

TEST(TransferOptions, RejectedKeysSoundTheTone) {
    auto st = options({'0', '9', ext(SCAN_UP), K_ENTER});
    EXPECT_EQ(st->infomask, 255);
    // "0", "9", then the arrow's 0 and its scan code 72 ("H").
    EXPECT_EQ(st->plat.con.tones, 4);
}

TEST(TransferOptions, ScanCodesOfDigitsToggleLikeDigits) {
    // An extended key with scan code 50 ("2"): its 0 is refused, the 50 flips type 2.
    auto st = options({ext(50), K_ENTER});
    EXPECT_EQ(st->infomask, 255 ^ 2);
    EXPECT_EQ(st->plat.con.tones, 1);
}

TEST(TransferOptions, PanelHasTheKeyboardWhileOpenAndGivesItBack) {
    auto st = kxt::startedstate();
    // The script runs out while the panel waits: the screen shows that state.
    typekeys(st->plat.con, {'1'});
    EXPECT_THROW(transferoptions(*st), ScriptExhausted);
    EXPECT_TRUE(inrole(*st, 1, 1, 79, ROLE_INACTIVE));
    EXPECT_TRUE(inrole(*st, 12, 41, 39, ROLE_ACTIVE));
    EXPECT_EQ(kxt::rowtext(*st, 25).substr(15, 48), "Enter 1-8 to Toggle Transfer of Information Type");
    typekeys(st->plat.con, {K_ESC});
    transferoptions(*st);
    EXPECT_TRUE(inrole(*st, 1, 1, 79, ROLE_ACTIVE));
    EXPECT_TRUE(inrole(*st, 12, 41, 39, ROLE_INACTIVE));
}
