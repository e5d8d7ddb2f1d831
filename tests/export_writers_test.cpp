// The export's record writers: the lines written for a person, the
// families that become due, the chained records, addresses and comments,
// the header record and the type counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "db/db.h"
#include "export/subwriters.h"
#include "export/writers.h"
#include "forms/display.h"
#include "forms/forms.h"
#include "forms/text.h"
#include "suite/dbbuilder.h"
#include "testkit.h"

using namespace kx;

namespace {

using Lines = std::vector<std::string>;

// A database opened as the export opens it, with the persons given
// exported (numbered in that order) and the transfer file open.
struct Exporting {
    kxt::ScratchDir dir;
    std::unique_ptr<State> st = kxt::startedstate();

    explicit Exporting(const DbBuilder& db, const std::vector<int16_t>& exported, bool mixcase = false) {
        writedatabase(db, st->set);
        if (!opennamefile(*st) || !openaddrfile(*st) || !openmiscfile(*st))
            throw std::runtime_error("the fixture database did not open");
        st->seqtable.assign(static_cast<size_t>(st->db.personcount) + 1, 0);
        int16_t n = 0;
        for (int16_t id : exported) st->seqtable[static_cast<size_t>(id)] = ++n;
        st->db.numselected = n;
        st->exp.mixcase = st->exp.main.mixcase = mixcase;
        setlevel(st->exp.main, 0);
        st->exp.main.out = &st->files.xferout;
        textcreate(st->plat.fs, st->files.xferout, "OUT.TXT");
    }
    // Writes the persons in the order given, their counts shown.
    Lines write(const std::vector<int16_t>& ids) {
        RecordWriter& w = st->exp.main;
        std::vector<PlanItem> plan;
        for (int16_t id : ids) {
            plan.clear();
            planperson(*st, id, plan);
            writeplanned(*st, w, plan.data(), plan.data() + plan.size());
            for (int k = 0; k < NUMCOUNTERS; ++k) tallyby(*st, k, w.counts[static_cast<size_t>(k)]);
            w.counts.fill(0);
        }
        textflush(st->files.xferout, false);
        return kxt::crlflines(kxt::readfile("OUT.TXT"));
    }
};

Lines starting(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// The lines from the first one that starts with prefix to the end.
Lines from(const Lines& lines, const std::string& prefix) {
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    return Lines(it, lines.end());
}

std::string f(const std::string& text, size_t width) { return fit(text, width); }

}  // namespace

TEST(PersonWriter, BlankPersonGivesThreeLinesAndIsCounted) {
    DbBuilder db;
    addperson(db, "", "", ' ');
    Exporting x(db, {1});
    EXPECT_EQ(x.write({1}), (Lines{"0@1@II", "1AF 1 ", "1NM " + f(",", 40)}));
    EXPECT_EQ(x.st->exp.main.curlevel, 0);
    EXPECT_EQ(kxt::textat(*x.st, 14, 43, 5), "    1");
    EXPECT_TRUE(kxt::inrole(*x.st, 14, 43, 5, ROLE_COUNT));
}

TEST(PersonWriter, FieldsInTableOrder) {
    DbBuilder db;
    int16_t fa = addperson(db, "SMITH", "JOHN", 'M');
    int16_t mo = addperson(db, "JONES", "MARY", 'F');
    int16_t p = addchild(db, fa, mo, "SMITH", "ANN", 'F');
    int16_t sib = addchild(db, fa, mo, "SMITH", "BEN", 'M');
    int16_t kid = addchild(db, p, 0, "SMITH", "CAL", 'M');
    addplaces(db, ofperson(p), "BOSTON", "SALEM");
    editperson(db, p, [](Person& r) {
        setusflag(r, true);
        r.byear = 1901;
        r.bmmdd = 1225;
        r.btime = 930;
        r.dyear = 1980;
        r.dtime = -5;
    });
    Exporting x(db, {fa, mo, p, sib, kid});
    Lines lines = x.write({p});
    EXPECT_EQ(lines, (Lines{"0@3@II", "1AF 3 ", "1NM " + f("SMITH, ANN", 40), "1US Y", "1SX F", "1BD 19011225 ",
                            "1TB 0930", "1BP " + f("BOSTON", 22), "1DD 19800000 ", "1DP " + f("SALEM", 22), "1FA @1@ ",
                            "1MO @2@ ", "1FY @4@", "1MY @4@", "1OC @5@"}));
    EXPECT_EQ(x.st->counters[0], 1);
    EXPECT_EQ(x.st->counters[1], 1);  // the places record
}

TEST(PersonWriter, QualifierCharactersOfEveryBitPair) {
    // The same two bits in each of the four pairs: father, mother, birth,
    // death.
    struct Case {
        int bits;
        char link, date;
    };
    const Case cases[] = {{0, ' ', ' '}, {1, '*', '?'}, {2, '?', '!'}, {3, 'I', '@'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        DbBuilder db;
        int16_t fa = addperson(db, "A", "F", 'M');
        int16_t mo = addperson(db, "A", "M", 'F');
        int16_t p = addchild(db, fa, mo, "A", "C");
        editperson(db, p, [&](Person& r) { r.qualflags = static_cast<uint8_t>(c.bits * 0x55); });
        Exporting x(db, {fa, mo, p});
        Lines lines = x.write({p});
        EXPECT_EQ(starting(lines, "1FA"), Lines{std::string("1FA @1@") + c.link});
        EXPECT_EQ(starting(lines, "1MO"), Lines{std::string("1MO @2@") + c.link});
        // Without a date the qualifier alone makes the line.
        Lines dates = c.bits == 0 ? Lines{} : Lines{std::string("1BD 00000000") + c.date};
        EXPECT_EQ(starting(lines, "1BD"), dates);
        dates = c.bits == 0 ? Lines{} : Lines{std::string("1DD 00000000") + c.date};
        EXPECT_EQ(starting(lines, "1DD"), dates);
    }
}

TEST(PersonWriter, ParentAndSiblingLinksNeedExportedPersons) {
    DbBuilder db;
    int16_t fa = addperson(db, "A", "FATHER", 'M');
    int16_t mo = addperson(db, "A", "MOTHER", 'F');
    int16_t p = addchild(db, fa, mo, "A", "P");
    int16_t s1 = addchild(db, fa, 0, "A", "S1");
    int16_t s2 = addchild(db, fa, mo, "A", "S2");
    struct Case {
        const char* what;
        std::vector<int16_t> exported;
        Lines links;  // p's FA, MO, FY and MY lines
    };
    const Case cases[] = {
        // The father's chain skips s1 to reach s2; the mother's goes to s2.
        {"all but s1", {fa, mo, p, s2}, {"1FA @1@ ", "1MO @2@ ", "1FY @4@", "1MY @4@"}},
        // An unexported father suppresses FA and FY; MY is the mother's.
        {"no father", {mo, p, s1, s2}, {"1MO @1@ ", "1MY @4@"}},
        {"no sibling", {fa, mo, p}, {"1FA @1@ ", "1MO @2@ "}},
        {"nobody else", {p}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exporting x(db, c.exported);
        Lines lines = x.write({p});
        Lines links;
        for (const auto& l : lines)
            if (l.compare(0, 3, "1FA") == 0 || l.compare(0, 3, "1MO") == 0 || l.compare(0, 3, "1FY") == 0 ||
                l.compare(0, 3, "1MY") == 0)
                links.push_back(l);
        EXPECT_EQ(links, c.links);
    }
}

TEST(PersonWriter, ChildWalkFollowsTheExportedParentsChain) {
    DbBuilder db;
    int16_t x1 = addperson(db, "X", "FATHER", 'M');
    int16_t m = addperson(db, "M", "MOTHER", 'F');
    int16_t y = addperson(db, "Y", "FATHER", 'M');
    int16_t c1 = addchild(db, x1, m, "X", "ELDEST");  // not exported
    int16_t d = addchild(db, x1, 0, "X", "HALF BROTHER");
    int16_t c2 = addchild(db, y, m, "Y", "HALF SISTER");
    ASSERT_EQ(person(db, x1).eldest, c1);
    ASSERT_EQ(person(db, m).eldest, c1);
    Exporting x(db, {x1, m, c2, d});
    Lines lines = x.write({x1, m});
    // Through the father's chain to d, through the mother's to c2.
    EXPECT_EQ(starting(lines, "1OC"), (Lines{"1OC @4@", "1OC @3@"}));
}

TEST(FamilyWriter, SharedFamilyIsWrittenOnceAfterTheFirstSpouse) {
    DbBuilder db;
    int16_t john = addperson(db, "SMITH", "JOHN", 'M');
    int16_t mary = addperson(db, "JONES", "MARY", 'F');
    int16_t fam = addfamily(db, john, mary, {1870, 1105}, "Married", "Divorced", {1880, 0});
    addplaces(db, offamily(fam), "BOSTON", "RENO");
    Exporting x(db, {mary, john});
    Lines lines = x.write({mary, john});
    EXPECT_EQ(starting(lines, "0@"), (Lines{"0@1@II", "0@M1@FI", "0@2@II"}));
    EXPECT_EQ(from(lines, "0@M1@FI"),
              (Lines{"0@M1@FI", "1HU @2@", "1WF @1@", "1MS " + f("Married", 12), "1MD 18701105",
                     "1PM " + f("BOSTON", 22), "1ES " + f("Divorced", 12), "1DE 18800000", "1PD " + f("RENO", 22),
                     "0@2@II", "1AF 1 ", "1NM " + f("SMITH, JOHN", 40), "1SX M", "1OF @M1@"}));
    EXPECT_EQ(x.st->counters[2], 1);
    EXPECT_EQ(x.st->exp.famdone, 1);
}

TEST(FamilyWriter, SecondMarriageFollowsTheFirstBeforeTheNextPerson) {
    DbBuilder db;
    int16_t john = addperson(db, "SMITH", "JOHN", 'M');
    int16_t w1 = addperson(db, "ONE", "WIFE", 'F');
    int16_t w2 = addperson(db, "TWO", "WIFE", 'F');
    addfamily(db, john, w1, {1870, 0});
    addfamily(db, john, w2, {1890, 0});
    Exporting x(db, {john, w1, w2});
    Lines lines = x.write({john});
    EXPECT_EQ(from(lines, "1OF"),
              (Lines{"1OF @M1@", "0@M1@FI", "1HU @1@", "1WF @2@", "1HO @M2@", "1MS " + f("Married", 12), "1MD 18700000",
                     "0@M2@FI", "1HU @1@", "1WF @3@", "1MS " + f("Married", 12), "1MD 18900000"}));
    // The second family was counted when the first one named it.
    EXPECT_EQ(x.st->counters[2], 2);
    // The wives name the families written already.
    lines = x.write({w1, w2});
    EXPECT_EQ(starting(lines, "1OF"), (Lines{"1OF @M1@", "1OF @M1@", "1OF @M2@"}));
    EXPECT_EQ(starting(lines, "0@M").size(), 2u);
}

TEST(FamilyWriter, WaitingFamiliesAreNumberedByTheirPlaceInTheQueue) {
    // John marries Mary, then Sue, then Sue again; Mary marries Bob.
    DbBuilder db;
    int16_t john = addperson(db, "SMITH", "JOHN", 'M');
    int16_t mary = addperson(db, "JONES", "MARY", 'F');
    int16_t sue = addperson(db, "BROWN", "SUE", 'F');
    int16_t bob = addperson(db, "GREEN", "BOB", 'M');
    addfamily(db, john, mary);
    addfamily(db, john, sue);
    addfamily(db, bob, mary);
    addfamily(db, john, sue);
    Exporting x(db, {john, mary, sue});
    Lines lines = x.write({john});
    const std::string ms = "1MS " + f("Married", 12);
    EXPECT_EQ(from(lines, "0@M"), (Lines{"0@M1@FI", "1HU @1@", "1WF @2@", "1HO @M2@", "1WO @M3@", ms,
                                         // The remarriage is queued by HO and named again by WO
                                         // while Mary's second family waits before it.
                                         "0@M2@FI", "1HU @1@", "1WF @3@", "1HO @M4@", "1WO @M4@", ms,
                                         // Bob is not exported: no HU and no HO.
                                         "0@M3@FI", "1WF @2@", ms, "0@M4@FI", "1HU @1@", "1WF @3@", ms}));
    EXPECT_EQ(x.st->counters[2], 4);
    EXPECT_EQ(x.st->famtable[0], 0);
}

TEST(FamilyWriter, HusbandAndWifeFromTheSexOfThePartnerLookedAt) {
    struct Case {
        const char* what;
        char firstsex, secondsex;
        int writtenfirst;  // 1: the record's first spouse is exported first
        Lines partners;    // HU and WF lines, with the first spouse as @1@ when written first
    };
    const Case cases[] = {
        {"husband first in the record", 'M', 'F', 1, {"1HU @1@", "1WF @2@"}},
        {"wife first in the record", 'F', 'M', 1, {"1HU @2@", "1WF @1@"}},
        {"wife first, husband exported first", 'F', 'M', 2, {"1HU @1@", "1WF @2@"}},
        // Two women: the partner looked at is the wife.
        {"two women", 'F', 'F', 1, {"1HU @2@", "1WF @1@"}},
        {"two women, second first", 'F', 'F', 2, {"1HU @2@", "1WF @1@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbBuilder db;
        int16_t a = addperson(db, "FIRST", "SPOUSE", c.firstsex);
        int16_t b = addperson(db, "SECOND", "SPOUSE", c.secondsex);
        addfamily(db, a, b);
        std::vector<int16_t> order = c.writtenfirst == 1 ? std::vector<int16_t>{a, b} : std::vector<int16_t>{b, a};
        Exporting x(db, order);
        Lines lines = x.write({order[0]});
        Lines partners = starting(lines, "1HU");
        for (const auto& l : starting(lines, "1WF")) partners.push_back(l);
        EXPECT_EQ(partners, c.partners);
    }
}

TEST(FamilyWriter, ThePartnerLookedAtLastIsLookedAtAgain) {
    // A person of unknown sex is the wife wherever he or she is the one
    // looked at: in the first family as its first spouse, in the next
    // family of the same run as its second.
    DbBuilder db;
    int16_t a = addperson(db, "ASH", "PAT", 'U');
    int16_t b = addperson(db, "BIRCH", "BEA", 'F');
    int16_t c = addperson(db, "CEDAR", "CAT", 'F');
    addfamily(db, a, b);
    addfamily(db, c, a);
    Exporting x(db, {a, b, c});
    Lines lines = x.write({a});
    EXPECT_EQ(starting(lines, "0@M"), (Lines{"0@M1@FI", "0@M2@FI"}));
    EXPECT_EQ(starting(lines, "1HU"), (Lines{"1HU @2@", "1HU @3@"}));
    EXPECT_EQ(starting(lines, "1WF"), (Lines{"1WF @1@", "1WF @1@"}));
    // Pat's next family is the wife's link of the first.
    EXPECT_EQ(starting(lines, "1WO"), (Lines{"1WO @M2@"}));
}

TEST(FamilyWriter, UnexportedWifesFamiliesAreNotFollowed) {
    DbBuilder db;
    int16_t john = addperson(db, "SMITH", "JOHN", 'M');
    int16_t mary = addperson(db, "JONES", "MARY", 'F');
    int16_t zed = addperson(db, "ZED", "ZED", 'M');
    addfamily(db, john, mary);
    addfamily(db, zed, mary);
    Exporting x(db, {john, zed});
    Lines lines = x.write({john});
    EXPECT_EQ(from(lines, "0@M1@FI"), (Lines{"0@M1@FI", "1HU @1@", "1MS " + f("Married", 12)}));
    EXPECT_EQ(x.st->counters[2], 1);
}

TEST(ChainWriters, BlocksOfEachKindWithTheirAttachments) {
    DbBuilder db;
    int16_t p = addperson(db, "SMITH", "JOHN", 'M');
    addeducation(db, p, "COLLEGE", "", "LATIN", "", {1890, 900}, {1894, 600});
    int16_t w = addwork(db, p, "SHIPWRIGHT", {1874, 0});
    addcomment(db, ofrecord(db, w), "AT THE YARDS.");
    int16_t a = addaddress(db, ofrecord(db, w), "EAST BOSTON YARD", "", "BOSTON");
    addcomment(db, ofaddress(a), "GATE 3.");
    addmilitary(db, p, "US ARMY", "");
    addmedical(db, p, "FEVER", "1899");
    Exporting x(db, {p});
    Lines lines = x.write({p});
    EXPECT_EQ(from(lines, "1ER"),
              (Lines{"1ER ", "2DB 18900900", "2DE 18940600", "2EL " + f("COLLEGE", 8), "2SU " + f("LATIN", 9),
                     // work: its comment at its field level, its address one deeper
                     "1WR ", "2DB 18740000", "2WT " + f("SHIPWRIGHT", 30), "2CM AT THE YARDS. ", "2AR ",
                     "3AD " + f("EAST BOSTON YARD", 30), "3CY " + f("BOSTON", 15), "3CM GATE 3. ", "1MI ",
                     "2MR " + f("US ARMY", 22), "1ME ", "2DI " + f("FEVER", 22), "2ES " + f("1899", 8)}));
    EXPECT_EQ(x.st->exp.main.curlevel, 0);
    const int16_t expected[10] = {1, 0, 0, 1, 1, 1, 1, 1, 2, 0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(x.st->counters[static_cast<size_t>(k)], expected[k]) << "kind " << k;
}

TEST(ChainWriters, TypesSwitchedOffAreLeftOut) {
    DbBuilder db;
    int16_t p = addperson(db, "SMITH", "JOHN", 'M');
    int16_t q = addperson(db, "JONES", "MARY", 'F');
    addplaces(db, ofperson(p), "BOSTON", "");
    addfamily(db, p, q);
    addcomment(db, ofperson(p), "A NOTE.");
    addaddress(db, ofperson(p), "1 MAIN ST");
    addeducation(db, p, "COLLEGE", "", "", "");
    addwork(db, p, "CLERK");
    addmilitary(db, p, "NAVY", "");
    addmedical(db, p, "GOUT", "");
    struct Case {
        unsigned off;
        const char* gone;
    };
    const Case cases[] = {{INFO_PLACES, "1BP"},  {INFO_SPOUSE, "1OF"},   {INFO_EDUCATION, "1ER"},
                          {INFO_WORK, "1WR"},    {INFO_MILITARY, "1MI"}, {INFO_MEDICAL, "1ME"},
                          {INFO_ADDRESS, "1AR"}, {INFO_COMMENT, "1CM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gone);
        Exporting x(db, {p, q});
        Lines all = x.write({p});
        EXPECT_EQ(starting(all, c.gone).size(), 1u);
        Exporting y(db, {p, q});
        y.st->infomask = static_cast<uint16_t>(255 & ~c.off);
        Lines some = y.write({p});
        EXPECT_TRUE(starting(some, c.gone).empty());
        // Nothing else is left out.
        for (const auto& l : some) EXPECT_NE(std::find(all.begin(), all.end(), l), all.end()) << l;
        EXPECT_LT(some.size(), all.size());
    }
}

TEST(AddressWriter, LayoutsLinesAndPhones) {
    struct Case {
        const char* what;
        bool longfile;
        int layoutcode;
        std::string line1, line2, phone, country;
        Lines lines;  // from the "AR" line on
    };
    const std::string noph;
    const Case cases[] = {
        {"second line alone", false, 0, "", "EAST BOSTON", "", "", {"1AR ", "2AD " + f("EAST BOSTON", 30)}},
        {"Short, both lines and a phone",
         false,
         0,
         "14 SUMNER STREET",
         "EAST BOSTON",
         "212-555-1234",
         "",
         {"1AR ", "2AD " + f("14 SUMNER STREET", 30), "2CT " + f("EAST BOSTON", 30), "2CY " + f("BOSTON", 15),
          "2ST MA  ", "2ZC 02128", "2PH 212-555-1234  "}},
        {"Long, blank phone",
         true,
         1,
         "1 RUE DE LA PAIX",
         "",
         "",
         "FRANCE",
         {"1AR ", "2AD " + f("1 RUE DE LA PAIX", 30), "2CY " + f("BOSTON", 20), "2ST " + f("MA", 12),
          "2ZC " + f("02128", 12), "2CN " + f("FRANCE", 16), "2PH " + std::string(14, ' ')}},
        {"Long, no phone",
         true,
         1,
         "1 RUE DE LA PAIX",
         "",
         "000-000-0000",
         "",
         {"1AR ", "2AD " + f("1 RUE DE LA PAIX", 30), "2CY " + f("BOSTON", 20), "2ST " + f("MA", 12),
          "2ZC " + f("02128", 12)}},
        // An unknown layout code: the file is opened with Long records,
        // whose fields are written.
        {"layout code 2",
         true,
         2,
         "1 RUE DE LA PAIX",
         "",
         "33-1-555",
         "FRANCE",
         {"1AR ", "2AD " + f("1 RUE DE LA PAIX", 30), "2CY " + f("BOSTON", 20), "2ST " + f("MA", 12),
          "2ZC " + f("02128", 12), "2CN " + f("FRANCE", 16), "2PH " + f("33-1-555", 14)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbBuilder db({1, 2, 3}, c.longfile);
        int16_t p = addperson(db, "SMITH", "JOHN", 'M');
        int16_t a = addaddress(db, ofperson(p), c.line1, c.line2, c.line1.empty() ? "" : "BOSTON",
                               c.line1.empty() ? "" : "MA", c.line1.empty() ? "" : "02128", c.phone);
        editaddress(db, a, [&](Address& r) {
            if (!r.longlayout) return;
            r.country = c.country;
            r.phone = fit(c.phone, 14);
        });
        if (c.layoutcode == 2) pokeint(db, DbFile::Addr, 1, 1, 2);
        Exporting x(db, {p});
        EXPECT_EQ(from(x.write({p}), "1AR"), c.lines);
    }
}

TEST(AddressWriter, DatesAndShortPhoneDigits) {
    DbBuilder db;
    int16_t p = addperson(db, "SMITH", "JOHN", 'M');
    int16_t a = addaddress(db, ofperson(p), "1 MAIN ST");
    editaddress(db, a, [](Address& r) {
        r.fromyear = 1901;
        r.tommdd = 1231;
        r.phonearea = 5;
        r.phoneexch = 12;
        r.phonenum = 7;
    });
    Exporting x(db, {p});
    EXPECT_EQ(from(x.write({p}), "1AR"),
              (Lines{"1AR ", "2DB 19010000", "2DE 00001231", "2AD " + f("1 MAIN ST", 30), "2PH 005-012-0007  "}));
}

TEST(CommentWriter, PiecesJoinedAndCutIntoLines) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool mixcase;
        Lines lines;
    };
    std::string words;
    for (int i = 0; i < 19; ++i) words += "ABCDE ";  // 114 characters
    std::string cm72, ct42, cm72mixed = "Abcde ", ct42mixed;
    for (int i = 0; i < 12; ++i) cm72 += "ABCDE ";
    for (int i = 0; i < 7; ++i) ct42 += "ABCDE ";
    for (int i = 0; i < 11; ++i) cm72mixed += "abcde ";
    for (int i = 0; i < 7; ++i) ct42mixed += "abcde ";
    const Case cases[] = {
        {"one record", {"BORN AT HOME."}, false, {"1CM BORN AT HOME. "}},
        {"one record, mixed case", {"BORN AT HOME."}, true, {"1CM Born at home. "}},
        {"a word over two pieces",
         {"THE FAMILY CAME OVER ON THE BARQUE PRO", "VIDENCE."},
         false,
         {"1CM THE FAMILY CAME OVER ON THE BARQUE PROVIDENCE. "}},
        {"hard cut",
         {std::string(38, 'A'), std::string(38, 'B')},
         false,
         {"1CM " + std::string(38, 'A') + std::string(38, 'B'), "1CT "}},
        {"114 characters of words",
         {words.substr(0, 38), words.substr(38, 38), words.substr(76)},
         false,
         {"1CM " + cm72, "1CT " + ct42}},
        // The second line goes on with the sentence: no capital there.
        {"114 characters, mixed case",
         {words.substr(0, 38), words.substr(38, 38), words.substr(76)},
         true,
         {"1CM " + cm72mixed, "1CT " + ct42mixed}},
        // Blanks inside a piece are kept, whatever their number.
        {"a run of blanks", {"HE WENT    HOME.", "THEN LEFT."}, false, {"1CM HE WENT    HOME. THEN LEFT. "}},
        // Exactly three blanks, and a later run ends the text: the line
        // ends at that run, with no blank after its last word.
        {"three blanks found again later",
         {"WED AT ST ANNE ", "S CHAPEL.   NO RING"},
         false,
         {"1CM WED AT ST ANNE S CHAPEL.   NO RING"}},
        // A piece ending in a word after three blanks goes on after the word.
        {"three blanks in a piece ending in a word",
         {"AB   " + std::string(33, 'C'), "EF."},
         false,
         {"1CM AB   " + std::string(33, 'C') + "EF. "}},
        // A piece ending in a blank keeps it before the next piece, also
        // when the end of its text was found just after its last word.
        {"three blanks in a piece ending in a blank", {"AB   CD", "EF"}, false, {"1CM AB   CD EF "}},
        // What a cut line leaves may hold three blanks and more text.
        {"three blanks in the text left after a cut",
         {"ABCD", std::string(38, 'C'), std::string(32, 'D') + " Y   Z"},
         false,
         {"1CM ABCD " + std::string(38, 'C') + std::string(32, 'D') + " ", "1CT Y   Z"}},
        // A line is not cut inside a run of blanks that text follows.
        {"a cut inside a run of blanks",
         {"AB", std::string(38, 'C'), std::string(32, 'D') + " X   Y"},
         false,
         {"1CM AB " + std::string(38, 'C') + std::string(32, 'D') + " X", "1CT    Y"}},
        // Column 76 is where the word goes on in the next piece, so the line
        // is cut at the blank before it; unless the next piece begins with
        // a blank.
        {"a word going on at column 76",
         {std::string(36, 'A'), std::string(17, 'B') + " " + std::string(20, 'B'), "CDE."},
         false,
         {"1CM " + std::string(36, 'A') + " " + std::string(17, 'B') + " ", "1CT " + std::string(20, 'B') + "CDE. "}},
        {"a word ending at column 75",
         {std::string(36, 'A'), std::string(17, 'B') + " " + std::string(20, 'B'), " CDE."},
         false,
         {"1CM " + std::string(36, 'A') + " " + std::string(17, 'B') + " " + std::string(20, 'B') + " ", "1CT  CDE. "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& piece : c.pieces) ASSERT_LE(piece.size(), 38u);
        DbBuilder db;
        int16_t p = addperson(db, "SMITH", "JOHN", 'M');
        addcommentrecords(db, ofperson(p), c.pieces);
        Exporting x(db, {p}, c.mixcase);
        EXPECT_EQ(from(x.write({p}), "1CM"), c.lines);
        EXPECT_EQ(x.st->counters[8], static_cast<int16_t>(c.pieces.size()));
    }
}

TEST(CommentWriter, LongRunsWithoutBlanksAreCutAtColumn76) {
    // Each piece: "A", a blank, and 36 letters. The first line is cut at a
    // blank, the others are hard cuts, and the rest is the last line.
    std::vector<std::string> pieces;
    for (int i = 0; i < 12; ++i) pieces.push_back("A " + std::string(36, static_cast<char>('B' + i)));
    DbBuilder db;
    int16_t p = addperson(db, "SMITH", "JOHN", 'M');
    addcommentrecords(db, ofperson(p), pieces);
    Exporting x(db, {p});
    Lines lines = from(x.write({p}), "1CM");
    std::vector<size_t> widths;
    std::string joined;
    for (const auto& l : lines) {
        widths.push_back(l.size() - 4);
        joined += l.substr(4);
    }
    EXPECT_EQ(widths, (std::vector<size_t>{40, 76, 76, 76, 76, 76, 36}));
    EXPECT_EQ(lines[0].substr(0, 44), "1CM A " + std::string(36, 'B') + "A ");
    EXPECT_EQ(starting(lines, "1CT").size(), 6u);
    for (char ch = 'B'; ch < 'B' + 12; ++ch) EXPECT_EQ(std::count(joined.begin(), joined.end(), ch), 36) << ch;
}

TEST(MixedCase, TitleCaseForTextsSentenceCaseForComments) {
    DbBuilder db;
    int16_t p = addperson(db, "SMITH", "JOHN PAUL", 'M');
    int16_t q = addperson(db, "JONES", "MARY", 'F');
    addplaces(db, ofperson(p), "DOVER, KENT", "BOSTON");
    addeducation(db, p, "COLLEGE", "LAW", "", "LLB");
    int16_t fam = addfamily(db, p, q, {}, "MARRIED");
    addplaces(db, offamily(fam), "ST MARY'S", "");
    addaddress(db, ofperson(p), "14 SUMNER ST", "", "EAST BOSTON", "MA", "AB1 2CD");
    addcomment(db, ofperson(p), "CAME OVER IN 1874. WORKED IN THE YARDS.");
    Exporting x(db, {p, q}, true);
    Lines lines = x.write({p});
    EXPECT_EQ(starting(lines, "1NM"), Lines{"1NM " + f("Smith, John Paul", 40)});
    EXPECT_EQ(starting(lines, "1BP"), Lines{"1BP " + f("Dover, Kent", 22)});
    EXPECT_EQ(starting(lines, "1DP"), Lines{"1DP " + f("Boston", 22)});
    EXPECT_EQ(starting(lines, "2EL"), Lines{"2EL " + f("College", 8)});
    EXPECT_EQ(starting(lines, "2SU"), Lines{"2SU " + f("Law", 9)});
    EXPECT_EQ(starting(lines, "2DG"), Lines{"2DG " + f("LLB", 4)});
    EXPECT_EQ(starting(lines, "2AD"), Lines{"2AD " + f("14 Sumner St", 30)});
    EXPECT_EQ(starting(lines, "2CY"), Lines{"2CY " + f("East Boston", 15)});
    EXPECT_EQ(starting(lines, "2ST"), Lines{"2ST Ma  "});
    EXPECT_EQ(starting(lines, "2ZC"), Lines{"2ZC AB1 2"});
    EXPECT_EQ(starting(lines, "1CM"), Lines{"1CM Came over in 1874. Worked in the yards. "});
    EXPECT_EQ(starting(lines, "1MS"), Lines{"1MS " + f("MARRIED", 12)});
    EXPECT_EQ(starting(lines, "1PM"), Lines{"1PM " + f("St Mary'S", 22)});
    // Only the file changes.
    EXPECT_EQ(getperson(*x.st, p).surname, f("SMITH", 20));
}

TEST(HeaderWriter, GroupsWithContinuationLinesAndTheValuesKept) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->db.numselected = 25;
    textcreate(st->plat.fs, st->files.xferout, "OUT.TXT");
    const char* values[11] = {"",    "JANE DOE", "",    "2 HIGH ST", "LEEDS", "(113) 555-0100",
                              "   ", "",         "ONE", "TWO",       "THREE"};
    setform(*st, HEADERFORM);
    drawform(*st);
    setform(*st, HEADERFORM);
    takecount(*st);
    for (int i = 1; i <= 10; ++i) {
        nextfield(*st);
        writeat(*st, st->form.field.row, st->form.field.first,
                fit(values[i], static_cast<size_t>(st->form.field.length)));
    }
    setlevel(st->exp.main, 0);
    writeheader(*st);
    textflush(st->files.xferout, false);
    EXPECT_EQ(kxt::crlflines(kxt::readfile("OUT.TXT")),
              (Lines{"0HH", "1HI 25 ", "1HN " + f("JANE DOE", 30), "1HA " + f("2 HIGH ST", 27), "1CT " + f("LEEDS", 27),
                     "1HP (113) 555-0100", "1HC " + f("ONE", 28), "1CT " + f("TWO", 35), "1CT " + f("THREE", 35)}));
    EXPECT_EQ(st->hdrvals[2], f("", 27));
    EXPECT_EQ(st->hdrvals[5], "(113) 555-0100");
    EXPECT_EQ(st->hdrvals[6], "   ");
    EXPECT_EQ(st->hdrvals[10], f("THREE", 35));
}

TEST(Counters, FivePositionsRightAlignedInTheCountColours) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    setrole(*st, ROLE_HEADING);
    st->counters[9] = 32766;
    tally(*st, 9);
    tally(*st, 9);  // past 32767: shown as the count it is
    for (int i = 0; i < 123; ++i) tally(*st, 4);
    EXPECT_EQ(kxt::textat(*st, 23, 43, 5), "32768");
    EXPECT_EQ(kxt::textat(*st, 18, 43, 5), "  123");
    EXPECT_TRUE(kxt::inrole(*st, 18, 43, 5, ROLE_COUNT));
    EXPECT_EQ(st->counters[4], 123);
    // Past 65535 the true count; past five positions stars, never the
    // count's last digits.
    st->counters[9] = 65535;
    tally(*st, 9);
    EXPECT_EQ(kxt::textat(*st, 23, 43, 5), "65536");
    st->counters[9] = 99998;
    tally(*st, 9);
    EXPECT_EQ(kxt::textat(*st, 23, 43, 5), "99999");
    tally(*st, 9);
    EXPECT_EQ(kxt::textat(*st, 23, 43, 5), "*****");
    EXPECT_EQ(kxt::textat(*st, 23, 48, 1), " ");
    EXPECT_TRUE(kxt::inrole(*st, 23, 43, 5, ROLE_COUNT));
    // The caller's colours are left as they were.
    EXPECT_EQ(st->plat.con.screen.attr, roleattr(*st, ROLE_HEADING));
}

// A walk comes back to a record exactly when it met it before on the same
// walk, whether the walk is short or goes past its short list, and however
// many walks came before.
TEST(ChainWalks, ComeBackExactlyWhereARecordIsMetAgain) {
    std::mt19937 random(15);
    WalkMarks w;
    for (int walk = 0; walk < 400; ++walk) {
        SCOPED_TRACE(walk);
        const int count = walk % 2 ? 40 : 300;
        startwalk(w, count);
        std::set<int> met;
        const int steps = 1 + walk % 60;
        for (int i = 0; i < steps; ++i) {
            const int id = std::uniform_int_distribution<int>(1, count)(random);
            EXPECT_EQ(metbefore(w, id), !met.insert(id).second) << "step " << i << " id " << id;
        }
    }
    // Ids past every file walked, or negative, count as met.
    startwalk(w, 10);
    EXPECT_TRUE(metbefore(w, -1));
    EXPECT_TRUE(metbefore(w, 301));
    EXPECT_FALSE(metbefore(w, 300));  // within the largest file walked
}

namespace {

// The comment writer's steps as other installations follow them, literally:
// a 170-character buffer, the end of the text held found as the first run
// of three blanks, lines cut at the last blank at or before column 76. It
// also says whether those steps lost anything on the way, so that the
// program's lines can be held to them wherever they lose nothing.
struct StepsModel {
    Lines lines;
    bool lost = false;
};

// Column (from 1) of the first run of three blanks at or after from; the
// buffer is followed by blanks.
int firstrun(const std::string& buf, int from) {
    auto blank = [&](int c) { return c > static_cast<int>(buf.size()) || buf[static_cast<size_t>(c - 1)] == ' '; };
    int c = from;
    while (!(blank(c) && blank(c + 1) && blank(c + 2))) ++c;
    return c;
}

bool textfrom(const std::string& buf, int col) {
    return col <= static_cast<int>(buf.size()) &&
           buf.find_first_not_of(' ', static_cast<size_t>(col - 1)) != std::string::npos;
}

StepsModel commentsteps(const std::vector<std::string>& pieces) {
    StepsModel m;
    std::string buf(170, ' ');
    std::string tag = "CM ";
    int pos = 1;
    bool blankend = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = fit(pieces[i], 38);
        // Text held from the column the piece goes to is overwritten; a
        // piece that ended in a blank loses that blank when the next one
        // goes straight after its last word.
        if (textfrom(buf, pos) || (blankend && pos > 1 && buf[static_cast<size_t>(pos - 2)] != ' ')) m.lost = true;
        buf.replace(static_cast<size_t>(pos - 1), std::min<size_t>(38, 171 - static_cast<size_t>(pos)), piece, 0,
                    std::min<size_t>(38, 171 - static_cast<size_t>(pos)));
        blankend = piece.back() == ' ';
        pos = firstrun(buf, firstrun(buf, pos) + (blankend ? 1 : 0));
        if (pos < 76) continue;
        pos = 76;
        while (pos > 0 && buf[static_cast<size_t>(pos - 1)] != ' ') --pos;
        const bool hard = pos == 0;
        if (hard) pos = 76;
        const std::string rest = buf.substr(static_cast<size_t>(pos), 120);
        const bool more = rest.find_first_not_of(' ') != std::string::npos || i + 1 < pieces.size();
        // The import joins the next line on with exactly one blank: a word
        // cut hard, a cut inside a run of blanks, or a word that goes on in
        // the next piece comes back changed.
        const bool runbefore = !hard && pos > 1 && buf[static_cast<size_t>(pos - 2)] == ' ';
        const bool runafter = !hard && rest[0] == ' ' && rest.find_first_not_of(' ') != std::string::npos;
        const bool wordgoes = !hard && rest.find_first_not_of(' ') == std::string::npos && !blankend &&
                              i + 1 < pieces.size() && fit(pieces[i + 1], 38)[0] != ' ';
        if (more && (hard || runbefore || runafter || wordgoes)) m.lost = true;
        m.lines.push_back("1" + tag + buf.substr(0, static_cast<size_t>(pos)));
        buf = fit(rest, 170);
        pos = firstrun(buf, 1) + (blankend ? 1 : 0);
        tag = "CT ";
    }
    if (textfrom(buf, pos)) m.lost = true;
    m.lines.push_back("1" + tag + buf.substr(0, static_cast<size_t>(pos - 1)));
    return m;
}

// Pieces of words of 1 to 12 letters between runs of 1 to 4 blanks, cut
// anywhere, so that pieces end in words and in blanks alike.
std::vector<std::string> randompieces(std::mt19937& rng) {
    std::uniform_int_distribution<int> wordlen(1, 12), gap(1, 4), npieces(1, 6), letter('A', 'Z'), cut(20, 38);
    std::string text;
    const size_t want = static_cast<size_t>(npieces(rng)) * 38;
    while (text.size() < want) {
        for (int n = wordlen(rng); n > 0; --n) text += static_cast<char>(letter(rng));
        text.append(static_cast<size_t>(gap(rng) <= 3 ? 1 : gap(rng)), ' ');
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size() && pieces.size() < 6;) {
        const size_t n = static_cast<size_t>(cut(rng));
        pieces.push_back(text.substr(at, n));
        at += n;
    }
    return pieces;
}

}  // namespace

// Wherever the steps of other installations lose no text, the program
// writes exactly their lines, so that a file written here is the same as
// theirs; it departs from them only where they would lose text.
TEST(CommentWriter, TheSameLinesAsOtherInstallationsWhereTheyLoseNothing) {
    std::mt19937 rng(1987);
    DbBuilder db;
    std::vector<std::vector<std::string>> chains;
    std::vector<int16_t> persons;
    for (int i = 0; i < 1500; ++i) {
        int16_t p = addperson(db, "P" + std::to_string(i), "", 'M');
        chains.push_back(randompieces(rng));
        addcommentrecords(db, ofperson(p), chains.back());
        persons.push_back(p);
    }
    Exporting x(db, persons);
    const Lines all = x.write(persons);
    // Each person's comment lines, in order.
    std::vector<Lines> written;
    for (const auto& l : all) {
        if (l.compare(0, 2, "0@") == 0) written.emplace_back();
        if (l.compare(0, 4, "1CM ") == 0 || l.compare(0, 4, "1CT ") == 0) written.back().push_back(l);
    }
    ASSERT_EQ(written.size(), chains.size());
    int compared = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
        const StepsModel m = commentsteps(chains[i]);
        if (m.lost) continue;
        ++compared;
        std::string shown;
        for (const auto& piece : chains[i]) shown += "[" + fit(piece, 38) + "]";
        EXPECT_EQ(written[i], m.lines) << "pieces " << shown;
    }
    // Most chains of ordinary words lose nothing; the comparison must not
    // be empty.
    EXPECT_GT(compared, 200);
}
