// F5, what the records of a transfer file become: persons and families,
// their places, the education, work, military and medical chains,
// addresses, comments, and the family pointer fix-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include "db/db.h"
#include "forms/text.h"
#include "shell/functions.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;

namespace {

struct Imported {
    std::unique_ptr<State> st;
    DbBuilder db;                     // the database after the import
    std::vector<std::string> unused;  // the unprocessed lines as printed
};

struct Options {
    uint16_t mask = 255;
    std::string limit;  // typed over the marriage limit; empty keeps it
};

// Imports the header line, the body and the end line into the database
// `before`, printing the unprocessed lines, and reads the result back.
Imported runimport(const std::vector<std::string>& body, const DbBuilder& before = DbBuilder(),
                   const Options& o = Options()) {
    Imported r;
    r.st = kxt::startedstate();
    State& st = *r.st;
    st.infomask = o.mask;
    writedatabase(before, st.set);
    std::string text = "0HH\r\n";
    for (const auto& l : body) text += l + "\r\n";
    text += "0ND \r\n";
    kxt::writefile(trimright(st.set.filenames[10]), text);
    st.plat.env.given["KELDORA_LPT1"] = "LPT1.OUT";
    Console& con = st.plat.con;
    if (personcount(before) > 0) typekeys(con, {K_ENTER});
    if (o.mask & INFO_SPOUSE) {
        if (!o.limit.empty()) {
            typekeys(con, {ext(SCAN_CTRLEND)});
            typetext(con, o.limit);
        }
        typekeys(con, {K_ENTER});
    }
    typekeys(con, {'y', 'y', K_ENTER});
    importfile(st);
    closeall(st);
    // Every answer was taken, and the import came to its end.
    EXPECT_TRUE(con.script.empty());
    EXPECT_NE(kxt::rowtext(st, 25).find("Import Finished at "), std::string::npos);
    r.db = readdatabase(st.set);
    // The import leaves the index and the selection to the suite's other
    // programs; the links are what the checks here are about.
    r.db.indx.clear();
    r.db.select.clear();
    const std::string printer = "LPT1.OUT";
    for (const auto& l : kxt::crlflines(kxt::readfile(printer))) r.unused.push_back(l.substr(9));
    ::unlink(printer.c_str());
    return r;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

}  // namespace

// ---- persons ----

TEST(ImportPerson, FieldsFlagsAndQualifiers) {
    kxt::ScratchDir dir;
    auto r = runimport({
        "0@1@II",
        "1AF 77 ",
        "1NM SMITH, JOHN PAUL",
        "1US Y",
        "1SX M",
        "1BD 18500312?",
        "1TB 0930",
        "1DD 19100101@",
        "1TD 12",
        "1FA @2@*",
        "1MO @3@I",
        "1FY @4@",
        "1MY @5@",
        "1OC @6@",
        "0@2@II",
        "1NM MARY /JONES/",
        "1US N",
        "1BD 18520000!",
        "1DD 00000000?",
        "1FA @7@?",
        "1MO @8@",
        // Qualifier bits are only ever set: "*" and then "?" give both.
        "0@3@II",
        "1FA @1@",
        "1MO @1@*",
        "1MO @1@?",
        "0@4@II",
        "0@5@II",
        "0@6@II",
        "0@7@II",
        "0@8@II",
    });
    EXPECT_TRUE(r.unused.empty());
    ASSERT_EQ(personcount(r.db), 8);

    Person a = person(r.db, 1);
    EXPECT_EQ(a.recid, 1);
    EXPECT_EQ(a.surname, fit("SMITH", 20));
    EXPECT_EQ(a.given, fit("JOHN PAUL", 30));
    EXPECT_TRUE(usflag(a));
    EXPECT_EQ(a.sex, 'M');
    EXPECT_EQ(a.byear, 1850);
    EXPECT_EQ(a.bmmdd, 312);
    EXPECT_EQ(a.btime, 930);
    EXPECT_EQ(a.dyear, 1910);
    EXPECT_EQ(a.dmmdd, 101);
    EXPECT_EQ(a.dtime, 12);
    EXPECT_EQ(a.father, 2);
    EXPECT_EQ(a.mother, 3);
    EXPECT_EQ(a.nextfa, 4);
    EXPECT_EQ(a.nextmo, 5);
    EXPECT_EQ(a.eldest, 6);
    // "*" after the father, "?" after the birth date; "I" and "@" (what
    // the export writes for both bits) set both.
    EXPECT_EQ(a.qualflags, 0x01 | 0x04 | 0x08 | 0x10 | 0x40 | 0x80);

    Person b = person(r.db, 2);
    EXPECT_EQ(b.surname, fit("JONES", 20));
    EXPECT_EQ(b.given, fit("MARY", 30));
    EXPECT_FALSE(usflag(b));
    EXPECT_EQ(b.byear, 1852);
    EXPECT_EQ(b.bmmdd, 0);
    EXPECT_EQ(b.mother, 8);
    EXPECT_EQ(b.qualflags, 0x02 | 0x20 | 0x40);

    Person c = person(r.db, 3);
    EXPECT_EQ(c.qualflags, 0x04 | 0x08);
    EXPECT_EQ(c.sex, 'U');
    EXPECT_EQ(c.surname, blanks(20));
    EXPECT_EQ(c.placeref, 0);
}

TEST(ImportPerson, BirthAndDeathPlacesMakeOnePlacesRecord) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1BP FIRST", "1BP BOSTON", "1DP SALEM", "0@2@II", "1BP", "1DP   "});
    EXPECT_TRUE(r.unused.empty());
    ASSERT_EQ(misccount(r.db), 1);
    EXPECT_EQ(person(r.db, 1).placeref, 1);
    Places pl = places(r.db, 1);
    EXPECT_EQ(pl.h.rtype, RT_PLACES);
    EXPECT_EQ(pl.h.recid, 1);
    EXPECT_EQ(pl.h.ownertype, RT_PERSON);
    EXPECT_EQ(pl.h.ownerid, 1);
    EXPECT_EQ(pl.place1, fit("BOSTON", 22));
    EXPECT_EQ(pl.place2, fit("SALEM", 22));
    // Blank places make no record.
    EXPECT_EQ(person(r.db, 2).placeref, 0);
}

