// Record layouts: field positions, templates, the phone encoding, and the
// bytes this program does not interpret surviving every rewrite.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "db/records.h"
#include "forms/text.h"
#include "suite/dbbuilder.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;

namespace {

// Checks that records turn into bytes and back without loss. Layout tests fill a struct with
// distinct values, encode it and look at fixed offsets, counted from 0; rewrite tests go the other
// way, decoding an image, encoding it again and comparing the bytes. New records begin as a
// template image, so bytes that a test does not set have known values. The random images come from
// fixed seeds, which makes a failure repeat.
struct At {
    size_t offset;
    int16_t value;
};

// There is no bounds check: getint needs two bytes at the offset, which is why the person and
// address tests assert the image size first. The offset in the message tells which field moved.
void expectints(const Bytes& b, std::initializer_list<At> want, const char* what) {
    for (const At& a : want) EXPECT_EQ(getint(&b[a.offset]), a.value) << what << " at byte " << a.offset;
}

std::string textof(const Bytes& b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

Bytes randombytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace

// Every field lands at its own bytes: each is given a distinct value and
// found where the layout puts it.
TEST(RecordLayout, PersonFieldsAtTheirBytes) {
    Person p = newperson();
    p.recid = 7;
    p.father = 3, p.mother = 5, p.eldest = 9, p.nextfa = 11, p.nextmo = 13;
    p.placeref = 15, p.famref = 17, p.addrref = 19, p.cmtref = 21;
    p.eduref = 23, p.workref = 25, p.milref = 27, p.medref = 29;
    p.qualflags = 0xA5, p.pflags = 0x80, p.sex = 'M';
    p.byear = 1850, p.bmmdd = 312, p.btime = 630, p.dyear = 1920, p.dmmdd = 1225, p.dtime = 2359;
    p.surname = "ASHDOWN", p.given = "JOHN WILLIAM";
    Bytes b = encodeperson(p);
    ASSERT_EQ(b.size(), 100u);
    // The one-byte kind at 0 puts the first integers at odd offsets; after the single bytes at 33,
    // 34 and 37 they go on at 38.
    expectints(b, {{1, 7},     {3, 3},    {5, 5},    {7, 9},     {9, 11},    {11, 13},  {13, 15},
                   {15, 17},   {19, 19},  {21, 21},  {23, 23},   {25, 25},   {27, 27},  {29, 29},
                   {38, 1850}, {40, 312}, {42, 630}, {44, 1920}, {46, 1225}, {48, 2359}},
               "person");
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[33], 0xA5);
    EXPECT_EQ(b[34], 0x80);
    EXPECT_EQ(b[37], 'M');
    EXPECT_EQ(textof(b, 50, 20), "ASHDOWN             ");
    EXPECT_EQ(textof(b, 70, 30), "JOHN WILLIAM                  ");
    // The reserved integers of the template stay zero.
    expectints(b, {{17, 0}, {31, 0}, {35, 0}}, "reserved");
}

// A text field holds its characters in the record itself and blanks past
// them: a shorter text over a longer one leaves nothing of the longer in
// the image, and a text longer than the field keeps what the field holds.
TEST(RecordLayout, ATextFieldKeepsNothingOfAnEarlierLongerText) {
    Person p = newperson();
    p.surname = "MONTGOMERY-WHITTAKER";
    // The first name fills all 20 characters, so blanks rather than remains must fill the 18 after
    // "AB".
    p.surname = "AB";
    p.given = std::string(40, 'G');
    EXPECT_EQ(p.surname, "AB");
    EXPECT_EQ(p.given.size(), 30u);
    Bytes b = encodeperson(p);
    EXPECT_EQ(textof(b, 50, 20), fit("AB", 20));
    EXPECT_EQ(textof(b, 70, 30), std::string(30, 'G'));
    EXPECT_TRUE(allblank(FixedText<12>()));
    FixedText<12> t;
    // The stored characters and the length are checked apart: after an empty text the seven
    // letters must be blanked, and empty() must also hold.
    t.fit("MARRIED", 12);
    t = "";
    EXPECT_TRUE(allblank(t));
    EXPECT_TRUE(t.empty());
}

TEST(RecordLayout, AddressFieldsInBothLayouts) {
    // The flag picks the layout: false is Short with 108 bytes, true is Long with 152.
    Address s = newaddress(false);
    s.recid = 4, s.ownertype = RT_FAMILY, s.ownerid = 6, s.nextaddr = 8, s.cmtref = 10;
    s.fromyear = 1901, s.frommmdd = 1019, s.toyear = 1950, s.tommdd = 101;
    // The Short layout has three integers for the phone, so 0198 is held as 198 and its leading
    // zero returns when the text is made.
    s.phonearea = 617, s.phoneexch = 555, s.phonenum = 198;
    s.line1 = "22 WALNUT PARK", s.line2 = "REAR", s.city = "NEWTON CENTRE MASS", s.state = "MASS", s.zip = "024581";
    Bytes b = encodeaddress(s);
    ASSERT_EQ(b.size(), 108u);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[3], RT_FAMILY);
    expectints(b,
               {{1, 4},
                {4, 6},
                {6, 8},
                {8, 10},
                {10, 1901},
                {12, 1019},
                {14, 1950},
                {16, 101},
                {18, 617},
                {20, 555},
                {22, 198}},
               "short address");
    EXPECT_EQ(textof(b, 24, 30), fit("22 WALNUT PARK", 30));
    EXPECT_EQ(textof(b, 54, 30), fit("REAR", 30));
    EXPECT_EQ(textof(b, 84, 15), "NEWTON CENTRE M");  // cut at the Short width
    EXPECT_EQ(textof(b, 99, 4), "MASS");
    EXPECT_EQ(textof(b, 103, 5), "02458");

