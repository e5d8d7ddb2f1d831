#include "platform/console.h"

#include <time.h>

#include "platform/terminal.h"

namespace kx {

// The coarse clock (a few milliseconds fine) is read for every record an
// import counts and every person an export polls at: it costs a sixth of
// the fine one, and the throttles below need no finer steps.
static long long nowms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void typekeys(Console& c, std::initializer_list<int> keys) {
    for (int k : keys) c.script.push_back(k);
}

void typetext(Console& c, std::string_view text) {
    for (char ch : text) c.script.push_back(static_cast<unsigned char>(ch));
}

static void queuekey(Console& c, int value) {
    if (value >= EXT && value < KEY_BARRIER) {
        c.pending.push_back(0);
        c.pending.push_back(value - EXT);
    } else {
        c.pending.push_back(value & 0xFF);
    }
}

// Moves the next scripted key into the pending bytes. A delay entry only
// holds back polls; a wait lets the time pass.
static bool takescripted(Console& c, bool waiting) {
    while (!c.script.empty()) {
        int v = c.script.front();
        if (v == KEY_BARRIER) {
            c.script.pop_front();
            continue;
        }
        if (v >= KEY_DELAY) {
            if (waiting || v == KEY_DELAY) {
                c.script.pop_front();
                continue;
            }
            c.script.front() = v - 1;
            return false;
        }
        c.script.pop_front();
        queuekey(c, v);
        return true;
    }
    return false;
}

static void fill(Console& c, bool waiting) {
    if (!c.pending.empty()) return;
    if (c.term) {
        present(c, waiting);
        // A long walk polls once per record: ask the terminal only every
        // few milliseconds, which no typist can tell from at once.
        long long now = nowms();
        if (!waiting && now - c.lastpoll < 5) return;
        c.lastpoll = now;
        std::deque<int> keys;
        terminal_readkeys(*c.term, waiting, keys);
        for (int k : keys) queuekey(c, k);
        return;
    }
    if (!takescripted(c, waiting) && waiting) throw ScriptExhausted();
}

int waitchar(Console& c) {
    fill(c, true);
    int b = c.pending.front();
    c.pending.pop_front();
    return b;
}

Keystroke waitkey(Console& c) {
    int b = waitchar(c);
    if (b != 0) return Keystroke{false, b};
    return Keystroke{true, waitchar(c)};
}

std::optional<Keystroke> pollkey(Console& c) {
    fill(c, false);
    if (c.pending.empty()) return std::nullopt;
    return waitkey(c);
}

void flushkeys(Console& c) {
    c.pending.clear();
    if (c.term) {
        std::deque<int> keys;
        terminal_readkeys(*c.term, false, keys);
        return;
    }
    // In a script, the keys before a barrier are the ones typed ahead.
    for (size_t i = 0; i < c.script.size(); ++i) {
        if (c.script[i] == KEY_BARRIER) {
            c.script.erase(c.script.begin(), c.script.begin() + static_cast<long>(i) + 1);
            return;
        }
    }
}

void tone(Console& c, int, int) {
    ++c.tones;
    if (c.term) terminal_beep(*c.term);
}

void present(Console& c, bool force) {
    if (!c.term) return;
    long long now = nowms();
    if (!force && (!c.screen.dirty || now - c.lastrender < 33)) return;
    terminal_render(*c.term, c.screen);
    c.screen.dirty = false;
    c.lastrender = now;
}

}  // namespace kx
