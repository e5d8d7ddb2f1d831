/*
 * Turns the lines of a transfer file into person, family and places records, one top-level record
 * at a time. buildrecords picks the builder by tag; the builder resets a work record in the import
 * state, lets recordlines pass the sub-lines to personline or familyline, and then finishes and
 * writes the record. Place texts wait in the import state until the finish, because two of them
 * share one places record. New MISC ids come from one running count, so families and places draw
 * on the same numbers. The notes kept on the way (personmade, maxperson, famtable, familiesmade)
 * are what the pointer fix-up and the raising of the counts work from.
 */
#include "import/builders.h"

#include "db/db.h"
#include "forms/text.h"
#include "import/subbuilders.h"
#include "transfer/counters.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr size_t PLACEWIDTH = 22;

// Columns count from 1, so column 5 is text[4] and col must not be 0. A line that ends before the
// column gives a blank, which qualify takes as no qualifier.
char columnchar(std::string_view text, size_t col) { return col <= text.size() ? text[col - 1] : ' '; }

// The qualifier character after a reference or a date sets its bit of the
// pair, the character of both bits ("I" after a reference, "@" after a
// date, as the export writes them) both; any other character none.
void qualify(uint8_t& flags, char c, const char (&chars)[4], int firstbit) {
    // Bits are added and none is cleared, so the flags must start from a blank record. With
    // firstbit 4, "?" of the date characters sets 0x10, "!" sets 0x20 and "@" sets both, 0x30.
    if (c == chars[0] || c == chars[2]) flags = static_cast<uint8_t>(flags | (1u << firstbit));
    if (c == chars[1] || c == chars[2]) flags = static_cast<uint8_t>(flags | (1u << (firstbit + 1)));
}

// The first bit's, the second bit's and both bits' characters.
constexpr char LINKQUALS[] = "*?I";
constexpr char DATEQUALS[] = "?!@";

// A places record for the owner from two place texts; its id, or 0 when
// no MISC id is left (the places are then counted as not imported).
int16_t writeplaces(State& st, uint8_t ownertype, int16_t ownerid, const FixedText<22>& place1,
                    const FixedText<22>& place2) {
    ImportState& im = st.imp;
    // Checked before the count moves, so that a refused record uses up no id and the caller can
    // store the 0 as its reference.
    if (!roomfor(im.misccount)) {
        tally(st, COUNT_UNPROCESSED);
        return 0;
    }
    Places& p = im.rec.places;
    p = im.rec.blankplaces;
    p.h.rtype = RT_PLACES;
    // The count is the last id given: at 40 this record becomes 41. The id is also what the owner
    // keeps as its placeref.
    p.h.recid = ++im.misccount;
    p.h.ownertype = ownertype;
    p.h.ownerid = ownerid;
    p.place1 = place1;
    p.place2 = place2;
    putplaces(st, p);
    tallyline(st, COUNT_PLACES);
    return p.h.recid;
}

// ---- person ----

struct ChainedTag {
    // The member pointer names the person's link field for the record type, so that chainedline
    // can serve all four tags.
    uint16_t info;
    uint8_t rtype;
    int16_t Person::*chain;
};

constexpr ChainedTag EDUCATION{INFO_EDUCATION, RT_EDUCATION, &Person::eduref};
constexpr ChainedTag WORK{INFO_WORK, RT_WORK, &Person::workref};
constexpr ChainedTag MILITARY{INFO_MILITARY, RT_MILITARY, &Person::milref};
constexpr ChainedTag MEDICAL{INFO_MEDICAL, RT_MEDICAL, &Person::medref};

// A birth or death date with its qualifier in column 13.
void datewithqual(Person& p, std::string_view text, int16_t& year, int16_t& mmdd, int firstbit) {
    DatePair d = datevalue(valueview(text, 8));
    year = d.year;
    mmdd = d.mmdd;
    qualify(p.qualflags, columnchar(text, 13), DATEQUALS, firstbit);
}

// Below 0 because bit 0 is a real position, the first of the father's pair.
constexpr int NOQUALIFIER = -1;

// A link to a person (FA, MO, FY, MY, OC); the links to the parents carry a
// qualifier, whose bits start at qualbit.
Took personlink(State& st, Person& p, int16_t Person::*link, int qualbit) {
    const TransferLine& l = st.imp.line;
    int16_t id = 0;
    // The id goes through a local, so a reference that gives no person leaves the link and its
    // qualifier bits as they were.
    if (!personlinkof(st, l.lineref, id)) return Took::Unused;
    p.*link = id;
    if (qualbit != NOQUALIFIER) qualify(p.qualflags, l.linequal, LINKQUALS, qualbit);
    return Took::Read;
}

Took chainedline(State& st, Person& p, const ChainedTag& c) {
    if (!infoon(st, c.info)) return Took::Unused;
    chainedbuilder(st, c.rtype, p.*c.chain);
    return Took::Nested;
}