    Address l = newaddress(true);
    l.recid = 4, l.cmtref = 10, l.phone = "617-555-0198";
    l.line1 = "22 WALNUT PARK", l.line2 = "REAR", l.city = "NEWTON CENTRE MASS", l.state = "MASSACHUSETTS";
    l.zip = "02458-1234", l.country = "UNITED STATES";
    b = encodeaddress(l);
    ASSERT_EQ(b.size(), 152u);
    expectints(b, {{1, 4}, {8, 10}}, "long address");
    EXPECT_EQ(textof(b, 18, 14), "617-555-0198  ");
    EXPECT_EQ(textof(b, 32, 30), fit("22 WALNUT PARK", 30));
    EXPECT_EQ(textof(b, 62, 30), fit("REAR", 30));
    EXPECT_EQ(textof(b, 92, 20), "NEWTON CENTRE MASS  ");
    EXPECT_EQ(textof(b, 112, 12), "MASSACHUSETT");
    EXPECT_EQ(textof(b, 124, 12), "02458-1234  ");
    EXPECT_EQ(textof(b, 136, 16), "UNITED STATES   ");
}

TEST(RecordLayout, MiscKindsAtTheirBytes) {
    // Decoding the template gives an empty record to fill. Its kind byte is blank, so the head
    // must be set before encoding.
    Family f = decodefamily(newmiscimage());
    f.h = MiscHead{RT_FAMILY, 12, RT_PERSON, 3};
    f.c = Chain{14, 16, 18, 1875, 612, 1889, 217};
    f.placeref = 20, f.wife = 22, f.wifenext = 24, f.mstatus = "Married", f.estatus = "Widowed";
    Bytes b = encodefamily(f);
    expectints(b,
               {{1, 12},
                {4, 3},
                {6, 14},
                {8, 16},
                {10, 18},
                {12, 1875},
                {14, 612},
                {16, 1889},
                {18, 217},
                {20, 20},
                {22, 22},
                {24, 24}},
               "family");
    EXPECT_EQ(b[0], RT_FAMILY);
    EXPECT_EQ(b[3], RT_PERSON);
    EXPECT_EQ(textof(b, 26, 12), "Married     ");
    EXPECT_EQ(textof(b, 38, 12), "Widowed     ");

    Comment c = decodecomment(newmiscimage());
    c.h = MiscHead{RT_COMMENT, 30, RT_ADDRESS, 2};
    // A comment has its own links at 6 and 8 and cseq at 10 in place of a Chain, which leaves 38
    // bytes for the text.
    c.nextrec = 31, c.prevrec = 29, c.cseq = 2, c.ctext = "the text";
    b = encodecomment(c);
    expectints(b, {{1, 30}, {4, 2}, {6, 31}, {8, 29}, {10, 2}}, "comment");
    EXPECT_EQ(textof(b, 12, 38), fit("the text", 38));

    Places pl = decodeplaces(newmiscimage());
    pl.h = MiscHead{RT_PLACES, 5, RT_FAMILY, 4};
    // Two texts of 22 fill bytes 6 to 49, so this kind has no room for a Chain.
    pl.place1 = "DOVER", pl.place2 = "BOSTON";
    b = encodeplaces(pl);
    EXPECT_EQ(textof(b, 6, 22), fit("DOVER", 22));
    EXPECT_EQ(textof(b, 28, 22), fit("BOSTON", 22));

    struct Texts {
        uint8_t kind;
        std::string image;  // bytes 20-49 as the texts of the kind fill them
    };
    // Education divides the 30 bytes into 8, 9, 9 and 4; work uses one text of 30; military and
    // medical use 22 and 8.
    const Texts kinds[] = {
        {RT_EDUCATION, "COLLEGE LAW      HISTORY  LLB "},
        {RT_WORK, "ATTORNEY AT LAW               "},
        {RT_MILITARY, "US ARMY               SGT     "},
        {RT_MEDICAL, "TUBERCULOSIS          1889    "},
    };
    for (const Texts& k : kinds) {
        Detail d = decodedetail(newmiscimage());
        d.h = MiscHead{k.kind, 9, RT_PERSON, 1};
        d.c.nextrec = 40;
        // The texts of all four kinds are filled in on each round, so a text written for the wrong
        // kind would spoil the image.
        d.level = "COLLEGE", d.subject1 = "LAW", d.subject2 = "HISTORY", d.degree = "LLB";
        d.wtitle = "ATTORNEY AT LAW";
        d.mrtext = "US ARMY", d.ditext = "TUBERCULOSIS";
        d.estext = k.kind == RT_MILITARY ? "SGT" : "1889";
        b = encodedetail(d);
        EXPECT_EQ(b[0], k.kind);
        EXPECT_EQ(getint(&b[6]), 40);
        EXPECT_EQ(textof(b, 20, 30), k.image) << "kind " << int(k.kind);
    }
}

