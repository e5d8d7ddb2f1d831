// The transfer line reader over any bytes: every line comes back as it
// stands in the file, and every split keeps to the line forms, also where
// a line crosses the reader's buffer.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzzkit.h"
#include "testkit.h"
#include "transfer/linereader.h"

namespace {

const char* const FILENAME = "LINES.TXT";
// The reader's buffer holds 64 KiB: a filler line puts the middle of the
// input on that boundary.
constexpr size_t BUFFERBYTES = 1 << 16;

std::string filler(size_t inputsize) {
    size_t n = BUFFERBYTES > inputsize / 2 + 1 ? BUFFERBYTES - inputsize / 2 : 1;
    return std::string(n - 1, 'x') + "\n";
}

char at(const std::string& t, size_t i) { return i < t.size() ? t[i] : ' '; }

// What every split must hold, whatever the line.
void checksplit(const kx::TransferLine& l) {
    const std::string t(l.linetext);
    char c1 = at(t, 0);
    int level = c1 >= '0' && c1 <= '9' ? c1 - '0' : 0;
    if (l.linelevel != level) kxf::finding("level " + std::to_string(l.linelevel) + " of \"" + t + "\"");
    if (l.linetag.size() != 2) kxf::finding("a tag of " + std::to_string(l.linetag.size()) + " characters");
    bool record = at(t, 1) == '@';
    if (!record && l.lineid != 0) kxf::finding("an id on a line that is no record line: \"" + t + "\"");
    if (!record && l.linetag != std::string{at(t, 1), at(t, 2)}) kxf::finding("the tag of \"" + t + "\"");
    if (l.lineref == 0 && l.linequal != ' ' && t.find('@') == std::string::npos)
        kxf::finding("a qualifier without a reference: \"" + t + "\"");
    kx::TransferLine again = kx::splitline(t);
    if (again.lineid != l.lineid || again.lineref != l.lineref || again.linetag != l.linetag ||
        again.linequal != l.linequal)
        kxf::finding("the line splits otherwise when read again: \"" + t + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kxf::text(data, size);
    const std::string file = filler(size) + input;
    {
        kxf::InScratch here;
        kxt::writefile(FILENAME, file);
        kx::Fs fs;
        kx::TextReader r;
        kx::textopen(fs, r, FILENAME);
        kx::TransferLine l;
        const std::vector<std::string> want = kxf::readerlines(file);
        size_t n = 0;
        for (; kx::readtransferline(r, l); ++n) {
            if (n >= want.size()) kxf::finding("a line read past the end of the file");
            if (l.linetext != want[n])
                kxf::finding("line read as \"" + std::string(l.linetext) + "\", not \"" + want[n] + "\"");
            checksplit(l);
        }
        if (n != want.size()) kxf::finding("the reader stopped before the end of the file");
        if (l.linelevel != 0 || l.lineid != 0 || l.linetag != "  ")
            kxf::finding("the end of the file does not read as a level-0 line without tag");
        kx::textclose(r);
        here.endofrun({FILENAME});
    }
    return 0;
}
