#include "export/subwriters.h"

#include <algorithm>

#include "db/db.h"
#include "export/writers.h"
#include "forms/text.h"
#include "transfer/transfer.h"
#include "transfer/values.h"

namespace kx {

namespace {

const char* const NOPHONE = "000-000-0000  ";
// Comment lines are cut at the last blank at or before this column.
constexpr int CMTLINE = 76;

void writeperiod(State& st, const Chain& c) {
    if (c.fromyear > 0 || c.frommmdd > 0) putdate(st, "DB", c.fromyear, c.frommmdd);
    if (c.toyear > 0 || c.tommdd > 0) putdate(st, "DE", c.toyear, c.tommdd);
}

void writetext(State& st, const char* tag, const std::string& text) {
    if (!allblank(text)) putfield(st, tag, text);
}

void educationfields(State& st, Detail& d) {
    titled(st, d.level);
    titled(st, d.subject1);
    titled(st, d.subject2);
    writetext(st, "EL", d.level);
    writetext(st, "SU", d.subject1);
    writetext(st, "SU", d.subject2);
    writetext(st, "DG", d.degree);
}

void workfields(State& st, Detail& d) {
    titled(st, d.wtitle);
    writetext(st, "WT", d.wtitle);
}

void militaryfields(State& st, Detail& d) {
    titled(st, d.mrtext);
    titled(st, d.estext);
    writetext(st, "MR", d.mrtext);
    writetext(st, "ES", d.estext);
}

void medicalfields(State& st, Detail& d) {
    titled(st, d.ditext);
    titled(st, d.estext);
    writetext(st, "DI", d.ditext);
    writetext(st, "ES", d.estext);
}

// One block per record of a chain of education, work, military or medical
// records: the start line at the owner's field level, the dates and the
// kind's fields below it, then the record's comments and addresses.
void writechain(State& st, int s, int kind, const char* tag, void (*fields)(State&, Detail&)) {
    ExportState& x = st.exp;
    setlevel(st, x.curlevel + 1);
    startwalk(x.detailwalk, st.db.misccount);
    while (s > 0 && inrange(s, st.db.misccount) && !metbefore(x.detailwalk, s)) {
        tally(st, kind);
        getdetail(st, s, x.detail);
        s = x.detail.c.nextrec;
        putshort(st, linehead(lineroom(st), x.curlevel - 1, tag));
        writeperiod(st, x.detail.c);
        fields(st, x.detail);
        const Chain links = x.detail.c;
        writeattachments(st, links);
    }
    setlevel(st, x.curlevel - 1);
}

// The column just after the comment text held, searched from column from:
// after its last non-blank character, and never before from.
int textend(const std::string& buf, int from) {
    size_t last = buf.find_last_not_of(' ');
    int end = last == std::string::npos ? 1 : static_cast<int>(last) + 2;
    return std::max(end, from);
}

// Writes the held text up to the last blank at or before column 76 (all
// 76 columns when there is none) as one comment line, and keeps the rest.
void cutcomment(State& st) {
    ExportState& x = st.exp;
    if (x.cmtbuf.size() < static_cast<size_t>(CMTLINE)) x.cmtbuf.resize(CMTLINE, ' ');
    int cut = CMTLINE;
    while (cut > 0 && x.cmtbuf[static_cast<size_t>(cut - 1)] != ' ') --cut;
    if (cut == 0) cut = CMTLINE;
    std::string line = x.cmtbuf.substr(0, static_cast<size_t>(cut));
    if (x.mixcase) line = sentencecase(x.cases, line);
    putfield(st, x.tagtext, line);
    x.cmtbuf.erase(0, static_cast<size_t>(cut));
}

}  // namespace

void writeeducation(State& st, int s) { writechain(st, s, COUNT_EDUCATION, "ER", educationfields); }
void writework(State& st, int s) { writechain(st, s, COUNT_WORK, "WR", workfields); }
void writemilitary(State& st, int s) { writechain(st, s, COUNT_MILITARY, "MI", militaryfields); }
void writemedical(State& st, int s) { writechain(st, s, COUNT_MEDICAL, "ME", medicalfields); }

void writeattachments(State& st, const Chain& c) {
    const int cmtref = c.cmtref, addrref = c.addrref;
    if (cmtref > 0 && infoon(st, INFO_COMMENT)) writecomments(st, cmtref);
    if (addrref > 0 && infoon(st, INFO_ADDRESS)) writeaddresses(st, addrref);
}

void writeaddresses(State& st, int s) {
    ExportState& x = st.exp;
    Address& a = x.addr;
    setlevel(st, x.curlevel + 1);
    startwalk(x.addrwalk, st.db.addrcount);
    while (s > 0 && inrange(s, st.db.addrcount) && !metbefore(x.addrwalk, s)) {
        x.tagtext = "AD ";
        tally(st, COUNT_ADDRESS);
        // The record is read in the layout the file was opened with, so an
        // unknown layout code, opened with Long records, is written with
        // the Long fields those records hold.
        getaddress(st, s, a);
        s = a.nextaddr;
        putshort(st, linehead(lineroom(st), x.curlevel - 1, "AR"));
        titled(st, a.line1);
        titled(st, a.line2);
        titled(st, a.city);
        titled(st, a.state);
        if (a.longlayout) titled(st, a.country);
        if (a.fromyear > 0 || a.frommmdd > 0) putdate(st, "DB", a.fromyear, a.frommmdd);
        if (a.toyear > 0 || a.tommdd > 0) putdate(st, "DE", a.toyear, a.tommdd);
        if (!allblank(a.line1)) {
            putfield(st, x.tagtext, a.line1);
            x.tagtext = "CT ";
        }
        // The second line carries "AD" when the first is blank.
        writetext(st, x.tagtext.c_str(), a.line2);
        writetext(st, "CY", a.city);
        writetext(st, "ST", a.state);
        writetext(st, "ZC", a.zip);
        if (a.longlayout) writetext(st, "CN", a.country);
        std::string phone = phonetext(a);
        if (phone != NOPHONE) putfield(st, "PH", phone);
        if (a.cmtref > 0 && infoon(st, INFO_COMMENT)) writecomments(st, a.cmtref);
    }
    setlevel(st, x.curlevel - 1);
}

// The chain's 38-character pieces are joined into one running text: a
// piece ending in a word goes straight on in the next piece, a piece
// ending in a blank leaves one blank before it. Whenever the text held
// reaches column 76, a line is cut at its last blank at or before column
// 76 (a word of 76 letters or more is cut at 76), so at most one line is
// written per record; what is left is written as the last line after the
// chain. Runs of blanks inside a piece are text like any other, and the
// text held has no fixed limit, so nothing of a comment is lost.
void writecomments(State& st, int s) {
    ExportState& x = st.exp;
    x.tagtext = "CM ";
    x.cmtpos = 1;
    x.cmtbuf.clear();
    resetcase(x.cases);
    startwalk(x.cmtwalk, st.db.misccount);
    bool pieces = false;
    while (s > 0 && inrange(s, st.db.misccount) && !metbefore(x.cmtwalk, s)) {
        tally(st, COUNT_COMMENT);
        getcomment(st, s, x.cmt);
        s = x.cmt.nextrec;
        pieces = true;
        const std::string& piece = x.cmt.ctext;
        const bool blankend = piece.empty() || piece.back() == ' ';
        x.cmtbuf.resize(static_cast<size_t>(x.cmtpos - 1), ' ');
        x.cmtbuf += piece;
        x.cmtpos = textend(x.cmtbuf, x.cmtpos) + (blankend ? 1 : 0);
        if (x.cmtpos < CMTLINE) continue;
        cutcomment(st);
        x.cmtpos = textend(x.cmtbuf, 1) + (blankend ? 1 : 0);
        x.tagtext = "CT ";
    }
    if (!pieces) return;
    std::string last = x.cmtbuf;
    last.resize(static_cast<size_t>(x.cmtpos - 1), ' ');
    if (x.mixcase) last = sentencecase(x.cases, last);
    putfield(st, x.tagtext, last);
}

}  // namespace kx
