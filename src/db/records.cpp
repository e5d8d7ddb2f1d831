/*
 * Turns the byte images of records into structs and back, at the offsets of db/layout.h. A decoder
 * first keeps the image in the struct's raw and then reads the fields; an encoder starts from raw
 * and writes the fields over it, so bytes that no field covers survive a read and a write. The
 * record kinds come in layers: pointer forms, which need a full-length buffer, Bytes forms, which
 * fill a short record with zeros, and forms that return new storage. The control, INDX and SELECT
 * headers work on Bytes alone.
 */
#include "db/records.h"

#include <algorithm>
#include <cstring>

#include "db/layout.h"
#include "forms/text.h"

namespace kx {

namespace {

// Both bytes must be there: a number cut in half by the end of the record reads as 0, not as its
// low byte.
int16_t geti(const Bytes& b, size_t at) { return at + 1 < b.size() ? getint(&b[at]) : 0; }
void puti(uint8_t* b, size_t at, int16_t v) { putint(b + at, v); }
// Unlike the reads, the writes check no bounds; the image must have its full length first, which
// is what sized and base see to.
void puti(Bytes& b, size_t at, int16_t v) { putint(&b[at], v); }
uint8_t getb(const Bytes& b, size_t at) { return at < b.size() ? b[at] : 0; }

// Fields of a whole record image. Inline with the layout's constant
// offsets and widths, each is a load or a copy of a few bytes.
int16_t geti(const uint8_t* b, size_t at) { return getint(b + at); }

template <size_t N>
void gett(const uint8_t* b, TextAt f, FixedText<N>& text) {
    text.read(b + f.at, f.width);
}

// A text stored left-aligned, cut or padded with blanks to its width: the
// field's characters with the blanks after them, at the layout's constant
// width (every field's N holds its width).
template <size_t N>
void putt(uint8_t* b, TextAt f, const FixedText<N>& text) {
    // A Short address's city takes 15 bytes, while N is at least the Long layout's 20: n is then
    // 15 and the characters after that are dropped.
    const size_t n = std::min(f.width, N);
    std::memcpy(b + f.at, text.padded(), n);
    if (f.width > n) std::memset(b + f.at + n, ' ', f.width - n);
}

// A header's image, sized to its length with zeros.
void sized(const Bytes& raw, size_t len, Bytes& out) {
    // Assigning a vector from its own range is not allowed, so an image sized in place skips the
    // copy. The resize also cuts an image longer than len.
    if (&out != &raw) out.assign(raw.begin(), raw.end());
    out.resize(len, 0);
}

// The image a record is decoded into: the record's bytes, zeros past the
// end of one cut short.
template <size_t N>
void takeimage(const Bytes& rec, size_t len, std::array<uint8_t, N>& raw) {
    // A MISC record of 40 bytes gives 40 copied and 10 zeros. Where raw is longer than len, as for
    // a Short address, the bytes past len are not touched.
    const size_t n = std::min(len, rec.size());
    // An empty Bytes may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (n > 0) std::memcpy(raw.data(), rec.data(), n);
    std::memset(raw.data() + n, 0, len - n);
}

// The image a record is encoded over: the one it was decoded from.
template <size_t N>
void base(const std::array<uint8_t, N>& raw, size_t len, uint8_t* out) {
    // Encoding into the record's own raw needs no copy, and memcpy does not allow the two to
    // overlap. Otherwise out must have room for len bytes.
    if (out != raw.data()) std::memcpy(out, raw.data(), len);
}

// The same for an address, at its layout's constant length.
void addressbase(const Address& a, uint8_t* out) {
    if (out == a.raw.data()) return;
    if (a.longlayout)
        std::memcpy(out, a.raw.data(), LONGADDRLEN);
    else
        std::memcpy(out, a.raw.data(), SHORTADDRLEN);
}

template <size_t N>
void base(const std::array<uint8_t, N>& raw, size_t len, Bytes& out) {
    // This form also gives out its length, which the pointer encoders called next depend on.
    out.assign(raw.begin(), raw.begin() + static_cast<long>(len));
}

MiscHead gethead(const uint8_t* b) {
    using namespace miscat;
    // The values are given by position, so their order must follow the members of MiscHead.
    return MiscHead{b[rtype], geti(b, recid), b[ownertype], geti(b, ownerid)};
}

void puthead(uint8_t* b, const MiscHead& h) {
    b[miscat::rtype] = h.rtype;
    puti(b, miscat::recid, h.recid);
    b[miscat::ownertype] = h.ownertype;
    puti(b, miscat::ownerid, h.ownerid);
}

Chain getchain(const uint8_t* b) {
    using namespace miscat;
    // Seven 16-bit values by position: two of them in the wrong order would still compile, and
    // would swap a link with a date.
    return Chain{geti(b, nextrec),  geti(b, addrref), geti(b, cmtref), geti(b, fromyear),
                 geti(b, frommmdd), geti(b, toyear),  geti(b, tommdd)};
}

void putchain(uint8_t* b, const Chain& c) {
    puti(b, miscat::nextrec, c.nextrec);
    puti(b, miscat::addrref, c.addrref);
    puti(b, miscat::cmtref, c.cmtref);
    puti(b, miscat::fromyear, c.fromyear);
    puti(b, miscat::frommmdd, c.frommmdd);
    puti(b, miscat::toyear, c.toyear);
    puti(b, miscat::tommdd, c.tommdd);
}

void putstamp(Bytes& b, size_t at, const std::array<int16_t, 3>& s) {
    // For a control record, at is 5 and the three integers go to bytes 5, 7 and 9, ending just
    // where ctlat::length says, at 11.
    for (size_t i = 0; i < 3; ++i) puti(b, at + 2 * i, s[i]);
}

std::array<int16_t, 3> getstamp(const Bytes& b, size_t at) { return {geti(b, at), geti(b, at + 2), geti(b, at + 4)}; }

}  // namespace

// ---- control records ----

Control decodecontrol(const Bytes& rec) {
    Control c;
    // The record is kept at the length it was read with, so encodecontrol can write back one of
    // the same length.
    c.raw = rec;
    c.rtype = getb(rec, ctlat::rtype);
    c.word1 = geti(rec, ctlat::alayout);
    c.reccount = geti(rec, ctlat::reccount);
    c.setid = getstamp(rec, ctlat::setid);
    return c;
}

Bytes encodecontrol(const Control& c) {
    Bytes b;
    // Never shorter than the 11 bytes the fields take, never shorter than what was read: a
    // 100-byte control record stays 100 bytes, an empty one becomes 11.
    sized(c.raw, std::max<size_t>(c.raw.size(), ctlat::length), b);
    b[ctlat::rtype] = c.rtype;
    puti(b, ctlat::alayout, c.word1);
    puti(b, ctlat::reccount, c.reccount);
    putstamp(b, ctlat::setid, c.setid);
    return b;
}

bool samestamp(const Bytes& a, size_t offa, const Bytes& b, size_t offb) {
    // Six bytes are the three stamp integers. Bytes past the end of an image count as 0.
    for (size_t i = 0; i < 6; ++i)
        if (getb(a, offa + i) != getb(b, offb + i)) return false;
    return true;
}

// ---- INDX and SELECT headers ----

IndxHeader decodeindxheader(const Bytes& rec) {
    IndxHeader h;
    // Sizing comes first: the direct indexing below relies on raw having the full header length,
    // however short rec was.
    sized(rec, INDXHDRLEN, h.raw);
    h.rtype = h.raw[indxat::rtype];
    h.ixhdrlen = h.raw[indxat::ixhdrlen];
    h.setid = getstamp(h.raw, indxat::setid);
    h.ixcount = geti(h.raw, indxat::ixcount);
    return h;
}

Bytes encodeindxheader(const IndxHeader& h) {
    Bytes b;
    sized(h.raw, INDXHDRLEN, b);
    b[indxat::rtype] = h.rtype;
    b[indxat::ixhdrlen] = h.ixhdrlen;
    putstamp(b, indxat::setid, h.setid);
    puti(b, indxat::ixcount, h.ixcount);
    return b;
}

long indxstartrecord(uint8_t ixhdrlen) {
    // Drops the flag in bit 7: both 0x1C and 0x9C mean a header of 28 bytes.
    long h = ixhdrlen & 0x7F;
    // k = (h - 14) / 2 rounded to the nearest whole number, a half away
    // from zero.
    long twice = h - 14;
    // Division in C++ cuts toward zero, so the half is added on each side of zero separately. A
    // length of 28 gives k = 7 and record 14, 15 gives k = 1 and record 8, 13 gives k = -1 and
    // record 6, and 0 gives k = -7 and record 0. With seven bits the result lies between 0 and 64.
    long k = twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2);
    return k + 7;
}

