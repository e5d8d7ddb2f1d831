// Records by id: the data record of id n is record n + 1 of its file. The
// file images are in memory, so a read is a copy, made straight into the
// image the record keeps and decoded from there: a walk over a large file
// copies each record once and allocates nothing.
#include <algorithm>

#include "db/db.h"
#include "forms/text.h"

namespace kx {

namespace {

// Record id + 1 into rec, at the file's record length. Id 0 means "none"
// and a negative id is a damaged link: both read as an all-zero record,
// never as the control record.
void readrecord(const RecordFile& f, int id, Bytes& rec) {
    if (!recisopen(f)) throw IoError("database file not open");
    rec.resize(static_cast<size_t>(f.reclen));
    if (id < 1)
        std::fill(rec.begin(), rec.end(), 0);
    else
        recread(f, static_cast<long>(id) + 1, rec.data());
}

// A data record never goes over the control record.
void writerecord(RecordFile& f, int id, const Bytes& rec) {
    if (id < 1) throw IoError("record id " + std::to_string(id) + " out of range in " + f.path);
    if (rec.size() != static_cast<size_t>(f.reclen)) {
        Bytes sized(rec);
        sized.resize(static_cast<size_t>(f.reclen), ' ');
        recwrite(f, static_cast<long>(id) + 1, sized.data());
        return;
    }
    recwrite(f, static_cast<long>(id) + 1, rec.data());
}

// The bytes of record id + 1 in the file's image, for a record of len
// bytes encoded in place; null when the file's records have another length
// (the record then goes through writerecord, which fits it).
uint8_t* recordslot(RecordFile& f, int id, int len) {
    if (id < 1) throw IoError("record id " + std::to_string(id) + " out of range in " + f.path);
    if (!recisopen(f)) throw IoError("database file not open");
    return f.reclen == len ? recslot(f, static_cast<long>(id) + 1) : nullptr;
}

// Record 1 with only its count changed. What was written before reaches
// the disk first: the count must never stand for records that were lost.
void setcount(RecordFile& f, int16_t n) {
    recflush(f, true);
    Bytes ctl(static_cast<size_t>(f.reclen));
    recread(f, 1, ctl.data());
    putint(&ctl[ctlat::reccount], n);
    recwrite(f, 1, ctl.data());
    recflush(f, true);
}

// Record id + 1 decoded straight from the file's image where it lies whole
// there, else from a copy, zero past the file's end (or for an id below 1).
// The record's image must hold the file's record length.
template <class Record, class Decode>
void readinto(const RecordFile& f, int id, Record& r, Decode decode) {
    if (!recisopen(f)) throw IoError("database file not open");
    if (id >= 1) {
        if (const uint8_t* at = recwhole(f, static_cast<long>(id) + 1)) return decode(at, r);
        recread(f, static_cast<long>(id) + 1, r.raw.data());
    } else {
        std::fill_n(r.raw.begin(), f.reclen, 0);
    }
    decode(r.raw.data(), r);
}

template <class Record>
Record readas(const State& st, int id, void (*get)(const State&, int, Record&)) {
    Record r;
    get(st, id, r);
    return r;
}

}  // namespace

// ---- NAME ----

void getperson(const State& st, int id, Person& p) {
    readinto(st.files.name, id, p, [](const uint8_t* b, Person& r) { decodeperson(b, r); });
}

Person getperson(const State& st, int id) { return readas<Person>(st, id, getperson); }

void putperson(State& st, const Person& p) {
    if (uint8_t* slot = recordslot(st.files.name, p.recid, NAMELEN)) return encodeperson(p, slot);
    encodeperson(p, st.db.buf);
    writerecord(st.files.name, p.recid, st.db.buf);
}

// ---- ADDR ----

void getaddress(const State& st, int id, Address& a) {
    const bool longlayout = st.db.addrlong;
    readinto(st.files.addr, id, a, [=](const uint8_t* b, Address& r) { decodeaddress(b, longlayout, r); });
}

Address getaddress(const State& st, int id) { return readas<Address>(st, id, getaddress); }

void putaddress(State& st, const Address& a) {
    if (a.longlayout != st.db.addrlong)
        throw IoError("an address of the " + st.layoutname[a.longlayout ? 1 : 0] + " layout for the " +
                      st.layoutname[st.db.addrlong ? 1 : 0] + " ADDR file");
    if (uint8_t* slot = recordslot(st.files.addr, a.recid, addrreclen(a.longlayout))) return encodeaddress(a, slot);
    encodeaddress(a, st.db.buf);
    writerecord(st.files.addr, a.recid, st.db.buf);
}

// ---- MISC ----

void getmisc(const State& st, int id, Bytes& rec) { readrecord(st.files.misc, id, rec); }

Bytes getmisc(const State& st, int id) {
    Bytes rec;
    readrecord(st.files.misc, id, rec);
    return rec;
}

void putmisc(State& st, int id, const Bytes& rec) { writerecord(st.files.misc, id, rec); }

int16_t getmisclink(const State& st, int id, size_t at) {
    const RecordFile& f = st.files.misc;
    if (!recisopen(f)) throw IoError("database file not open");
    if (id < 1) return 0;
    if (const uint8_t* rec = recwhole(f, static_cast<long>(id) + 1)) return getint(rec + at);
    Bytes rec;
    readrecord(f, id, rec);
    return getint(&rec[at]);
}

void setmisclink(State& st, int id, size_t at, int16_t value) {
    if (uint8_t* slot = recordslot(st.files.misc, id, MISCLEN)) return putint(slot + at, value);
    Bytes rec;
    readrecord(st.files.misc, id, rec);
    putint(&rec[at], value);
    writerecord(st.files.misc, id, rec);
}

void getfamily(const State& st, int id, Family& f) {
    readinto(st.files.misc, id, f, [](const uint8_t* b, Family& r) { decodefamily(b, r); });
}

Family getfamily(const State& st, int id) { return readas<Family>(st, id, getfamily); }

void putfamily(State& st, const Family& f) {
    if (uint8_t* slot = recordslot(st.files.misc, f.h.recid, MISCLEN)) return encodefamily(f, slot);
    encodefamily(f, st.db.buf);
    writerecord(st.files.misc, f.h.recid, st.db.buf);
}

void getplaces(const State& st, int id, Places& p) {
    readinto(st.files.misc, id, p, [](const uint8_t* b, Places& r) { decodeplaces(b, r); });
}

Places getplaces(const State& st, int id) { return readas<Places>(st, id, getplaces); }

void putplaces(State& st, const Places& p) {
    if (uint8_t* slot = recordslot(st.files.misc, p.h.recid, MISCLEN)) return encodeplaces(p, slot);
    encodeplaces(p, st.db.buf);
    writerecord(st.files.misc, p.h.recid, st.db.buf);
}

void getcomment(const State& st, int id, Comment& c) {
    readinto(st.files.misc, id, c, [](const uint8_t* b, Comment& r) { decodecomment(b, r); });
}

Comment getcomment(const State& st, int id) { return readas<Comment>(st, id, getcomment); }

void putcomment(State& st, const Comment& c) {
    if (uint8_t* slot = recordslot(st.files.misc, c.h.recid, MISCLEN)) return encodecomment(c, slot);
    encodecomment(c, st.db.buf);
    writerecord(st.files.misc, c.h.recid, st.db.buf);
}

void getdetail(const State& st, int id, Detail& d) {
    readinto(st.files.misc, id, d, [](const uint8_t* b, Detail& r) { decodedetail(b, r); });
}

Detail getdetail(const State& st, int id) { return readas<Detail>(st, id, getdetail); }

void putdetail(State& st, const Detail& d) {
    if (uint8_t* slot = recordslot(st.files.misc, d.h.recid, MISCLEN)) return encodedetail(d, slot);
    encodedetail(d, st.db.buf);
    writerecord(st.files.misc, d.h.recid, st.db.buf);
}

// ---- counts ----

void setpersoncount(State& st, int16_t n) { setcount(st.files.name, n); }
void setaddrcount(State& st, int16_t n) { setcount(st.files.addr, n); }
void setmisccount(State& st, int16_t n) { setcount(st.files.misc, n); }

}  // namespace kx
