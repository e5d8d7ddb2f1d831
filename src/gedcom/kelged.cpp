/*
 * Turns a command line into one conversion between a transfer file and GEDCOM and reports how it
 * went. The arguments are checked first; then the input is held whole in memory while togedcom or
 * fromgedcom writes through an OutputSink into a pending file. Whatever was not carried over as it
 * was gathers in one Losses object, which feeds both the report file and the summary lines. Input
 * faults come back as false with an InputError, file failures as IoError exceptions; both end in
 * exit status 1, and the pending file is committed only after a conversion that returned true.
 */
#include "gedcom/kelged.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "gedcom/charsets.h"
#include "gedcom/gedlines.h"
#include "platform/clock.h"
#include "platform/wholefile.h"

namespace kx {

namespace {

const char* const USAGE =
    "usage: kelged to-gedcom TRANSFER OUT.ged | from-gedcom IN.ged TRANSFER [--report FILE] [--no-extra] "
    "[--layout short|long] | --help | --version\n";

const char* const HELP = "kelged - transfer files of the KELDORA genealogy suite to and from GEDCOM 5.5.1\n"
                         "\n"
                         "  kelged to-gedcom TRANSFER OUT.ged     a transfer file (as F4 writes it) as GEDCOM,\n"
                         "                                        lineage-linked, UTF-8\n"
                         "  kelged from-gedcom IN.ged TRANSFER    a GEDCOM file (5.5 or 5.5.1; UTF-8, UTF-16,\n"
                         "                                        ANSI or ANSEL) as a transfer file for F5\n"
                         "\n"
                         "Options:\n"
                         "  --report FILE      lists everything that was cut, changed, kept only in a\n"
                         "                     comment or left out, with its input line\n"
                         "  --no-extra         from-gedcom: leave out what has no field in the suite\n"
                         "                     (burials and other events, sources, media, further\n"
                         "                     names, notes on events) instead of keeping it in its\n"
                         "                     owner's comment\n"
                         "  --layout short|long  from-gedcom: the address layout of the database the\n"
                         "                     file is for (default: as the file says, else long)\n"
                         "  --help, --version\n"
                         "\n"
                         "A summary of what was written and of what was not carried as it was goes\n"
                         "to the standard error. The output is written under a temporary name and\n"
                         "renamed into place when complete; the input is never changed.\n"
                         "Exit status: 0 written, 1 the input could not be read or converted, or the\n"
                         "output not written, 2 wrong use.\n";

// The day goes through a number to lose its leading zero: "03-07-2026" becomes "7 MAR 2026". The
// year is copied as text from the seventh character on.
std::string gedcomtoday() {
    static const char* const MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    Clock c;
    std::string d = today(c);  // mm-dd-yyyy
    int month = std::atoi(d.substr(0, 2).c_str()), day = std::atoi(d.substr(3, 2).c_str());
    // Keeps the index into MONTHS within 0 to 11 whatever the date text holds.
    if (month < 1 || month > 12) month = 1;
    return std::to_string(day) + " " + MONTHS[month - 1] + " " + d.substr(6);
}

// An empty report name means that no report was asked for; kelgedmain and commitoutputs both test
// for that.
struct Arguments {
    std::string command, input, output, report;
    GedReadOptions read;
};

// False for anything but the two commands and their options.
bool parsearguments(int argc, char** argv, Arguments& a) {
    // Options may stand before, between or after the other words. Of those words the first is the
    // command and the rest are file names, of which there must be exactly two, input before
    // output.
    std::vector<std::string> files;
    bool noextra = false, layout = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--report") {
            if (i + 1 >= argc || !a.report.empty()) return false;
            // The word after --report is taken as it is, even when it begins with "-".
            a.report = argv[++i];
        } else if (s == "--no-extra") {
            noextra = true;
        } else if (s == "--layout") {
            if (i + 1 >= argc || layout) return false;
            std::string v = argv[++i];
            if (v != "short" && v != "long") return false;
            layout = true;
            // The layout in a.read is touched only when the option is given; without it the
            // default of GedReadOptions stays.
            a.read.layout = v == "short" ? Layout::Short : Layout::Long;
        } else if (!s.empty() && s[0] == '-' && s != "-") {
            // An unknown option is refused here instead of being taken for a file name; a lone "-"
            // passes as a name.
            return false;
        } else if (a.command.empty()) {
            a.command = s;
        } else {
            files.push_back(s);
        }
    }
    if ((a.command != "to-gedcom" && a.command != "from-gedcom") || files.size() != 2) return false;
    // --no-extra and --layout are options of from-gedcom.
    if (a.command == "to-gedcom" && (noextra || layout)) return false;
    a.read.extras = !noextra;
    a.input = files[0];
    a.output = files[1];
    return true;
}

void say(const std::string& s) { std::fprintf(stderr, "kelged: %s\n", s.c_str()); }

