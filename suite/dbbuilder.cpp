/*
 * Builds a set of linked database files as byte images in memory, changes them, reads and writes
 * them, and checks them. An add function encodes a record, appends it to the NAME, ADDR or MISC
 * image, which gives it its id, and then stores that id in the owner's slot or in the last record
 * of the owner's chain. The images are the only state: counts and chains are read back from their
 * bytes, never cached. INDX and SELECT images depend on the person count, so persons have to be
 * added before these are made. The checker walks the same links from both ends and collects what
 * disagrees.
 */
#include "suite/dbbuilder.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "db/layout.h"
#include "forms/text.h"
#include "platform/files.h"

namespace kx {

namespace {

// The width of an address record depends on the builder's layout switch, so each offset into
// db.addr has to be worked out with this value and not with a constant.
size_t addrlen(const DbBuilder& db) { return static_cast<size_t>(addrreclen(db.addrlong)); }

// The constness of the result follows the builder passed in, so one switch serves both reading and
// writing. It hands out INDX and SELECT images as they are, even empty; image() is the one that
// makes them first.
template <class Builder>
auto& imageof(Builder& db, DbFile file) {
    switch (file) {
    case DbFile::Addr: return db.addr;
    case DbFile::Misc: return db.misc;
    case DbFile::Indx: return db.indx;
    case DbFile::Select: return db.select;
    default: return db.name;
    }
}

// Integers of the record of id (record id + 1) of an image.
int16_t geti(const Bytes& img, size_t reclen, long id, size_t at) {
    // Id 0 addresses the control record, because record n + 1 starts at n times the length: with a
    // length of 100, id 3 and offset 4 give byte 304. A negative id or a field past the end reads
    // as 0, which the chain walks take as the end of a chain.
    size_t off = static_cast<size_t>(id) * reclen + at;
    return id >= 0 && off + 2 <= img.size() ? getint(&img[off]) : 0;
}

// The id must be 0 or more, since it is turned into an unsigned offset without a test.
void seti(Bytes& img, size_t reclen, long id, size_t at, int16_t v) {
    size_t off = static_cast<size_t>(id) * reclen + at;
    // Growth goes to the end of the whole record, not just past the integer, so that the image
    // stays a multiple of the record length, on which records() and append() base their counts.
    if (img.size() < off + 2) img.resize(std::max(off + 2, static_cast<size_t>(id + 1) * reclen), 0);
    putint(&img[off], v);
}

// The result has the full record length whatever the image holds: a record cut off by the end of
// the image is filled up with zero bytes, and one wholly outside it is all zeros. Decoders can
// therefore read every field.
Bytes recordof(const Bytes& img, size_t reclen, long recno) {
    Bytes rec(reclen, 0);
    if (recno < 1) return rec;
    size_t at = static_cast<size_t>(recno - 1) * reclen;
    if (at < img.size()) std::memcpy(rec.data(), &img[at], std::min(reclen, img.size() - at));
    return rec;
}

// Overwrites a record in place, or grows the image up to it. Records skipped by the growth are
// zero bytes, while a short rec is padded with blanks and a long one is cut. The control record's
// count is not changed.
void putrecord(Bytes& img, size_t reclen, long recno, const Bytes& rec) {
    if (recno < 1) throw std::invalid_argument("record number below 1");
    size_t at = static_cast<size_t>(recno - 1) * reclen;
    if (img.size() < at + reclen) img.resize(at + reclen, 0);
    Bytes sized(rec);
    sized.resize(reclen, ' ');
    std::memcpy(&img[at], sized.data(), reclen);
}

// A new data record at the end of a NAME, ADDR or MISC image; its id
// becomes the control record's count.
int16_t append(Bytes& img, size_t reclen, Bytes rec) {
    // The control record takes part in the division, so the quotient is already the next free id:
    // a control record and two data records make 3, and the new record gets id 3. The image must
    // hold its control record before the first call.
    long id = static_cast<long>(img.size() / reclen);
    // Ids and links are signed 16-bit integers, so the test has to come before the casts below.
    if (id > 32767) throw std::length_error("a database file holds at most 32767 records");
    rec.resize(reclen, ' ');
    // The same offset is used for persons, addresses and MISC records, so the id has to stand at
    // one place in all three layouts. Whatever id the caller encoded is overwritten here.
    putint(&rec[miscat::recid], static_cast<int16_t>(id));
    img.insert(img.end(), rec.begin(), rec.end());
    putint(&img[ctlat::reccount], static_cast<int16_t>(id));
    return static_cast<int16_t>(id);
}

// word1 is 0 except in the ADDR file, where the constructor passes 1 for the long address layout.
Bytes controlrecord(uint8_t letter, int16_t word1, const std::array<int16_t, 3>& stamp, size_t reclen) {
    Control c;
    c.raw.assign(reclen, 0);
    c.rtype = letter;
    c.word1 = word1;
    c.setid = stamp;
    return encodecontrol(c);
}

// A walk along links that stops at the end, at an id outside the file, or
// at a record met before (a damaged chain that loops).
struct Walk {
    std::vector<int16_t> ids;
    int16_t stop = 0;  // the link that ended the walk: 0 or less at a proper end
};

// The range is tested before the id goes into the set, so next is called only for ids from 1 to
// limit. The stop value tells the three endings apart: 0 or less is a plain end, above limit is a
// link out of the file, and anything between is a record met before. Links 2, 5, 2 give the ids 2
// and 5 with stop 2.
template <class Next>
Walk walkfrom(int16_t head, long limit, Next next) {
    Walk w;
    std::set<int16_t> seen;
    int16_t id = head;
    for (; id > 0 && id <= limit && seen.insert(id).second; id = next(id)) w.ids.push_back(id);
    w.stop = id;
    return w;
}

// For callers that need only the ids; the reason for the stop is dropped, so a damaged chain looks
// like a shorter one.
template <class Next>
std::vector<int16_t> walk(int16_t head, long limit, Next next) {
    return walkfrom(head, limit, next).ids;
}

// Data records without the control record, which is also the highest id present. An empty image
// gives -1, and with that limit no walk takes a first step.
long records(const Bytes& img, size_t reclen) { return static_cast<long>(img.size() / reclen) - 1; }

// Where an owner keeps the head of its chain of a kind.
struct Slot {
    // A pointer to the image, not to its bytes: the slot stays usable when an append makes the
    // image reallocate, which happens when the owner and the new record are both in MISC.
    Bytes* img;
    size_t reclen;
    int16_t id;
    size_t at;
};

enum class Link { Places, Addr, Comment };

// Throws for a pair of owner and link that has no field. The add functions call it before they
// append, so a wrong owner leaves the images unchanged.
Slot linkslot(DbBuilder& db, Owner o, Link what) {
    switch (o.type) {
    case RT_PERSON:
        return Slot{&db.name, NAMELEN, o.id,
                    what == Link::Places ? personat::placeref
                    : what == Link::Addr ? personat::addrref
                                         : personat::cmtref};
    case RT_FAMILY:
        return Slot{&db.misc, MISCLEN, o.id,
                    what == Link::Places ? familyat::placeref
                    : what == Link::Addr ? miscat::addrref
                                         : miscat::cmtref};
    case RT_EDUCATION:
    case RT_WORK:
    case RT_MILITARY:
    case RT_MEDICAL:
        // These four kinds have address and comment chains but no places record.
        if (what == Link::Places) break;
        return Slot{&db.misc, MISCLEN, o.id, what == Link::Addr ? miscat::addrref : miscat::cmtref};
    case RT_ADDRESS:
        // An address can own comments only.
        if (what != Link::Comment) break;
        return Slot{&db.addr, addrlen(db), o.id, addrat::cmtref};
    default: break;
    }
    throw std::invalid_argument("an owner of type " + std::to_string(o.type) + " has no such chain");
}

int16_t getslot(const Slot& s) { return geti(*s.img, s.reclen, s.id, s.at); }
void setslot(const Slot& s, int16_t v) { seti(*s.img, s.reclen, s.id, s.at, v); }

// The end of a chain through the link at `at`, from its head (0 when empty).
int16_t chainend(const Bytes& img, size_t reclen, int16_t head, size_t at) {
    // A looping chain yields the last record before the repeat, and a head outside the file yields
    // 0, as an empty chain does.
    auto ids = walk(head, records(img, reclen), [&](int16_t id) { return geti(img, reclen, id, at); });
    return ids.empty() ? 0 : ids.back();
}

// Appends record id to the chain that starts in the owner's slot.
void chainto(Bytes& img, size_t reclen, const Slot& head, int16_t id, size_t linkat) {
    // The owner's slot may lie in another image than the chain: a person's work records hang from
    // a NAME field but run through MISC. Record id must already be appended, since only links are
    // written here.
    int16_t last = chainend(img, reclen, getslot(head), linkat);
    if (last == 0)
        setslot(head, id);
    else
        seti(img, reclen, last, linkat, id);
}

// The next family of a person's chain: nextrec where the person is the
// first spouse, wifenext where the second.
int16_t nextfamily(const DbBuilder& db, int16_t fam, int16_t personid) {
    // One family record stands in two chains, so the link to follow is chosen anew at each record.
    // If person 4 is first spouse in family 1 and second in family 3, the walk goes from famref to
    // 1, by its nextrec to 3, and on by the wifenext of 3.
    return geti(db.misc, MISCLEN, fam, miscat::ownerid) == personid ? geti(db.misc, MISCLEN, fam, miscat::nextrec)
                                                                    : geti(db.misc, MISCLEN, fam, familyat::wifenext);
}

// The family must be in MISC already but not yet in this person's chain. A spouse of 0 means
// nobody and is passed over.
void chainfamily(DbBuilder& db, int16_t personid, int16_t fam) {
    if (personid <= 0) return;
    auto chain = familychain(db, personid);
    if (chain.empty()) {
        seti(db.name, NAMELEN, personid, personat::famref, fam);
        return;
    }
    int16_t last = chain.back();
    // This has to be the same choice that nextfamily makes; a link written into the other field
    // would not be found from this person and could break the other spouse's chain.
    bool first = geti(db.misc, MISCLEN, last, miscat::ownerid) == personid;
    seti(db.misc, MISCLEN, last, first ? miscat::nextrec : familyat::wifenext, fam);
}

// Sets kind and owner on the template; the id is still open and is filled in by append.
Bytes newmisc(uint8_t kind, Owner o) {
    Bytes b = newmiscimage();
    b[miscat::rtype] = kind;
    b[miscat::ownertype] = o.type;
    putint(&b[miscat::ownerid], o.id);
    return b;
}

// Any kind other than the first three falls to the medical chain, so a new kind needs its own case
// here.
size_t personchainfield(uint8_t kind) {
    switch (kind) {
    case RT_EDUCATION: return personat::eduref;
    case RT_WORK: return personat::workref;
    case RT_MILITARY: return personat::milref;
    default: return personat::medref;
    }
}

// Takes the detail by value, completes owner and dates, and appends it first because the chain
// needs the id. The kind set by newdetail decides which of the person's chains it joins.
int16_t adddetail(DbBuilder& db, int16_t personid, Detail d, DbDate from, DbDate to) {
    d.h.ownertype = RT_PERSON;
    d.h.ownerid = personid;
    d.c.fromyear = from.year;
    d.c.frommmdd = from.mmdd;
    d.c.toyear = to.year;
    d.c.tommdd = to.mmdd;
    int16_t id = append(db.misc, MISCLEN, encodedetail(d));
    chainto(db.misc, MISCLEN, Slot{&db.name, NAMELEN, personid, personchainfield(d.h.rtype)}, id, miscat::nextrec);
    return id;
}

// The empty owner is a placeholder that adddetail replaces.
Detail newdetail(uint8_t kind) {
    Detail d = decodedetail(newmisc(kind, Owner{}));
    // The template leaves bytes 4-25 zero; the texts there start blank.
    d.level = d.wtitle = d.mrtext = d.ditext = d.estext = std::string();
    return d;
}

// The binary image goes through the text writer as one string view whose length is given, so zero
// bytes inside it do not end it. The result of closing decides whether IoError is raised.
void writeimage(Fs& fs, const std::string& path, const Bytes& img) {
    TextWriter w;
    textcreate(fs, w, path);
    textwrite(w, std::string_view(reinterpret_cast<const char*>(img.data()), img.size()));
    textflush(w, false);
    if (!textclose(w)) throw IoError("cannot write " + path);
}

// A missing file returns false and leaves img as it was, so the caller's earlier content stands.
bool readimage(const std::string& path, int reclen, Bytes& img) {
    if (!fileexists(path)) return false;
    Fs fs;
    RecordFile f;
    recopen(fs, f, path, reclen);
    // The bytes are copied out while the file is open, so img does not depend on the record file
    // afterwards.
    img.assign(recbytes(f), recbytes(f) + recsize(f));
    recclose(f);
    return true;
}

}  // namespace

// Builds the header and then the 2-byte entries. The order is written as given, without a test
// against n, while ixcount is n in any case; this allows an index that does not fit its persons.
Bytes indeximage(const std::array<int16_t, 3>& stamp, int16_t n, const std::vector<int16_t>& order, int hdrlen,
                 bool flag) {
    IndxHeader h;
    h.raw.assign(INDXHDRLEN, 0);
    std::memset(&h.raw[indxat::reserved.at], ' ', indxat::reserved.width);
    // The length keeps 7 bits and the flag takes the eighth: 20 with the flag set gives 0x94. The
    // start record below is worked out from this combined byte.
    h.ixhdrlen = static_cast<uint8_t>((hdrlen & 0x7F) | (flag ? 0x80 : 0));
    h.setid = stamp;
    h.ixcount = n;
    Bytes img = encodeindxheader(h);
    // The first entry follows the start record k + 7.
    size_t first = static_cast<size_t>(std::max(0L, indxstartrecord(h.ixhdrlen))) * 2;
    std::vector<int16_t> ids(order);
    if (ids.empty())
        for (int i = 1; i <= n; ++i) ids.push_back(static_cast<int16_t>(i));
    // Bytes between the header and the first entry, if there are any, become zero.
    img.resize(first + 2 * ids.size(), 0);
    for (size_t i = 0; i < ids.size(); ++i) putint(&img[first + 2 * i], ids[i]);
    return img;
}

// Makes the header record, the skipped records and then the map, all in units of SELECTLEN.
Bytes selectionimage(const std::array<int16_t, 3>& stamp, int16_t n, const std::vector<int16_t>& selected,
                     int selskip) {
    SelectHeader h;
    h.raw.assign(SELECTLEN, 0);
    h.setid = stamp;
    h.selskip = static_cast<uint8_t>(selskip);
    h.selcount = n;
    // The set drops repeated ids and the test drops those outside 1 to n, so the count in the
    // header equals the number of flags set in the map.
    std::set<int16_t> chosen;
    for (int16_t id : selected)
        if (id >= 1 && id <= n) chosen.insert(id);
    int count = static_cast<int>(chosen.size());
    // The odd one goes to selnum1: 5 selected are split into 3 and 2.
    h.selnum1 = static_cast<int16_t>(count - count / 2);
    h.selnum2 = static_cast<int16_t>(count / 2);
    Bytes img = encodeselectheader(h);
    // The records the map skips hold other layouts: text, never zero.
    img.resize(static_cast<size_t>(1 + h.selskip) * SELECTLEN, ' ');
    // Rounds up, with at least one map record: n of 0 or SELMAPFLAGS needs one, SELMAPFLAGS + 1
    // needs two.
    size_t maprecs = (static_cast<size_t>(std::max<int16_t>(n, 1)) + SELMAPFLAGS - 1) / SELMAPFLAGS;
    size_t mapat = img.size();
    img.resize(mapat + maprecs * SELECTLEN, 0);
    for (int16_t id : chosen) {
        size_t i = static_cast<size_t>(id - 1);
        // A record holds SELMAPFLAGS flags but is SELECTLEN bytes apart from the next, hence the
        // two constants. Id SELMAPFLAGS + 1 has i equal to SELMAPFLAGS and takes byte 0 of the
        // second map record.
        img[mapat + (i / SELMAPFLAGS) * SELECTLEN + i % SELMAPFLAGS] = 1;
    }
    return img;
}

// addrlen reads addrlong, which the initializer list has set before the body runs. The control
// records must exist from the start because append counts them.
DbBuilder::DbBuilder(std::array<int16_t, 3> s, bool lng) : stamp(s), addrlong(lng) {
    name = controlrecord('N', 0, stamp, NAMELEN);
    addr = controlrecord('A', lng ? 1 : 0, stamp, addrlen(*this));
    misc = controlrecord('M', 0, stamp, MISCLEN);
}

// The count comes from the control record and not from the image size, so a count changed by
// pokeint is what callers see. An empty image counts 0.
int16_t personcount(const DbBuilder& db) { return geti(db.name, NAMELEN, 0, ctlat::reccount); }
int16_t addrcount(const DbBuilder& db) { return geti(db.addr, addrlen(db), 0, ctlat::reccount); }
int16_t misccount(const DbBuilder& db) { return geti(db.misc, MISCLEN, 0, ctlat::reccount); }

// ---- persons ----

int16_t addperson(DbBuilder& db, const std::string& surname, const std::string& given, char sex) {
    // The person gets an id but stands in no chain yet; linkchild and addfamily make the links.
    Person p = newperson();
    p.surname = surname;
    p.given = given;
    p.sex = static_cast<uint8_t>(sex);
    return append(db.name, NAMELEN, encodeperson(p));
}

// The child joins two chains at once, the father's through nextfa and the mother's through nextmo.
// With parents 1 and 2 and child 3 present, adding child 4 sets both links of 3 to 4, and both
// eldest fields stay at 3. The child must not be in a parent's chain already, since nothing here
// takes it out of an old one.
void linkchild(DbBuilder& db, int16_t child, int16_t father, int16_t mother) {
    seti(db.name, NAMELEN, child, personat::father, father);
    seti(db.name, NAMELEN, child, personat::mother, mother);
    if (father > 0)
        chainto(db.name, NAMELEN, Slot{&db.name, NAMELEN, father, personat::eldest}, child, personat::nextfa);
    if (mother > 0)
        chainto(db.name, NAMELEN, Slot{&db.name, NAMELEN, mother, personat::eldest}, child, personat::nextmo);
}

int16_t addchild(DbBuilder& db, int16_t father, int16_t mother, const std::string& surname, const std::string& given,
                 char sex) {
    int16_t id = addperson(db, surname, given, sex);
    linkchild(db, id, father, mother);
    return id;
}

Person person(const DbBuilder& db, int16_t id) { return decodeperson(recordof(db.name, NAMELEN, id + 1L)); }

// Writes to the place that recid names, so an edit that changes recid writes another record. Link
// fields are stored as given, without adjusting the records they point to or that point here.
void setperson(DbBuilder& db, const Person& p) { putrecord(db.name, NAMELEN, p.recid + 1L, encodeperson(p)); }

// ---- MISC ----

int16_t addfamily(DbBuilder& db, int16_t first, int16_t second, DbDate married, const std::string& mstatus,
                  const std::string& estatus, DbDate ended) {
    // The first spouse is held as the record's owner and only the second has a field of its own,
    // which is why the code that looks for spouses reads both ownerid and wife.
    Family f = decodefamily(newmisc(RT_FAMILY, ofperson(first)));
    f.wife = second;
    f.c.fromyear = married.year;
    f.c.frommmdd = married.mmdd;
    f.c.toyear = ended.year;
    f.c.tommdd = ended.mmdd;
    f.mstatus = mstatus;
    f.estatus = estatus;
    int16_t id = append(db.misc, MISCLEN, encodefamily(f));
    chainfamily(db, first, id);
    // A person given as both spouses is chained once. A second call would find this family as the
    // last of the chain and link its nextrec to itself.
    if (second != first) chainfamily(db, second, id);
    return id;
}

Family family(const DbBuilder& db, int16_t id) { return decodefamily(recordof(db.misc, MISCLEN, id + 1L)); }
void setfamily(DbBuilder& db, const Family& f) { putrecord(db.misc, MISCLEN, f.h.recid + 1L, encodefamily(f)); }

int16_t addplaces(DbBuilder& db, Owner owner, const std::string& place1, const std::string& place2) {
    // An owner has one places record and no chain: a second call points the slot to the new
    // record, and the earlier one stays in MISC without a link to it.
    Slot slot = linkslot(db, owner, Link::Places);
    Places p = decodeplaces(newmisc(RT_PLACES, owner));
    p.place1 = place1;
    p.place2 = place2;
    int16_t id = append(db.misc, MISCLEN, encodeplaces(p));
    setslot(slot, id);
    return id;
}

Places places(const DbBuilder& db, int16_t id) { return decodeplaces(recordof(db.misc, MISCLEN, id + 1L)); }

int16_t addcommentrecords(DbBuilder& db, Owner owner, const std::vector<std::string>& pieces) {
    // Continues an existing chain or starts one. The head's cseq holds the number of records, so
    // numbering goes on from there: two more pieces on a chain of two get 3 and 4, and the head is
    // then set to 4.
    Slot slot = linkslot(db, owner, Link::Comment);
    int16_t head = getslot(slot);
    int16_t n = head > 0 ? geti(db.misc, MISCLEN, head, commentat::cseq) : 0;
    int16_t last = chainend(db.misc, MISCLEN, head, miscat::nextrec);
    for (const std::string& piece : pieces) {
        Comment c = decodecomment(newmisc(RT_COMMENT, owner));
        c.cseq = ++n;
        // For the first record of a new chain last is 0, which marks it as having no predecessor.
        c.prevrec = last;
        c.ctext = piece;
        int16_t id = append(db.misc, MISCLEN, encodecomment(c));
        // The forward link can be written only now, when append has given the new record its id.
        if (last > 0)
            seti(db.misc, MISCLEN, last, miscat::nextrec, id);
        else
            head = id;
        last = id;
    }
    // Runs after the loop because the head carries the final count; a new head was given 1 in the
    // loop and is overwritten here. With no pieces and no chain there is no head, and the owner's
    // slot is left alone.
    if (head > 0) {
        seti(db.misc, MISCLEN, head, commentat::cseq, n);
        setslot(slot, head);
    }
    return head;
}

int16_t addcomment(DbBuilder& db, Owner owner, const std::string& text) {
    std::vector<std::string> pieces;
    // At 38 characters a record, a text of 80 becomes pieces of 38, 38 and 4. Cuts fall at the
    // width, even inside a word.
    for (size_t at = 0; at < text.size(); at += commentat::ctext.width)
        pieces.push_back(text.substr(at, commentat::ctext.width));
    return addcommentrecords(db, owner, pieces);
}

Comment comment(const DbBuilder& db, int16_t id) { return decodecomment(recordof(db.misc, MISCLEN, id + 1L)); }
void setcomment(DbBuilder& db, const Comment& c) { putrecord(db.misc, MISCLEN, c.h.recid + 1L, encodecomment(c)); }

std::string commenttext(const DbBuilder& db, int16_t head) {
    std::string text;
    // Trimming waits until the pieces are joined, because a blank that closes an inner piece may
    // be the space between two words.
    for (int16_t id : recordchain(db, head)) text += comment(db, id).ctext;
    return trimright(text);
}

int16_t addeducation(DbBuilder& db, int16_t personid, const std::string& level, const std::string& subject1,
                     const std::string& subject2, const std::string& degree, DbDate from, DbDate to) {
    // The kind passed here is what later selects the person's chain in adddetail; the same holds
    // for the three functions that follow.
    Detail d = newdetail(RT_EDUCATION);
    d.level = level;
    d.subject1 = subject1;
    d.subject2 = subject2;
    d.degree = degree;
    return adddetail(db, personid, d, from, to);
}

int16_t addwork(DbBuilder& db, int16_t personid, const std::string& wtitle, DbDate from, DbDate to) {
    Detail d = newdetail(RT_WORK);
    d.wtitle = wtitle;
    return adddetail(db, personid, d, from, to);
}

int16_t addmilitary(DbBuilder& db, int16_t personid, const std::string& mrtext, const std::string& estext, DbDate from,
                    DbDate to) {
    Detail d = newdetail(RT_MILITARY);
    d.mrtext = mrtext;
    d.estext = estext;
    return adddetail(db, personid, d, from, to);
}

int16_t addmedical(DbBuilder& db, int16_t personid, const std::string& ditext, const std::string& estext, DbDate from,
                   DbDate to) {
    Detail d = newdetail(RT_MEDICAL);
    d.ditext = ditext;
    d.estext = estext;
    return adddetail(db, personid, d, from, to);
}

Detail detail(const DbBuilder& db, int16_t id) { return decodedetail(recordof(db.misc, MISCLEN, id + 1L)); }
void setdetail(DbBuilder& db, const Detail& d) { putrecord(db.misc, MISCLEN, d.h.recid + 1L, encodedetail(d)); }

// The type is read from the record itself, so the record must be in MISC already; for an id past
// the end it is 0.
Owner ofrecord(const DbBuilder& db, int16_t miscid) {
    Bytes rec = recordof(db.misc, MISCLEN, miscid + 1L);
    return Owner{rec[miscat::rtype], miscid};
}

// Only the id is replaced. Kind, owner and links stay as the caller made them, and no owner is
// made to point to the record.
int16_t addmisc(DbBuilder& db, const Bytes& rec) { return append(db.misc, MISCLEN, rec); }
Bytes miscrecord(const DbBuilder& db, int16_t id) { return recordof(db.misc, MISCLEN, id + 1L); }

// ---- addresses ----

int16_t addaddress(DbBuilder& db, Owner owner, const std::string& line1, const std::string& line2,
                   const std::string& city, const std::string& state, const std::string& zip,
                   const std::string& phone) {
    Slot slot = linkslot(db, owner, Link::Addr);
    Address a = newaddress(db.addrlong);
    a.ownertype = owner.type;
    a.ownerid = owner.id;
    a.line1 = line1;
    a.line2 = line2;
    a.city = city;
    a.state = state;
    a.zip = zip;
    // Without a phone text the template's phone fields are left untouched.
    if (!phone.empty()) setphone(a, phone);
    int16_t id = append(db.addr, addrlen(db), encodeaddress(a));
    // The slot is in NAME or MISC, but the chain itself runs through ADDR, so its end is looked up
    // with the address length.
    int16_t last = chainend(db.addr, addrlen(db), getslot(slot), addrat::nextaddr);
    if (last == 0)
        setslot(slot, id);
    else
        seti(db.addr, addrlen(db), last, addrat::nextaddr, id);
    return id;
}

Address address(const DbBuilder& db, int16_t id) {
    return decodeaddress(recordof(db.addr, addrlen(db), id + 1L), db.addrlong);
}

void setaddress(DbBuilder& db, const Address& a) { putrecord(db.addr, addrlen(db), a.recid + 1L, encodeaddress(a)); }

// ---- chains ----

std::vector<int16_t> familychain(const DbBuilder& db, int16_t personid) {
    // The head comes from the person in NAME while the ids are MISC records, so the limit is taken
    // from MISC.
    return walk(geti(db.name, NAMELEN, personid, personat::famref), records(db.misc, MISCLEN),
                [&](int16_t f) { return nextfamily(db, f, personid); });
}

// Follows nextfa where the parent is the child's father and nextmo otherwise, so half siblings
// work: if father 1 has child 3 with mother 2 and child 4 with mother 5, his chain is 3, 4 and
// that of mother 2 is 3 alone.
std::vector<int16_t> childchain(const DbBuilder& db, int16_t parent) {
    return walk(geti(db.name, NAMELEN, parent, personat::eldest), records(db.name, NAMELEN), [&](int16_t c) {
        return geti(db.name, NAMELEN, c,
                    geti(db.name, NAMELEN, c, personat::father) == parent ? personat::nextfa : personat::nextmo);
    });
}

std::vector<int16_t> recordchain(const DbBuilder& db, int16_t head) {
    return walk(head, records(db.misc, MISCLEN),
                [&](int16_t id) { return geti(db.misc, MISCLEN, id, miscat::nextrec); });
}

std::vector<int16_t> addresschain(const DbBuilder& db, int16_t head) {
    size_t len = addrlen(db);
    return walk(head, records(db.addr, len), [&](int16_t id) { return geti(db.addr, len, id, addrat::nextaddr); });
}

// ---- INDX and SELECT ----

void makeindex(DbBuilder& db, const std::vector<int16_t>& order, int hdrlen, bool flag) {
    db.indx = indeximage(db.stamp, personcount(db), order, hdrlen, flag);
}

void makeselection(DbBuilder& db, const std::vector<int16_t>& selected, int selskip) {
    db.select = selectionimage(db.stamp, personcount(db), selected, selskip);
}

// ---- raw access ----

Bytes& image(DbBuilder& db, DbFile file) {
    // An image made here is kept in the builder, so persons added later are missing from it until
    // makeindex or makeselection is called again.
    if (file == DbFile::Indx && db.indx.empty()) makeindex(db);
    if (file == DbFile::Select && db.select.empty()) makeselection(db, {});
    return imageof(db, file);
}

int reclength(const DbBuilder& db, DbFile file) {
    switch (file) {
    case DbFile::Name: return NAMELEN;
    case DbFile::Addr: return addrreclen(db.addrlong);
    case DbFile::Misc: return MISCLEN;
    case DbFile::Indx: return 2;
    case DbFile::Select: return SELECTLEN;
    }
    // A value outside the enumeration is treated as the NAME file, in step with the default of
    // imageof.
    return NAMELEN;
}

// Does not make a missing INDX or SELECT image, since the builder is const: its records read as
// zeros. setrecord goes through image() and does make it.
Bytes record(const DbBuilder& db, DbFile file, long recno) {
    return recordof(imageof(db, file), static_cast<size_t>(reclength(db, file)), recno);
}

void setrecord(DbBuilder& db, DbFile file, long recno, const Bytes& rec) {
    putrecord(image(db, file), static_cast<size_t>(reclength(db, file)), recno, rec);
}

// Counts from record 1, and the offset is not held to the record: in INDX, record 1 with offset 12
// and record 7 with offset 0 are the same byte. Growth stops at the byte written, so the image may
// end inside a record.
void pokebyte(DbBuilder& db, DbFile file, long recno, size_t at, uint8_t value) {
    Bytes& img = image(db, file);
    size_t off = static_cast<size_t>(recno - 1) * static_cast<size_t>(reclength(db, file)) + at;
    if (img.size() < off + 1) img.resize(off + 1, 0);
    img[off] = value;
}

void pokeint(DbBuilder& db, DbFile file, long recno, size_t at, int16_t value) {
    // putint lays out the two bytes as in the files, so the byte order is decided in one place.
    uint8_t b[2];
    putint(b, value);
    pokebyte(db, file, recno, at, b[0]);
    pokebyte(db, file, recno, at + 1, b[1]);
}

// ---- files ----

std::string dbfilename(const Settings& set, DbFile file, const std::string& dir) {
    // Indexed by the value of DbFile, so the entries must stay in the order of that enumeration.
    static const size_t entry[] = {FILE_NAME, FILE_ADDR, FILE_MISC, FILE_INDX, FILE_SELECT};
    std::string name = trimright(set.filenames[entry[static_cast<int>(file)]]);
    return dir.empty() ? name : dir + "/" + name;
}

// The builder is const, so an empty INDX or SELECT image is made for the write only and not
// stored. The files are written one after another; when one fails with an exception, those before
// it have already been written.
void writedatabase(const DbBuilder& db, const Settings& set, const std::string& dir) {
    Fs fs;
    writeimage(fs, dbfilename(set, DbFile::Name, dir), db.name);
    if (db.writeaddr) writeimage(fs, dbfilename(set, DbFile::Addr, dir), db.addr);
    if (db.writemisc) writeimage(fs, dbfilename(set, DbFile::Misc, dir), db.misc);
    if (db.writeindx)
        writeimage(fs, dbfilename(set, DbFile::Indx, dir),
                   db.indx.empty() ? indeximage(db.stamp, personcount(db), {}, INDXHDRLEN, false) : db.indx);
    if (db.writeselect)
        writeimage(fs, dbfilename(set, DbFile::Select, dir),
                   db.select.empty() ? selectionimage(db.stamp, personcount(db), {}, 0) : db.select);
}

DbBuilder readdatabase(const Settings& set, const std::string& dir) {
    Bytes name, addr;
    readimage(dbfilename(set, DbFile::Name, dir), NAMELEN, name);
    // The layout is not known until the control record has been read, so the file is opened with
    // the long length; readimage copies all its bytes either way.
    bool haveaddr = readimage(dbfilename(set, DbFile::Addr, dir), LONGADDRLEN, addr);
    std::array<int16_t, 3> stamp{geti(name, NAMELEN, 0, ctlat::setid), geti(name, NAMELEN, 0, ctlat::setid + 2),
                                 geti(name, NAMELEN, 0, ctlat::setid + 4)};
    // At id 0 the record length drops out of the offset, so the short length finds the layout word
    // in both layouts.
    DbBuilder db(stamp, haveaddr && geti(addr, SHORTADDRLEN, 0, ctlat::alayout) != 0);
    db.name = name;
    db.addr = addr;
    db.writeaddr = haveaddr;
    // The constructor has already made a MISC control record, and it stays in place when there is
    // no file to read. NAME and ADDR, in contrast, are replaced even by an empty image.
    db.writemisc = readimage(dbfilename(set, DbFile::Misc, dir), MISCLEN, db.misc);
    db.writeindx = readimage(dbfilename(set, DbFile::Indx, dir), 2, db.indx);
    db.writeselect = readimage(dbfilename(set, DbFile::Select, dir), SELECTLEN, db.select);
    return db;
}

// ---- consistency ----

namespace {

// Collects faults as text instead of throwing, so one run can report many. The three limits are
// the counts of the control records, not the image sizes. checkdatabase fills the members by
// position, so their order matters.
struct Checker {
    const DbBuilder& db;
    std::vector<std::string> faults;
    long persons, addrs, miscs;