TEST(RecordLayout, TemplatesAreTheFixedImages) {
    Bytes p = newpersonimage();
    ASSERT_EQ(p.size(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        uint8_t want = i == 0 ? 1 : i == 37 ? 'U' : i < 50 ? 0 : ' ';
        EXPECT_EQ(p[i], want) << "person byte " << i;
    }
    for (bool lng : {false, true}) {
        Bytes a = newaddressimage(lng);
        ASSERT_EQ(a.size(), lng ? 152u : 108u);
        for (size_t i = 0; i < a.size(); ++i) {
            // The integers end at 17 in Long and at 23 in Short, which has the phone there. Bytes
            // 1 and 2, the id, are blanks and not zero: read as an integer they give 0x2020 =
            // 8224, so a new record needs its id set.
            size_t lastzero = lng ? 17 : 23;
            uint8_t want = i == 0 ? 2 : i == 3 ? 1 : (i >= 4 && i <= lastzero) ? 0 : ' ';
            // A Long record's phone text is that of no phone.
            if (lng && i >= 18 && i < 32) want = static_cast<uint8_t>("000-000-0000  "[i - 18]);
            EXPECT_EQ(a[i], want) << (lng ? "long" : "short") << " address byte " << i;
        }
    }
    Bytes m = newmiscimage();
    ASSERT_EQ(m.size(), 50u);
    // The zeros run to byte 25, where the integers of a family end. In a places or comment record
    // some of them lie under the text until it is assigned.
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(m[i], (i >= 4 && i <= 25) ? 0 : ' ') << "misc byte " << i;
}

TEST(PhoneEncoding, ShortIntegersToText) {
    struct Case {
        int16_t area, exch, num;
        const char* text;
    };
    // Parts are filled with zeros to 3, 3 and 4 digits, then two blanks bring the text to 14: 5,
    // 12, 7 gives "005-012-0007  ".
    const Case cases[] = {
        {0, 0, 0, "000-000-0000  "},      {1, 2, 3, "001-002-0003  "},       {5, 12, 7, "005-012-0007  "},
        {0, 555, 1234, "000-555-1234  "}, {617, 555, 198, "617-555-0198  "},
    };
    for (const Case& c : cases) {
        Address a = newaddress(false);
        a.phonearea = c.area, a.phoneexch = c.exch, a.phonenum = c.num;
        EXPECT_EQ(phonetext(a), c.text);
    }
}

TEST(PhoneEncoding, TextToEitherLayout) {
    Address s = newaddress(false);
    setphone(s, "012-345-6789");
    EXPECT_EQ(s.phonearea, 12);
    EXPECT_EQ(s.phoneexch, 345);
    EXPECT_EQ(s.phonenum, 6789);
    setphone(s, "");
    EXPECT_EQ(s.phonearea + s.phoneexch + s.phonenum, 0);  // no number reads as 0

    Address l = newaddress(true);
    // In Long the text is stored as typed without being split into numbers: 21 characters, cut to
    // 14.
    setphone(l, "(617) 555-0198 ext 12");
    EXPECT_EQ(l.phone, "(617) 555-0198");  // the text, cut to 14
    EXPECT_EQ(phonetext(l), "(617) 555-0198");
}

// Bits 0-6 of pflags and every reserved byte survive a record being read,
// changed and written.
TEST(RecordRewrite, UninterpretedBytesSurvive) {
    std::mt19937 rng(17);
    Bytes img = randombytes(rng, 100);
    img[0] = RT_PERSON;
    // 0x55 has bit 7 clear and a mix of ones and zeros below it. Setting the flag adds 0x80,
    // giving 0xD5; clearing it must give 0x55 back.
    img[34] = 0x55;
    Person p = decodeperson(img);
    setusflag(p, true);
    p.surname = "CHANGED";
    Bytes out = encodeperson(p);
    EXPECT_EQ(out[34], 0xD5);
    for (size_t i = 0; i < 100; ++i) {
        if (i == 34 || (i >= 50 && i < 70)) continue;
        EXPECT_EQ(out[i], img[i]) << "byte " << i;
    }
    setusflag(p, false);
    EXPECT_EQ(encodeperson(p)[34], 0x55);
}

// Decoding and encoding again gives the same bytes for every kind of record,
// whatever the bytes hold: odd reserved bytes, zero bytes inside texts,
// records of kinds this program does not use.
TEST(RecordRewrite, EncodeOfDecodeIsIdentityOnAnyBytes) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        Bytes n = randombytes(rng, 100);
        EXPECT_EQ(encodeperson(decodeperson(n)), n);
        Bytes s = randombytes(rng, 108);
        EXPECT_EQ(encodeaddress(decodeaddress(s, false)), s);
        Bytes l = randombytes(rng, 152);
        EXPECT_EQ(encodeaddress(decodeaddress(l, true)), l);
        // One image goes through three decoders without a matching kind byte, so each has to carry
        // byte 0 along as found.
        Bytes m = randombytes(rng, 50);
        EXPECT_EQ(encodefamily(decodefamily(m)), m);
        EXPECT_EQ(encodeplaces(decodeplaces(m)), m);
        EXPECT_EQ(encodecomment(decodecomment(m)), m);
        // 7 to 10 are the detail kinds found in the sample database; the bytes of 6, 11 and 0xFF
        // must come back unchanged as well.
        for (int kind : {7, 8, 9, 10, 6, 11, 0xFF}) {
            m[0] = static_cast<uint8_t>(kind);
            EXPECT_EQ(encodedetail(decodedetail(m)), m) << "kind " << kind;
        }
        Bytes c = randombytes(rng, 50);
        EXPECT_EQ(encodecontrol(decodecontrol(c)), c);
        Bytes x = randombytes(rng, 28);
        EXPECT_EQ(encodeindxheader(decodeindxheader(x)), x);
        Bytes w = randombytes(rng, 101);
        EXPECT_EQ(encodeselectheader(decodeselectheader(w)), w);
    }
}

