#include "export/subwriters.h"

#include <algorithm>

#include "db/db.h"
#include "export/writers.h"
#include "forms/text.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr std::string_view NOPHONE = "000-000-0000  ";
// Comment lines are cut at the last blank at or before this column.
constexpr int CMTLINE = 76;

void writeperiod(RecordWriter& x, const Chain& c) {
    if (c.fromyear > 0 || c.frommmdd > 0) putdate(x, "DB", c.fromyear, c.frommmdd);
    if (c.toyear > 0 || c.tommdd > 0) putdate(x, "DE", c.toyear, c.tommdd);
}

void educationfields(const State&, RecordWriter& x, Detail& d) {
    titled(x, d.level);
    titled(x, d.subject1);
    titled(x, d.subject2);
    putunblank(x, "EL", d.level);
    putunblank(x, "SU", d.subject1);
    putunblank(x, "SU", d.subject2);
    putunblank(x, "DG", d.degree);
}

void workfields(const State&, RecordWriter& x, Detail& d) {
    titled(x, d.wtitle);
    putunblank(x, "WT", d.wtitle);
}

void militaryfields(const State&, RecordWriter& x, Detail& d) {
    titled(x, d.mrtext);
    titled(x, d.estext);
    putunblank(x, "MR", d.mrtext);
    putunblank(x, "ES", d.estext);
}

void medicalfields(const State&, RecordWriter& x, Detail& d) {
    titled(x, d.ditext);
    titled(x, d.estext);
    putunblank(x, "DI", d.ditext);
    putunblank(x, "ES", d.estext);
}

// One block per record of a chain of education, work, military or medical
// records: the start line at the owner's field level, the dates and the
// kind's fields below it, then the record's comments and addresses.
void writechain(const State& st, RecordWriter& x, int s, int kind, const char* tag,
                void (*fields)(const State&, RecordWriter&, Detail&)) {
    setlevel(x, x.curlevel + 1);
    startwalk(x.detailwalk, st.db.misccount);
    while (s > 0 && inrange(s, st.db.misccount) && !metbefore(x.detailwalk, s)) {
        count(x, kind);
        getdetail(st, s, x.detail);
        s = x.detail.c.nextrec;
        putshort(x, linehead(lineroom(x), x.curlevel - 1, tag));
        writeperiod(x, x.detail.c);
        fields(st, x, x.detail);
        const Chain links = x.detail.c;
        writeattachments(st, x, links);
    }
    setlevel(x, x.curlevel - 1);
}

bool blankat(const std::string& buf, int col) {
    return col < 1 || static_cast<size_t>(col) > buf.size() || buf[static_cast<size_t>(col - 1)] == ' ';
}

// The column after the last non-blank character of the text held; 1 when
// there is none.
int textafter(const std::string& buf) {
    size_t last = buf.find_last_not_of(' ');
    return last == std::string::npos ? 1 : static_cast<int>(last) + 2;
}

// The column of the first run of three blanks at or after column from; the
// text held is followed by blanks without end.
int blankrun(const std::string& buf, int from) {
    const size_t n = buf.size();
    size_t i = static_cast<size_t>(std::max(from, 1)) - 1;  // 0-based
    for (; i < n; ++i) {
        if (buf[i] != ' ') continue;
        if ((i + 1 >= n || buf[i + 1] == ' ') && (i + 2 >= n || buf[i + 2] == ' ')) break;
    }
    return static_cast<int>(i) + 1;
}

// Where the next piece goes and where the last line ends: the column the
// runs of blanks give, unless text is still held at or after it, which the
// next piece would overwrite or the last line leave out. Then it is the
// column after the text, one further when the piece ended in a blank.
int keepheld(const std::string& buf, int col, bool blankend) {
    const int after = textafter(buf);
    return col < after ? after + (blankend ? 1 : 0) : col;
}

// The column a line is cut after: the last blank at or before column from,
// or a hard cut at column 76 when there is none. A line cut inside a run of
// blanks that text follows would lose blanks, because the import joins the
// next line on with one blank: such a line ends before the run, and the
// next one begins with it; a line that would hold nothing but the run is
// cut hard instead.
int cutcolumn(const std::string& buf, int from) {
    int cut = from;
    while (cut > 0 && !blankat(buf, cut)) --cut;
    if (cut == 0 || cut >= textafter(buf)) return cut == 0 ? CMTLINE : cut;
    int first = cut;
    while (first > 1 && blankat(buf, first - 1)) --first;
    if (first == cut && !blankat(buf, cut + 1)) return cut;
    return first > 1 ? first - 1 : CMTLINE;
}

// True when the comment record s begins with a character that is not a
// blank: a word that the text held ends in goes on there.
bool wordgoeson(const State& st, int s) {
    if (!inrange(s, st.db.misccount)) return false;
    Comment next;
    getcomment(st, s, next);
    return !next.ctext.empty() && next.ctext[0] != ' ';
}

// The first n characters of the text held as a comment line, blanks after
// the text when it is shorter, in sentence case when mixed case was asked
// for.
void putcommentline(RecordWriter& x, size_t n) {
    if (x.cmtbuf.size() < n) x.cmtbuf.resize(n, ' ');
    const std::string_view line(x.cmtbuf.data(), n);
    if (x.mixcase)
        putfield(x, x.tagtext, sentencecase(x.cases, line));
    else
        putfield(x, x.tagtext, line);
}

// Writes the held text up to column cut as one comment line, and keeps the
// rest.
void cutcomment(RecordWriter& x, int cut) {
    putcommentline(x, static_cast<size_t>(cut));
    x.cmtbuf.erase(0, static_cast<size_t>(cut));
}

}  // namespace

