// The settings parser over any text. A file it takes is given back byte
// for byte when nothing was edited; edited printer parameters and file
// names (any bytes) are written so that the file parses again to the same
// entries, every other line kept as it was.
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "fuzzkit.h"

namespace {

// True when the entry of that name holds another value in b than in a.
bool changed(const kx::Settings& a, const kx::Settings& b, const std::string& name) {
    for (size_t k = 0; k < a.prtparms.size(); ++k)
        if (name == "prtparms" + std::to_string(k)) return a.prtparms[k] != b.prtparms[k];
    for (size_t k = 0; k < a.filenames.size(); ++k)
        if (name == "filenames" + std::to_string(k)) return a.filenames[k] != b.filenames[k];
    return false;
}

// The file as read (read), as edited (edited) and as parsed again from the
// text written for it (again).
void sameentries(const kx::Settings& read, const kx::Settings& edited, const kx::Settings& again) {
    if (edited.tonefreq != again.tonefreq || edited.tonedur != again.tonedur) kxf::finding("the tone changed");
    if (edited.framechars != again.framechars) kxf::finding("framechars changed");
    if (edited.fgcolor != again.fgcolor || edited.bgcolor != again.bgcolor) kxf::finding("the colours changed");
    for (size_t k = 0; k < edited.prtparms.size(); ++k)
        if (edited.prtparms[k] != again.prtparms[k]) kxf::finding("prtparms" + std::to_string(k) + " changed");
    for (size_t k = 0; k < edited.filenames.size(); ++k)
        if (edited.filenames[k] != again.filenames[k]) kxf::finding("filenames" + std::to_string(k) + " changed");
    // An edited entry the file did not have is added after its lines.
    if (again.lines.size() < read.lines.size()) kxf::finding("lines were lost");
    for (size_t i = 0; i < read.lines.size(); ++i) {
        const std::string& name = read.lines[i].name;
        if (again.lines[i].name != name) kxf::finding("line " + std::to_string(i + 1) + " names another entry");
        if (!changed(read, edited, name) && again.lines[i].raw != read.lines[i].raw)
            kxf::finding("line " + std::to_string(i + 1) + " was not edited but changed");
    }
}

// Every printer parameter and file name edited: the same length, its bytes
// taken from the input turned about, so that every byte value comes up.
void edit(kx::Settings& s, const std::string& input, uint64_t h) {
    size_t from = 0;
    auto next = [&](std::string& value) {
        for (auto& c : value) c = input.empty() ? '\x7F' : input[input.size() - 1 - from++ % input.size()];
    };
    for (size_t k = 0; k < s.prtparms.size(); ++k)
        if (h >> k & 1) next(s.prtparms[k]);
    for (size_t k = 0; k < s.filenames.size(); ++k)
        if (h >> (k + 6) & 1) next(s.filenames[k]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kxf::text(data, size);
    kx::Settings s;
    int line = 0;
    std::string fault;
    if (!kx::parsesettings(input, s, line, fault)) {
        int lines = 1;
        for (char c : input) lines += c == '\n';
        if (line < 1 || line > lines + 1) kxf::finding("a fault reported at line " + std::to_string(line));
        if (fault.empty()) kxf::finding("a fault without a reason");
        return 0;
    }
    if (kx::formatsettings(s) != input) kxf::finding("the file is not written back as it was read");

    kx::Settings edited = s;
    edit(edited, input, kxf::hashof(input) | 1);
    const std::string written = kx::formatsettings(edited);
    kx::Settings again;
    if (!kx::parsesettings(written, again, line, fault))
        kxf::finding("the edited file is refused at line " + std::to_string(line) + ": " + fault + "\n" + written);
    sameentries(s, edited, again);
    return 0;
}
