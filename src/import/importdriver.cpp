// F5: reading a transfer file into the database. The questions come first
// (nothing is written while they are asked), then the header record, then
// one pass over the lines, whose records the builders append to the
// database files (for a large file on several threads, import/pieces.h),
// and at the end the family pointer fix-up and the raising of the control
// records' counts.
//
// The counts are raised only at the end, after every data record has been
// forced to the disk, and not at all when a read or a write failed or Esc
// stopped the reading: the records written so far then lie beyond the
// counts, and the database shows exactly what it showed before.
#include "core/errorlog.h"
#include "db/db.h"
#include "db/journal.h"
#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "import/builders.h"
#include "import/fixup.h"
#include "import/import.h"
#include "import/pieces.h"
#include "import/subbuilders.h"
#include "transfer/counters.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr int MSGROW = ROWS;
// The marriage limit is edited in a field of five positions on the
// message line.
constexpr int LIMITCOL = 60;
constexpr int LIMITWIDTH = 5;

// Tags are compared as views (see TransferLine in transfer/linereader.h).
struct HeaderTag {
    std::string_view tag;
    int index;
};
constexpr HeaderTag HEADERTAGS[] = {{"HN", 1}, {"HA", 2}, {"HP", 5}, {"HS", 6}, {"HD", 7}, {"HC", 8}};

// A message with blanks before it only: what follows on the row stays.
void messageonly(State& st, int col, const std::string& text) {
    setrole(st, ROLE_NORMAL);
    blankrow(st, MSGROW, 1, col - 1);
    writeat(st, MSGROW, col, text);
}

// The import's questions take any key: only "Y" (or, in the last one,
// "N" and Esc) counts, its capital as keycap gives it.
bool isyes(int k) { return keycap(k) == 'Y'; }

// ---- the questions ----

// Opens the transfer file and checks that it holds a line.
bool opentransfer(State& st) {
    const std::string name = trimright(st.set.filenames[FILE_TRANSFER]);
    bool empty = false;
    try {
        textopen(st.plat.fs, st.files.xferin, name, Lock::Shared);
        empty = textateof(st.files.xferin);
    } catch (const IoError& e) {
        logerror(st, e);
        errtone(st);
        messageonly(st, 25, "Unable to Open " + name + "...");
        getkey(st);
        return false;
    }
    if (empty) {
        errtone(st);
        message(st, 28, "Transfer File is Empty...");
        getkey(st);
        return false;
    }
    return true;
}

// A count below 0 in a control record is damage: new ids from it would
// land on the file's existing records.
bool validbase(State& st, int16_t count, int col, const char* text) {
    if (count >= 0) return true;
    message(st, col, text);
    getkey(st);
    return false;
}

bool opendatabase(State& st) {
    ImportState& im = st.imp;
    if (!opennamefile(st)) return false;
    if (!validbase(st, st.db.personcount, 30, "Invalid NAME File...")) return false;
    im.namebase = st.db.personcount;
    if (im.namebase > 0) {
        if (askkey(st, 17, "Imported Name Records will begin with ID=" + digits(im.namebase + 1L) + "...") == K_ESC)
            return false;
    }
    if (infoon(st, INFO_ADDRESS)) {
        if (!openaddrfile(st)) return false;
        if (!validbase(st, st.db.addrcount, 28, "Invalid ADDRESS File...")) return false;
        im.addrbase = im.addrcount = st.db.addrcount;
    }
    if (infoon(st, INFO_INMISC)) {
        if (!openmiscfile(st)) return false;
        if (!validbase(st, st.db.misccount, 30, "Invalid MISC File...")) return false;
        im.miscbase = im.misccount = st.db.misccount;
    }
    return true;
}

// The highest marriage number to import, edited on the message line, and
// marrtable for it. False returns to the menu.
bool askmarrlimit(State& st) {
    message(st, 16, "Enter Maximum # Marriage Records to IMPORT:");
    setrole(st, ROLE_NUMFIELD);
    writeat(st, MSGROW, LIMITCOL, rightalign(st.marrlimit, LIMITWIDTH));
    if (editfields(st, MSGROW, LIMITCOL, LIMITCOL + LIMITWIDTH - 1) == K_ESC) return false;
    double v = readnumber(readfield(st).substr(0, LIMITWIDTH));
    // A negative limit imports no marriage, like 0.
    st.marrlimit = static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < 0 ? 0 : roundnumber(v)));
    if (st.marrlimit == 0) return false;
    if (!allocatetable(st, st.famtable, st.marrlimit + 1L)) {
        message(st, 21, "Insufficient Memory to Build Table...");
        getkey(st);
        return false;
    }
    st.imp.marrrefs.assign(static_cast<size_t>(st.marrlimit) + 2, 0);
    return true;
}