SelectHeader decodeselectheader(const Bytes& rec) {
    SelectHeader h;
    sized(rec, SELECTLEN, h.raw);
    h.rtype = h.raw[selectat::rtype];
    h.selver = h.raw[selectat::selver];
    h.setid = getstamp(h.raw, selectat::setid);
    h.selskip = h.raw[selectat::selskip];
    // This integer starts at the odd byte 13; getint puts it together from single bytes, so
    // alignment does not matter.
    h.selcount = geti(h.raw, selectat::selcount);
    h.selnum1 = geti(h.raw, selectat::selnum1);
    // selnum1 ends at byte 16 and this one starts at 19. The two bytes between have no field, but
    // stay in raw and are written back by encodeselectheader.
    h.selnum2 = geti(h.raw, selectat::selnum2);
    return h;
}

Bytes encodeselectheader(const SelectHeader& h) {
    Bytes b;
    // A header built from nothing, with an empty raw, comes out at full length with zeros wherever
    // no field is written.
    sized(h.raw, SELECTLEN, b);
    b[selectat::rtype] = h.rtype;
    b[selectat::selver] = h.selver;
    putstamp(b, selectat::setid, h.setid);
    b[selectat::selskip] = h.selskip;
    puti(b, selectat::selcount, h.selcount);
    puti(b, selectat::selnum1, h.selnum1);
    puti(b, selectat::selnum2, h.selnum2);
    return b;
}