void writeeducation(const State& st, RecordWriter& x, int s) {
    writechain(st, x, s, COUNT_EDUCATION, "ER", educationfields);
}
void writework(const State& st, RecordWriter& x, int s) { writechain(st, x, s, COUNT_WORK, "WR", workfields); }
void writemilitary(const State& st, RecordWriter& x, int s) {
    writechain(st, x, s, COUNT_MILITARY, "MI", militaryfields);
}
void writemedical(const State& st, RecordWriter& x, int s) { writechain(st, x, s, COUNT_MEDICAL, "ME", medicalfields); }

void writeattachments(const State& st, RecordWriter& x, const Chain& c) {
    const int cmtref = c.cmtref, addrref = c.addrref;
    if (cmtref > 0 && infoon(st, INFO_COMMENT)) writecomments(st, x, cmtref);
    if (addrref > 0 && infoon(st, INFO_ADDRESS)) writeaddresses(st, x, addrref);
}

void writeaddresses(const State& st, RecordWriter& x, int s) {
    Address& a = x.addr;
    setlevel(x, x.curlevel + 1);
    startwalk(x.addrwalk, st.db.addrcount);
    while (s > 0 && inrange(s, st.db.addrcount) && !metbefore(x.addrwalk, s)) {
        x.tagtext = "AD ";
        count(x, COUNT_ADDRESS);
        // The record is read in the layout the file was opened with, so an
        // unknown layout code, opened with Long records, is written with
        // the Long fields those records hold.
        getaddress(st, s, a);
        s = a.nextaddr;
        putshort(x, linehead(lineroom(x), x.curlevel - 1, "AR"));
        titled(x, a.line1);
        titled(x, a.line2);
        titled(x, a.city);
        titled(x, a.state);
        if (a.longlayout) titled(x, a.country);
        if (a.fromyear > 0 || a.frommmdd > 0) putdate(x, "DB", a.fromyear, a.frommmdd);
        if (a.toyear > 0 || a.tommdd > 0) putdate(x, "DE", a.toyear, a.tommdd);
        if (!allblank(a.line1)) {
            putfield(x, x.tagtext, a.line1);
            x.tagtext = "CT ";
        }
        // The second line carries "AD" when the first is blank.
        putunblank(x, x.tagtext, a.line2);
        putunblank(x, "CY", a.city);
        putunblank(x, "ST", a.state);
        putunblank(x, "ZC", a.zip);
        if (a.longlayout) putunblank(x, "CN", a.country);
        char phone[PHONELEN];
        phonetext(a, phone);
        if (std::string_view(phone, PHONELEN) != NOPHONE) putfield(x, "PH", std::string_view(phone, PHONELEN));
        if (a.cmtref > 0 && infoon(st, INFO_COMMENT)) writecomments(st, x, a.cmtref);
    }
    setlevel(x, x.curlevel - 1);
}

// The chain's 38-character pieces are joined into one running text: a
// piece ending in a word goes straight on in the next piece, a piece
// ending in a blank leaves one blank before it. Whenever the text held
// reaches column 76, a line is cut at its last blank at or before column
// 76 (a word of 76 letters or more is cut at 76), so at most one line is
// written per record; what is left is written as the last line after the
// chain. The text held ends at a run of three blanks, as other
// installations find it, except where that would lose text: a run of
// blanks inside a comment is kept as text, a piece ending in a blank keeps
// its blank before the next piece, and a line is never cut where the
// import would join it on with another number of blanks. The text held
// has no fixed limit, so nothing of a comment is lost.
void writecomments(const State& st, RecordWriter& x, int s) {
    x.tagtext = "CM ";
    x.cmtpos = 1;
    x.cmtbuf.clear();
    resetcase(x.cases);
    startwalk(x.cmtwalk, st.db.misccount);
    bool pieces = false;
    // The blank that a piece ending in a blank leaves before the next piece,
    // when the end of the text held was found right after its last word.
    bool blankdue = false;
    while (s > 0 && inrange(s, st.db.misccount) && !metbefore(x.cmtwalk, s)) {
        count(x, COUNT_COMMENT);
        getcomment(st, s, x.cmt);
        s = x.cmt.nextrec;
        pieces = true;
        const std::string_view piece = x.cmt.ctext;
        const bool blankend = piece.empty() || piece.back() == ' ';
        const int at = x.cmtpos + (blankdue ? 1 : 0);
        x.cmtbuf.resize(static_cast<size_t>(at - 1), ' ');
        x.cmtbuf += piece;
        const int col = blankrun(x.cmtbuf, blankrun(x.cmtbuf, at) + (blankend ? 1 : 0));
        x.cmtpos = keepheld(x.cmtbuf, col, blankend);
        blankdue = blankend && x.cmtpos == textafter(x.cmtbuf);
        if (x.cmtpos < CMTLINE) continue;
        // Column 76 is no blank to cut at when the word before it goes on
        // in the next piece; a word that fills the line is cut once that
        // piece has come.
        const bool goeson = !blankend && x.cmtpos == CMTLINE && wordgoeson(st, s);
        const int cut = cutcolumn(x.cmtbuf, goeson ? CMTLINE - 1 : CMTLINE);
        if (goeson && cut == CMTLINE) continue;
        cutcomment(x, cut);
        blankdue = false;
        x.cmtpos = keepheld(x.cmtbuf, blankrun(x.cmtbuf, 1) + (blankend ? 1 : 0), blankend);
        x.tagtext = "CT ";
    }
    if (pieces) putcommentline(x, static_cast<size_t>(x.cmtpos - 1));
}

}  // namespace kx