// Unused means that the line changed nothing in the person; Nested is returned where a sub-record
// builder has run, Read where the line's own value was dealt with here.
Took personline(State& st, Person& p) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    const std::string_view text = l.linetext;
    switch (tagcode(l.linetag)) {
    // The qualifier pairs share one byte: bits 0 and 1 father, 2 and 3 mother, 4 and 5 birth, 6
    // and 7 death. The fix-up clears the parents' pairs with the masks 0x03 and 0x0C, so the
    // positions must agree with it.
    case tagcode("FA"): return personlink(st, p, &Person::father, 0);
    case tagcode("MO"): return personlink(st, p, &Person::mother, 2);
    case tagcode("FY"): return personlink(st, p, &Person::nextfa, NOQUALIFIER);
    case tagcode("MY"): return personlink(st, p, &Person::nextmo, NOQUALIFIER);
    case tagcode("OC"): return personlink(st, p, &Person::eldest, NOQUALIFIER);
    case tagcode("ER"): return chainedline(st, p, EDUCATION);
    case tagcode("WR"): return chainedline(st, p, WORK);
    case tagcode("MI"): return chainedline(st, p, MILITARY);
    case tagcode("ME"): return chainedline(st, p, MEDICAL);
    case tagcode("AF"): return Took::Read;  // the sender's own id: taken and left
    case tagcode("NM"): namevalue(p, text); return Took::Read;
    case tagcode("US"): setusflag(p, columnchar(text, 5) == 'Y'); return Took::Read;
    case tagcode("SX"): p.sex = static_cast<uint8_t>(columnchar(text, 5)); return Took::Read;
    case tagcode("BD"): datewithqual(p, text, p.byear, p.bmmdd, 4); return Took::Read;
    case tagcode("DD"): datewithqual(p, text, p.dyear, p.dmmdd, 6); return Took::Read;
    case tagcode("TB"): p.btime = static_cast<int16_t>(linenumber(text, 5, 8)); return Took::Read;
    case tagcode("TD"): p.dtime = static_cast<int16_t>(linenumber(text, 5, 8)); return Took::Read;
    case tagcode("BP"):
    case tagcode("DP"):
        if (!infoon(st, INFO_PLACES)) return Took::Unused;
        linevalue(text, PLACEWIDTH, l.linetag[0] == 'B' ? im.bplace : im.dplace);
        return Took::Read;
    case tagcode("OF"): {
        int16_t id = 0;
        if (!infoon(st, INFO_SPOUSE) || !marriageidof(st, l.lineref, id)) return Took::Unused;
        // Still provisional: with miscbase 100, marriage 7 is stored as 107, and the fix-up takes
        // 107 - 100 = 7 as the index into famtable.
        p.famref = id;
        return Took::Read;
    }
    case tagcode("CM"):
        if (!infoon(st, INFO_COMMENT)) return Took::Unused;
        // The present reference goes in and the result replaces it, so a second CM line hands over
        // what the first one left.
        p.cmtref = commentbuilder(st, p.cmtref);
        return Took::Nested;
    case tagcode("AR"):
        if (!infoon(st, INFO_ADDRESS)) return Took::Unused;
        p.addrref = addressbuilder(st, p.addrref);
        return Took::Nested;
    default: return Took::Unused;
    }
}

void finishperson(State& st, Person& p) {
    // The places record comes first, because its id has to be in the person when putperson writes
    // it. Two blank texts make no places record and use up no MISC id.
    ImportState& im = st.imp;
    if (infoon(st, INFO_PLACES) && (!allblank(im.bplace) || !allblank(im.dplace)))
        p.placeref = writeplaces(st, RT_PERSON, p.recid, im.bplace, im.dplace);
    putperson(st, p);
    // An id without this mark counts as a gap: cleargaps blanks its record and the fix-up clears
    // links to it.
    im.personmade[static_cast<size_t>(p.recid)] = 1;
    // Transfer ids may come in any order: with namebase 50, ids 3 and then 1 give persons 53 and
    // 51, and the highest stays 53. It becomes the new person count.
    if (p.recid > im.maxperson) im.maxperson = p.recid;
}

// ---- family ----

Took familyline(State& st, Family& f) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    const std::string_view text = l.linetext;
    int16_t id = 0;
    switch (tagcode(l.linetag)) {
    case tagcode("HU"):
    case tagcode("WF"):
        // The husband is kept as the record's owner, the wife in a field of her own.
        if (!personlinkof(st, l.lineref, id)) return Took::Unused;
        (l.linetag[0] == 'H' ? f.h.ownerid : f.wife) = id;
        return Took::Read;
    case tagcode("HO"):
    case tagcode("WO"):
        // These links to further marriages are provisional ids too, which fixfamilies replaces.
        if (!marriageidof(st, l.lineref, id)) return Took::Unused;
        (l.linetag[0] == 'H' ? f.c.nextrec : f.wifenext) = id;
        return Took::Read;
    case tagcode("MD"):
    case tagcode("DE"): {
        const bool from = l.linetag[0] == 'M';
        DatePair d = datevalue(valueview(text, 8));
        (from ? f.c.fromyear : f.c.toyear) = d.year;
        (from ? f.c.frommmdd : f.c.tommdd) = d.mmdd;
        return Took::Read;
    }
    case tagcode("MS"): linevalue(text, 12, f.mstatus); return Took::Read;
    case tagcode("ES"): linevalue(text, 12, f.estatus); return Took::Read;
    case tagcode("PM"):
    case tagcode("PD"):
        // Taken also with places off; they are then dropped at the finish.
        linevalue(text, PLACEWIDTH, l.linetag[1] == 'M' ? im.mplace : im.eplace);
        return Took::Read;
    case tagcode("CM"):
        if (!infoon(st, INFO_COMMENT)) return Took::Unused;
        f.c.cmtref = commentbuilder(st, f.c.cmtref);
        return Took::Nested;
    case tagcode("AR"):
        if (!infoon(st, INFO_ADDRESS)) return Took::Unused;
        f.c.addrref = addressbuilder(st, f.c.addrref);
        return Took::Nested;
    default: return Took::Unused;
    }
}

