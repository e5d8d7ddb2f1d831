// The ncurses backend: renders the screen array and decodes keys into the
// DOS key codes. All terminal specifics live here, so that nothing above
// the platform layer knows that the program is not on a DOS console.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncurses.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace kx {

struct Terminal {
    SCREEN* scr = nullptr;
    bool active = false;
    Palette palette = Palette::Mono;
    int pairs = 0;
    bool toosmall = false;
    const Screen* last = nullptr;  // redrawn when the terminal is resized
};

namespace {

Terminal* g_active = nullptr;  // for the signal, exit and terminate handlers only
std::string g_error;
std::terminate_handler g_oldterminate = nullptr;

// DOS colour numbers (black, blue, green, cyan, red, magenta, brown, grey)
// as curses colour numbers.
const int DOS2CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// How light each DOS colour looks, darkest 0: decides reverse video on a
// terminal without colours.
const int LIGHTNESS[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// Key sequences that terminals send but terminfo entries often lack (a
// tmux or screen entry has no Ctrl-End; an xterm in normal cursor mode sends
// CSI arrows). They are bound to codes of our own, from ALTBASE on.
struct AltKey {
    const char* seq;
    int key;
};
constexpr int ALTBASE = 0x6000;
const AltKey ALTKEYS[] = {
    {"\033[1;5F", ext(SCAN_CTRLEND)},
    {"\033[4;5~", ext(SCAN_CTRLEND)},
    {"\033[8^", ext(SCAN_CTRLEND)},
    {"\033[H", ext(SCAN_HOME)},
    {"\033OH", ext(SCAN_HOME)},
    {"\033[1~", ext(SCAN_HOME)},
    {"\033[7~", ext(SCAN_HOME)},
    {"\033[F", ext(SCAN_END)},
    {"\033OF", ext(SCAN_END)},
    {"\033[4~", ext(SCAN_END)},
    {"\033[8~", ext(SCAN_END)},
    {"\033[A", ext(SCAN_UP)},
    {"\033[B", ext(SCAN_DOWN)},
    {"\033[C", ext(SCAN_RIGHT)},
    {"\033[D", ext(SCAN_LEFT)},
    {"\033OA", ext(SCAN_UP)},
    {"\033OB", ext(SCAN_DOWN)},
    {"\033OC", ext(SCAN_RIGHT)},
    {"\033OD", ext(SCAN_LEFT)},
    {"\033[2~", ext(SCAN_INS)},
    {"\033[3~", ext(SCAN_DEL)},
    {"\033[5~", ext(SCAN_PGUP)},
    {"\033[6~", ext(SCAN_PGDN)},
    {"\033[Z", ext(SCAN_SHIFTTAB)},
    {"\033OP", fkey(1)},
    {"\033OQ", fkey(2)},
    {"\033OR", fkey(3)},
    {"\033OS", fkey(4)},
    {"\033[11~", fkey(1)},
    {"\033[12~", fkey(2)},
    {"\033[13~", fkey(3)},
    {"\033[14~", fkey(4)},
    {"\033[15~", fkey(5)},
    {"\033[17~", fkey(6)},
    {"\033[18~", fkey(7)},
    {"\033[19~", fkey(8)},
    {"\033[20~", fkey(9)},
    {"\033[21~", fkey(10)},
    {"\033[[A", fkey(1)},
    {"\033[[B", fkey(2)},
    {"\033[[C", fkey(3)},
    {"\033[[D", fkey(4)},
    {"\033[[E", fkey(5)},
};
constexpr int NALTKEYS = static_cast<int>(sizeof ALTKEYS / sizeof ALTKEYS[0]);

void restore() {
    if (g_active && g_active->active) {
        curs_set(1);
        endwin();
        g_active->active = false;
    }
}

// What each caught signal did before: a handler that was there already (a
// sanitizer's, say) still gets its signal.
struct sigaction g_before[NSIG];

// The terminal first, then the end the signal would have brought: the
// disposition from before, for a program started normally the default
// action (its status, a core dump where it makes one). The signal is
// blocked while the handler runs, so the raised one strikes as it returns.
void fatalsignal(int sig) {
    restore();
    sigaction(sig, &g_before[sig], nullptr);
    raise(sig);
}

// Every signal whose default action ends the process. SIGKILL and SIGSTOP
// cannot be caught; the stop signals ncurses handles itself; SIGPIPE and
// SIGXFSZ are ignored (ignorewritesignals) so that a write that meets them
// fails with the function's own message instead.
const int FATALSIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void catchfatal(int sig, const struct sigaction& sa) {
    if (sig <= 0 || sig >= NSIG || sigaction(sig, nullptr, &g_before[sig]) != 0) return;
    // A signal ignored by whoever started the program (nohup) stays ignored.
    if (g_before[sig].sa_handler == SIG_IGN) return;
    sigaction(sig, &sa, nullptr);
}

// An exception that nothing caught: the terminal first, so that the
// message of the runtime is readable.
void onterminate() {
    restore();
    if (g_oldterminate) g_oldterminate();
    std::abort();
}

void installhandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    std::atexit(restore);
    g_oldterminate = std::set_terminate(onterminate);
    struct sigaction sa {};
    sa.sa_handler = fatalsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : FATALSIGNALS) catchfatal(sig, sa);
    // The real-time signals end a process too.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchfatal(sig, sa);
    ignorewritesignals();
}