TEST(ImportPerson, LinesOfTypesSwitchedOffAreUnprocessed) {
    kxt::ScratchDir dir;
    // Everything but spouse records and the ADDR file's type.
    Options o;
    o.mask = 255 & ~(INFO_PLACES | INFO_EDUCATION | INFO_COMMENT);
    auto r = runimport({"0@1@II", "1BP BOSTON", "1DP SALEM", "1ER ", "2EL PRIMARY", "2DB 18600000", "1CM A NOTE",
                        "1CT GOES ON", "1SX F"},
                       DbBuilder(), o);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1BP BOSTON", "1DP SALEM", "1ER ", "2EL PRIMARY", "2DB 18600000",
                                                  "1CM A NOTE", "1CT GOES ON"}));
    Person p = person(r.db, 1);
    EXPECT_EQ(p.placeref, 0);
    EXPECT_EQ(p.eduref, 0);
    EXPECT_EQ(p.cmtref, 0);
    EXPECT_EQ(p.sex, 'F');
    EXPECT_EQ(misccount(r.db), 0);
}

TEST(ImportPerson, TheSameTransferIdTwiceKeepsTheSecondRecord) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1NM FIRST, ONE", "1BP BOSTON", "0@1@II", "1NM SECOND, TWO"});
    ASSERT_EQ(personcount(r.db), 1);
    EXPECT_EQ(person(r.db, 1).surname, fit("SECOND", 20));
    EXPECT_EQ(person(r.db, 1).placeref, 0);
    // The first one's places record stays, named by nobody.
    EXPECT_EQ(misccount(r.db), 1);
}

TEST(ImportPerson, NewPersonsFollowTheExistingOnes) {
    kxt::ScratchDir dir;
    DbBuilder before;
    for (int i = 0; i < 250; ++i) addperson(before, "OLD", "ONE");
    auto r = runimport({"0@1@II", "1NM NEW, ONE", "1FA @3@", "0@3@II", "1OC @1@",
                        // The largest transfer id whose person id fits 16 bits, and
                        // the first beyond it, and references likewise.
                        "0@32517@II", "1MO @32517@", "1FA @32518@", "0@32518@II", "1NM TOO, FAR",
                        // A transfer id below 1 and a reference below 1.
                        "0@-3@II", "1NM NEG, ONE", "0@2@II", "1FA @0@", "1MO @-1@"},
                       before);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1FA @32518@", "0@32518@II", "1NM TOO, FAR", "0@-3@II",
                                                  "1NM NEG, ONE", "1FA @0@", "1MO @-1@"}));
    EXPECT_EQ(personcount(r.db), 32767);
    EXPECT_EQ(person(r.db, 251).surname, fit("NEW", 20));
    EXPECT_EQ(person(r.db, 251).father, 253);
    EXPECT_EQ(person(r.db, 253).eldest, 251);
    EXPECT_EQ(person(r.db, 32767).mother, 32767);
    EXPECT_EQ(person(r.db, 252).father, 0);
    EXPECT_EQ(person(r.db, 250).surname, fit("OLD", 20));
    // Ids the file did not use stay blank.
    EXPECT_EQ(record(r.db, DbFile::Name, 255 + 1), Bytes(NAMELEN, 0));
}