void askprinting(State& st) {
    st.imp.prtunproc = isyes(askkey(st, 23, "Print Unprocessed Data Lines? (Y/N)"));
    if (!st.imp.prtunproc) return;
    try {
        // Always the first printer, whatever the printer destination, and
        // without a printer set-up.
        devopen(st.plat.fs, st.plat.env, st.plat.con, st.files.out, "LPT1:");
    } catch (const IoError& e) {
        logerror(st, e);
        stopprinting(st);
    }
}

// From the first line on, the keyboard is looked at once for every
// buffer of the file read: a file that never ends (/dev/zero, a pipe)
// would otherwise keep the import reading for ever. Esc stops the import;
// any other key typed while the lines are read is passed over. A file that
// fits in the buffer filled at the open is never stopped.
void watchforesc(State& st) {
    st.files.xferin.stopasked = [&st] {
        const std::optional<Keystroke> k = pollkey(st.plat.con);
        return k && !k->extended && k->code == K_ESC;
    };
}

// Nothing is counted, as after a failed read: the records written so far
// lie beyond the counts.
void stoppedbyesc(State& st) {
    message(st, 17, "Import Stopped by Esc...Database as Before...");
    getkey(st);
}

// Reads the first line. False (after a message) when it cannot be read.
bool readfirstline(State& st) {
    try {
        nextline(st);
    } catch (const ReadStopped&) {
        stoppedbyesc(st);
        return false;
    } catch (const IoError& e) {
        logerror(st, e);
        errtone(st);
        message(st, 23, "Unable to Read Transfer File...");
        getkey(st);
        return false;
    }
    return true;
}

bool isheader(const TransferLine& l) { return l.linelevel == 0 && std::string_view(l.linetag) == "HH"; }

// Start steps up to the header check. False returns to the menu with
// nothing written.
bool askquestions(State& st) {
    setrole(st, ROLE_NORMAL);
    if (!opentransfer(st)) return false;
    if (!opendatabase(st)) return false;
    if (infoon(st, INFO_SPOUSE) && !askmarrlimit(st)) return false;
    st.counters.fill(0);
    askprinting(st);
    watchforesc(st);
    if (!readfirstline(st)) return false;
    if (isheader(st.imp.line)) return true;
    return isyes(askkey(st, 20, "No Header Record Present...Continue (Y/N)"));
}

// ---- the header ----

// The level-1 lines after HH. A CT line continues the value before it; one
// with no value before it, or past the tenth, changes none and is counted
// like an unknown tag: without being shown or printed.
void readheaderlines(State& st) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    int next = 0;
    nextline(st);
    while (l.linelevel == 1) {
        const std::string_view tag = l.linetag;
        int index = 0;
        for (const auto& h : HEADERTAGS)
            if (tag == h.tag) index = h.index;
        if (tag == "CT" && next >= 1 && next <= NUMHEADERFIELDS) index = next;
        if (tag == "HI") {
            im.NAMECNT = static_cast<int16_t>(linenumber(l.linetext, 5, 8));
        } else if (index > 0) {
            st.hdrvals[static_cast<size_t>(index)] = linevalue(l.linetext,
                                                               static_cast<size_t>(fieldlength(HEADERFORM, index)));
            next = index + 1;
        } else if (st.counters[COUNT_UNPROCESSED] < INT32_MAX) {
            ++st.counters[COUNT_UNPROCESSED];
        }
        nextline(st);
    }
}

void showheader(State& st) {
    showhdrvals(st);
    if (st.imp.NAMECNT <= 0) return;
    setform(st, NAMECNTADDON);
    drawform(st);
    setform(st, NAMECNTADDON);
    takecount(st);
    nextfield(st);
    // Five positions: the last digit stands over the closing parenthesis.
    writeat(st, st.form.field.row, st.form.field.first, rightalign(st.imp.NAMECNT, 5));
}

void showoptions(State& st) {
    clearpanel(st);
    setform(st, OPTIONSFORM);
    drawform(st);
    drawform(st);  // the unprocessed-lines add-on follows the options form
    showmarks(st);
}

// Start steps from the frames on. False when the user chose not to go on;
// the end of the import follows all the same.
bool header(State& st) {
    activeframe(st, Frame::Panel);
    if (!isheader(st.imp.line)) return true;
    clearpanel(st);
    setform(st, HEADERFORM);
    drawform(st);
    takeheaderdefaults(st);
    readheaderlines(st);
    showheader(st);
    const int k = askkey(st, 25, "Continue with Import?...(Y/N)");
    showoptions(st);
    if (k == K_ESC || keycap(k) == 'N') return false;
    message(st, 24, "Begin Importing Data at " + timeofday(st.plat.clock));
    return true;
}

// ---- the end ----

// Person ids inside the imported range that no II record used: whatever an
// earlier import that stopped may have left there must not become a person
// when the count covers it.
void cleargaps(State& st) {
    const ImportState& im = st.imp;
    RecordFile& f = st.files.name;
    Bytes rec(NAMELEN);
    const Bytes blank(NAMELEN, 0);
    for (int i = im.namebase + 1; i <= im.maxperson; ++i) {
        if (im.personmade[static_cast<size_t>(i)]) continue;
        recread(f, i + 1L, rec.data());
        if (rec != blank) recwrite(f, i + 1L, blank.data());
    }
}