    void fault(const std::string& what) { faults.push_back(what); }

    // A chain walk that reports a loop or a link out of the file.
    template <class Next>
    std::vector<int16_t> chain(const std::string& what, int16_t head, long limit, Next next) {
        Walk w = walkfrom(head, limit, next);
        // With a limit of 5, a stop of 9 is a link beyond the file and a stop of 3 is a loop. A
        // stop of 0 or less counts as the end and is not reported.
        if (w.stop > limit)
            fault(what + ": link to " + std::to_string(w.stop) + " beyond the file");
        else if (w.stop > 0)
            fault(what + ": loops back to " + std::to_string(w.stop));
        return w.ids;
    }

    std::string ownername(Owner o) { return "owner " + std::to_string(o.type) + "/" + std::to_string(o.id); }

    // Kind and owner are tested apart, so one record can add two faults.
    void owned(const std::string& what, const MiscHead& h, uint8_t kind, Owner o) {
        if (h.rtype != kind) fault(what + ": kind " + std::to_string(h.rtype) + ", not " + std::to_string(kind));
        if (h.ownertype != o.type || h.ownerid != o.id)
            fault(what + ": owner " + std::to_string(h.ownertype) + "/" + std::to_string(h.ownerid) + ", not " +
                  std::to_string(o.type) + "/" + std::to_string(o.id));
    }

