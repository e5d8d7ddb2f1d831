// Record layouts of the database files, each with an explicit encoding of
// its byte image. Integers are 16-bit little-endian signed; texts are
// fixed-width, left-aligned and blank-padded. Every record keeps the image
// it was decoded from, so that the bytes this program does not interpret
// (reserved fields, unused flag bits) are written back exactly.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/layout.h"
#include "forms/text.h"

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

// A text field of a record: up to N characters, held in the record itself,
// so that reading, building and writing records by the ten thousand copies
// a few bytes and allocates nothing. A field read from a record holds its
// whole width, blanks included; one the record's kind or layout does not
// have is empty. Assigning a longer text keeps its first N characters: no
// field is wider than its N, and the encoders cut to the width. The
// characters past its length are always blanks, so that the whole N of them
// can be copied or tested at once, with a length known where it is used.
template <size_t N>
class FixedText {
public:
    FixedText() { std::memset(chars_, ' ', N); }
    explicit FixedText(std::string_view text) { *this = text; }
    FixedText& operator=(std::string_view text) {
        fit(text, text.size() < N ? text.size() : N);
        return *this;
    }
    FixedText& operator=(const char* text) { return *this = std::string_view(text); }
    FixedText& operator=(const std::string& text) { return *this = std::string_view(text); }
    // The text left-aligned in exactly width characters (at most N): cut,
    // or padded with blanks.
    void fit(std::string_view text, size_t width) {
        const size_t n = text.size() < width ? text.size() : width;
        std::memset(chars_, ' ', N);
        if (n > 0) std::memcpy(chars_, text.data(), n);
        len_ = static_cast<uint8_t>(width);
    }
    // width bytes of a record image (at most N).
    void read(const uint8_t* from, size_t width) {
        std::memcpy(chars_, from, width);
        if (width < N) std::memset(chars_ + width, ' ', N - width);
        len_ = static_cast<uint8_t>(width);
    }
    void clear() { fit({}, 0); }
    // The N characters: the text and the blanks after it.
    const char* padded() const { return chars_; }

    std::string_view view() const { return std::string_view(chars_, len_); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(chars_, len_); }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return chars_; }
    char* data() { return chars_; }
    const char* begin() const { return chars_; }
    const char* end() const { return chars_ + len_; }
    char* begin() { return chars_; }
    char* end() { return chars_ + len_; }
    char operator[](size_t i) const { return chars_[i]; }
    char& operator[](size_t i) { return chars_[i]; }
    char back() const { return chars_[len_ - 1]; }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(std::string_view a, const FixedText& b) { return a == b.view(); }
    friend bool operator!=(const FixedText& a, const FixedText& b) { return a.view() != b.view(); }
    friend bool operator!=(const FixedText& a, std::string_view b) { return a.view() != b; }
    friend bool operator!=(std::string_view a, const FixedText& b) { return a != b.view(); }
    friend bool operator<(const FixedText& a, const FixedText& b) { return a.view() < b.view(); }
    // Joined with other texts, as a new string.
    friend std::string operator+(std::string_view a, const FixedText& b) { return std::string(a) += b.view(); }
    friend std::string operator+(const FixedText& a, std::string_view b) { return a.str() += b; }
    template <size_t M>
    friend std::string operator+(const FixedText& a, const FixedText<M>& b) {
        return a.str() += b.view();
    }
    template <class Stream>
    friend Stream& operator<<(Stream& out, const FixedText& t) {
        return out << t.view();
    }

private:
    static_assert(N < 256, "the length is held in one byte");
    char chars_[N];
    uint8_t len_ = 0;
};

// allblank (forms/text.h) of a record's field: its N characters at once.
// Eight characters at a time, the last eight overlapping the ones before,
// without a branch until the end.
template <size_t N>
bool allblank(const FixedText<N>& text) {
    constexpr uint64_t BLANKS = 0x2020202020202020ULL;
    const char* p = text.padded();
    if (N < 8) return allblank(std::string_view(p, N));
    uint64_t differ = 0;
    for (size_t i = 0; i + 8 <= N; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        differ |= w ^ BLANKS;
    }
    if (N % 8 != 0) {
        uint64_t w;
        std::memcpy(&w, p + N - 8, 8);
        differ |= w ^ BLANKS;
    }
    return differ == 0;
}

// fit (forms/text.h) into a record's field.
template <size_t N>
void fit(std::string_view text, size_t width, FixedText<N>& out) {
    out.fit(text, width);
}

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

// The image of a record built from nothing: the bytes its encoder does not
// set stay blanks (addresses and MISC records) or zero (persons).
template <size_t N>
std::array<uint8_t, N> blankimage() {
    std::array<uint8_t, N> b;
    b.fill(' ');
    return b;
}

