// Round trips through a transfer file. The property: export (F4), import
// into an empty database of the same layout (F5) and export again, over
// random databases of both address layouts and a table of transfer
// options; the two files carry the same records, and the imported database
// the same values, apart from what a transfer file cannot carry (the
// README's list). The other direction: a file as another installation
// writes it comes back line for line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "db/db.h"
#include "forms/text.h"
#include "platform/files.h"
#include "shell/functions.h"
#include "shell/menu.h"
#include "suite/randomdb.h"
#include "testkit.h"

using namespace kx;

namespace {

using Lines = std::vector<std::string>;

struct OptionSet {
    const char* name;
    bool selected;  // the SELECTed persons, else all
    bool byindex;   // INDX order, else id order
    uint16_t infomask;
    uint32_t firstseed;  // each set has seeds of its own
};

// The name in the names of the tests and in their messages.
void PrintTo(const OptionSet& o, std::ostream* os) { *os << o.name; }

constexpr uint32_t SEEDS = 25;  // per option set, each in both layouts

const OptionSet OPTIONSETS[] = {
    {"AllInIdOrder", false, false, 255, 1},
    {"AllInIndexOrder", false, true, 255, 1 + SEEDS},
    {"SelectedInIdOrder", true, false, 255, 1 + 2 * SEEDS},
    {"SelectedInIndexOrderWithoutPlacesOrSpouses", true, true, 255 & ~(INFO_PLACES | INFO_SPOUSE), 1 + 3 * SEEDS},
    {"AllWithoutComments", false, false, 255 & ~INFO_COMMENT, 1 + 4 * SEEDS},
    {"AllAddressesAndCommentsOnly", false, false, INFO_ADDRESS | INFO_COMMENT, 1 + 5 * SEEDS},
    {"SelectedSpousesWorkAndMedicalOnly", true, false, INFO_SPOUSE | INFO_WORK | INFO_MEDICAL, 1 + 6 * SEEDS},
};

bool tagged(const std::string& line, const char* tag) { return line.size() >= 3 && line.compare(1, 2, tag) == 0; }

// ---- the three steps ----

Lines exportwith(State& st, bool selected, bool byindex) {
    typekeys(st.plat.con, {selected ? '2' : '1', byindex ? '1' : '2', 'n', fkey(1), keydelay(100000), K_ENTER});
    exportfile(st);
    closeall(st);
    EXPECT_TRUE(st.plat.con.script.empty()) << "the export did not take every answer";
    return kxt::crlflines(kxt::readfile(trimright(st.set.filenames[10])));
}

// Imports the transfer file, printing the unprocessed lines into a file;
// returns them.
Lines importwith(State& st) {
    const std::string printer = "UNUSED.PRN";
    st.plat.env.given["KELDORA_LPT1"] = printer;
    if (st.infomask & INFO_SPOUSE) typekeys(st.plat.con, {K_ENTER});
    typekeys(st.plat.con, {'y', 'y', K_ENTER});
    importfile(st);
    closeall(st);
    EXPECT_TRUE(st.plat.con.script.empty()) << "the import did not take every answer";
    return kxt::crlflines(kxt::readfile(printer));
}

struct Trip {
    Lines sent, back;
    Lines unprocessed;
    DbBuilder imported;
};

Trip roundtrip(const DbBuilder& db, const OptionSet& o) {
    kxt::ScratchDir dir;
    auto st = kxt::startedstate();
    st->infomask = o.infomask;
    writedatabase(db, st->set);
    Trip t;
    t.sent = exportwith(*st, o.selected, o.byindex);
    writedatabase(DbBuilder(db.stamp, db.addrlong), st->set);
    t.unprocessed = importwith(*st);
    t.imported = readdatabase(st->set);
    // The import leaves the index and the selection to the other programs.
    t.imported.indx.clear();
    t.imported.select.clear();
    t.back = exportwith(*st, false, false);
    return t;
}

// ---- what the second file is expected to hold ----

// The index after the last line of the record block starting at `at` whose
// tag is one of tags (at + 1 when none is there).
size_t after(const Lines& lines, size_t at, std::initializer_list<const char*> tags) {
    size_t pos = at + 1;
    for (size_t i = at + 1; i < lines.size() && lines[i][0] != '0'; ++i)
        for (const char* t : tags)
            if (lines[i][0] == '1' && tagged(lines[i], t)) pos = i + 1;
    return pos;
}

bool hasline(const Lines& lines, size_t at, const char* tag) {
    for (size_t i = at + 1; i < lines.size() && lines[i][0] != '0'; ++i)
        if (lines[i][0] == '1' && tagged(lines[i], tag)) return true;
    return false;
}

// The first file as the second one is expected to be: with the sex "U" for
// a person written without one, and the status "Married" for a family
// written without one, both of which the import writes into every new
// record.
Lines expectedback(const Lines& sent) {
    Lines out;
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string& l = sent[i];
        out.push_back(l);
        if (l.size() < 3 || l[0] != '0' || l[1] != '@') continue;
        const bool family = l.compare(l.size() - 2, 2, "FI") == 0;
        const char* tag = family ? "MS" : "SX";
        if (hasline(sent, i, tag)) continue;
        size_t at = family ? after(sent, i, {"HU", "WF", "HO", "WO"}) : after(sent, i, {"AF", "NM", "US"});
        for (++i; i < at; ++i) out.push_back(sent[i]);
        out.push_back(family ? "1MS " + fit("Married", 12) : "1SX U");
        --i;
    }
    return out;
}