    void comments(Owner o, int16_t head) {
        std::string what = "comments of " + ownername(o);
        auto ids = chain(what, head, miscs, [&](int16_t id) { return geti(db.misc, MISCLEN, id, miscat::nextrec); });
        int16_t prev = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            Comment c = comment(db, ids[i]);
            std::string at = what + ", record " + std::to_string(ids[i]);
            owned(at, c.h, RT_COMMENT, o);
            if (c.prevrec != prev) fault(at + ": prevrec " + std::to_string(c.prevrec));
            // The head must hold the number of records and each later one its position: a chain of
            // three has 3, 2, 3.
            int16_t want = static_cast<int16_t>(i == 0 ? ids.size() : i + 1);
            if (c.cseq != want) fault(at + ": cseq " + std::to_string(c.cseq) + ", not " + std::to_string(want));
            prev = ids[i];
        }
    }

    void addresses(Owner o, int16_t head) {
        size_t len = addrlen(db);
        auto ids = chain("addresses of " + ownername(o), head, addrs,
                         [&](int16_t id) { return geti(db.addr, len, id, addrat::nextaddr); });
        for (int16_t id : ids) {
            Address a = address(db, id);
            std::string at = "address " + std::to_string(id);
            if (a.rtype != RT_ADDRESS || a.recid != id) fault(at + ": kind or id wrong");
            if (a.ownertype != o.type || a.ownerid != o.id) fault(at + ": not owned by " + ownername(o));
            // An address owns comments in its turn, so these are checked with the address as their
            // owner.
            comments(ofaddress(id), a.cmtref);
        }
    }

