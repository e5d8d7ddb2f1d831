// The fixture builder's databases and the sample database of a new
// installation.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "db/db.h"
#include "forms/text.h"
#include "suite/dbbuilder.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;

namespace {

// The loops below check this list both ways: all five must exist after a sample is written, and
// none may be left after a refused or failed write.
const char* const FILES[] = {"KELNAME.DAT", "KELADDR.DAT", "KELMISC.DAT", "KELINDX.DAT", "KELSELW.DAT"};

// John with two wives; Mary, a widow, married again.
struct Families {
    DbBuilder db;
    // These are record ids, handed out from 1 in the order of the calls below, so John is 1 and
    // Walter 7. The index damage further down writes those numbers out, so a person added in
    // between would shift them.
    int16_t john, mary, sarah, tom, eliza, henry, walter;
    int16_t f1, f2, f3;
    Families() {
        john = addperson(db, "ASHDOWN", "JOHN", 'M');
        mary = addperson(db, "PRICE", "MARY", 'F');
        sarah = addperson(db, "COLLINS", "SARAH", 'F');
        // Parents must exist before addchild can link to them, and the order of these three calls
        // is the order of the sibling chains: Tom, Eliza, Henry.
        tom = addchild(db, john, mary, "ASHDOWN", "TOM", 'M');
        eliza = addchild(db, john, mary, "ASHDOWN", "ELIZA", 'F');
        henry = addchild(db, john, sarah, "ASHDOWN", "HENRY", 'M');
        walter = addperson(db, "BRENNAN", "WALTER", 'M');
        // Call order matters here too. f1 comes before f2 in John's chain and before f3 in Mary's,
        // and the spouse given first is the one whose chain runs through nextrec.
        f1 = addfamily(db, john, mary, {1875, 612});
        f2 = addfamily(db, john, sarah, {1891, 905});
        f3 = addfamily(db, walter, mary, {1893, 0});
    }
};

}  // namespace

TEST(DbBuilder, SiblingAndFamilyChainsAcrossARemarriage) {
    Families f;
    const DbBuilder& db = f.db;
    Person john = person(db, f.john), mary = person(db, f.mary), sarah = person(db, f.sarah);
    Person tom = person(db, f.tom), eliza = person(db, f.eliza), henry = person(db, f.henry);
    // The father's chain runs over both marriages, each mother's over hers.
    EXPECT_EQ(john.eldest, f.tom);
    // Eliza shows why two links are kept: her nextfa goes on to Henry, who shares her father,
    // while her nextmo is 0 because Henry's mother is Sarah.
    EXPECT_EQ(tom.nextfa, f.eliza);
    EXPECT_EQ(eliza.nextfa, f.henry);
    EXPECT_EQ(henry.nextfa, 0);
    EXPECT_EQ(mary.eldest, f.tom);
    EXPECT_EQ(tom.nextmo, f.eliza);
    EXPECT_EQ(eliza.nextmo, 0);
    EXPECT_EQ(sarah.eldest, f.henry);
    EXPECT_EQ(henry.father, f.john);
    EXPECT_EQ(henry.mother, f.sarah);
    // John is the first spouse of both his families; Mary the second of hers.
    Family f1 = family(db, f.f1), f2 = family(db, f.f2), f3 = family(db, f.f3);
    EXPECT_EQ(john.famref, f.f1);
    EXPECT_EQ(f1.c.nextrec, f.f2);
    EXPECT_EQ(f2.c.nextrec, 0);
    EXPECT_EQ(mary.famref, f.f1);
    // f1 lies in two chains at once. John's goes on by nextrec to f2, Mary's by wifenext to f3, so
    // a walk must pick the link by which spouse it started from.
    EXPECT_EQ(f1.wifenext, f.f3);
    EXPECT_EQ(f3.wifenext, 0);
    EXPECT_EQ(person(db, f.walter).famref, f.f3);
    EXPECT_EQ(f1.h.ownerid, f.john);
    EXPECT_EQ(f1.wife, f.mary);
    // Text fields are stored blank-padded to their full width, so the expected value has to be
    // padded by fit as well.
    EXPECT_EQ(f1.mstatus, fit("Married", 12));
    EXPECT_EQ(personcount(db), 7);
    EXPECT_EQ(misccount(db), 3);
    EXPECT_TRUE(checkdatabase(db).empty());
}

