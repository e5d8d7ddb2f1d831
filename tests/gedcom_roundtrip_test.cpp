// The transfer files F4 writes, to GEDCOM and back again, come back byte
// for byte, and nothing is reported lost on the way: the property over
// random databases, and fixtures that hold what the generator may not.
#include <gtest/gtest.h>

#include "db/db.h"
#include "forms/text.h"
#include "gedcom/kelged.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "suite/dbbuilder.h"
#include "suite/randomdb.h"
#include "suite/sample.h"
#include "testkit.h"

using namespace kx;

namespace {

struct ExportWay {
    int which = '1';  // '1' all, '2' the selected
    int order = '2';  // '1' INDX order, '2' id order
    int mix = 'n';    // capitals to mixed case
    uint16_t infomask = 255;
};

std::string exported(State& st, const ExportWay& w) {
    st.infomask = w.infomask;
    typekeys(st.plat.con, {w.which, w.order, w.mix, fkey(1), keydelay(100000), K_ENTER});
    exportfile(st);
    closeall(st);
    return kxt::readfile(trimright(st.set.filenames[10]));
}

// The first line where the two differ, for a message that shows it.
std::string firstdifference(const std::string& a, const std::string& b) {
    std::vector<std::string> la = kxt::crlflines(a), lb = kxt::crlflines(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        std::string x = i < la.size() ? la[i] : "(none)", y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ": sent [" + x + "] came back [" + y + "]";
    }
    return "";
}

void expectroundtrip(const std::string& transfer) {
    Losses out, back;
    GedcomCounts counts;
    GedReadSummary summary;
    InputError err;
    OutputSink ged, again;
    ASSERT_TRUE(togedcom(transfer, "1 JAN 2000", ged, out, counts, err)) << err.line << ": " << err.message;
    EXPECT_TRUE(out.items.empty()) << reporttext(out, "the transfer file");
    ASSERT_TRUE(fromgedcom(ged.text(), {}, again, back, summary, err)) << err.line << ": " << err.message;
    EXPECT_TRUE(back.items.empty()) << reporttext(back, "the GEDCOM file");
    EXPECT_EQ(firstdifference(transfer, std::string(again.text())), "");
}

}  // namespace

TEST(GedcomRoundTrip, SampleDatabaseEveryWay) {
    const ExportWay ways[] = {
        {'1', '2', 'n', 255},         {'1', '1', 'y', 255},    {'2', '2', 'n', 255}, {'2', '1', 'y', 255},
        {'1', '2', 'n', 1 | 2 | 128}, {'1', '2', 'n', 64 | 8}, {'1', '1', 'n', 0},
    };
    for (const ExportWay& w : ways) {
        SCOPED_TRACE(std::string("which ") + char(w.which) + " order " + char(w.order) + " mix " + char(w.mix) +
                     " infomask " + std::to_string(w.infomask));
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        std::string msg;
        ASSERT_TRUE(writesampledatabase(st->set, msg)) << msg;
        expectroundtrip(exported(*st, w));
    }
}

