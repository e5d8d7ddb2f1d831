#include "db/records.h"

#include <algorithm>
#include <cstring>

#include "forms/text.h"

namespace kx {

namespace {

int16_t geti(const Bytes& b, size_t at) { return at + 1 < b.size() ? getint(&b[at]) : 0; }
void puti(Bytes& b, size_t at, int16_t v) { putint(&b[at], v); }
uint8_t getb(const Bytes& b, size_t at) { return at < b.size() ? b[at] : 0; }

// The text of a field, into storage the caller keeps, so that reading a
// record allocates nothing once the strings have their size.
void gett(const Bytes& b, size_t at, size_t width, std::string& s) {
    const size_t from = std::min(at, b.size());
    const size_t n = std::min(width, b.size() - from);
    // Once the string has its width the bytes are copied over it in place:
    // a walk decodes every field of every record it writes.
    if (s.size() != width) s.resize(width);
    if (n > 0) std::memcpy(&s[0], b.data() + from, n);
    std::memset(&s[n], ' ', width - n);
}

// A text stored left-aligned, cut or padded with blanks to its width.
void putt(Bytes& b, size_t at, size_t width, const std::string& text) {
    size_t n = std::min(width, text.size());
    std::memcpy(&b[at], text.data(), n);
    std::memset(&b[at + n], ' ', width - n);
}

// The image a record is encoded over: the one it was decoded from, sized
// to the record length.
void base(const Bytes& raw, size_t len, uint8_t fill, Bytes& out) {
    if (&out != &raw) out.assign(raw.begin(), raw.end());
    out.resize(len, fill);
}

MiscHead gethead(const Bytes& b) { return MiscHead{getb(b, 0), geti(b, 1), getb(b, 3), geti(b, 4)}; }

void puthead(Bytes& b, const MiscHead& h) {
    b[0] = h.rtype;
    puti(b, 1, h.recid);
    b[3] = h.ownertype;
    puti(b, 4, h.ownerid);
}

Chain getchain(const Bytes& b) {
    return Chain{geti(b, 6), geti(b, 8), geti(b, 10), geti(b, 12), geti(b, 14), geti(b, 16), geti(b, 18)};
}

void putchain(Bytes& b, const Chain& c) {
    puti(b, 6, c.nextrec);
    puti(b, 8, c.addrref);
    puti(b, 10, c.cmtref);
    puti(b, 12, c.fromyear);
    puti(b, 14, c.frommmdd);
    puti(b, 16, c.toyear);
    puti(b, 18, c.tommdd);
}

void putstamp(Bytes& b, size_t at, const std::array<int16_t, 3>& s) {
    for (size_t i = 0; i < 3; ++i) puti(b, at + 2 * i, s[i]);
}

std::array<int16_t, 3> getstamp(const Bytes& b, size_t at) { return {geti(b, at), geti(b, at + 2), geti(b, at + 4)}; }

}  // namespace

// ---- control records ----

Control decodecontrol(const Bytes& rec) {
    Control c;
    c.raw = rec;
    c.rtype = getb(rec, 0);
    c.word1 = geti(rec, 1);
    c.reccount = geti(rec, CTLCOUNTAT);
    c.setid = getstamp(rec, CTLSTAMPAT);
    return c;
}

Bytes encodecontrol(const Control& c) {
    Bytes b;
    base(c.raw, std::max<size_t>(c.raw.size(), 11), 0, b);
    b[0] = c.rtype;
    puti(b, 1, c.word1);
    puti(b, CTLCOUNTAT, c.reccount);
    putstamp(b, CTLSTAMPAT, c.setid);
    return b;
}

bool samestamp(const Bytes& a, size_t offa, const Bytes& b, size_t offb) {
    for (size_t i = 0; i < 6; ++i)
        if (getb(a, offa + i) != getb(b, offb + i)) return false;
    return true;
}

// ---- INDX and SELECT headers ----

IndxHeader decodeindxheader(const Bytes& rec) {
    IndxHeader h;
    base(rec, INDXHDRLEN, 0, h.raw);
    h.rtype = h.raw[0];
    h.ixhdrlen = h.raw[1];
    h.setid = getstamp(h.raw, WORKSTAMPAT);
    h.ixcount = geti(h.raw, 12);
    return h;
}

Bytes encodeindxheader(const IndxHeader& h) {
    Bytes b;
    base(h.raw, INDXHDRLEN, 0, b);
    b[0] = h.rtype;
    b[1] = h.ixhdrlen;
    putstamp(b, WORKSTAMPAT, h.setid);
    puti(b, 12, h.ixcount);
    return b;
}

long indxstartrecord(uint8_t ixhdrlen) {
    long h = ixhdrlen & 0x7F;
    // k = (h - 14) / 2 rounded to the nearest whole number, a half away
    // from zero.
    long twice = h - 14;
    long k = twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2);
    return k + 7;
}

