/*
 * Labels a failure or a note with the menu function current in st.menukey and hands it, with the
 * platform's log, environment and clock, to logline.
 */
#include "core/errorlog.h"

#include "platform/keys.h"

namespace kx {

namespace {

// The function of the menu key, as the log names it.
const char* functionname(int menukey) {
    switch (menukey) {
    case SCAN_F1: return "F1 file names";
    case SCAN_F2: return "F2 printer parameters";
    case SCAN_F3: return "F3 transfer options";
    case SCAN_F4: return "F4 export";
    case SCAN_F5: return "F5 import";
    case SCAN_F6: return "F6 listing";
    case SCAN_F7: return "F7 address conversion";
    // A key outside F1 to F7, such as the initial menukey 0, gets this general label.
    default: return "kelxfer";
    }
}

}  // namespace

void logerror(State& st, const std::exception& e) {
    logline(st.plat.log, st.plat.env, st.plat.clock, functionname(st.menukey), e.what());
}

void lognote(State& st, const std::string& text) {
    logline(st.plat.log, st.plat.env, st.plat.clock, functionname(st.menukey), text);
}

}  // namespace kx