// Comments are cut into 38-character records; a second comment on the same
// owner continues the chain and the first record's count.
TEST(DbBuilder, CommentChainsAsTheImportMakesThem) {
    Families f;
    DbBuilder& db = f.db;
    // 80 characters need three records, 38 + 38 + 4, and "more" then takes a fourth of its own
    // instead of filling up the third.
    std::string text(80, 'a');
    int16_t head = addcomment(db, ofperson(f.tom), text);
    EXPECT_EQ(person(db, f.tom).cmtref, head);
    // The second call returns the head of the existing chain, not the record it added, so the
    // owner's cmtref stays right without a change.
    EXPECT_EQ(addcomment(db, ofperson(f.tom), "more"), head);
    auto ids = recordchain(db, head);
    ASSERT_EQ(ids.size(), 4u);
    // cseq has two meanings: in the head it is the number of records in the chain, in the others
    // their own position. After "more" the head therefore says 4, as does the last record.
    const int16_t cseq[] = {4, 2, 3, 4};
    for (size_t i = 0; i < ids.size(); ++i) {
        Comment c = comment(db, ids[i]);
        EXPECT_EQ(c.cseq, cseq[i]);
        EXPECT_EQ(c.prevrec, i == 0 ? 0 : ids[i - 1]);
        EXPECT_EQ(c.nextrec, i + 1 < ids.size() ? ids[i + 1] : 0);
        // The owner is repeated in each record of the chain, not just in the head.
        EXPECT_EQ(c.h.ownertype, RT_PERSON);
        EXPECT_EQ(c.h.ownerid, f.tom);
    }
    EXPECT_EQ(comment(db, ids[2]).ctext, fit(std::string(4, 'a'), 38));
    // The text is put together from the padded records: 80 letters and 34 blanks make 3 * 38 = 114
    // characters, and "more" starts after them. Only the end of the whole text is without padding.
    EXPECT_EQ(commenttext(db, head), fit(text, 3 * 38) + "more");  // each record padded
    EXPECT_EQ(addcomment(db, offamily(f.f1), ""), 0);              // an empty comment adds nothing
    EXPECT_TRUE(checkdatabase(db).empty());
}

// The first record attached is named by its owner, and later ones hang on the one before: Tom's
// workref is w1, whose nextrec is w2, and w2's addrref is a1, whose nextaddr is a2.
TEST(DbBuilder, AttachedRecordsNameTheirOwners) {
    Families f;
    DbBuilder& db = f.db;
    int16_t w1 = addwork(db, f.tom, "CLERK", {1899, 0});
    int16_t w2 = addwork(db, f.tom, "ATTORNEY");
    int16_t a1 = addaddress(db, ofrecord(db, w2), "60 STATE STREET", "", "BOSTON", "MA", "02109", "617-555-0142");
    int16_t a2 = addaddress(db, ofrecord(db, w2), "1 COURT SQUARE");
    addcomment(db, ofaddress(a2), "Second office.");
    int16_t pl = addplaces(db, offamily(f.f1), "CHARLESTOWN", "BOSTON");
    EXPECT_EQ(person(db, f.tom).workref, w1);
    EXPECT_EQ(detail(db, w1).c.nextrec, w2);
    EXPECT_EQ(detail(db, w1).c.fromyear, 1899);
    EXPECT_EQ(detail(db, w2).c.addrref, a1);
    EXPECT_EQ(address(db, a1).nextaddr, a2);
    EXPECT_EQ(address(db, a1).ownertype, RT_WORK);
    EXPECT_EQ(address(db, a1).ownerid, w2);
    // The area code is taken out of the phone text and stored as a number.
    EXPECT_EQ(address(db, a1).phonearea, 617);
    EXPECT_NE(address(db, a2).cmtref, 0);
    EXPECT_EQ(family(db, f.f1).placeref, pl);
    EXPECT_EQ(places(db, pl).h.ownertype, RT_FAMILY);
    EXPECT_EQ(addrcount(db), 2);
    EXPECT_TRUE(checkdatabase(db).empty());
}