// ---- NAME file: person record ----
struct Person {
    std::array<uint8_t, NAMELEN> raw{};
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
    FixedText<20> surname;
    FixedText<30> given;
};
Person decodeperson(const Bytes& rec);
Bytes encodeperson(const Person& p);
// The same into existing storage, for the readers that run once per record
// of a large file: nothing is allocated once the buffers have their size.
void decodeperson(const Bytes& rec, Person& p);
void decodeperson(const uint8_t* rec, Person& p);  // the NAMELEN bytes at rec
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
    std::array<uint8_t, LONGADDRLEN> raw = blankimage<LONGADDRLEN>();  // the first addrreclen bytes hold it
    bool longlayout = false;
    uint8_t rtype = RT_ADDRESS;
    int16_t recid = 0;
    uint8_t ownertype = RT_PERSON;
    int16_t ownerid = 0, nextaddr = 0, cmtref = 0;
    int16_t fromyear = 0, frommmdd = 0, toyear = 0, tommdd = 0;
    int16_t phonearea = 0, phoneexch = 0, phonenum = 0;  // Short
    FixedText<14> phone;                                 // Long only
    FixedText<30> line1, line2;
    FixedText<20> city;        // 15 Short, 20 Long
    FixedText<12> state, zip;  // 4 and 5 Short, 12 and 12 Long
    FixedText<16> country;     // Long only
};
Address decodeaddress(const Bytes& rec, bool longlayout);
Bytes encodeaddress(const Address& a);
void decodeaddress(const Bytes& rec, bool longlayout, Address& a);
void decodeaddress(const uint8_t* rec, bool longlayout, Address& a);  // addrreclen bytes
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
// The same into the PHONELEN characters at out.
constexpr size_t PHONELEN = 14;
void phonetext(const Address& a, char* out);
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
    std::array<uint8_t, MISCLEN> raw = blankimage<MISCLEN>();
    MiscHead h;
    Chain c;
    int16_t placeref = 0, wife = 0, wifenext = 0;
    FixedText<12> mstatus, estatus;
};
Family decodefamily(const Bytes& rec);
Bytes encodefamily(const Family& f);
void decodefamily(const Bytes& rec, Family& f);
void decodefamily(const uint8_t* rec, Family& f);  // MISCLEN bytes
void encodefamily(const Family& f, Bytes& out);
void encodefamily(const Family& f, uint8_t* out);  // MISCLEN bytes

struct Places {
    std::array<uint8_t, MISCLEN> raw = blankimage<MISCLEN>();
    MiscHead h;
    FixedText<22> place1, place2;
};
Places decodeplaces(const Bytes& rec);
Bytes encodeplaces(const Places& p);
void decodeplaces(const Bytes& rec, Places& p);
void decodeplaces(const uint8_t* rec, Places& p);  // MISCLEN bytes
void encodeplaces(const Places& p, Bytes& out);
void encodeplaces(const Places& p, uint8_t* out);  // MISCLEN bytes

struct Comment {
    std::array<uint8_t, MISCLEN> raw = blankimage<MISCLEN>();
    MiscHead h;
    int16_t nextrec = 0, prevrec = 0, cseq = 0;
    FixedText<38> ctext;
};
Comment decodecomment(const Bytes& rec);
Bytes encodecomment(const Comment& c);
void decodecomment(const Bytes& rec, Comment& c);
void decodecomment(const uint8_t* rec, Comment& c);  // MISCLEN bytes
void encodecomment(const Comment& c, Bytes& out);
void encodecomment(const Comment& c, uint8_t* out);  // MISCLEN bytes

// Education, work, military or medical record; which texts it has depends
// on its kind.
struct Detail {
    std::array<uint8_t, MISCLEN> raw = blankimage<MISCLEN>();
    MiscHead h;
    Chain c;
    FixedText<8> level;  // education
    FixedText<9> subject1, subject2;
    FixedText<4> degree;
    FixedText<30> wtitle;  // work
    FixedText<22> mrtext;  // military
    FixedText<22> ditext;  // medical
    FixedText<8> estext;   // military, medical
};
Detail decodedetail(const Bytes& rec);
Bytes encodedetail(const Detail& d);
void decodedetail(const Bytes& rec, Detail& d);
void decodedetail(const uint8_t* rec, Detail& d);  // MISCLEN bytes
void encodedetail(const Detail& d, Bytes& out);
void encodedetail(const Detail& d, uint8_t* out);  // MISCLEN bytes

}  // namespace kx