namespace {

// Everything the export can say about people, in one database: children of
// one father by two mothers in turns, children with one parent, a couple
// married twice, a family with one partner, every pair of qualifier bits,
// dates GEDCOM cannot state, times, the US flag and odd sexes, comments
// with runs of blanks and pieces without any, text of the code page's upper
// half and texts that start with "@", every kind of record with its own
// addresses and comments.
DbBuilder everything(bool addrlong) {
    DbBuilder db({11, 22, 33}, addrlong);
    int16_t father = addperson(db, "HARROW", "EDMUND", 'M');
    int16_t first = addperson(db, "VALE", "ROSE", 'F');
    int16_t second = addperson(db,
                               "\x8F"
                               "KERLUND",
                               "BRITT", 'F');  // Akerlund, with the ring
    int16_t lone = addperson(db, "", "NOBODY", ' ');
    addfamily(db, father, first, {1880, 0}, "Married", "Divorced", {1890, 1399});
    addfamily(db, father, second, {1891, 230}, "CIVIL", "WIDOWED", {0, 1225});
    int16_t a = addchild(db, father, first, "HARROW", "ANN", 'F');
    int16_t b = addchild(db, father, second, "HARROW", "BEN", 'M');
    int16_t c = addchild(db, father, first, "HARROW", "CARL", 'X');
    int16_t d = addchild(db, father, 0, "HARROW", "DORA", 'U');
    int16_t e = addchild(db, 0, second,
                         "\x8F"
                         "KERLUND",
                         "ERIK", 'M');
    // A couple married twice, their child, and a family with one partner.
    const int16_t x = addperson(db, "TWICE", "XAVIER", 'M');
    int16_t y = addperson(db, "TWICE", "YVONNE", 'F');
    addfamily(db, x, y, {1900, 101});
    addfamily(db, x, y, {1920, 202}, "", "", {});
    int16_t z = addchild(db, x, y, "TWICE", "ZOE", 'F');
    addfamily(db, lone, 0, {}, "");

    // Qualifiers: each person a pair of bits for each date and parent.
    const int16_t all[] = {father, first, second, lone, a, b, c, d, e, x, y};
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        editperson(db, all[i], [&](Person& p) {
            p.qualflags = static_cast<uint8_t>((i * 37) & 0xFF);
            p.byear = static_cast<int16_t>(1850 + i);
            p.bmmdd = static_cast<int16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 229 : 1300 + i);
            p.btime = static_cast<int16_t>(i * 131);
            p.dyear = static_cast<int16_t>(i % 2 ? 0 : 1900 + i);
            p.dmmdd = static_cast<int16_t>(i % 4 == 0 ? 1225 : 0);
            p.dtime = static_cast<int16_t>(i % 2 ? 2359 : 0);
            setusflag(p, i % 2 == 0);
        });
    editperson(db, lone, [](Person& p) {
        p.qualflags = 0x50;
        p.byear = 0;
        p.bmmdd = 0;
    });
    addplaces(db, ofperson(father), "@HOME, K\x94LN", "ST. ANNE'S,  YARD");
    addplaces(db, ofperson(c), "", "SEA");
    addcommentrecords(db, ofperson(father),
                      {"BORN AT HOME   AND RAISED THERE, THE ", "ELDEST OF NINE.  HE SAID SO    HIMSELF",
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL"});
    addcomment(db, ofperson(a), "@ THE START, A NOTE WITH \xE1 AND \x9C AND \xB3 IN IT.");
    int16_t w = addwork(db, father, "CARTER / CARRIER", {1870, 0}, {1880, 0});
    addaddress(db, ofrecord(db, w), "THE YARD, BACK LANE", "", "LEEDS", "YORKS", "LS1", "011-222-3333");
    addcomment(db, ofrecord(db, w), "GOOD YEARS.");
    int16_t ed = addeducation(db, a, "SCHOOL", "", "LATIN", "", {1860, 900}, {0, 0});
    addaddress(db, ofrecord(db, ed), "1 SCHOOL ROW");
    addaddress(db, ofrecord(db, ed), "2 SCHOOL ROW", "UPPER", "YORK");
    addmilitary(db, b, "FUSILIERS, 2ND BN", "CPL", {1914, 804}, {1918, 1111});
    int16_t me = addmedical(db, b, "GAS", "", {1917, 0});
    addcomment(db, ofrecord(db, me), "LUNGS.");
    int16_t home = addaddress(db, ofperson(b), "", "FLAT 3", "HULL", "", "", "");
    editaddress(db, home, [&](Address& ad) {
        ad.fromyear = 1919;
        ad.tommdd = 1312;
        if (addrlong) {
            ad.country = "ENGLAND";
            ad.phone = std::string(14, ' ');
        }
    });
    addcomment(db, ofaddress(home), "DAMP.");
    int16_t fam = family(db, person(db, x).famref).h.recid;
    addaddress(db, offamily(fam), "MILL HOUSE", "", "", "", "", "555-000-1111");
    addcomment(db, offamily(fam), "THE FIRST WEDDING.");
    // The index: not in id order, so that the chains of children run
    // against the order of the persons in the file.
    makeindex(db, {e, d, z, c, b, a, y, x, lone, second, first, father});
    makeselection(db, {father, first, a, b, c, d, e, x, y});
    return db;
}

}  // namespace

TEST(GedcomRoundTrip, EverythingTheExportWrites) {
    const ExportWay ways[] = {
        {'1', '2', 'n', 255}, {'1', '1', 'n', 255}, {'2', '1', 'y', 255}, {'2', '2', 'n', 255 & ~2}};
    for (bool addrlong : {false, true})
        for (const ExportWay& w : ways) {
            SCOPED_TRACE(std::string(addrlong ? "Long" : "Short") + " which " + char(w.which) + " order " +
                         char(w.order) + " mix " + char(w.mix) + " infomask " + std::to_string(w.infomask));
            kxt::ScratchDir dir;
            auto st = kxt::startedstate();
            writedatabase(everything(addrlong), st->set);
            expectroundtrip(exported(*st, w));
        }
}

TEST(GedcomRoundTrip, RandomDatabasesEveryWay) {
    const ExportWay ways[] = {
        {'1', '2', 'n', 255},        {'1', '1', 'y', 255},
        {'2', '2', 'n', 255},        {'2', '1', 'n', 255 & ~(1 | 2)},
        {'1', '2', 'y', 255 & ~128}, {'1', '1', 'n', 2 | 8 | 64 | 128},
    };
    uint32_t seed = 1000;
    for (const ExportWay& w : ways)
        for (int i = 0; i < 16; ++i, ++seed) {
            RandomDbOptions o;
            o.addrlong = seed % 2 == 1;
            o.anysexcouples = seed % 3 == 0;
            o.persons = 20 + static_cast<int>(seed % 5) * 15;
            SCOPED_TRACE("seed " + std::to_string(seed) + (o.addrlong ? " Long" : " Short") + " which " +
                         char(w.which) + " order " + char(w.order) + " mix " + char(w.mix) + " infomask " +
                         std::to_string(w.infomask));
            kxt::ScratchDir dir;
            auto st = kxt::startedstate();
            writedatabase(randomdatabase(seed, o), st->set);
            expectroundtrip(exported(*st, w));
            if (HasFailure()) return;
        }
}
