// kelged over any bytes, in both directions: read as GEDCOM into a
// transfer file, and read as a transfer file into GEDCOM. Each ends with
// its output or with a message, never otherwise; the same bytes on one
// thread and cut into tiny pieces on three (the cut chosen from the input)
// give the same output, report and message; and a transfer file that
// from-gedcom wrote is one that to-gedcom reads.
#include <cstdint>
#include <string>

#include "fuzzkit.h"
#include "gedcom/kelged.h"
#include "platform/workers.h"

namespace {

struct Result {
    bool ok = false;
    std::string out, report, message;
};

std::string why(const Result& r) { return r.ok ? "written" : "refused at " + r.message; }

void same(const Result& one, const Result& three, const char* direction) {
    if (one.ok != three.ok || one.message != three.message)
        kxf::finding(std::string(direction) + ": one thread " + why(one) + ", three " + why(three));
    if (one.out != three.out)
        kxf::finding(std::string(direction) + ": the output differs on three threads " +
                     kxf::firstdifference(one.out, three.out));
    if (one.report != three.report)
        kxf::finding(std::string(direction) + ": the report differs on three threads " +
                     kxf::firstdifference(one.report, three.report));
}

Result fromged(const std::string& bytes, const kx::GedReadOptions& o, kx::Workers& workers) {
    Result r;
    kx::OutputSink out;
    kx::Losses losses;
    kx::GedReadSummary s;
    kx::InputError err;
    r.ok = kx::fromgedcom(bytes, o, out, losses, s, err, workers);
    r.out = std::string(out.text());
    r.report = kx::reporttext(losses, "the input");
    r.message = std::to_string(err.line) + ": " + err.message;
    return r;
}

Result toged(const std::string& bytes, kx::Workers& workers) {
    Result r;
    kx::OutputSink out;
    kx::Losses losses;
    kx::GedcomCounts c;
    kx::InputError err;
    r.ok = kx::togedcom(bytes, "1 JAN 2000", out, losses, c, err, workers);
    r.out = std::string(out.text());
    r.report = kx::reporttext(losses, "the input");
    r.message = std::to_string(err.line) + ": " + err.message;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kx::Workers alone(1), three(3);
    const std::string bytes = kxf::text(data, size);
    const uint64_t h = kxf::hashof(bytes);
    three.piecebytes = 16 + h % 512;
    three.piecerecords = 1 + (h >> 9) % 4;

    kx::GedReadOptions o;
    o.extras = (h >> 12 & 1) == 0;
    o.layout = h >> 13 & 1 ? kx::Layout::Long : kx::Layout::Unknown;
    const Result g = fromged(bytes, o, alone);
    same(g, fromged(bytes, o, three), "from GEDCOM");
    if (g.ok) {
        const Result back = toged(g.out, alone);
        if (!back.ok) kxf::finding("the transfer file from-gedcom wrote is refused: " + back.message);
    }
    same(toged(bytes, alone), toged(bytes, three), "to GEDCOM");
    return 0;
}