// The text of a comment block as the import reads it: each line's value
// joined on to the text before it, with one blank between them unless the
// value begins with one; lines without text add nothing.
std::string blocktext(const Lines& block) {
    std::string t;
    for (size_t i = 0; i < block.size(); ++i) {
        std::string v = block[i].size() > 4 ? block[i].substr(4) : "";
        if (i == 0) {
            t = v;
            continue;
        }
        if (allblank(v)) continue;
        t = trimright(t);
        if (v[0] != ' ') t += ' ';
        t += v;
    }
    return trimright(t);
}

// A file as units: a comment block (a CM line and the CT lines after it at
// its level) is one unit, its level and its text; any other line is one.
struct Unit {
    std::string key;
    size_t line;       // where it begins, from 1
    std::string text;  // of a comment block
};

std::vector<Unit> units(const Lines& lines) {
    std::vector<Unit> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!tagged(lines[i], "CM")) {
            out.push_back({lines[i], i + 1, ""});
            continue;
        }
        size_t j = i + 1;
        while (j < lines.size() && lines[j][0] == lines[i][0] && tagged(lines[j], "CT")) ++j;
        std::string text = blocktext(Lines(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(j)));
        out.push_back({std::string(1, lines[i][0]) + "CM text: " + text, i + 1, text});
        i = j - 1;
    }
    return out;
}

// The same text, except that a run of more than 76 characters without a
// blank may come back cut into parts by single blanks: a line holds 76
// characters at most, and the import joins the next line on with a blank.
bool sametext(const std::string& sent, const std::string& back) {
    size_t i = 0, j = 0;
    while (i < sent.size() && j < back.size()) {
        if (sent[i] == back[j]) {
            ++i;
            ++j;
            continue;
        }
        size_t start = sent.find_last_of(' ', i);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = sent.find(' ', i);
        if (back[j] != ' ' || (end == std::string::npos ? sent.size() : end) - start <= 76) return false;
        ++j;
    }
    return i == sent.size() && j == back.size();
}

bool samecomment(const Unit& a, const Unit& b) {
    return a.key[0] == b.key[0] && a.key.compare(1, 2, "CM") == 0 && b.key.compare(1, 2, "CM") == 0 &&
           sametext(a.text, b.text);
}

// The database ids in AF are the sender's own.
Lines withoutaf(Lines lines) {
    for (auto& l : lines)
        if (tagged(l, "AF")) l.resize(3);
    return lines;
}

// Empty when the files agree apart from AF; else the first difference.
std::string firstdifference(const Lines& expected, const Lines& back) {
    std::vector<Unit> a = units(withoutaf(expected)), b = units(withoutaf(back));
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && (a[i].key == b[i].key || samecomment(a[i], b[i]))) continue;
        std::ostringstream os;
        os << "first difference, line " << (i < a.size() ? a[i].line : expected.size() + 1) << " of the first file, "
           << (i < b.size() ? b[i].line : back.size() + 1)
           << " of the second:\n  sent: " << (i < a.size() ? a[i].key : "(end)")
           << "\n  back: " << (i < b.size() ? b[i].key : "(end)");
        return os.str();
    }
    return "";
}

// ---- what the imported database is expected to hold ----

