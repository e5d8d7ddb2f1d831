// The ncurses backend: renders the screen array and decodes keys into the
// DOS key codes. All terminal specifics live here.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncurses.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace kx {

struct Terminal {
    bool active = false;
    bool sixteen = false;  // the terminal has 16 colours and enough pairs
    bool colour = false;
    int ctrlend = -1;      // ncurses key code of Ctrl-End, when the terminal has one
    bool toosmall = false;
    const Screen* last = nullptr;  // redrawn when the terminal is resized
};

namespace {

Terminal* g_active = nullptr;  // for the signal and exit handlers only

// DOS colour numbers in curses order.
const short DOS2CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void restore() {
    if (g_active && g_active->active) {
        curs_set(1);
        endwin();
        g_active->active = false;
    }
}

void fatalsignal(int sig) {
    restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installhandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    std::atexit(restore);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL})
        std::signal(sig, fatalsignal);
    std::signal(SIGINT, fatalsignal);
}

void initpairs(Terminal& t) {
    t.colour = has_colors();
    if (!t.colour) return;
    start_color();
    t.sixteen = COLORS >= 16 && COLOR_PAIRS > 128;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            int pair = bg * 16 + fg + 1;
            if (pair >= COLOR_PAIRS) continue;
            short f = t.sixteen ? static_cast<short>(DOS2CURSES[fg % 8] + (fg >= 8 ? 8 : 0)) : DOS2CURSES[fg % 8];
            init_pair(static_cast<short>(pair), f, DOS2CURSES[bg]);
        }
    }
}

void takeover(Terminal& t) {
    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    t.active = true;
}

attr_t cellattrs(const Terminal& t, uint8_t a, short& pair) {
    int fg = a % 16;
    int bg = (a % 128) / 16;
    attr_t at = A_NORMAL;
    if (a >= 128) at |= A_BLINK;
    if (!t.colour) {
        pair = 0;
        if (bg != 0) at |= A_REVERSE;
        if (fg >= 8) at |= A_BOLD;
        return at;
    }
    if (!t.sixteen && fg >= 8) at |= A_BOLD;
    int p = bg * 16 + fg + 1;
    if (p >= COLOR_PAIRS) p = bg * 16 + fg % 8 + 1;
    pair = static_cast<short>(p < COLOR_PAIRS ? p : 0);
    return at;
}

void drawtoosmall() {
    erase();
    mvaddstr(0, 0, "Please enlarge the terminal to 80 x 25");
    refresh();
}

bool fits() { return LINES >= ROWS && COLS >= kx::COLS; }

int decodekey(Terminal& t, int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) {
        switch (ch) {
        case KEY_F(1): case KEY_F(2): case KEY_F(3): case KEY_F(4): case KEY_F(5):
        case KEY_F(6): case KEY_F(7): case KEY_F(8): case KEY_F(9): case KEY_F(10):
            return ext(SCAN_F1 + static_cast<int>(ch) - KEY_F(1));
        case KEY_HOME: return ext(SCAN_HOME);
        case KEY_UP: return ext(SCAN_UP);
        case KEY_PPAGE: return ext(SCAN_PGUP);
        case KEY_LEFT: return ext(SCAN_LEFT);
        case KEY_RIGHT: return ext(SCAN_RIGHT);
        case KEY_END: return ext(SCAN_END);
        case KEY_DOWN: return ext(SCAN_DOWN);
        case KEY_NPAGE: return ext(SCAN_PGDN);
        case KEY_IC: return ext(SCAN_INS);
        case KEY_DC: return ext(SCAN_DEL);
        case KEY_BTAB: return ext(SCAN_SHIFTTAB);
        case KEY_BACKSPACE: return K_BACKSPACE;
        case KEY_ENTER: return K_ENTER;
        default:
            if (t.ctrlend >= 0 && static_cast<int>(ch) == t.ctrlend) return ext(SCAN_CTRLEND);
            return -1;
        }
    }
    if (ch == 127) return K_BACKSPACE;
    if (ch == '\n') return K_ENTER;
    if (ch < 128) return static_cast<int>(ch);
    int b = unicodetocp437(static_cast<char32_t>(ch));
    return b >= 0 ? b : -1;
}

}  // namespace

Terminal* terminal_open() {
    if (!::isatty(0) || !::isatty(1)) return nullptr;
    // Wide characters reach the terminal only in the user's locale; a C locale
    // would show the frames as blanks. Fall back to a UTF-8 locale.
    std::setlocale(LC_ALL, "");
    const char* cs = std::setlocale(LC_CTYPE, nullptr);
    if (!cs || std::strcmp(cs, "C") == 0 || std::strcmp(cs, "POSIX") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    auto* t = new Terminal;
    installhandlers();
    g_active = t;
    takeover(*t);
    initpairs(*t);
    // Ctrl-End has no standard curses name; xterm-like terminals call it kEND5.
    if (const char* seq = tigetstr(const_cast<char*>("kEND5")); seq && seq != reinterpret_cast<char*>(-1)) {
        int code = key_defined(seq);
        if (code > 0) t->ctrlend = code;
    }
    curs_set(0);
    return t;
}

void terminal_close(Terminal* t) {
    if (!t) return;
    restore();
    if (g_active == t) g_active = nullptr;
    delete t;
}

void terminal_suspend(Terminal& t) {
    if (!t.active) return;
    curs_set(1);
    endwin();
    t.active = false;
}

void terminal_resume(Terminal& t) {
    if (t.active) return;
    refresh();
    t.active = true;
}

void terminal_render(Terminal& t, const Screen& s) {
    if (!t.active) return;
    t.last = &s;
    if (!fits()) {
        t.toosmall = true;
        drawtoosmall();
        return;
    }
    if (t.toosmall) {
        t.toosmall = false;
        clear();
    }
    for (int r = 1; r <= ROWS; ++r) {
        for (int c = 1; c <= kx::COLS; ++c) {
            const Cell& cell = cellat(s, r, c);
            short pair = 0;
            attr_t at = cellattrs(t, cell.attr, pair);
            wchar_t wc[2] = {static_cast<wchar_t>(cp437tounicode(cell.ch)), 0};
            cchar_t cc;
            setcchar(&cc, wc, at, pair, nullptr);
            mvadd_wch(r - 1, c - 1, &cc);
        }
    }
    if (s.cursorshown) {
        curs_set(1);
        move(s.row - 1, (s.col > kx::COLS ? kx::COLS : s.col) - 1);
    } else {
        curs_set(0);
    }
    refresh();
}

void terminal_readkeys(Terminal& t, bool wait, std::deque<int>& out) {
    if (!t.active) return;
    for (;;) {
        timeout(wait && out.empty() ? -1 : 0);
        wint_t ch = 0;
        int rc = get_wch(&ch);
        if (rc == ERR) return;
        if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
            if (!fits()) {
                t.toosmall = true;
                drawtoosmall();
            } else if (t.last) {
                terminal_render(t, *t.last);
            }
            continue;
        }
        if (t.toosmall) continue;  // keys typed at the enlarge request are not for the program
        int key = decodekey(t, rc, ch);
        if (key < 0) {
            beep();
            continue;
        }
        out.push_back(key);
    }
}

void terminal_beep(Terminal& t) {
    if (t.active) beep();
}

}  // namespace kx
