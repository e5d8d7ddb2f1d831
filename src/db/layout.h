// Where each field stands in the byte image of each record layout: one
// table per layout, read by the decoders and encoders of db/records.cpp,
// by the fixture builder, and by the few places that follow a link or
// change a count without decoding the record. Offsets count from 0; texts
// give their start and their width.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx {

// 16-bit little-endian signed integers in record images. Inline: record
// decoding reads a dozen of them per record.
inline int16_t getint(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline void putint(uint8_t* p, int16_t v) {
    auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// A text field: its first byte and its width.
struct TextAt {
    size_t at;
    size_t width;
};

// Control record (record 1) of the NAME, ADDR and MISC files.
namespace ctlat {
constexpr size_t rtype = 0;    // "N", "A", "M"
constexpr size_t alayout = 1;  // ADDR: 0 Short, any other value Long; reserved in the others
constexpr size_t reccount = 3;
constexpr size_t setid = 5;    // setid1-3, the file-set stamp
constexpr size_t length = 11;  // the bytes the fields take
}  // namespace ctlat

// The INDX file's header, read as one 28-byte record.
namespace indxat {
constexpr size_t rtype = 0;     // "X"
constexpr size_t ixhdrlen = 1;  // bits 0-6 the header length, bit 7 a flag
constexpr size_t setid = 2;
constexpr size_t ixcount = 12;
constexpr TextAt reserved{14, 14};
}  // namespace indxat

// The SELECT work file's header (record 1).
namespace selectat {
constexpr size_t rtype = 0;  // "W"
constexpr size_t selver = 1;
constexpr size_t setid = 2;
constexpr size_t selskip = 12;  // the map begins at record selskip + 2
constexpr size_t selcount = 13;
constexpr size_t selnum1 = 15;
constexpr size_t selnum2 = 19;
}  // namespace selectat

// The person record of the NAME file.
namespace personat {
constexpr size_t rtype = 0;
constexpr size_t recid = 1;
constexpr size_t father = 3, mother = 5, eldest = 7, nextfa = 9, nextmo = 11;
constexpr size_t placeref = 13, famref = 15, addrref = 19, cmtref = 21;
constexpr size_t eduref = 23, workref = 25, milref = 27, medref = 29;
constexpr size_t qualflags = 33;
constexpr size_t pflags = 34;
constexpr size_t sex = 37;
constexpr size_t byear = 38, bmmdd = 40, btime = 42;
constexpr size_t dyear = 44, dmmdd = 46, dtime = 48;
constexpr TextAt surname{50, 20};
constexpr TextAt given{70, 30};
}  // namespace personat

// The address record of the ADDR file: the part both layouts share, then
// the Short (108 bytes) and the Long (152 bytes) layout's own fields.
namespace addrat {
constexpr size_t rtype = 0;
constexpr size_t recid = 1;
constexpr size_t ownertype = 3, ownerid = 4;
constexpr size_t nextaddr = 6, cmtref = 8;
constexpr size_t fromyear = 10, frommmdd = 12, toyear = 14, tommdd = 16;
constexpr size_t common = 18;  // the bytes alike in both layouts
}  // namespace addrat
namespace shortaddrat {
constexpr size_t phonearea = 18, phoneexch = 20, phonenum = 22;
constexpr TextAt line1{24, 30}, line2{54, 30};
constexpr TextAt city{84, 15}, state{99, 4}, zip{103, 5};
}  // namespace shortaddrat
namespace longaddrat {
constexpr TextAt phone{18, 14};
constexpr TextAt line1{32, 30}, line2{62, 30};
constexpr TextAt city{92, 20}, state{112, 12}, zip{124, 12};
constexpr TextAt country{136, 16};
}  // namespace longaddrat

// The MISC file's records: the header every kind has, the chained block of
// families and of education, work, military and medical records, and each
// kind's own fields.
namespace miscat {
constexpr size_t rtype = 0;
constexpr size_t recid = 1;
constexpr size_t ownertype = 3, ownerid = 4;
constexpr size_t nextrec = 6;  // the chained kinds and comments alike
constexpr size_t addrref = 8, cmtref = 10;
constexpr size_t fromyear = 12, frommmdd = 14, toyear = 16, tommdd = 18;
constexpr size_t zerofrom = 4, zeroto = 26;  // a new record's zero bytes, 4 to 25
}  // namespace miscat
namespace familyat {
constexpr size_t placeref = 20, wife = 22, wifenext = 24;
constexpr TextAt mstatus{26, 12}, estatus{38, 12};
}  // namespace familyat
namespace placesat {
constexpr TextAt place1{6, 22}, place2{28, 22};
}  // namespace placesat
namespace commentat {
constexpr size_t nextrec = miscat::nextrec, prevrec = 8, cseq = 10;
constexpr TextAt ctext{12, 38};
}  // namespace commentat
namespace detailat {
constexpr TextAt level{20, 8}, subject1{28, 9}, subject2{37, 9}, degree{46, 4};  // education
constexpr TextAt wtitle{20, 30};                                                 // work
constexpr TextAt mrtext{20, 22};                                                 // military
constexpr TextAt ditext{20, 22};                                                 // medical
constexpr TextAt estext{42, 8};                                                  // military, medical
}  // namespace detailat

// A set-up record of the printer SETUP table file (80 bytes): "PRINT" when
// it holds a set-up, the printer byte, the forms size, and the control
// strings in slots of their own, each ended by a byte 255 when shorter.
namespace setupat {
constexpr TextAt mark{0, 5};
constexpr size_t printer = 6, fwidth = 7, flength = 8;
constexpr TextAt starta{11, 10}, startb{22, 6}, lineend{29, 6}, pageend{36, 6}, fifth{43, 6};
constexpr TextAt title{49, 31};  // what the set-up is for, for people reading the table
}  // namespace setupat

}  // namespace kx