// ---- families ----

TEST(ImportFamily, ARecordWithoutLinesIsAMarriedCouple) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@M1@FI"});
    ASSERT_EQ(misccount(r.db), 1);
    Family f = family(r.db, 1);
    EXPECT_EQ(f.h.rtype, RT_FAMILY);
    EXPECT_EQ(f.h.recid, 1);
    EXPECT_EQ(f.h.ownertype, RT_PERSON);
    EXPECT_EQ(f.h.ownerid, 0);
    EXPECT_EQ(f.mstatus, fit("Married", 12));
    EXPECT_EQ(f.estatus, blanks(12));
    EXPECT_EQ(f.wife, 0);
    EXPECT_EQ(f.c.nextrec, 0);
    EXPECT_EQ(f.wifenext, 0);
    EXPECT_EQ(f.placeref, 0);
    EXPECT_EQ(f.c.cmtref, 0);
    EXPECT_EQ(f.c.fromyear, 0);
}

TEST(ImportFamily, FieldsAndPlaces) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1SX M", "0@2@II", "0@M1@FI", "1HU @1@", "1WF @2@", "1MS Divorced", "1MD 18701105",
                        "1PM BOSTON", "1ES Widowed", "1DE 18900200", "1PD SALEM"});
    EXPECT_TRUE(r.unused.empty());
    Family f = family(r.db, 1);
    EXPECT_EQ(f.h.ownerid, 1);
    EXPECT_EQ(f.wife, 2);
    EXPECT_EQ(f.mstatus, fit("Divorced", 12));
    EXPECT_EQ(f.estatus, fit("Widowed", 12));
    EXPECT_EQ(f.c.fromyear, 1870);
    EXPECT_EQ(f.c.frommmdd, 1105);
    EXPECT_EQ(f.c.toyear, 1890);
    EXPECT_EQ(f.c.tommdd, 200);
    ASSERT_EQ(f.placeref, 2);
    Places pl = places(r.db, 2);
    EXPECT_EQ(pl.h.ownertype, RT_FAMILY);
    EXPECT_EQ(pl.h.ownerid, 1);
    EXPECT_EQ(pl.place1, fit("BOSTON", 22));
    EXPECT_EQ(pl.place2, fit("SALEM", 22));
}

TEST(ImportFamily, WithPlacesOffMarriagePlacesAreTakenAndDropped) {
    kxt::ScratchDir dir;
    Options o;
    o.mask = 255 & ~INFO_PLACES;
    auto r = runimport({"0@M1@FI", "1PM BOSTON", "1PD SALEM"}, DbBuilder(), o);
    EXPECT_TRUE(r.unused.empty());
    EXPECT_EQ(misccount(r.db), 1);
    EXPECT_EQ(family(r.db, 1).placeref, 0);
}

TEST(ImportFamily, MarriagesBeyondTheLimitAreUnprocessed) {
    kxt::ScratchDir dir;
    Options o;
    o.limit = "3";
    auto r = runimport({"0@M3@FI", "1HO @M5@", "1WO @M3@", "0@M4@FI", "1HU @1@", "1MS Married", "0@M-1@FI", "0@M0@FI",
                        "0@1@II", "1OF @M4@", "1OF @M0@"},
                       DbBuilder(), o);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1HO @M5@", "0@M4@FI", "1HU @1@", "1MS Married", "0@M-1@FI",
                                                  "0@M0@FI", "1OF @M4@", "1OF @M0@"}));
    EXPECT_EQ(r.st->marrlimit, 3);
    ASSERT_EQ(misccount(r.db), 1);
    EXPECT_EQ(family(r.db, 1).wifenext, 1);
    EXPECT_EQ(person(r.db, 1).famref, 0);
}

TEST(ImportFamily, WithSpouseRecordsOffFamiliesAndTheirLinksAreUnprocessed) {
    kxt::ScratchDir dir;
    Options o;
    o.mask = 255 & ~INFO_SPOUSE;
    auto r = runimport({"0@1@II", "1OF @M1@", "0@M1@FI", "1HU @1@"}, DbBuilder(), o);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1OF @M1@", "0@M1@FI", "1HU @1@"}));
    EXPECT_EQ(misccount(r.db), 0);
    EXPECT_EQ(personcount(r.db), 1);
}

