// F4: the export. Asks which persons, in which order, whether capitals
// become mixed case and for the header record, numbers the persons, and
// writes the transfer file through the record writers while the type
// counters grow on the screen. Every way out goes back to the menu loop,
// which closes the files.
#include <algorithm>
#include <array>
#include <atomic>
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
#include "platform/workers.h"
#include "transfer/counters.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr int COUNTROW = 11;
constexpr int COUNTCOL = 39;
// The room a thread's comment text and a run's text (for each person) are
// given at first: enough for nearly every comment, and twice what a person
// takes on average, with everything the person owns.
constexpr size_t CMTROOM = 1024;
constexpr size_t RUNROOM = 512;
// The walk is shared out from this many persons on (below it the threads
// cost about what they save), over this many threads at most.
constexpr int THREADSFROM = 3072;
constexpr int MAXTHREADS = 8;
// The counters are drawn again after this many runs: often enough to see
// them grow, not so often that drawing them holds up the planning.
constexpr int SHOWEVERY = 8;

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
    x.main.out = &st.files.xferout;
    x.main.mixcase = x.mixcase;
    x.main.counts.fill(0);
    setlevel(x.main, 0);
    x.famdone = x.famqueued = x.queuetail = 0;
    x.curpartner = 0;
    x.written.assign(static_cast<size_t>(std::max<int>(st.db.personcount, 0)) + 1, 0);
    st.counters.fill(0);
}

// The counts of what was written, added to the counters on the screen.
void showcounts(State& st, std::array<int32_t, NUMCOUNTERS>& counts) {
    for (int k = 0; k < NUMCOUNTERS; ++k) tallyby(st, k, counts[static_cast<size_t>(k)]);
    counts.fill(0);
}

// The walk from position i on, planned until count more persons are
// planned or the walk is over (i then past the last position). Esc ends
// the walk after the position it is seen at; any other key shows the
// position reached. The keyboard is asked at every position, as the
// persons are planned, so that what a key does depends only on where it
// comes, whoever makes the text.
void planpositions(State& st, int& i, int count, std::vector<PlanItem>& plan) {
    ExportState& x = st.exp;
    const int n = st.db.personcount;
    for (int planned = 0; i <= n && planned < count; ++i) {
        const int p = personat(st, i);
        if (seqof(st, p) > 0 && !x.written[static_cast<size_t>(p)]) {
            x.written[static_cast<size_t>(p)] = 1;
            planperson(st, p, plan);
            ++planned;
        }
        std::optional<Keystroke> k = pollkey(st.plat.con);
        if (!k) continue;
        if (!k->extended && k->code == K_ESC)
            i = n;
        else
            message(st, 29, "Processing seq # " + digits(i) + " ");
    }
}

// How many threads make the text: one for a small database, where
// starting others costs more than they save, and one while a test's hook
// watches the file operations, which it counts in their order.
int walkthreads(const State& st) {
    if (st.plat.fs.crashat > 0 || st.plat.fs.fault) return 1;
    if (st.exp.threads > 0) return st.exp.threads;
    if (st.db.personcount < THREADSFROM) return 1;
    return std::min(MAXTHREADS, processors());
}

// The walk on one thread: a run planned, then written straight into the
// transfer file, and its counts shown.
void walkalone(State& st) {
    ExportState& x = st.exp;
    std::vector<PlanItem> plan;
    for (int i = 1; i <= st.db.personcount;) {
        plan.clear();
        planpositions(st, i, x.runpersons, plan);
        writeplanned(st, x.main, plan.data(), plan.data() + plan.size());
        showcounts(st, x.main.counts);
    }
}

// A run of the walk: where its plan lies, and its text, made on some
// thread and kept until it is written, with its counts; in cache lines of
// its own, as its text's writer changes with every line.
struct alignas(64) Run {
    size_t from = 0, to = 0;
    TextWriter text;
    std::array<int32_t, NUMCOUNTERS> counts{};
};

// The runs' text handed to the transfer file without being copied into its
// buffer first: a run's text waits where it was made until a whole piece
// can be written from it and the ones before it (the copy cost the one
// thread that writes, in the walk's order, as much as a third of the
// writing). A run's room is used again WAITRUNS runs after its own, so
// what is left of a run that old is copied after all.
constexpr int WAITRUNS = 16;
static_assert(WAITRUNS < static_cast<int>(TEXTPIECEPARTS), "the runs waiting fit in one piece's parts");
struct Handover {
    std::vector<std::string_view> texts;  // the runs' text not yet written, in order
    std::vector<int> runs;                // the run of each
    size_t bytes = 0;
    Handover() {
        // Room taken here: the writing goes on any thread.
        texts.reserve(WAITRUNS + 1);
        runs.reserve(WAITRUNS + 1);
    }
    void drop(size_t n) {
        texts.erase(texts.begin(), texts.begin() + static_cast<long>(n));
        runs.erase(runs.begin(), runs.begin() + static_cast<long>(n));
    }
};