TEST(RecordRewrite, EncodeOfDecodeIsIdentityOnTheSampleDatabase) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    std::string msg;
    ASSERT_TRUE(writesampledatabase(st->set, msg)) << msg;
    DbBuilder db = readdatabase(st->set);
    // Starts at one record's length, which steps over the control record at 0; a short piece at
    // the end is not visited. With 100-byte records, 300 bytes give checks at 100 and 200.
    auto each = [](const Bytes& img, size_t len, auto check) {
        for (size_t at = len; at + len <= img.size(); at += len) check(Bytes(img.begin() + at, img.begin() + at + len));
    };
    each(db.name, 100, [](const Bytes& r) { EXPECT_EQ(encodeperson(decodeperson(r)), r); });
    each(db.addr, 108, [](const Bytes& r) { EXPECT_EQ(encodeaddress(decodeaddress(r, false)), r); });
    std::set<uint8_t> kinds;
    each(db.misc, 50, [&](const Bytes& r) {
        kinds.insert(r[0]);
        switch (r[0]) {
        case RT_FAMILY: EXPECT_EQ(encodefamily(decodefamily(r)), r); break;
        case RT_PLACES: EXPECT_EQ(encodeplaces(decodeplaces(r)), r); break;
        case RT_COMMENT: EXPECT_EQ(encodecomment(decodecomment(r)), r); break;
        default: EXPECT_EQ(encodedetail(decodedetail(r)), r); break;
        }
    });
    // Without this check a sample that lacked a kind would pass with that decoder untried.
    EXPECT_EQ(kinds, (std::set<uint8_t>{3, 4, 5, 7, 8, 9, 10}));
    for (const Bytes* ctl : {&db.name, &db.misc}) {
        // A control record is read from the first 50 bytes, even in name, whose records are 100
        // long.
        Bytes r(ctl->begin(), ctl->begin() + 50);
        EXPECT_EQ(encodecontrol(decodecontrol(r)), r);
    }
}

