// F6: the transfer file listed line by line on the screen or on the printer
// destination, under a two-line heading. Each line is shown as it stands,
// indented by its level digit; on a printer the listing is laid out in
// pages with the printer control strings. A key pauses the listing, Esc
// stops it, and a failed write can be retried.
#include "listing/listing.h"

#include <algorithm>

#include "core/errorlog.h"
#include "db/db.h"
#include "forms/display.h"
#include "forms/menuscreen.h"
#include "forms/text.h"

namespace kx {

namespace {

constexpr int SCREENDEST = 1;
constexpr int PRINTERDEST = 2;
const char* const PRINTINGTEXT = "Printing Exported Data Listing";

const std::string& startstringa(const State& st) { return st.set.prtparms[1]; }
const std::string& startstringb(const State& st) { return st.set.prtparms[2]; }
const std::string& lineend(const State& st) { return st.set.prtparms[3]; }
const std::string& pageend(const State& st) { return st.set.prtparms[4]; }

Screen& screen(State& st) { return st.plat.con.screen; }

bool isscreen(const State& st) { return st.list.outname == "SCRN:"; }
int printwidth(const State& st) { return isscreen(st) ? SCREENWIDTH : st.fwidth; }
std::string shownoutname(const State& st) { return trimright(st.list.outname); }

void showprinting(State& st) { message(st, 25, PRINTINGTEXT); }

// The cursor of the screen output, kept over a message on row 25 (a write
// there moves the cursor), so that the listing goes on where it stood.
struct CursorPlace {
    int row = 1, col = 1;
};
CursorPlace savecursor(State& st) { return {screen(st).row, screen(st).col}; }
void restorecursor(State& st, CursorPlace at) {
    locate(screen(st), at.row, at.col);
    showcursor(screen(st), false);
}

// ---- choosing and opening the output ----

// "1" or "2"; 0 for Esc. Any other key sounds the tone and waits again.
int askdest(State& st) {
    for (int k = askkey(st, 26, "ENTER  (1)SCREEN  (2)PRINTER");; k = answerkey(st)) {
        if (k == K_ESC) return 0;
        if (k == '1') return SCREENDEST;
        if (k == '2') return PRINTERDEST;
        errtone(st);
    }
}

// A disk file named like one of the files of the settings (the database,
// the transfer file being listed, the settings file itself) would be
// emptied by the open; it is refused like any output that cannot be opened.
bool ownoutput(const State& st, const std::string& name) { return !isdevicename(name) && namesownfile(st.set, name); }

// Opens the output and sends what starts it. A device or file opened before
// is closed by the open itself, so an output still open never fails it.
bool startoutput(State& st) {
    ListingState& ls = st.list;
    message(st, 31, "Opening file " + shownoutname(st));
    try {
        if (ls.dest == PRINTERDEST && ownoutput(st, ls.outname))
            throw IoError(ls.outname + " is one of the suite's own files");
        // Devices and files are opened with no line width: no line break is
        // ever added by the output itself.
        devopen(st.plat.fs, st.plat.env, st.plat.con, st.files.out, ls.outname);
        if (ls.dest == PRINTERDEST) {
            devwrite(st.files.out, startstringa(st));
            devwrite(st.files.out, startstringb(st));
            devwrite(st.files.out, lineend(st));
        } else {
            locate(screen(st), 1, 1);
            devwrite(st.files.out, "\r");
        }
    } catch (const IoError& e) {
        logerror(st, e);
        errtone(st);
        message(st, 26, "Unable to open file " + shownoutname(st) + "...");
        getkey(st);
        return false;
    }
    return true;
}

// The output question (unless the destination is the screen anyway) and
// the open. False when the user cancelled or the screen could not be opened;
// a printer that cannot be opened brings the question back.
bool openoutput(State& st) {
    ListingState& ls = st.list;
    ls.stopped = false;
    bool opened = false;
    if (trimright(st.set.filenames[FILE_PDEST]) == "SCRN:") {
        ls.dest = SCREENDEST;
        ls.outname = "SCRN:";
        opened = startoutput(st);
    } else {
        for (;;) {
            ls.dest = askdest(st);
            if (ls.dest == 0) break;
            clearmessage(st);
            ls.outname = ls.dest == SCREENDEST ? std::string("SCRN:") : st.set.filenames[FILE_PDEST];
            opened = startoutput(st);
            if (opened || ls.dest == SCREENDEST) break;
        }
    }
    ls.lmargin = ls.dest == PRINTERDEST ? st.fmargin : 0;
    // A negative margin would place lines before the listing line's first
    // column; the lines then start at column 1.
    if (ls.lmargin < 0) ls.lmargin = 0;
    return opened;
}

// Forms narrower than the screen's 79 columns: the user decides, whatever
// the output.
bool formswidthok(State& st) {
    return askyesno(st, 11, "Forms width is " + std::to_string(st.fwidth) + " but line width is 79...continue? (Y/N)");
}

// ---- sending ----

// The write-failure prompt. True when the user wants the write tried again;
// Esc gives up (the stop flag is set and the listing ends).
bool retrywrite(State& st) {
    ListingState& ls = st.list;
    CursorPlace at = savecursor(st);
    errtone(st);
    message(st, 28, "Error writing to " + shownoutname(st) + "...");
    ls.stopkey = answerkey(st);
    clearmessage(st);
    bool retry = ls.stopkey != K_ESC;
    if (retry)
        showprinting(st);
    else
        ls.stopped = true;
    restorecursor(st, at);
    return retry;
}

// Sends bytes to the output, again and again while the user asks for it
// after a failure. False when the user gave up.
bool sendout(State& st, std::string_view bytes) {
    for (;;) {
        try {
            devwrite(st.files.out, bytes);
            return true;
        } catch (const IoError& e) {
            logerror(st, e);
            if (!retrywrite(st)) return false;
        }
    }
}

// A key waiting during the listing: "Waiting..." until the next key, which
// becomes the stop key.
void pause(State& st) {
    ListingState& ls = st.list;
    CursorPlace at = savecursor(st);
    message(st, 35, "Waiting...");
    flushkeys(st.plat.con);
    ls.stopkey = answerkey(st);
    if (ls.stopkey != K_ESC) showprinting(st);
    restorecursor(st, at);
}

// Puts text into the listing line from column col (from 1), at most n
// characters and never past the line's end.
void placetext(State& st, int col, std::string_view text, int n) {
    std::string& line = st.list.line;
    if (col < 1 || col > LISTLINELEN || n <= 0) return;
    size_t at = static_cast<size_t>(col - 1);
    size_t len = std::min({text.size(), static_cast<size_t>(n), line.size() - at});
    line.replace(at, len, text.substr(0, len));
}

// The part of the listing line that is printed: the print width from the
// column after foffset.
std::string_view printedpart(const State& st) {
    const std::string& line = st.list.line;
    int w = printwidth(st);
    size_t from = static_cast<size_t>(std::max<int>(st.foffset, 0));
    if (w <= 0 || from >= line.size()) return {};
    return std::string_view(line).substr(from, static_cast<size_t>(w));
}

// Sends the listing line, starting a new page when this one is full (the
// largest whole number of lines not above nine tenths of the forms length).
void emitline(State& st) {
    ListingState& ls = st.list;
    bool printer = ls.dest == PRINTERDEST;
    bool sent = true;
    if (++ls.pagecount * 10 > st.flength * 9) {
        ls.pagecount = 1;
        if (printer) sent = sendout(st, pageend(st)) && sendout(st, lineend(st));
    }
    sent = sent && sendout(st, printedpart(st));
    sent = sent && sendout(st, printer ? std::string_view(lineend(st)) : std::string_view("\r"));
    if (sent && pollkey(st.plat.con)) pause(st);
    ls.line.assign(LISTLINELEN, ' ');
    if (ls.dest == SCREENDEST) restorecursor(st, {screen(st).row, 1});
}

void emitheading(State& st) {
    ListingState& ls = st.list;
    placetext(st, ls.lmargin + 1, "Keldora: Transfer File Listing", LISTLINELEN);
    ls.pagecount = 0;
    emitline(st);
    placetext(st, ls.lmargin + 1, "Date Produced: " + today(st.plat.clock), LISTLINELEN);
    emitline(st);
    emitline(st);
}

// ---- the transfer file ----

enum class ReadResult { Line, End, Failed };

// A file without line ends (a device that never ends, /dev/zero say) is
// one endless line: the keyboard is looked at while it is read, as between
// lines, and Esc at the pause ends the listing there.
ReadResult readnext(State& st, std::string& text) {
    auto stopped = [&] {
        if (pollkey(st.plat.con)) pause(st);
        return st.list.stopkey == K_ESC;
    };
    try {
        return textreadline(st.files.xferin, text, stopped) == LineRead::Line ? ReadResult::Line : ReadResult::End;
    } catch (const IoError& e) {
        logerror(st, e);
        errtone(st);
        message(st, 25, "Error reading " + trimright(st.list.xfername) + "...");
        getkey(st);
        return ReadResult::Failed;
    }
}

// Level: the value of the first character when it is a digit, else 0.
int levelof(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0; }

void listlines(State& st) {
    ListingState& ls = st.list;
    std::string text;
    // A stop at the pause or the write-failure prompt ends the listing after
    // the line just sent, the heading's lines included.
    while (ls.stopkey != K_ESC && readnext(st, text) == ReadResult::Line) {
        placetext(st, levelof(text) + ls.lmargin + 1, text, printwidth(st));
        emitline(st);
    }
}

void endreport(State& st) {
    ListingState& ls = st.list;
    if (ls.dest == PRINTERDEST && ls.pagecount > 0 && !ls.stopped) sendout(st, pageend(st));
    message(st, 32, "END of REPORT...");
    getkey(st);
    blankrow(st, ROWS, 32, 49);
    if (ls.dest == SCREENDEST) clearscreen(screen(st));
}

}  // namespace

void listfile(State& st) {
    ListingState& ls = st.list;
    setrole(st, ROLE_NORMAL);
    // The listing opens no database file: a crash's leftovers are dealt
    // with all the same, before anything else opens the database.
    startfunction(st, Lock::Shared);
    ls = ListingState{};
    ls.line.assign(LISTLINELEN, ' ');
    ls.xfername = fit(st.set.filenames[FILE_TRANSFER], 14);
    if (!opentransferread(st, ls.xfername)) return;
    if (!openoutput(st)) return;
    if (st.fwidth < SCREENWIDTH && !formswidthok(st)) return;
    if (ls.dest == SCREENDEST) clearscreen(screen(st));
    showprinting(st);
    if (ls.dest == SCREENDEST) locate(screen(st), 1, 1);
    emitheading(st);
    listlines(st);
    endreport(st);
    if (ls.dest == SCREENDEST) {
        clearscreen(screen(st));
        drawmenu(st);
    }
}

}  // namespace kx