// The text a chain of comment records stands for: the records' texts in
// order, a record ending in a blank followed by one blank.
std::string chaintext(const DbBuilder& db, int16_t head) {
    std::string t;
    for (int16_t id : recordchain(db, head)) {
        std::string c = comment(db, id).ctext.str();
        t += !c.empty() && c.back() == ' ' ? trimright(c) + ' ' : c;
    }
    return trimright(t);
}

std::string datepart(int16_t year, int16_t mmdd) { return std::to_string(year) + "/" + std::to_string(mmdd); }

// A person's records as a transfer file carries them, one text for each
// group of fields and "CM " and the text of each comment, in chain order.
// For the sending database (`sent`) as they are expected to come back: what
// the README lists as not carried is put as the import puts it.
struct Content {
    const DbBuilder& db;
    bool sent;
    Lines out;

    void add(const std::string& what, const std::string& value) { out.push_back(what + "=" + value); }
    void comments(int16_t head) { out.push_back("CM " + chaintext(db, head)); }
    // Blank places are not written; no places record comes back for them.
    void places(int16_t id) {
        if (id <= 0) return;
        Places pl = kx::places(db, id);
        if (!(sent && allblank(pl.place1) && allblank(pl.place2))) add("places", pl.place1 + "|" + pl.place2);
    }

    void addresses(int16_t head) {
        for (int16_t id : addresschain(db, head)) {
            Address a = address(db, id);
            // A second address line alone is written with "AD" and comes
            // back as the first.
            if (sent && allblank(a.line1)) std::swap(a.line1, a.line2);
            add("address", datepart(a.fromyear, a.frommmdd) + " " + datepart(a.toyear, a.tommdd) + "|" + a.line1 + "|" +
                               a.line2 + "|" + a.city + "|" + a.state + "|" + a.zip + "|" + a.country + "|" +
                               phonetext(a));
            comments(a.cmtref);
        }
    }

    void details(int16_t head) {
        for (int16_t id : recordchain(db, head)) {
            Detail d = detail(db, id);
            // A second subject alone comes back as the first.
            if (sent && allblank(d.subject1)) std::swap(d.subject1, d.subject2);
            add("detail", std::to_string(d.h.rtype) + " " + datepart(d.c.fromyear, d.c.frommmdd) + " " +
                              datepart(d.c.toyear, d.c.tommdd) + "|" + d.level + "|" + d.subject1 + "|" + d.subject2 +
                              "|" + d.degree + "|" + d.wtitle + "|" + d.mrtext + "|" + d.ditext + "|" + d.estext);
            comments(d.c.cmtref);
            addresses(d.c.addrref);
        }
    }

    void families(int16_t p) {
        for (int16_t id : familychain(db, p)) {
            Family f = family(db, id);
            if (sent && allblank(f.mstatus)) f.mstatus = fit("Married", 12);
            add("family", std::to_string(f.h.ownerid == p ? f.wife : f.h.ownerid) + " " +
                              datepart(f.c.fromyear, f.c.frommmdd) + " " + datepart(f.c.toyear, f.c.tommdd) + "|" +
                              f.mstatus + "|" + f.estatus);
            places(f.placeref);
            comments(f.c.cmtref);
            addresses(f.c.addrref);
        }
    }

    // A blank sex comes back as "U"; a parent's qualifier goes only with
    // the reference to that parent; the name text is 40 characters.
    static void expectback(Person& p) {
        if (p.sex == ' ') p.sex = 'U';
        if (p.father == 0) p.qualflags &= 0xFC;
        if (p.mother == 0) p.qualflags &= 0xF3;
        const size_t room = 40 - std::min<size_t>(40, trimright(p.surname).size() + 2);
        p.given = fit(p.given.view().substr(0, std::min(room, p.given.size())), 30);
    }

    void person(int16_t id) {
        Person p = kx::person(db, id);
        if (sent) expectback(p);
        add("links", std::to_string(p.father) + " " + std::to_string(p.mother) + " " + std::to_string(p.eldest) + " " +
                         std::to_string(p.nextfa) + " " + std::to_string(p.nextmo));
        add("flags", std::to_string(p.qualflags) + " " + std::to_string(usflag(p)) + " " + std::string(1, char(p.sex)));
        add("dates", datepart(p.byear, p.bmmdd) + " " + std::to_string(p.btime) + " " + datepart(p.dyear, p.dmmdd) +
                         " " + std::to_string(p.dtime));
        add("name", p.surname + "|" + p.given);
        places(p.placeref);
        comments(p.cmtref);
        addresses(p.addrref);
        for (int16_t head : {p.eduref, p.workref, p.milref, p.medref}) details(head);
        families(id);
    }
};