SelectHeader decodeselectheader(const Bytes& rec) {
    SelectHeader h;
    base(rec, SELECTLEN, 0, h.raw);
    h.rtype = h.raw[0];
    h.selver = h.raw[1];
    h.setid = getstamp(h.raw, WORKSTAMPAT);
    h.selskip = h.raw[12];
    h.selcount = geti(h.raw, 13);
    h.selnum1 = geti(h.raw, 15);
    h.selnum2 = geti(h.raw, 19);
    return h;
}

Bytes encodeselectheader(const SelectHeader& h) {
    Bytes b;
    base(h.raw, SELECTLEN, 0, b);
    b[0] = h.rtype;
    b[1] = h.selver;
    putstamp(b, WORKSTAMPAT, h.setid);
    b[12] = h.selskip;
    puti(b, 13, h.selcount);
    puti(b, 15, h.selnum1);
    puti(b, 19, h.selnum2);
    return b;
}

// ---- person ----

void decodeperson(const Bytes& rec, Person& p) {
    base(rec, NAMELEN, 0, p.raw);
    const Bytes& b = p.raw;
    p.rtype = b[0];
    p.recid = geti(b, 1);
    p.father = geti(b, 3);
    p.mother = geti(b, 5);
    p.eldest = geti(b, 7);
    p.nextfa = geti(b, 9);
    p.nextmo = geti(b, 11);
    p.placeref = geti(b, 13);
    p.famref = geti(b, 15);
    p.addrref = geti(b, 19);
    p.cmtref = geti(b, 21);
    p.eduref = geti(b, 23);
    p.workref = geti(b, 25);
    p.milref = geti(b, 27);
    p.medref = geti(b, 29);
    p.qualflags = b[33];
    p.pflags = b[34];
    p.sex = b[37];
    p.byear = geti(b, 38);
    p.bmmdd = geti(b, 40);
    p.btime = geti(b, 42);
    p.dyear = geti(b, 44);
    p.dmmdd = geti(b, 46);
    p.dtime = geti(b, 48);
    gett(b, 50, 20, p.surname);
    gett(b, 70, 30, p.given);
}

void encodeperson(const Person& p, Bytes& b) {
    base(p.raw, NAMELEN, 0, b);
    b[0] = p.rtype;
    puti(b, 1, p.recid);
    puti(b, 3, p.father);
    puti(b, 5, p.mother);
    puti(b, 7, p.eldest);
    puti(b, 9, p.nextfa);
    puti(b, 11, p.nextmo);
    puti(b, 13, p.placeref);
    puti(b, 15, p.famref);
    puti(b, 19, p.addrref);
    puti(b, 21, p.cmtref);
    puti(b, 23, p.eduref);
    puti(b, 25, p.workref);
    puti(b, 27, p.milref);
    puti(b, 29, p.medref);
    b[33] = p.qualflags;
    b[34] = p.pflags;
    b[37] = p.sex;
    puti(b, 38, p.byear);
    puti(b, 40, p.bmmdd);
    puti(b, 42, p.btime);
    puti(b, 44, p.dyear);
    puti(b, 46, p.dmmdd);
    puti(b, 48, p.dtime);
    putt(b, 50, 20, p.surname);
    putt(b, 70, 30, p.given);
}

Bytes newpersonimage() {
    Bytes b(NAMELEN, 0);
    b[0] = RT_PERSON;
    b[37] = 'U';
    std::memset(&b[50], ' ', 50);
    return b;
}

Person newperson() { return decodeperson(newpersonimage()); }

// ---- address ----

int addrreclen(bool longlayout) { return longlayout ? LONGADDRLEN : SHORTADDRLEN; }
size_t citywidth(bool longlayout) { return longlayout ? 20 : 15; }
size_t statewidth(bool longlayout) { return longlayout ? 12 : 4; }
size_t zipwidth(bool longlayout) { return longlayout ? 12 : 5; }