    // There is no walk to test the link here, so the range is checked by hand. The kx:: prefix is
    // needed because this member hides the free function of the same name.
    void places(Owner o, int16_t id) {
        if (id == 0) return;
        if (id < 0 || id > miscs) return fault("places of " + ownername(o) + ": beyond the file");
        owned("places " + std::to_string(id), kx::places(db, id).h, RT_PLACES, o);
    }

    void details(int16_t personid, uint8_t kind, int16_t head) {
        std::string what = "records of kind " + std::to_string(kind) + " of person " + std::to_string(personid);
        for (int16_t id :
             chain(what, head, miscs, [&](int16_t r) { return geti(db.misc, MISCLEN, r, miscat::nextrec); })) {
            Detail d = detail(db, id);
            owned("record " + std::to_string(id), d.h, kind, ofperson(personid));
            addresses(Owner{kind, id}, d.c.addrref);
            comments(Owner{kind, id}, d.c.cmtref);
        }
    }

    // A wrong letter ends the test, since the other fields would mean little. The count may be
    // lower than the number of records but not higher. For the NAME file the stamp is compared
    // with itself.
    void control(const Bytes& img, size_t reclen, char letter, const std::string& file) {
        if (img.empty() || img[ctlat::rtype] != letter)
            return fault(file + ": control letter is not " + std::string(1, letter));
        if (geti(img, reclen, 0, ctlat::reccount) > records(img, reclen)) fault(file + ": count beyond the records");
        if (!samestamp(img, ctlat::setid, db.name, ctlat::setid)) fault(file + ": stamp differs from the NAME file's");
    }

