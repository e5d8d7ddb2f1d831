#include "import/builders.h"

#include "db/db.h"
#include "forms/text.h"
#include "import/subbuilders.h"
#include "transfer/counters.h"
#include "transfer/values.h"

namespace kx {

namespace {

constexpr size_t PLACEWIDTH = 22;

char columnchar(std::string_view text, size_t col) { return col <= text.size() ? text[col - 1] : ' '; }

// The qualifier character after a reference or a date sets its bit of the
// pair, the character of both bits ("I" after a reference, "@" after a
// date, as the export writes them) both; any other character none.
void qualify(uint8_t& flags, char c, const char (&chars)[4], int firstbit) {
    if (c == chars[0] || c == chars[2]) flags = static_cast<uint8_t>(flags | (1u << firstbit));
    if (c == chars[1] || c == chars[2]) flags = static_cast<uint8_t>(flags | (1u << (firstbit + 1)));
}

// The first bit's, the second bit's and both bits' characters.
constexpr char LINKQUALS[] = "*?I";
constexpr char DATEQUALS[] = "?!@";

// A places record for the owner from two place texts; its id, or 0 when
// no MISC id is left (the places are then counted as not imported).
int16_t writeplaces(State& st, uint8_t ownertype, int16_t ownerid, const std::string& place1,
                    const std::string& place2) {
    ImportState& im = st.imp;
    if (!roomfor(im.misccount)) {
        tally(st, COUNT_UNPROCESSED);
        return 0;
    }
    Places& p = im.rec.places;
    p = im.rec.blankplaces;
    p.h.rtype = RT_PLACES;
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

// Tags are compared as views (see TransferLine in transfer/linereader.h).
struct ChainedTag {
    std::string_view tag;
    uint16_t info;
    uint8_t rtype;
    int16_t Person::*chain;
};

constexpr ChainedTag CHAINEDTAGS[] = {
    {"ER", INFO_EDUCATION, RT_EDUCATION, &Person::eduref},
    {"WR", INFO_WORK, RT_WORK, &Person::workref},
    {"MI", INFO_MILITARY, RT_MILITARY, &Person::milref},
    {"ME", INFO_MEDICAL, RT_MEDICAL, &Person::medref},
};

struct PersonLink {
    std::string_view tag;
    int16_t Person::*link;
};

constexpr PersonLink PERSONLINKS[] = {
    {"FA", &Person::father}, {"MO", &Person::mother}, {"FY", &Person::nextfa},
    {"MY", &Person::nextmo}, {"OC", &Person::eldest},
};

// A birth or death date with its qualifier in column 13.
void datewithqual(Person& p, std::string_view text, int16_t& year, int16_t& mmdd, int firstbit) {
    DatePair d = datevalue(linevalue(text, 8));
    year = d.year;
    mmdd = d.mmdd;
    qualify(p.qualflags, columnchar(text, 13), DATEQUALS, firstbit);
}

Took personline(State& st, Person& p) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    const std::string_view tag = l.linetag;
    const std::string_view text = l.linetext;
    for (const auto& link : PERSONLINKS) {
        if (tag != link.tag) continue;
        int16_t id = 0;
        if (!personidof(st, l.lineref, id)) return Took::Unused;
        p.*link.link = id;
        if (tag == "FA") qualify(p.qualflags, l.linequal, LINKQUALS, 0);
        if (tag == "MO") qualify(p.qualflags, l.linequal, LINKQUALS, 2);
        return Took::Read;
    }
    for (const auto& c : CHAINEDTAGS) {
        if (tag != c.tag) continue;
        if (!infoon(st, c.info)) return Took::Unused;
        chainedbuilder(st, c.rtype, p.*c.chain);
        return Took::Nested;
    }
    if (tag == "AF") return Took::Read;  // the sender's own id: taken and left
    if (tag == "NM") {
        namevalue(p, text);
    } else if (tag == "US") {
        setusflag(p, columnchar(text, 5) == 'Y');
    } else if (tag == "SX") {
        p.sex = static_cast<uint8_t>(columnchar(text, 5));
    } else if (tag == "BD") {
        datewithqual(p, text, p.byear, p.bmmdd, 4);
    } else if (tag == "DD") {
        datewithqual(p, text, p.dyear, p.dmmdd, 6);
    } else if (tag == "TB") {
        p.btime = static_cast<int16_t>(linenumber(text, 5, 8));
    } else if (tag == "TD") {
        p.dtime = static_cast<int16_t>(linenumber(text, 5, 8));
    } else if (tag == "BP" || tag == "DP") {
        if (!infoon(st, INFO_PLACES)) return Took::Unused;
        linevalue(text, PLACEWIDTH, tag == "BP" ? im.bplace : im.dplace);
    } else if (tag == "OF") {
        int16_t id = 0;
        if (!infoon(st, INFO_SPOUSE) || !marriageidof(st, l.lineref, id)) return Took::Unused;
        p.famref = id;
    } else if (tag == "CM") {
        if (!infoon(st, INFO_COMMENT)) return Took::Unused;
        p.cmtref = commentbuilder(st, p.cmtref);
        return Took::Nested;
    } else if (tag == "AR") {
        if (!infoon(st, INFO_ADDRESS)) return Took::Unused;
        p.addrref = addressbuilder(st, p.addrref);
        return Took::Nested;
    } else {
        return Took::Unused;
    }
    return Took::Read;
}

void finishperson(State& st, Person& p) {
    ImportState& im = st.imp;
    if (infoon(st, INFO_PLACES) && (!allblank(im.bplace) || !allblank(im.dplace)))
        p.placeref = writeplaces(st, RT_PERSON, p.recid, im.bplace, im.dplace);
    putperson(st, p);
    im.personmade[static_cast<size_t>(p.recid)] = 1;
    if (p.recid > im.maxperson) im.maxperson = p.recid;
}

// ---- family ----

Took familyline(State& st, Family& f) {
    ImportState& im = st.imp;
    const TransferLine& l = im.line;
    const std::string_view tag = l.linetag;
    const std::string_view text = l.linetext;
    int16_t id = 0;
    if (tag == "HU" || tag == "WF") {
        if (!personidof(st, l.lineref, id)) return Took::Unused;
        (tag == "HU" ? f.h.ownerid : f.wife) = id;
    } else if (tag == "HO" || tag == "WO") {
        if (!marriageidof(st, l.lineref, id)) return Took::Unused;
        (tag == "HO" ? f.c.nextrec : f.wifenext) = id;
    } else if (tag == "MD" || tag == "DE") {
        DatePair d = datevalue(linevalue(text, 8));
        (tag == "MD" ? f.c.fromyear : f.c.toyear) = d.year;
        (tag == "MD" ? f.c.frommmdd : f.c.tommdd) = d.mmdd;
    } else if (tag == "MS") {
        linevalue(text, 12, f.mstatus);
    } else if (tag == "ES") {
        linevalue(text, 12, f.estatus);
    } else if (tag == "PM" || tag == "PD") {
        // Taken also with places off; they are then dropped at the finish.
        linevalue(text, PLACEWIDTH, tag == "PM" ? im.mplace : im.eplace);
    } else if (tag == "CM") {
        if (!infoon(st, INFO_COMMENT)) return Took::Unused;
        f.c.cmtref = commentbuilder(st, f.c.cmtref);
        return Took::Nested;
    } else if (tag == "AR") {
        if (!infoon(st, INFO_ADDRESS)) return Took::Unused;
        f.c.addrref = addressbuilder(st, f.c.addrref);
        return Took::Nested;
    } else {
        return Took::Unused;
    }
    return Took::Read;
}

void finishfamily(State& st, Family& f) {
    ImportState& im = st.imp;
    if (infoon(st, INFO_PLACES) && (!allblank(im.mplace) || !allblank(im.eplace)))
        f.placeref = writeplaces(st, RT_FAMILY, f.h.recid, im.mplace, im.eplace);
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
    im.bplace = im.dplace = std::string(PLACEWIDTH, ' ');
    OwnerScope owner(im, RT_PERSON, id);
    tallyline(st, COUNT_NAME);
    recordlines(st, [&] { return personline(st, p); });
    finishperson(st, p);
}

void familybuilder(State& st) {
    ImportState& im = st.imp;
    const long long k = im.line.lineid;
    if (!infoon(st, INFO_SPOUSE) || k < 1 || k > st.marrlimit || static_cast<size_t>(k) >= st.famtable.size() ||
        !roomfor(im.misccount)) {
        unprocessed(st);
        return;
    }
    const int16_t fid = ++im.misccount;
    st.famtable[static_cast<size_t>(k)] = fid;
    Family& f = im.rec.family;
    f = im.rec.blankfamily;
    f.h.rtype = RT_FAMILY;
    f.h.recid = fid;
    f.h.ownertype = RT_PERSON;  // the husband, a person, when an HU line names him
    f.mstatus = fit("Married", 12);
    f.estatus = fit("", 12);
    im.mplace = im.eplace = std::string(PLACEWIDTH, ' ');
    // Written at once, so that the file holds a whole family record for
    // every marriage of the table from the start.
    putfamily(st, f);
    tallyline(st, COUNT_FAMILY);
    OwnerScope owner(im, RT_FAMILY, fid);
    recordlines(st, [&] { return familyline(st, f); });
    finishfamily(st, f);
}

}  // namespace kx
