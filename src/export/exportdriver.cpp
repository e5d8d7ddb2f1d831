// F4: the export. Asks which persons, in which order, whether capitals
// become mixed case and for the header record, numbers the persons, and
// writes the transfer file through the record writers while the type
// counters grow on the screen. Every way out goes back to the menu loop,
// which closes the files.
#include <algorithm>
#include <optional>

#include "core/errorlog.h"
#include "db/db.h"
#include "export/export.h"
#include "export/writers.h"
#include "forms/display.h"
#include "forms/editor.h"
#include "forms/forms.h"
#include "forms/menuscreen.h"
#include "forms/text.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr int COUNTROW = 11;
constexpr int COUNTCOL = 39;

void blankcountline(State& st) {
    setrole(st, ROLE_NORMAL);
    blankrow(st, COUNTROW, st.exp.countcol, 78);
}

// The way out of an export given up before its walk: the options panel
// comes back in place of the header form, and the new transfer file goes,
// the old one never having been touched.
void abandon(State& st) {
    textdiscard(st.files.xferout);
    blankcountline(st);
    clearpanel(st);
    setform(st, OPTIONSFORM);
    drawform(st);
    showmarks(st);
    activeframe(st, Frame::Menu);
}

// "25 of 100 Records selected for export" at row 11, column 39; moved left
// when the counts are so long that it would reach the frame.
void showselected(State& st) {
    std::string text = digits(st.db.numselected) + " of " + digits(st.db.numcovered) + " Records selected for export";
    st.exp.countcol = std::min(COUNTCOL, 79 - static_cast<int>(text.size()));
    setrole(st, ROLE_NORMAL);
    writeat(st, COUNTROW, st.exp.countcol, text);
}

// Id order or INDX order; false for Esc. A missing or unfit INDX file has
// shown its message; the question comes again.
bool askorder(State& st) {
    for (;;) {
        int k = askkey(st, 21, "Select:  1)INDEXed List  2)ID # Sequence");
        if (k == K_ESC) return false;
        int v = k >= '0' && k <= '9' ? k - '0' : 0;
        if (v != 1 && v != 2) {
            errtone(st);
            continue;
        }
        st.exp.byindex = v == 1;
        if (!st.exp.byindex || openindxfile(st)) return true;
    }
}

// The person id at walk position i: the next INDX entry, or i itself.
int personat(State& st, int i) { return st.exp.byindex ? indxentry(st) : i; }

// Rewrites the selection table into the sequence reference table: the
// selected persons are numbered 1, 2, 3 ... in the order of the walk, and
// every other element becomes 0. A damaged index may name an id outside
// the NAME file (skipped), a person twice (numbered once) or leave one out
// (not exported, so that no reference names a number nobody has).
void buildsequence(State& st) {
    const int n = std::min<int>(st.db.personcount, static_cast<int>(st.seqtable.size()) - 1);
    std::vector<uint8_t> numbered(static_cast<size_t>(std::max(n, 0)) + 1, 0);
    if (st.exp.byindex) indxrewind(st);
    int s = 0;
    for (int i = 1; i <= st.db.personcount; ++i) {
        int p = personat(st, i);
        if (!inrange(p, n) || numbered[static_cast<size_t>(p)]) continue;
        if (st.seqtable[static_cast<size_t>(p)] > 0) {
            st.seqtable[static_cast<size_t>(p)] = static_cast<int16_t>(++s);
            numbered[static_cast<size_t>(p)] = 1;
        }
    }
    for (size_t p = 0; p < st.seqtable.size(); ++p)
        if (p >= numbered.size() || !numbered[p]) st.seqtable[p] = 0;
}

// The header form in the lower right panel, filled with the last values,
// for editing. False when the user gave up with Esc.
bool editheader(State& st) {
    clearpanel(st);
    setform(st, HEADERFORM);
    drawform(st);
    showhdrvals(st);
    message(st, 16, "Enter HEADER Record Information, then Press F1");
    return editfields(st, fieldarea("SUBNAME", "COMMENT3")) != K_ESC;
}