// Puts the count read at the open back into the control record's image
// and tries to bring it to the disk; should that fail too, the file's
// close writes the image, which holds the old count. False when it did
// not reach the disk.
bool putbackcount(RecordFile& f, int16_t count) {
    try {
        Bytes ctl = recread(f, 1);
        putint(&ctl[ctlat::reccount], count);
        recwrite(f, 1, ctl);
        recflush(f, true);
    } catch (const IoError&) {
        return false;
    }
    return true;
}

// The old and new counts of every file the import opened, in the order
// they are raised: ADDR and MISC first, the NAME file last, since the new
// persons are what make the new records reachable.
std::vector<CountRaise> countraises(const State& st) {
    const ImportState& im = st.imp;
    const OpenFiles& f = st.files;
    std::vector<CountRaise> raises;
    auto add = [&](const RecordFile& file, char letter, int16_t was, int16_t now) {
        if (recisopen(file)) raises.push_back({letter, file.reclen, was, std::max(was, now), file.path});
    };
    add(f.addr, 'A', im.addrbase, im.addrcount);
    add(f.misc, 'M', im.miscbase, im.misccount);
    add(f.name, 'N', im.namebase, im.maxperson);
    return raises;
}

void forgetjournal(State& st, const std::string& journal) {
    if (!fileexists(journal)) return;
    try {
        removejournal(st.plat.fs, journal);
    } catch (const IoError& e) {
        // Left behind, it is found at the next start, which finds every
        // count as the journal has it, or raises it there.
        logerror(st, e);
    }
}

// All or nothing, also across a crash: the journal of the raise is on the
// disk before the first count goes up, and goes once the last one is. When
// one fails, every count is put back as it was.
void raisecounts(State& st) {
    const ImportState& im = st.imp;
    OpenFiles& f = st.files;
    // Every data record on the disk before any count stands for it.
    recflush(f.name, true);
    recflush(f.addr, true);
    recflush(f.misc, true);
    const bool addr = im.addrcount > im.addrbase;
    const bool misc = im.misccount > im.miscbase;
    const bool name = im.maxperson > im.namebase;
    if (!addr && !misc && !name) return;
    const std::string journal = journalpath(st.set.filenames[FILE_NAME]);
    try {
        writejournal(st.plat.fs, journal, countraises(st));
    } catch (const IoError&) {
        forgetjournal(st, journal);
        throw;
    }
    try {
        if (addr) setaddrcount(st, im.addrcount);
        if (misc) setmisccount(st, im.misccount);
        if (name) setpersoncount(st, im.maxperson);
    } catch (const IoError&) {
        bool back = true;
        if (addr) back = putbackcount(f.addr, im.addrbase) && back;
        if (misc) back = putbackcount(f.misc, im.miscbase) && back;
        if (name) back = putbackcount(f.name, im.namebase) && back;
        // A count that could not be put back stays raised on the disk: the
        // journal then stays too, and the next start raises the others.
        if (back) forgetjournal(st, journal);
        throw;
    }
    forgetjournal(st, journal);
}

// Everything from the header on that reads the transfer file or writes
// the database. False after a failed read or write, or a stop with Esc,
// which has been reported.
bool importlines(State& st) {
    st.imp.personmade.assign(static_cast<size_t>(INT16_MAX) + 1, 0);
    st.imp.personrefs.assign(static_cast<size_t>(INT16_MAX) + 1, 0);
    readyrecords(st);
    try {
        if (header(st) && !buildinpieces(st)) buildrecords(st);
        cleargaps(st);
        if (fixupneeded(st)) familyfixup(st);
        raisecounts(st);
    } catch (const ReadStopped&) {
        stoppedbyesc(st);
        return false;
    } catch (const IoError& e) {
        logerror(st, e);
        errtone(st);
        if (st.files.xferin.failed)
            message(st, 17, "Unable to Read Transfer File...Import Stopped");
        else
            message(st, 16, "Unable to Write Database Files...Import Stopped");
        getkey(st);
        return false;
    }
    return true;
}

// The counters and their labels off the screen, and the menu's frames.
void restorescreen(State& st) {
    clearcounters(st);
    blankrow(st, 23, 48, 78);
    blankrow(st, 11, 39, 78);
    activeframe(st, Frame::Menu);
    setrole(st, ROLE_NORMAL);
}

}  // namespace

void importfile(State& st) {
    const ImportSharing sharing = st.imp.sharing;
    st.imp = ImportState{};
    st.imp.sharing = sharing;
    if (!startfunction(st, Lock::Exclusive)) return;
    if (!askquestions(st)) return;
    if (importlines(st)) {
        message(st, 25, "Import Finished at " + timeofday(st.plat.clock) + "...");
        getkey(st);
    }
    restorescreen(st);
    // The menu closes the files and the printer.
}

}  // namespace kx