// ---- person ----

void decodeperson(const uint8_t* b, Person& p) {
    // b must point at NAMELEN bytes. A record read straight into p.raw is decoded where it stands,
    // without a copy.
    if (b != p.raw.data()) std::memcpy(p.raw.data(), b, NAMELEN);
    // From here on the fields come from the kept copy, so raw and the fields cannot differ after a
    // decode.
    b = p.raw.data();
    p.rtype = b[personat::rtype];
    p.recid = geti(b, personat::recid);
    p.father = geti(b, personat::father);
    p.mother = geti(b, personat::mother);
    p.eldest = geti(b, personat::eldest);
    p.nextfa = geti(b, personat::nextfa);
    p.nextmo = geti(b, personat::nextmo);
    p.placeref = geti(b, personat::placeref);
    p.famref = geti(b, personat::famref);
    p.addrref = geti(b, personat::addrref);
    p.cmtref = geti(b, personat::cmtref);
    p.eduref = geti(b, personat::eduref);
    p.workref = geti(b, personat::workref);
    p.milref = geti(b, personat::milref);
    p.medref = geti(b, personat::medref);
    p.qualflags = b[personat::qualflags];
    p.pflags = b[personat::pflags];
    p.sex = b[personat::sex];
    p.byear = geti(b, personat::byear);
    p.bmmdd = geti(b, personat::bmmdd);
    p.btime = geti(b, personat::btime);
    p.dyear = geti(b, personat::dyear);
    p.dmmdd = geti(b, personat::dmmdd);
    p.dtime = geti(b, personat::dtime);
    gett(b, personat::surname, p.surname);
    gett(b, personat::given, p.given);
}

void decodeperson(const Bytes& rec, Person& p) {
    takeimage(rec, NAMELEN, p.raw);
    // The image is already in raw, so the pointer form skips its own copy.
    decodeperson(p.raw.data(), p);
}

void encodeperson(const Person& p, Bytes& b) {
    // b gets its length here, before the pointer form writes into it; whatever it held is
    // replaced.
    base(p.raw, NAMELEN, b);
    encodeperson(p, b.data());
}

