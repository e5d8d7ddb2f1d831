#include "import/subbuilders.h"

#include <array>
#include <cstring>

#include "core/errorlog.h"
#include "db/db.h"
#include "forms/display.h"
#include "forms/text.h"
#include "transfer/counters.h"
#include "transfer/values.h"

namespace kx {

// ---- lines and counters ----

void stopprinting(State& st) {
    st.imp.prtunproc = false;
    devclose(st.files.out);
    // The message line is given back as it was, so that the progress
    // message stays in view.
    Screen& s = st.plat.con.screen;
    std::array<Cell, COLS> row25;
    for (int c = 1; c <= COLS; ++c) row25[static_cast<size_t>(c - 1)] = cellat(s, ROWS, c);
    const uint8_t attr = s.attr;
    errtone(st);
    message(st, 20, "Unable to Print Unprocessed Data Lines...");
    getkey(st);
    for (int c = 1; c <= COLS; ++c) cellat(s, ROWS, c) = row25[static_cast<size_t>(c - 1)];
    s.attr = attr;
    s.dirty = true;
}

namespace {

// "II=" and the transfer id of the person most recently begun, the line
// itself from column 10. Before the first person the number is 0 minus
// namebase, printed as its digits.
void printunprocessed(State& st) {
    const ImportState& im = st.imp;
    std::string out = fit("II=" + digits(static_cast<long>(im.curperson) - im.namebase), 9);
    out += im.line.linetext;
    out += "\r\n";
    try {
        devwrite(st.files.out, out);
    } catch (const IoError& e) {
        logerror(st, e);
        stopprinting(st);
    }
}

}  // namespace

void tallyline(State& st, int kind) {
    tally(st, kind);
    if (kind == COUNT_UNPROCESSED && st.imp.prtunproc) printunprocessed(st);
    present(st.plat.con, false);
}

void unprocessed(State& st) {
    tallyline(st, COUNT_UNPROCESSED);
    nextline(st);
}

// ---- ids ----

bool personidof(const State& st, long long ref, int16_t& id) {
    long long v = ref + st.imp.namebase;
    if (ref < 1 || !fitsint16(v)) return false;
    id = static_cast<int16_t>(v);
    return true;
}

bool personlinkof(State& st, long long ref, int16_t& id) {
    if (!personidof(st, ref, id)) return false;
    st.imp.personrefs[static_cast<size_t>(id)] = 1;
    return true;
}

bool marriageidof(State& st, long long ref, int16_t& id) {
    long long v = ref + st.imp.miscbase;
    if (ref < 1 || ref > st.marrlimit || !fitsint16(v)) return false;
    id = static_cast<int16_t>(v);
    auto& refs = st.imp.marrrefs;
    if (static_cast<size_t>(ref) < refs.size()) refs[static_cast<size_t>(ref)] = 1;
    return true;
}

namespace {

// ---- appending to chains ----

// No chain of a file of 16-bit ids is longer than this; a walk that gets
// further has met a loop in a damaged file and stops.
constexpr int MAXCHAIN = INT16_MAX;

// The last record of a chain from its head, each record's link to the next
// read by next(id); 0 when head is 0.
template <class Next>
int16_t lastinchain(int16_t head, Next next) {
    int16_t last = 0;
    for (int n = 0; head > 0 && n < MAXCHAIN; ++n) {
        last = head;
        head = next(head);
    }
    return last;
}

// A MISC chain, linked through nextrec (of the chained kinds and of
// comments alike).
int16_t lastmisc(State& st, int16_t head) {
    return lastinchain(head, [&](int16_t id) { return getmisclink(st, id, miscat::nextrec); });
}

// Points MISC record last's nextrec at id; every other byte stays.
void linkmisc(State& st, int16_t last, int16_t id) { setmisclink(st, last, miscat::nextrec, id); }

int16_t lastaddress(State& st, int16_t head) {
    Address& a = st.imp.rec.otheraddress;
    return lastinchain(head, [&](int16_t id) {
        getaddress(st, id, a);
        return a.nextaddr;
    });
}

DatePair datefield(const TransferLine& l) { return datevalue(valueview(l.linetext, 8)); }

// ---- comments ----

constexpr size_t ACCLEN = 170;  // the text collected before it is cut
constexpr size_t PIECE = 38;    // the text of one comment record

struct CommentRun {
    int16_t head = 0;
    int16_t n = 0;     // records in the chain
    int16_t last = 0;  // its last record
    uint8_t ownertype = 0;
    int16_t ownerid = 0;
};

// The text collected: ACCLEN characters, blanks after the text. Searched a
// word at a time, as a comment's lines are joined and cut in it for every
// line and every piece.
struct Accumulator {
    char c[ACCLEN];
    Accumulator() { std::memset(c, ' ', ACCLEN); }
};

constexpr size_t NONE = std::string_view::npos;
constexpr uint64_t BLANKS = 0x2020202020202020ULL;
constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;

uint64_t wordat(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The high bit of every byte of w that is a blank, and no other bit.
uint64_t blankbytes(uint64_t w) {
    const uint64_t x = w ^ BLANKS;  // a blank becomes a zero byte
    return ~(((x & LOW7) + LOW7) | x | LOW7);
}

// The first index at or after from where three blanks begin within the
// accumulator; NONE when none fits. Six starts at a time, each with its two
// next characters in the same word.
size_t blankrun(const Accumulator& a, size_t from) {
    constexpr uint64_t STARTS = 0x0000808080808080ULL;  // bytes 0-5
    size_t i = from;
    for (; i + 8 <= ACCLEN; i += 6) {
        const uint64_t b = blankbytes(wordat(a.c + i));
        if (const uint64_t run = b & (b >> 8) & (b >> 16) & STARTS) return i + (__builtin_ctzll(run) >> 3);
    }
    for (; i + 2 < ACCLEN; ++i)
        if (a.c[i] == ' ' && a.c[i + 1] == ' ' && a.c[i + 2] == ' ') return i;
    return NONE;
}

// The last index before end that is not a blank; NONE when there is none.
size_t lastnonblank(const Accumulator& a, size_t end) {
    size_t i = end;
    for (; i >= 8; i -= 8)
        if (const uint64_t other = ~blankbytes(wordat(a.c + i - 8)) & ~LOW7)
            return i - 8 + (63 - static_cast<size_t>(__builtin_clzll(other))) / 8;
    while (i-- > 0)
        if (a.c[i] != ' ') return i;
    return NONE;
}

// Position (from 1) where the text collected ends: its first run of three
// blanks, or, when text follows that run, the first run after the last of
// that text, so that a continuation is never put over it; 0 when there is
// no such run.
size_t textend(const Accumulator& acc) {
    size_t at = blankrun(acc, 0);
    if (at == NONE) return 0;
    const size_t last = lastnonblank(acc, ACCLEN);
    if (last != NONE && last > at) at = blankrun(acc, last + 1);
    return at == NONE ? 0 : at + 1;
}

// The length of the next full piece. A record ending in a blank stands for
// one blank before the next record's text, so a piece that would end in two
// blanks or more, with text after them, ends before them instead, and the
// next one begins with all of them but one. A piece that is all blanks
// stays whole.
size_t piecelength(const Accumulator& acc) {
    if (acc.c[PIECE - 1] != ' ' || acc.c[PIECE - 2] != ' ') return PIECE;
    const size_t last = lastnonblank(acc, PIECE);
    return last == NONE ? PIECE : last + 1;
}

// The accumulator without its first n characters, blanks after what is left.
void dropfront(Accumulator& acc, size_t n) {
    std::memmove(acc.c, acc.c + n, ACCLEN - n);
    std::memset(acc.c + ACCLEN - n, ' ', n);
}

// One comment record at the end of the chain, linked both ways. A blank
// piece writes nothing; a piece for which no id is left is counted as lost.
// The record before it gets its link to it, and nothing else of it changes.
void emitpiece(State& st, CommentRun& run, std::string_view text) {
    if (allblank(text)) return;
    ImportState& im = st.imp;
    if (!roomfor(im.misccount)) {
        tally(st, COUNT_UNPROCESSED);
        return;
    }
    Comment& c = im.rec.comment;
    c = im.rec.blankcomment;
    c.h.rtype = RT_COMMENT;
    c.h.ownertype = run.ownertype;
    c.h.ownerid = run.ownerid;
    c.cseq = ++run.n;
    c.h.recid = ++im.misccount;
    if (run.head == 0) run.head = c.h.recid;
    c.prevrec = run.last;
    c.nextrec = 0;
    c.ctext = text;
    putcomment(st, c);
    if (run.last > 0) setmisclink(st, run.last, commentat::nextrec, c.h.recid);
    run.last = c.h.recid;
    tallyline(st, COUNT_COMMENT);
}

// The value of the current line (column 5 on) into the accumulator from
// position p; what would pass its end is dropped, and everything after the
// value is blanked.
void collect(std::string_view line, Accumulator& acc, size_t p) {
    if (line.size() <= 4) return;
    const size_t at = p - 1;
    const size_t len = std::min(line.size() - 4, ACCLEN - at);
    std::memcpy(acc.c + at, line.data() + 4, len);
    std::memset(acc.c + at + len, ' ', ACCLEN - at - len);
}

// ---- addresses ----

enum class Previous { None, AD, CM };

Took addressline(State& st, Address& a, Previous& prev) {
    const TransferLine& l = st.imp.line;
    const std::string_view text = l.linetext;
    switch (tagcode(l.linetag)) {
    case tagcode("DB"):
    case tagcode("DE"): {
        DatePair d = datefield(l);
        const bool from = l.linetag[1] == 'B';
        (from ? a.fromyear : a.toyear) = d.year;
        (from ? a.frommmdd : a.tommdd) = d.mmdd;
        return Took::Read;
    }
    case tagcode("AD"):
        linevalue(text, longaddrat::line1.width, a.line1);
        prev = Previous::AD;
        return Took::Read;
    case tagcode("CT"):
        if (prev != Previous::AD) return Took::Unused;
        linevalue(text, longaddrat::line2.width, a.line2);
        return Took::Read;
    // Cut to the Long layout's width and stored in the field's: the value
    // cut to the field's width.
    case tagcode("CY"): linevalue(text, citywidth(a.longlayout), a.city); return Took::Read;
    case tagcode("ST"): linevalue(text, statewidth(a.longlayout), a.state); return Took::Read;
    case tagcode("ZC"): linevalue(text, zipwidth(a.longlayout), a.zip); return Took::Read;
    case tagcode("CN"):
        if (!a.longlayout) return Took::Unused;
        linevalue(text, longaddrat::country.width, a.country);
        return Took::Read;
    case tagcode("PH"): phonevalue(a, valueview(text, longaddrat::phone.width)); return Took::Read;
    case tagcode("CM"):
        // Even when comments are not imported, a comment ends the
        // address lines that a CT line may continue.
        prev = Previous::CM;
        if (!infoon(st, INFO_COMMENT)) return Took::Unused;
        a.cmtref = commentbuilder(st, a.cmtref);
        return Took::Nested;
    default: return Took::Unused;
    }
}

void addresslines(State& st, Address& a) {
    Previous prev = Previous::None;
    recordlines(st, [&] { return addressline(st, a, prev); });
}

// ---- education, work, military and medical records ----

struct ChainedKind {
    uint8_t rtype;
    std::string_view opentag;
    int counter;
};

constexpr ChainedKind CHAINEDKINDS[] = {
    {RT_EDUCATION, "ER", COUNT_EDUCATION},
    {RT_WORK, "WR", COUNT_WORK},
    {RT_MILITARY, "MI", COUNT_MILITARY},
    {RT_MEDICAL, "ME", COUNT_MEDICAL},
};

const ChainedKind& chainedkind(uint8_t rtype) {
    for (const auto& k : CHAINEDKINDS)
        if (k.rtype == rtype) return k;
    return CHAINEDKINDS[0];
}

// The template of every chained kind: the MISC template, whose zero bytes
// 4-25 would otherwise stand in the first text of some kinds, with every
// kind's texts blank.
Detail blankdetail() {
    Detail r = decodedetail(newmiscimage());
    r.level = fit("", 8);
    r.subject1 = r.subject2 = fit("", 9);
    r.degree = fit("", 4);
    r.wtitle = fit("", 30);
    r.mrtext = r.ditext = fit("", 22);
    r.estext = fit("", 8);
    return r;
}

// The record's own tags; false for any other tag.
bool owntag(Detail& r, const TransferLine& l) {
    const std::string_view tag = l.linetag;
    const std::string_view text = l.linetext;
    switch (r.h.rtype) {
    case RT_EDUCATION:
        if (tag == "SU") {
            linevalue(text, 9, allblank(r.subject1) ? r.subject1 : r.subject2);
            return true;
        }
        if (tag == "EL") {
            linevalue(text, 8, r.level);
            return true;
        }
        if (tag == "DG") {
            linevalue(text, 4, r.degree);
            return true;
        }
        return false;
    case RT_WORK:
        if (tag == "WT") {
            linevalue(text, 30, r.wtitle);
            return true;
        }
        return false;
    case RT_MILITARY:
    case RT_MEDICAL:
        if (tag == (r.h.rtype == RT_MILITARY ? "MR" : "DI")) {
            linevalue(text, 22, r.h.rtype == RT_MILITARY ? r.mrtext : r.ditext);
            return true;
        }
        if (tag == "ES") {
            linevalue(text, 8, r.estext);
            return true;
        }
        return false;
    default: return false;
    }
}

// A line of a chained record: its own tags, then the lines every chained
// record takes: dates, and the comments and addresses attached to it.
Took detailline(State& st, Detail& r) {
    const TransferLine& l = st.imp.line;
    const std::string_view tag = l.linetag;
    if (owntag(r, l)) return Took::Read;
    if (tag == "DB" || tag == "DE") {
        DatePair d = datefield(l);
        (tag == "DB" ? r.c.fromyear : r.c.toyear) = d.year;
        (tag == "DB" ? r.c.frommmdd : r.c.tommdd) = d.mmdd;
        return Took::Read;
    }
    if (tag == "CM" && infoon(st, INFO_COMMENT)) {
        r.c.cmtref = commentbuilder(st, r.c.cmtref);
        return Took::Nested;
    }
    if (tag == "AR" && infoon(st, INFO_ADDRESS)) {
        r.c.addrref = addressbuilder(st, r.c.addrref);
        return Took::Nested;
    }
    return Took::Unused;
}

}  // namespace

// ---- builders ----

void readyrecords(State& st) {
    ReadyRecords& r = st.imp.rec;
    r.blankperson = newperson();
    r.blankfamily = decodefamily(newmiscimage());
    r.blankplaces = decodeplaces(newmiscimage());
    r.blankcomment = decodecomment(newmiscimage());
    r.blankdetail = blankdetail();
    r.blankaddress = newaddress(st.db.addrlong);
}

void chainedbuilder(State& st, uint8_t rtype, int16_t& chainhead) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    const ChainedKind& kind = chainedkind(rtype);
    if (!roomfor(im.misccount)) {
        unprocessed(st);
        return;
    }
    int16_t last = 0;
    if (chainhead == 0)
        chainhead = static_cast<int16_t>(im.misccount + 1);
    else
        last = lastmisc(st, chainhead);
    for (;;) {
        const int16_t id = static_cast<int16_t>(im.misccount + 1);
        if (last > 0) linkmisc(st, last, id);
        Detail& r = im.rec.detail;
        r = im.rec.blankdetail;
        r.h.rtype = kind.rtype;
        r.h.ownertype = im.curowntype;
        r.h.ownerid = im.curownid;
        im.misccount = id;
        r.h.recid = id;
        {
            OwnerScope owner(im, kind.rtype, id);
            tallyline(st, kind.counter);
            recordlines(st, [&] { return detailline(st, r); });
        }
        putdetail(st, r);
        last = id;
        // Another record of the same kind follows on in the same chain; when
        // no id is left the caller refuses it.
        if (l.linelevel != im.reclevel || std::string_view(l.linetag) != kind.opentag || !roomfor(im.misccount)) return;
    }
}

int16_t addressbuilder(State& st, int16_t head) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    if (!roomfor(im.addrcount)) {
        unprocessed(st);
        return head;
    }
    int16_t last = 0;
    if (head == 0)
        head = static_cast<int16_t>(im.addrcount + 1);
    else
        last = lastaddress(st, head);
    for (;;) {
        const int16_t id = static_cast<int16_t>(im.addrcount + 1);
        if (last > 0) {
            Address& prev = im.rec.otheraddress;
            getaddress(st, last, prev);
            prev.nextaddr = id;
            putaddress(st, prev);
        }
        tallyline(st, COUNT_ADDRESS);
        Address& a = im.rec.address;
        a = im.rec.blankaddress;
        a.ownertype = im.curowntype;
        a.ownerid = im.curownid;
        im.addrcount = id;
        a.recid = id;
        {
            OwnerScope owner(im, RT_ADDRESS, id);
            addresslines(st, a);
        }
        putaddress(st, a);
        last = id;
        if (l.linelevel != im.reclevel || std::string_view(l.linetag) != "AR" || !roomfor(im.addrcount)) return head;
    }
}