std::string where(const std::string& file, const InputError& e) {
    return file + (e.line > 0 ? ": line " + std::to_string(e.line) : "") + ": " + e.message;
}

// Names that must not be the same file: reading one and writing the other
// over it would change the input.
bool samename(const std::string& a, const std::string& b) { return a == b || samefileexact(a, b); }

// Puts the report and then the output in place; false (with the message
// shown) when either fails, and then neither is left behind.
bool commitoutputs(const Arguments& a, PendingFile& out, const std::string& report) {
    // The output is committed last, so a report that cannot be written stops the run before
    // anything takes the output's name.
    Fs fs;
    PendingFile rep;
    bool reportplaced = false;
    try {
        if (!a.report.empty()) {
            pendingopen(fs, rep, a.report);
            pendingwrite(rep, report);
            pendingcommit(rep);
            // Set only once the commit has returned: if an earlier step throws, the handler must
            // not delete a file that already had the report's name.
            reportplaced = true;
        }
        pendingcommit(out);
    } catch (const IoError& e) {
        pendingdiscard(out);
        pendingdiscard(rep);
        // A report already in place goes too: it would describe an output
        // that is not there.
        if (reportplaced) removeexact(a.report);
        say(std::string(e.what()) + "; nothing was written");
        return false;
    }
    return true;
}

}  // namespace

bool togedcom(std::string_view transfer, const std::string& date, OutputSink& out, Losses& losses, GedcomCounts& counts,
              InputError& err, Workers& workers) {
    // The model is filled completely before writegedcom gets the sink, so a false from
    // readtransfer leaves out untouched.
    TransferModel m;
    if (!readtransfer(transfer, m, losses, err, workers)) return false;
    writegedcom(m, date, KELXFER_VERSION, out, losses, counts, workers);
    return true;
}