void encodeperson(const Person& p, uint8_t* b) {
    // Bytes 17-18, 31-32 and 35-36 of a person have no field of their own. They reach the file
    // only through this copy, so a Person filled by hand should start from newperson or a decoded
    // record.
    base(p.raw, NAMELEN, b);
    b[personat::rtype] = p.rtype;
    puti(b, personat::recid, p.recid);
    puti(b, personat::father, p.father);
    puti(b, personat::mother, p.mother);
    puti(b, personat::eldest, p.eldest);
    puti(b, personat::nextfa, p.nextfa);
    puti(b, personat::nextmo, p.nextmo);
    puti(b, personat::placeref, p.placeref);
    puti(b, personat::famref, p.famref);
    puti(b, personat::addrref, p.addrref);
    puti(b, personat::cmtref, p.cmtref);
    puti(b, personat::eduref, p.eduref);
    puti(b, personat::workref, p.workref);
    puti(b, personat::milref, p.milref);
    puti(b, personat::medref, p.medref);
    b[personat::qualflags] = p.qualflags;
    b[personat::pflags] = p.pflags;
    b[personat::sex] = p.sex;
    puti(b, personat::byear, p.byear);
    puti(b, personat::bmmdd, p.bmmdd);
    puti(b, personat::btime, p.btime);
    puti(b, personat::dyear, p.dyear);
    puti(b, personat::dmmdd, p.dmmdd);
    puti(b, personat::dtime, p.dtime);
    putt(b, personat::surname, p.surname);
    putt(b, personat::given, p.given);
}

Bytes newpersonimage() {
    Bytes b(NAMELEN, 0);
    // The id stays 0 along with every link and date, so the caller must give the person an id
    // before putperson, which refuses one below 1.
    b[personat::rtype] = RT_PERSON;
    b[personat::sex] = 'U';
    // surname (bytes 50 to 69) and given (70 to 99) stand side by side, so one fill of 50 blanks
    // covers both.
    std::memset(&b[personat::surname.at], ' ', personat::surname.width + personat::given.width);
    return b;
}

// Decoding the image, rather than setting the members, fills raw as well, which the encoder starts
// from.
Person newperson() { return decodeperson(newpersonimage()); }

// ---- address ----

int addrreclen(bool longlayout) { return longlayout ? LONGADDRLEN : SHORTADDRLEN; }
// These widths are what the encoder keeps of each text in the given layout: 20 or 15 characters of
// the city, 12 or 4 of the state, 12 or 5 of the zip. Anything longer is cut when the record is
// encoded.
size_t citywidth(bool longlayout) { return longlayout ? longaddrat::city.width : shortaddrat::city.width; }
size_t statewidth(bool longlayout) { return longlayout ? longaddrat::state.width : shortaddrat::state.width; }
size_t zipwidth(bool longlayout) { return longlayout ? longaddrat::zip.width : shortaddrat::zip.width; }

// Nothing in the record tells its layout, so the caller must pass that of the open file. b needs
// 152 bytes for Long and 108 for Short.
void decodeaddress(const uint8_t* b, bool longlayout, Address& a) {
    a.longlayout = longlayout;
    // Each layout's length copied as a constant: a few moves, no call.
    if (b != a.raw.data()) {
        if (longlayout)
            std::memcpy(a.raw.data(), b, LONGADDRLEN);
        else
            std::memcpy(a.raw.data(), b, SHORTADDRLEN);
    }
    b = a.raw.data();
    a.rtype = b[addrat::rtype];
    a.recid = geti(b, addrat::recid);
    a.ownertype = b[addrat::ownertype];
    a.ownerid = geti(b, addrat::ownerid);
    a.nextaddr = geti(b, addrat::nextaddr);
    a.cmtref = geti(b, addrat::cmtref);
    a.fromyear = geti(b, addrat::fromyear);
    a.frommmdd = geti(b, addrat::frommmdd);
    a.toyear = geti(b, addrat::toyear);
    a.tommdd = geti(b, addrat::tommdd);
    if (longlayout) {
        // The fields that only the other layout has are emptied, here and in the Short branch, so
        // that a struct used again does not carry a phone or country over from the record before.
        a.phonearea = a.phoneexch = a.phonenum = 0;
        gett(b, longaddrat::phone, a.phone);
        gett(b, longaddrat::line1, a.line1);
        gett(b, longaddrat::line2, a.line2);
        gett(b, longaddrat::city, a.city);
        gett(b, longaddrat::state, a.state);
        gett(b, longaddrat::zip, a.zip);
        gett(b, longaddrat::country, a.country);
    } else {
        a.phonearea = geti(b, shortaddrat::phonearea);
        a.phoneexch = geti(b, shortaddrat::phoneexch);
        a.phonenum = geti(b, shortaddrat::phonenum);
        a.phone.clear();
        gett(b, shortaddrat::line1, a.line1);
        gett(b, shortaddrat::line2, a.line2);
        gett(b, shortaddrat::city, a.city);
        gett(b, shortaddrat::state, a.state);
        gett(b, shortaddrat::zip, a.zip);
        a.country.clear();
    }
}

