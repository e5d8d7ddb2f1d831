// The console: the screen array, the keyboard and the tone. Two backends
// sit behind it: the ncurses terminal (when a Terminal is attached) and the
// test backend (a scripted key queue and a tone counter) otherwise.
#pragma once
#include <deque>
#include <optional>
#include <stdexcept>

#include "platform/keys.h"
#include "platform/screen.h"

namespace kx {

struct Terminal;  // the ncurses backend (terminal.cpp)

// Special entries of a key script.
constexpr int KEY_BARRIER = 0x10000;  // flushkeys discards up to here
constexpr int KEY_DELAY = 0x20000;    // KEY_DELAY + n: n polls find no key
constexpr int keydelay(int polls) { return KEY_DELAY + polls; }

// Raised by the test backend when the program waits for a key that the
// script does not hold. Error traps never catch it, so a test cannot hang.
struct ScriptExhausted : std::logic_error {
    ScriptExhausted() : std::logic_error("key script exhausted while waiting for a key") {}
};

struct Console {
    Screen screen;
    Terminal* term = nullptr;
    std::deque<int> script;   // test backend: key values (ext() for extended keys)
    std::deque<int> pending;  // bytes of keystrokes decoded but not yet read
    int tones = 0;            // error tones sounded
    int tonefreq = 800;
    int tonedur = 3;
    long long lastrender = 0;  // monotonic milliseconds of the last render
    long long lastpoll = 0;    // and of the last look at the terminal's keys
};

// Appends key values to the script (ordinary characters, ext(), fkey()).
void typekeys(Console& c, std::initializer_list<int> keys);
void typetext(Console& c, std::string_view text);

// Waits for one character: an extended key gives 0 and then its scan code.
int waitchar(Console& c);
// Waits for one keystroke, extended keys whole.
Keystroke waitkey(Console& c);
// A waiting keystroke, without waiting.
std::optional<Keystroke> pollkey(Console& c);
// Discards every keystroke that is waiting.
void flushkeys(Console& c);

// Sounds a tone of freq hertz for dur clock ticks.
void tone(Console& c, int freq, int dur);
// Renders the screen on the terminal: at once when forced, else at most a
// few dozen times a second.
void present(Console& c, bool force);

}  // namespace kx