void finishfamily(State& st, Family& f) {
    ImportState& im = st.imp;
    if (infoon(st, INFO_PLACES) && (!allblank(im.mplace) || !allblank(im.eplace)))
        f.placeref = writeplaces(st, RT_FAMILY, f.h.recid, im.mplace, im.eplace);
    // Writes the record a second time under the same id, now with the values of its sub-lines and
    // its placeref.
    putfamily(st, f);
}

}  // namespace

void personbuilder(State& st) {
    ImportState& im = st.imp;
    int16_t id = 0;
    if (!personidof(st, im.line.lineid, id)) {
        unprocessed(st);
        return;
    }
    im.curperson = id;
    Person& p = im.rec.person;
    p = im.rec.blankperson;
    p.recid = id;
    // The place texts are not part of the person record, so the blank copy does not reach them;
    // left alone, a person without a BP line would get the birthplace of the one before.
    fit("", PLACEWIDTH, im.bplace);
    fit("", PLACEWIDTH, im.dplace);
    OwnerScope owner(im, RT_PERSON, id);
    tallyline(st, COUNT_NAME);
    recordlines(st, [&] { return personline(st, p); });
    finishperson(st, p);
}

void familybuilder(State& st) {
    ImportState& im = st.imp;
    const long long k = im.line.lineid;
    // The range is tested while k is still signed and wide, before it serves as an index, and all
    // tests come before an id is taken. With a limit of 500, marriage 501 is turned away here.
    if (!infoon(st, INFO_SPOUSE) || k < 1 || k > st.marrlimit || static_cast<size_t>(k) >= st.famtable.size() ||
        !roomfor(im.misccount)) {
        unprocessed(st);
        return;
    }
    // Taken before any sub-record takes one. With miscbase 100, family 1 gets 101 and its places
    // 102, so family 2 gets 103 instead of the provisional 102; such shifts make the fix-up
    // necessary.
    const int16_t fid = ++im.misccount;
    // A repeated marriage number overwrites the entry, so links lead to the later family;
    // familiesmade keeps both ids.
    st.famtable[static_cast<size_t>(k)] = fid;
    im.familiesmade.push_back(fid);
    Family& f = im.rec.family;
    f = im.rec.blankfamily;
    f.h.rtype = RT_FAMILY;
    f.h.recid = fid;
    f.h.ownertype = RT_PERSON;  // the husband, a person, when an HU line names him
    // Stands unless an MS line replaces it.
    fit("Married", 12, f.mstatus);
    fit("", 12, f.estatus);
    fit("", PLACEWIDTH, im.mplace);
    fit("", PLACEWIDTH, im.eplace);
    // Written at once, so that the file holds a whole family record for
    // every marriage of the table from the start.
    putfamily(st, f);
    tallyline(st, COUNT_FAMILY);
    OwnerScope owner(im, RT_FAMILY, fid);
    recordlines(st, [&] { return familyline(st, f); });
    finishfamily(st, f);
}

bool atend(const TransferLine& l) { return l.linelevel == 0 && std::string_view(l.linetag) == "ND"; }

// Each branch has to leave a new line current, or the loop would not end; l refers to the state's
// line and so shows it at once.
void buildrecords(State& st, off_t stopat) {
    const TransferLine& l = st.imp.line;
    for (;;) {
        // The last line of the file is never dispatched.
        if (nolineleft(st) || atend(l)) return;
        // Tested between records, so one that begins at 4000 with stopat 4096 is still built
        // whole, even if its sub-lines run to 4200.
        if (stopat >= 0 && textoffset(st.files.xferin, l.linetext.data()) >= stopat) return;
        const std::string_view tag = l.linetag;
        // A sub-line arriving here belongs to no record that was built, for example one below an
        // unknown tag; such lines are passed over one by one.
        if (l.linelevel > 0 || l.lineid == 0)
            unprocessed(st);
        else if (tag == "FI")
            familybuilder(st);
        else if (tag == "II")
            personbuilder(st);
        else
            unprocessed(st);
    }
}

}  // namespace kx