    // A record of zero bytes stands for an id that a transfer file skipped
    // (its persons numbered with gaps): the format allows it, and nothing
    // may link to it, which the links' own checks find.
    bool blankperson(int16_t id) {
        const Bytes rec = record(db, DbFile::Name, id + 1L);
        return std::all_of(rec.begin(), rec.end(), [](uint8_t b) { return b == 0; });
    }

    void person(int16_t id) {
        if (blankperson(id)) return;
        Person p = kx::person(db, id);
        std::string at = "person " + std::to_string(id);
        if (p.rtype != RT_PERSON || p.recid != id) fault(at + ": kind or id wrong");
        // Looks upward: the child names a parent, and that parent's chain must contain the child.
        // Loops in the parent's chain are reported when the parent itself is checked below.
        auto parent = [&](int16_t par, const char* role) {
            if (par == 0) return;
            auto kids = childchain(db, par);
            if (par < 0 || par > persons || std::find(kids.begin(), kids.end(), id) == kids.end())
                fault(at + ": not in the children of its " + role + " " + std::to_string(par));
        };
        parent(p.father, "father");
        parent(p.mother, "mother");
        // Looks downward with the same choice of link as childchain, but through chain(), which
        // reports loops and bad links.
        auto kids = chain(at + ", children", p.eldest, persons, [&](int16_t c) {
            return geti(db.name, NAMELEN, c,
                        geti(db.name, NAMELEN, c, personat::father) == id ? personat::nextfa : personat::nextmo);
        });
        // The walk takes nextmo for any child whose father is someone else, even when the mother
        // does not match either, so membership needs this test of its own.
        for (int16_t c : kids)
            if (geti(db.name, NAMELEN, c, personat::father) != id && geti(db.name, NAMELEN, c, personat::mother) != id)
                fault(at + ": child " + std::to_string(c) + " has another father and mother");
        // Each family reached from the person must name that person as one of its two spouses;
        // family() tests the opposite direction.
        auto fams = chain(at + ", families", p.famref, miscs, [&](int16_t f) { return nextfamily(db, f, id); });
        for (int16_t f : fams) {
            Family fam = kx::family(db, f);
            if (fam.h.rtype != RT_FAMILY)
                fault(at + ": family " + std::to_string(f) + " is not a family record");
            else if (fam.h.ownerid != id && fam.wife != id)
                fault(at + ": family " + std::to_string(f) + " is not the person's");
        }
        places(ofperson(id), p.placeref);
        comments(ofperson(id), p.cmtref);
        addresses(ofperson(id), p.addrref);
        details(id, RT_EDUCATION, p.eduref);
        details(id, RT_WORK, p.workref);
        details(id, RT_MILITARY, p.milref);
        details(id, RT_MEDICAL, p.medref);
    }