void decodeaddress(const Bytes& rec, bool longlayout, Address& a) {
    // Short records are filled up with zeros to the length of the layout passed in, not to a fixed
    // one.
    takeimage(rec, static_cast<size_t>(addrreclen(longlayout)), a.raw);
    decodeaddress(a.raw.data(), longlayout, a);
}

void encodeaddress(const Address& a, Bytes& b) {
    base(a.raw, static_cast<size_t>(addrreclen(a.longlayout)), b);
    encodeaddress(a, b.data());
}

void encodeaddress(const Address& a, uint8_t* b) {
    addressbase(a, b);
    b[addrat::rtype] = a.rtype;
    puti(b, addrat::recid, a.recid);
    b[addrat::ownertype] = a.ownertype;
    puti(b, addrat::ownerid, a.ownerid);
    puti(b, addrat::nextaddr, a.nextaddr);
    puti(b, addrat::cmtref, a.cmtref);
    puti(b, addrat::fromyear, a.fromyear);
    puti(b, addrat::frommmdd, a.frommmdd);
    puti(b, addrat::toyear, a.toyear);
    puti(b, addrat::tommdd, a.tommdd);
    // Only the phone fields of the address's own layout are written. When longlayout is changed on
    // a struct, take the phone with phonetext before the change and put it back with setphone
    // after it, or it is lost.
    if (a.longlayout) {
        putt(b, longaddrat::phone, a.phone);
        putt(b, longaddrat::line1, a.line1);
        putt(b, longaddrat::line2, a.line2);
        putt(b, longaddrat::city, a.city);
        putt(b, longaddrat::state, a.state);
        putt(b, longaddrat::zip, a.zip);
        putt(b, longaddrat::country, a.country);
    } else {
        puti(b, shortaddrat::phonearea, a.phonearea);
        puti(b, shortaddrat::phoneexch, a.phoneexch);
        puti(b, shortaddrat::phonenum, a.phonenum);
        putt(b, shortaddrat::line1, a.line1);
        putt(b, shortaddrat::line2, a.line2);
        putt(b, shortaddrat::city, a.city);
        putt(b, shortaddrat::state, a.state);
        putt(b, shortaddrat::zip, a.zip);
    }
}

Bytes newaddressimage(bool longlayout) {
    // Built at the Long length and cut at the end. The id bytes keep their blanks, which read as
    // 8224, so recid must be set before the address is written.
    Bytes b(LONGADDRLEN, ' ');
    b[addrat::rtype] = RT_ADDRESS;
    b[addrat::ownertype] = RT_PERSON;
    // Links and dates are 0, and so are the Short layout's phone integers.
    // In the Long layout those bytes begin the phone text, which starts as
    // the text of no phone, the one a zero Short phone converts to: zero
    // bytes or blanks there would reach the transfer file as a phone.
    const size_t zeroto = longlayout ? longaddrat::phone.at : shortaddrat::line1.at;
    // From ownerid at byte 4 this clears 14 bytes in the Long layout, up to the phone text at 18,
    // and 20 in the Short one, up to line1 at 24.
    std::memset(&b[addrat::ownerid], 0, zeroto - addrat::ownerid);
    if (longlayout) std::memcpy(&b[longaddrat::phone.at], "000-000-0000  ", longaddrat::phone.width);
    b.resize(static_cast<size_t>(addrreclen(longlayout)));
    return b;
}

