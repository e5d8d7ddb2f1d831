// Key codes as the DOS keyboard reports them. An ordinary key is its
// character code; an extended key arrives as the code 0 followed by its
// scan code.
#pragma once

namespace kx {

constexpr int K_BACKSPACE = 8;
constexpr int K_TAB = 9;
constexpr int K_ENTER = 13;
constexpr int K_ESC = 27;

// Scan codes of extended keys.
constexpr int SCAN_SHIFTTAB = 15;
constexpr int SCAN_F1 = 59;
constexpr int SCAN_F2 = 60;
constexpr int SCAN_F3 = 61;
constexpr int SCAN_F4 = 62;
constexpr int SCAN_F5 = 63;
constexpr int SCAN_F6 = 64;
constexpr int SCAN_F7 = 65;
constexpr int SCAN_F8 = 66;
constexpr int SCAN_F9 = 67;
constexpr int SCAN_F10 = 68;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PGUP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PGDN = 81;
constexpr int SCAN_INS = 82;
constexpr int SCAN_DEL = 83;
constexpr int SCAN_CTRLEND = 117;

// One keystroke: an ordinary character, or an extended key with its scan
// code.
struct Keystroke {
    bool extended = false;
    int code = 0;  // character code, or the scan code of an extended key
};

// Key values used by key scripts and the terminal decoder: values from 256
// on stand for the extended key whose scan code is value - 256.
constexpr int EXT = 256;
constexpr int ext(int scan) { return EXT + scan; }
constexpr int fkey(int n) { return EXT + SCAN_F1 + n - 1; }

}  // namespace kx