// ---- education, work, military and medical records ----

TEST(ImportChained, RecordsOfOneKindFormTheirPersonsChain) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II",          "1ER ",         "2EL PRIMARY",  "2SU MATHS",    "2SU LATIN",
                        "2SU GREEKLONGER", "2DG BA",       "2DB 18600000", "2DE 18660701", "1ER ",
                        "2EL HIGH",        "1ME ",         "2DI MEASLES",  "2ES CURED",    "1ME ",
                        "2DI FLU",         "1MI ",         "2MR ARMY",     "2ES SGT",      "1WR ",
                        "2WT CARPENTER",   "2DB 18700000", "2DD 18800000", "3XX DEEPER"});
    EXPECT_EQ(r.unused, (std::vector<std::string>{"2DD 18800000", "3XX DEEPER"}));
    Person p = person(r.db, 1);

    ASSERT_EQ(recordchain(r.db, p.eduref), (std::vector<int16_t>{1, 2}));
    Detail e = detail(r.db, 1);
    EXPECT_EQ(e.h.rtype, RT_EDUCATION);
    EXPECT_EQ(e.h.ownertype, RT_PERSON);
    EXPECT_EQ(e.h.ownerid, 1);
    EXPECT_EQ(e.level, fit("PRIMARY", 8));
    EXPECT_EQ(e.subject1, fit("MATHS", 9));
    EXPECT_EQ(e.subject2, "GREEKLONG");  // the third SU overwrites the second
    EXPECT_EQ(e.degree, fit("BA", 4));
    EXPECT_EQ(e.c.fromyear, 1860);
    EXPECT_EQ(e.c.frommmdd, 0);
    EXPECT_EQ(e.c.toyear, 1866);
    EXPECT_EQ(e.c.tommdd, 701);
    Detail e2 = detail(r.db, 2);
    EXPECT_EQ(e2.level, fit("HIGH", 8));
    EXPECT_EQ(e2.subject1, blanks(9));
    EXPECT_EQ(e2.c.nextrec, 0);

    ASSERT_EQ(recordchain(r.db, p.medref), (std::vector<int16_t>{3, 4}));
    EXPECT_EQ(detail(r.db, 3).ditext, fit("MEASLES", 22));
    EXPECT_EQ(detail(r.db, 3).estext, fit("CURED", 8));
    EXPECT_EQ(detail(r.db, 4).estext, blanks(8));

    ASSERT_EQ(recordchain(r.db, p.milref), (std::vector<int16_t>{5}));
    EXPECT_EQ(detail(r.db, 5).h.rtype, RT_MILITARY);
    EXPECT_EQ(detail(r.db, 5).mrtext, fit("ARMY", 22));
    EXPECT_EQ(detail(r.db, 5).estext, fit("SGT", 8));

    ASSERT_EQ(recordchain(r.db, p.workref), (std::vector<int16_t>{6}));
    EXPECT_EQ(detail(r.db, 6).wtitle, fit("CARPENTER", 30));
    EXPECT_EQ(detail(r.db, 6).c.fromyear, 1870);
    EXPECT_EQ(detail(r.db, 6).c.toyear, 0);
    EXPECT_TRUE(checkdatabase(r.db).empty()) << checkdatabase(r.db).front();
}