Address newaddress(bool longlayout) { return decodeaddress(newaddressimage(longlayout), longlayout); }

// Fills exactly PHONELEN characters and adds no terminator, so out must have that much room and
// must not be read as a C string.
void phonetext(const Address& a, char* out) {
    if (a.longlayout) {
        std::memset(out, ' ', PHONELEN);
        std::memcpy(out, a.phone.data(), std::min<size_t>(a.phone.size(), PHONELEN));
        return;
    }
    // The template supplies the dashes and the two closing blanks; the three integers go in around
    // them. 12, 345 and 6789 give "012-345-6789" and two blanks.
    std::memcpy(out, "000-000-0000  ", PHONELEN);
    // Integers of more digits than their place keep their last digits.
    putdigits(out, 3, a.phonearea);
    putdigits(out + 4, 3, a.phoneexch);
    putdigits(out + 8, 4, a.phonenum);
}

std::string phonetext(const Address& a) {
    char t[PHONELEN];
    phonetext(a, t);
    return std::string(t, PHONELEN);
}

// The counterpart of phonetext: a.longlayout decides whether the text is kept as it is or split
// into three integers, so it must be set first.
void setphone(Address& a, std::string_view text) {
    if (a.longlayout) {
        a.phone.fit(text, 14);
        return;
    }
    // The parts of the 14-character text; past its end they read as blanks.
    const std::string_view t = text.substr(0, 14);
    auto part = [&](size_t at, size_t n) {
        // substr throws when it starts past the end, so a part that the text does not reach is an
        // empty view instead.
        const std::string_view digits = at < t.size() ? t.substr(at, n) : std::string_view{};
        // Digits only, as the export writes every phone, are read at once:
        // three or four of them always fit.
        if (digits.size() == n) {
            int v = 0;
            size_t i = 0;
            for (; i < n && digits[i] >= '0' && digits[i] <= '9'; ++i) v = v * 10 + (digits[i] - '0');
            if (i == n) return static_cast<int16_t>(v);
        }
        // Parts cut short or holding other characters come here. The limits keep the result within
        // 16 bits, where a plain cast would wrap round.
        long long v = numberof(digits);
        return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    };
    // "012-345-6789" gives 12, 345 and 6789. The characters at 3 and 7 are skipped without being
    // looked at, so any separator will do, but one must be there.
    a.phonearea = part(0, 3);
    a.phoneexch = part(4, 3);
    a.phonenum = part(8, 4);
}

// ---- MISC ----

Bytes newmiscimage() {
    // The type, id and owner type are left blank for the caller to set; a blank id reads as 8224.
    Bytes b(MISCLEN, ' ');
    // Zeroes the owner id, the links and the dates of the chained kinds, up to the end of a
    // family's wifenext. Texts that start before byte 26, as those of places (6), comments (12)
    // and details (20) do, hold some zeros until their encoder writes them.
    std::memset(&b[miscat::zerofrom], 0, miscat::zeroto - miscat::zerofrom);
    return b;
}

namespace {

// A MISC record's image taken in, as every decoder of the file's kinds
// starts; b then points at the copy.
template <class Record>
const uint8_t* takemisc(const uint8_t* b, Record& r) {
    // b must point at MISCLEN bytes, unless it is the record's own raw.
    if (b != r.raw.data()) std::memcpy(r.raw.data(), b, MISCLEN);
    return r.raw.data();
}

}  // namespace

// The type letter is not checked here, nor for places and comments: whatever record is given is
// read as this kind. A caller that follows a link can look at h.rtype afterwards.
void decodefamily(const uint8_t* b, Family& f) {
    b = takemisc(b, f);
    f.h = gethead(b);
    f.c = getchain(b);
    f.placeref = geti(b, familyat::placeref);
    f.wife = geti(b, familyat::wife);
    f.wifenext = geti(b, familyat::wifenext);
    gett(b, familyat::mstatus, f.mstatus);
    gett(b, familyat::estatus, f.estatus);
}