namespace {

// True when the text is UTF-8 throughout, its pieces checked side by
// side. They are cut after line feeds, which no other character's bytes
// hold.
bool validinpieces(std::string_view text, Workers& workers) {
    // Each cut is the first line feed at or after an even share of the text. With 100 bytes and 4
    // pieces the searches start at 25, 50 and 75; if the first finds its line feed at 60, the next
    // starts at 61 instead of 50, so pieces never overlap. Long lines can therefore give fewer
    // pieces than asked for.
    const int n = workers.piecesfor(text.size());
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (int k = 1; k < n; ++k) {
        const size_t nl = text.find('\n',
                                    std::max(from, text.size() / static_cast<size_t>(n) * static_cast<size_t>(k)));
        // No line feed is left, so the rest of the text becomes the last piece below.
        if (nl == std::string_view::npos) break;
        pieces.push_back(text.substr(from, nl + 1 - from));
        from = nl + 1;
    }
    pieces.push_back(text.substr(from));
    // One char per piece rather than vector<bool>, whose neighbouring elements share memory and
    // could not be written from several threads at once.
    std::vector<char> valid(pieces.size(), 0);
    workers.run(static_cast<int>(pieces.size()),
                [&](int k, int) { valid[static_cast<size_t>(k)] = validutf8(pieces[static_cast<size_t>(k)]); });
    return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

}  // namespace

bool fromgedcom(std::string_view gedcom, const GedReadOptions& o, OutputSink& out, Losses& losses,
                GedReadSummary& summary, InputError& err, Workers& workers) {
    size_t bom = 0;
    std::string charline;
    bool byvalidity = false;
    Charset cs = declaredcharset(gedcom, bom, charline, byvalidity);
    std::string_view body = gedcom.substr(bom);
    // Must outlive f, whose records and tags are views into it when the text had to be decoded.
    std::string decoded;
    std::string_view text = body;
    // One look at every byte: it settles the set, or checks the bytes of a
    // file that says it is UTF-8.
    const bool valid = (cs == Charset::Utf8 || byvalidity) && validinpieces(body, workers);
    // When the set is to be settled by the bytes, valid UTF-8 decides for UTF-8 and anything else
    // is read as Windows-1252.
    if (byvalidity) cs = valid ? Charset::Utf8 : Charset::Windows1252;
    // Valid UTF-8 skips this block and is scanned where it lies, without a copy. A file that
    // declares UTF-8 but breaks it comes through here with cs still Utf8, which is why the loss
    // text below tells that case apart.
    if (cs != Charset::Utf8 || !valid) {
        std::vector<int> bad;
        // Room for an eighth more than the input, 9000 bytes for 8000, as characters beyond ASCII
        // can take more bytes in UTF-8; a longer result still fits, at the price of a
        // reallocation.
        decoded.reserve(body.size() + body.size() / 8);
        decodetoutf8(body, cs, decoded, bad);
        for (int line : bad)
            losses.add(line, LossWay::Changed, "bytes that are not characters of the file's set",
                       std::string(charsetname(cs)) + (cs == Charset::Utf8 ? ", read as Windows-1252" : ""));
        // Taken only after decoding has finished, since a string that grows may move its bytes and
        // leave an earlier view dangling.
        text = decoded;
    }
    GedFile f;
    if (!scangedcom(text, f, err, workers)) return false;
    return readgedcom(f, o, out, losses, summary, err, workers);
}

namespace {

// Threads for an input of that size: one for each piece it makes, up to
// as many as the machine runs at once, and no more than twelve. Most of
// either direction is each person read from its lines as it is written,
// and twelve threads are a few hundredths faster than ten in both (from
// GEDCOM only while the machine is not busy with others' work); more gain
// nothing but memory, as each thread holds records and text of its own.
int threadsfor(size_t bytes) {
    // Made only to read its piecebytes, the size that the division below counts in.
    const Workers alone(1);
    const size_t pieces = std::max<size_t>(1, bytes / alone.piecebytes);
    // hardware_concurrency may return 0 when the number is not known; that counts as one core.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The smallest of the three wins: an input of 20 pieces gets 8 threads on 8 cores and 12 on
    // 16, and one of 3 pieces gets 3 on either.
    return static_cast<int>(std::min<size_t>({pieces, cores, 12}));
}

}  // namespace

int kelgedmain(int argc, char** argv, int threads) {
    // Honoured only as the sole argument; beside others, --help and --version are unknown options
    // to parsearguments and end in the usage text with status 2.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelged %s\n", KELXFER_VERSION);
        return 0;
    }
    Arguments a;
    if (!parsearguments(argc, argv, a)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Checked before any file is opened. All three pairs count: a report under the output's name
    // would be replaced by the output, which is committed after it.
    if (samename(a.input, a.output) ||
        (!a.report.empty() && (samename(a.report, a.input) || samename(a.report, a.output)))) {
        say(samename(a.input, a.output) ? a.output + " is the input file: refused, the input is never changed"
                                        : a.report + " is the input or the output file: refused");
        return 2;
    }
    if (isdirectory(a.output)) {
        say(a.output + " is a directory: nothing was written");
        return 1;
    }

    Fs fs;
    WholeFile input;
    PendingFile pending;
    try {
        // The input is read first, so one that cannot be read leaves no pending output behind.
        readwholefile(fs, a.input, input);
        pendingopen(fs, pending, a.output);
    } catch (const IoError& e) {
        say(std::string(e.what()) + "; nothing was written");
        return 1;
    }

    // Made after the input is read, because its size decides the number of threads when the caller
    // passes 0.
    Workers workers(threads > 0 ? threads : threadsfor(input.bytes().size()));
    Losses losses;
    InputError err;
    OutputSink out;
    out.file = &pending;
    std::string written;
    std::vector<std::string> warnings;
    bool converted = false;
    try {
        if (a.command == "to-gedcom") {
            GedcomCounts c;
            converted = togedcom(input.bytes(), gedcomtoday(), out, losses, c, err, workers);
            // Put together even when the conversion failed, but shown only after the outputs are
            // in place.
            written = std::to_string(c.persons) + " persons, " + std::to_string(c.families) + " families";
            if (c.made > 0) written += " (" + std::to_string(c.made) + " made for children without a couple record)";
            written += ", " + std::to_string(c.notes) + " notes, " + std::to_string(c.addresses) + " addresses";
        } else {
            GedReadSummary s;
            converted = fromgedcom(input.bytes(), a.read, out, losses, s, err, workers);
            written = std::to_string(s.persons) + " persons, " + std::to_string(s.families) + " families, " +
                      std::to_string(s.notes) + " notes, " + std::to_string(s.addresses) + " addresses (" +
                      (s.layout == Layout::Short ? "Short" : "Long") + " address layout)";
            // Exceeding a limit does not fail the run: the file is still written, and the warnings
            // are held back until after the summary.
            if (s.miscrecords > 32767)
                warnings.push_back("an import needs about " + std::to_string(s.miscrecords) +
                                   " MISC records (families, places, comments, records): more than the 32767 a "
                                   "database holds; --no-extra makes the comments shorter");
            if (s.addrrecords > 32767)
                warnings.push_back("an import needs " + std::to_string(s.addrrecords) +
                                   " address records: more than the 32767 a database holds");
        }
    } catch (const IoError& e) {
        pendingdiscard(pending);
        say(std::string(e.what()) + "; nothing was written");
        return 1;
    }
    if (!converted) {
        pendingdiscard(pending);
        say(where(a.input, err) + "; nothing was written");
        return 1;
    }
    // commitoutputs has already shown its message and discarded the pending file when it returns
    // false.
    if (!commitoutputs(a, pending, reporttext(losses, a.input))) return 1;
    say("wrote " + a.output + ": " + written);
    for (const std::string& l : summarylines(losses)) say(l);
    if (!losses.items.empty() && a.report.empty()) say("--report FILE lists each of them with its input line");
    for (const std::string& w : warnings) say("warning: " + w);
    return 0;
}

}  // namespace kx
