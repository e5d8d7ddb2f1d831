#include "db/records.h"

#include <cstring>

#include "forms/text.h"

namespace kx {

namespace {

int16_t geti(const Bytes& b, size_t at) { return at + 1 < b.size() ? getint(&b[at]) : 0; }
void puti(Bytes& b, size_t at, int16_t v) { putint(&b[at], v); }
uint8_t getb(const Bytes& b, size_t at) { return at < b.size() ? b[at] : 0; }

std::string gett(const Bytes& b, size_t at, size_t width) {
    std::string s;
    for (size_t i = 0; i < width; ++i) s += static_cast<char>(at + i < b.size() ? b[at + i] : ' ');
    return s;
}

void putt(Bytes& b, size_t at, size_t width, const std::string& text) {
    std::string t = fit(text, width);
    std::memcpy(&b[at], t.data(), width);
}

// The image a record is encoded over: the one it was decoded from, sized
// to the record length.
Bytes base(const Bytes& raw, size_t len, uint8_t fill) {
    Bytes b(raw);
    b.resize(len, fill);
    return b;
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

}  // namespace

// ---- control records ----

Control decodecontrol(const Bytes& rec) {
    Control c;
    c.raw = rec;
    c.rtype = getb(rec, 0);
    c.word1 = geti(rec, 1);
    c.reccount = geti(rec, 3);
    c.setid = {geti(rec, 5), geti(rec, 7), geti(rec, 9)};
    return c;
}

Bytes encodecontrol(const Control& c) {
    Bytes b = base(c.raw, c.raw.size() < 11 ? 11 : c.raw.size(), 0);
    b[0] = c.rtype;
    puti(b, 1, c.word1);
    puti(b, 3, c.reccount);
    for (int i = 0; i < 3; ++i) puti(b, 5 + 2 * i, c.setid[i]);
    return b;
}

bool samestamp(const Bytes& a, size_t offa, const Bytes& b, size_t offb) {
    for (size_t i = 0; i < 6; ++i)
        if (getb(a, offa + i) != getb(b, offb + i)) return false;
    return true;
}

// ---- person ----

Person decodeperson(const Bytes& rec) {
    Person p;
    p.raw = base(rec, NAMELEN, 0);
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
    p.surname = gett(b, 50, 20);
    p.given = gett(b, 70, 30);
    return p;
}

Bytes encodeperson(const Person& p) {
    Bytes b = base(p.raw, NAMELEN, 0);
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
    return b;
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

Address decodeaddress(const Bytes& rec, bool longlayout) {
    Address a;
    a.longlayout = longlayout;
    a.raw = base(rec, static_cast<size_t>(addrreclen(longlayout)), 0);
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
        a.phone = gett(b, 18, 14);
        a.line1 = gett(b, 32, 30);
        a.line2 = gett(b, 62, 30);
        a.city = gett(b, 92, 20);
        a.state = gett(b, 112, 12);
        a.zip = gett(b, 124, 12);
        a.country = gett(b, 136, 16);
    } else {
        a.phonearea = geti(b, 18);
        a.phoneexch = geti(b, 20);
        a.phonenum = geti(b, 22);
        a.line1 = gett(b, 24, 30);
        a.line2 = gett(b, 54, 30);
        a.city = gett(b, 84, 15);
        a.state = gett(b, 99, 4);
        a.zip = gett(b, 103, 5);
    }
    return a;
}

Bytes encodeaddress(const Address& a) {
    Bytes b = base(a.raw, static_cast<size_t>(addrreclen(a.longlayout)), ' ');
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
    return b;
}

Bytes newaddressimage(bool longlayout) {
    Bytes b(LONGADDRLEN, ' ');
    b[0] = RT_ADDRESS;
    b[3] = RT_PERSON;
    std::memset(&b[4], 0, 20);
    b.resize(static_cast<size_t>(addrreclen(longlayout)));
    return b;
}

Address newaddress(bool longlayout) { return decodeaddress(newaddressimage(longlayout), longlayout); }

std::string phonetext(const Address& a) {
    if (a.longlayout) return fit(a.phone, 14);
    std::string t = "000-000-0000  ";
    if (a.phonearea == 0 && a.phoneexch == 0 && a.phonenum == 0) return t;
    // Integers of more digits than their place keep their last digits.
    t.replace(0, 3, lastchars("00" + digits(a.phonearea), 3));
    t.replace(4, 3, lastchars("00" + digits(a.phoneexch), 3));
    t.replace(8, 4, lastchars("000" + digits(a.phonenum), 4));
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

Family decodefamily(const Bytes& rec) {
    Family f;
    f.raw = base(rec, MISCLEN, 0);
    f.h = gethead(f.raw);
    f.c = getchain(f.raw);
    f.placeref = geti(f.raw, 20);
    f.wife = geti(f.raw, 22);
    f.wifenext = geti(f.raw, 24);
    f.mstatus = gett(f.raw, 26, 12);
    f.estatus = gett(f.raw, 38, 12);
    return f;
}

Bytes encodefamily(const Family& f) {
    Bytes b = base(f.raw, MISCLEN, ' ');
    puthead(b, f.h);
    putchain(b, f.c);
    puti(b, 20, f.placeref);
    puti(b, 22, f.wife);
    puti(b, 24, f.wifenext);
    putt(b, 26, 12, f.mstatus);
    putt(b, 38, 12, f.estatus);
    return b;
}

Places decodeplaces(const Bytes& rec) {
    Places p;
    p.raw = base(rec, MISCLEN, 0);
    p.h = gethead(p.raw);
    p.place1 = gett(p.raw, 6, 22);
    p.place2 = gett(p.raw, 28, 22);
    return p;
}

Bytes encodeplaces(const Places& p) {
    Bytes b = base(p.raw, MISCLEN, ' ');
    puthead(b, p.h);
    putt(b, 6, 22, p.place1);
    putt(b, 28, 22, p.place2);
    return b;
}

Comment decodecomment(const Bytes& rec) {
    Comment c;
    c.raw = base(rec, MISCLEN, 0);
    c.h = gethead(c.raw);
    c.nextrec = geti(c.raw, 6);
    c.prevrec = geti(c.raw, 8);
    c.cseq = geti(c.raw, 10);
    c.ctext = gett(c.raw, 12, 38);
    return c;
}

Bytes encodecomment(const Comment& c) {
    Bytes b = base(c.raw, MISCLEN, ' ');
    puthead(b, c.h);
    puti(b, 6, c.nextrec);
    puti(b, 8, c.prevrec);
    puti(b, 10, c.cseq);
    putt(b, 12, 38, c.ctext);
    return b;
}

Detail decodedetail(const Bytes& rec) {
    Detail d;
    d.raw = base(rec, MISCLEN, 0);
    d.h = gethead(d.raw);
    d.c = getchain(d.raw);
    switch (d.h.rtype) {
    case RT_EDUCATION:
        d.level = gett(d.raw, 20, 8);
        d.subject1 = gett(d.raw, 28, 9);
        d.subject2 = gett(d.raw, 37, 9);
        d.degree = gett(d.raw, 46, 4);
        break;
    case RT_WORK:
        d.wtitle = gett(d.raw, 20, 30);
        break;
    case RT_MILITARY:
        d.mrtext = gett(d.raw, 20, 22);
        d.estext = gett(d.raw, 42, 8);
        break;
    case RT_MEDICAL:
        d.ditext = gett(d.raw, 20, 22);
        d.estext = gett(d.raw, 42, 8);
        break;
    default:
        break;
    }
    return d;
}

Bytes encodedetail(const Detail& d) {
    Bytes b = base(d.raw, MISCLEN, ' ');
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
    return b;
}

}  // namespace kx