// The consistency check finds each kind of damage a test may make.
TEST(DbBuilder, CheckFindsDamage) {
    struct Damage {
        const char* what;
        // Each change gets a Families of its own, so it can pick its records by the named ids.
        std::function<void(Families&)> make;
    };
    const Damage damages[] = {
        {"sibling loop", [](Families& f) { editperson(f.db, f.eliza, [&](Person& p) { p.nextfa = f.tom; }); }},
        {"child not in its mother's chain",
         [](Families& f) { editperson(f.db, f.tom, [](Person& p) { p.nextmo = 0; }); }},
        {"family missing from the wife's chain",
         [](Families& f) { editfamily(f.db, f.f1, [](Family& m) { m.wifenext = 0; }); }},
        {"link beyond the file", [](Families& f) { editperson(f.db, f.henry, [](Person& p) { p.placeref = 900; }); }},
        {"comment count",
         [](Families& f) {
             // 50 characters make two records, 38 + 12, so the count of 1 set below no longer
             // agrees with the chain.
             int16_t h = addcomment(f.db, ofperson(f.tom), std::string(50, 'c'));
             Comment c = comment(f.db, h);
             c.cseq = 1;
             setcomment(f.db, c);
         }},
        {"detail of another owner",
         [](Families& f) {
             // The record stays in Tom's work chain but names John as its owner. Both ids exist,
             // so only a comparison of chain and owner can show it.
             int16_t w = addwork(f.db, f.tom, "CLERK");
             editdetail(f.db, w, [&](Detail& d) { d.h.ownerid = f.john; });
         }},
        {"stamp of the ADDR file", [](Families& f) { pokeint(f.db, DbFile::Addr, 1, ctlat::setid + 4, 1); }},
        {"family link to a places record",
         [](Families& f) {
             // The link leads to a record that exists, so a range check would pass it. The kind of
             // the record has to be looked at.
             int16_t pl = addplaces(f.db, ofperson(f.walter), "DUBLIN", "");
             editperson(f.db, f.walter, [&](Person& p) { p.famref = pl; });
         }},
        {"father a blank record",
         [](Families& f) {
             int16_t gap = addperson(f.db, "", "");
             // Record 1 of the file is the control record, so person id n stands in record n + 1.
             // The same shift is needed wherever a person's record is set directly.
             setrecord(f.db, DbFile::Name, gap + 1, Bytes(NAMELEN, 0));
             editperson(f.db, f.walter, [&](Person& p) { p.father = gap; });
         }},
        {"INDX entry twice",
         [](Families& f) {
             // Seven entries for seven persons, so the number is right. Person 6 is there twice
             // and person 7 not at all.
             makeindex(f.db, {1, 2, 3, 4, 5, 6, 6});
         }},
        {"SELECT count",
         [](Families& f) {
             makeselection(f.db, {1, 2});
             pokeint(f.db, DbFile::Select, 1, 19, 5);
         }},
    };
    // A new set of families for each round keeps one kind of damage from hiding behind another.
    // Only that something was reported is tested, not the wording.
    for (const Damage& d : damages) {
        Families f;
        d.make(f);
        EXPECT_FALSE(checkdatabase(f.db).empty()) << d.what;
    }
}

// A transfer file that numbers its persons with gaps leaves zero records
// for the ids it skipped; that is no damage.
TEST(DbBuilder, CheckAllowsABlankRecordForASkippedId) {
    // The blank record lies between used ones and no link leads to it. In the damage case above,
    // it is a father link to such a record that makes the fault.
    Families f;
    int16_t gap = addperson(f.db, "", "");
    addperson(f.db, "ASHDOWN", "RUTH", 'F');
    setrecord(f.db, DbFile::Name, gap + 1, Bytes(NAMELEN, 0));
    EXPECT_EQ(checkdatabase(f.db), std::vector<std::string>{});
}