void initpairs(Terminal& t) {
    if (!has_colors() || start_color() == ERR) {
        t.palette = Palette::Mono;
        return;
    }
    t.pairs = COLOR_PAIRS;
    t.palette = choosepalette(COLORS, COLOR_PAIRS);
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            CellStyle cs = cellstyle(t.palette, t.pairs, static_cast<uint8_t>(bg * 16 + fg));
            if (cs.pair > 0 && cs.pair < COLOR_PAIRS)
                init_pair(static_cast<short>(cs.pair), static_cast<short>(cs.fg), static_cast<short>(cs.bg));
        }
    }
}

void bindaltkeys() {
    for (int i = 0; i < NALTKEYS; ++i)
        if (key_defined(ALTKEYS[i].seq) == 0) define_key(ALTKEYS[i].seq, ALTBASE + i);
}

attr_t videoattrs(const CellStyle& cs) {
    attr_t at = A_NORMAL;
    if (cs.bold) at |= A_BOLD;
    if (cs.blink) at |= A_BLINK;
    if (cs.reverse) at |= A_REVERSE;
    return at;
}

// The terminal's size from the window itself: inside this namespace the
// bare names LINES and COLS could mean the screen array's constants.
int termrows() { return getmaxy(stdscr); }
int termcols() { return getmaxx(stdscr); }

bool fits() { return termrows() >= ROWS && termcols() >= COLS; }

void drawtoosmall() {
    static const char ASK[] = "Please enlarge the terminal to 80 x 25";
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, ASK, termcols() < 1 ? 0 : termcols());
    refresh();
}

int extendedkey(wint_t ch) {
    switch (ch) {
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return ext(SCAN_HOME);
    case KEY_UP: return ext(SCAN_UP);
    case KEY_PPAGE:
    case KEY_A3: return ext(SCAN_PGUP);
    case KEY_LEFT: return ext(SCAN_LEFT);
    case KEY_RIGHT: return ext(SCAN_RIGHT);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return ext(SCAN_END);
    case KEY_DOWN: return ext(SCAN_DOWN);
    case KEY_NPAGE:
    case KEY_C3: return ext(SCAN_PGDN);
    case KEY_IC: return ext(SCAN_INS);
    case KEY_DC: return ext(SCAN_DEL);
    case KEY_BTAB: return ext(SCAN_SHIFTTAB);
    case KEY_BACKSPACE: return K_BACKSPACE;
    case KEY_ENTER: return K_ENTER;
    default: break;
    }
    if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10)))
        return fkey(static_cast<int>(ch) - KEY_F(1) + 1);
    if (ch >= static_cast<wint_t>(ALTBASE) && ch < static_cast<wint_t>(ALTBASE + NALTKEYS))
        return ALTKEYS[ch - ALTBASE].key;
    // Keys from the terminal's extended capabilities have no fixed code,
    // only their capability name.
    const char* name = keyname(static_cast<int>(ch));
    if (name && std::strcmp(name, "kEND5") == 0) return ext(SCAN_CTRLEND);
    return -1;
}

// The key value of a typed character or key; -1 for a key that DOS could
// not have typed.
int decodekey(int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) return extendedkey(ch);
    if (ch == 0) return -1;  // a 0 byte would read as the start of an extended key
    if (ch == 127) return K_BACKSPACE;
    if (ch == '\n') return K_ENTER;
    if (ch < 128) return static_cast<int>(ch);
    int b = unicodetocp437(static_cast<char32_t>(ch));
    return b >= 0 ? b : -1;
}

// After an Esc: the rest of an escape sequence that no binding knows is
// already waiting. It is dropped whole, so that it does not arrive as an
// Esc that abandons the function and then as typed characters.
bool unknownsequence() {
    timeout(0);
    wint_t ch = 0;
    int rc = get_wch(&ch);
    if (rc == ERR) return false;
    if (rc != OK || ch != '[') {
        if (rc == KEY_CODE_YES)
            ungetch(static_cast<int>(ch));
        else
            unget_wch(static_cast<wchar_t>(ch));
        return false;
    }
    for (int i = 0; i < 32; ++i) {
        rc = get_wch(&ch);
        if (rc == ERR || (rc == OK && ch >= 0x40 && ch <= 0x7E)) break;
    }
    return true;
}