void encodefamily(const Family& f, uint8_t* b) {
    // The fields below cover the record to its last byte, so for a family this copy matters less
    // than for the other kinds.
    base(f.raw, MISCLEN, b);
    puthead(b, f.h);
    putchain(b, f.c);
    puti(b, familyat::placeref, f.placeref);
    puti(b, familyat::wife, f.wife);
    puti(b, familyat::wifenext, f.wifenext);
    putt(b, familyat::mstatus, f.mstatus);
    putt(b, familyat::estatus, f.estatus);
}

void decodeplaces(const uint8_t* b, Places& p) {
    b = takemisc(b, p);
    p.h = gethead(b);
    // Places have no chain: place1 starts at byte 6, where the chained kinds keep nextrec. That is
    // why getchain and putchain must not be used on them.
    gett(b, placesat::place1, p.place1);
    gett(b, placesat::place2, p.place2);
}

void encodeplaces(const Places& p, uint8_t* b) {
    base(p.raw, MISCLEN, b);
    puthead(b, p.h);
    putt(b, placesat::place1, p.place1);
    putt(b, placesat::place2, p.place2);
}

void decodecomment(const uint8_t* b, Comment& c) {
    b = takemisc(b, c);
    c.h = gethead(b);
    c.nextrec = geti(b, commentat::nextrec);
    // Comments share only nextrec with the chained kinds. Bytes 8 to 11, their addrref and cmtref,
    // hold prevrec and cseq here, so the three are read one by one and not with getchain.
    c.prevrec = geti(b, commentat::prevrec);
    c.cseq = geti(b, commentat::cseq);
    gett(b, commentat::ctext, c.ctext);
}

void encodecomment(const Comment& c, uint8_t* b) {
    base(c.raw, MISCLEN, b);
    puthead(b, c.h);
    puti(b, commentat::nextrec, c.nextrec);
    puti(b, commentat::prevrec, c.prevrec);
    puti(b, commentat::cseq, c.cseq);
    putt(b, commentat::ctext, c.ctext);
}

void decodedetail(const uint8_t* b, Detail& d) {
    b = takemisc(b, d);
    d.h = gethead(b);
    d.c = getchain(b);
    // Only the texts of the record's own kind are filled; the others stay
    // empty, also when the struct held a record of another kind before.
    d.level.clear(), d.subject1.clear(), d.subject2.clear(), d.degree.clear();
    d.wtitle.clear(), d.mrtext.clear(), d.ditext.clear(), d.estext.clear();
    // The kinds use the same bytes from 20 on for different texts: byte 42 is inside subject2 of
    // an education record but starts estext of a military one. Only the type letter tells which
    // texts are there.
    switch (d.h.rtype) {
    case RT_EDUCATION:
        gett(b, detailat::level, d.level);
        gett(b, detailat::subject1, d.subject1);
        gett(b, detailat::subject2, d.subject2);
        gett(b, detailat::degree, d.degree);
        break;
    case RT_WORK: gett(b, detailat::wtitle, d.wtitle); break;
    case RT_MILITARY:
        gett(b, detailat::mrtext, d.mrtext);
        gett(b, detailat::estext, d.estext);
        break;
    case RT_MEDICAL:
        gett(b, detailat::ditext, d.ditext);
        gett(b, detailat::estext, d.estext);
        break;
    default: break;
    }
}

void encodedetail(const Detail& d, uint8_t* b) {
    base(d.raw, MISCLEN, b);
    puthead(b, d.h);
    putchain(b, d.c);
    // h.rtype alone decides which texts are written; a wtitle set on a military record is ignored.
    // For a type not listed, the bytes from 20 on stay as they are in raw.
    switch (d.h.rtype) {
    case RT_EDUCATION:
        putt(b, detailat::level, d.level);
        putt(b, detailat::subject1, d.subject1);
        putt(b, detailat::subject2, d.subject2);
        putt(b, detailat::degree, d.degree);
        break;
    case RT_WORK: putt(b, detailat::wtitle, d.wtitle); break;
    case RT_MILITARY:
        putt(b, detailat::mrtext, d.mrtext);
        putt(b, detailat::estext, d.estext);
        break;
    case RT_MEDICAL:
        putt(b, detailat::ditext, d.ditext);
        putt(b, detailat::estext, d.estext);
        break;
    default: break;
    }
}

