// The listing (F6) of any transfer file, on the screen or into a printer
// file under printer parameters the input chooses. What reaches the file is
// the heading and every line, placed at its level and the margin, cut to
// the forms width from the offset, in pages of nine tenths of the forms
// length between the control strings.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db/db.h"
#include "forms/text.h"
#include "fuzzkit.h"
#include "listing/listing.h"
#include "testkit.h"

namespace {

const char* const OUTFILE = "OUT";

struct Printer {
    int width, length, margin, offset;
    std::string starta, startb, lineend, pageend;
};

Printer printerof(uint64_t h) {
    static const int widths[] = {79, 80, 132, 40, 1, 0, 133, 255};
    static const int lengths[] = {66, 88, 10, 1, 0, 2};
    static const int margins[] = {0, 5, -3, 130, 1};
    static const int offsets[] = {0, 3, 132, 140, -2};
    static const char* const lineends[] = {"\r\n", "", "\n", "\x1B\x0D\x0A\xFF"};
    return Printer{widths[h % 8], lengths[h / 8 % 6],         margins[h / 48 % 5],    offsets[h / 240 % 5],
                   "\x1B@",       h / 1200 % 2 ? "" : "\x0F", lineends[h / 2400 % 4], h / 9600 % 2 ? "\x0C" : ""};
}

// The printer file as it must be: each listing line is 133 columns, the
// text placed from column `at` (from 1), at most n characters of it.
struct Expected {
    const Printer& p;
    std::string out;
    int pagecount = 0;

    void emit(const std::string& text, int at, int most = 133) {
        std::string line(133, ' ');
        if (at >= 1 && at <= 133 && most > 0) {
            size_t n = std::min({text.size(), static_cast<size_t>(most), static_cast<size_t>(134 - at)});
            line.replace(static_cast<size_t>(at - 1), n, text, 0, n);
        }
        if (++pagecount * 10 > p.length * 9) {
            pagecount = 1;
            out += p.pageend + p.lineend;
        }
        size_t from = static_cast<size_t>(std::max(p.offset, 0));
        if (p.width > 0 && from < line.size()) out += line.substr(from, static_cast<size_t>(p.width));
        out += p.lineend;
    }
};

std::string expectedprint(const Printer& p, const std::string& input, const std::string& date) {
    Expected e{p, p.starta + p.startb + p.lineend};
    const int margin = std::max(p.margin, 0);
    e.emit("Keldora: Transfer File Listing", margin + 1);
    e.emit("Date Produced: " + date, margin + 1);
    e.emit("", margin + 1);
    for (const auto& line : kxf::readerlines(input)) {
        int level = !line.empty() && line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : 0;
        e.emit(line, level + margin + 1, p.width);
    }
    if (e.pagecount > 0) e.out += p.pageend;
    return e.out;
}

void setprinter(kx::State& st, const Printer& p) {
    st.fwidth = static_cast<int16_t>(p.width);
    st.flength = static_cast<int16_t>(p.length);
    st.fmargin = static_cast<int16_t>(p.margin);
    st.foffset = static_cast<int16_t>(p.offset);
    st.set.prtparms[1] = p.starta;
    st.set.prtparms[2] = p.startb;
    st.set.prtparms[3] = p.lineend;
    st.set.prtparms[4] = p.pageend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kxf::text(data, size);
    const uint64_t h = kxf::hashof(input);
    const bool toprinter = h >> 40 & 1;
    const Printer p = printerof(h);
    {
        kxf::InScratch here;
        kx::State st = kxf::freshstate();
        setprinter(st, p);
        st.set.filenames[kx::FILE_PDEST] = kx::fit(OUTFILE, 5);
        kxt::writefile(kxf::transfername(st.set), input);
        kx::typekeys(st.plat.con, {toprinter ? '2' : '1'});
        if (p.width < 79) kx::typekeys(st.plat.con, {'y'});
        kx::typekeys(st.plat.con, {kx::keydelay(1 << 30), ' '});
        kxf::runtoend(st, kx::listfile, "the listing");
        if (toprinter) {
            const std::string want = expectedprint(p, input, kx::today(st.plat.clock));
            const std::string got = kxt::readfile(OUTFILE);
            if (got != want)
                kxf::finding("the printer file is not the listing " + kxf::firstdifference(want, got) + " at width " +
                             std::to_string(p.width) + ", length " + std::to_string(p.length) + ", margin " +
                             std::to_string(p.margin) + ", offset " + std::to_string(p.offset));
        }
        here.endofrun({kxf::transfername(st.set), OUTFILE});
    }
    return 0;
}