void decodeaddress(const Bytes& rec, bool longlayout, Address& a) {
    a.longlayout = longlayout;
    base(rec, static_cast<size_t>(addrreclen(longlayout)), 0, a.raw);
    const Bytes& b = a.raw;
    a.rtype = b[0];
    a.recid = geti(b, 1);
    a.ownertype = b[3];
    a.ownerid = geti(b, 4);
    a.nextaddr = geti(b, 6);
    a.cmtref = geti(b, 8);
    a.fromyear = geti(b, 10);
    a.frommmdd = geti(b, 12);
    a.toyear = geti(b, 14);
    a.tommdd = geti(b, 16);
    if (longlayout) {
        a.phonearea = a.phoneexch = a.phonenum = 0;
        gett(b, 18, 14, a.phone);
        gett(b, 32, 30, a.line1);
        gett(b, 62, 30, a.line2);
        gett(b, 92, 20, a.city);
        gett(b, 112, 12, a.state);
        gett(b, 124, 12, a.zip);
        gett(b, 136, 16, a.country);
    } else {
        a.phonearea = geti(b, 18);
        a.phoneexch = geti(b, 20);
        a.phonenum = geti(b, 22);
        a.phone.clear();
        gett(b, 24, 30, a.line1);
        gett(b, 54, 30, a.line2);
        gett(b, 84, 15, a.city);
        gett(b, 99, 4, a.state);
        gett(b, 103, 5, a.zip);
        a.country.clear();
    }
}

void encodeaddress(const Address& a, Bytes& b) {
    base(a.raw, static_cast<size_t>(addrreclen(a.longlayout)), ' ', b);
    b[0] = a.rtype;
    puti(b, 1, a.recid);
    b[3] = a.ownertype;
    puti(b, 4, a.ownerid);
    puti(b, 6, a.nextaddr);
    puti(b, 8, a.cmtref);
    puti(b, 10, a.fromyear);
    puti(b, 12, a.frommmdd);
    puti(b, 14, a.toyear);
    puti(b, 16, a.tommdd);
    if (a.longlayout) {
        putt(b, 18, 14, a.phone);
        putt(b, 32, 30, a.line1);
        putt(b, 62, 30, a.line2);
        putt(b, 92, 20, a.city);
        putt(b, 112, 12, a.state);
        putt(b, 124, 12, a.zip);
        putt(b, 136, 16, a.country);
    } else {
        puti(b, 18, a.phonearea);
        puti(b, 20, a.phoneexch);
        puti(b, 22, a.phonenum);
        putt(b, 24, 30, a.line1);
        putt(b, 54, 30, a.line2);
        putt(b, 84, 15, a.city);
        putt(b, 99, 4, a.state);
        putt(b, 103, 5, a.zip);
    }
}

Bytes newaddressimage(bool longlayout) {
    Bytes b(LONGADDRLEN, ' ');
    b[0] = RT_ADDRESS;
    b[3] = RT_PERSON;
    // Links and dates are 0, and so are the Short layout's phone integers.
    // In the Long layout those bytes begin the phone text, which starts as
    // the text of no phone, the one a zero Short phone converts to: zero
    // bytes or blanks there would reach the transfer file as a phone.
    std::memset(&b[4], 0, longlayout ? 14 : 20);
    if (longlayout) std::memcpy(&b[18], "000-000-0000  ", 14);
    b.resize(static_cast<size_t>(addrreclen(longlayout)));
    return b;
}

Address newaddress(bool longlayout) { return decodeaddress(newaddressimage(longlayout), longlayout); }

std::string phonetext(const Address& a) {
    if (a.longlayout) return fit(a.phone, 14);
    std::string t = "000-000-0000  ";
    if (a.phonearea == 0 && a.phoneexch == 0 && a.phonenum == 0) return t;
    // Integers of more digits than their place keep their last digits.
    putdigits(t, 0, 3, a.phonearea);
    putdigits(t, 4, 3, a.phoneexch);
    putdigits(t, 8, 4, a.phonenum);
    return t;
}

void setphone(Address& a, const std::string& text) {
    std::string t = fit(text, 14);
    if (a.longlayout) {
        a.phone = t;
        return;
    }
    auto part = [&](size_t at, size_t n) {
        long long v = numberof(t.substr(at, n));
        return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    };
    a.phonearea = part(0, 3);
    a.phoneexch = part(4, 3);
    a.phonenum = part(8, 4);
}