int16_t commentbuilder(State& st, int16_t head) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    if (!roomfor(im.misccount)) {
        unprocessed(st);
        return head;
    }
    CommentRun run;
    run.head = head;
    if (head > 0) run.n = getmisclink(st, head, commentat::cseq);
    run.last = lastmisc(st, head);
    run.ownertype = im.curowntype;
    run.ownerid = im.curownid;
    Accumulator acc;
    size_t p = 1;
    for (;;) {
        collect(l.linetext, acc, p);
        // Full pieces go out; what is left is shorter than a piece and ends
        // where the text ends, where a continuation goes on.
        p = textend(acc);
        while (p == 0 || p > PIECE) {
            const size_t n = piecelength(acc);
            const size_t used = n < PIECE ? n + 1 : PIECE;
            emitpiece(st, run, std::string_view(acc.c, n));
            dropfront(acc, used);
            p = textend(acc);
        }
        nextline(st);
        // A continuation that does not begin with a blank is kept apart
        // from the text before it by one.
        if (l.linetext.size() < 5 || l.linetext[4] != ' ') ++p;
        const std::string_view tag = l.linetag;
        if ((tag == "CT" || tag == "CM") && l.linelevel == im.reclevel) continue;
        break;
    }
    emitpiece(st, run, std::string_view(acc.c, PIECE));
    // The first record of a chain holds the number of records in it.
    if (run.head > 0) setmisclink(st, run.head, commentat::cseq, run.n);
    return run.head;
}

}  // namespace kx