// The terminal was lost (hung up, closed): waiting would spin forever.
bool terminalgone() {
    struct pollfd p {};
    p.fd = 0;
    p.events = POLLIN;
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A full screen needs a cursor that moves to any cell; without it (a dumb
// terminal, a printing one) every frame would be one line of characters.
bool canaddress() {
    char* cup = tigetstr("cup");
    return cup != nullptr && cup != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0;
}

}  // namespace

Palette choosepalette(int colours, int pairs) {
    if (colours >= 16 && pairs >= 129) return Palette::Sixteen;
    if (colours >= 8 && pairs >= 65) return Palette::Eight;
    if (colours >= 8 && pairs >= 8) return Palette::Shared8;
    return Palette::Mono;
}

CellStyle cellstyle(Palette p, int pairs, uint8_t attr) {
    int fg = attr % 16;
    int bg = (attr % 128) / 16;
    CellStyle cs;
    cs.blink = attr >= 128;
    cs.fg = DOS2CURSES[fg % 8];
    cs.bg = DOS2CURSES[bg];
    cs.bold = fg >= 8;
    switch (p) {
    case Palette::Sixteen:
        cs.pair = bg * 16 + fg + 1;
        cs.fg += fg >= 8 ? 8 : 0;
        cs.bold = false;
        return cs;
    case Palette::Eight: cs.pair = bg * 8 + fg % 8 + 1; return cs;
    case Palette::Shared8:
        // Pair 0 is the terminal's own white on black; black on black
        // takes its number.
        cs.pair = bg * 8 + fg % 8;
        if (cs.pair == 7)
            cs.pair = 0;
        else if (cs.pair == 0)
            cs.pair = 7;
        if (cs.pair < pairs) return cs;
        break;
    case Palette::Mono: break;
    }
    cs.pair = 0;
    cs.fg = COLOR_WHITE;
    cs.bg = COLOR_BLACK;
    cs.reverse = LIGHTNESS[bg] > LIGHTNESS[fg % 8];
    return cs;
}

const char* terminal_error() { return g_error.c_str(); }

Terminal* terminal_open() {
    if (!::isatty(0) || !::isatty(1)) {
        g_error = "not a terminal";
        return nullptr;
    }
    // Wide characters reach the terminal only in the user's locale; a C locale
    // would show the frames as blanks. Fall back to a UTF-8 locale.
    std::setlocale(LC_ALL, "");
    const char* cs = std::setlocale(LC_CTYPE, nullptr);
    if (!cs || std::strcmp(cs, "C") == 0 || std::strcmp(cs, "POSIX") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // Before newterm: ncurses installs handlers of its own for SIGINT and
    // SIGTERM, which end with status 1, only where it finds the default.
    installhandlers();
    // newterm, unlike initscr, comes back on an unknown terminal type.
    SCREEN* scr = newterm(nullptr, stdout, stdin);
    if (!scr) {
        const char* term = std::getenv("TERM");
        g_error = std::string("unknown terminal type ") + (term && *term ? term : "(TERM is not set)");
        return nullptr;
    }
    if (!canaddress()) {
        const char* term = std::getenv("TERM");
        g_error = std::string("terminal type ") + (term ? term : "") + " cannot move the cursor";
        endwin();
        delscreen(scr);
        return nullptr;
    }
    auto* t = new Terminal;
    t->scr = scr;
    g_active = t;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);  // Esc answers at once; sequences still arrive whole
    leaveok(stdscr, FALSE);
    t->active = true;
    initpairs(*t);
    bindaltkeys();
    curs_set(0);
    return t;
}

void terminal_close(Terminal* t) {
    if (!t) return;
    if (g_active == t)
        restore();
    else if (t->active)
        endwin();
    if (g_active == t) g_active = nullptr;
    delscreen(t->scr);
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
    clearok(curscr, TRUE);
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
            CellStyle st = cellstyle(t.palette, t.pairs, cell.attr);
            wchar_t wc[2] = {static_cast<wchar_t>(cp437tounicode(cell.ch)), 0};
            cchar_t cc;
            setcchar(&cc, wc, videoattrs(st), static_cast<short>(st.pair), nullptr);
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
    int failures = 0;
    for (;;) {
        bool block = wait && out.empty();
        timeout(block ? -1 : 0);
        wint_t ch = 0;
        int rc = get_wch(&ch);
        if (rc == ERR) {
            if (!block) return;
            // A blocking read that fails again and again has lost its terminal.
            if (errno != EINTR && (terminalgone() || ++failures > 100)) {
                restore();
                std::fprintf(stderr, "%s: the terminal is gone\n", program_invocation_short_name);
                std::exit(1);
            }
            continue;
        }
        failures = 0;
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
        if (rc == OK && ch == K_ESC && unknownsequence()) {
            beep();
            continue;
        }
        int key = decodekey(rc, ch);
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