// Run k's text handed over: every whole piece there is written, and what
// is left of a run whose room comes next is copied.
void handover(TextWriter& w, Handover& h, int k, std::string_view text) {
    h.texts.push_back(text);
    h.runs.push_back(k);
    h.bytes += text.size();
    while (textheld(w).size() + h.bytes >= TEXTWRITESIZE) {
        size_t taken = textwritepiece(w, h.texts.data(), h.texts.size());
        h.bytes -= taken;
        size_t whole = 0;
        for (; whole < h.texts.size() && taken >= h.texts[whole].size(); ++whole) taken -= h.texts[whole].size();
        h.drop(whole);
        if (taken > 0) h.texts.front().remove_prefix(taken);
    }
    while (!h.runs.empty() && h.runs.front() <= k - (WAITRUNS - 1)) {
        textwrite(w, h.texts.front());
        h.bytes -= h.texts.front().size();
        h.drop(1);
    }
}

// What is left waiting, copied into the transfer file's buffer.
void handoverrest(TextWriter& w, Handover& h) {
    for (std::string_view t : h.texts) textwrite(w, t);
    h.drop(h.texts.size());
    h.bytes = 0;
}

// The walk shared out: runs planned one after another on this thread (the
// keyboard asked at each position, the screen drawn only here), made on
// the threads, each thread with a writer of its own, and their text handed
// to the transfer file in the walk's order, in the same pieces, while
// later runs are still being made. A run is planned only a few runs ahead
// of the writing, so that the text waiting is a few hundred kilobytes, not
// the whole file. The counters show what has been written, as every few runs
// are planned and at the end.
void walkshared(State& st, int threads) {
    ExportState& x = st.exp;
    Workers& workers = keptworkers(threads);
    std::vector<RecordWriter> writers(static_cast<size_t>(threads));
    // What the threads write into is given its room here: a thread's first
    // allocation would set up memory of its own for it, in calls that hold
    // up every thread of the process (mixed case still makes its texts).
    for (RecordWriter& w : writers) {
        setlevel(w, 0);
        w.mixcase = x.mixcase;
        w.cmtbuf.reserve(CMTROOM);
    }
    // A run is planned no more than ahead runs after the last one written,
    // and its text may wait WAITRUNS runs after that.
    const int ahead = inorderahead(workers);
    std::vector<Run> runs(static_cast<size_t>(ahead + WAITRUNS));
    for (Run& r : runs) textinmemory(r.text, static_cast<size_t>(x.runpersons) * RUNROOM);
    Handover waiting;
    auto runof = [&](int k) -> Run& { return runs[static_cast<size_t>(k) % runs.size()]; };
    std::array<std::atomic<int32_t>, NUMCOUNTERS> written{};
    std::array<int32_t, NUMCOUNTERS> shown{};
    auto showwritten = [&] {
        for (size_t k = 0; k < shown.size(); ++k) {
            const int32_t v = written[k].load();
            tallyby(st, static_cast<int>(k), v - shown[k]);
            shown[k] = v;
        }
    };
    // The whole walk's plan in one array, its room taken at once: each
    // person and each family is planned once at most, so it never grows
    // past it and the runs being made keep their items where they are. Its
    // items are written once; room used again would have to be taken back
    // from the processors that read it last, a wait for every cache line.
    std::vector<PlanItem> plan;
    plan.reserve(static_cast<size_t>(std::max<int>(st.db.personcount, 0)) + st.famtable.size());
    // All the threads that make text see of the program's state: they read
    // the records and the sequence table, and change nothing of it.
    const State& shared = st;
    int i = 1;
    pipeline(
        workers, ahead,
        [&](int k) {
            if (k % SHOWEVERY == 0) showwritten();
            Run& r = runof(k);
            r.from = plan.size();
            planpositions(st, i, x.runpersons, plan);
            r.to = plan.size();
            return r.to > r.from;
        },
        [&](int k, int thread) {
            RecordWriter& w = writers[static_cast<size_t>(thread)];
            Run& r = runof(k);
            textrestart(r.text);
            w.out = &r.text;
            writeplanned(shared, w, plan.data() + r.from, plan.data() + r.to);
            r.counts = w.counts;
            w.counts.fill(0);
        },
        [&](int k) {
            Run& r = runof(k);
            handover(st.files.xferout, waiting, k, textheld(r.text));
            for (size_t c = 0; c < written.size(); ++c) written[c] += r.counts[c];
        });
    handoverrest(st.files.xferout, waiting);
    showwritten();
}

// Every selected person in the chosen order, with the families that become
// due.
void walk(State& st) {
    if (st.exp.byindex) indxrewind(st);
    const int threads = walkthreads(st);
    if (threads > 1)
        walkshared(st, threads);
    else
        walkalone(st);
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
        putline(x.main, endline());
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