// The MISC kinds from a record that may be cut short, and into storage of
// the caller's.
namespace {

template <class Record>
void decodemisc(const Bytes& rec, Record& r, void (*decode)(const uint8_t*, Record&)) {
    // After this the record is whole whatever the length of rec, which is what the pointer
    // decoders need.
    takeimage(rec, MISCLEN, r.raw);
    decode(r.raw.data(), r);
}

template <class Record>
void encodemisc(const Record& r, Bytes& b, void (*encode)(const Record&, uint8_t*)) {
    // Gives b its MISCLEN bytes before encode writes through the pointer.
    base(r.raw, MISCLEN, b);
    encode(r, b.data());
}

}  // namespace

// Each name here stands for several overloads. Giving the record type in angle brackets fixes the
// type of the function parameter, and so picks the pointer form; without it the call could not be
// resolved. A new MISC kind needs the same pair of lines.
void decodefamily(const Bytes& rec, Family& f) { decodemisc<Family>(rec, f, decodefamily); }
void encodefamily(const Family& f, Bytes& b) { encodemisc<Family>(f, b, encodefamily); }
void decodeplaces(const Bytes& rec, Places& p) { decodemisc<Places>(rec, p, decodeplaces); }
void encodeplaces(const Places& p, Bytes& b) { encodemisc<Places>(p, b, encodeplaces); }
void decodecomment(const Bytes& rec, Comment& c) { decodemisc<Comment>(rec, c, decodecomment); }
void encodecomment(const Comment& c, Bytes& b) { encodemisc<Comment>(c, b, encodecomment); }
void decodedetail(const Bytes& rec, Detail& d) { decodemisc<Detail>(rec, d, decodedetail); }
void encodedetail(const Detail& d, Bytes& b) { encodemisc<Detail>(d, b, encodedetail); }

// ---- the same, returning new storage ----

namespace {

// Here the function parameter takes Bytes, so the overload picked is the one that accepts a short
// record. An empty one gives all zeros: type 0, and links of 0, which mean none.
template <class Record>
Record decodedas(const Bytes& rec, void (*decode)(const Bytes&, Record&)) {
    Record r;
    decode(rec, r);
    return r;
}

template <class Record>
Bytes encodedas(const Record& r, void (*encode)(const Record&, Bytes&)) {
    Bytes b;
    encode(r, b);
    return b;
}

}  // namespace

Person decodeperson(const Bytes& rec) { return decodedas<Person>(rec, decodeperson); }
Bytes encodeperson(const Person& p) { return encodedas<Person>(p, encodeperson); }
// Written out because its decoder needs the layout as a third argument. The encoder needs no such
// argument, as the struct carries longlayout, so it goes through encodedas like the others.
Address decodeaddress(const Bytes& rec, bool longlayout) {
    Address a;
    decodeaddress(rec, longlayout, a);
    return a;
}
Bytes encodeaddress(const Address& a) { return encodedas<Address>(a, encodeaddress); }
Family decodefamily(const Bytes& rec) { return decodedas<Family>(rec, decodefamily); }
Bytes encodefamily(const Family& f) { return encodedas<Family>(f, encodefamily); }
Places decodeplaces(const Bytes& rec) { return decodedas<Places>(rec, decodeplaces); }
Bytes encodeplaces(const Places& p) { return encodedas<Places>(p, encodeplaces); }
Comment decodecomment(const Bytes& rec) { return decodedas<Comment>(rec, decodecomment); }
Bytes encodecomment(const Comment& c) { return encodedas<Comment>(c, encodecomment); }
Detail decodedetail(const Bytes& rec) { return decodedas<Detail>(rec, decodedetail); }
Bytes encodedetail(const Detail& d) { return encodedas<Detail>(d, encodedetail); }

}  // namespace kx