TEST(DbBuilder, FilesReadBackAsWritten) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    // The second argument asks for the long ADDR layout, which the size check at the end relies
    // on: a control record and one address, 2 * 152 = 304 bytes.
    DbBuilder db({1, 2, 3}, true);
    int16_t p = addperson(db, "ASHDOWN", "JOHN", 'M');
    addaddress(db, ofperson(p), "14 SUMNER STREET", "", "BOSTON", "MA", "02128", "617-555-0142");
    makeselection(db, {p}, 2);
    writedatabase(db, st->set, dir.path());
    DbBuilder back = readdatabase(st->set, dir.path());
    EXPECT_TRUE(back.addrlong);
    EXPECT_EQ(back.stamp, db.stamp);
    EXPECT_EQ(back.name, db.name);
    EXPECT_EQ(back.addr, db.addr);
    EXPECT_EQ(back.misc, db.misc);
    EXPECT_EQ(back.select, db.select);
    // makeindex was not called here, so the index read back is compared with what image makes for
    // that file.
    EXPECT_EQ(back.indx, image(db, DbFile::Indx));
    EXPECT_EQ(kxt::readfile("KELADDR.DAT").size(), 2u * 152);
}

TEST(SampleDatabase, ConsistentAndUsingEveryRecordKind) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    std::string msg;
    ASSERT_TRUE(writesampledatabase(st->set, msg)) << msg;
    for (const char* f : FILES) EXPECT_TRUE(fileexists(f)) << f;
    DbBuilder db = readdatabase(st->set);
    EXPECT_EQ(checkdatabase(db), std::vector<std::string>{});

    // The first byte of a MISC record is its kind. Comparing whole sets fails for a kind that is
    // absent and also for one that is not expected.
    std::set<uint8_t> kinds;
    for (int16_t id = 1; id <= misccount(db); ++id) kinds.insert(miscrecord(db, id)[0]);
    EXPECT_EQ(kinds, (std::set<uint8_t>{3, 4, 5, 7, 8, 9, 10}));
    bool phone = false, addrcomment = false, detailaddr = false;
    for (int16_t id = 1; id <= addrcount(db); ++id) {
        Address a = address(db, id);
        phone = phone || a.phonenum != 0;
        addrcomment = addrcomment || a.cmtref != 0;
        detailaddr = detailaddr || a.ownertype >= RT_EDUCATION;
    }
    EXPECT_TRUE(phone && addrcomment && detailaddr);
    int remarried = 0, generations = 0;
    for (int16_t id = 1; id <= personcount(db); ++id) {
        if (familychain(db, id).size() >= 2) ++remarried;
        int depth = 1;
        // The person counts as 1 and each father adds 1, so a great-grandson reaches 4. The limit
        // of 10 ends the walk even if the father links ran in a circle.
        for (int16_t up = person(db, id).father; up > 0 && depth < 10; up = person(db, up).father) ++depth;
        generations = std::max(generations, depth);
    }
    EXPECT_GE(remarried, 1);
    EXPECT_GE(generations, 4);

    // The program's own opens accept it, both work files included.
    ASSERT_TRUE(opennamefile(*st));
    EXPECT_TRUE(openaddrfile(*st));
    EXPECT_TRUE(openmiscfile(*st));
    EXPECT_TRUE(buildselection(*st, false));
    // The selection must be a real part of the database, neither nobody nor everybody.
    EXPECT_GT(st->db.numselected, 0);
    EXPECT_LT(st->db.numselected, st->db.personcount);
    ASSERT_TRUE(openindxfile(*st));
    indxrewind(*st);
    // Starting from an empty string lets the first person pass. Equal names may follow each other,
    // a smaller one may not.
    std::string last;
    for (int i = 0; i < st->db.personcount; ++i) {
        Person p = getperson(*st, indxentry(*st));
        EXPECT_LE(last, p.surname + p.given);
        last = p.surname + p.given;
    }
    EXPECT_TRUE(st->plat.con.script.empty());
}