TEST(ImportChained, ARecordOfTheSameKindLaterAppendsToTheChain) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1WR ", "2WT FIRST", "1ER ", "1WR ", "2WT SECOND"});
    Person p = person(r.db, 1);
    EXPECT_EQ(recordchain(r.db, p.workref), (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(recordchain(r.db, p.eduref), (std::vector<int16_t>{2}));
}

// ---- addresses ----

TEST(ImportAddress, ShortLayoutFields) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1AR ", "2DB 19000101", "2AD 1 MAIN ST", "2CY SPRINGFIELD-ON-SEA", "2CT BACK DOOR",
                        "2ST MASS", "2ZC 01234", "2PH 012-345-6789", "2CN USA", "2DE 19100000", "1AR ",
                        "2CT ONLY A CONTINUATION", "2CY SALEM"});
    EXPECT_EQ(r.unused, (std::vector<std::string>{"2CN USA", "2CT ONLY A CONTINUATION"}));
    Person p = person(r.db, 1);
    ASSERT_EQ(addresschain(r.db, p.addrref), (std::vector<int16_t>{1, 2}));
    Address a = address(r.db, 1);
    EXPECT_FALSE(a.longlayout);
    EXPECT_EQ(a.ownertype, RT_PERSON);
    EXPECT_EQ(a.ownerid, 1);
    EXPECT_EQ(a.line1, fit("1 MAIN ST", 30));
    EXPECT_EQ(a.line2, fit("BACK DOOR", 30));  // CT after AD, with a CY line between
    EXPECT_EQ(a.city, "SPRINGFIELD-ON-");
    EXPECT_EQ(a.state, "MASS");
    EXPECT_EQ(a.zip, "01234");
    EXPECT_EQ(a.phonearea, 12);
    EXPECT_EQ(a.phoneexch, 345);
    EXPECT_EQ(a.phonenum, 6789);
    EXPECT_EQ(a.fromyear, 1900);
    EXPECT_EQ(a.frommmdd, 101);
    EXPECT_EQ(a.toyear, 1910);
    Address b = address(r.db, 2);
    EXPECT_EQ(b.line2, blanks(30));
    EXPECT_EQ(b.city, fit("SALEM", 15));
    EXPECT_EQ(b.nextaddr, 0);
}

TEST(ImportAddress, LongLayoutFields) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@M1@FI", "1AR ", "2AD FARM", "2CT LANE", "2CT LANE TWO", "2CY SPRINGFIELD-ON-SEA-X",
                        "2ST MASSACHUSETTS", "2ZC 01234-5678", "2CN UNITED STATES", "2PH (555) 123-45"},
                       DbBuilder({1, 2, 3}, true));
    EXPECT_TRUE(r.unused.empty());
    ASSERT_EQ(family(r.db, 1).c.addrref, 1);
    Address a = address(r.db, 1);
    EXPECT_TRUE(a.longlayout);
    EXPECT_EQ(a.ownertype, RT_FAMILY);
    EXPECT_EQ(a.ownerid, 1);
    EXPECT_EQ(a.line2, fit("LANE TWO", 30));  // a second CT overwrites
    EXPECT_EQ(a.city, "SPRINGFIELD-ON-SEA-X");
    EXPECT_EQ(a.state, "MASSACHUSETT");
    EXPECT_EQ(a.zip, "01234-5678  ");
    EXPECT_EQ(a.country, fit("UNITED STATES", 16));
    EXPECT_EQ(a.phone, "(555) 123-45  ");
}

TEST(ImportAddress, AddressesAndCommentsOfAChainedRecordAreOwnedByIt) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1WR ", "2WT CLERK", "2CM AT THE BANK", "2AR ", "3AD HIGH ST", "3CM BY THE CHURCH",
                        "3CT ON THE HILL", "2DB 19000000", "1SX M"});
    EXPECT_TRUE(r.unused.empty());
    Person p = person(r.db, 1);
    ASSERT_EQ(p.workref, 1);
    Detail w = detail(r.db, 1);
    EXPECT_EQ(w.c.fromyear, 1900);
    EXPECT_EQ(commenttext(r.db, w.c.cmtref), "AT THE BANK");
    EXPECT_EQ(comment(r.db, w.c.cmtref).h.ownertype, RT_WORK);
    EXPECT_EQ(comment(r.db, w.c.cmtref).h.ownerid, 1);
    ASSERT_EQ(w.c.addrref, 1);
    Address a = address(r.db, 1);
    EXPECT_EQ(a.ownertype, RT_WORK);
    EXPECT_EQ(a.ownerid, 1);
    EXPECT_EQ(commenttext(r.db, a.cmtref), "BY THE CHURCH ON THE HILL");
    EXPECT_EQ(comment(r.db, a.cmtref).h.ownertype, RT_ADDRESS);
    EXPECT_EQ(p.sex, 'M');
    EXPECT_TRUE(checkdatabase(r.db).empty()) << checkdatabase(r.db).front();
}

TEST(ImportAddress, WithCommentsOffACommentLineStillEndsTheAddressLines) {
    kxt::ScratchDir dir;
    Options o;
    o.mask = 255 & ~INFO_COMMENT;
    auto r = runimport({"0@1@II", "1AR ", "2AD HIGH ST", "2CM A NOTE", "2CT NOT A LINE"}, DbBuilder(), o);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"2CM A NOTE", "2CT NOT A LINE"}));
    EXPECT_EQ(address(r.db, 1).line2, blanks(30));
}

// ---- comments ----