// A struct reused for records of several kinds keeps nothing of the last.
TEST(RecordRewrite, DecodingIntoUsedStorageLeavesNothingBehind) {
    DbBuilder db;
    int16_t p = addperson(db, "A", "B");
    int16_t edu = addeducation(db, p, "COLLEGE", "LAW", "", "LLB");
    int16_t work = addwork(db, p, "CLERK");
    Detail d;
    decodedetail(miscrecord(db, edu), d);
    // The second decode goes into the struct that still holds the education record, so it must
    // blank the texts a work record does not have.
    decodedetail(miscrecord(db, work), d);
    EXPECT_EQ(d.level, "");
    EXPECT_EQ(d.wtitle, fit("CLERK", 30));
    EXPECT_EQ(encodedetail(d), miscrecord(db, work));

    Address a;
    decodeaddress(newaddressimage(true), true, a);
    // Short has no country, so its decode has to empty the field itself; encoding alone would not
    // show what was left.
    a.country = "CANADA";
    decodeaddress(newaddressimage(false), false, a);
    EXPECT_EQ(a.country, "");
    EXPECT_EQ(encodeaddress(a), newaddressimage(false));
}

TEST(IndxHeader, StartRecordFollowsTheHeaderLength) {
    struct Case {
        uint8_t byte1;
        long firstbyte;  // byte offset of the first entry
    };
    // The header length is byte 1 without its top bit, and entries start on a two-byte record. 30
    // | 0x80 is 158 and still gives byte 30, record 15; 29 is rounded up to 30.
    const Case cases[] = {{28, 28}, {30, 30}, {28 | 0x80, 28}, {30 | 0x80, 30}, {29, 30}, {14, 14}};
    for (const Case& c : cases) {
        long start = indxstartrecord(c.byte1);
        EXPECT_EQ(start * 2, c.firstbyte) << "byte 1 = " << int(c.byte1);
    }
}