// ---- MISC ----

Bytes newmiscimage() {
    Bytes b(MISCLEN, ' ');
    std::memset(&b[4], 0, 22);
    return b;
}

void decodefamily(const Bytes& rec, Family& f) {
    base(rec, MISCLEN, 0, f.raw);
    f.h = gethead(f.raw);
    f.c = getchain(f.raw);
    f.placeref = geti(f.raw, 20);
    f.wife = geti(f.raw, 22);
    f.wifenext = geti(f.raw, 24);
    gett(f.raw, 26, 12, f.mstatus);
    gett(f.raw, 38, 12, f.estatus);
}

void encodefamily(const Family& f, Bytes& b) {
    base(f.raw, MISCLEN, ' ', b);
    puthead(b, f.h);
    putchain(b, f.c);
    puti(b, 20, f.placeref);
    puti(b, 22, f.wife);
    puti(b, 24, f.wifenext);
    putt(b, 26, 12, f.mstatus);
    putt(b, 38, 12, f.estatus);
}

void decodeplaces(const Bytes& rec, Places& p) {
    base(rec, MISCLEN, 0, p.raw);
    p.h = gethead(p.raw);
    gett(p.raw, 6, 22, p.place1);
    gett(p.raw, 28, 22, p.place2);
}

void encodeplaces(const Places& p, Bytes& b) {
    base(p.raw, MISCLEN, ' ', b);
    puthead(b, p.h);
    putt(b, 6, 22, p.place1);
    putt(b, 28, 22, p.place2);
}

void decodecomment(const Bytes& rec, Comment& c) {
    base(rec, MISCLEN, 0, c.raw);
    c.h = gethead(c.raw);
    c.nextrec = geti(c.raw, 6);
    c.prevrec = geti(c.raw, 8);
    c.cseq = geti(c.raw, 10);
    gett(c.raw, 12, 38, c.ctext);
}

void encodecomment(const Comment& c, Bytes& b) {
    base(c.raw, MISCLEN, ' ', b);
    puthead(b, c.h);
    puti(b, 6, c.nextrec);
    puti(b, 8, c.prevrec);
    puti(b, 10, c.cseq);
    putt(b, 12, 38, c.ctext);
}

void decodedetail(const Bytes& rec, Detail& d) {
    base(rec, MISCLEN, 0, d.raw);
    d.h = gethead(d.raw);
    d.c = getchain(d.raw);
    // Only the texts of the record's own kind are filled; the others stay
    // empty, also when the struct held a record of another kind before.
    for (std::string* s : {&d.level, &d.subject1, &d.subject2, &d.degree, &d.wtitle, &d.mrtext, &d.ditext, &d.estext})
        s->clear();
    switch (d.h.rtype) {
    case RT_EDUCATION:
        gett(d.raw, 20, 8, d.level);
        gett(d.raw, 28, 9, d.subject1);
        gett(d.raw, 37, 9, d.subject2);
        gett(d.raw, 46, 4, d.degree);
        break;
    case RT_WORK:
        gett(d.raw, 20, 30, d.wtitle);
        break;
    case RT_MILITARY:
        gett(d.raw, 20, 22, d.mrtext);
        gett(d.raw, 42, 8, d.estext);
        break;
    case RT_MEDICAL:
        gett(d.raw, 20, 22, d.ditext);
        gett(d.raw, 42, 8, d.estext);
        break;
    default:
        break;
    }
}

void encodedetail(const Detail& d, Bytes& b) {
    base(d.raw, MISCLEN, ' ', b);
    puthead(b, d.h);
    putchain(b, d.c);
    switch (d.h.rtype) {
    case RT_EDUCATION:
        putt(b, 20, 8, d.level);
        putt(b, 28, 9, d.subject1);
        putt(b, 37, 9, d.subject2);
        putt(b, 46, 4, d.degree);
        break;
    case RT_WORK:
        putt(b, 20, 30, d.wtitle);
        break;
    case RT_MILITARY:
        putt(b, 20, 22, d.mrtext);
        putt(b, 42, 8, d.estext);
        break;
    case RT_MEDICAL:
        putt(b, 20, 22, d.ditext);
        putt(b, 42, 8, d.estext);
        break;
    default:
        break;
    }
}

// ---- the same, returning new storage ----

namespace {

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