std::vector<std::string> piecesof(const DbBuilder& db, int16_t head) {
    std::vector<std::string> out;
    for (int16_t id : recordchain(db, head)) out.push_back(comment(db, id).ctext.str());
    return out;
}

TEST(ImportComment, TextIsCutIntoPiecesOf38) {
    const std::string hundred =
        "ABCDEFGHIJ-BCDEFGHIJ-CDEFGHIJ-DEFGHIJ-EFGHIJ-FGHIJ-GHIJ-HIJ-IJ-J-KLMNOPQRST-LMNOPQRST-MNOPQRST-NOPQR";
    ASSERT_EQ(hundred.size(), 100u);
    const std::string t38(38, 'X');
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {{"1CM " + hundred}, {hundred.substr(0, 38), hundred.substr(38, 38), fit(hundred.substr(76), 38)}},
        // One blank joins a continuation; a trailing blank changes nothing.
        {{"1CM TWO WORDS ", "1CT THIRD"}, {fit("TWO WORDS THIRD", 38)}},
        {{"1CM TWO WORDS", "1CT  THIRD"}, {fit("TWO WORDS THIRD", 38)}},
        {{"1CM ONE", "1CM TWO"}, {fit("ONE TWO", 38)}},
        // The separating blank begins the second record: nothing is lost.
        {{"1CM " + t38, "1CT MORE"}, {t38, fit(" MORE", 38)}},
        // A continuation goes on after the text, not after the first run of
        // three blanks when more text follows it.
        {{"1CM AB   CD", "1CT EF"}, {fit("AB   CD EF", 38)}},
        {{"1CM AB   ", "1CT EF"}, {fit("AB EF", 38)}},
        // Three blanks before column 38 of a longer line: nothing dropped.
        {{"1CM " + std::string(10, 'A') + "   " + std::string(28, 'B')},
         {std::string(10, 'A') + "   " + std::string(25, 'B'), fit("BBB", 38)}},
        // A record ending in a blank stands for one blank before the next:
        // two blanks over the end of a piece begin the next one.
        {{"1CM " + std::string(36, 'A') + "  BC"}, {fit(std::string(36, 'A'), 38), fit(" BC", 38)}},
        {{"1CM"}, {}},
        {{"1CM ", "1CT    "}, {}},
    };
    for (const auto& c : cases) {
        kxt::ScratchDir dir;
        std::vector<std::string> body{"0@1@II"};
        body.insert(body.end(), c.lines.begin(), c.lines.end());
        auto r = runimport(body);
        EXPECT_TRUE(r.unused.empty()) << c.lines[0];
        int16_t head = person(r.db, 1).cmtref;
        EXPECT_EQ(piecesof(r.db, head), c.pieces) << c.lines[0];
        EXPECT_EQ(head, c.pieces.empty() ? 0 : 1) << c.lines[0];
        EXPECT_TRUE(checkdatabase(r.db).empty()) << c.lines[0];
    }
}

TEST(ImportComment, ChainIsLinkedBothWaysWithItsCount) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1CM " + std::string(100, 'A')});
    ASSERT_EQ(recordchain(r.db, 1), (std::vector<int16_t>{1, 2, 3}));
    const int16_t cseq[] = {3, 2, 3}, prev[] = {0, 1, 2}, next[] = {2, 3, 0};
    for (int i = 0; i < 3; ++i) {
        Comment c = comment(r.db, static_cast<int16_t>(i + 1));
        EXPECT_EQ(c.h.rtype, RT_COMMENT);
        EXPECT_EQ(c.h.ownertype, RT_PERSON);
        EXPECT_EQ(c.h.ownerid, 1);
        EXPECT_EQ(c.cseq, cseq[i]) << i;
        EXPECT_EQ(c.prevrec, prev[i]) << i;
        EXPECT_EQ(c.nextrec, next[i]) << i;
    }
}

