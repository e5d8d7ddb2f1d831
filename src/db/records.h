// Record layouts of the database files, each with an explicit encoding of
// its byte image. Integers are 16-bit little-endian signed; texts are
// fixed-width, left-aligned and blank-padded. Every record keeps the image
// it was decoded from, so that the bytes this program does not interpret
// (reserved fields, unused flag bits) are written back exactly.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/layout.h"

namespace kx {

constexpr int NAMELEN = 100;
constexpr int SHORTADDRLEN = 108;
constexpr int LONGADDRLEN = 152;
constexpr int MISCLEN = 50;

// Record type codes (byte 0), also used as owner types.
enum RecType : uint8_t {
    RT_PERSON = 1,
    RT_ADDRESS = 2,
    RT_FAMILY = 3,
    RT_PLACES = 4,
    RT_COMMENT = 5,
    RT_EDUCATION = 7,
    RT_WORK = 8,
    RT_MILITARY = 9,
    RT_MEDICAL = 10,
};

using Bytes = std::vector<uint8_t>;

// ---- control records of the NAME, ADDR and MISC files ----
// Bytes 1-2 are alayout in the ADDR file and reserved in the others.
struct Control {
    Bytes raw;
    uint8_t rtype = 0;
    int16_t word1 = 0;  // ADDR: alayout (0 Short, any other value Long)
    int16_t reccount = 0;
    std::array<int16_t, 3> setid{};
};
Control decodecontrol(const Bytes& rec);
Bytes encodecontrol(const Control& c);
// The three stamp integers, byte for byte, of two record images at the
// given offsets (ctlat::setid, indxat::setid, selectat::setid).
bool samestamp(const Bytes& a, size_t offa, const Bytes& b, size_t offb);

// ---- INDX file: the header, read with 28-byte records ----
constexpr int INDXHDRLEN = 28;
struct IndxHeader {
    Bytes raw;
    uint8_t rtype = 'X';
    uint8_t ixhdrlen = INDXHDRLEN;  // bits 0-6: the header length; bit 7 a flag
    std::array<int16_t, 3> setid{};
    int16_t ixcount = 0;
};
IndxHeader decodeindxheader(const Bytes& rec);
Bytes encodeindxheader(const IndxHeader& h);
// The 2-byte record number that precedes the first entry: k + 7 with
// k = (h - 14) / 2, h the header length. An odd h is rounded up, as if the
// header were padded to a whole entry.
long indxstartrecord(uint8_t ixhdrlen);

// ---- SELECT work file: the header (record 1) and the map ----
constexpr int SELECTLEN = 101;
constexpr int SELECTVER = 5;
constexpr int SELMAPFLAGS = 100;  // flags in each map record (byte 100 unused)
struct SelectHeader {
    Bytes raw;
    uint8_t rtype = 'W';
    uint8_t selver = SELECTVER;
    std::array<int16_t, 3> setid{};
    uint8_t selskip = 0;  // the map begins at record selskip + 2
    int16_t selcount = 0;
    int16_t selnum1 = 0, selnum2 = 0;  // the number selected is their sum
};
SelectHeader decodeselectheader(const Bytes& rec);
Bytes encodeselectheader(const SelectHeader& h);

// ---- NAME file: person record ----
struct Person {
    Bytes raw;
    uint8_t rtype = RT_PERSON;
    int16_t recid = 0;
    int16_t father = 0, mother = 0, eldest = 0, nextfa = 0, nextmo = 0;
    int16_t placeref = 0, famref = 0, addrref = 0, cmtref = 0;
    int16_t eduref = 0, workref = 0, milref = 0, medref = 0;
    uint8_t qualflags = 0;
    uint8_t pflags = 0;  // bit 7: the US flag; bits 0-6 are kept as they are
    uint8_t sex = 'U';
    int16_t byear = 0, bmmdd = 0, btime = 0;
    int16_t dyear = 0, dmmdd = 0, dtime = 0;
    std::string surname;  // 20
    std::string given;    // 30
};
Person decodeperson(const Bytes& rec);
Bytes encodeperson(const Person& p);
// The same into existing storage, for the readers that run once per record
// of a large file: nothing is allocated once the buffers have their size.
// rec may be p.raw itself (a record read straight into its image).
void decodeperson(const Bytes& rec, Person& p);
void encodeperson(const Person& p, Bytes& out);
// The same straight into the record's NAMELEN bytes at out, for a record
// written in place in its file's image.
void encodeperson(const Person& p, uint8_t* out);
// Bit 7 of pflags; setting it leaves bits 0-6 as they are.
inline bool usflag(const Person& p) { return (p.pflags & 0x80) != 0; }
inline void setusflag(Person& p, bool on) {
    p.pflags = static_cast<uint8_t>(on ? (p.pflags | 0x80) : (p.pflags & 0x7F));
}
// A new person: code 1, links, dates and flags 0, sex "U", names blank.
Bytes newpersonimage();
Person newperson();

// ---- ADDR file: address record, Short (108) or Long (152) ----
struct Address {
    Bytes raw;
    bool longlayout = false;
    uint8_t rtype = RT_ADDRESS;
    int16_t recid = 0;
    uint8_t ownertype = RT_PERSON;
    int16_t ownerid = 0, nextaddr = 0, cmtref = 0;
    int16_t fromyear = 0, frommmdd = 0, toyear = 0, tommdd = 0;
    int16_t phonearea = 0, phoneexch = 0, phonenum = 0;  // Short
    std::string phone;                                   // Long, 14
    std::string line1, line2;                            // 30 each
    std::string city, state, zip;                        // 15/20, 4/12, 5/12
    std::string country;                                 // Long only, 16
};
Address decodeaddress(const Bytes& rec, bool longlayout);
Bytes encodeaddress(const Address& a);
void decodeaddress(const Bytes& rec, bool longlayout, Address& a);
void encodeaddress(const Address& a, Bytes& out);
void encodeaddress(const Address& a, uint8_t* out);  // addrreclen bytes
// A new address: code 2, owner type 1, bytes 4-23 zero (Short; in the Long
// layout only bytes 4-17, and its phone text is "000-000-0000" and two
// blanks, no phone), the rest blank.
Bytes newaddressimage(bool longlayout);
Address newaddress(bool longlayout);
int addrreclen(bool longlayout);
size_t citywidth(bool longlayout);
size_t statewidth(bool longlayout);
size_t zipwidth(bool longlayout);

// The 14-character phone text: "000-000-0000" and two blanks in the Short
// layout when all three integers are 0, else the digits with leading
// zeros; in the Long layout the stored text.
std::string phonetext(const Address& a);
// Stores a phone text into the phone field(s) of the address's layout.
void setphone(Address& a, std::string_view text);

// ---- MISC file ----
struct MiscHead {
    uint8_t rtype = 0;
    int16_t recid = 0;
    uint8_t ownertype = 0;
    int16_t ownerid = 0;
};

// The blank MISC image: bytes 0-3 blanks, 4-25 zero, 26-49 blanks.
Bytes newmiscimage();
// Kind of a MISC record image (its byte 0).
inline uint8_t misckind(const Bytes& rec) { return rec.empty() ? 0 : rec[0]; }

// Family (3), education (7), work (8), military (9) and medical (10)
// records share a chained block after the header.
struct Chain {
    int16_t nextrec = 0, addrref = 0, cmtref = 0;
    int16_t fromyear = 0, frommmdd = 0, toyear = 0, tommdd = 0;
};

struct Family {
    Bytes raw;
    MiscHead h;
    Chain c;
    int16_t placeref = 0, wife = 0, wifenext = 0;
    std::string mstatus, estatus;  // 12 each
};
Family decodefamily(const Bytes& rec);
Bytes encodefamily(const Family& f);
void decodefamily(const Bytes& rec, Family& f);
void encodefamily(const Family& f, Bytes& out);
void encodefamily(const Family& f, uint8_t* out);  // MISCLEN bytes

struct Places {
    Bytes raw;
    MiscHead h;
    std::string place1, place2;  // 22 each
};
Places decodeplaces(const Bytes& rec);
Bytes encodeplaces(const Places& p);
void decodeplaces(const Bytes& rec, Places& p);
void encodeplaces(const Places& p, Bytes& out);
void encodeplaces(const Places& p, uint8_t* out);  // MISCLEN bytes

struct Comment {
    Bytes raw;
    MiscHead h;
    int16_t nextrec = 0, prevrec = 0, cseq = 0;
    std::string ctext;  // 38
};
Comment decodecomment(const Bytes& rec);
Bytes encodecomment(const Comment& c);
void decodecomment(const Bytes& rec, Comment& c);
void encodecomment(const Comment& c, Bytes& out);
void encodecomment(const Comment& c, uint8_t* out);  // MISCLEN bytes

// Education, work, military or medical record; which texts it has depends
// on its kind.
struct Detail {
    Bytes raw;
    MiscHead h;
    Chain c;
    std::string level, subject1, subject2, degree;  // education: 8, 9, 9, 4
    std::string wtitle;                             // work: 30
    std::string mrtext;                             // military: 22
    std::string ditext;                             // medical: 22
    std::string estext;                             // military, medical: 8
};
Detail decodedetail(const Bytes& rec);
Bytes encodedetail(const Detail& d);
void decodedetail(const Bytes& rec, Detail& d);
void encodedetail(const Detail& d, Bytes& out);
void encodedetail(const Detail& d, uint8_t* out);  // MISCLEN bytes

}  // namespace kx