    void family(int16_t id) {
        Family f = kx::family(db, id);
        std::string at = "family " + std::to_string(id);
        if (f.h.recid != id) fault(at + ": id wrong");
        if (f.h.ownertype != RT_PERSON) fault(at + ": first spouse is not a person");
        // Both spouses are tested alike, and 0 stands for an unknown one. This catches a family
        // that names a person whose own chain does not lead to it.
        for (int16_t spouse : {f.h.ownerid, f.wife}) {
            if (spouse == 0) continue;
            auto fams = familychain(db, spouse);
            if (spouse < 0 || spouse > persons || std::find(fams.begin(), fams.end(), id) == fams.end())
                fault(at + ": not in the families of person " + std::to_string(spouse));
        }
        places(offamily(id), f.placeref);
        comments(offamily(id), f.c.cmtref);
        addresses(offamily(id), f.c.addrref);
    }

    void index() {
        const Bytes& img = db.indx;
        if (img.empty()) return;
        IndxHeader h = decodeindxheader(img);
        if (h.rtype != 'X') fault("INDX: control letter is not X");
        if (!samestamp(img, indxat::setid, db.name, ctlat::setid)) fault("INDX: stamp differs from the NAME file's");
        if (h.ixcount != persons) fault("INDX: ixcount is not the person count");
        // Sorted, the entries must read 1, 2, 3 and so on, which finds gaps and repeats in one
        // pass: 3, 1, 1 becomes 1, 1, 3 and fails at the second. An entry past the end of the
        // image reads as 0 and fails too.
        std::vector<int16_t> ids;
        for (long i = 0; i < h.ixcount; ++i) ids.push_back(geti(img, 2, indxstartrecord(h.ixhdrlen) + i, 0));
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] != static_cast<int16_t>(i + 1)) return fault("INDX: entries are not every person once");
    }

    void selection() {
        const Bytes& img = db.select;
        if (img.empty()) return;
        SelectHeader h = decodeselectheader(img);
        if (h.rtype != 'W' || h.selver != SELECTVER) fault("SELECT: header is not W and 5");
        if (!samestamp(img, selectat::setid, db.name, ctlat::setid))
            fault("SELECT: stamp differs from the NAME file's");
        if (h.selcount != persons) fault("SELECT: selcount is not the person count");
        int marked = 0;
        for (long i = 0; i < h.selcount; ++i) {
            // Must match the layout of selectionimage: the header record, then selskip records,
            // then the map. A flag past the end of the image counts as not set.
            size_t at = static_cast<size_t>(h.selskip + 1 + i / SELMAPFLAGS) * SELECTLEN + i % SELMAPFLAGS;
            if (at < img.size() && img[at] != 0) ++marked;
        }
        // Only the sum is compared, so any split between the two numbers passes.
        if (marked != h.selnum1 + h.selnum2) fault("SELECT: selnum1 + selnum2 is not the number marked");
    }
};

}  // namespace

std::vector<std::string> checkdatabase(const DbBuilder& db) {
    Checker c{db, {}, personcount(db), addrcount(db), misccount(db)};
    c.control(db.name, NAMELEN, 'N', "NAME");
    if (db.writeaddr) c.control(db.addr, addrlen(db), 'A', "ADDR");
    if (db.writemisc) c.control(db.misc, MISCLEN, 'M', "MISC");
    // The later checks take their limits from the control records, so they are not run when one of
    // these is already wrong.
    if (!c.faults.empty()) return c.faults;
    for (int id = 1; id <= c.persons; ++id) c.person(static_cast<int16_t>(id));
    // Only families are looked for by going through MISC. The other kinds are reached from their
    // owners, so a record that no owner links to is not visited.
    for (int16_t id = 1; id <= c.miscs; ++id)
        if (misckind(miscrecord(db, id)) == RT_FAMILY) c.family(id);
    if (db.writeindx) c.index();
    if (db.writeselect) c.selection();
    return c.faults;
}

}  // namespace kx
