#include "shell/printerscreen.h"

#include <cstring>
#include <vector>

#include "core/errorlog.h"
#include "db/db.h"
#include "db/layout.h"
#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "shell/functions.h"

namespace kx {

namespace {

constexpr int SETUPRECLEN = 80;
constexpr uint8_t STRINGEND = 255;  // ends a control string shorter than its slot

// Byte i (from 0) of the packed parameters in prtparms element 0.
int parmbyte(const State& st, size_t i) {
    const std::string& p0 = st.set.prtparms[0];
    return i < p0.size() ? static_cast<uint8_t>(p0[i]) : 0;
}

void setparmbyte(State& st, size_t i, long long v) {
    std::string& p0 = st.set.prtparms[0];
    if (p0.size() <= i) p0.resize(i + 1, '\0');
    p0[i] = static_cast<char>(static_cast<uint8_t>(v & 0xFF));
}

// The bytes of a slot of the record; with cut, only up to the first byte
// 255.
std::string slot(const std::vector<uint8_t>& rec, TextAt s, bool cut) {
    std::string out;
    for (size_t i = s.at; i < s.at + s.width && i < rec.size(); ++i) {
        if (cut && rec[i] == STRINGEND) break;
        out += static_cast<char>(rec[i]);
    }
    return out;
}

void takesetup(State& st, int n, const std::vector<uint8_t>& rec) {
    setparmbyte(st, 0, n);
    setparmbyte(st, 1, rec[setupat::printer]);
    setparmbyte(st, 2, rec[setupat::fwidth]);
    setparmbyte(st, 3, rec[setupat::flength]);
    auto& p = st.set.prtparms;
    p[1] = slot(rec, setupat::starta, true);
    p[2] = slot(rec, setupat::startb, true);
    p[3] = slot(rec, setupat::lineend, true);
    p[4] = slot(rec, setupat::pageend, true);
    p[5] = slot(rec, setupat::fifth, false);
}

void notinitialized(State& st, int n) {
    errtone(st);
    setrole(st, ROLE_NORMAL);
    message(st, 18, "Table for SETUP " + digits(n) + "  has not been initialized...");
    getkey(st);
    clearmessage(st);
}

// The prompt of a SETUP table file that cannot be read. False when the user
// gives up with Esc.
bool askdiskette(State& st) {
    constexpr int COL = 13;
    errtone(st);
    setrole(st, ROLE_NORMAL);
    std::string text = "Place diskette with " + st.set.filenames[FILE_SETUP] + " in default drive...";
    message(st, COL, text.substr(0, 78 - COL + 1));
    Keystroke k = getkey(st);
    clearmessage(st);
    return k.extended || k.code != K_ESC;
}

// Record n + 2 of the SETUP table file. The file is checked first, so that
// a missing one is reported and never created.
bool readsetup(State& st, int n, std::vector<uint8_t>& rec) {
    RecordFile table;
    const std::string& name = st.set.filenames[FILE_SETUP];
    for (;;) {
        try {
            checkexists(st.plat.fs, name);
            recopen(st.plat.fs, table, name, SETUPRECLEN);
            rec = recread(table, n + 2);
            recclose(table);
            return true;
        } catch (const IoError& e) {
            logerror(st, e);
            recclose(table);
            closeall(st);
            if (!askdiskette(st)) return false;
        }
    }
}

long long takenumber(State& st) {
    std::string name, text;
    takefield(st, name, text);
    return numberof(text);
}

// A forms size the user changed overrides the set-up's; one left as it was
// shown keeps what a newly loaded set-up brought.
void takesize(State& st, size_t byte, int16_t shown) {
    long long v = takenumber(st);
    if (v > 0 && v != shown) setparmbyte(st, byte, v % 256);
}

void takeprinter(State& st) {
    setform(st, PRINTERFIELDS, NUMPRINTERITEMS);
    std::string name, text;
    takefield(st, name, text);
    std::string& pdest = st.set.filenames[FILE_PDEST];
    pdest = fit(text, pdest.size());

    long long setup = takenumber(st);
    st.psetup = static_cast<int16_t>(setup);
    if (setup > 0 && setup != parmbyte(st, 0)) loadsetup(st, static_cast<int>(setup));
    takesize(st, 2, st.fwidth);
    takesize(st, 3, st.flength);
    st.fmargin = static_cast<int16_t>(takenumber(st));
    st.foffset = static_cast<int16_t>((takenumber(st) % 256 + 256) % 256);

    // A set-up that was not loaded shows its old number again.
    st.psetup = static_cast<int16_t>(parmbyte(st, 0));
    st.fwidth = static_cast<int16_t>(parmbyte(st, 2));
    st.flength = static_cast<int16_t>(parmbyte(st, 3));
}

}  // namespace

void loadsetup(State& st, int n) {
    std::vector<uint8_t> rec;
    if (!readsetup(st, n, rec)) return;
    if (std::memcmp(rec.data() + setupat::mark.at, "PRINT", setupat::mark.width) == 0)
        takesetup(st, n, rec);
    else
        notinitialized(st, n);
}

void editprinter(State& st) {
    setrole(st, ROLE_NORMAL);
    message(st, 20, "Change PRINTER Parameters, then Press F1");
    int key = editfields(st, fieldarea("pdest", "foffset"));
    if (key != K_ESC) takeprinter(st);
    // After Esc this writes the stored values over whatever was typed.
    showprinter(st);
}

}  // namespace kx
