// F3: switching the information types of the transfer on and off.
#include "forms/display.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "shell/functions.h"

namespace kx {

void transferoptions(State& st) {
    // The options panel takes the keyboard.
    activeframe(st, Frame::Panel);
    message(st, 16, "Enter 1-8 to Toggle Transfer of Information Type");
    for (;;) {
        // One character at a time: an extended key is its 0 (rejected) and
        // then its scan code, judged like any other character.
        int k = getchar1(st);
        if (k == K_ESC || k == K_ENTER) break;
        if (k >= '1' && k <= '8') {
            st.infomask ^= static_cast<uint16_t>(1 << (k - '1'));
            showmark(st, k - '1');
            continue;
        }
        errtone(st);
    }
    activeframe(st, Frame::Menu);
}

}  // namespace kx