// No database file is ever replaced: with any one of them there, none is
// written, by either kind of new database.
TEST(SampleDatabase, NeverOverwritesADatabaseFile) {
    // Two kinds of new database times five files make ten rounds, each in its own directory so
    // that no round sees another's files.
    for (bool empty : {false, true}) {
        for (const char* existing : FILES) {
            SCOPED_TRACE(std::string(empty ? "empty, " : "sample, ") + existing);
            kxt::ScratchDir dir;
            auto st = kxt::newstate();
            // The content is no valid database file: that the name is taken is enough to stop the
            // write.
            kxt::writefile(existing, "keep me");
            std::string msg;
            bool ok = empty ? writeemptydatabase(st->set, false, {1, 2, 3}, msg) : writesampledatabase(st->set, msg);
            // Over an installed database the sample is no failure; an empty
            // database asked for is.
            EXPECT_EQ(ok, !empty && std::string(existing) == "KELNAME.DAT");
            EXPECT_NE(msg.find(std::string(existing) + " exists"), std::string::npos) << msg;
            EXPECT_EQ(kxt::readfile(existing), "keep me");
            for (const char* f : FILES) {
                if (std::string(f) == existing) continue;
                EXPECT_FALSE(fileexists(f)) << f;
            }
        }
    }
}

// Control records and an index header alone, in the layout asked for, and
// the program's own opens take them.
TEST(EmptyDatabase, ControlRecordsAloneThatTheOpensAccept) {
    for (bool addrlong : {false, true}) {
        SCOPED_TRACE(addrlong ? "Long" : "Short");
        kxt::ScratchDir dir;
        auto st = kxt::newstate();
        std::string msg;
        // The stamp comes from the test's fake clock, which is why its exact value can be checked
        // below.
        ASSERT_TRUE(writeemptydatabase(st->set, addrlong, newstamp(st->plat.clock), msg)) << msg;
        EXPECT_EQ(kxt::readfile("KELNAME.DAT").size(), 100u);
        EXPECT_EQ(kxt::readfile("KELADDR.DAT").size(), addrlong ? 152u : 108u);
        EXPECT_EQ(kxt::readfile("KELMISC.DAT").size(), 50u);
        EXPECT_EQ(kxt::readfile("KELINDX.DAT").size(), 28u);
        EXPECT_FALSE(fileexists("KELSELW.DAT"));
        ASSERT_TRUE(opennamefile(*st));
        EXPECT_EQ(st->db.personcount, 0);
        // The stamp of a fake clock at 12-22-2026 10:11:12.
        EXPECT_EQ(st->db.namectl.setid, (std::array<int16_t, 3>{2026, 1222, (10 * 3600 + 11 * 60 + 12) / 2}));
        EXPECT_TRUE(openaddrfile(*st));
        EXPECT_EQ(st->db.addrlong, addrlong);
        EXPECT_TRUE(openmiscfile(*st));
        EXPECT_TRUE(openindxfile(*st));
        EXPECT_TRUE(st->plat.con.script.empty());
        EXPECT_EQ(st->plat.con.tones, 0);
    }
}

TEST(SampleDatabase, AFailedWriteLeavesNoPartOfIt) {
    kxt::ScratchDir dir;
    auto st = kxt::newstate();
    // NODIR is never created, so the MISC file cannot be. The name is exactly 14 characters long,
    // and fit neither cuts nor pads it.
    st->set.filenames[4] = fit("NODIR/MISC.DAT", 14);
    std::string msg;
    EXPECT_FALSE(writesampledatabase(st->set, msg));
    EXPECT_FALSE(msg.empty());
    // Files written before the failing one must be removed again. Otherwise the rule against
    // overwriting would refuse the next attempt.
    for (const char* f : FILES) EXPECT_FALSE(fileexists(f)) << f;
}