TEST(ImportComment, ALaterCommentAppendsToTheOwnersChain) {
    kxt::ScratchDir dir;
    auto r = runimport({"0@1@II", "1CM " + std::string(76, 'A'), "1SX M", "1CM " + std::string(50, 'B')});
    int16_t head = person(r.db, 1).cmtref;
    ASSERT_EQ(recordchain(r.db, head), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(comment(r.db, 1).cseq, 4);
    EXPECT_EQ(comment(r.db, 2).nextrec, 3);
    EXPECT_EQ(comment(r.db, 3).prevrec, 2);
    EXPECT_EQ(comment(r.db, 3).cseq, 3);
    EXPECT_EQ(comment(r.db, 4).cseq, 4);
    EXPECT_EQ(commenttext(r.db, head), std::string(76, 'A') + std::string(50, 'B'));
    EXPECT_TRUE(checkdatabase(r.db).empty()) << checkdatabase(r.db).front();
}

// ---- family pointer fix-up ----

TEST(ImportFixup, ProvisionalFamilyIdsBecomeTheRealOnes) {
    kxt::ScratchDir dir;
    DbBuilder before;
    int16_t old = addperson(before, "OLD", "ONE", 'M');
    int16_t oldfam = addfamily(before, old, 0);
    // namebase 1, miscbase 1.
    auto r = runimport({"0@1@II", "1OF @M2@", "0@M1@FI", "1HU @1@", "1PM BOSTON", "1HO @M3@", "1WO @M9@", "0@M2@FI",
                        "1HU @1@", "1HO @M3@", "0@M3@FI", "0@2@II", "1OF @M7@", "0@3@II", "1SX F"},
                       before);
    EXPECT_TRUE(r.unused.empty());
    // Family 1 is MISC 2, its places record 3, families 2 and 3 are 4 and 5.
    EXPECT_EQ(places(r.db, 3).h.ownerid, 2);
    EXPECT_EQ(person(r.db, 2).famref, 4);
    EXPECT_EQ(family(r.db, 2).c.nextrec, 5);
    EXPECT_EQ(family(r.db, 2).wifenext, 0);  // a marriage the file does not hold
    EXPECT_EQ(family(r.db, 4).c.nextrec, 5);
    EXPECT_EQ(person(r.db, 3).famref, 0);
    EXPECT_EQ(person(r.db, 4).famref, 0);
    // What was there before is never touched.
    EXPECT_EQ(person(r.db, old).famref, oldfam);
    EXPECT_EQ(family(r.db, oldfam).h.ownerid, old);
}

TEST(ImportFixup, OnlyFamiliesInFileOrderNeedNoFixup) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    writedatabase(DbBuilder(), st->set);
    kxt::writefile(trimright(st->set.filenames[10]),
                   "0HH\r\n0@1@II\r\n1OF @M1@\r\n0@M1@FI\r\n1HU @1@\r\n1HO @M2@\r\n0@M2@FI\r\n"
                   "0@2@II\r\n1OF @M2@\r\n0ND \r\n");
    const std::string namepath = resolvename(st->set.filenames[2]);
    int namereads = 0;
    st->plat.fs.fault = [&](FsOp op, const std::string& path) {
        if (op == FsOp::Read && path == namepath) ++namereads;
        return false;
    };
    typekeys(st->plat.con, {K_ENTER, 'n', 'y', K_ENTER});
    importfile(*st);
    closeall(*st);
    // The open and the count update read the control record; no person is
    // read back.
    EXPECT_EQ(namereads, 2);
    DbBuilder db = readdatabase(st->set);
    EXPECT_EQ(person(db, 1).famref, 1);
    EXPECT_EQ(family(db, 1).c.nextrec, 2);
    EXPECT_EQ(person(db, 2).famref, 2);
    EXPECT_EQ(misccount(db), 2);
}

// A file cut short before its families (an export that ran out of disk),
// or stopped with Esc during the walk, names persons and marriages it does
// not hold: those links become 0, whether or not any family was imported,
// so that none of them points at a places record, past the end of a file,
// or at the person that the next import gives that id.
TEST(ImportFixup, LinksToPersonsAndMarriagesTheFileDoesNotHoldBecomeZero) {
    kxt::ScratchDir dir;
    DbBuilder before;
    addperson(before, "OLD", "ONE");  // namebase 1
    {
        SCOPED_TRACE("no family at all");
        auto r = runimport(
            {"0@1@II", "1BP BOSTON", "1OF @M1@", "1FA @3@*", "1MO @2@?", "1OC @4@", "0@2@II", "1FY @5@", "1MY @5@"},
            before);
        EXPECT_EQ(misccount(r.db), 1);  // the places record, which famref must not name
        Person p = person(r.db, 2);
        EXPECT_EQ(p.placeref, 1);
        EXPECT_EQ(p.famref, 0);
        EXPECT_EQ(p.father, 0);
        EXPECT_EQ(p.mother, 3);
        EXPECT_EQ(p.qualflags, 0x08);  // the father's qualifier went with him
        EXPECT_EQ(p.eldest, 0);
        Person q = person(r.db, 3);
        EXPECT_EQ(q.nextfa, 0);
        EXPECT_EQ(q.nextmo, 0);
    }
    SCOPED_TRACE("a family whose husband is not in the file");
    auto r = runimport({"0@1@II", "1OF @M1@", "0@M1@FI", "1HU @7@", "1WF @1@"}, before);
    Family f = family(r.db, 1);
    EXPECT_EQ(f.h.ownerid, 0);
    EXPECT_EQ(f.wife, 2);
    EXPECT_EQ(person(r.db, 2).famref, 1);
}

