#include "shell/startup.h"

#include "convert/convert.h"
#include "db/journal.h"
#include "forms/display.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"

namespace kx {

void startup(State& st) {
    st.plat.con.tonefreq = st.set.tonefreq;
    st.plat.con.tonedur = st.set.tonedur;
    st.normattr = roleattr(st, ROLE_NORMAL);
    const std::string& p0 = st.set.prtparms[0];
    auto byte = [&](size_t i) { return static_cast<int16_t>(i < p0.size() ? static_cast<uint8_t>(p0[i]) : 0); };
    st.psetup = byte(0);
    st.fwidth = byte(2);
    st.flength = byte(3);
    st.fmargin = 0;
    st.foffset = 0;
    takeheaderdefaults(st);
    st.infomask = 255;
    st.seqtable.assign(3, 0);
    st.famtable.assign(3, 0);
    st.layoutname = {"Short", "Long"};
    // Only the inside of the frame is cleared: column 80 and the end of
    // row 25 keep what the menu program left there.
    clearframe(st, 1, 1);
    drawmenu(st);
    // What a crash or a power cut cut short is finished before anything
    // else touches the files: an import's counts, an address conversion.
    recoverdatabase(st);
    finishconversion(st);
}

}  // namespace kx
