// The import's sub-record builders and what every builder shares: reading
// the next line, the loop over a record's lines, the owner of the records
// nested in it, counting lines and records, and the checks that keep new
// ids inside the 16-bit range.
//
// Every builder is entered with the line that opens its record current and
// returns with the first line that does not belong to it already read and
// current. Builders nest (a person's education record may hold an address,
// whose CM line opens a comment); each one makes its own record the current
// owner of the records nested in it (OwnerScope), which its end gives back.
//
// A failed read of the transfer file or write of a database record raises
// IoError, which the import driver answers by stopping the import; the
// reader keeps whether it was a read that failed.
#pragma once
#include <cstdint>
#include <string>

#include "core/state.h"
#include "db/records.h"
#include "transfer/linereader.h"

namespace kx {

// ---- lines and counters ----
// Reads the next line of the transfer file into st.imp.line. Inline: the
// builders take every line of the file through here.
inline void nextline(State& st) { readtransferline(st.files.xferin, st.imp.line); }
// True when no line is left after the current one.
inline bool nolineleft(State& st) { return textateof(st.files.xferin); }
// Adds 1 to counter kind and shows it; an unprocessed line is
// also printed when that was asked for.
void tallyline(State& st, int kind);
// The current line is not used: counted (and printed), and the next read.
void unprocessed(State& st);
// The printer failed (or could not be opened): printing stops, with a
// message and a keystroke, and the import goes on.
void stopprinting(State& st);

// ---- the lines of a record ----
// What a line handler did with the current line.
enum class Took {
    Read,    // used it; the next line is still to be read
    Nested,  // a nested builder used it and left the next line current
    Unused,  // an unprocessed line
};
// The loop of every builder: every line at the record's level goes to the
// handler, deeper lines are unprocessed, and the first shallower line (or
// the end of the file) ends the record and stays current.
template <class Handler>
void recordlines(State& st, Handler handle) {
    const ImportState& im = st.imp;
    const TransferLine& l = im.line;
    nextline(st);
    for (;;) {
        if (l.linelevel < im.reclevel) return;
        if (l.linelevel > im.reclevel) {
            unprocessed(st);
            continue;
        }
        switch (handle()) {
        case Took::Read: nextline(st); break;
        case Took::Nested: break;
        case Took::Unused: unprocessed(st); break;
        }
    }
}

// The record being built as the owner of the records nested in it, whose
// lines are one level deeper, for as long as the scope lasts; its end gives
// the owner and the level back as they were, on every way out.
class OwnerScope {
public:
    OwnerScope(ImportState& im, uint8_t type, int16_t id)
        : im_(im), type_(im.curowntype), id_(im.curownid), level_(im.reclevel) {
        im.curowntype = type;
        im.curownid = id;
        ++im.reclevel;
    }
    ~OwnerScope() {
        im_.curowntype = type_;
        im_.curownid = id_;
        im_.reclevel = level_;
    }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    ImportState& im_;
    uint8_t type_;
    int16_t id_;
    int level_;
};

// ---- ids ----
// A new record can still be given an id: ids are 16-bit, so a file holds
// at most 32767 data records.
inline bool roomfor(int16_t count) { return count < INT16_MAX; }
// The person id of transfer reference ref (namebase + ref); false when ref
// is below 1 or the id would not fit 16 bits.
bool personidof(const State& st, long long ref, int16_t& id);
// The same for a link to a person (FA, MO, FY, MY, OC, HU, WF); the id is
// remembered for the fix-up, which clears a link to nobody of the file.
bool personlinkof(State& st, long long ref, int16_t& id);
// The provisional family id of marriage ref (miscbase + ref) for a link to
// a marriage (OF, HO, WO); false when ref is outside 1 to marrlimit or the
// id would not fit. An accepted ref is remembered for the fix-up.
bool marriageidof(State& st, long long ref, int16_t& id);

// ---- builders ----
// The blank templates of st.imp.rec, for the ADDR file's layout; before the
// first record is built.
void readyrecords(State& st);
// The education (ER), work (WR), military (MI) or medical (ME) record that
// opens at the current line, appended to the person's chain in chainhead
// (eduref, workref, milref or medref), which it sets when the chain was
// empty; further records of the same kind at the same level follow on.
void chainedbuilder(State& st, uint8_t kind, int16_t& chainhead);
// The address record(s) that open at the current AR line, appended to the
// chain at head; returns the chain's head.
int16_t addressbuilder(State& st, int16_t head);
// The comment that opens at the current CM line, with its continuation
// lines, cut into records of 38 characters and appended to the chain at
// head; returns the chain's head (head itself when nothing was written).
int16_t commentbuilder(State& st, int16_t head);

}  // namespace kx