// Two FI records with one marriage number: marrtable keeps the later, but
// the earlier was written too and its links are fixed as well, so that
// none names a person the file does not hold or a provisional family id.
TEST(ImportFixup, AFamilyWhoseMarriageNumberALaterOneTookIsFixedToo) {
    kxt::ScratchDir dir;
    DbBuilder before;
    addperson(before, "OLD", "ONE");  // namebase 1, miscbase 0
    auto r = runimport({"0@1@II", "1OF @M1@", "0@M1@FI", "1HU @1@", "1WF @5@", "1HO @M2@", "1WO @M9@", "0@M1@FI",
                        "1HU @1@", "0@M2@FI"},
                       before);
    // The first family is MISC 1, the second marriage 1 MISC 2, marriage 2 MISC 3.
    Family first = family(r.db, 1);
    EXPECT_EQ(first.h.ownerid, 2);
    EXPECT_EQ(first.wife, 0);
    EXPECT_EQ(first.c.nextrec, 3);
    EXPECT_EQ(first.wifenext, 0);
    EXPECT_EQ(person(r.db, 2).famref, 2);
    EXPECT_EQ(family(r.db, 2).h.ownerid, 2);
}

TEST(ImportFixup, OnlyFamiliesOutOfFileOrderAreFixedAllTheSame) {
    kxt::ScratchDir dir;
    // Marriage 2 comes first and becomes MISC 1: its provisional id 2 would
    // name marriage 1, and the id of marriage 5, not in the file, nothing.
    auto r = runimport({"0@1@II", "1OF @M2@", "0@M2@FI", "1HU @1@", "1HO @M1@", "0@M1@FI", "0@2@II", "1OF @M5@"});
    EXPECT_EQ(person(r.db, 1).famref, 1);
    EXPECT_EQ(family(r.db, 1).c.nextrec, 2);
    EXPECT_EQ(person(r.db, 2).famref, 0);
}

// ---- ids at the end of the 16-bit range ----

TEST(ImportLimits, RecordsBeyondTheLastIdAreRefused) {
    kxt::ScratchDir dir;
    DbBuilder before;
    pokeint(before, DbFile::Misc, 1, ctlat::reccount, 32765);
    pokeint(before, DbFile::Addr, 1, ctlat::reccount, 32767);
    auto r = runimport({"0@M1@FI",               // MISC 32766
                        "0@1@II", "1CM A NOTE",  // MISC 32767
                        "1SX M", "1CM MORE", "1CT AND MORE", "1ER ", "2EL X", "1AR ", "2AD HIGH ST", "1BP BOSTON",
                        "0@M2@FI", "1HU @1@"},
                       before);
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1CM MORE", "1CT AND MORE", "1ER ", "2EL X", "1AR ", "2AD HIGH ST",
                                                  // the places record that found no id is counted, not printed
                                                  "0@M2@FI", "1HU @1@"}));
    EXPECT_EQ(misccount(r.db), 32767);
    EXPECT_EQ(addrcount(r.db), 32767);
    Person p = person(r.db, 1);
    EXPECT_EQ(p.cmtref, 32767);
    EXPECT_EQ(p.eduref, 0);
    EXPECT_EQ(p.addrref, 0);
    EXPECT_EQ(p.placeref, 0);
    EXPECT_EQ(commenttext(r.db, 32767), "A NOTE");
}

TEST(ImportPerson, WhatAStoppedImportLeftInAnUnusedIdDoesNotBecomeAPerson) {
    kxt::ScratchDir dir;
    DbBuilder before;
    addperson(before, "OLD", "ONE");
    Person left = newperson();
    left.recid = 3;
    left.surname = fit("LEFT", 20);
    left.placeref = 99;
    setrecord(before, DbFile::Name, 3 + 1, encodeperson(left));  // beyond the count
    ASSERT_EQ(personcount(before), 1);
    auto r = runimport({"0@1@II", "0@3@II"}, before);
    EXPECT_EQ(personcount(r.db), 4);
    EXPECT_EQ(record(r.db, DbFile::Name, 3 + 1), Bytes(NAMELEN, 0));
    EXPECT_EQ(person(r.db, 4).recid, 4);
}