void resetwriters(State& st) {
    ExportState& x = st.exp;
    setlevel(st, 0);
    x.famdone = x.famqueued = x.queuetail = 0;
    x.curpartner = 0;
    x.written.assign(static_cast<size_t>(std::max<int>(st.db.personcount, 0)) + 1, 0);
    st.counters.fill(0);
}

// Every selected person in the chosen order, with the families that become
// due. Esc ends the walk after the position it is seen at; any other key
// shows the position reached.
void walk(State& st) {
    ExportState& x = st.exp;
    const int n = st.db.personcount;
    if (x.byindex) indxrewind(st);
    for (int i = 1; i <= n; ++i) {
        int p = personat(st, i);
        if (seqof(st, p) > 0 && !x.written[static_cast<size_t>(p)]) {
            x.written[static_cast<size_t>(p)] = 1;
            getperson(st, p, x.person);
            writeperson(st, p);
        }
        std::optional<Keystroke> k = pollkey(st.plat.con);
        if (!k) continue;
        if (!k->extended && k->code == K_ESC)
            i = n;
        else
            message(st, 29, "Processing seq # " + digits(i) + " ");
    }
}

// After the end line: the counters and the count line gone, the menu's
// frame colours back.
void finish(State& st) {
    clearcounters(st);
    blankcountline(st);
    activeframe(st, Frame::Menu);
}

// A transfer file that cannot be written (a full disk, a device gone)
// stops the export: it must never look finished.
void writefailed(State& st) {
    std::string text = "Unable to write file " + trimright(st.set.filenames[FILE_TRANSFER]) +
                       " - Export NOT Finished...";
    errtone(st);
    message(st, std::max(1, (79 - static_cast<int>(text.size())) / 2 + 1), text);
    getkey(st);
    clearcounters(st);
    abandon(st);
}

}  // namespace

void exportfile(State& st) {
    ExportState& x = st.exp;
    x.countcol = COUNTCOL;
    if (!startfunction(st, Lock::Shared)) return;
    if (!opennamefile(st)) return abandon(st);
    if (infoon(st, INFO_ADDRESS) && !openaddrfile(st)) return abandon(st);
    if (infoon(st, INFO_INMISC) && !openmiscfile(st)) return abandon(st);

    int k = askkey(st, 18, "Export:  1) ALL Records   2) SELECTed Records");
    if (k == K_ESC) return abandon(st);
    x.exportall = k == '1';
    if (!buildselection(st, x.exportall)) return;
    if (!opentransferwrite(st)) return;

    activeframe(st, Frame::Panel);
    showselected(st);
    if (!askorder(st)) return abandon(st);

    try {
        message(st, 24, "Building Sequence Reference Table");
        buildsequence(st);
        k = askkey(st, 21, "Convert ALL CAPS to Mixed Case? (Y/N)");
        if (k == K_ESC) return abandon(st);
        x.mixcase = keycap(k) == 'Y';
        if (!editheader(st)) return abandon(st);

        resetwriters(st);
        writeheader(st);
        clearpanel(st);
        setform(st, OPTIONSFORM);
        drawform(st);
        showmarks(st);
        message(st, 27, "Exporting Data at " + timeofday(st.plat.clock));
        walk(st);
        putline(st, endline());
        // The whole file is on the disk, and in the old one's place, before
        // the export says it is done: a full disk shows here at the latest.
        // A folder that could not be forced after the rename is only
        // logged: the new file is in place.
        if (!textcommit(st.files.xferout)) logerror(st, IoError(st.files.xferout.fault));
    } catch (const IoError& e) {
        logerror(st, e);
        return writefailed(st);
    }

    message(st, 29, "Export Finished at " + timeofday(st.plat.clock) + "...");
    getkey(st);
    finish(st);
}

}  // namespace kx