Lines contentof(const DbBuilder& db, bool sent, int16_t p) {
    Content c{db, sent, {}};
    c.person(p);
    return c.out;
}

bool samecontent(const std::string& sent, const std::string& back) {
    if (sent.compare(0, 3, "CM ") == 0 && back.compare(0, 3, "CM ") == 0)
        return sametext(sent.substr(3), back.substr(3));
    return sent == back;
}

// Empty when every person's records came back with what the file carries.
std::string contentdifference(const DbBuilder& sent, const DbBuilder& back) {
    for (int16_t p = 1; p <= personcount(sent); ++p) {
        Lines a = contentof(sent, true, p), b = contentof(back, false, p);
        for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            if (k < a.size() && k < b.size() && samecontent(a[k], b[k])) continue;
            return "person " + std::to_string(p) + " came back changed:\n  sent: " + (k < a.size() ? a[k] : "(end)") +
                   "\n  back: " + (k < b.size() ? b[k] : "(end)");
        }
    }
    return "";
}

class RoundTripProperty : public ::testing::TestWithParam<OptionSet> {};

}  // namespace

TEST_P(RoundTripProperty, SecondExportEqualsTheFirst) {
    const OptionSet& o = GetParam();
    int failures = 0;
    for (bool lng : {false, true}) {
        for (uint32_t seed = o.firstseed; seed < o.firstseed + SEEDS && failures < 3; ++seed) {
            const std::string what = "seed " + std::to_string(seed) + ", " + (lng ? "Long" : "Short") +
                                     " layout, options " + o.name;
            DbBuilder db = randomdatabase(seed, RandomDbOptions{lng, 40});
            std::vector<std::string> faults = checkdatabase(db);
            ASSERT_TRUE(faults.empty()) << what << ": the generator made a fault: " << faults.front();
            Trip t = roundtrip(db, o);
            std::string diff = firstdifference(expectedback(t.sent), t.back);
            if (diff.empty() && !o.selected && !o.byindex && o.infomask == 255)
                diff = contentdifference(db, t.imported);
            faults = checkdatabase(t.imported);
            if (diff.empty() && !faults.empty()) diff = "the imported database has a fault: " + faults.front();
            if (diff.empty() && !t.unprocessed.empty()) diff = "unprocessed line: " + t.unprocessed.front();
            if (diff.empty()) continue;
            ADD_FAILURE() << what << ": " << diff;
            ++failures;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, RoundTripProperty, ::testing::ValuesIn(OPTIONSETS),
                         [](const ::testing::TestParamInfo<OptionSet>& info) { return info.param.name; });

// ---- a file written by another installation ----

namespace {

std::string f(const std::string& text, size_t width) { return fit(text, width); }

// Every tag of the format, references to persons and families further on,
// comments over CT lines, and the address widths of the layout. Persons 4
// and 5 have no sex and family 2 no status, which the import fills in.
Lines otherinstallation(bool lng) {
    const size_t cy = lng ? 20 : 15, stw = lng ? 12 : 4, zc = lng ? 12 : 5;
    Lines l = {"0HH", "1HI 5 ", "1HN " + f("JANE DOE", 30), "1HA " + f("12 ELM STREET", 27),
               "1CT " + f("SPRINGFIELD", 27), "1CT " + f("MA 01101", 27), "1HP " + f("413-555-0100", 14), "1HS KLD",
               "1HD ABC", "1HC " + f("FROM THE FAMILY BIBLE", 28), "1CT " + f("AND THE PARISH REGISTER", 35),
               "1CT " + f("OF ST MARY'S", 35),
               // John: both marriages follow him, the second through HO.
               "0@1@II", "1AF 101 ", "1NM " + f("SMITH, JOHN PAUL", 40), "1US Y", "1SX M", "1BD 18500312?", "1TB 0930",
               "1BP " + f("DOVER, KENT", 22), "1DD 19100101@", "1TD 1200", "1DP " + f("BOSTON", 22), "1OC @3@",
               "1OF @M1@", "1CM CAME TO BOSTON IN 1874 ON THE BARQUE PROVIDENCE AND WORKED THE REST OF HIS ",
               "1CT LIFE IN THE YARDS OF EAST BOSTON. ", "1AR ", "2DB 19000101", "2DE 19100000",
               "2AD " + f("14 SUMNER STREET", 30), "2CT " + f("EAST BOSTON", 30), "2CY " + f("BOSTON", cy),
               "2ST " + f("MA", stw), "2ZC " + f("02128", zc)};
    if (lng) l.push_back("2CN " + f("USA", 16));
    Lines rest = {"2PH 617-555-0142  ",
                  "2CM GATE ON THE LEFT. ",
                  "1ER ",
                  "2DB 18600000",
                  "2DE 18640600",
                  "2EL " + f("PRIMARY", 8),
                  "2SU " + f("LATIN", 9),
                  "2SU " + f("GREEK", 9),
                  "2DG " + f("NONE", 4),
                  "2CM A GOOD PUPIL. ",
                  "2AR ",
                  "3AD " + f("SCHOOL STREET", 30),
                  "3CY " + f("BOSTON", cy),
                  "3CM THE OLD SCHOOL HOUSE. ",
                  "1WR ",
                  "2DB 18700000",
                  "2WT " + f("SHIPWRIGHT", 30),
                  "1MI ",
                  "2DB 18610412",
                  "2DE 18650409",
                  "2MR " + f("20TH MASS. INFANTRY", 22),
                  "2ES " + f("SGT", 8),
                  "1ME ",
                  "2DB 19091100",
                  "2DI " + f("TUBERCULOSIS", 22),
                  "2ES " + f("1910", 8),
                  "0@M1@FI",
                  "1HU @1@",
                  "1WF @2@",
                  "1HO @M2@",
                  "1MS " + f("Married", 12),
                  "1MD 18701105",
                  "1PM " + f("TRINITY CHURCH", 22),
                  "1ES " + f("Widowed", 12),
                  "1DE 18890217",
                  "1PD " + f("BOSTON", 22),
                  "1CM MARRIED AT TRINITY CHURCH.   WITNESS: J. DOE. ",
                  "1AR ",
                  "2AD " + f("3 WATER STREET", 30),
                  "2CY " + f("BOSTON", cy),
                  "0@M2@FI",
                  "1HU @1@",
                  "1WF @4@",
                  "1MD 18911000",
                  "0@2@II",
                  "1AF 205 ",
                  "1NM " + f("JONES, MARY", 40),
                  "1SX F",
                  "1BD 18520000?",
                  "1OF @M1@",
                  "0@3@II",
                  "1AF 7 ",
                  "1NM " + f("SMITH, ANN", 40),
                  "1SX F",
                  "1FA @1@*",
                  "1MO @2@I",
                  "1FY @5@",
                  "1MY @5@",
                  "0@4@II",
                  "1AF 300 ",
                  "1NM " + f("COLLINS, SARAH", 40),
                  "1OF @M2@",
                  "0@5@II",
                  "1AF 8 ",
                  "1NM " + f("SMITH, TOM", 40),
                  "1FA @1@ ",
                  "1MO @2@ ",
                  "0ND "};
    l.insert(l.end(), rest.begin(), rest.end());
    return l;
}

}  // namespace

TEST(TransferRoundTrip, AFileOfAnotherInstallationComesBackLineForLine) {
    for (bool lng : {false, true}) {
        SCOPED_TRACE(lng ? "Long layout" : "Short layout");
        kxt::ScratchDir dir;
        auto st = kxt::startedstate();
        const Lines sent = otherinstallation(lng);
        std::string text;
        for (const auto& line : sent) text += line + "\r\n";
        kxt::writefile(trimright(st->set.filenames[10]), text);
        writedatabase(DbBuilder({1, 2, 3}, lng), st->set);
        EXPECT_EQ(importwith(*st), Lines{});
        Lines expected = withoutaf(sent);
        expected.insert(std::find(expected.begin(), expected.end(), "1NM " + f("COLLINS, SARAH", 40)) + 1, "1SX U");
        expected.insert(std::find(expected.begin(), expected.end(), "1NM " + f("SMITH, TOM", 40)) + 1, "1SX U");
        expected.insert(std::find(expected.begin(), expected.end(), "1WF @4@") + 1, "1MS " + f("Married", 12));
        const Lines back = withoutaf(exportwith(*st, false, false));
        for (size_t i = 0; i < std::max(back.size(), expected.size()); ++i) {
            ASSERT_LT(i, back.size()) << "missing from line " << i + 1 << ": " << expected[i];
            ASSERT_LT(i, expected.size()) << "more from line " << i + 1 << ": " << back[i];
            ASSERT_EQ(back[i], expected[i]) << "line " << i + 1;
        }
    }
}
