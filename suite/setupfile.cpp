#include "suite/setupfile.h"

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

const char TITLE[] = "KELDORA PRINTER SETUP TABLE";

// A control string in its slot: cut to the slot, and ended by a 255 when
// shorter (the rest of the slot is 255 too).
void putslot(std::vector<uint8_t>& rec, TextAt slot, const std::string& s) {
    const auto at = rec.begin() + static_cast<long>(slot.at);
    std::fill(at, at + static_cast<long>(slot.width), uint8_t{255});
    std::copy_n(s.begin(), std::min(s.size(), slot.width), at);
}

}  // namespace

std::vector<PrinterSetup> defaultsetups() {
    // Epson ESC/P codes for the dot-matrix set-ups: ESC @ resets the
    // printer, SI condenses, ESC 0 gives 8 lines an inch, ESC M elite.
    const std::string reset = "\x1B@";
    std::vector<PrinterSetup> v(SETUPSLOTS);
    v[0] = {"Standard 10 cpi, 80 x 66", 0, 80, 66, "", "", "\r\n", "\f", reset};
    v[1] = {"Condensed 17 cpi, 132 x 66", 0, 132, 66, reset + "\x0F", "", "\r\n", "\f", reset};
    v[2] = {"8 lines an inch, 80 x 88", 0, 80, 88, reset + "\0330", "", "\r\n", "\f", reset};
    v[3] = {"Elite 12 cpi, 96 x 66", 0, 96, 66, reset + "\x1BM", "", "\r\n", "\f", reset};
    v[4] = {"Laser printer (PCL), 80 x 60", 1, 80, 60, "\033E", "", "\r\n", "\f", "\033E"};
    return v;  // set-ups 6-9 stay uninitialised
}

std::vector<uint8_t> setuprecord(const PrinterSetup& p) {
    std::vector<uint8_t> rec(SETUPRECLEN, ' ');
    if (p.name.empty()) return rec;
    std::memcpy(rec.data() + setupat::mark.at, "PRINT", setupat::mark.width);
    rec[setupat::printer] = p.kind;
    rec[setupat::fwidth] = p.width;
    rec[setupat::flength] = p.length;
    putslot(rec, setupat::starta, p.starta);
    putslot(rec, setupat::startb, p.startb);
    putslot(rec, setupat::lineend, p.lineend);
    putslot(rec, setupat::pageend, p.pageend);
    putslot(rec, setupat::fifth, p.fifth);
    std::copy_n(p.name.begin(), std::min(p.name.size(), setupat::title.width), rec.begin() + setupat::title.at);
    return rec;
}

// Removes a table that could not be written whole, so that the next run
// of kelinit does not take it for one the user set up.
static void discard(Fs& fs, std::string_view name) {
    try {
        deletefile(fs, name);
    } catch (const IoError&) {
        // Nothing more can be done; the message already tells of the failure.
    }
}

static void writetable(Fs& fs, RecordFile& f, std::string_view name) {
    recopen(fs, f, name, SETUPRECLEN, true);
    std::vector<uint8_t> title(SETUPRECLEN, ' ');
    std::memcpy(title.data(), TITLE, sizeof TITLE - 1);
    recwrite(f, 1, title);
    recwrite(f, 2, std::vector<uint8_t>(SETUPRECLEN, ' '));
    std::vector<PrinterSetup> setups = defaultsetups();
    for (size_t n = 1; n <= setups.size(); ++n) recwrite(f, static_cast<long>(n) + 2, setuprecord(setups[n - 1]));
    recflush(f, true);
}

bool writesetupfile(Fs& fs, std::string_view name, std::string& message) {
    if (trimright(name).empty()) {
        message = "no printer SETUP table file is named in the settings";
        return false;
    }
    if (fileexists(name)) return true;
    RecordFile f;
    try {
        writetable(fs, f, name);
    } catch (const IoError& e) {
        recclose(f);
        discard(fs, name);
        message = std::string("cannot write the printer SETUP table file: ") + e.what();
        return false;
    }
    recclose(f);
    return true;
}

}  // namespace kx
